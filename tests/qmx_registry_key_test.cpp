/*
 * Runs CQMXRegistryKey against the live registry and compares its results, its open state and its
 * log records with what the platform itself shows. Keys and values are prepared through raw
 * helpers, so the class under test is not relied on for its own set-up. An operation then runs,
 * and the lines logged since the last look are compared with an expected list; an empty list
 * asserts silence. Process-wide state is watched as well: the backup and restore privileges must
 * return to their earlier state, and the handle count must not grow. The closing tests repeat
 * operations while allocations fail and accept either the complete result or a defined failure
 * state.
 */
#include "qmx_test_handle_count.h"
#include "qmx_test_registry.h"

#include <aclapi.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <thread>

namespace
{
// The path is relative to the root a key is given. The last test uses the same text below
// HKEY_LOCAL_MACHINE to get a path that exists under one root and not the other.
const std::wstring kBase = L"Software\\QmxKeyTest";

class RegistryKeyTest : public LoggingTest
{
protected:
    void SetUp() override
    {
        LoggingTest::SetUp();
        // The last error belongs to the thread and survives between calls, so a code left by the
        // base set-up could otherwise still be read by the test's first operation.
        SetLastError(0);
    }

    // By default the key is read-only and is not created. With bCreateIfMissing set, open() and
    // canOpen() create a missing key; create() does so without the flag.
    static CQMXRegistryKey key(const std::wstring& path, bool bCreateIfMissing = false, REGSAM sam = KEY_READ)
    {
        return CQMXRegistryKey(HKEY_CURRENT_USER, CQMXWCharString(path.c_str()), sam, bCreateIfMissing, 0);
    }

    // Fixes the source file name, so the expected record is one logged from the class's own file.
    static std::wstring keyRecord(const wchar_t* szType, const std::wstring& where, const std::wstring& message,
                                  const std::wstring& result)
    {
        return recordLine(szType, where, message, result, L"qmx_registry_key.cpp");
    }
};

// Denies every reader of the key while it lives; the key's owner may still change its
// security, so the sandbox can delete it afterwards.
class CDeniedKey
{
public:
    // Creates the key first, because setDacl() opens it and cannot make it. A failure shows only
    // in denied(), which a test has to assert before it relies on the key being unreadable.
    explicit CDeniedKey(const std::wstring& path) : m_path(path)
    {
        rawCreateKey(path);
        SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
        // One subauthority under the world authority gives S-1-1-0, the Everyone group. The count
        // of 1 makes the seven zeros after it irrelevant.
        AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &m_pEveryone);
        EXPLICIT_ACCESSW deny = {};
        deny.grfAccessPermissions = KEY_READ;
        deny.grfAccessMode = DENY_ACCESS;
        deny.Trustee.TrusteeForm = TRUSTEE_IS_SID;
        deny.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
        deny.Trustee.ptstrName = static_cast<LPWSTR>(m_pEveryone);
        PACL pAcl = nullptr;
        // With no old ACL to merge, the new list holds the deny entry alone. Nothing in it allows
        // access, but Windows still lets an owner rewrite the DACL, which the destructor depends
        // on.
        SetEntriesInAclW(1, &deny, nullptr, &pAcl);
        m_bDenied = setDacl(pAcl);
        // SetEntriesInAclW allocates the list with LocalAlloc. It can go now because the registry
        // keeps its own copy of the security descriptor.
        LocalFree(pAcl);
    }
    ~CDeniedKey()
    {
        // A null pointer passed as a present DACL grants everyone full access, which undoes the
        // denial before the sandbox is cleared.
        setDacl(nullptr);
        FreeSid(m_pEveryone);
    }

    bool denied() const { return m_bDenied; }

private:
    // Replaces the key's whole DACL. It asks for WRITE_DAC alone, since asking for read access as
    // well would be refused by the entry that the constructor put there.
    bool setDacl(PACL pAcl)
    {
        SECURITY_DESCRIPTOR descriptor;
        InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
        // TRUE marks the DACL as present even when pAcl is null. With FALSE the pointer would be
        // ignored, and the destructor could not lift the denial.
        SetSecurityDescriptorDacl(&descriptor, TRUE, pAcl, FALSE);
        qmx::CQMXRegKeyHandle key;
        return RegOpenKeyExW(HKEY_CURRENT_USER, m_path.c_str(), 0, WRITE_DAC, key.put()) == ERROR_SUCCESS &&
               RegSetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, &descriptor) == ERROR_SUCCESS;
    }

    std::wstring m_path;
    PSID m_pEveryone = nullptr;
    bool m_bDenied = false;
};

// Whether the process token has the privilege enabled.
bool privilegeEnabled(const wchar_t* szPrivilege)
{
    // A privilege that the token holds but has switched off counts as not enabled, and so does one
    // whose token or name lookup fails.
    qmx::CQMXKernelHandle token;
    LUID luid = {};
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put()) ||
        !LookupPrivilegeValueW(nullptr, szPrivilege, &luid))
    {
        return false;
    }
    PRIVILEGE_SET set = { 1, PRIVILEGE_SET_ALL_NECESSARY, { { luid, 0 } } };
    BOOL bEnabled = FALSE;
    // PrivilegeCheck returns whether the check could be made and puts the answer in bEnabled, so
    // both have to be true.
    return PrivilegeCheck(token.get(), &set, &bEnabled) && bEnabled;
}

// The size of a file in bytes; 0 when it does not exist.
DWORD fileSize(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    // An empty file and a missing one both give 0. The high half of the size is ignored, so a file
    // of exactly 4 GB would read as 0 too; the files here are small.
    return GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) ? data.nFileSizeLow : 0;
}

TEST_F(RegistryKeyTest, OpenCreateCloseAndCanOpenStates)
{
    struct Case
    {
        const char* name;
        bool bCreateIfMissing;
        std::function<bool(CQMXRegistryKey&)> operation;
        bool bResult;
        bool bOpenAfter;
        bool bExistsAfter;
    };
    // Of these operations only open() leaves the key open. create() and canOpen() give back their
    // handle before returning, so they report true with bOpenAfter false. Closing a closed key
    // counts as success.
    const Case cases[] = {
        { "open a missing key", false, [](CQMXRegistryKey& k) { return k.open(); }, false, false, false },
        { "open a missing key, creating", true, [](CQMXRegistryKey& k) { return k.open(); }, true, true, true },
        { "create", false, [](CQMXRegistryKey& k) { return k.create(); }, true, false, true },
        { "canOpen a missing key", false, [](CQMXRegistryKey& k) { return k.canOpen(); }, false, false, false },
        { "canOpen a missing key, creating", true, [](CQMXRegistryKey& k) { return k.canOpen(); }, true, false,
          true },
        { "create, then canOpen", false, [](CQMXRegistryKey& k) { return k.create() && k.canOpen(); }, true, false,
          true },
        { "open, then close", true, [](CQMXRegistryKey& k) { return k.open() && k.close(); }, true, false, true },
        { "close a closed key", false, [](CQMXRegistryKey& k) { return k.close(); }, true, false, false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case gets its own key, named after its description, so a key created by one case
        // cannot turn a later case's missing key into an existing one. The char-by-char widening
        // works because the descriptions are ASCII.
        const std::wstring path = kBase + L"\\" + std::wstring(c.name, c.name + strlen(c.name));
        CQMXRegistryKey k = key(path, c.bCreateIfMissing);
        EXPECT_EQ(c.bResult, c.operation(k));
        EXPECT_EQ(c.bOpenAfter, k.isOpen());
        EXPECT_EQ(c.bExistsAfter, rawKeyExists(path));
        EXPECT_EQ(Lines(), newLogLines());
    }
}

TEST_F(RegistryKeyTest, OpeningAnOpenKeyWarnsAndReopens)
{
    struct Case
    {
        std::wstring path;
        std::wstring shown;
    };
    // An empty path stands for the root itself, which can be opened but has no text to show, so
    // the record says Unknown.
    const Case cases[] = { { kBase, kBase }, { L"", L"Unknown" } };
    rawCreateKey(kBase);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "path \"" << std::string(c.path.begin(), c.path.end()) << "\"");
        CQMXRegistryKey k = key(c.path);
        EXPECT_TRUE(k.open());
        // The second open() still succeeds and leaves the key open; the warning is its only
        // visible difference from the first. One record is expected for the pair, which shows that
        // the first call logs nothing.
        EXPECT_TRUE(k.open());
        EXPECT_TRUE(k.isOpen());
        EXPECT_EQ(Lines{ keyRecord(L"WARNING", L"CQMXRegistryKey::open",
                                   L"Registry key is already open ( " + c.shown + L" )", L"") },
                  newLogLines());
    }
}

TEST_F(RegistryKeyTest, AKeyThatForbidsReadingCannotBeOpened)
{
    const std::wstring path = kBase + L"\\denied";
    // Has to outlive the loop. Its destructor restores access when the test body ends, before the
    // fixture is torn down.
    const CDeniedKey denied(path);
    ASSERT_TRUE(denied.denied());
    // The create flag must not change the outcome: the key exists, so a refused open is a failure
    // and not a reason to create it.
    for (bool bCreateIfMissing : { false, true })
    {
        CQMXRegistryKey k = key(path, bCreateIfMissing);
        EXPECT_FALSE(k.open());
        EXPECT_FALSE(k.isOpen());
        EXPECT_FALSE(k.canOpen());
        // 77 is a marker. A query that cannot open the key must return false without writing to
        // its output.
        DWORD cchMax = 77;
        EXPECT_FALSE(k.queryMaxSubKeyLen(&cchMax));
        EXPECT_EQ(77u, cchMax);
    }
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(RegistryKeyTest, AFailedCreationIsLoggedWithTheCode)
{
    // An arbitrary number that no registry call here returned, so the creation is refused by the
    // platform whatever the path is.
    const HKEY hNoKey = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x1234));
    CQMXRegistryKey k(hNoKey, CQMXWCharString(L"a\\b"), KEY_READ, true, 0);
    const std::wstring created = keyRecord(L"EXCEPTION_BAD", L"CQMXRegistryKey::create",
                                           L"Unable to create registry key ( \"a\\b\" )", L"");
    EXPECT_FALSE(k.create());
    EXPECT_EQ(Lines{ created }, newLogLines());
    // The create flag makes open() end in the same failed creation. Exactly one record is
    // expected, the one create() writes, so open() must not add its own.
    EXPECT_FALSE(k.open());
    EXPECT_FALSE(k.isOpen());
    EXPECT_EQ(Lines{ created }, newLogLines());
}

TEST_F(RegistryKeyTest, SubkeysAreEnumeratedUpToTheLastWithoutARecord)
{
    // 255 characters is the longest name the registry accepts for a key, so a buffer without room
    // for the terminator would fail here.
    const std::wstring longest(255, L'k');
    // Listed in alphabetical order, because the loop below compares the subkey at index i with
    // names[i].
    const std::vector<std::wstring> names = { L"a", L"bb", longest };
    for (const std::wstring& name : names)
    {
        // The extra level checks that only direct subkeys are listed: child must not turn up among
        // the names.
        rawCreateKey(kBase + L"\\" + name + L"\\child");
    }
    CQMXRegistryKey parent = key(kBase);
    DWORD cchMax = 0;
    EXPECT_TRUE(parent.queryMaxSubKeyLen(&cchMax));
    EXPECT_EQ(255u, cchMax);

    // Starts with another path, the create flag and wider access, so a correct path afterwards can
    // only have come from enumSubKeys().
    CQMXRegistryKey sub = key(L"elsewhere", true, KEY_READ | KEY_WRITE);
    for (DWORD i = 0; i < names.size(); ++i)
    {
        SCOPED_TRACE(i);
        // The parent opens on the first call and stays open for the next index, while sub is only
        // pointed at the child's path and remains closed.
        EXPECT_TRUE(parent.enumSubKeys(sub, i));
        EXPECT_TRUE(parent.isOpen());
        CQMXWCharString path;
        EXPECT_TRUE(sub.getKeyName(path, true));
        EXPECT_EQ(kBase + L"\\" + names[i], textOf(path));
        EXPECT_FALSE(sub.isOpen());
        EXPECT_TRUE(sub.canOpen());
    }
    // Index 3 is one past the last of the three subkeys. The end of the enumeration is a plain
    // false without a record, and the parent stays open until the caller closes it.
    EXPECT_FALSE(parent.enumSubKeys(sub, static_cast<DWORD>(names.size())));
    EXPECT_TRUE(parent.isOpen());
    EXPECT_TRUE(parent.close());

    CQMXRegistryNameList list;
    // The old entry must be gone afterwards: enumSubKeyNames() replaces the list's content instead
    // of adding to it. It also opens and closes the key by itself, in contrast to enumSubKeys().
    list.add(CQMXWCharString(L"old"), 9);
    EXPECT_TRUE(parent.enumSubKeyNames(list));
    EXPECT_FALSE(parent.isOpen());
    EXPECT_EQ(names, textsOf(list));
    // Subkey names are numbered from 1, so "a" has id 1 and "bb" id 2. The values that
    // queryAllValues() returns are numbered from 0.
    for (unsigned long ulId = 1; ulId <= names.size(); ++ulId)
    {
        CQMXWCharString name;
        EXPECT_TRUE(elementWithId(list, ulId, name));
        EXPECT_EQ(names[ulId - 1], textOf(name));
    }
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(RegistryKeyTest, TheRootsChildrenHaveTheirNamesAsPaths)
{
    rawCreateKey(L"Software");
    CQMXRegistryKey root = key(L"");
    CQMXRegistryKey sub = key(L"x");
    // Expects Software to be the first subkey of the root, at index 0.
    ASSERT_TRUE(root.enumSubKeys(sub, 0));
    CQMXWCharString path;
    EXPECT_TRUE(sub.getKeyName(path, true));
    // The platform refuses "\Software".
    EXPECT_EQ(L"Software", textOf(path));
    EXPECT_TRUE(sub.canOpen());
    EXPECT_TRUE(root.close());
    CQMXRegistryNameList names;
    EXPECT_TRUE(root.enumSubKeyNames(names));
    EXPECT_NE(0u, names.getCount());
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(RegistryKeyTest, KeyNamesComeFromThePathAlone)
{
    struct Case
    {
        std::wstring path;
        bool bFullPath;
        bool bResult;
        std::wstring name;
    };
    // The short name is whatever follows the last backslash: "a\b\c" gives "c", and "a\" gives an
    // empty rest that textOf() shows as <invalid>. Without a backslash there is no short name, so
    // the call returns false and leaves the output alone. The full path is returned as it stands
    // and always succeeds here, even when empty.
    const Case cases[] = {
        { L"a\\b\\c", false, true, L"c" },
        { L"a\\b\\c", true, true, L"a\\b\\c" },
        { L"abc", false, false, L"<untouched>" },
        { L"abc", true, true, L"abc" },
        { L"", false, false, L"<untouched>" },
        { L"", true, true, L"<invalid>" },
        { L"a\\", false, true, L"<invalid>" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::string(c.path.begin(), c.path.end()) << " " << c.bFullPath);
        CQMXRegistryKey k = key(c.path);
        CQMXWCharString name(L"<untouched>");
        EXPECT_EQ(c.bResult, k.getKeyName(name, c.bFullPath));
        EXPECT_EQ(c.name, textOf(name));
        // Asking for a name must not create anything in the registry.
        EXPECT_FALSE(rawKeyExists(L"a"));
    }
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(RegistryKeyTest, ValueNamesLeaveOutTheDefaultValue)
{
    const std::wstring path = kBase + L"\\values";
    // A null name addresses the key's default value, which the platform enumerates along with the
    // named ones.
    rawSetValue(path, nullptr, REG_SZ, textBytes(L"default"));
    CQMXRegistryKey k = key(path);

    CQMXRegistryNameList names;
    // The platform reports one value here, yet the result is false, because a key with nothing but
    // its default value counts as having no values to list.
    EXPECT_FALSE(k.enumValueNames(names));
    EXPECT_EQ(0u, names.getCount());
    CQMXRegistryValentList valents;
    // Id 5 lets the test tell that this very entry survived. When queryAllValues() finds nothing
    // to return, it must leave the caller's list unchanged.
    valents.add(CQMXRegistryValent(CQMXWCharString(L"kept"), bufferOf({ 1 }), REG_BINARY), 5);
    EXPECT_FALSE(k.queryAllValues(valents));
    ASSERT_EQ(1u, valents.getCount());
    CQMXRegistryValent kept;
    EXPECT_TRUE(elementWithId(valents, 5, kept));
    EXPECT_EQ(L"kept", textOf(kept.m_szName));

    rawSetValue(path, L"named", REG_DWORD, dwordBytes(7));
    EXPECT_TRUE(k.enumValueNames(names));
    EXPECT_EQ(std::vector<std::wstring>{ L"named" }, textsOf(names));
    EXPECT_FALSE(k.isOpen());
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(RegistryKeyTest, NamesAtTheLongestLengthAreReadWhole)
{
    // The name buffers are sized by the longest name the key reports, plus the terminator.
    const std::vector<size_t> lengths = { 1, 259, 260, 16383 };
    const std::wstring path = kBase + L"\\names";
    std::vector<std::wstring> names;
    for (size_t length : lengths)
    {
        // The last letter differs for each name, so a name cut short by one character is noticed.
        // Length 1 gives "a", length 259 gives 258 times n and then "b".
        names.push_back(std::wstring(length - 1, L'n') + static_cast<wchar_t>(L'a' + names.size()));
        rawSetValue(path, names.back().c_str(), REG_DWORD, dwordBytes(static_cast<DWORD>(length)));
    }
    CQMXRegistryKey k = key(path);
    DWORD cchMax = 0;
    EXPECT_TRUE(k.queryMaxValueNameLen(&cchMax));
    EXPECT_EQ(16383u, cchMax);

    CQMXRegistryNameList list;
    EXPECT_TRUE(k.enumValueNames(list));
    std::vector<std::wstring> listed = textsOf(list);
    // Both lists are sorted before the comparison, so the test does not depend on the order in
    // which the platform enumerates values.
    std::sort(listed.begin(), listed.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, listed);

    CQMXRegistryValentList valents;
    EXPECT_TRUE(k.queryAllValues(valents));
    EXPECT_EQ(lengths.size(), valents.getCount());
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(RegistryKeyTest, AllValuesAreReadIntoTheirTotalSize)
{
    // 1,100 small values beside one of 2 MB: room for each at the largest size would be
    // more than 2 GB.
    const std::wstring path = kBase + L"\\large";
    // 2 << 20 is 2,097,152 bytes. For 1,101 values that would come to about 2.3 billion bytes if
    // each were given the largest size.
    const size_t cbLarge = 2 << 20;
    for (int i = 0; i < 1100; ++i)
    {
        rawSetValue(path, formattedText(L"v%04d", i).c_str(), REG_DWORD, dwordBytes(static_cast<DWORD>(i)));
    }
    ByteVector large(cbLarge, 0x5A);
    rawSetValue(path, L"large", REG_BINARY, large);
    // Read after the test has built and written its own copy of the large value, so that copy is
    // not part of the difference.
    const size_t cbBefore = testPeakMemory();
    CQMXRegistryValentList valents;
    ASSERT_TRUE(key(path).queryAllValues(valents));
    // The data once in the platform's buffer and once in the list.
    EXPECT_LT(testPeakMemory() - cbBefore, 4 * cbLarge);
    EXPECT_EQ(1101u, valents.getCount());
    std::map<std::wstring, ByteVector> values;
    qmx::forEachElement(valents, [&](const CQMXRegistryValent& valent) {
        values[textOf(valent.m_szName)] = bytesOf(valent.m_data);
        return true;
    });
    EXPECT_EQ(large, values[L"large"]);
    EXPECT_EQ(dwordBytes(1099), values[L"v1099"]);
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(RegistryKeyTest, AllValuesOfMixedTypesComeBackAsWritten)
{
    const std::wstring path = kBase + L"\\mixed";
    std::map<std::wstring, std::pair<DWORD, ByteVector>> written;
    // Twenty values of each of six types. The sizes include empty data: i = 0 gives an empty text,
    // and i = 20 a binary value of 20 % 5 = 0 bytes.
    for (int i = 0; i < 120; ++i)
    {
        const std::wstring name = L"value" + std::to_wstring(i);
        std::pair<DWORD, ByteVector> value;
        switch (i % 6)
        {
        case 0: value = { REG_SZ, textBytes(std::wstring(static_cast<size_t>(i), L's')) }; break;
        case 1: value = { REG_DWORD, dwordBytes(0xF0000000u + static_cast<DWORD>(i)) }; break;
        case 2: value = { REG_BINARY, ByteVector(static_cast<size_t>(i % 5), static_cast<unsigned char>(i)) }; break;
        // The explicit length of 5 keeps the inner terminators, as a, 0, b, c, 0. Without it the
        // string would end after "a".
        case 3: value = { REG_MULTI_SZ, textBytes(std::wstring(L"a\0bc\0", 5)) }; break;
        case 4: value = { REG_EXPAND_SZ, textBytes(L"%PATH%;x") }; break;
        default: value = { REG_QWORD, ByteVector(8, 0xAB) }; break;
        }
        written[name] = value;
        rawSetValue(path, name.c_str(), value.first, value.second);
    }
    // More than 65,535 bytes, so a size kept in 16 bits would cut it.
    written[L"large"] = { REG_BINARY, ByteVector(70000, 0x5A) };
    rawSetValue(path, L"large", REG_BINARY, written[L"large"].second);
    // Left out of the written map on purpose: if the default value were listed, the count below
    // would be one too high.
    rawSetValue(path, nullptr, REG_SZ, textBytes(L"the default value is not listed"));

    CQMXRegistryKey k = key(path);
    CQMXRegistryNameList names;
    ASSERT_TRUE(k.enumValueNames(names));
    const std::vector<std::wstring> order = textsOf(names);
    CQMXRegistryValentList valents;
    ASSERT_TRUE(k.queryAllValues(valents));
    EXPECT_FALSE(k.isOpen());
    ASSERT_EQ(written.size(), valents.getCount());
    // Ties the two enumerations together: the value with id j must be the one whose name
    // enumValueNames() put at position j, with ids counted from 0.
    for (unsigned long j = 0; j < order.size(); ++j)
    {
        SCOPED_TRACE(std::string(order[j].begin(), order[j].end()));
        CQMXRegistryValent valent;
        ASSERT_TRUE(elementWithId(valents, j, valent));
        EXPECT_EQ(order[j], textOf(valent.m_szName));
        EXPECT_EQ(written[order[j]].first, valent.m_dwType);
        EXPECT_EQ(written[order[j]].second, bytesOf(valent.m_data));
    }
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(RegistryKeyTest, QueriesOfAMissingKeyFailWithoutARecord)
{
    CQMXRegistryKey k = key(kBase + L"\\missing");
    DWORD dwValue = 77;
    EXPECT_FALSE(k.queryMaxSubKeyLen(&dwValue));
    EXPECT_FALSE(k.queryMaxValueNameLen(&dwValue));
    EXPECT_FALSE(k.queryMaxValueDataLen(&dwValue));
    EXPECT_EQ(77u, dwValue);
    CQMXRegistryKey sub = key(L"x");
    EXPECT_FALSE(k.enumSubKeys(sub, 0));
    CQMXRegistryNameList names;
    // Unlike the other queries, this one succeeds on a missing key and gives an empty list. A
    // caller cannot tell from the result whether the key exists.
    EXPECT_TRUE(k.enumSubKeyNames(names));
    EXPECT_EQ(0u, names.getCount());
    EXPECT_FALSE(k.enumValueNames(names));
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(RegistryKeyTest, AssignmentAndSetAccessLeaveTheKeyClosed)
{
    rawCreateKey(kBase);
    CQMXRegistryKey source(HKEY_CURRENT_USER, CQMXWCharString(kBase.c_str()), KEY_READ | KEY_WRITE, false, 0);
    CQMXRegistryKey target = key(L"missing\\elsewhere", true);
    // Opening creates the key, because of the flag, and leaves a handle in target that the
    // assignment then has to close.
    ASSERT_TRUE(target.open());
    target = source;
    EXPECT_FALSE(target.isOpen());
    CQMXWCharString path;
    EXPECT_TRUE(target.getKeyName(path, true));
    EXPECT_EQ(kBase, textOf(path));
    // The copy does not create: its flag came from the source.
    target.setAccess(KEY_READ);
    CQMXRegistryKey missing = key(kBase + L"\\none");
    target = missing;
    EXPECT_FALSE(target.open());
    EXPECT_FALSE(rawKeyExists(kBase + L"\\none"));

    ASSERT_TRUE(source.open());
    // A handle keeps the access it was opened with, so changing the access closes the key, and the
    // new rights apply from the next open. The path is kept, as canOpen() shows.
    source.setAccess(KEY_READ);
    EXPECT_FALSE(source.isOpen());
    EXPECT_TRUE(source.canOpen());
}

TEST_F(RegistryKeyTest, EmptyFileNamesAreRejectedInEveryFormat)
{
    rawCreateKey(kBase);
    CQMXRegistryKey k = key(kBase);
    const std::wstring file = m_temp.file(L"key.hiv");
    struct Case
    {
        const char* name;
        std::function<bool()> operation;
        std::wstring argument;
        std::wstring reason;
    };
    // The name is checked before anything else is tried, on the hive path and the text path alike,
    // so the key stays closed. The expected record names the parameter, which tells export and
    // import apart although the reason is the same.
    const Case cases[] = {
        { "export without a name", [&] { return k.exportKey(CQMXWCharString(), 0, false); }, L"szExportFileName",
          L"filename must be non-null" },
        { "import without a name", [&] { return k.importKey(CQMXWCharString(), 0); }, L"szImportFileName",
          L"filename must be non-null" },
        { "export as text without a name", [&] { return k.exportKey(CQMXWCharString(), 8, true); },
          L"szExportFileName", L"filename must be non-null" },
        { "import as text without a name", [&] { return k.importKey(CQMXWCharString(), 16); },
          L"szImportFileName", L"filename must be non-null" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.operation());
        EXPECT_FALSE(k.isOpen());
        EXPECT_FALSE(testFileExists(file));
        EXPECT_EQ(Lines{ badArgumentLine(c.argument, c.reason, L"qmx_registry_key.cpp") }, newLogLines());
    }
}

TEST_F(RegistryKeyTest, HiveExportNeedsTheBackupPrivilegeAndReturnsItAfterwards)
{
    rawSetValue(kBase, L"v", REG_DWORD, dwordBytes(5));
    const std::wstring file = m_temp.file(L"key.hiv");
    // Has to hold at the start; otherwise finding the privilege enabled or disabled after the
    // export would say nothing about what exportKey() did.
    ASSERT_FALSE(privilegeEnabled(L"SeBackupPrivilege"));
    {
        // Without the privilege the platform refuses to save.
        qmx::CQMXRegKeyHandle raw;
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, kBase.c_str(), 0, KEY_READ, raw.put()));
        EXPECT_EQ(ERROR_PRIVILEGE_NOT_HELD, RegSaveKeyW(raw.get(), file.c_str(), nullptr));
        // Wine leaves the file it opened behind, empty.
        EXPECT_EQ(0u, fileSize(file));
    }
    CQMXRegistryKey k = key(kBase);
    EXPECT_TRUE(k.exportKey(CQMXWCharString(file.c_str()), 0, true));
    // Wine saves its own registry format rather than a Windows hive.
    EXPECT_GT(fileSize(file), 0u);
    EXPECT_FALSE(k.isOpen());
    EXPECT_FALSE(privilegeEnabled(L"SeBackupPrivilege"));
    EXPECT_EQ(Lines(), newLogLines());

    // Wine's RegSaveKeyW replaces an existing file (Windows refuses with
    // ERROR_ALREADY_EXISTS), so a missing folder makes the save fail here.
    EXPECT_TRUE(k.exportKey(CQMXWCharString(file.c_str()), 0, false));
    const std::wstring unreachable = m_temp.file(L"missing\\key.hiv");
    // A save that fails must still clean up: the checks after it require the record, the privilege
    // switched off again and the key closed.
    EXPECT_FALSE(k.exportKey(CQMXWCharString(unreachable.c_str()), 0, true));
    EXPECT_EQ(Lines{ keyRecord(L"EXCEPTION_BAD", L"", L"Unable to save registry key ( \"" + kBase + L"\" )", L"") },
              newLogLines());
    EXPECT_FALSE(privilegeEnabled(L"SeBackupPrivilege"));
    EXPECT_FALSE(k.isOpen());

    // A privilege that was enabled before stays enabled.
    HANDLE hProcessToken = nullptr;
    // Enabled from outside before the export. exportKey() has to restore the state it found and
    // not simply switch the privilege off when it finishes.
    ASSERT_TRUE(CQMXWindowsProcess().setPrivilege(CQMXWCharString(L"SeBackupPrivilege"), true, &hProcessToken));
    EXPECT_TRUE(k.exportKey(CQMXWCharString(file.c_str()), 0, true));
    EXPECT_TRUE(privilegeEnabled(L"SeBackupPrivilege"));
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(RegistryKeyTest, HiveExportsOnSeveralThreadsShareTheBackupPrivilege)
{
    // The privilege is the whole process's: one export that returned it to its earlier
    // state while another was saving would make that one fail.
    const int kThreads = 4;
    const int kExports = 25;
    for (int iThread = 0; iThread < kThreads; ++iThread)
    {
        rawSetValue(kBase + L"\\thread" + std::to_wstring(iThread), L"v", REG_DWORD,
                    dwordBytes(static_cast<DWORD>(iThread)));
    }
    ASSERT_FALSE(privilegeEnabled(L"SeBackupPrivilege"));
    std::atomic<int> iFailed{ 0 };
    std::vector<std::thread> threads;
    for (int iThread = 0; iThread < kThreads; ++iThread)
    {
        // iThread is captured by value because the loop changes it while threads start. The
        // references stay valid since every thread is joined before the test returns. Failures are
        // only counted here and checked after the joins.
        threads.emplace_back([&, iThread] {
            const std::wstring name = L"thread" + std::to_wstring(iThread);
            const std::wstring file = m_temp.file(name + L".hiv");
            for (int i = 0; i < kExports; ++i)
            {
                if (!key(kBase + L"\\" + name).exportKey(CQMXWCharString(file.c_str()), 0, true))
                {
                    ++iFailed;
                }
            }
        });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ(0, iFailed.load());
    EXPECT_EQ(Lines(), newLogLines());
    // The last one returned it.
    EXPECT_FALSE(privilegeEnabled(L"SeBackupPrivilege"));
}

TEST_F(RegistryKeyTest, HiveExportOfAKeyThatCannotBeOpenedWritesNoSaveRecord)
{
    const std::wstring file = m_temp.file(L"missing.hiv");
    CQMXRegistryKey k = key(kBase + L"\\missing");
    // The key is opened before anything is saved, so this failure leaves no file and no record,
    // whereas a save that fails is logged.
    EXPECT_FALSE(k.exportKey(CQMXWCharString(file.c_str()), 0, true));
    EXPECT_FALSE(k.importKey(CQMXWCharString(file.c_str()), 0));
    EXPECT_FALSE(testFileExists(file));
    EXPECT_FALSE(privilegeEnabled(L"SeBackupPrivilege"));
    EXPECT_FALSE(privilegeEnabled(L"SeRestorePrivilege"));
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(RegistryKeyTest, HiveImportReportsWhatThePlatformReports)
{
    rawSetValue(kBase + L"\\source", L"v", REG_DWORD, dwordBytes(5));
    rawCreateKey(kBase + L"\\target");
    const std::wstring file = m_temp.file(L"source.hiv");
    ASSERT_TRUE(key(kBase + L"\\source").exportKey(CQMXWCharString(file.c_str()), 0, true));

    CQMXRegistryKey target = key(kBase + L"\\target", false, KEY_READ | KEY_WRITE);
    ASSERT_FALSE(privilegeEnabled(L"SeRestorePrivilege"));
    // Wine's RegRestoreKeyW is a stub: it reports success and restores nothing, so only
    // the result and the privilege's state can be observed here.
    EXPECT_TRUE(target.importKey(CQMXWCharString(file.c_str()), REG_FORCE_RESTORE));
    EXPECT_FALSE(target.isOpen());
    EXPECT_FALSE(privilegeEnabled(L"SeRestorePrivilege"));
    EXPECT_EQ(Lines(), newLogLines());
}

TEST_F(RegistryKeyTest, NoOperationLeavesAKeyHandleOpen)
{
    const std::wstring path = kBase + L"\\handles";
    rawSetValue(path, L"v", REG_DWORD, dwordBytes(1));
    rawCreateKey(path + L"\\child");
    // Must stay alive for the whole test, because one of the cases needs the key to be unreadable
    // on both of its calls.
    const CDeniedKey denied(kBase + L"\\denied");
    const std::wstring file = m_temp.file(L"handles.hiv");
    CQMXRegistryKey k = key(path);
    CQMXRegistryKey missing = key(kBase + L"\\missing");
    CQMXRegistryKey deniedKey = key(kBase + L"\\denied");
    CQMXRegistryKey sub = key(L"x");
    struct Case
    {
        const char* name;
        std::function<void()> operation;
    };
    // The order matters: importKey names the file that the exportKey case has written, and the
    // assignment case puts k back on its own path for what follows. Opening twice would show one
    // extra handle if the second open() dropped the first without closing it. The second
    // enumSubKeys() runs past the only child and still leaves the key open, hence the close().
    const Case cases[] = {
        { "create", [&] { k.create(); } },
        { "canOpen", [&] { k.canOpen(); } },
        { "canOpen of a missing key", [&] { missing.canOpen(); } },
        { "canOpen of a denied key", [&] { deniedKey.canOpen(); } },
        { "open and close", [&] { k.open() && k.close(); } },
        { "open twice and close", [&] { k.open() && k.open() && k.close(); } },
        { "queries", [&] { DWORD dw; k.queryMaxSubKeyLen(&dw) && k.queryMaxValueNameLen(&dw) && k.queryMaxValueDataLen(&dw); } },
        { "enumSubKeys and close", [&] { k.enumSubKeys(sub, 0); k.enumSubKeys(sub, 1); k.close(); } },
        { "enumSubKeyNames", [&] { CQMXRegistryNameList l; k.enumSubKeyNames(l); } },
        { "enumValueNames", [&] { CQMXRegistryNameList l; k.enumValueNames(l); } },
        { "queryAllValues", [&] { CQMXRegistryValentList l; k.queryAllValues(l); } },
        { "queryAllValues of a missing key", [&] { CQMXRegistryValentList l; missing.queryAllValues(l); } },
        { "exportKey", [&] { k.exportKey(CQMXWCharString(file.c_str()), 0, true); } },
        { "failing exportKey", [&] { k.exportKey(CQMXWCharString(m_temp.file(L"none\\x.hiv").c_str()), 0, false); } },
        { "importKey", [&] { k.importKey(CQMXWCharString(file.c_str()), 0); } },
        { "assignment of an open key", [&] { k.open(); k = missing; k = key(path); } },
        { "a key destroyed open", [&] { CQMXRegistryKey open = key(path); open.open(); } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The first call may make the platform open handles it keeps for the process.
        c.operation();
        // Counted between two runs of the same operation, so the second run has to return every
        // handle it opens. The count covers the whole process, not just registry keys.
        const long lBefore = testProcessHandleCount();
        ASSERT_GT(lBefore, 0);
        c.operation();
        EXPECT_FALSE(k.isOpen());
        EXPECT_EQ(lBefore, testProcessHandleCount());
    }
    // enumSubKeys is documented to hold its handle until the key is closed.
    const long lBefore = testProcessHandleCount();
    EXPECT_TRUE(k.enumSubKeys(sub, 0));
    // The one extra handle is the parent's; sub receives a path and no handle of its own.
    EXPECT_EQ(lBefore + 1, testProcessHandleCount());
    EXPECT_TRUE(k.close());
    EXPECT_EQ(lBefore, testProcessHandleCount());
}
}

// Every allocation that fails makes the query fail, with its record, and hand out no
// values: the list is as it was.
TEST_F(RegistryKeyTest, QueryingAllValuesMeetsEveryAllocationFailure)
{
    const std::wstring path = kBase + L"\\all";
    rawSetValue(path, L"text", REG_SZ, textBytes(L"some text"));
    rawSetValue(path, L"number", REG_DWORD, dwordBytes(0x1B));
    rawSetValue(path, L"bytes", REG_BINARY, { 1, 2, 3 });
    rawSetValue(path, L"list", REG_MULTI_SZ, textBytes(std::wstring(L"a\0bc\0", 5)));
    rawSetValue(path, L"folder", REG_EXPAND_SZ, textBytes(L"%PATH%;x"));
    CQMXRegistryValentList all;
    // Read while no allocation is made to fail, to serve as the complete result that a successful
    // run must equal.
    ASSERT_TRUE(key(path).queryAllValues(all));
    ASSERT_EQ(5u, all.getCount());
    CAllocationSweep sweep(m_logPath);
    // The key and the list are built anew inside the lambda, so a run cannot inherit anything from
    // a failed one before it.
    sweep.run([&] {
        CSweepSteps steps;
        CQMXRegistryKey k = key(path);
        CQMXRegistryValentList valents;
        // Id 0 is also the id of the first value a query hands out, so a list that mixes old and
        // new entries equals neither all nor old.
        valents.add(CQMXRegistryValent(L"old", CQMXBuffer<unsigned char>(1), REG_BINARY), 0);
        const CQMXRegistryValentList old(valents);
        // Only the query runs inside counted(). Building the list and copying it for the later
        // comparison stay outside.
        const bool bQueried = sweep.counted([&] { return k.queryAllValues(valents); });
        steps.check("queryAllValues", bQueried, valents == all, valents == old);
        return steps.outcome();
    });
}

// A subkey's key object, the subkeys' names and a key's copy, made while any allocation
// fails: the whole result, or false with the key or the list as it was. Never a key with
// part of its path or of the other's, which would name its parent, the root or a key
// that was never asked for.
TEST_F(RegistryKeyTest, SubkeysAndCopiesMeetEveryAllocationFailure)
{
    const std::wstring parentPath = kBase + L"\\parent";
    const std::wstring otherPath = kBase + L"\\other";
    rawCreateKey(parentPath + L"\\child");
    rawCreateKey(parentPath + L"\\second");
    // The other key exists below HKEY_LOCAL_MACHINE alone.
    qmx::CQMXRegKeyHandle machineKey;
    // Gives canOpen() a way to reveal the root. A key that kept this path but took over
    // HKEY_CURRENT_USER could not be opened, and neither could the child's path combined with
    // HKEY_LOCAL_MACHINE.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, otherPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, machineKey.put(), nullptr));
    // The placeholder for a failed getKeyName() equals none of the expected paths, so such a key
    // passes neither as changed nor as unchanged.
    const auto pathOf = [](CQMXRegistryKey& k) {
        CQMXWCharString path;
        return k.getKeyName(path, true) ? textOf(path) : std::wstring(L"<none>");
    };
    const auto otherKey = [&] {
        return CQMXRegistryKey(HKEY_LOCAL_MACHINE, CQMXWCharString(otherPath.c_str()), KEY_READ, false, 0);
    };
    CAllocationSweep sweep(m_logPath);
    sweep.run([&] {
        CSweepSteps steps;
        CQMXRegistryKey parent = key(parentPath);
        CQMXRegistryKey sub = otherKey();
        const bool bSub = sweep.counted([&] { return parent.enumSubKeys(sub, 0); });
        // enumSubKeys() keeps the parent's handle, so it is closed here before enumSubKeyNames()
        // opens the key for itself.
        parent.close();
        // Path and canOpen() are checked together in both outcomes, since a correct path with the
        // wrong root or a half-made key must not pass.
        steps.check("enumSubKeys", bSub, pathOf(sub) == parentPath + L"\\child" && sub.canOpen(),
                    pathOf(sub) == otherPath && sub.canOpen());
        // The entry must disappear in either outcome: success leaves the two subkey names in
        // order, and failure leaves an empty list.
        CQMXRegistryNameList names = textList({ L"untouched" });
        const bool bNames = sweep.counted([&] { return parent.enumSubKeyNames(names); });
        steps.check("enumSubKeyNames", bNames, textsOf(names) == std::vector<std::wstring>{ L"child", L"second" },
                    names.getCount() == 0);
        CQMXRegistryKey copy = otherKey();
        // Assignment has no result that reports failure, so the check below takes the new path as
        // the sign of success. Any other path has to be the old one, still openable under its own
        // root.
        sweep.counted([&] { copy = parent; });
        steps.check("operator=", pathOf(copy) == parentPath, copy.canOpen(), pathOf(copy) == otherPath && copy.canOpen());
        return steps.outcome();
    });
}
