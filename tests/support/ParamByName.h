// Parameters reached by name, as scripts and the editor reach them: "setparam" writes the
// text into the value and calls the parameter's callback, "getparam" reads the value's text.
// ParamObject gives the value object itself, as the class its owner registered (its range,
// its name, a value no text can reach), GetParamAs a scalar's value exactly.
// A name the entity does not carry, or a value of another class, fails the test at the call.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "demosys/MVAnimatable.h"
#include "demosys/MVEntity.h"
#include "demosys/MVParam.h"
#include "framework/Data/MVObject.h"

namespace testsupport {

// The parameter block of an entity (through GetAnimatable) or of an animatable itself.
template <class T>
Morvek::DemoSys::IAnimatable* AnimatableOf(T* p) {
  if constexpr (std::is_convertible<T*, Morvek::DemoSys::IEntity*>::value)
    return static_cast<Morvek::DemoSys::IEntity*>(p)->GetAnimatable();
  else
    return p;
}

template <class T>
void SetParam(T* p, const char* pszName, const char* pszValue) {
  Morvek::DemoSys::CMVParam* pParam = AnimatableOf(p)->GetParamByName(Morvek::Data::CMVString(pszName));
  ASSERT_NE(nullptr, pParam) << pszName;
  pParam->m_pValue->FromString(pszValue);
  pParam->NotifyChanged();
}

template <class T>
std::string GetParam(T* p, const char* pszName) {
  Morvek::DemoSys::CMVParam* pParam = AnimatableOf(p)->GetParamByName(Morvek::Data::CMVString(pszName));
  EXPECT_NE(nullptr, pParam) << pszName;
  return pParam ? std::string(pParam->m_pValue->ToString()) : std::string();
}

// The value object of the parameter as class C (IObject for any). A wrong name or class fails
// the test and gives a spare default object, so the test goes on without a crash.
template <class C, class T>
C& ParamObject(T* p, const char* pszName) {
  Morvek::DemoSys::CMVParam* pParam = AnimatableOf(p)->GetParamByName(Morvek::Data::CMVString(pszName));
  EXPECT_NE(nullptr, pParam) << pszName;
  C* pValue = pParam ? dynamic_cast<C*>(pParam->m_pValue) : nullptr;
  EXPECT_TRUE(!pParam || pValue) << pszName << " holds a value of another class";
  if (pValue) return *pValue;
  if constexpr (std::is_abstract<C>::value) {
    static Morvek::Data::CMVObject<int, int> CSpare;
    return CSpare;
  } else {
    static C CSpare;
    return CSpare;
  }
}

// The value of a parameter whose value object is CMVObject<V, V> (int, float, bool, ...).
template <class V, class T>
V GetParamAs(T* p, const char* pszName) {
  return ParamObject<Morvek::Data::CMVObject<V, V>>(p, pszName).GetValue();
}

}  // namespace testsupport
