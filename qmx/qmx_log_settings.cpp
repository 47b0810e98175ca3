#include "qmx_log_settings.h"

#include "qmx_call_frame.h"
#include "qmx_handles.h"
#include "qmx_logging.h"
#include "qmx_registry_dword.h"
#include "qmx_log_record.h"
#include "qmx_watched_keys.h"

#include <windows.h>

#include <cwchar>
#include <new>

std::atomic<CQMXLogSettings::DynamicLoggingState> CQMXLogSettings::s_dynamicLoggingState{ CQMXLogSettings::NotRead };
std::atomic<unsigned long> CQMXLogSettings::s_ulMaxLogFileNum{ 1 };
std::atomic<unsigned long> CQMXLogSettings::s_ulMaxLogFileSize{ 10240 };

namespace
{
const wchar_t kLogsKey[] = L"SOFTWARE\\Brisko\\Logs";
const unsigned long kModulePathLimit = 128;

const unsigned short kExitErrorCodeBit = 0x1000;
const unsigned short kExitPassFailBit = 0x2000;
const unsigned short kExitLogicalBit = 0x4000;
const unsigned short kExitResultBits = 0x7000;
const unsigned short kDefaultDetail = 0x001B;

// As a query with a room of 4 bytes reads the value: the bytes stored, in a DWORD that
// starts at 0; false when they do not fit.
bool storedDword(const qmx::CQMXStoredValue& value, unsigned long& rulValue)
{
    DWORD dwValue = 0;
    DWORD cbData = sizeof(dwValue);
    if (value.query(&dwValue, cbData) != ERROR_SUCCESS)
    {
        return false;
    }
    rulValue = dwValue;
    return true;
}

// As a query with a room of ulSize bytes (whole units) reads the value, terminated after
// the bytes read.
bool storedText(const qmx::CQMXStoredValue& value, wchar_t* szBuffer, unsigned long ulSize)
{
    const unsigned long cchRoom = ulSize / sizeof(wchar_t);
    if (szBuffer == nullptr || cchRoom == 0)
    {
        return false;
    }
    DWORD cbData = cchRoom * sizeof(wchar_t);
    if (value.query(szBuffer, cbData) != ERROR_SUCCESS)
    {
        return false;
    }
    const unsigned long cchRead = cbData / sizeof(wchar_t);
    if (cchRead < cchRoom)
    {
        szBuffer[cchRead] = L'\0';
        return true;
    }
    // The room is full: the text fits only when it already ends in its terminator.
    return szBuffer[cchRoom - 1] == L'\0';
}

qmx::CQMXStoredValue readStoredValue(const wchar_t* szName)
{
    qmx::CQMXRegKeyHandle key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kLogsKey, 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS)
    {
        key.release();
    }
    return qmx::CQMXStoredValue(key.get(), szName);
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

    // Reads every value from the Logs key open for reading; null: it does not exist.
    void read(HKEY hLogsKey)
    {
        static const wchar_t* const kNames[ValueCount - 1] = {
            L"Logging",    L"LogDetail",     L"TextOutput",   L"XMLOutput",      L"ServerOutput",
            L"HTMLOutput", L"UnknownOutput", L"AllowObjects", L"ExcludeObjects",
        };
        for (int i = 0; i < Program; ++i)
        {
            m_values[i] = qmx::CQMXStoredValue(hLogsKey, kNames[i]);
        }
        if (*programName() != L'\0')
        {
            m_values[Program] = qmx::CQMXStoredValue(hLogsKey, programName());
        }
    }

    const qmx::CQMXStoredValue& operator[](Value value) const { return m_values[value]; }

private:
    qmx::CQMXStoredValue m_values[ValueCount];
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
        if (m_pSnapshot && !m_keys.anyChanged())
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
        if (!m_pSnapshot || m_keys.anyChanged())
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

    unsigned long reads() const { return m_ulReads; }

private:
    void refresh() noexcept
    {
        m_pSnapshot.reset();
        try
        {
            size_t index = m_keys.find(HKEY_LOCAL_MACHINE, kLogsKey);
            if (index == qmx::CQMXWatchedKeys::npos)
            {
                index = m_keys.add(HKEY_LOCAL_MACHINE, kLogsKey);
            }
            else
            {
                m_keys.refreshChanged();
            }
            auto pSnapshot = std::make_shared<CQMXLogSettings::Snapshot>();
            pSnapshot->read(m_keys.key(index));
            m_pSnapshot = std::move(pSnapshot);
            ++m_ulReads;
        }
        catch (...)
        {
            // Out of memory: no snapshot, and the next record tries again.
        }
    }

    SRWLOCK m_lock = SRWLOCK_INIT;
    qmx::CQMXWatchedKeys m_keys;
    std::shared_ptr<const CQMXLogSettings::Snapshot> m_pSnapshot;
    std::atomic<unsigned long> m_ulReads{ 0 };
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

unsigned long CQMXLogSettings::snapshotReads()
{
    return logsKeyWatch().reads();
}

bool CQMXLogSettings::readDword(const wchar_t* szValueName, unsigned long& rulValue)
{
    return storedDword(readStoredValue(szValueName), rulValue);
}

bool CQMXLogSettings::readText(const wchar_t* szValueName, wchar_t* szBuffer, unsigned long ulSize)
{
    return szBuffer != nullptr && storedText(readStoredValue(szValueName), szBuffer, ulSize);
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
    return storedDword((*currentSnapshot())[Snapshot::Logging], ulLogging) && ulLogging != 0;
}

bool CQMXLogSettings::shouldWrite(CQMXLogging& log, CQMXLogRecord& record)
{
    log.setDetail(0);
    const std::shared_ptr<const Snapshot> pSnapshot = currentSnapshot();
    const Snapshot& snapshot = *pSnapshot;
    unsigned long ulLogging = 0;
    if (!storedDword(snapshot[Snapshot::Logging], ulLogging) || ulLogging == 0)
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
                               ? storedText(snapshot[Snapshot::Program], szOverride, sizeof(szOverride))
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
    storedDword(snapshot[Snapshot::LogDetail], ulDetail);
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
    if (storedText(snapshot[Snapshot::AllowObjects], szList, sizeof(szList)))
    {
        return wcsstr(szList, record.className()) != nullptr;
    }
    if (storedText(snapshot[Snapshot::ExcludeObjects], szList, sizeof(szList)))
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
    return storedText((*currentSnapshot())[value], szBuffer, ulSize);
}
