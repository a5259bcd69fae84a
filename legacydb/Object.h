// The serialisable object base of the library's classes: a run-time class with
// a name and a factory, and Serialize through an archive.
#pragma once

#include "legacydb/Export.h"

namespace VKDB7 {

class CArchive;
class CObject;

// A class is identified by the address of its static descriptor: IsDerivedFrom compares pointers
// and never names, so a copy of a descriptor would match nothing.
struct VKDB7_API CRuntimeClass
{
    const char* m_lpszClassName;
    CObject* (*m_pfnCreateObject)();  // null for classes the archive cannot make
    // Null ends the chain, as in CObject's own descriptor.
    const CRuntimeClass* m_pBaseClass;

    // Gives a new object that the caller must free, or null when there is no factory.
    CObject* CreateObject() const;
    bool IsDerivedFrom(const CRuntimeClass* base) const;
};

class VKDB7_API CObject
{
public:
    // A class that leaves out the macros below inherits its base's answer, and IsKindOf then
    // cannot tell it from that base.
    virtual const CRuntimeClass* GetRuntimeClass() const;
    // Virtual because objects are freed through base pointers, such as a unique_ptr to CObject.
    virtual ~CObject();
    // The base version moves no bytes, so a class with state has to override it.
    virtual void Serialize(CArchive& ar);
    // Diagnostics; they do nothing.
    virtual void AssertValid() const;
    virtual void Dump() const;

    bool IsKindOf(const CRuntimeClass* runtimeClass) const;

    static const CRuntimeClass classCObject;

protected:
    CObject() = default;
};

}  // namespace VKDB7

// Declares the run-time class, the factory and GetRuntimeClass of a class.
#define VKDB7_DECLARE_SERIAL(name)                                                                           \
public:                                                                                                      \
    static const ::VKDB7::CRuntimeClass class##name;                                                         \
    static ::VKDB7::CObject* CreateObject();                                                                 \
    static const ::VKDB7::CRuntimeClass* GetThisClass();                                                     \
    const ::VKDB7::CRuntimeClass* GetRuntimeClass() const override;

// Belongs in one source file per class. The class needs a default constructor, and the base needs
// a descriptor of its own: with CRecord and CBaseItem it defines CRecord::classCRecord, named
// "CRecord" and linked to CBaseItem::classCBaseItem. CreateObject returns a plain pointer from
// new.
#define VKDB7_IMPLEMENT_SERIAL(name, base)                                                                   \
    const ::VKDB7::CRuntimeClass name::class##name = {#name, &name::CreateObject, &base::class##base};       \
    ::VKDB7::CObject* name::CreateObject() { return new name; }                                              \
    const ::VKDB7::CRuntimeClass* name::GetThisClass() { return &name::class##name; }                        \
    const ::VKDB7::CRuntimeClass* name::GetRuntimeClass() const { return &name::class##name; }

// For abstract classes: a run-time class without a factory.
#define VKDB7_DECLARE_DYNAMIC(name)                                                                          \
public:                                                                                                      \
    static const ::VKDB7::CRuntimeClass class##name;                                                         \
    static const ::VKDB7::CRuntimeClass* GetThisClass();                                                     \
    const ::VKDB7::CRuntimeClass* GetRuntimeClass() const override;

// Without a factory the class may keep pure virtual functions, which "new name" would not compile
// with; CreateObject on its descriptor gives null.
#define VKDB7_IMPLEMENT_DYNAMIC(name, base)                                                                  \
    const ::VKDB7::CRuntimeClass name::class##name = {#name, nullptr, &base::class##base};                   \
    const ::VKDB7::CRuntimeClass* name::GetThisClass() { return &name::class##name; }                        \
    const ::VKDB7::CRuntimeClass* name::GetRuntimeClass() const { return &name::class##name; }
