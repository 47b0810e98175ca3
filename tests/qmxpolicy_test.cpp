/*
 * Runs the qmxpolicy command-line tool against registry values prepared by the test and compares
 * its exact output and exit code with expected text. Raw values are written first, the tool runs
 * as a separate program, and its answer is compared line by line or, for JSON output, through a
 * small recursive parser. Where a setting's effective value matters, the policy library is called
 * directly from the test as a second witness, so tool and library must agree on both value and
 * origin. Tests that change values run the tool several times over the same registry, so each step
 * builds on what the earlier ones left.
 */
#include "qmx_test_registry.h"
#include "qmx_test_tool.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace
{
using Lines = std::vector<std::wstring>;
using PolicyLocation = CQMXPolicySearchPolicy::PolicyLocation;

// The key paths carry no root, so the same constant serves the registry calls below either root
// and, after kMachine or kUser, the expected text.
const std::wstring kPolicyKey = L"Software\\Policies\\Brisko\\QMX Common";
const std::wstring kPlainKey = L"Software\\Brisko\\QMX Common";
// Starts with a backslash because it is appended directly to kPlainKey.
const std::wstring kGuardline = L"\\Guardline Access Manager";
const std::wstring kMachine = L"HKEY_LOCAL_MACHINE\\";
const std::wstring kUser = L"HKEY_CURRENT_USER\\";
const std::wstring kName = L"J\u00F6rg \u00C4rmel";

// The UTF-8 lines of a run's output, without their CR LF.
std::string joined(const Lines& lines)
{
    std::string text;
    for (const std::wstring& line : lines)
    {
        // The last line gets its CR LF too, and an empty entry becomes a blank line; an empty list
        // gives empty text.
        text += utf8(line) + "\r\n";
    }
    return text;
}

// Exactly the bytes given as the value, below any root.
void storeValue(HKEY hRoot, const std::wstring& path, const wchar_t* szName, DWORD dwType, const ByteVector& data)
{
    qmx::CQMXRegKeyHandle key;
    // Creates missing parent keys on the way and opens the key if it exists, so several values can
    // be stored under one path. A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(hRoot, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(),
                                             nullptr));
    // Type and size are passed on unchecked, which lets a caller store a REG_DWORD of eight bytes.
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetValueExW(key.get(), szName, 0, dwType, data.data(), static_cast<DWORD>(data.size())));
}

// Asks for neither type nor data, so a value of any type or size counts. A key that cannot be
// opened gives false just like a missing value.
bool valueExists(HKEY hRoot, const std::wstring& path, const wchar_t* szName)
{
    qmx::CQMXRegKeyHandle key;
    return RegOpenKeyExW(hRoot, path.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS &&
           RegQueryValueExW(key.get(), szName, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// The effective SystemType as the library delivers it, and where it came from.
std::pair<unsigned long, unsigned long> systemType()
{
    // No test expects 99 as the SystemType, so a call that leaves the variable untouched shows up
    // in the caller's comparison.
    unsigned long ulValue = 99;
    unsigned long ulOrigin = 99;
    // 8 is the identifier of SystemType. EXPECT is used because ASSERT cannot be used in a
    // function that returns a value.
    EXPECT_TRUE(CQMXCommonPolicy().getPolicy(8, ulValue, false, CQMXWCharString(), ulOrigin));
    return { ulValue, ulOrigin };
}

// AdminUser as the library's setting reads it at one location; "<none>" when it cannot.
std::wstring adminUserAt(PolicyLocation location)
{
    // Builds the setting directly instead of going through the common policy, so one location can
    // be read without the search over the others. 3 is the identifier the tool reports for
    // AdminUser.
    CQMXPolicyStringSetting setting(L"Brisko", L"QMX Common", 3, 1, L"1.0", L"AdminUser", L"Guardline Access Manager",
                                    L"", false, true);
    CQMXWCharString text;
    return setting.getPolicy(location, text, false, CQMXWCharString()) ? textOf(text) : L"<none>";
}

// A JSON value as the tool writes them: objects, arrays, strings, whole numbers, null.
struct JsonValue
{
    // Null is the starting kind, so a parsed null and a default-constructed value are the same.
    enum Kind { Null, Number, String, Array, Object } kind = Null;
    unsigned long long ullNumber = 0;
    std::wstring text;
    std::vector<JsonValue> items;
    // A vector rather than a map keeps the members in document order.
    std::vector<std::pair<std::wstring, JsonValue>> members;

    // An absent member gives a shared Null value instead of failing, so chained lookups such as
    // type["from"]["location"] are possible even when "from" is null. The result then has number 0
    // and empty text, so a check for 0 or for an empty string needs a check of the kind beside it
    // to prove that the member was there.
    const JsonValue& operator[](const wchar_t* szName) const
    {
        static const JsonValue s_missing;
        for (const auto& member : members)
        {
            if (member.first == szName)
            {
                return member.second;
            }
        }
        return s_missing;
    }
};

// Parses JSON text; a syntax error fails the test and gives what was read so far.
class JsonParser
{
public:
    explicit JsonParser(const std::string& text) : m_text(text) {}

    // Call it once per parser: the position is not reset. After the value only blanks may follow,
    // so extra output behind the JSON fails the test.
    JsonValue parseDocument()
    {
        JsonValue value = parseValue();
        skipBlanks();
        EXPECT_EQ(m_text.size(), m_ulPos) << "text after the JSON value";
        return value;
    }

private:
    void skipBlanks()
    {
        while (m_ulPos < m_text.size() && strchr(" \t\r\n", m_text[m_ulPos]) != nullptr)
        {
            ++m_ulPos;
        }
    }

    // Skips blanks, then consumes the character only if it matches. Callers can therefore try one
    // token after another at the same place.
    bool take(char ch)
    {
        skipBlanks();
        if (m_ulPos < m_text.size() && m_text[m_ulPos] == ch)
        {
            ++m_ulPos;
            return true;
        }
        return false;
    }

    // Expects the opening quote to be consumed already and consumes the closing one itself. Used
    // for both member names and string values.
    std::wstring parseString()
    {
        std::wstring text;
        while (m_ulPos < m_text.size() && m_text[m_ulPos] != '"')
        {
            const char ch = m_text[m_ulPos++];
            if (ch != '\\')
            {
                // Only printable ASCII may appear unescaped. A wrong byte is reported but still
                // kept, so parsing goes on and later checks can report as well.
                EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << "a string holds byte " << static_cast<int>(ch);
                text += static_cast<wchar_t>(ch);
                continue;
            }
            const char escaped = m_text[m_ulPos++];
            if (escaped == 'u')
            {
                text += static_cast<wchar_t>(std::strtoul(m_text.substr(m_ulPos, 4).c_str(), nullptr, 16));
                m_ulPos += 4;
            }
            else
            {
                EXPECT_TRUE(escaped == '"' || escaped == '\\') << "escape \\" << escaped;
                text += static_cast<wchar_t>(escaped);
            }
        }
        EXPECT_TRUE(take('"')) << "an unterminated string";
        return text;
    }

    JsonValue parseValue()
    {
        JsonValue value;
        skipBlanks();
        if (take('{'))
        {
            value.kind = JsonValue::Object;
            // An empty object has its brace consumed by the loop's first test, so the body never
            // runs. Otherwise a further round needs a comma: {"a":1,"b":2} runs twice and stops at
            // the brace. Bad input cannot loop forever, because each repeat consumes a comma.
            for (bool bMore = !take('}'); bMore; bMore = take(','))
            {
                EXPECT_TRUE(take('"')) << "a member name at " << m_ulPos;
                const std::wstring name = parseString();
                EXPECT_TRUE(take(':')) << "a colon at " << m_ulPos;
                value.members.emplace_back(name, parseValue());
            }
            // For a non-empty object this take also consumes the closing brace; for an empty one
            // it must be skipped, as the brace is already gone.
            EXPECT_TRUE(value.members.empty() || take('}')) << "the end of an object at " << m_ulPos;
        }
        else if (take('['))
        {
            value.kind = JsonValue::Array;
            // Works like the object loop. After a trailing comma, parseValue meets the bracket,
            // finds no digits and fails the test.
            for (bool bMore = !take(']'); bMore; bMore = take(','))
            {
                value.items.push_back(parseValue());
            }
            EXPECT_TRUE(value.items.empty() || take(']')) << "the end of an array at " << m_ulPos;
        }
        else if (take('"'))
        {
            value.kind = JsonValue::String;
            value.text = parseString();
        }
        else if (m_text.compare(m_ulPos, 4, "null") == 0)
        {
            // The kind needs no assignment, since Null is its default.
            m_ulPos += 4;
        }
        else
        {
            // Whatever matched nothing above is taken as a whole number. A minus sign, true or
            // false has no leading digit and fails the check below.
            value.kind = JsonValue::Number;
            const size_t ulStart = m_ulPos;
            // The cast is needed because isdigit is undefined for negative char values.
            while (m_ulPos < m_text.size() && isdigit(static_cast<unsigned char>(m_text[m_ulPos])))
            {
                ++m_ulPos;
            }
            EXPECT_LT(ulStart, m_ulPos) << "a value at " << ulStart;
            value.ullNumber = std::strtoull(m_text.substr(ulStart, m_ulPos - ulStart).c_str(), nullptr, 10);
        }
        return value;
    }

    const std::string m_text;
    size_t m_ulPos = 0;
};

// Fixture for the tests below. Tool runs started through it get the path of this test's registry
// sandbox and a capture file in its temporary folder.
class QmxPolicyTest : public RegistryTest
{
protected:
    // Runs the command inside this test's sandbox, through the test-only launcher.
    TestProgramRun qmxpolicy(const std::vector<std::wstring>& args)
    {
        return runSandboxedTool(L"qmxpolicy", m_sandbox.path(), args, m_temp.file(L"output.txt"));
    }

    // SystemType in five of the six locations: a text where the machine policy is looked
    // for first, the winning DWORD in the user policy, a DWORD it shadows, a QWORD and an
    // eight-byte DWORD; AdminUser only in the machine's key.
    void prepareLocations()
    {
        // Three characters and the terminator make 8 bytes, the size the JSON test expects for
        // this entry.
        storeValue(HKEY_LOCAL_MACHINE, kPolicyKey, L"SystemType", REG_SZ, textBytes(L"two"));
        storeValue(HKEY_CURRENT_USER, kPolicyKey, L"SystemType", REG_DWORD, dwordBytes(2));
        storeValue(HKEY_LOCAL_MACHINE, kPlainKey, L"SystemType", REG_DWORD, dwordBytes(1));
        // Ignored for its type.
        storeValue(HKEY_CURRENT_USER, kPlainKey, L"SystemType", REG_QWORD, ByteVector(8, 0));
        // The right type but twice the size of a DWORD, so it is ignored for its length.
        storeValue(HKEY_LOCAL_MACHINE, kPlainKey + L"\\User Defaults", L"SystemType", REG_DWORD, ByteVector(8, 1));
        storeValue(HKEY_LOCAL_MACHINE, kPlainKey + kGuardline, L"AdminUser", REG_SZ, textBytes(kName));
    }
};

// The lines follow the search order, not the outcome, so an ignored value stands before the
// winner. Only the oversized REG_DWORD names its size, because its type alone would not explain
// why it is ignored. The initializer reads the constants above and must stay below them.
const Lines kSystemTypeLines = {
    L"SystemType (8, REG_DWORD) = 2",
    L"  ignored: REG_SZ at machine-policy: " + kMachine + kPolicyKey,
    L"  from user-policy: " + kUser + kPolicyKey + L" (REG_DWORD)",
    L"  shadows 1 (REG_DWORD) at machine: " + kMachine + kPlainKey,
    L"  ignored: REG_QWORD at user: " + kUser + kPlainKey,
    L"  ignored: REG_DWORD of 8 bytes at machine-user-defaults: " + kMachine + kPlainKey + L"\\User Defaults",
};

const Lines kAdminUserLines = {
    L"AdminUser (3, REG_SZ) = \"" + kName + L"\"",
    L"  from machine: " + kMachine + kPlainKey + kGuardline + L" (REG_SZ)",
};

TEST_F(QmxPolicyTest, ShowExplainsEverySettingInTheLibrarysOrder)
{
    prepareLocations();
    const TestProgramRun run = qmxpolicy({ L"show" });
    ASSERT_TRUE(run.bEnded);
    // The list below is in the tool's output order, which is not the order of identifiers.
    // FPSwipeResult is the one entry with default 1, so a tool that printed zero for everything
    // unset would fail.
    EXPECT_EQ(0u, run.dwExitCode);
    // The settings the tool did not see configured deliver their configured values.
    const struct
    {
        const wchar_t* szName;
        unsigned long ulId;
        unsigned long ulValue;
    } kDefaults[] = {
        { L"PDALogonGUIOption", 7, 0 }, { L"WindowsPasswordRecoveryGUIOption", 6, 0 },
        { L"PasswordRecoveryEnabled", 10, 0 }, { L"UsingEmulator", 0, 0 }, { L"GAMInstall", 1, 0 },
        { L"PreferInternalFPSensor", 4, 0 }, { L"FPSwipeResult", 5, 1 }, { L"GAM6GAMInstall", 2, 0 },
    };
    // One blank line separates neighbouring settings and none follows the last. The first eight
    // blocks end with a blank, the two after SystemType begin with one, and AdminUser gets its own
    // before it: 24 + 6 + 6 + 1 + 2 = 39 lines.
    Lines expected;
    for (const auto& setting : kDefaults)
    {
        expected.push_back(std::wstring(setting.szName) + L" (" + std::to_wstring(setting.ulId) + L", REG_DWORD) = " +
                           std::to_wstring(setting.ulValue));
        expected.push_back(L"  configured default");
        expected.push_back(L"");
    }
    expected.insert(expected.end(), kSystemTypeLines.begin(), kSystemTypeLines.end());
    for (const wchar_t* szName : { L"WizardGUIOption (11, REG_DWORD) = 0", L"DisableHotfixMessage (9, REG_DWORD) = 0" })
    {
        expected.insert(expected.end(), { L"", szName, L"  configured default" });
    }
    expected.push_back(L"");
    expected.insert(expected.end(), kAdminUserLines.begin(), kAdminUserLines.end());
    EXPECT_EQ(joined(expected), run.output);

    // The library agrees on the winner.
    EXPECT_EQ(std::make_pair(2ul, static_cast<unsigned long>(CQMXPolicySearchPolicy::plCurrentUserPolicy)),
              systemType());
}

TEST_F(QmxPolicyTest, ShowFindsOneSettingByNameInAnyCaseOrByIdentifier)
{
    prepareLocations();
    // The output must be the same for each spelling, so the tool prints the setting's own name and
    // not the text it was given.
    for (const wchar_t* szSetting : { L"SystemType", L"systemTYPE", L"8" })
    {
        SCOPED_TRACE(utf8(szSetting));
        const TestProgramRun run = qmxpolicy({ L"show", szSetting });
        ASSERT_TRUE(run.bEnded);
        EXPECT_EQ(0u, run.dwExitCode);
        EXPECT_EQ(joined(kSystemTypeLines), run.output);
    }
    const TestProgramRun run = qmxpolicy({ L"show", L"3" });
    EXPECT_EQ(joined(kAdminUserLines), run.output);
}

TEST_F(QmxPolicyTest, ShowJsonParsesBackToTheSameReport)
{
    prepareLocations();
    const TestProgramRun run = qmxpolicy({ L"show", L"--json" });
    ASSERT_TRUE(run.bEnded);
    EXPECT_EQ(0u, run.dwExitCode);
    const JsonValue report = JsonParser(run.output).parseDocument();
    ASSERT_EQ(JsonValue::Array, report.kind);
    std::vector<std::wstring> names;
    for (const JsonValue& setting : report.items)
    {
        names.push_back(setting[L"name"].text);
    }
    EXPECT_EQ((Lines{ L"PDALogonGUIOption", L"WindowsPasswordRecoveryGUIOption", L"PasswordRecoveryEnabled",
                      L"UsingEmulator", L"GAMInstall", L"PreferInternalFPSensor", L"FPSwipeResult", L"GAM6GAMInstall",
                      L"SystemType", L"WizardGUIOption", L"DisableHotfixMessage", L"AdminUser" }),
              names);
    // The checks below index items 6, 8 and 11. Unlike the EXPECT on the names, this stops the
    // test before an index could run past the end.
    ASSERT_EQ(12u, report.items.size());

    const JsonValue& swipe = report.items[6];
    EXPECT_EQ(5u, swipe[L"id"].ullNumber);
    EXPECT_EQ(1u, swipe[L"value"].ullNumber);
    EXPECT_EQ(1u, swipe[L"default"].ullNumber);
    // A setting that delivers its default has no source.
    EXPECT_EQ(JsonValue::Null, swipe[L"from"].kind);

    const JsonValue& type = report.items[8];
    EXPECT_EQ(8u, type[L"id"].ullNumber);
    EXPECT_EQ(L"REG_DWORD", type[L"type"].text);
    EXPECT_EQ(JsonValue::Number, type[L"value"].kind);
    EXPECT_EQ(2u, type[L"value"].ullNumber);
    EXPECT_EQ(0u, type[L"default"].ullNumber);
    EXPECT_EQ(L"user-policy", type[L"from"][L"location"].text);
    EXPECT_EQ(L"HKEY_CURRENT_USER", type[L"from"][L"root"].text);
    EXPECT_EQ(kPolicyKey, type[L"from"][L"key"].text);
    // Must be an ASSERT, since element 0 is read next.
    ASSERT_EQ(1u, type[L"shadowed"].items.size());
    EXPECT_EQ(L"machine", type[L"shadowed"].items[0][L"location"].text);
    EXPECT_EQ(kPlainKey, type[L"shadowed"].items[0][L"key"].text);
    EXPECT_EQ(1u, type[L"shadowed"].items[0][L"value"].ullNumber);
    // Folds location, type and size into one text per entry, so a single comparison checks
    // content, order and count.
    std::vector<std::wstring> ignored;
    for (const JsonValue& value : type[L"ignored"].items)
    {
        ignored.push_back(value[L"location"].text + L" " + value[L"type"].text + L" " +
                          std::to_wstring(value[L"size"].ullNumber));
    }
    EXPECT_EQ((Lines{ L"machine-policy REG_SZ 8", L"user REG_QWORD 8", L"machine-user-defaults REG_DWORD 8" }), ignored);

    const JsonValue& admin = report.items[11];
    EXPECT_EQ(JsonValue::String, admin[L"value"].kind);
    EXPECT_EQ(kName, admin[L"value"].text);
    // The kind is checked because a missing member would also have empty text.
    EXPECT_EQ(JsonValue::String, admin[L"default"].kind);
    EXPECT_EQ(L"", admin[L"default"].text);
    EXPECT_EQ(kPlainKey + kGuardline, admin[L"from"][L"key"].text);
}

TEST_F(QmxPolicyTest, SetAndUnsetAreSeenByTheLibrarysNextRead)
{
    const std::wstring userKey = kUser + kPlainKey;
    const std::wstring policyKey = kMachine + kPolicyKey;
    // One tool run with the output and the library's answer expected after it. The origin is
    // needed beside the value, because 0 can come from the user's key or from the configured
    // default.
    struct Step
    {
        std::vector<std::wstring> args;
        Lines output;
        unsigned long ulValue;
        unsigned long ulOrigin;
    };
    // The order matters. User holds 2; machine-policy then gets 1 and wins; user changes to 0
    // without effect; removing the policy value reveals that 0; removing it again still succeeds;
    // removing the user value leaves the default. The second step also covers an option placed
    // before the name, a lower-case name and a hexadecimal value.
    const Step steps[] = {
        { { L"set", L"SystemType", L"2", L"--location", L"user" },
          { L"Wrote SystemType = 2 at user: " + userKey, L"SystemType is now 2, from user: " + userKey },
          2, CQMXPolicySearchPolicy::plCurrentUser },
        { { L"set", L"--location", L"machine-policy", L"systemtype", L"0x1" },
          { L"Wrote SystemType = 1 at machine-policy: " + policyKey,
            L"SystemType is now 1, from machine-policy: " + policyKey },
          1, CQMXPolicySearchPolicy::plLocalMachinePolicy },
        // A later location is written, but the earlier one still wins.
        { { L"set", L"8", L"0", L"--location", L"user" },
          { L"Wrote SystemType = 0 at user: " + userKey, L"SystemType is now 1, from machine-policy: " + policyKey },
          1, CQMXPolicySearchPolicy::plLocalMachinePolicy },
        { { L"unset", L"SystemType", L"--location", L"machine-policy" },
          { L"Removed SystemType at machine-policy: " + policyKey, L"SystemType is now 0, from user: " + userKey },
          0, CQMXPolicySearchPolicy::plCurrentUser },
        { { L"unset", L"SystemType", L"--location", L"machine-policy" },
          { L"There was no SystemType at machine-policy: " + policyKey, L"SystemType is now 0, from user: " + userKey },
          0, CQMXPolicySearchPolicy::plCurrentUser },
        { { L"unset", L"SystemType", L"--location", L"user" },
          { L"Removed SystemType at user: " + userKey, L"SystemType is now 0, the configured default" },
          0, CQMXProductPolicy::kConfiguredValue },
    };
    for (const Step& step : steps)
    {
        // Reads the first three arguments, so every step needs at least that many.
        SCOPED_TRACE(utf8(step.args[0] + L" " + step.args[1] + L" " + step.args[2]));
        const TestProgramRun run = qmxpolicy(step.args);
        ASSERT_TRUE(run.bEnded);
        EXPECT_EQ(0u, run.dwExitCode);
        EXPECT_EQ(joined(step.output), run.output);
        // Each call builds a new policy object and reads after the tool has ended.
        EXPECT_EQ(std::make_pair(step.ulValue, step.ulOrigin), systemType());
    }

    // A string setting, with text beyond ASCII.
    const std::wstring adminKey = kMachine + kPlainKey + kGuardline;
    TestProgramRun run = qmxpolicy({ L"set", L"AdminUser", kName, L"--location", L"machine" });
    EXPECT_EQ(0u, run.dwExitCode);
    EXPECT_EQ(joined({ L"Wrote AdminUser = \"" + kName + L"\" at machine: " + adminKey,
                       L"AdminUser is now \"" + kName + L"\", from machine: " + adminKey }),
              run.output);
    EXPECT_EQ(kName, adminUserAt(CQMXPolicySearchPolicy::plLocalMachine));
    run = qmxpolicy({ L"unset", L"AdminUser", L"--location", L"machine" });
    EXPECT_EQ(0u, run.dwExitCode);
    EXPECT_EQ(joined({ L"Removed AdminUser at machine: " + adminKey, L"AdminUser is now \"\", the configured default" }),
              run.output);
    // The value itself must be gone: an empty string left behind would read as "" here, although
    // the tool would show "" in both cases.
    EXPECT_EQ(L"<none>", adminUserAt(CQMXPolicySearchPolicy::plLocalMachine));
}

TEST_F(QmxPolicyTest, BadArgumentsFailWithExitCode2AndChangeNothing)
{
    struct Case
    {
        std::vector<std::wstring> args;
        std::wstring reason;
    };
    // Ends the messages about malformed arguments; a well-formed request for an unknown setting
    // gets none.
    const std::wstring usage = L"; qmxpolicy /? shows the usage";
    // Several cases sit just past a limit. Identifiers run from 0 to 11, so 12 is the first
    // unknown one; 4294967296 is one more than the largest DWORD; "0x" is a prefix without digits.
    const Case cases[] = {
        { {}, L"no operation given" + usage },
        { { L"list" }, L"unknown operation \"list\"" + usage },
        { { L"show", L"SystemType", L"AdminUser" }, L"show takes at most one setting" + usage },
        { { L"show", L"--xml" }, L"unknown option \"--xml\" for show" + usage },
        { { L"show", L"NoSuchSetting" }, L"the common policy has no setting \"NoSuchSetting\"" },
        { { L"show", L"12" }, L"the common policy has no setting \"12\"" },
        { { L"set", L"SystemType", L"2" }, L"--location LOCATION is missing" + usage },
        { { L"set", L"SystemType", L"2", L"--location" }, L"--location needs a LOCATION" + usage },
        { { L"set", L"SystemType", L"2", L"--location", L"office" }, L"unknown location \"office\"" + usage },
        { { L"set", L"SystemType", L"2", L"--location", L"user", L"--location", L"machine" },
          L"--location is given twice" + usage },
        { { L"set", L"SystemType", L"--location", L"user" }, L"set takes NAME VALUE --location LOCATION" + usage },
        { { L"set", L"Nothing", L"1", L"--location", L"user" }, L"the common policy has no setting \"Nothing\"" },
        { { L"set", L"SystemType", L"two", L"--location", L"user" },
          L"\"two\" is not a DWORD value for SystemType" + usage },
        { { L"set", L"SystemType", L"-1", L"--location", L"user" },
          L"\"-1\" is not a DWORD value for SystemType" + usage },
        { { L"set", L"SystemType", L"4294967296", L"--location", L"user" },
          L"\"4294967296\" is not a DWORD value for SystemType" + usage },
        { { L"set", L"SystemType", L"0x", L"--location", L"user" },
          L"\"0x\" is not a DWORD value for SystemType" + usage },
        { { L"unset", L"SystemType" }, L"--location LOCATION is missing" + usage },
        { { L"unset", L"SystemType", L"1", L"--location", L"user" }, L"unset takes NAME --location LOCATION" + usage },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(utf8(c.reason));
        expectEnded(qmxpolicy(c.args), 2, L"qmxpolicy: " + c.reason);
    }
    // Looks for the keys, not the values, so even an empty key left by a rejected set would fail.
    // This relies on the sandbox starting without them.
    for (HKEY hRoot : { HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER })
    {
        qmx::CQMXRegKeyHandle key;
        EXPECT_NE(ERROR_SUCCESS, RegOpenKeyExW(hRoot, L"Software\\Brisko\\QMX Common", 0, KEY_READ, key.put()));
        EXPECT_NE(ERROR_SUCCESS, RegOpenKeyExW(hRoot, L"Software\\Policies", 0, KEY_READ, key.put()));
    }
}

TEST_F(QmxPolicyTest, AWriteTheRegistryRefusesFailsWithItsReason)
{
    // A volatile parent refuses the lasting key a write creates below it.
    qmx::CQMXRegKeyHandle vendor;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Brisko", 0, nullptr, REG_OPTION_VOLATILE,
                                             KEY_ALL_ACCESS, nullptr, vendor.put(), nullptr));
    // The arguments are valid, so the exit code is 1 for a failed registry operation, not the 2
    // used for bad arguments.
    expectEnded(qmxpolicy({ L"set", L"SystemType", L"1", L"--location", L"user" }), 1,
                L"qmxpolicy: cannot write SystemType at user: HKEY_CURRENT_USER\\Software\\Brisko\\QMX Common: "
                L"Subkey must be volatile.");
    EXPECT_FALSE(valueExists(HKEY_CURRENT_USER, kPlainKey, L"SystemType"));
}

TEST_F(QmxPolicyTest, TheShippedToolAnswersHelpAndVersion)
{
    // Starts the tool by name rather than through the fixture's helper, so no sandbox path is
    // passed.
    expectHelpAndVersion(L"qmxpolicy", "Usage:\r\n  qmxpolicy show [NAME|ID] [--json]",
                         "  qmxpolicy unset NAME --location LOCATION\r\n", m_temp.file(L"output.txt"));
}
}
