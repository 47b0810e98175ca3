/*
 * Reads, checks and lists registry texts of type REG_EXPAND_SZ, whose %NAME% parts stand for
 * environment variables. Reading and listing both go through expand(), which asks the platform for
 * the size first and then for the text. A single read fails when its text cannot be expanded,
 * while the listing keeps that entry as stored. Writing checks the cached text before anything is
 * stored.
 */
#include "qmx_registry_expand.h"

#include "qmx_call_frame.h"

#define QMX_EXPAND_SITE(szMethodName) QMX_SITE(L"CQMXRegistryStringExpand", szMethodName)

namespace
{
// szText with its environment variables expanded. False, with szExpanded untouched,
// when the platform cannot expand it; storage that cannot be had throws, so that the
// caller fails instead of taking the text as it is.
bool expand(const CQMXWCharString& szText, CQMXWCharString& szExpanded)
{
    const wchar_t* szSource = szText.isValid() ? szText.getText() : L"";
    // The count includes the terminating zero, so even an empty text gives 1 and 0 can only mean
    // failure.
    const DWORD cchNeeded = ExpandEnvironmentStringsW(szSource, nullptr, 0);
    if (cchNeeded == 0)
    {
        return false;
    }
    CQMXBuffer<unsigned short> expanded(cchNeeded + 1);
    // The environment can change between the two calls; a different count then means the buffer
    // may not hold the whole text, so the result is dropped.
    if (ExpandEnvironmentStringsW(szSource, reinterpret_cast<wchar_t*>(expanded.getBuffer()), cchNeeded) !=
        cchNeeded)
    {
        return false;
    }
    szExpanded = CQMXWCharString(expanded);
    return true;
}
}

bool CQMXRegistryStringExpand::getValue(CQMXWCharString& szValue, bool bUseCache, bool bExpand)
{
    return qmx::guarded(QMX_EXPAND_SITE(L"getValue"), false, [&] {
        CQMXWCharString text;
        // Read into a local, so that szValue keeps its old content when the read or the expansion
        // fails.
        if (!getValue(text, bUseCache))
        {
            return false;
        }
        if (!bExpand)
        {
            szValue = std::move(text);
            return true;
        }
        return expand(text, szValue);
    });
}

bool CQMXRegistryStringExpand::writeRegistry()
{
    return qmx::guarded(QMX_EXPAND_SITE(L"writeRegistry"), false, [&] {
        // Only the number of percent signs is checked: "%TEMP%\a" has 2 and passes, "100%" has 1
        // and is refused.
        const unsigned long ulPercents = m_szRegStringCache.countOccurrences(CQMXWCharString(L"%"));
        if (ulPercents == 0 || ulPercents % 2 != 0)
        {
            throw CQMXBadArgException(L"m_szRegStringCache",
                                      L"value doesn't represent an expandable value which is required", QMX_HERE,
                                      OutputText, true, false);
        }
        return writeText(REG_EXPAND_SZ, L"CQMXRegistryStringExpand");
    });
}

bool CQMXRegistryStringExpand::enumExpandStringValues(CQMXRegistryStringValueList& list, bool bExpand)
{
    // A text that cannot be expanded stays as stored; a failure of anything else fails
    // the listing, which then lists nothing.
    return qmx::wholeOrEmpty(list, [&] {
        return qmx::guarded(QMX_EXPAND_SITE(L"enumExpandStringValues"), false, [&] {
            if (!enumTextValues(list, REG_EXPAND_SZ))
            {
                return false;
            }
            // The loop below reads an entry before it tests for a next one, so an empty list has
            // to leave here.
            if (!bExpand || list.getCount() == 0)
            {
                return true;
            }
            list.moveFirst();
            do
            {
                CQMXRegistryStringValue value;
                CQMXWCharString expanded;
                if (!list.getCurrent(value))
                {
                    return false;
                }
                if (expand(value.m_szValue, expanded))
                {
                    value.m_szValue = std::move(expanded);
                    // value was filled by getCurrent, so the expanded text is put back into the
                    // list explicitly.
                    if (!list.setCurrent(value))
                    {
                        return false;
                    }
                }
            } while (list.moveNext());
            return true;
        });
    });
}
