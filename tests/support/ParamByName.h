// Parameters reached by name, as scripts and the editor reach them: "setparam" writes the
// text into the value and calls the parameter's callback, "getparam" reads the value's text.
// A name the entity does not carry fails the test at the call.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "demosys/MVAnimatable.h"
#include "demosys/MVEntity.h"
#include "demosys/MVParam.h"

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

}  // namespace testsupport
