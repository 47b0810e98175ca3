/*
 * Reads, enumerates, creates, saves and restores one registry key, kept as a root handle, a path,
 * an access mask and creation options beside a handle that is opened when needed. Queries and
 * enumerations run inside whileOpen; status codes that count as failures are thrown as the record
 * classes defined at the end, inside guarded bodies that give false as the failure result. The two
 * qmx::forEach functions work on an already open handle, grow their own buffers and let their
 * exceptions reach the caller. Hive files go through transferHive under a privilege counted across
 * threads, while text files are handed to CQMXRegistryFile.
 */
#include "qmx_registry_key.h"

#include "qmx_call_frame.h"
#include "qmx_registry_file.h"
#include "qmx_windowsprocess.h"

#include <algorithm>
#include <cwchar>
#include <memory>
#include <new>
#include <vector>

#define QMX_KEY_SITE(szMethodName) QMX_SITE(L"CQMXRegistryKey", szMethodName)

namespace
{
// An exportKey format equal to this value selects the text exporter; any other value saves a hive.
const DWORD kTextFileFormat = 8;
// importKey compares its whole flags argument with this value, not a single bit: this value
// combined with another flag goes to the hive restore instead.
const DWORD kTextFileFlags = 16;
// Passed as the error code by the two records that have no platform status to report: the failed
// initialization and the already open warning.
const unsigned long kNoError = 0xFFFFFFFF;

// A privilege of the process token shared by the hive operations of every thread. The
// token is the whole process's, so one operation that returned the privilege to its
// earlier state would take it from another still saving: the first user enables it, the
// last one returns it to the state it had then, so that no operation leaves the whole
// process able to read or replace any file or key.
class CSharedPrivilege
{
public:
    // Being constexpr, the constructor lets the two globals below be initialized at compile time,
    // so they are usable even from code that runs during the start-up of other globals.
    explicit constexpr CSharedPrivilege(const wchar_t* szPrivilege) : m_szPrivilege(szPrivilege) {}
    CSharedPrivilege(const CSharedPrivilege&) = delete;
    CSharedPrivilege& operator=(const CSharedPrivilege&) = delete;

    // False, with the privilege's record, when it cannot be enabled.
    bool acquire()
    {
        // The lock is held across the privilege change itself, not just the count. A second thread
        // therefore cannot see a count of 1 and go on before the privilege is really enabled.
        AcquireSRWLockExclusive(&m_lock);
        bool bEnabled = true;
        if (m_ulUsers == 0)
        {
            HANDLE hProcessToken = nullptr;
            bEnabled = CQMXWindowsProcess().setPrivilege(m_szPrivilege, true, &hProcessToken, m_bChanged);
        }
        if (bEnabled)
        {
            // Counted only on success. After a failed first attempt the count stays 0, so the next
            // caller tries to enable the privilege again.
            ++m_ulUsers;
        }
        ReleaseSRWLockExclusive(&m_lock);
        return bEnabled;
    }

    // Must be paired with an acquire() that returned true; an extra call would wrap the unsigned
    // count below zero. With threads A and B the count runs 1, 2 as they acquire, then 1 when A
    // releases, which changes nothing, and 0 when B releases, which disables the privilege if A
    // had enabled it.
    void release()
    {
        AcquireSRWLockExclusive(&m_lock);
        // When the privilege was already enabled before the first user, m_bChanged is false and
        // the last release leaves it enabled.
        if (--m_ulUsers == 0 && m_bChanged)
        {
            HANDLE hProcessToken = nullptr;
            CQMXWindowsProcess().setPrivilege(m_szPrivilege, false, &hProcessToken);
        }
        ReleaseSRWLockExclusive(&m_lock);
    }

private:
    const wchar_t* m_szPrivilege;
    SRWLOCK m_lock = SRWLOCK_INIT;
    // Operations now relying on the privilege; read and written only under m_lock, as is
    // m_bChanged.
    unsigned long m_ulUsers = 0;
    bool m_bChanged = false;  // whether the first user enabled it
};

CSharedPrivilege g_backupPrivilege(L"SeBackupPrivilege");
CSharedPrivilege g_restorePrivilege(L"SeRestorePrivilege");

// One hive operation's use of a shared privilege.
class CPrivilegeUse
{
public:
    // A failed acquire does not throw, so the owner has to check acquired() before relying on the
    // privilege.
    explicit CPrivilegeUse(CSharedPrivilege& privilege) : m_privilege(privilege), m_bAcquired(privilege.acquire()) {}
    // Not copyable, since a copy would release the same acquisition a second time.
    CPrivilegeUse(const CPrivilegeUse&) = delete;
    CPrivilegeUse& operator=(const CPrivilegeUse&) = delete;
    ~CPrivilegeUse()
    {
        if (m_bAcquired)
        {
            m_privilege.release();
        }
    }

    bool acquired() const { return m_bAcquired; }

private:
    CSharedPrivilege& m_privilege;
    const bool m_bAcquired;
};

// A name buffer for names of cchMax units, and at least twice the last size once there
// was one, so that each retry gets further even when the platform's figures lag behind.
CQMXBuffer<unsigned short> grownNames(const CQMXBuffer<unsigned short>& old, DWORD cchMax)
{
    // The extra unit holds the terminating null, which the platform's maximum leaves out. With a
    // reported maximum of 12 the first buffer has max(13, 0) = 13 units; if that proves too small
    // and 12 is reported again, the next has max(13, 26) = 26.
    return CQMXBuffer<unsigned short>(std::max<unsigned long>(cchMax + 1, old.getSize() * 2));
}

// Callers pass null for each maximum they do not need, which the platform accepts. The name
// lengths come back in characters without the terminating null, the data length in bytes.
void queryInfoOrThrow(HKEY hKey, const wchar_t* szPath, DWORD* pcchMaxSubKeyLen, DWORD* pcchMaxValueNameLen,
                      DWORD* pcbMaxValueLen)
{
    const LSTATUS lStatus = RegQueryInfoKeyW(hKey, nullptr, nullptr, nullptr, nullptr, pcchMaxSubKeyLen, nullptr,
                                             nullptr, pcchMaxValueNameLen, pcbMaxValueLen, nullptr, nullptr);
    if (lStatus != ERROR_SUCCESS)
    {
        throw CQMXRegQueryInfoKeyException(szPath, static_cast<unsigned long>(lStatus), QMX_HERE);
    }
}
}

// The handle must be open with the right to enumerate subkeys; szPath serves only the error
// records. The name given to fn lies in a buffer that the next pass overwrites, so fn has to copy
// what it keeps. Returning false from fn ends the enumeration early without an error. As subkeys
// are addressed by index, adding or deleting some from within fn can make names be skipped or
// repeated.
void qmx::forEachSubKeyName(HKEY hKey, const wchar_t* szPath, const std::function<bool(const wchar_t*, DWORD)>& fn)
{
    CQMXBuffer<unsigned short> name;
    for (DWORD dwIndex = 0;;)
    {
        // Reloaded on each pass, because the call takes the buffer's capacity here and replaces it
        // with the length of the name, without its terminating null.
        DWORD cchName = name.getSize();
        wchar_t* szName = reinterpret_cast<wchar_t*>(name.getBuffer());
        // The first pass has no buffer yet, so it skips the call and takes the same path as a name
        // that did not fit, which sizes the buffer.
        const LSTATUS lStatus = cchName == 0 ? ERROR_MORE_DATA
                                             : RegEnumKeyExW(hKey, dwIndex, szName, &cchName, nullptr, nullptr,
                                                             nullptr, nullptr);
        if (lStatus == ERROR_MORE_DATA)
        {
            DWORD cchMax = 0;
            queryInfoOrThrow(hKey, szPath, &cchMax, nullptr, nullptr);
            name = grownNames(name, cchMax);
            // dwIndex is not advanced, so the same subkey is asked for again with the larger
            // buffer.
            continue;
        }
        if (lStatus == ERROR_NO_MORE_ITEMS)
        {
            return;
        }
        if (lStatus != ERROR_SUCCESS)
        {
            throw CQMXRegEnumKeyException(szPath, static_cast<unsigned long>(lStatus), QMX_HERE);
        }
        if (!fn(szName, cchName))
        {
            return;
        }
        ++dwIndex;
    }
}

// Works like forEachSubKeyName, with the same short life of the name, and of the data, passed to
// fn. With bData false the type and data are not read, and fn sees REG_NONE, a null pointer and a
// size of 0.
void qmx::forEachValue(HKEY hKey, const wchar_t* szPath, bool bData,
                       const std::function<bool(const CQMXRegistryEnumValue&)>& fn)
{
    CQMXBuffer<unsigned short> name;
    // Never empty once sized: without a data buffer the platform would report the size
    // of the data as read.
    CQMXBuffer<unsigned char> data;
    for (DWORD dwIndex = 0;;)
    {
        // Rebuilt on each pass: the call overwrites both sizes with the lengths it read, so
        // leftovers from a short value would make the next one seem not to fit.
        CQMXRegistryEnumValue value = { reinterpret_cast<wchar_t*>(name.getBuffer()), name.getSize(), REG_NONE,
                                        data.getBuffer(), data.getSize() };
        const LSTATUS lStatus =
            value.cchName == 0 ? ERROR_MORE_DATA
                               : RegEnumValueW(hKey, dwIndex, const_cast<wchar_t*>(value.szName), &value.cchName,
                                               nullptr, bData ? &value.dwType : nullptr,
                                               bData ? data.getBuffer() : nullptr, bData ? &value.cbData : nullptr);
        if (lStatus == ERROR_MORE_DATA)
        {
            // The platform does not say whether the name or the data did not fit.
            DWORD cchMax = 0;
            DWORD cbMax = 0;
            queryInfoOrThrow(hKey, szPath, nullptr, &cchMax, bData ? &cbMax : nullptr);
            // Both buffers grow, since either may have been the one that was too small.
            name = grownNames(name, cchMax);
            if (bData)
            {
                // The 1 covers a key whose values all have empty data: with cbMax 0 and no buffer
                // yet, max(0, 0, 1) gives one byte. If a value grows to 40 bytes while the buffer
                // has 16, the next has max(40, 32, 1) = 40.
                data = CQMXBuffer<unsigned char>(std::max<unsigned long>({ cbMax, data.getSize() * 2, 1 }));
            }
            continue;
        }
        if (lStatus == ERROR_NO_MORE_ITEMS)
        {
            return;
        }
        if (lStatus != ERROR_SUCCESS)
        {
            throw CQMXRegEnumValueException(szPath, static_cast<unsigned long>(lStatus), QMX_HERE);
        }
        if (!bData)
        {
            // Without bData the call left these two alone, so they are reset rather than
            // describing the unused local buffer.
            value.pData = nullptr;
            value.cbData = 0;
        }
        if (!fn(value))
        {
            return;
        }
        ++dwIndex;
    }
}

// Only stores the description of the key; nothing is opened or created until a method needs the
// handle. A path that cannot be copied makes the constructor throw, so that no object exists with
// a root but not its path.
CQMXRegistryKey::CQMXRegistryKey(HKEY hRootKey, const CQMXWCharString& szSubKey, REGSAM samDesired,
                                 bool bCreateIfMissing, DWORD dwOptions)
    : m_samDesired(samDesired), m_dwOptions(dwOptions), m_bCreateIfMissing(bCreateIfMissing), m_hRootKey(hRootKey)
{
    const bool bCopied = qmx::guarded(QMX_KEY_SITE(L"Constructor"), false, [&] {
        m_szSubKey = CQMXWCharString(szSubKey);
        return true;
    });
    if (!bCopied)
    {
        throw CQMXRegKeyInitException(QMX_HERE);
    }
}

CQMXRegistryKey::~CQMXRegistryKey()
{
    close();
}

// Drops the result of assign(); a caller that must know whether the path was copied should call
// assign() itself.
CQMXRegistryKey& CQMXRegistryKey::operator=(const CQMXRegistryKey& other)
{
    assign(other);
    return *this;
}

// Copies which key is meant and how to open it, never the handle: this object gives up its own and
// opens the new key for itself later. Assigning a key to itself returns before close(), so an open
// handle survives it. When the path cannot be copied, the old root, path and options stay as they
// were.
bool CQMXRegistryKey::assign(const CQMXRegistryKey& other)
{
    if (&other == this)
    {
        return true;
    }
    close();
    // The path first: a key that took the other's root without its path would name
    // another key.
    CQMXWCharString szSubKey;
    // The path is copied into a local first because this step can fail; the members are changed
    // only after it has succeeded, so they always describe one and the same key.
    if (!szSubKey.assign(other.m_szSubKey))
    {
        return false;
    }
    m_szSubKey = std::move(szSubKey);
    m_hRootKey = other.m_hRootKey;
    m_samDesired = other.m_samDesired;
    m_dwOptions = other.m_dwOptions;
    m_bCreateIfMissing = other.m_bCreateIfMissing;
    return true;
}

// The rights of a handle are fixed when it is opened, so the current one is closed and the new
// mask takes effect at the next open.
void CQMXRegistryKey::setAccess(REGSAM samDesired)
{
    close();
    m_samDesired = samDesired;
}

// Opens the key with the stored access mask, creating it first if it is missing and the object was
// built to allow that. A key that cannot be opened gives false without a record from this method,
// which lets callers use it as a test; only a failed creation or close records an error.
bool CQMXRegistryKey::open()
{
    return qmx::guarded(QMX_KEY_SITE(L"open"), false, [&] {
        if (isOpen())
        {
            // Constructed but not thrown: the warning is raised and the method goes on to replace
            // the handle.
            CQMXRegKeyAlreadyOpenWarning(path(), QMX_HERE);
            // A handle that will not close is kept rather than lost.
            if (!close())
            {
                return false;
            }
        }
        LSTATUS lStatus = RegOpenKeyExW(m_hRootKey, path(), 0, m_samDesired, m_hKey.put());
        // create() closes the handle it obtained, hence the second open. If create() fails,
        // lStatus still holds the first error and the method returns false below.
        if ((lStatus == ERROR_FILE_NOT_FOUND || lStatus == ERROR_INVALID_HANDLE) && m_bCreateIfMissing && create())
        {
            lStatus = RegOpenKeyExW(m_hRootKey, path(), 0, m_samDesired, m_hKey.put());
        }
        if (lStatus != ERROR_SUCCESS)
        {
            m_hKey.release();  // the platform leaves no handle behind a failed open
            return false;
        }
        return true;
    });
}

// Leaves the key closed even on success, so a caller that wants to use it must open it afterwards.
// The platform opens a key that already exists instead of failing, so true does not mean that the
// key is new; m_dwOptions matter only when it is.
bool CQMXRegistryKey::create()
{
    return qmx::guarded(QMX_KEY_SITE(L"create"), false, [&] {
        if (!close())
        {
            return false;
        }
        const LSTATUS lStatus = RegCreateKeyExW(m_hRootKey, path(), 0, nullptr, m_dwOptions, m_samDesired, nullptr,
                                                m_hKey.put(), nullptr);
        if (lStatus != ERROR_SUCCESS)
        {
            // Forgets the handle without closing it, as open() does after a failure.
            m_hKey.release();
            throw CQMXRegKeyCreateException(path(), static_cast<unsigned long>(lStatus), QMX_HERE);
        }
        return close();
    });
}

bool CQMXRegistryKey::close()
{
    return qmx::guarded(QMX_KEY_SITE(L"close"), false, [&] {
        const DWORD dwError = m_hKey.close();
        if (dwError != ERROR_SUCCESS)
        {
            // Thrown so that the guarded frame ends the method with false, which open() and
            // create() check before they ask for another handle.
            throw CQMXRegCloseKeyWarning(path(), dwError, QMX_HERE);
        }
        return true;
    });
}

// Tests by really opening, so it has effects: a missing key is created if the object allows it,
// and a key that was open before the call is closed afterwards.
bool CQMXRegistryKey::canOpen()
{
    return qmx::frame<qmx::Guarded | qmx::UsesErrno>(QMX_KEY_SITE(L"canOpen"), false, [&] {
        const bool bOpened = open();
        close();
        return bOpened;
    });
}

// Shared by the three queryMax methods. Each passes its own call site, so that the frame carries
// the name of the public method, and null for the two maxima it does not want.
bool CQMXRegistryKey::queryInfo(const CQMXCallSite& site, DWORD* pcchMaxSubKeyLen, DWORD* pcchMaxValueNameLen,
                                DWORD* pcbMaxValueLen)
{
    return qmx::guarded(site, false, [&] {
        return whileOpen([&] {
            const LSTATUS lStatus = RegQueryInfoKeyW(m_hKey.get(), nullptr, nullptr, nullptr, nullptr,
                                                     pcchMaxSubKeyLen, nullptr, nullptr, pcchMaxValueNameLen,
                                                     pcbMaxValueLen, nullptr, nullptr);
            if (lStatus != ERROR_SUCCESS)
            {
                throw CQMXRegQueryInfoKeyException(path(), static_cast<unsigned long>(lStatus), QMX_HERE);
            }
            return true;
        });
    });
}

bool CQMXRegistryKey::queryMaxSubKeyLen(DWORD* pcchMaxSubKeyLen)
{
    // Queried into a local, so the caller's variable changes only on success and may be null when
    // just the result matters. The two methods below work the same way.
    DWORD cchMax = 0;
    const bool bQueried = queryInfo(QMX_KEY_SITE(L"queryMaxSubKeyLen"), &cchMax, nullptr, nullptr);
    if (bQueried && pcchMaxSubKeyLen != nullptr)
    {
        *pcchMaxSubKeyLen = cchMax;
    }
    return bQueried;
}

bool CQMXRegistryKey::queryMaxValueNameLen(DWORD* pcchMaxValueNameLen)
{
    DWORD cchMax = 0;
    const bool bQueried = queryInfo(QMX_KEY_SITE(L"queryMaxValueNameLen"), nullptr, &cchMax, nullptr);
    if (bQueried && pcchMaxValueNameLen != nullptr)
    {
        *pcchMaxValueNameLen = cchMax;
    }
    return bQueried;
}

// The size is in bytes, unlike the two lengths above, which count characters.
bool CQMXRegistryKey::queryMaxValueDataLen(DWORD* pcbMaxValueLen)
{
    DWORD cbMax = 0;
    const bool bQueried = queryInfo(QMX_KEY_SITE(L"queryMaxValueDataLen"), nullptr, nullptr, &cbMax);
    if (bQueried && pcbMaxValueLen != nullptr)
    {
        *pcbMaxValueLen = cbMax;
    }
    return bQueried;
}

// Fetches one subkey per call: the caller raises dwIndex from 0 until the result is false, which
// means either the end or a failure. The key is left open between calls. subKey comes back closed,
// with this key's root, access mask and options.
bool CQMXRegistryKey::enumSubKeys(CQMXRegistryKey& subKey, DWORD dwIndex)
{
    return qmx::guarded(QMX_KEY_SITE(L"enumSubKeys"), false, [&] {
        DWORD cchMax = 0;
        // The length query manages the handle for itself through whileOpen, so the key may be
        // closed again after it and is opened here if necessary.
        if (!queryMaxSubKeyLen(&cchMax) || (!isOpen() && !open()))
        {
            return false;
        }
        // One unit more than the longest name, for the terminating null.
        CQMXBuffer<unsigned short> name(cchMax + 1);
        DWORD cchName = name.getSize();
        const LSTATUS lStatus = RegEnumKeyExW(m_hKey.get(), dwIndex, reinterpret_cast<wchar_t*>(name.getBuffer()),
                                              &cchName, nullptr, nullptr, nullptr, nullptr);
        if (lStatus == ERROR_NO_MORE_ITEMS)
        {
            return false;
        }
        if (lStatus != ERROR_SUCCESS)
        {
            throw CQMXRegEnumKeyException(path(), static_cast<unsigned long>(lStatus), QMX_HERE);
        }
        // Below a root's empty path the name alone: the platform refuses a path that begins
        // with a backslash. Built with checked appends, so that a path cut short by a
        // failure never names another key.
        CQMXWCharString szPath(name);
        if (m_szSubKey.isValid())
        {
            CQMXWCharString szFullPath;
            // With the path "Parent\Child" and the subkey "Leaf" this builds "Parent\Child\Leaf".
            if (!szFullPath.assign(m_szSubKey) || !szFullPath.append(L"\\") || !szFullPath.append(szPath))
            {
                return false;
            }
            szPath = std::move(szFullPath);
        }
        // Passes false for creation on demand, so opening a subkey that has been deleted since the
        // enumeration fails instead of bringing it back.
        return subKey.assign(CQMXRegistryKey(m_hRootKey, szPath, m_samDesired, false, m_dwOptions));
    });
}

// With bFullPath the whole stored path is returned, without the root. Otherwise it is the part
// after the last backslash: "Parent\Child" gives "Child", while a path without a backslash gives
// false and leaves szName unchanged.
bool CQMXRegistryKey::getKeyName(CQMXWCharString& szName, bool bFullPath)
{
    return qmx::guarded(QMX_KEY_SITE(L"getKeyName"), false, [&] {
        if (bFullPath)
        {
            szName = CQMXWCharString(m_szSubKey);
            return true;
        }
        const wchar_t* pBackslash = path() != nullptr ? std::wcsrchr(path(), L'\\') : nullptr;
        if (pBackslash == nullptr)
        {
            return false;
        }
        szName = CQMXWCharString(pBackslash + 1);
        return true;
    });
}

// The result reflects only whether the names could be stored, because that of whileOpen is not
// used: a key that cannot be opened gives true with an empty list.
bool CQMXRegistryKey::enumSubKeyNames(CQMXRegistryNameList& list)
{
    return qmx::wholeOrEmpty(list, [&] {
        return qmx::guarded(QMX_KEY_SITE(L"enumSubKeyNames"), false, [&] {
            list.clear();
            bool bStored = true;
            // A failed enumeration ends the list, which is the result all the same; a name
            // that cannot be stored fails it.
            whileOpen([&] {
                return qmx::enumerated([&] {
                    qmx::forEachSubKeyName(m_hKey.get(), path(), [&](const wchar_t* szName, DWORD cchName) {
                        bStored = cchName == 0 || list.add(CQMXWCharString(szName), list.getCount() + 1);
                        // An empty name ends the enumeration without counting as a failure, since
                        // bStored is true for it.
                        return cchName != 0 && bStored;
                    });
                });
            });
            return bStored;
        });
    });
}

// True only if at least one named value was found: a key with no values, or with just its default
// value, gives false. queryAllValues relies on this for a count above zero.
bool CQMXRegistryKey::enumValueNames(CQMXRegistryNameList& list)
{
    return qmx::frame<qmx::CatchAllOnly>(QMX_KEY_SITE(L"enumValueNames"), false, [&] {
        list.clear();
        return whileOpen([&] {
            bool bAdded = true;
            qmx::forEachValue(m_hKey.get(), path(), false, [&](const qmx::CQMXRegistryEnumValue& value) {
                // The unnamed default value has the empty name.
                bAdded = value.cchName == 0 || list.add(CQMXWCharString(value.szName), 0);
                return bAdded;
            });
            return bAdded && list.getCount() > 0;
        });
    });
}

// Takes the names first, then reads all their values in a single platform call. The default value
// is not included, as enumValueNames leaves it out. list is written only in the last step and
// keeps its earlier content on failure.
bool CQMXRegistryKey::queryAllValues(CQMXRegistryValentList& list)
{
    return qmx::guarded(QMX_KEY_SITE(L"queryAllValues"), false, [&] {
        CQMXRegistryNameList nameList;
        if (!enumValueNames(nameList))
        {
            return false;
        }
        std::vector<CQMXWCharString> names;
        if (!qmx::forEachElement(nameList, [&](const CQMXWCharString& name) {
                names.push_back(name);
                return true;
            }))
        {
            return false;
        }
        const DWORD dwCount = static_cast<DWORD>(names.size());
        // The parentheses zero the entries. The nothrow form returns null when memory runs out,
        // which is turned into the record thrown below.
        std::unique_ptr<VALENTW[]> pValent(new (std::nothrow) VALENTW[dwCount]());
        if (pValent == nullptr)
        {
            throw CQMXMemAllocException(L"pValent", QMX_HERE, OutputText, true, false);
        }
        for (DWORD j = 0; j < dwCount; ++j)
        {
            // The entries borrow the text owned by names, so that vector must not change or go
            // away before the query is done. All names were added before the first pointer is
            // taken.
            pValent[j].ve_valuename = const_cast<wchar_t*>(names[j].getText());
        }
        return whileOpen([&] {
            // The first call only sizes the data; the data buffer then holds exactly the
            // values' total, sized again when a value grew in between.
            DWORD cbData = 0;
            LSTATUS lStatus = RegQueryMultipleValuesW(m_hKey.get(), pValent.get(), dwCount, nullptr, &cbData);
            CQMXBuffer<unsigned char> data;
            // The second condition covers a first call that succeeds because every value is empty.
            // For a total of 40 bytes, a 40-byte buffer is made and the repeated call ends the
            // loop; had the values grown to 56 meanwhile, it would report 56 and go round once
            // more.
            while (lStatus == ERROR_MORE_DATA || (lStatus == ERROR_SUCCESS && data.getSize() == 0))
            {
                // Never empty: without a buffer the platform only sizes.
                data = CQMXBuffer<unsigned char>(std::max<DWORD>(cbData, 1));
                cbData = data.getSize();
                lStatus = RegQueryMultipleValuesW(m_hKey.get(), pValent.get(), dwCount,
                                                  reinterpret_cast<wchar_t*>(data.getBuffer()), &cbData);
            }
            if (lStatus != ERROR_SUCCESS)
            {
                throw CQMXRegQueryMultipleValuesException(path(), static_cast<unsigned long>(lStatus), QMX_HERE);
            }
            // Listed aside, so that a failure hands out none of the values.
            CQMXRegistryValentList values;
            for (DWORD j = 0; j < dwCount; ++j)
            {
                // ve_valueptr points into data, which is gone when this body ends, so the bytes
                // are copied here.
                const CQMXBuffer<unsigned char> bytes(reinterpret_cast<const unsigned char*>(pValent[j].ve_valueptr),
                                                      pValent[j].ve_valuelen, 0);
                if (!values.add(CQMXRegistryValent(names[j], bytes, pValent[j].ve_type), j))
                {
                    return false;
                }
            }
            list = std::move(values);
            return true;
        });
    });
}

// The file name must be valid in either format. The text exporter gets the root and path and does
// not use this object's handle; a hive is saved from the opened key.
bool CQMXRegistryKey::exportKey(const CQMXWCharString& szExportFileName, DWORD dwFormat, bool bDeleteExisting)
{
    return qmx::guarded(QMX_KEY_SITE(L"exportKey"), false, [&] {
        if (!szExportFileName.isValid())
        {
            throw CQMXBadArgException(L"szExportFileName", L"filename must be non-null", QMX_HERE, OutputText, true,
                                      false);
        }
        if (dwFormat == kTextFileFormat)
        {
            return CQMXRegistryFile(szExportFileName).exportKey(m_hRootKey, m_szSubKey, bDeleteExisting);
        }
        if (bDeleteExisting)
        {
            // The platform will not save a hive over an existing file. The result is ignored
            // because a missing file is no failure, and one that could not be deleted makes the
            // save itself fail.
            DeleteFileW(szExportFileName.getText());
        }
        return transferHive(szExportFileName, true, 0);
    });
}

// A text import is given neither this key's root nor its path, so the object does not choose its
// target. A hive restore replaces the content of this key, with dwFlags passed on to the platform.
bool CQMXRegistryKey::importKey(const CQMXWCharString& szImportFileName, DWORD dwFlags)
{
    return qmx::guarded(QMX_KEY_SITE(L"importKey"), false, [&] {
        if (!szImportFileName.isValid())
        {
            throw CQMXBadArgException(L"szImportFileName", L"filename must be non-null", QMX_HERE, OutputText, true,
                                      false);
        }
        if (dwFlags == kTextFileFlags)
        {
            return CQMXRegistryFile(szImportFileName).importFile();
        }
        return transferHive(szImportFileName, false, dwFlags);
    });
}

bool CQMXRegistryKey::transferHive(const CQMXWCharString& szFileName, bool bSave, DWORD dwFlags)
{
    // Declared ahead of whileOpen so that the privilege stays enabled throughout the transfer and
    // is released on every way out, exceptions included. Saving needs the backup privilege,
    // restoring the other one.
    const CPrivilegeUse privilege(bSave ? g_backupPrivilege : g_restorePrivilege);
    if (!privilege.acquired())
    {
        return false;
    }
    return whileOpen([&] {
        // dwFlags matter only for a restore; exportKey passes 0. The null asks for the default
        // security on the new file.
        const LSTATUS lStatus = bSave ? RegSaveKeyW(m_hKey.get(), szFileName.getText(), nullptr)
                                      : RegRestoreKeyW(m_hKey.get(), szFileName.getText(), dwFlags);
        if (lStatus != ERROR_SUCCESS && bSave)
        {
            throw CQMXRegSaveKeyException(path(), static_cast<unsigned long>(lStatus), QMX_HERE);
        }
        if (lStatus != ERROR_SUCCESS)
        {
            throw CQMXRegRestoreKeyException(path(), static_cast<unsigned long>(lStatus), QMX_HERE);
        }
        return true;
    });
}

// Has no path to show, as copying the path is what failed, so the message needs no formatting
// before it is written.
CQMXRegKeyInitException::CQMXRegKeyInitException(const wchar_t* szSourceFile, unsigned long ulLine)
    : CQMXLogException1(L"CQMXRegistryKey object failed to initialize", kNoError, ErrorCode, nullptr, nullptr,
                        szSourceFile, ulLine, OutputText, false)
{
    honourWriteNow(true);
}

CQMXRegKeyAlreadyOpenWarning::CQMXRegKeyAlreadyOpenWarning(const wchar_t* szSubKey, const wchar_t* szSourceFile,
                                                           unsigned long ulLine)
    : CQMXLogWarning(L"Registry key is already open ( %s )", kNoError, PassFail, L"CQMXRegistryKey", L"open",
                     szSourceFile, ulLine, OutputText, false)
{
    // The path may be null, which orUnknown covers. The order matters here and in the records
    // below: the message has to be complete before honourWriteNow is called, or its placeholder
    // would still be in it.
    formatMessage(orUnknown(szSubKey));
    honourWriteNow(true);
}

CQMXRegKeyCreateException::CQMXRegKeyCreateException(const wchar_t* szSubKey, unsigned long ulErrorCode,
                                                     const wchar_t* szSourceFile, unsigned long ulLine)
    : CQMXLogException1(L"Unable to create registry key ( \"%s\" )", ulErrorCode, PassFail, L"CQMXRegistryKey",
                        L"create", szSourceFile, ulLine, OutputText, false)
{
    formatMessage(orUnknown(szSubKey));
    honourWriteNow(true);
}

CQMXRegCloseKeyWarning::CQMXRegCloseKeyWarning(const wchar_t* szSubKey, unsigned long ulErrorCode,
                                               const wchar_t* szSourceFile, unsigned long ulLine)
    : CQMXLogWarning(L"Unable to close registry key ( %s )", ulErrorCode, ErrorCode, L"CQMXRegistryKey", L"close",
                     szSourceFile, ulLine, OutputText, false)
{
    formatMessage(orUnknown(szSubKey));
    honourWriteNow(true);
}

// Thrown both by queryInfoOrThrow and by the member queryInfo, so it names no class or method; the
// source line tells the two apart.
CQMXRegQueryInfoKeyException::CQMXRegQueryInfoKeyException(const wchar_t* szSubKey, unsigned long ulErrorCode,
                                                           const wchar_t* szSourceFile, unsigned long ulLine)
    : CQMXLogException1(L"Unable to query info on registry key ( \"%s\" )", ulErrorCode, PassFail, nullptr,
                        nullptr, szSourceFile, ulLine, OutputText, false)
{
    formatMessage(orUnknown(szSubKey));
    honourWriteNow(true);
}

// The enumeration records spell the class "CQMXRegistrykey": readers of existing logs
// filter on that name.
CQMXRegEnumKeyException::CQMXRegEnumKeyException(const wchar_t* szSubKey, unsigned long ulErrorCode,
                                                 const wchar_t* szSourceFile, unsigned long ulLine)
    : CQMXLogException1(L"Unable to enumerate subkeys from key ( \"%s\" )", ulErrorCode, ErrorCode,
                        L"CQMXRegistrykey", L"enumSubKeys", szSourceFile, ulLine, OutputText, false)
{
    // The record says enumSubKeys even when the failure came from forEachSubKeyName, which throws
    // the same class; the source line shows which it was.
    formatMessage(orUnknown(szSubKey));
    honourWriteNow(true);
}

// Thrown by forEachValue, so the method name in the record is enumValueNames whoever called that
// function.
CQMXRegEnumValueException::CQMXRegEnumValueException(const wchar_t* szSubKey, unsigned long ulErrorCode,
                                                     const wchar_t* szSourceFile, unsigned long ulLine)
    : CQMXLogException1(L"Unable to enumerate values from key ( \"%s\" )", ulErrorCode, ErrorCode,
                        L"CQMXRegistrykey", L"enumValueNames", szSourceFile, ulLine, OutputText, false)
{
    formatMessage(orUnknown(szSubKey));
    honourWriteNow(true);
}

CQMXRegQueryMultipleValuesException::CQMXRegQueryMultipleValuesException(const wchar_t* szSubKey,
                                                                         unsigned long ulErrorCode,
                                                                         const wchar_t* szSourceFile,
                                                                         unsigned long ulLine)
    : CQMXLogException1(L"Unable to query multiple values from registry key ( \"%s\" )", ulErrorCode, PassFail,
                        nullptr, nullptr, szSourceFile, ulLine, OutputText, false)
{
    formatMessage(orUnknown(szSubKey));
    honourWriteNow(true);
}

// The code is the platform's status from the save; a privilege that could not be acquired ends
// transferHive before this record can arise.
CQMXRegSaveKeyException::CQMXRegSaveKeyException(const wchar_t* szSubKey, unsigned long ulErrorCode,
                                                 const wchar_t* szSourceFile, unsigned long ulLine)
    : CQMXLogException1(L"Unable to save registry key ( \"%s\" )", ulErrorCode, PassFail, nullptr, nullptr,
                        szSourceFile, ulLine, OutputText, false)
{
    formatMessage(orUnknown(szSubKey));
    honourWriteNow(true);
}

CQMXRegRestoreKeyException::CQMXRegRestoreKeyException(const wchar_t* szSubKey, unsigned long ulErrorCode,
                                                       const wchar_t* szSourceFile, unsigned long ulLine)
    : CQMXLogException1(L"Unable to load registry key ( \"%s\" )", ulErrorCode, PassFail, nullptr, nullptr,
                        szSourceFile, ulLine, OutputText, false)
{
    formatMessage(orUnknown(szSubKey));
    honourWriteNow(true);
}
