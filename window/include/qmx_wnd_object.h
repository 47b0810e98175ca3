#pragma once

#include "qmx_wnd_api.h"

#include <windows.h>

class CObject;

// The run-time class record of a class that declares dynamic type information. The base
// class is reached through a function because a record of another DLL has no address
// known when the module is linked.
struct QMX_WINDOW_API CRuntimeClass
{
    const wchar_t* m_lpszClassName;
    int m_nObjectSize;
    UINT m_wSchema;                          // 0xFFFF: type information only
    CObject* (*m_pfnCreateObject)();         // null: not creatable by the record
    const CRuntimeClass* (*m_pfnGetBaseClass)();  // null for CObject

    // The record of the base class, null for CObject.
    const CRuntimeClass* GetBaseClass() const;
    // True when this class is pBaseClass or derives from it by the recorded base chain.
    bool IsDerivedFrom(const CRuntimeClass* pBaseClass) const;
};

#define QMX_WND_WIDEN_(text) L##text
#define QMX_WND_WIDEN(text) QMX_WND_WIDEN_(text)

#define RUNTIME_CLASS(class_name) (class_name::GetThisClass())

// In a class declaration: the record classXxx and the operations that return it. Leaves
// the access public.
#define DECLARE_DYNAMIC(class_name)                          \
public:                                                      \
    static const CRuntimeClass class##class_name;            \
    static const CRuntimeClass* GetThisClass();              \
    static const CRuntimeClass* _GetBaseClass();             \
    const CRuntimeClass* GetRuntimeClass() const override;

// At namespace scope in one source file of the class's module: the record with the class
// name, the base class named here, the schema 0xFFFF and no creation function.
#define IMPLEMENT_DYNAMIC(class_name, base_class_name)                                        \
    const CRuntimeClass* class_name::_GetBaseClass() { return RUNTIME_CLASS(base_class_name); } \
    const CRuntimeClass class_name::class##class_name = {                                     \
        QMX_WND_WIDEN(#class_name), static_cast<int>(sizeof(class_name)), 0xFFFF, nullptr,    \
        &class_name::_GetBaseClass                                                            \
    };                                                                                        \
    const CRuntimeClass* class_name::GetThisClass() { return &class_name::class##class_name; } \
    const CRuntimeClass* class_name::GetRuntimeClass() const { return &class_name::class##class_name; }

// The root of the layer's classes: the run-time class of the most derived object.
class QMX_WINDOW_API CObject
{
public:
    static const CRuntimeClass classCObject;
    static const CRuntimeClass* GetThisClass();
    static const CRuntimeClass* _GetBaseClass();

    virtual ~CObject() = default;
    virtual const CRuntimeClass* GetRuntimeClass() const;
    // False for a null record.
    bool IsKindOf(const CRuntimeClass* pClass) const;

protected:
    CObject() = default;
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
};
