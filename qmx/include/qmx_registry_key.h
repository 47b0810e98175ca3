#pragma once

#include "qmx_buffer.h"
#include "qmx_call_frame.h"
#include "qmx_dbllist.h"
#include "qmx_handles.h"
#include "qmx_log_exception.h"
#include "qmx_wchar_string.h"

#include <windows.h>

#include <functional>

// One named value of a key with its raw data, as queryAllValues delivers it.
struct CQMXRegistryValent
{
    CQMXRegistryValent() = default;
    CQMXRegistryValent(const CQMXWCharString& szName, const CQMXBuffer<unsigned char>& data, DWORD dwType)
        : m_szName(szName), m_data(data), m_dwType(dwType)
    {
    }

    // Type, name and data bytes all equal.
    bool operator==(const CQMXRegistryValent& other) const
    {
        return m_dwType == other.m_dwType && m_szName == other.m_szName && m_data == other.m_data;
    }

    CQMXWCharString m_szName;
    CQMXBuffer<unsigned char> m_data;  // exactly the bytes the registry returned
    DWORD m_dwType = REG_NONE;         // REG_SZ, REG_DWORD, ... (any type)
};

using CQMXRegistryNameList = CQMXDblList<CQMXObjNode<CQMXWCharString>>;
using CQMXRegistryValentList = CQMXDblList<CQMXObjNode<CQMXRegistryValent>>;

// One key of the registry: a root (a predefined key or any open key handle), a path below
// it, the access wanted and whether a missing key is created when it is first opened.
//
// The key is opened on demand. Every operation that opens it on its own behalf closes it
// again before it returns, except open() and enumSubKeys(); create() leaves it closed.
// Failures are logged as records (their messages show the path, "Unknown" for the root
// itself) and reported as false; a key that cannot be opened is false without a record.
// Only the constructor lets an exception out. The operations write no trace records.
class CQMXRegistryKey
{
public:
    // Throws CQMXRegKeyInitException (after logging the cause) when the path cannot be copied.
    CQMXRegistryKey(HKEY hRootKey, const CQMXWCharString& szSubKey, REGSAM samDesired, bool bCreateIfMissing,
                    DWORD dwOptions);
    // Closes the key if it is open; a failed close is logged.
    ~CQMXRegistryKey();

    // Closes this key, then takes other's root, path, access, options and create flag;
    // the result is closed. When the path cannot be copied (which is logged) the key
    // keeps all of its own, which only the log tells; code that must know uses assign.
    CQMXRegistryKey& operator=(const CQMXRegistryKey& other);
    // The checked copy: as operator=, and true when this key took all of other's; false,
    // with the key as it was but closed, when the path cannot be copied.
    bool assign(const CQMXRegistryKey& other);

    // Closes the key; the next open uses samDesired.
    void setAccess(REGSAM samDesired);

    // Opens the key, creating it first when it is missing and creation is allowed. A key
    // that is already open is reported with a warning and opened afresh.
    bool open();
    // Creates the key, or opens an existing one, and closes it again.
    bool create();
    // True at once for a closed key. A failed close is logged and keeps the handle, so the
    // next close (at the latest the destructor's) tries again.
    bool close();
    bool isOpen() const { return m_hKey.valid(); }

    // open(), then close; the result is that of open().
    virtual bool canOpen();

    // Hive format (any dwFormat but 8): saves the key with the backup privilege enabled
    // for the call, after deleting an existing file when bDeleteExisting is set. The
    // privilege belongs to the whole process: it stays enabled while any hive operation
    // of any thread runs, and the last one to end returns it to the state it had before
    // the first began. Format 8 writes the library's registry text file
    // (CQMXRegistryFile) and does not open this key.
    virtual bool exportKey(const CQMXWCharString& szExportFileName, DWORD dwFormat, bool bDeleteExisting);
    // Hive format (any dwFlags but 16): restores the file over this key with the restore
    // privilege enabled for the call, shared as the backup privilege is, passing dwFlags
    // on (REG_FORCE_RESTORE 8). Flags 16 reads the library's registry
    // text file (CQMXRegistryFile): every key the file names, whatever key this is.
    virtual bool importKey(const CQMXWCharString& szImportFileName, DWORD dwFlags);

    // The longest subkey name and value name in characters without terminator, and the
    // largest value data in bytes. The output is set only on success.
    bool queryMaxSubKeyLen(DWORD* pcchMaxSubKeyLen);
    bool queryMaxValueNameLen(DWORD* pcchMaxValueNameLen);
    bool queryMaxValueDataLen(DWORD* pcbMaxValueLen);

    // subKey := the subkey at dwIndex (path m_szSubKey + "\" + name, or the name alone
    // below a root's empty path; this key's root, access and options, no creation). False
    // without a record past the last subkey, and false with the record, subKey unchanged,
    // when its path cannot be stored. Leaves this key open.
    bool enumSubKeys(CQMXRegistryKey& subKey, DWORD dwIndex);
    // The whole path, or the text after its last backslash (false when it has none).
    // Does not touch the registry.
    bool getKeyName(CQMXWCharString& szName, bool bFullPath);
    // The names of all subkeys, identified 1, 2, 3, ..., listed on one handle of this key
    // (see qmx::forEachSubKeyName). A failed enumeration is logged and ends the list; the
    // result is still true. A name that cannot be stored (which is logged) gives false
    // and an empty list.
    bool enumSubKeyNames(CQMXRegistryNameList& list);
    // The names of all named values, identified 0, listed on one handle of this key (see
    // qmx::forEachValue); the unnamed default value is never listed. False when there is
    // none.
    bool enumValueNames(CQMXRegistryNameList& list);
    // Every named value with type and data, identified 0, 1, 2, ... in the order of
    // enumValueNames. False, with list untouched, when the key has no named value or the
    // values cannot be read. The data is read into one buffer of exactly the values' total
    // size.
    bool queryAllValues(CQMXRegistryValentList& list);

protected:
    // Runs body with the key open, opening it first when closed (false when it cannot be
    // opened) and closing it afterwards, however body ends.
    template <typename Body>
    bool whileOpen(Body&& body)
    {
        if (!isOpen() && !open())
        {
            return false;
        }
        const CClosing closing(*this);
        return body();
    }

    // The path's text for the platform calls: null for the root itself.
    const wchar_t* path() const { return m_szSubKey.getText(); }

    CQMXWCharString m_szSubKey;
    REGSAM m_samDesired;
    DWORD m_dwOptions;
    qmx::CQMXRegKeyHandle m_hKey;
    bool m_bCreateIfMissing;
    HKEY m_hRootKey;

private:
    class CClosing
    {
    public:
        explicit CClosing(CQMXRegistryKey& key) : m_key(key) {}
        CClosing(const CClosing&) = delete;
        CClosing& operator=(const CClosing&) = delete;
        ~CClosing() { m_key.close(); }

    private:
        CQMXRegistryKey& m_key;
    };

    bool queryInfo(const CQMXCallSite& site, DWORD* pcchMaxSubKeyLen, DWORD* pcchMaxValueNameLen,
                   DWORD* pcbMaxValueLen);
    // Saves (bSave) or restores the key as a hive file with the privilege the call needs.
    bool transferHive(const CQMXWCharString& szFileName, bool bSave, DWORD dwFlags);
};

namespace qmx
{
// The enumerations of an open key, each on the one handle: the longest name (and for
// values the largest data) is asked for once per enumeration, and again only when an
// entry does not fit, as one added meanwhile may not. szPath names the key in the records:
// a failed query throws CQMXRegQueryInfoKeyException, a failed enumeration
// CQMXRegEnumKeyException or CQMXRegEnumValueException. Each calls fn for every entry in
// the registry's order until fn returns false.

// fn(szName, cchName) for each subkey.
void forEachSubKeyName(HKEY hKey, const wchar_t* szPath, const std::function<bool(const wchar_t*, DWORD)>& fn);

// One value as forEachValue delivers it; pData and cbData describe the data, which is
// only read (and dwType only set) when asked for.
struct CQMXRegistryEnumValue
{
    const wchar_t* szName;
    DWORD cchName;
    DWORD dwType;
    const unsigned char* pData;
    DWORD cbData;
};

// fn(value) for each value, the unnamed default value included (its name is empty).
void forEachValue(HKEY hKey, const wchar_t* szPath, bool bData,
                  const std::function<bool(const CQMXRegistryEnumValue&)>& fn);

// Calls fn with a copy of each element of list in order, by the list's cursor. False
// when an element cannot be copied or fn returns false; the walk stops there.
template <typename TNode, typename Fn>
bool forEachElement(CQMXDblList<TNode>& list, Fn&& fn)
{
    if (list.getCount() == 0)
    {
        return true;
    }
    list.moveFirst();
    do
    {
        typename TNode::ElementType element = typename TNode::ElementType();
        if (!list.getCurrent(element) || !fn(element))
        {
            return false;
        }
    } while (list.moveNext());
    return true;
}
}

// The records of the key operations: outputs 1, written at construction. <path> is the
// key's path, "Unknown" for the root itself.

// "CQMXRegistryKey object failed to initialize", value 0xFFFFFFFF; thrown out of the constructor.
class CQMXRegKeyInitException : public CQMXLogException1
{
public:
    CQMXRegKeyInitException(const wchar_t* szSourceFile, unsigned long ulLine);
};

// "Registry key is already open ( <path> )", written by open(), not thrown.
class CQMXRegKeyAlreadyOpenWarning : public CQMXLogWarning
{
public:
    CQMXRegKeyAlreadyOpenWarning(const wchar_t* szSubKey, const wchar_t* szSourceFile, unsigned long ulLine);
};

// "Unable to create registry key ( "<path>" )" with the platform's code.
class CQMXRegKeyCreateException : public CQMXLogException1
{
public:
    CQMXRegKeyCreateException(const wchar_t* szSubKey, unsigned long ulErrorCode, const wchar_t* szSourceFile,
                              unsigned long ulLine);
};

// "Unable to close registry key ( <path> )" with the platform's code.
class CQMXRegCloseKeyWarning : public CQMXLogWarning
{
public:
    CQMXRegCloseKeyWarning(const wchar_t* szSubKey, unsigned long ulErrorCode, const wchar_t* szSourceFile,
                           unsigned long ulLine);
};

// "Unable to query info on registry key ( "<path>" )"
class CQMXRegQueryInfoKeyException : public CQMXLogException1
{
public:
    CQMXRegQueryInfoKeyException(const wchar_t* szSubKey, unsigned long ulErrorCode, const wchar_t* szSourceFile,
                                 unsigned long ulLine);
};

// "Unable to enumerate subkeys from key ( "<path>" )"
class CQMXRegEnumKeyException : public CQMXLogException1
{
public:
    CQMXRegEnumKeyException(const wchar_t* szSubKey, unsigned long ulErrorCode, const wchar_t* szSourceFile,
                            unsigned long ulLine);
};

// "Unable to enumerate values from key ( "<path>" )"
class CQMXRegEnumValueException : public CQMXLogException1
{
public:
    CQMXRegEnumValueException(const wchar_t* szSubKey, unsigned long ulErrorCode, const wchar_t* szSourceFile,
                              unsigned long ulLine);
};

namespace qmx
{
// Runs fn, which enumerates a key with forEachSubKeyName or forEachValue: false when the
// platform failed the enumeration, whose record is then written. Any other failure, memory
// that cannot be had among them, is not the key's and goes on to the caller.
template <typename Fn>
bool enumerated(Fn&& fn)
{
    try
    {
        fn();
        return true;
    }
    catch (const CQMXRegQueryInfoKeyException&)
    {
    }
    catch (const CQMXRegEnumKeyException&)
    {
    }
    catch (const CQMXRegEnumValueException&)
    {
    }
    return false;
}
}

// "Unable to query multiple values from registry key ( "<path>" )"
class CQMXRegQueryMultipleValuesException : public CQMXLogException1
{
public:
    CQMXRegQueryMultipleValuesException(const wchar_t* szSubKey, unsigned long ulErrorCode,
                                        const wchar_t* szSourceFile, unsigned long ulLine);
};

// "Unable to save registry key ( "<path>" )"
class CQMXRegSaveKeyException : public CQMXLogException1
{
public:
    CQMXRegSaveKeyException(const wchar_t* szSubKey, unsigned long ulErrorCode, const wchar_t* szSourceFile,
                            unsigned long ulLine);
};

// "Unable to load registry key ( "<path>" )"
class CQMXRegRestoreKeyException : public CQMXLogException1
{
public:
    CQMXRegRestoreKeyException(const wchar_t* szSubKey, unsigned long ulErrorCode, const wchar_t* szSourceFile,
                               unsigned long ulLine);
};
