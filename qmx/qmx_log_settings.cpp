#include "qmx_log_settings.h"

#include "qmx_call_frame.h"
#include "qmx_handles.h"
#include "qmx_logging.h"
#include "qmx_registry_dword.h"
#include "qmx_log_record.h"

#include <windows.h>

#include <cstring>
#include <cwchar>
#include <new>
#include <vector>

std::atomic<CQMXLogSettings::DynamicLoggingState> CQMXLogSettings::s_dynamicLoggingState{ CQMXLogSettings::NotRead };
std::atomic<unsigned long> CQMXLogSettings::s_ulMaxLogFileNum{ 1 };
std::atomic<unsigned long> CQMXLogSettings::s_ulMaxLogFileSize{ 10240 };

namespace
{
const wchar_t kLogsKey[] = L"SOFTWARE\\Brisko\\Logs";
// The Logs key's parent: its subtree notification also reports the Logs key being deleted
// or created, which a notification on the Logs key itself does not.
const wchar_t kLogsParentKey[] = L"SOFTWARE\\Brisko";
const unsigned long kModulePathLimit = 128;

const unsigned short kExitErrorCodeBit = 0x1000;
const unsigned short kExitPassFailBit = 0x2000;
const unsigned short kExitLogicalBit = 0x4000;
const unsigned short kExitResultBits = 0x7000;
const unsigned short kDefaultDetail = 0x001B;

bool openLogsKey(qmx::CQMXRegKeyHandle& key)
{
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, kLogsKey, 0, KEY_QUERY_VALUE, key.put()) == ERROR_SUCCESS;
}

// One value of the Logs key as stored: all its bytes, or absent.
class CStoredValue
{
public:
    // Reads the whole value; a missing or unreadable one is absent.
    void read(HKEY hKey, const wchar_t* szName)
    {
        m_data.resize(512);
        for (;;)
        {
            DWORD cbData = static_cast<DWORD>(m_data.size());
            const LONG lStatus = RegQueryValueExW(hKey, szName, nullptr, nullptr, m_data.data(), &cbData);
            if (lStatus == ERROR_MORE_DATA && cbData > m_data.size())
            {
                m_data.resize(cbData);
                continue;
            }
            m_bPresent = lStatus == ERROR_SUCCESS;
            m_data.resize(m_bPresent ? cbData : 0);
            return;
        }
    }

    // As a query with a room of 4 bytes reads it: the bytes stored, in a DWORD that
    // starts at 0; false when they do not fit.
    bool dword(unsigned long& rulValue) const
    {
        DWORD dwValue = 0;
        if (!fits(sizeof(dwValue)))
        {
            return false;
        }
        copyTo(&dwValue);
        rulValue = dwValue;
        return true;
    }

    // As a query with a room of ulSize bytes (whole units) reads it, terminated after the
    // bytes read.
    bool text(wchar_t* szBuffer, unsigned long ulSize) const
    {
        const unsigned long cchRoom = ulSize / sizeof(wchar_t);
        if (szBuffer == nullptr || cchRoom == 0 || !fits(cchRoom * sizeof(wchar_t)))
        {
            return false;
        }
        copyTo(szBuffer);
        const unsigned long cchRead = static_cast<unsigned long>(m_data.size() / sizeof(wchar_t));
        if (cchRead < cchRoom)
        {
            szBuffer[cchRead] = L'\0';
            return true;
        }
        // The room is full: the text fits only when it already ends in its terminator.
        return szBuffer[cchRoom - 1] == L'\0';
    }

private:
    bool fits(size_t cbRoom) const { return m_bPresent && m_data.size() <= cbRoom; }
    void copyTo(void* pRoom) const
    {
        if (!m_data.empty())
        {
            std::memcpy(pRoom, m_data.data(), m_data.size());
        }
    }

    bool m_bPresent = false;
    std::vector<BYTE> m_data;
};

CStoredValue readStoredValue(const wchar_t* szName)
{
    CStoredValue value;
    qmx::CQMXRegKeyHandle key;
    if (openLogsKey(key))
    {
        value.read(key.get(), szName);
    }
    return value;
}

// The program's name: the last path component without its extension. Empty when the
// path is 128 characters or longer or no name can be derived.
class CProgramName
{
public:
    CProgramName() noexcept
    {
        wchar_t szPath[MAX_PATH + 1];
        const DWORD cchPath = GetModuleFileNameW(nullptr, szPath, MAX_PATH + 1);
        if (cchPath == 0 || cchPath >= kModulePathLimit)
        {
            return;
        }
        const wchar_t* pBackslash = wcsrchr(szPath, L'\\');
        const wchar_t* pStart = pBackslash ? pBackslash + 1 : szPath;
        const wchar_t* pDot = wcsrchr(szPath, L'.');
        const wchar_t* pEnd = pDot ? pDot : szPath + cchPath;
        if (pEnd > pStart)
        {
            // Shorter than the path, so it fits.
            wmemcpy(m_szName, pStart, pEnd - pStart);
        }
    }

    const wchar_t* text() const { return m_szName; }

private:
    wchar_t m_szName[kModulePathLimit] = {};
};

// Derived once: the program's path does not change while it runs.
const wchar_t* programName()
{
    static const CProgramName s_name;
    return s_name.text();
}

// A decimal number after leading blanks, with an optional sign, up to the first
// non-digit; no digits give 0. The result is cut to 16 bits.
unsigned short parseNumber(const wchar_t* szText)
{
    while (*szText == L' ' || *szText == L'\t')
    {
        ++szText;
    }
    bool bNegative = false;
    if (*szText == L'+' || *szText == L'-')
    {
        bNegative = *szText == L'-';
        ++szText;
    }
    unsigned long ulNumber = 0;
    for (; *szText >= L'0' && *szText <= L'9'; ++szText)
    {
        ulNumber = ulNumber * 10 + static_cast<unsigned long>(*szText - L'0');
    }
    return static_cast<unsigned short>(bNegative ? 0 - ulNumber : ulNumber);
}
}

// The values the filter and the sinks read, as they stood at one moment.
class CQMXLogSettings::Snapshot
{
public:
    enum Value
    {
        Logging,
        LogDetail,
        TextOutput,
        XMLOutput,
        ServerOutput,
        HTMLOutput,
        UnknownOutput,
        AllowObjects,
        ExcludeObjects,
        Program,  // the value named after the program
        ValueCount,
    };

    // Reads every value from the open Logs key.
    void read(HKEY hLogsKey)
    {
        static const wchar_t* const kNames[ValueCount - 1] = {
            L"Logging",    L"LogDetail",     L"TextOutput",   L"XMLOutput",      L"ServerOutput",
            L"HTMLOutput", L"UnknownOutput", L"AllowObjects", L"ExcludeObjects",
        };
        for (int i = 0; i < Program; ++i)
        {
            m_values[i].read(hLogsKey, kNames[i]);
        }
        if (*programName() != L'\0')
        {
            m_values[Program].read(hLogsKey, programName());
        }
    }

    const CStoredValue& operator[](Value value) const { return m_values[value]; }

private:
    CStoredValue m_values[ValueCount];
};

namespace
{
// Holds the current snapshot and reads a new one once the Logs key changed.
class CLogsKeyWatch
{
public:
    // The snapshot to use now; one with every value absent when memory ran out.
    std::shared_ptr<const CQMXLogSettings::Snapshot> current()
    {
        AcquireSRWLockShared(&m_lock);
        std::shared_ptr<const CQMXLogSettings::Snapshot> pSnapshot;
        if (unchanged())
        {
            pSnapshot = m_pSnapshot;
        }
        ReleaseSRWLockShared(&m_lock);
        if (pSnapshot)
        {
            return pSnapshot;
        }
        AcquireSRWLockExclusive(&m_lock);
        // Another thread may have refreshed it meanwhile.
        if (!unchanged())
        {
            refresh();
        }
        pSnapshot = m_pSnapshot;
        ReleaseSRWLockExclusive(&m_lock);
        if (!pSnapshot)
        {
            // Shares no ownership, so it needs no memory.
            static const CQMXLogSettings::Snapshot s_empty;
            pSnapshot = std::shared_ptr<const CQMXLogSettings::Snapshot>(pSnapshot, &s_empty);
        }
        return pSnapshot;
    }

private:
    // A snapshot is held and the watched key has not changed since it was read.
    bool unchanged() const
    {
        return m_pSnapshot && m_watched.valid() && WaitForSingleObject(m_changed.get(), 0) == WAIT_TIMEOUT;
    }

    void refresh() noexcept
    {
        m_watched.reset();
        m_pSnapshot.reset();
        try
        {
            auto pSnapshot = std::make_shared<CQMXLogSettings::Snapshot>();
            qmx::CQMXRegKeyHandle logs;
            if (openLogsKey(logs))
            {
                // Opened again once the watch is armed, so that whatever changes from
                // then on is either read now or signalled to the next record.
                if (watch() && !openLogsKey(logs))
                {
                    m_watched.reset();
                }
                if (logs.valid())
                {
                    pSnapshot->read(logs.get());
                }
            }
            m_pSnapshot = std::move(pSnapshot);
        }
        catch (...)
        {
            // Out of memory: no snapshot, and the next record tries again.
            m_watched.reset();
        }
    }

    // Arms a change notification on the Logs key's parent and its subtree. Where the
    // notification ends with the thread that armed it, that end signals the event too,
    // and the next record arms it again.
    bool watch()
    {
        if (!m_changed.valid() ||
            RegOpenKeyExW(HKEY_LOCAL_MACHINE, kLogsParentKey, 0, KEY_NOTIFY, m_watched.put()) != ERROR_SUCCESS)
        {
            return false;
        }
        // Closing the key watched before may have signalled the event.
        ResetEvent(m_changed.get());
        if (RegNotifyChangeKeyValue(m_watched.get(), TRUE, REG_NOTIFY_CHANGE_LAST_SET | REG_NOTIFY_CHANGE_NAME,
                                    m_changed.get(), TRUE) != ERROR_SUCCESS)
        {
            m_watched.reset();
            return false;
        }
        return true;
    }

    SRWLOCK m_lock = SRWLOCK_INIT;
    const qmx::CQMXKernelHandle m_changed{ CreateEventW(nullptr, TRUE, FALSE, nullptr) };
    // Open only while the Logs key exists: the parent could otherwise be deleted and
    // created again unseen.
    qmx::CQMXRegKeyHandle m_watched;
    std::shared_ptr<const CQMXLogSettings::Snapshot> m_pSnapshot;
};

// Built in place and never destroyed: making it needs no memory, so the filter cannot
// fail on it, and records written while the process ends still find it.
CLogsKeyWatch& logsKeyWatch()
{
    alignas(CLogsKeyWatch) static unsigned char s_storage[sizeof(CLogsKeyWatch)];
    static CLogsKeyWatch* const s_pWatch = new (s_storage) CLogsKeyWatch;
    return *s_pWatch;
}

thread_local CQMXLogSettings::RecordScope* t_pRecordScope = nullptr;
}

CQMXLogSettings::RecordScope::RecordScope() noexcept : m_bOutermost(t_pRecordScope == nullptr)
{
    if (m_bOutermost)
    {
        t_pRecordScope = this;
    }
}

CQMXLogSettings::RecordScope::~RecordScope()
{
    if (m_bOutermost)
    {
        t_pRecordScope = nullptr;
    }
}

std::shared_ptr<const CQMXLogSettings::Snapshot> CQMXLogSettings::currentSnapshot()
{
    RecordScope* const pScope = t_pRecordScope;
    if (pScope == nullptr)
    {
        return logsKeyWatch().current();
    }
    if (!pScope->m_pSnapshot)
    {
        pScope->m_pSnapshot = logsKeyWatch().current();
    }
    return pScope->m_pSnapshot;
}

bool CQMXLogSettings::readDword(const wchar_t* szValueName, unsigned long& rulValue)
{
    return readStoredValue(szValueName).dword(rulValue);
}

bool CQMXLogSettings::readText(const wchar_t* szValueName, wchar_t* szBuffer, unsigned long ulSize)
{
    return szBuffer != nullptr && readStoredValue(szValueName).text(szBuffer, ulSize);
}

bool CQMXLogSettings::initLogging()
{
    // The state is published once, after "DynamicLogging" was read: a thread making its
    // first traced call meanwhile reads the values itself and stores the same. A failure
    // inside the reads (no memory for the value objects) is logged and leaves tracing off.
    DynamicLoggingState state = Off;
    const bool bRead = qmx::guarded(QMX_SITE(L"CQMXLogSettings", L"initLogging"), false, [&] {
        const auto readLogsDword = [](const wchar_t* szValueName, DWORD& dwValue) {
            return CQMXRegistryDword(HKEY_LOCAL_MACHINE, kLogsKey, szValueName, KEY_READ, false, 0)
                .getValue(dwValue, false);
        };
        DWORD dwValue = 0;
        if (!readLogsDword(L"DynamicLogging", dwValue))
        {
            return false;
        }
        if (dwValue == 1)
        {
            state = On;
        }
        if (readLogsDword(L"MaxLogFileNum", dwValue))
        {
            s_ulMaxLogFileNum = dwValue;
        }
        if (readLogsDword(L"MaxLogFileSize", dwValue))
        {
            s_ulMaxLogFileSize = dwValue;
        }
        return true;
    });
    s_dynamicLoggingState = state;
    return bRead;
}

bool CQMXLogSettings::isLoggingEnabled()
{
    unsigned long ulLogging = 0;
    return (*currentSnapshot())[Snapshot::Logging].dword(ulLogging) && ulLogging != 0;
}

bool CQMXLogSettings::shouldWrite(CQMXLogging& log, CQMXLogRecord& record)
{
    log.setDetail(0);
    const std::shared_ptr<const Snapshot> pSnapshot = currentSnapshot();
    const Snapshot& snapshot = *pSnapshot;
    unsigned long ulLogging = 0;
    if (!snapshot[Snapshot::Logging].dword(ulLogging) || ulLogging == 0)
    {
        return false;
    }
    if (record.moduleName() == nullptr &&
        (*programName() == L'\0' || !record.setModuleName(programName())))
    {
        return false;
    }

    wchar_t szOverride[130];
    const bool bOverride = wcscmp(record.moduleName(), programName()) == 0
                               ? snapshot[Snapshot::Program].text(szOverride, sizeof(szOverride))
                               : readText(record.moduleName(), szOverride, sizeof(szOverride));
    if (bOverride)
    {
        // Without a comma the detail is read from the second character on.
        const wchar_t* pFirstComma = wcschr(szOverride, L',');
        log.setOutputs(parseNumber(szOverride));
        log.setDetail(parseNumber(pFirstComma ? pFirstComma + 1 : szOverride + (szOverride[0] ? 1 : 0)));
    }
    else if (!passesTypeAndResult(log, record, snapshot))
    {
        return false;
    }
    return passesClassLists(record, snapshot);
}

bool CQMXLogSettings::passesTypeAndResult(CQMXLogging& log, const CQMXLogRecord& record, const Snapshot& snapshot)
{
    unsigned long ulDetail = kDefaultDetail;
    snapshot[Snapshot::LogDetail].dword(ulDetail);
    const unsigned short usDetail = static_cast<unsigned short>(ulDetail);
    log.setDetail(usDetail);

    const unsigned long ulType = record.type();
    if ((usDetail & ulType) != ulType)
    {
        return false;
    }
    if (ulType != LogExit)
    {
        return true;
    }
    const unsigned long ulKind = record.resultKind();
    if (ulKind == ErrorCode && (usDetail & kExitErrorCodeBit))
    {
        return record.value() != 0;
    }
    if ((ulKind == PassFail && (usDetail & kExitPassFailBit)) ||
        (ulKind == LogicalResult && (usDetail & kExitLogicalBit)))
    {
        return (record.value() & 0xFF) == 0;
    }
    return (usDetail & kExitResultBits) == 0;
}

bool CQMXLogSettings::passesClassLists(const CQMXLogRecord& record, const Snapshot& snapshot)
{
    if (record.className() == nullptr)
    {
        return true;
    }
    wchar_t szList[512];
    if (snapshot[Snapshot::AllowObjects].text(szList, sizeof(szList)))
    {
        return wcsstr(szList, record.className()) != nullptr;
    }
    if (snapshot[Snapshot::ExcludeObjects].text(szList, sizeof(szList)))
    {
        return wcsstr(szList, record.className()) == nullptr;
    }
    return true;
}

bool CQMXLogSettings::getOutputTarget(unsigned long ulKind, wchar_t* szBuffer, unsigned long ulSize)
{
    if (szBuffer == nullptr || ulSize == 0)
    {
        return false;
    }
    Snapshot::Value value;
    switch (ulKind)
    {
    case OutputText: value = Snapshot::TextOutput; break;
    case OutputXML: value = Snapshot::XMLOutput; break;
    case OutputServer: value = Snapshot::ServerOutput; break;
    case OutputHTML: value = Snapshot::HTMLOutput; break;
    case OutputUnknown: value = Snapshot::UnknownOutput; break;
    case OutputNone: return true;
    default: return false;
    }
    return (*currentSnapshot())[value].text(szBuffer, ulSize);
}
