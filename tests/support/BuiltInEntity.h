// Entity makers for the plug-in tests: an entity of a built-in type made by its factory and
// given back to it at the end, and parameters set and read as the editor's "setparam" and
// "getparam" do (the text, then the change callback).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "demosys/MVAnimatable.h"
#include "demosys/MVParam.h"
#include "plugins/PluginFactory.h"

namespace testsupport {

template <class T>
struct CBuiltInEntity {
  explicit CBuiltInEntity(const char* pszType) {
    Morvek::DemoSys::IEntityFactory* pFactory =
        CPluginFactory::GetInstance().FindFactory(Morvek::Data::CMVString(pszType), false);
    EXPECT_NE(nullptr, pFactory) << pszType;
    p = pFactory ? dynamic_cast<T*>(pFactory->Create()) : nullptr;
  }
  ~CBuiltInEntity() {
    if (p) p->Release();
  }
  CBuiltInEntity(const CBuiltInEntity&) = delete;
  CBuiltInEntity& operator=(const CBuiltInEntity&) = delete;
  T* operator->() const { return p; }
  T* p;
};

inline void SetParam(Morvek::DemoSys::IAnimatable* pAnimatable, const char* pszName, const char* pszValue) {
  Morvek::DemoSys::CMVParam* pParam = pAnimatable->GetParamByName(Morvek::Data::CMVString(pszName));
  ASSERT_NE(nullptr, pParam) << pszName;
  pParam->m_pValue->FromString(pszValue);
  pParam->NotifyChanged();
}

inline std::string GetParam(Morvek::DemoSys::IAnimatable* pAnimatable, const char* pszName) {
  return pAnimatable->GetParamByName(Morvek::Data::CMVString(pszName))->m_pValue->ToString();
}

}  // namespace testsupport
