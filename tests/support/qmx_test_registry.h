#pragma once

#include "qmx_test_allocation_sweep.h"
#include "qmx_test_strings.h"

#include "qmx.h"

#include <windows.h>
#include <psapi.h>

#include <map>
#include <string>
#include <vector>

// What the registry tests share: raw access to keys and values below
// HKEY_CURRENT_USER (inside the sandbox) and the lines of the registry records.

using ByteVector = std::vector<unsigned char>;

// The bytes of a text with (bTerminator) or without its terminator.
inline ByteVector textBytes(const std::wstring& text, bool bTerminator = true)
{
    const unsigned char* pBytes = reinterpret_cast<const unsigned char*>(text.c_str());
    return ByteVector(pBytes, pBytes + (text.size() + (bTerminator ? 1 : 0)) * sizeof(wchar_t));
}

inline ByteVector dwordBytes(DWORD dwValue)
{
    const unsigned char* pBytes = reinterpret_cast<const unsigned char*>(&dwValue);
    return ByteVector(pBytes, pBytes + sizeof(dwValue));
}

inline ByteVector bytesOf(const CQMXBuffer<unsigned char>& buffer)
{
    return ByteVector(buffer.getBuffer(), buffer.getBuffer() + buffer.getSize());
}

inline CQMXBuffer<unsigned char> bufferOf(const ByteVector& bytes)
{
    return CQMXBuffer<unsigned char>(bytes.data(), static_cast<unsigned long>(bytes.size()), 0);
}

inline bool rawCreateKey(const std::wstring& path)
{
    qmx::CQMXRegKeyHandle key;
    return RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(),
                           nullptr) == ERROR_SUCCESS;
}

inline bool rawKeyExists(const std::wstring& path)
{
    qmx::CQMXRegKeyHandle key;
    return RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

// Writes exactly the bytes given as the value (creating the key); a null szName is the
// unnamed default value.
inline void rawSetValue(const std::wstring& path, const wchar_t* szName, DWORD dwType, const ByteVector& data)
{
    qmx::CQMXRegKeyHandle key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, key.put(), nullptr));
    // The platform counts a text's terminator that lies just past the data, so the data is
    // followed by units that are not zero and stored exactly as given.
    ByteVector padded = data;
    padded.insert(padded.end(), { 0xFF, 0xFF, 0xFF });
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key.get(), szName, 0, dwType, padded.data(),
                                            static_cast<DWORD>(data.size())));
}

// The most memory the process has held so far, in bytes.
inline size_t testPeakMemory()
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof(counters);
    K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
    return counters.PeakWorkingSetSize;
}

inline void rawDeleteValue(const std::wstring& path, const wchar_t* szName)
{
    RegDeleteKeyValueW(HKEY_CURRENT_USER, path.c_str(), szName);
}

struct RawValue
{
    bool bExists = false;
    DWORD dwType = REG_NONE;
    ByteVector data;
};

inline RawValue rawGetValue(const std::wstring& path, const wchar_t* szName)
{
    RawValue value;
    qmx::CQMXRegKeyHandle key;
    DWORD cbData = 0;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS ||
        RegQueryValueExW(key.get(), szName, nullptr, &value.dwType, nullptr, &cbData) != ERROR_SUCCESS)
    {
        return value;
    }
    value.data.resize(cbData);
    value.bExists = RegQueryValueExW(key.get(), szName, nullptr, &value.dwType, value.data.data(), &cbData) ==
                    ERROR_SUCCESS;
    value.data.resize(cbData);
    return value;
}

// A registry record's line: type, "Class::method" (or none), message, result part (for
// example "<Error: 0x00000005> "), source file; its line number as "#".
inline std::wstring recordLine(const wchar_t* szType, const std::wstring& where, const std::wstring& message,
                               const std::wstring& result, const std::wstring& sourceFile)
{
    return L"<" + std::wstring(szType) + L"> <" + testModuleName() + L"> " + (where.empty() ? L"" : L"<" + where + L"> ") +
           L"\"" + message + L"\" " + result + L"<" + sourceFile + L", #> ";
}

// The names of a list of texts, in order.
inline std::vector<std::wstring> textsOf(CQMXDblList<CQMXObjNode<CQMXWCharString>>& list)
{
    std::vector<std::wstring> texts;
    qmx::forEachElement(list, [&](const CQMXWCharString& text) {
        texts.push_back(text.isValid() ? text.getText() : L"");
        return true;
    });
    return texts;
}

// The element with identifier ulId; false when there is none.
template <typename TNode>
bool elementWithId(CQMXDblList<TNode>& list, unsigned long ulId, typename TNode::ElementType& element)
{
    return list.findId(ulId) && list.getCurrent(element);
}

inline CQMXDblList<CQMXObjNode<CQMXWCharString>> textList(const std::vector<std::wstring>& texts)
{
    CQMXDblList<CQMXObjNode<CQMXWCharString>> list;
    unsigned long ulId = 0;
    for (const std::wstring& text : texts)
    {
        list.add(CQMXWCharString(text.c_str()), ulId++);
    }
    return list;
}

// The registry tests' fixture: a sandbox, a log, and no last error to start with.
class RegistryTest : public LoggingTest
{
protected:
    void SetUp() override
    {
        LoggingTest::SetUp();
        SetLastError(0);
    }
};

// A value object below HKEY_CURRENT_USER with read and write access.
template <typename TValue>
TValue valueObject(const std::wstring& path, const wchar_t* szName, bool bCreateIfMissing = false,
                   REGSAM samDesired = KEY_READ | KEY_WRITE)
{
    return TValue(HKEY_CURRENT_USER, CQMXWCharString(path.c_str()), CQMXWCharString(szName), samDesired,
                  bCreateIfMissing, 0);
}

// The line of the record a failed write leaves.
inline std::wstring valueSetLine(const std::wstring& path, const std::wstring& name, const wchar_t* szClass,
                                 const std::wstring& result)
{
    return recordLine(L"EXCEPTION_BAD", std::wstring(szClass) + L"::writeRegistry",
                      L"Unable to Set registry value ( \"" + path + L"\\" + name + L"\" )", result,
                      L"qmx_registry_value.cpp");
}

// The steps of a typed value in an allocation-failure sweep, each with a fresh object.

// A write of the value szName below path, absent before: it stores exactly bytes as
// dwType or, when it fails, nothing at all.
template <typename TValue, typename Write>
void checkSweptWrite(CSweepSteps& steps, CAllocationSweep& sweep, const std::wstring& path, const wchar_t* szName,
                     DWORD dwType, const ByteVector& bytes, Write&& write)
{
    rawDeleteValue(path, szName);
    TValue writer = valueObject<TValue>(path, szName);
    const bool bWritten = sweep.counted([&] { return write(writer); });
    const RawValue raw = rawGetValue(path, szName);
    steps.check("write", bWritten, raw.bExists && raw.dwType == dwType && raw.data == bytes, !raw.bExists);
}

// A read of the value szName below path: it gives expected or, when it fails, leaves the
// output as it was (untouched).
template <typename TValue, typename TData, typename Read>
void checkSweptRead(CSweepSteps& steps, CAllocationSweep& sweep, const std::wstring& path, const wchar_t* szName,
                    const TData& expected, const TData& untouched, Read&& read)
{
    TValue reader = valueObject<TValue>(path, szName, false, KEY_READ);
    TData value = untouched;
    const bool bRead = sweep.counted([&] { return read(reader, value); });
    steps.check("read", bRead, value == expected, value == untouched);
}

// A listing of the key at path: it gives listed or, when it fails, an empty list.
template <typename TValue, typename TList, typename List>
void checkSweptListing(CSweepSteps& steps, CAllocationSweep& sweep, const std::wstring& path, const TList& listed,
                       List&& list)
{
    TValue lister = valueObject<TValue>(path, L"", false, KEY_READ);
    TList result;
    const bool bListed = sweep.counted([&] { return list(lister, result); });
    steps.check("listing", bListed, result == listed, result.getCount() == 0);
}

