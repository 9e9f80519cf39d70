// The fixture of the post-processing modifiers' tests: modifiers made through the built-in
// factory and released with the test, and the names of a hosted effect's parameters.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "demosys/MVParam.h"
#include "framework/Data/MVParamContainer.h"
#include "plugins/PluginFactory.h"
#include "tests/engine/effects/PostFxTestSupport.h"
#include "tests/plugins/base/ModifierTestSupport.h"

namespace postfxmodtest {

class PostFxModifierTest : public postfxtest::PostFxFixture {
 protected:
  void TearDown() override {
    for (Morvek::DemoSys::IEntity* pEntity : m_CEntities) pEntity->Release();
    m_CEntities.clear();
    PostFxFixture::TearDown();
  }
  template <class T>
  T* Make(const char* pszType) {
    Morvek::DemoSys::IEntityFactory* pFactory = CPluginFactory::GetInstance().FindFactory(pszType, false);
    EXPECT_NE(nullptr, pFactory) << pszType;
    Morvek::DemoSys::IEntity* pEntity = pFactory ? pFactory->Create() : nullptr;
    if (pEntity) m_CEntities.push_back(pEntity);
    T* p = dynamic_cast<T*>(pEntity);
    EXPECT_NE(nullptr, p) << pszType;
    return p;
  }
  // "FX Parameters" of a hosting modifier, and the names it lists.
  template <class T>
  static Morvek::Data::CMVParamContainer& FXParameters(T* p) {
    return modtest::ParamObject<Morvek::Data::CMVParamContainer>(p, "FX Parameters");
  }
  template <class T>
  static std::vector<std::string> FXNames(T* p) {
    std::vector<std::string> CNames;
    for (Morvek::DemoSys::CMVParam* pParam : FXParameters(p).GetParameters())
      CNames.push_back(pParam->m_pValue->GetName());
    return CNames;
  }
  std::vector<Morvek::DemoSys::IEntity*> m_CEntities;
};

}  // namespace postfxmodtest
