/*
 * Answers type questions by following class records from derived to base until CObject's, which
 * has no base. Records are compared by address, so two classes with equal names stay distinct.
 */
#include "qmx_wnd_object.h"

const CRuntimeClass* CRuntimeClass::GetBaseClass() const
{
    return m_pfnGetBaseClass ? m_pfnGetBaseClass() : nullptr;
}

bool CRuntimeClass::IsDerivedFrom(const CRuntimeClass* pBaseClass) const
{
    // The walk starts at this record, so a class counts as derived from itself; a null argument
    // matches nothing.
    for (const CRuntimeClass* pClass = this; pClass; pClass = pClass->GetBaseClass())
    {
        if (pClass == pBaseClass)
        {
            return true;
        }
    }
    return false;
}

const CRuntimeClass CObject::classCObject = { L"CObject", static_cast<int>(sizeof(CObject)), 0xFFFF,
                                              nullptr, nullptr };

const CRuntimeClass* CObject::GetThisClass()
{
    return &classCObject;
}

const CRuntimeClass* CObject::_GetBaseClass()
{
    return nullptr;
}

const CRuntimeClass* CObject::GetRuntimeClass() const
{
    return &classCObject;
}

bool CObject::IsKindOf(const CRuntimeClass* pClass) const
{
    return pClass && GetRuntimeClass()->IsDerivedFrom(pClass);
}
