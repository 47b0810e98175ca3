/*
 * Checks the runtime class records that stand behind RUNTIME_CLASS, GetRuntimeClass and IsKindOf.
 * Two sample classes get their records from the DECLARE_DYNAMIC and IMPLEMENT_DYNAMIC macros; the
 * first test reads the records and follows their base links, the second asks live objects what
 * they are. Both rest on the same rule: the links in the records decide the answer, not the C++
 * inheritance.
 */
#include "qmx_wnd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// The shape of a banner: a generic class on CStatic and a product class on it whose
// record names CStatic as its base.
class CSampleBanner : public CStatic
{
    DECLARE_DYNAMIC(CSampleBanner)
};

class CSampleProductBanner : public CSampleBanner
{
    DECLARE_DYNAMIC(CSampleProductBanner)
};

// The second argument alone sets the base link. Both records name CStatic, so a walk from
// CSampleProductBanner goes straight to CStatic and never meets CSampleBanner.
IMPLEMENT_DYNAMIC(CSampleBanner, CStatic)
IMPLEMENT_DYNAMIC(CSampleProductBanner, CStatic)

std::vector<std::wstring> baseChain(const CRuntimeClass* pClass)
{
    std::vector<std::wstring> names;
    // Follows the links until a record has no base, which is after CObject; a null start gives an
    // empty chain.
    for (; pClass; pClass = pClass->GetBaseClass())
    {
        names.push_back(pClass->m_lpszClassName);
    }
    return names;
}
}

TEST(WndObjectTest, RecordsNameTheClassItsBaseAndTheSchema)
{
    const CRuntimeClass& record = CSampleBanner::classCSampleBanner;
    EXPECT_STREQ(L"CSampleBanner", record.m_lpszClassName);
    EXPECT_EQ(static_cast<int>(sizeof(CSampleBanner)), record.m_nObjectSize);
    EXPECT_EQ(0xFFFFu, record.m_wSchema);
    // IMPLEMENT_DYNAMIC supplies no creation function, so objects of the class cannot be made from
    // the record.
    EXPECT_EQ(nullptr, record.m_pfnCreateObject);
    EXPECT_EQ(RUNTIME_CLASS(CStatic), record.GetBaseClass());
    EXPECT_EQ(RUNTIME_CLASS(CStatic), CSampleBanner::_GetBaseClass());
    EXPECT_EQ(&record, CSampleBanner::GetThisClass());

    struct Case
    {
        const CRuntimeClass* pClass;
        std::vector<std::wstring> chain;
    };
    const Case cases[] = {
        { RUNTIME_CLASS(CObject), { L"CObject" } },
        { RUNTIME_CLASS(CCmdTarget), { L"CCmdTarget", L"CObject" } },
        { RUNTIME_CLASS(CWnd), { L"CWnd", L"CCmdTarget", L"CObject" } },
        { RUNTIME_CLASS(CStatic), { L"CStatic", L"CWnd", L"CCmdTarget", L"CObject" } },
        { RUNTIME_CLASS(CSampleBanner), { L"CSampleBanner", L"CStatic", L"CWnd", L"CCmdTarget", L"CObject" } },
        { RUNTIME_CLASS(CSampleProductBanner),
          { L"CSampleProductBanner", L"CStatic", L"CWnd", L"CCmdTarget", L"CObject" } },
        { RUNTIME_CLASS(CGdiObject), { L"CGdiObject", L"CObject" } },
        { RUNTIME_CLASS(CFont), { L"CFont", L"CGdiObject", L"CObject" } },
        { RUNTIME_CLASS(CDC), { L"CDC", L"CObject" } },
        { RUNTIME_CLASS(CPaintDC), { L"CPaintDC", L"CDC", L"CObject" } },
        { RUNTIME_CLASS(CClientDC), { L"CClientDC", L"CDC", L"CObject" } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.chain));
        EXPECT_EQ(c.chain, baseChain(c.pClass));
        EXPECT_EQ(0xFFFFu, c.pClass->m_wSchema);
    }
}

TEST(WndObjectTest, ObjectsKnowTheirMostDerivedClassAndWhatTheyAreKindOf)
{
    CSampleProductBanner product;
    // Seen as a CObject, the object can name its real class only through the virtual
    // GetRuntimeClass.
    const CObject& object = product;
    EXPECT_EQ(RUNTIME_CLASS(CSampleProductBanner), object.GetRuntimeClass());

    struct Case
    {
        const char* name;
        const CRuntimeClass* pClass;
        bool bKindOf;
    };
    // The product's record skips the generic class, as its base chain does.
    const Case cases[] = {
        { "itself", RUNTIME_CLASS(CSampleProductBanner), true },
        { "the generic banner", RUNTIME_CLASS(CSampleBanner), false },
        { "CStatic", RUNTIME_CLASS(CStatic), true },
        { "CWnd", RUNTIME_CLASS(CWnd), true },
        { "CCmdTarget", RUNTIME_CLASS(CCmdTarget), true },
        { "CObject", RUNTIME_CLASS(CObject), true },
        { "an unrelated class", RUNTIME_CLASS(CFont), false },
        { "no class", nullptr, false },
    };
    // The null case at the end of the table must answer false without the record being read.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.bKindOf, object.IsKindOf(c.pClass));
    }

    CSampleBanner generic;
    EXPECT_EQ(RUNTIME_CLASS(CSampleBanner), static_cast<CObject&>(generic).GetRuntimeClass());
    EXPECT_TRUE(generic.IsKindOf(RUNTIME_CLASS(CStatic)));
    // The relation runs one way: an object of the base class is not a kind of the class derived
    // from it.
    EXPECT_FALSE(generic.IsKindOf(RUNTIME_CLASS(CSampleProductBanner)));
    CFont font;
    EXPECT_TRUE(font.IsKindOf(RUNTIME_CLASS(CGdiObject)));
    EXPECT_FALSE(font.IsKindOf(RUNTIME_CLASS(CWnd)));
}
