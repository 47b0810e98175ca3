/*
 * Reads, explains and changes the diagnostics values in the Logs key, one operation per command
 * line. runQmxLog hands a table of operations to the shared dispatcher, which calls the one named.
 * status enumerates the stored values but takes numbers and sized texts through CQMXLogSettings,
 * so it shows what the library makes of them. The changing operations check their arguments first,
 * then write through writeLogValue and confirm on standard output. tail takes the path from the
 * same key and leaves the printing to tailLog. The operations share nothing but the registry.
 */
#include "qmxlog_command.h"

#include "qmxlog_tail.h"

#include "qmx_tool_arguments.h"
#include "qmx_tool_output.h"
#include "qmx_tool_registry.h"

#include "qmx_logging.h"
#include "qmx_registry_key.h"
#include "qmx_vendor.h"

#include <strsafe.h>

#include <cwctype>
#include <string>
#include <vector>

namespace
{
using qmx_tool::kExitFailed;
using qmx_tool::kExitOk;
using qmx_tool::textOf;

const wchar_t kTool[] = L"qmxlog";
const std::wstring kLogsKey = std::wstring(L"SOFTWARE\\") + qmx::kVendorName + L"\\Logs";
// Built from kLogsKey, so it has to stay below it: constants of one source file are initialized in
// the order they are declared. This form is for messages only; the registry calls take kLogsKey,
// which has no root in it.
const std::wstring kLogsKeyName = std::wstring(qmx_tool::rootName(HKEY_LOCAL_MACHINE)) + L"\\" + kLogsKey;

// The key's path is spelled out here, while kLogsKey is built from qmx::kVendorName, so a change
// to that constant needs the same change in this text.
const wchar_t* const kUsage[] = {
    L"Usage:",
    L"  qmxlog status                  every value of HKEY_LOCAL_MACHINE\\SOFTWARE\\Brisko\\Logs,",
    L"                                 its meaning and default",
    L"  qmxlog on | off                turn logging on or off",
    L"  qmxlog detail MASK|NAMES       what is logged: a mask, or names separated by commas:",
    L"                                 CRITICAL, EXCEPTION_BAD, EXCEPTION_OK, ERROR, WARNING,",
    L"                                 DEBUG, INFORMATION, NOTIFICATION, ENTRY, EXIT, SUCCESS,",
    L"                                 FAILURE, and Error, Failed, Failed Logical Result, which",
    L"                                 keep of the EXIT records only those showing that result",
    L"  qmxlog file PATH               the log file, a full path of at most 127 characters",
    L"  qmxlog trace on | off          trace every method, in programs started afterwards",
    L"  qmxlog rotate SIZE_KIB COUNT   rotate the log above SIZE_KIB KiB, keeping COUNT copies,",
    L"                                 in programs started afterwards (0: no rotation)",
    L"  qmxlog tail [-n N] [--follow]  the last N lines of the log (10 by default), then with",
    L"                                 --follow every new line until Ctrl+C",
    L"  qmxlog /? | --help | --version",
    L"Exit code 0 on success, 1 when refused or failed, 2 for bad arguments.",
};

// Used only to describe the default of "LogDetail" in status; nothing here writes it. It is 0x10 +
// 0x08 + 0x02 + 0x01, so detailText lists four names for it.
const unsigned long kDefaultDetail = 0x001B;

// The detail mask's result bits, named as the log lines show those results.
struct CResultBit
{
    unsigned long ulBit;
    const wchar_t* szName;
};
const CResultBit kResultBits[] = {
    { 0x1000, L"Error" },
    { 0x2000, L"Failed" },
    { 0x4000, L"Failed Logical Result" },
};
// The twelve bits from 0x0001 to 0x0800 are named by logTypeName, the ones above them by
// kResultBits. The loops over the mask start at the first and double it each time.
const unsigned long kFirstTypeBit = 0x0001;
const unsigned long kLastTypeBit = 0x0800;

// The name of one bit of the detail mask: a record type or a result.
std::wstring detailBitName(unsigned long ulBit)
{
    if (ulBit <= kLastTypeBit)
    {
        return logTypeName(ulBit);
    }
    for (const CResultBit& result : kResultBits)
    {
        if (result.ulBit == ulBit)
        {
            return result.szName;
        }
    }
    // Of the 16 bits detailText walks through, only 0x8000 gets here, as neither source names it;
    // it is shown as "0x8000".
    wchar_t szBit[16];
    StringCchPrintfW(szBit, ARRAYSIZE(szBit), L"0x%04lX", ulBit);
    return szBit;
}

// Cuts the value to its low 16 bits, so a stored 0x0001001B is shown as "0x001B", in line with the
// names detailText lists beside it.
std::wstring hex16(unsigned long ulValue)
{
    wchar_t szValue[16];
    StringCchPrintfW(szValue, ARRAYSIZE(szValue), L"0x%04lX", ulValue & 0xFFFF);
    return szValue;
}

// "0x001B (CRITICAL, EXCEPTION_BAD, ERROR, WARNING)": the low 16 bits the filter uses.
std::wstring detailText(unsigned long ulDetail)
{
    std::wstring names;
    for (unsigned long ulBit = kFirstTypeBit; ulBit <= 0x8000; ulBit <<= 1)
    {
        if (ulDetail & ulBit)
        {
            names += (names.empty() ? L"" : L", ") + detailBitName(ulBit);
        }
    }
    return hex16(ulDetail) + L" (" + (names.empty() ? L"none" : names) + L")";
}

// What the library makes of a value, by kind.
enum class ValueKind
{
    // The kinds up to SizeKiB are numbers. A new numeric kind has to be added to isDwordKind, or
    // storedText reads it as a text, and to dwordText, or it is worded as a size in KiB.
    Switch,     // "Logging"
    Detail,     // "LogDetail"
    Tracing,    // "DynamicLogging"
    Count,      // "MaxLogFileNum"
    SizeKiB,    // "MaxLogFileSize"
    Text,       // read as a text of cbRoom bytes
    Target,     // a target nothing reads
    PerProgram, // a value named after a program
};

// One row of the status output. cbRoom counts bytes, not characters, and is 0 where no text read
// takes place. A null szDefault makes statusLine describe kDefaultDetail instead.
struct CLogValue
{
    const wchar_t* szName;
    ValueKind kind;
    unsigned long cbRoom;  // the room of a text read, terminator included
    const wchar_t* szMeaning;
    const wchar_t* szDefault;
};

// The values of the Logs key as the library reads them.
const CLogValue kLogValues[] = {
    { L"Logging", ValueKind::Switch, 0, L"master switch: records are written while it is not 0", L"0 (off)" },
    { L"LogDetail", ValueKind::Detail, 0, L"the record types and results written", nullptr },
    { L"DynamicLogging", ValueKind::Tracing, 0, L"1 traces every method; read when a program starts", L"off" },
    { L"MaxLogFileNum", ValueKind::Count, 0,
      L"rotated copies kept; read when a program starts, only while DynamicLogging exists", L"1" },
    { L"MaxLogFileSize", ValueKind::SizeKiB, 0,
      L"size above which the log is rotated; read as MaxLogFileNum", L"10240 KiB" },
    { L"TextOutput", ValueKind::Text, 256, L"the log file", L"none, so nothing is written" },
    { L"XMLOutput", ValueKind::Target, 0, L"target of the XML output, which writes nothing", L"none" },
    { L"HTMLOutput", ValueKind::Target, 0, L"target of the HTML output, which writes nothing", L"none" },
    { L"ServerOutput", ValueKind::Target, 0, L"target of the server output, which writes nothing", L"none" },
    { L"UnknownOutput", ValueKind::Target, 0, L"target of the unknown output, which writes nothing", L"none" },
    { L"AllowObjects", ValueKind::Text, 1024, L"only records of the classes named in it are written",
      L"every class" },
    { L"ExcludeObjects", ValueKind::Text, 1024,
      L"records of the classes named in it are not written; not read while AllowObjects exists", L"no class" },
};
// Stands for every value whose name is not in kLogValues. szName is null because the name differs
// each time; statusLine gets it as a separate argument. The room of 260 bytes makes a buffer of
// 130 units.
const CLogValue kPerProgramValue = { nullptr, ValueKind::PerProgram, 260,
                                     L"override for the program of that name: outputs,detail", L"none" };

// A text as status shows it: quoted, control characters as "?".
std::wstring quoted(std::wstring text)
{
    // The text was passed by value, so the caller's string stays as it is. A line break inside a
    // stored value would otherwise spread its status entry over several lines.
    for (wchar_t& ch : text)
    {
        ch = ch < 0x20 ? L'?' : ch;
    }
    return L"\"" + text + L"\"";
}

// Compares names without regard to case, as the registry itself does. The result points into the
// vector, so it holds only while the vector is left unchanged; status fills it completely before
// the first search.
const CQMXRegistryValent* findValue(const std::vector<CQMXRegistryValent>& values, const wchar_t* szName)
{
    for (const CQMXRegistryValent& value : values)
    {
        if (_wcsicmp(textOf(value.m_szName).c_str(), szName) == 0)
        {
            return &value;
        }
    }
    return nullptr;
}

bool isDwordKind(ValueKind kind)
{
    return kind == ValueKind::Switch || kind == ValueKind::Detail || kind == ValueKind::Tracing ||
           kind == ValueKind::Count || kind == ValueKind::SizeKiB;
}

std::wstring dwordText(ValueKind kind, unsigned long ulValue)
{
    switch (kind)
    {
    case ValueKind::Switch: return std::to_wstring(ulValue) + (ulValue != 0 ? L" (on)" : L" (off)");
    case ValueKind::Detail: return detailText(ulValue);
    // Only 1 counts as on here, unlike the master switch above, where any number but 0 does: a
    // stored 2 reads "2 (on)" for "Logging" and "2 (off)" for "DynamicLogging".
    case ValueKind::Tracing: return std::to_wstring(ulValue) + (ulValue == 1 ? L" (on)" : L" (off)");
    case ValueKind::Count: return std::to_wstring(ulValue) + (ulValue == 0 ? L" (no rotation)" : L"");
    default: return std::to_wstring(ulValue) + (ulValue == 0 ? L" KiB (no rotation)" : L" KiB");
    }
}

// The value as the library reads it: what it makes of it, or why it ignores it.
std::wstring storedText(const CLogValue& entry, const wchar_t* szName, const CQMXRegistryValent& stored)
{
    const std::wstring type = qmx_tool::registryTypeName(stored.m_dwType);
    // Prepared up front because both the number and the text branch return it when the library
    // cannot read the value. A refused REG_BINARY value of 3 bytes gives "ignored (REG_BINARY of 3
    // bytes)".
    const std::wstring ignored =
        L"ignored (" + type + L" of " + std::to_wstring(stored.m_data.getSize()) + L" bytes)";
    CQMXLogSettings settings;
    std::wstring text;
    if (isDwordKind(entry.kind))
    {
        unsigned long ulValue = 0;
        // The number is read anew by name instead of being taken from the stored bytes, so the
        // library's own rules decide whether it counts. Type and size still come from the
        // enumerated entry.
        if (!settings.readDword(szName, ulValue))
        {
            return ignored;
        }
        text = dwordText(entry.kind, ulValue);
        // A value that was readable despite another type is shown with that type, so that the
        // reader can see it is not stored in the usual form.
        return stored.m_dwType == REG_DWORD ? text : text + L" [stored as " + type + L"]";
    }
    if (entry.kind == ValueKind::Target)
    {
        // The text comes straight from the stored bytes, because this kind has no library read
        // whose result could be shown.
        text = quoted(textOf(CQMXWCharString(stored.m_data.toWordBuffer())));
    }
    else
    {
        // cbRoom is in bytes, the vector in units: 256 bytes make 128 units, enough for 127
        // characters and the terminator. readText is given the byte count.
        std::vector<wchar_t> room(entry.cbRoom / sizeof(wchar_t));
        if (!settings.readText(szName, room.data(), entry.cbRoom))
        {
            return ignored;
        }
        text = quoted(room.data());
    }
    return stored.m_dwType == REG_SZ || stored.m_dwType == REG_EXPAND_SZ ? text : text + L" [stored as " + type + L"]";
}

// Puts one line together, for example "Logging: 1 (on) - master switch: records are written while
// it is not 0; default: 0 (off)". A null pStored means the key has no such value and gives
// "missing".
std::wstring statusLine(const CLogValue& entry, const std::wstring& name, const CQMXRegistryValent* pStored,
                        bool bDynamicLogging)
{
    std::wstring value = pStored ? storedText(entry, name.c_str(), *pStored) : L"missing";
    // The two rotation limits can be stored and valid yet have no effect, so the line says so when
    // "DynamicLogging" cannot be read.
    if (pStored && (entry.kind == ValueKind::Count || entry.kind == ValueKind::SizeKiB) && !bDynamicLogging)
    {
        value += L", not read while DynamicLogging is missing";
    }
    const std::wstring defaultText = entry.szDefault ? entry.szDefault : detailText(kDefaultDetail);
    return name + L": " + value + L" - " + entry.szMeaning + L"; default: " + defaultText;
}

// Collects the whole report in one string and writes it once at the end. Without the key the list
// of values stays empty, and each known value is still printed, as "missing", with its meaning and
// default.
int status()
{
    CQMXRegistryKey key(HKEY_LOCAL_MACHINE, CQMXWCharString(kLogsKey.c_str()), KEY_READ, false, 0);
    std::vector<CQMXRegistryValent> values;
    std::wstring text;
    if (key.canOpen())
    {
        text = kLogsKeyName + L"\r\n";
        CQMXRegistryValentList list;
        key.queryAllValues(list);
        qmx::forEachElement(list, [&](const CQMXRegistryValent& value) {
            values.push_back(value);
            return true;
        });
    }
    else
    {
        text = kLogsKeyName + L" does not exist, so nothing is logged\r\n";
    }
    // The limits are read only when "DynamicLogging" can be read.
    unsigned long ulTracing = 0;
    const bool bDynamicLogging = CQMXLogSettings().readDword(L"DynamicLogging", ulTracing);
    for (const CLogValue& entry : kLogValues)
    {
        text += statusLine(entry, entry.szName, findValue(values, entry.szName), bDynamicLogging) + L"\r\n";
    }
    // Every other named value is read as the override of the program of that name.
    for (const CQMXRegistryValent& value : values)
    {
        const std::wstring name = textOf(value.m_szName);
        bool bKnown = false;
        for (const CLogValue& entry : kLogValues)
        {
            bKnown = bKnown || _wcsicmp(name.c_str(), entry.szName) == 0;
        }
        // The key's default value has an empty name, which cannot be the name of a program, so it
        // is left out.
        if (!bKnown && !name.empty())
        {
            text += statusLine(kPerProgramValue, name, &value, bDynamicLogging) + L"\r\n";
        }
    }
    return qmx_tool::writeText(STD_OUTPUT_HANDLE, text)
               ? kExitOk
               : qmx_tool::fail(kTool, L"cannot write the output", kExitFailed);
}

int badArguments(const std::wstring& reason)
{
    return qmx_tool::badArguments(kTool, reason);
}

// Writes one value of the Logs key, creating the key; false after the reason was written.
bool writeLogValue(const wchar_t* szName, DWORD dwType, const void* pData, DWORD cbData)
{
    qmx::CQMXRegKeyHandle key;
    // Opens the key or creates it when it is missing, asking only for the right to set values. The
    // status variable is then reused for the write, so that one branch below reports the failure
    // of either step.
    LSTATUS lStatus = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kLogsKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                      KEY_SET_VALUE, nullptr, key.put(), nullptr);
    if (lStatus == ERROR_SUCCESS)
    {
        lStatus = RegSetValueExW(key.get(), szName, 0, dwType, static_cast<const BYTE*>(pData), cbData);
    }
    if (lStatus != ERROR_SUCCESS)
    {
        qmx_tool::fail(kTool, L"cannot write " + kLogsKeyName + L"\\" + szName + L": " +
                                  qmx_tool::systemMessage(static_cast<DWORD>(lStatus)),
                       kExitFailed);
        return false;
    }
    return true;
}

bool writeLogDword(const wchar_t* szName, unsigned long ulValue)
{
    // Gives the registry a variable of exactly the type whose address and size are passed on: a
    // REG_DWORD is 4 bytes.
    const DWORD dwValue = ulValue;
    return writeLogValue(szName, REG_DWORD, &dwValue, sizeof(dwValue));
}

// Writes the value and says so; the exit code.
int switchTo(const wchar_t* szName, unsigned long ulValue, const std::wstring& done)
{
    // The confirmation is printed only after the write succeeded. If the output then refuses it,
    // the exit code is 1 although the value has already been changed.
    return writeLogDword(szName, ulValue) && qmx_tool::writeLine(STD_OUTPUT_HANDLE, done) ? kExitOk : kExitFailed;
}

// "on" or "off" as the only argument.
bool onOrOff(const std::vector<std::wstring>& args, bool& bOn)
{
    if (args.size() != 1 || (_wcsicmp(args[0].c_str(), L"on") != 0 && _wcsicmp(args[0].c_str(), L"off") != 0))
    {
        return false;
    }
    // The check above let only "on" and "off" through, so anything that is not "on" is "off". bOn
    // is left untouched when the function returns false.
    bOn = _wcsicmp(args[0].c_str(), L"on") == 0;
    return true;
}

int logging(const std::vector<std::wstring>& args, bool bOn)
{
    if (!args.empty())
    {
        return badArguments(std::wstring(bOn ? L"on" : L"off") + L" takes no arguments");
    }
    if (!bOn)
    {
        return switchTo(L"Logging", 0, L"Logging is off.");
    }
    // 128 units are 256 bytes, the room kLogValues gives "TextOutput". The missing log file is
    // only mentioned, not refused: logging is switched on either way, and the path can be set
    // later.
    wchar_t szTarget[128];
    return switchTo(L"Logging", 1,
                    CQMXLogSettings().readText(L"TextOutput", szTarget, sizeof(szTarget))
                        ? L"Logging is on, writing to " + std::wstring(szTarget) + L"."
                        : L"Logging is on, but no log file is set: qmxlog file PATH sets one.");
}

// The mask bit of a type or result name, in any case; 0 for none.
unsigned long detailBit(const std::wstring& name)
{
    for (unsigned long ulBit = kFirstTypeBit; ulBit <= 0x4000; ulBit <<= 1)
    {
        if (_wcsicmp(name.c_str(), detailBitName(ulBit).c_str()) == 0)
        {
            // Each candidate is a single set bit and so never 0, which leaves 0 free to mean that
            // no name matched.
            return ulBit;
        }
    }
    return 0;
}

std::wstring trimmed(const std::wstring& text)
{
    // Text of blanks alone gives an empty string. Otherwise the length runs from the first to the
    // last character that is not blank: for " a b " these are at 1 and 3, so 3 characters are
    // kept.
    const size_t ulFirst = text.find_first_not_of(L" \t");
    return ulFirst == std::wstring::npos ? std::wstring()
                                         : text.substr(ulFirst, text.find_last_not_of(L" \t") - ulFirst + 1);
}

// Replaces the whole mask; bits set before are not kept unless they are given again.
int detail(const std::vector<std::wstring>& args)
{
    if (args.empty())
    {
        return badArguments(L"detail needs a MASK or NAMES");
    }
    unsigned long ulMask = 0;
    // Only a single argument that begins with a digit is taken as a mask, so "27" and "0x1B" both
    // give 0x001B. With several arguments each one is read as names, even if it begins with a
    // digit.
    if (args.size() == 1 && !args[0].empty() && iswdigit(args[0][0]))
    {
        if (!qmx_tool::parseDword(args[0], ulMask) || ulMask > 0xFFFF)
        {
            return badArguments(L"\"" + args[0] + L"\" is not a mask of 16 bits");
        }
    }
    else
    {
        for (const std::wstring& arg : args)
        {
            for (size_t ulStart = 0; ulStart <= arg.size();)
            {
                // Without a further comma find gives npos, which min turns into the end of the
                // argument. For "ERROR, WARNING" the pieces end at 5 and 14; ulStart then becomes
                // 15, beyond the length of 14, and the loop ends.
                const size_t ulComma = std::min(arg.find(L',', ulStart), arg.size());
                const std::wstring name = trimmed(arg.substr(ulStart, ulComma - ulStart));
                ulStart = ulComma + 1;
                // Empty pieces are passed over, so a doubled or trailing comma, as in "ERROR,
                // WARNING" given as two arguments, does no harm.
                if (name.empty())
                {
                    continue;
                }
                const unsigned long ulBit = detailBit(name);
                if (ulBit == 0)
                {
                    return badArguments(L"unknown record type or result \"" + name + L"\"");
                }
                ulMask |= ulBit;
            }
        }
    }
    return switchTo(L"LogDetail", ulMask, L"LogDetail is " + detailText(ulMask) + L".");
}

// Checks the shape, the length and that the path is no folder before anything is written, so a
// refused path leaves the old setting in place.
int file(const std::vector<std::wstring>& args)
{
    if (args.size() != 1)
    {
        return badArguments(L"file takes one PATH");
    }
    const std::wstring& path = args[0];
    // What the log can use: a drive path with a folder, read into 256 bytes.
    if (path.size() < 4 || path[1] != L':' || path[2] != L'\\' || !iswalpha(path[0]))
    {
        return badArguments(L"\"" + path + L"\" is not a full path such as C:\\Logs\\qmx.log");
    }
    // 127 characters and the terminator fill the 128 units, or 256 bytes, into which the path is
    // read; logging and tail use buffers of that size too.
    if (path.size() > 127)
    {
        return badArguments(L"the path is longer than the 127 characters the log reads");
    }
    // A path that does not exist is accepted, since the log file may not have been made yet; only
    // an existing folder or a trailing backslash is refused.
    const DWORD dwAttributes = GetFileAttributesW(path.c_str());
    if (path.back() == L'\\' || (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY)))
    {
        return badArguments(L"\"" + path + L"\" is a folder");
    }
    // The size is in bytes and includes the terminator: a path of 20 characters is stored as 42
    // bytes.
    if (!writeLogValue(L"TextOutput", REG_SZ, path.c_str(), static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t))))
    {
        return kExitFailed;
    }
    std::wstring done = L"The log file is " + path + L".";
    // The log makes the file's folder, but not the folders above it.
    const std::wstring folder = path.substr(0, path.rfind(L'\\'));
    // For C:\A\B\qmx.log the folder is C:\A\B and the parent C:\A. For C:\Logs\qmx.log the parent
    // is just "C:", two characters long, which the size check below exempts from the warning.
    const std::wstring parent = folder.substr(0, folder.rfind(L'\\'));
    if (GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES && parent.size() > 2 &&
        GetFileAttributesW(parent.c_str()) == INVALID_FILE_ATTRIBUTES)
    {
        done += L" Nothing is written until " + parent + L" exists: the log makes only the last folder.";
    }
    return qmx_tool::writeLine(STD_OUTPUT_HANDLE, done) ? kExitOk : kExitFailed;
}

int trace(const std::vector<std::wstring>& args)
{
    bool bOn = false;
    if (!onOrOff(args, bOn))
    {
        return badArguments(L"trace takes on or off");
    }
    // Stores exactly 1 or 0, as dwordText shows any other number as off.
    return switchTo(L"DynamicLogging", bOn ? 1 : 0,
                    std::wstring(bOn ? L"Tracing is on" : L"Tracing is off") + L" in programs started from now on.");
}

int rotate(const std::vector<std::wstring>& args)
{
    unsigned long ulSize = 0;
    unsigned long ulCount = 0;
    if (args.size() != 2 || !qmx_tool::parseDword(args[0], ulSize) || !qmx_tool::parseDword(args[1], ulCount))
    {
        return badArguments(L"rotate takes SIZE_KIB COUNT, two numbers");
    }
    // The limits are read only while "DynamicLogging" exists; 0 keeps tracing off.
    unsigned long ulTracing = 0;
    // Has to be found out before the writes below, both to decide whether the value is needed and
    // to word the message afterwards. An existing value is left alone, so tracing that is on stays
    // on.
    const bool bTracingMissing = !CQMXLogSettings().readDword(L"DynamicLogging", ulTracing);
    // The writes stop at the first failure, and values already written stay. "DynamicLogging"
    // comes last, so it is not created unless both limits were stored.
    if (!writeLogDword(L"MaxLogFileSize", ulSize) || !writeLogDword(L"MaxLogFileNum", ulCount) ||
        (bTracingMissing && !writeLogDword(L"DynamicLogging", 0)))
    {
        return kExitFailed;
    }
    // Either limit at 0 means no rotation, though both numbers are stored as given. "rotate 2048
    // 3" reports "rotated above 2048 KiB, keeping 3 copies".
    std::wstring done = ulSize == 0 || ulCount == 0
                            ? L"The log is not rotated"
                            : L"The log is rotated above " + std::to_wstring(ulSize) + L" KiB, keeping " +
                                  std::to_wstring(ulCount) + (ulCount == 1 ? L" copy" : L" copies");
    done += L", in programs started from now on.";
    if (bTracingMissing)
    {
        done += L" DynamicLogging is now 0 (tracing off, as before), since the limits are read only while it exists.";
    }
    return qmx_tool::writeLine(STD_OUTPUT_HANDLE, done) ? kExitOk : kExitFailed;
}

int tail(const std::vector<std::wstring>& args)
{
    unsigned long ulLines = 10;
    bool bFollow = false;
    for (size_t i = 0; i < args.size(); ++i)
    {
        if (args[i] == L"--follow")
        {
            // The options may come in either order and may be repeated; the last valid "-n" wins.
            bFollow = true;
        }
        else if (args[i] == L"-n" && i + 1 < args.size() && qmx_tool::parseDword(args[i + 1], ulLines))
        {
            // Skips the number just read, which would otherwise be refused as an unknown argument
            // in the next round. A missing or malformed number fails the condition above and ends
            // in the error branch.
            ++i;
        }
        else
        {
            return badArguments(args[i] == L"-n" ? L"-n needs a number of lines"
                                                 : L"unknown argument \"" + args[i] + L"\" for tail");
        }
    }
    wchar_t szPath[128];
    // The path comes from the registry at each call, so tail prints the file that is set now.
    // Without one there is nothing to open, and the command fails even with --follow.
    if (!CQMXLogSettings().readText(L"TextOutput", szPath, sizeof(szPath)))
    {
        return qmx_tool::fail(kTool, L"no log file is set: qmxlog file PATH sets one", kExitFailed);
    }
    return tailLog(szPath, ulLines, bFollow);
}
}

int runQmxLog(int argc, const wchar_t* const* argv)
{
    // COperation holds plain function pointers, so the lambdas here must not capture anything.
    // "on" and "off" need them to pass the extra flag to logging, and "status" to refuse
    // arguments.
    static const qmx_tool::COperation kOperations[] = {
        { L"status", [](const std::vector<std::wstring>& args) {
             return args.empty() ? status() : badArguments(L"status takes no arguments");
         } },
        { L"on", [](const std::vector<std::wstring>& args) { return logging(args, true); } },
        { L"off", [](const std::vector<std::wstring>& args) { return logging(args, false); } },
        { L"detail", detail },
        { L"file", file },
        { L"trace", trace },
        { L"rotate", rotate },
        { L"tail", tail },
    };
    return qmx_tool::runOperation(kTool, argc, argv, kUsage, ARRAYSIZE(kUsage), kOperations, ARRAYSIZE(kOperations));
}
