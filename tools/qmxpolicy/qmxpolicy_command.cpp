#include "qmxpolicy_command.h"

#include "qmx_tool_arguments.h"
#include "qmx_tool_output.h"
#include "qmx_tool_registry.h"

#include "qmx_common_policy.h"
#include "qmx_handles.h"
#include "qmx_registry_key.h"

#include <strsafe.h>

#include <string>
#include <vector>

namespace
{
using qmx_tool::kExitBadArguments;
using qmx_tool::kExitFailed;
using qmx_tool::kExitOk;
using qmx_tool::textOf;
using PolicyLocation = CQMXPolicySearchPolicy::PolicyLocation;

const wchar_t kTool[] = L"qmxpolicy";

const wchar_t* const kUsage[] = {
    L"Usage:",
    L"  qmxpolicy show [NAME|ID] [--json]   the effective value of every setting of the common",
    L"                                      policy (or of one), the location that supplied it and",
    L"                                      every value it shadows",
    L"  qmxpolicy set NAME VALUE --location LOCATION",
    L"                                      write the value at the location",
    L"  qmxpolicy unset NAME --location LOCATION",
    L"                                      remove the value from the location",
    L"  qmxpolicy /? | --help | --version",
    L"LOCATION, in search order: machine-policy, user-policy, machine-policy-user-defaults,",
    L"          machine, user, machine-user-defaults.",
    L"Exit code 0 on success, 1 when refused or failed, 2 for bad arguments.",
};

struct CLocationName
{
    PolicyLocation location;
    const wchar_t* szName;
};
const CLocationName kLocationNames[] = {
    { CQMXPolicySearchPolicy::plLocalMachinePolicy, L"machine-policy" },
    { CQMXPolicySearchPolicy::plCurrentUserPolicy, L"user-policy" },
    { CQMXPolicySearchPolicy::plLocalMachinePolicyUserDefaults, L"machine-policy-user-defaults" },
    { CQMXPolicySearchPolicy::plLocalMachine, L"machine" },
    { CQMXPolicySearchPolicy::plCurrentUser, L"user" },
    { CQMXPolicySearchPolicy::plLocalMachineUserDefaults, L"machine-user-defaults" },
};

const wchar_t* locationName(PolicyLocation location)
{
    for (const CLocationName& name : kLocationNames)
    {
        if (name.location == location)
        {
            return name.szName;
        }
    }
    return L"(unknown location)";
}

bool findLocation(const std::wstring& name, PolicyLocation& location)
{
    for (const CLocationName& entry : kLocationNames)
    {
        if (_wcsicmp(name.c_str(), entry.szName) == 0)
        {
            location = entry.location;
            return true;
        }
    }
    return false;
}

const CQMXWCharString kNoSubstitution;

// A value as a setting holds it: a number or a text.
struct CValue
{
    bool bNumber = true;
    unsigned long ulNumber = 0;
    std::wstring text;
};

CValue valueOf(unsigned long ulValue)
{
    return CValue{ true, ulValue, {} };
}

CValue valueOf(const CQMXWCharString& text)
{
    return CValue{ false, 0, textOf(text) };
}

std::wstring displayText(const CValue& value)
{
    return value.bNumber ? std::to_wstring(value.ulNumber) : L"\"" + value.text + L"\"";
}

// A JSON string, in ASCII: everything else is escaped.
std::wstring jsonString(const std::wstring& text)
{
    std::wstring json = L"\"";
    for (const wchar_t ch : text)
    {
        if (ch == L'"' || ch == L'\\')
        {
            json += L'\\';
            json += ch;
        }
        else if (ch < 0x20 || ch > 0x7E)
        {
            wchar_t szEscape[8];
            StringCchPrintfW(szEscape, ARRAYSIZE(szEscape), L"\\u%04x", static_cast<unsigned>(ch));
            json += szEscape;
        }
        else
        {
            json += ch;
        }
    }
    return json + L"\"";
}

std::wstring jsonValue(const CValue& value)
{
    return value.bNumber ? std::to_wstring(value.ulNumber) : jsonString(value.text);
}

// What one location holds under a setting's value name.
struct CStoredValue
{
    PolicyLocation location = CQMXPolicySearchPolicy::plLocalMachinePolicy;
    HKEY hRootKey = nullptr;
    std::wstring path;
    DWORD dwType = REG_NONE;
    DWORD cbData = 0;
    bool bRead = false;  // the setting reads it as a value
    CValue value;        // what it reads
};

std::wstring where(const CStoredValue& stored)
{
    return std::wstring(locationName(stored.location)) + L": " + qmx_tool::rootName(stored.hRootKey) + L"\\" +
           stored.path;
}

// A setting's effective value and every value its locations hold, in search order.
struct CSettingReport
{
    std::wstring name;
    unsigned long ulId = 0;
    DWORD dwType = REG_DWORD;
    CValue value;
    CValue configured;
    bool bFromLocation = false;  // otherwise the configured value applies
    PolicyLocation origin = CQMXPolicySearchPolicy::plLocalMachinePolicy;
    std::vector<CStoredValue> stored;
};

// The common policy with its own table of settings and its search order open to reading,
// so the tool shows exactly what the library holds.
class CCommonPolicyView : public CQMXCommonPolicy
{
public:
    std::vector<PolicyLocation> searchOrder()
    {
        std::vector<PolicyLocation> locations;
        for (unsigned long i = 0; i < m_searchPolicy.getCount(); ++i)
        {
            locations.push_back(m_searchPolicy.getPolicyLocation(i));
        }
        return locations;
    }

    std::vector<CQMXPolicyDwordSetting> dwordSettings() { return elementsOf(m_listDwordSettings); }
    std::vector<CQMXPolicyStringSetting> stringSettings() { return elementsOf(m_listStringSettings); }

private:
    template <typename TNode>
    static std::vector<typename TNode::ElementType> elementsOf(CQMXDblList<TNode>& list)
    {
        std::vector<typename TNode::ElementType> elements;
        qmx::forEachElement(list, [&](const typename TNode::ElementType& element) {
            elements.push_back(element);
            return true;
        });
        return elements;
    }
};

// Whether a plain string setting repeats its writes in the 32-bit registry view: the
// setting's own flag, which the library keeps protected.
struct CStringSettingFlags : CQMXPolicyStringSetting
{
    static bool writes32BitView(const CQMXPolicyStringSetting& setting)
    {
        return !setting.isExpand() && setting.*(&CStringSettingFlags::m_bWrite32BitView);
    }
};

DWORD settingType(const CQMXPolicyDwordSetting&)
{
    return REG_DWORD;
}

DWORD settingType(const CQMXPolicyStringSetting& setting)
{
    return setting.isExpand() ? REG_EXPAND_SZ : REG_SZ;
}

// The setting's own read at one location.
bool readAt(CQMXPolicyDwordSetting& setting, PolicyLocation location, CValue& value)
{
    unsigned long ulValue = 0;
    if (!setting.getPolicy(location, ulValue, false, kNoSubstitution))
    {
        return false;
    }
    value = valueOf(ulValue);
    return true;
}

bool readAt(CQMXPolicyStringSetting& setting, PolicyLocation location, CValue& value)
{
    CQMXWCharString text;
    if (!setting.getPolicy(location, text, false, kNoSubstitution))
    {
        return false;
    }
    value = valueOf(text);
    return true;
}

// The effective value: for a DWORD setting the product policy's own answer.
void resolve(CSettingReport& report, CQMXPolicyDwordSetting& setting, CCommonPolicyView& policy)
{
    unsigned long ulValue = 0;
    unsigned long ulOrigin = CQMXProductPolicy::kConfiguredValue;
    if (policy.getPolicy(setting.getId(), ulValue, false, kNoSubstitution, ulOrigin))
    {
        report.value = valueOf(ulValue);
        report.bFromLocation = ulOrigin != CQMXProductPolicy::kConfiguredValue;
        report.origin = static_cast<PolicyLocation>(ulOrigin);
    }
}

// The product policy has no lookup of string settings; a string setting's effective value
// is found as the policy finds a DWORD's: the first location in search order that holds
// a value the setting reads.
void resolve(CSettingReport& report, CQMXPolicyStringSetting&, CCommonPolicyView&)
{
    for (const CStoredValue& stored : report.stored)
    {
        if (stored.bRead)
        {
            report.value = stored.value;
            report.bFromLocation = true;
            report.origin = stored.location;
            return;
        }
    }
}

// The type and size of the value stored under the name; false when there is none.
bool queryStored(CStoredValue& stored, const std::wstring& name)
{
    qmx::CQMXRegKeyHandle key;
    if (RegOpenKeyExW(stored.hRootKey, stored.path.c_str(), 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS)
    {
        return false;
    }
    const LSTATUS lStatus = RegQueryValueExW(key.get(), name.c_str(), nullptr, &stored.dwType, nullptr, &stored.cbData);
    return lStatus == ERROR_SUCCESS || lStatus == ERROR_MORE_DATA;
}

template <typename Setting>
CSettingReport reportOf(Setting& setting, CCommonPolicyView& policy)
{
    CSettingReport report;
    report.name = textOf(setting.getValueName());
    report.ulId = setting.getId();
    report.dwType = settingType(setting);
    report.configured = valueOf(setting.getValue());
    report.value = report.configured;
    for (const PolicyLocation location : policy.searchOrder())
    {
        CStoredValue stored;
        stored.location = location;
        stored.hRootKey = qmx::policyLocationKey(location).hRootKey;
        stored.path = textOf(setting.getValueLocation(location, kNoSubstitution));
        if (queryStored(stored, report.name))
        {
            stored.bRead = readAt(setting, location, stored.value);
            report.stored.push_back(stored);
        }
    }
    resolve(report, setting, policy);
    return report;
}

bool isOrigin(const CSettingReport& report, const CStoredValue& stored)
{
    return report.bFromLocation && stored.location == report.origin;
}

std::wstring ignoredText(const CSettingReport& report, const CStoredValue& stored)
{
    // A value of the setting's own type is ignored for its size.
    const std::wstring type = qmx_tool::registryTypeName(stored.dwType);
    return stored.dwType == report.dwType ? type + L" of " + std::to_wstring(stored.cbData) + L" bytes" : type;
}

std::vector<std::wstring> textLines(const CSettingReport& report)
{
    std::vector<std::wstring> lines{ report.name + L" (" + std::to_wstring(report.ulId) + L", " +
                                     qmx_tool::registryTypeName(report.dwType) + L") = " + displayText(report.value) };
    if (!report.bFromLocation)
    {
        lines.push_back(L"  configured default");
    }
    for (const CStoredValue& stored : report.stored)
    {
        const std::wstring type = qmx_tool::registryTypeName(stored.dwType);
        if (isOrigin(report, stored))
        {
            lines.push_back(L"  from " + where(stored) + L" (" + type + L")");
        }
        else if (stored.bRead)
        {
            lines.push_back(L"  shadows " + displayText(stored.value) + L" (" + type + L") at " + where(stored));
        }
        else
        {
            lines.push_back(L"  ignored: " + ignoredText(report, stored) + L" at " + where(stored));
        }
    }
    return lines;
}

std::wstring jsonLocation(const CStoredValue& stored)
{
    return L"{\"location\":" + jsonString(locationName(stored.location)) +
           L",\"root\":" + jsonString(qmx_tool::rootName(stored.hRootKey)) + L",\"key\":" + jsonString(stored.path) +
           L",\"type\":" + jsonString(qmx_tool::registryTypeName(stored.dwType));
}

std::wstring jsonObject(const CSettingReport& report)
{
    std::wstring from = L"null";
    std::wstring shadowed;
    std::wstring ignored;
    for (const CStoredValue& stored : report.stored)
    {
        if (isOrigin(report, stored))
        {
            from = jsonLocation(stored) + L"}";
        }
        else if (stored.bRead)
        {
            shadowed += (shadowed.empty() ? L"" : L",") + jsonLocation(stored) + L",\"value\":" +
                        jsonValue(stored.value) + L"}";
        }
        else
        {
            ignored += (ignored.empty() ? L"" : L",") + jsonLocation(stored) + L",\"size\":" +
                       std::to_wstring(stored.cbData) + L"}";
        }
    }
    return L"{\"name\":" + jsonString(report.name) + L",\"id\":" + std::to_wstring(report.ulId) + L",\"type\":" +
           jsonString(qmx_tool::registryTypeName(report.dwType)) + L",\"value\":" + jsonValue(report.value) +
           L",\"default\":" + jsonValue(report.configured) + L",\"from\":" + from + L",\"shadowed\":[" + shadowed +
           L"],\"ignored\":[" + ignored + L"]}";
}

// The common policy's settings, in the order the policy adds them.
class CSettings
{
public:
    CSettings() : m_dwords(m_policy.dwordSettings()), m_strings(m_policy.stringSettings()) {}

    CCommonPolicyView& policy() { return m_policy; }

    // Calls fn with each setting.
    template <typename Fn>
    void forEach(Fn&& fn)
    {
        for (CQMXPolicyDwordSetting& setting : m_dwords)
        {
            fn(setting);
        }
        for (CQMXPolicyStringSetting& setting : m_strings)
        {
            fn(setting);
        }
    }

    // Calls fn with the setting of that value name (in any case) or identifier; false
    // when there is none.
    template <typename Fn>
    bool withSetting(const std::wstring& nameOrId, Fn&& fn)
    {
        bool bFound = false;
        forEach([&](auto& setting) {
            if (!bFound && names(setting, nameOrId))
            {
                bFound = true;
                fn(setting);
            }
        });
        return bFound;
    }

private:
    template <typename Setting>
    static bool names(Setting& setting, const std::wstring& nameOrId)
    {
        const bool bDigits = !nameOrId.empty() && nameOrId.size() <= 9 &&
                             nameOrId.find_first_not_of(L"0123456789") == std::wstring::npos;
        return bDigits ? std::stoul(nameOrId) == setting.getId()
                       : _wcsicmp(nameOrId.c_str(), textOf(setting.getValueName()).c_str()) == 0;
    }

    CCommonPolicyView m_policy;
    std::vector<CQMXPolicyDwordSetting> m_dwords;
    std::vector<CQMXPolicyStringSetting> m_strings;
};

int badArguments(const std::wstring& reason)
{
    return qmx_tool::badArguments(kTool, reason);
}

int unknownSetting(const std::wstring& nameOrId)
{
    return qmx_tool::fail(kTool, L"the common policy has no setting \"" + nameOrId + L"\"", kExitBadArguments);
}

int show(const std::vector<std::wstring>& args)
{
    bool bJson = false;
    std::vector<std::wstring> names;
    for (const std::wstring& arg : args)
    {
        if (arg == L"--json")
        {
            bJson = true;
        }
        else if (arg.size() > 1 && arg[0] == L'-')
        {
            return badArguments(L"unknown option \"" + arg + L"\" for show");
        }
        else
        {
            names.push_back(arg);
        }
    }
    if (names.size() > 1)
    {
        return badArguments(L"show takes at most one setting");
    }
    CSettings settings;
    std::vector<CSettingReport> reports;
    const auto add = [&](auto& setting) { reports.push_back(reportOf(setting, settings.policy())); };
    if (names.empty())
    {
        settings.forEach(add);
    }
    else if (!settings.withSetting(names[0], add))
    {
        return unknownSetting(names[0]);
    }

    std::wstring text;
    for (const CSettingReport& report : reports)
    {
        if (bJson)
        {
            text += (text.empty() ? L"[\r\n" : L",\r\n") + jsonObject(report);
            continue;
        }
        text += text.empty() ? L"" : L"\r\n";
        for (const std::wstring& line : textLines(report))
        {
            text += line + L"\r\n";
        }
    }
    if (bJson)
    {
        text += L"\r\n]\r\n";
    }
    return qmx_tool::writeText(STD_OUTPUT_HANDLE, text)
               ? kExitOk
               : qmx_tool::fail(kTool, L"cannot write the output", kExitFailed);
}

// The arguments of set and unset: the positional ones and the location.
bool splitLocation(std::vector<std::wstring>& args, PolicyLocation& location, std::wstring& reason)
{
    bool bLocation = false;
    for (size_t i = 0; i < args.size();)
    {
        if (args[i] != L"--location")
        {
            ++i;
            continue;
        }
        if (bLocation || i + 1 == args.size())
        {
            reason = bLocation ? L"--location is given twice" : L"--location needs a LOCATION";
            return false;
        }
        if (!findLocation(args[i + 1], location))
        {
            reason = L"unknown location \"" + args[i + 1] + L"\"";
            return false;
        }
        bLocation = true;
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
    }
    if (!bLocation)
    {
        reason = L"--location LOCATION is missing";
    }
    return bLocation;
}

// A DWORD in decimal or with 0x in hexadecimal.
bool parseValue(const CQMXPolicyDwordSetting&, const std::wstring& text, unsigned long& ulValue)
{
    return qmx_tool::parseDword(text, ulValue);
}

bool parseValue(const CQMXPolicyStringSetting&, const std::wstring& text, CQMXWCharString& value)
{
    value = CQMXWCharString(text.c_str());
    return true;
}

// The root and key path of the setting at the location.
template <typename Setting>
std::wstring keyName(PolicyLocation location, Setting& setting)
{
    return std::wstring(qmx_tool::rootName(qmx::policyLocationKey(location).hRootKey)) + L"\\" +
           textOf(setting.getValueLocation(location, kNoSubstitution));
}

// "<name> at <location>: <root>\<key path>"
template <typename Setting>
std::wstring valueNameAt(const std::wstring& name, PolicyLocation location, Setting& setting)
{
    return name + L" at " + locationName(location) + L": " + keyName(location, setting);
}

// "<name> is now <value>, from <location>" or ", the configured default".
std::wstring nowLine(const CSettingReport& report)
{
    const std::wstring line = report.name + L" is now " + displayText(report.value);
    for (const CStoredValue& stored : report.stored)
    {
        if (isOrigin(report, stored))
        {
            return line + L", from " + where(stored);
        }
    }
    return line + L", the configured default";
}

// Why a write at the location failed: the platform's answer to opening the key for
// writing, creating it as the write does.
template <typename Setting>
std::wstring writeRefusal(PolicyLocation location, Setting& setting)
{
    qmx::CQMXRegKeyHandle key;
    const LSTATUS lStatus =
        RegCreateKeyExW(qmx::policyLocationKey(location).hRootKey,
                        textOf(setting.getValueLocation(location, kNoSubstitution)).c_str(), 0, nullptr,
                        REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, key.put(), nullptr);
    return lStatus != ERROR_SUCCESS ? qmx_tool::systemMessage(static_cast<DWORD>(lStatus))
                                    : L"the registry refused the value";
}

// Checks the arguments NAME, cValues more and --location LOCATION, then runs
// fn(setting, location, values, settings) for the setting NAME names; its exit code.
template <typename Fn>
int withSettingAt(std::vector<std::wstring> args, size_t cValues, const wchar_t* szForm, Fn&& fn)
{
    PolicyLocation location = CQMXPolicySearchPolicy::plLocalMachinePolicy;
    std::wstring reason;
    if (!splitLocation(args, location, reason))
    {
        return badArguments(reason);
    }
    if (args.size() != 1 + cValues)
    {
        return badArguments(szForm);
    }
    CSettings settings;
    int nExitCode = kExitOk;
    const std::vector<std::wstring> values(args.begin() + 1, args.end());
    if (!settings.withSetting(args[0], [&](auto& setting) { nExitCode = fn(setting, location, values, settings); }))
    {
        return unknownSetting(args[0]);
    }
    return nExitCode;
}

// What was done at the location, then where the setting's value now comes from.
template <typename Setting>
int done(const std::wstring& what, Setting& setting, CSettings& settings)
{
    return qmx_tool::writeLine(STD_OUTPUT_HANDLE, what) &&
                   qmx_tool::writeLine(STD_OUTPUT_HANDLE, nowLine(reportOf(setting, settings.policy())))
               ? kExitOk
               : kExitFailed;
}

int set(const std::vector<std::wstring>& args)
{
    return withSettingAt(args, 1, L"set takes NAME VALUE --location LOCATION",
                         [](auto& setting, PolicyLocation location, const std::vector<std::wstring>& values,
                            CSettings& settings) {
        std::remove_reference_t<decltype(setting.getValue())> value{};
        const std::wstring name = textOf(setting.getValueName());
        if (!parseValue(setting, values[0], value))
        {
            return badArguments(L"\"" + values[0] + L"\" is not a DWORD value for " + name);
        }
        if (!setting.setPolicy(location, value, true, kNoSubstitution, false))
        {
            return qmx_tool::fail(kTool, L"cannot write " + valueNameAt(name, location, setting) + L": " +
                                             writeRefusal(location, setting),
                                  kExitFailed);
        }
        return done(L"Wrote " + name + L" = " + displayText(valueOf(value)) + L" at " + locationName(location) +
                        L": " + keyName(location, setting),
                    setting, settings);
    });
}

// Deletes the value from the key in one registry view; true when it is gone.
bool deleteValue(HKEY hRootKey, const std::wstring& path, const std::wstring& name, REGSAM samView,
                 LSTATUS& lStatus)
{
    qmx::CQMXRegKeyHandle key;
    lStatus = RegOpenKeyExW(hRootKey, path.c_str(), 0, KEY_SET_VALUE | samView, key.put());
    if (lStatus == ERROR_SUCCESS)
    {
        lStatus = RegDeleteValueW(key.get(), name.c_str());
    }
    return lStatus == ERROR_SUCCESS || lStatus == ERROR_FILE_NOT_FOUND;
}

bool writes32BitView(const CQMXPolicyDwordSetting&)
{
    return false;
}

bool writes32BitView(const CQMXPolicyStringSetting& setting)
{
    return CStringSettingFlags::writes32BitView(setting);
}

int unset(const std::vector<std::wstring>& args)
{
    return withSettingAt(args, 0, L"unset takes NAME --location LOCATION",
                         [](auto& setting, PolicyLocation location, const std::vector<std::wstring>&,
                            CSettings& settings) {
        const std::wstring name = textOf(setting.getValueName());
        const HKEY hRootKey = qmx::policyLocationKey(location).hRootKey;
        const std::wstring path = textOf(setting.getValueLocation(location, kNoSubstitution));
        LSTATUS lStatus = ERROR_SUCCESS;
        if (!deleteValue(hRootKey, path, name, 0, lStatus))
        {
            return qmx_tool::fail(kTool, L"cannot remove " + valueNameAt(name, location, setting) + L": " +
                                             qmx_tool::systemMessage(static_cast<DWORD>(lStatus)),
                                  kExitFailed);
        }
        const bool bRemoved = lStatus == ERROR_SUCCESS;
        // The copy a plain string write leaves in the 32-bit view goes too.
        if (writes32BitView(setting) && !deleteValue(hRootKey, path, name, KEY_WOW64_32KEY, lStatus))
        {
            return qmx_tool::fail(kTool, L"cannot remove " + valueNameAt(name, location, setting) +
                                             L" in the 32-bit view: " +
                                             qmx_tool::systemMessage(static_cast<DWORD>(lStatus)),
                                  kExitFailed);
        }
        return done((bRemoved ? L"Removed " : L"There was no ") + valueNameAt(name, location, setting), setting,
                    settings);
    });
}
}

int runQmxPolicy(int argc, const wchar_t* const* argv)
{
    static const qmx_tool::COperation kOperations[] = { { L"show", show }, { L"set", set }, { L"unset", unset } };
    return qmx_tool::runOperation(kTool, argc, argv, kUsage, ARRAYSIZE(kUsage), kOperations, ARRAYSIZE(kOperations));
}
