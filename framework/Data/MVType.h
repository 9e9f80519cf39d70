// IType and CMVType<T> (namespace Morvek::Data): the type object of a typed value class.
// Each value class has one static CMVType instance (made on first GetType, destroyed at exit,
// never deleted by users); Clone makes further heap instances that behave the same and
// belong to the caller. IsSameType compares the described classes, not the instances.
// GetName/GetTypeName return the text of the type-name table (MVTypeNames.h).
// CreateInstance returns a new default value object owned by the caller.
// Threads: the texts and identities may be read on any thread.
#pragma once

#include <typeinfo>

#include "framework/Data/MVTypeNames.h"

namespace Morvek {
namespace Data {

class IObject;

class IType {
 public:
  virtual ~IType() {}
  virtual const char* GetName() const = 0;
  virtual const char* GetTypeName() const = 0;
  virtual bool IsSameType(const IType* pOther) const = 0;
  virtual IObject* CreateInstance() const = 0;
  virtual const std::type_info& GetTypeInfo() const = 0;
  virtual IType* Clone() const = 0;
};

template <class T>
class CMVType : public IType {
 public:
  const char* GetName() const override { return MVTypeName<T>::Get(); }
  const char* GetTypeName() const override { return MVTypeName<T>::Get(); }
  bool IsSameType(const IType* pOther) const override {
    return pOther && GetTypeInfo() == pOther->GetTypeInfo();
  }
  IObject* CreateInstance() const override { return new T(); }
  const std::type_info& GetTypeInfo() const override { return typeid(T); }
  IType* Clone() const override { return new CMVType<T>(); }

  // The class's one static instance.
  static const CMVType<T>* Get() {
    static const CMVType<T> s_Type;
    return &s_Type;
  }
};

}  // namespace Data
}  // namespace Morvek
