#pragma once

#include <windows.h>
#include <winternl.h>

#include <vector>

// The number of handles this process holds, from the system's handle table
// (GetProcessHandleCount reports 0 under Wine); -1 when the table cannot be read.
inline long testProcessHandleCount()
{
    struct Entry
    {
        USHORT usProcessId;
        USHORT usCreatorBackTraceIndex;
        UCHAR ucObjectType;
        UCHAR ucFlags;
        USHORT usHandle;
        PVOID pObject;
        ACCESS_MASK access;
    };
    struct Table
    {
        ULONG ulCount;
        Entry entries[1];
    };
    using QueryFn = NTSTATUS(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
    const auto pfnQuery = reinterpret_cast<QueryFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    const ULONG kSystemHandleInformation = 16;
    std::vector<unsigned char> table(1 << 20);
    ULONG cbNeeded = 0;
    NTSTATUS status = 0;
    while (pfnQuery != nullptr &&
           (status = pfnQuery(kSystemHandleInformation, table.data(), static_cast<ULONG>(table.size()), &cbNeeded)) ==
               static_cast<NTSTATUS>(0xC0000004L) &&
           table.size() < (1u << 28))
    {
        table.resize(table.size() * 4);
    }
    if (pfnQuery == nullptr || status != 0)
    {
        return -1;
    }
    const Table* pTable = reinterpret_cast<const Table*>(table.data());
    const USHORT usSelf = static_cast<USHORT>(GetCurrentProcessId());
    long lCount = 0;
    for (ULONG i = 0; i < pTable->ulCount; ++i)
    {
        lCount += pTable->entries[i].usProcessId == usSelf ? 1 : 0;
    }
    return lCount;
}
