// Shared by the modifier tests: a drawable that records each Render, a renderable modifier
// around it (stands in for a scene), parameter changes made as "setparam" makes them, and
// entities made through the built-in plug-in factory.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "demosys/MVAnimatable.h"
#include "demosys/MVEntitityFactory.h"
#include "demosys/MVParam.h"
#include "framework/time/MVTimer.h"
#include "plugins/PluginFactory.h"
#include "plugins/base/AbstractRenderableModifier.h"
#include "tests/support/ParamByName.h"

namespace modtest {
class CTestRenderableModifier;
}  // namespace modtest
MV_TYPE_NAME(modtest::CTestRenderableModifier, "class CTestRenderableModifier")

namespace modtest {

// What happened, in order, across all recorders of a test.
inline std::vector<std::string>& Trace() {
  static std::vector<std::string> s_CTrace;
  return s_CTrace;
}

class CRecordingDrawable : public vantor::IAbstractRenderable {
 public:
  struct _sCall {
    float fTime;
    vantor::RenderTarget* pTarget;
    Morvek::Time::CMVGenInterval<int>* pInterval;
  };
  explicit CRecordingDrawable(const std::string& CName) : m_CName(CName) {}
  void Render(float fTime) override {
    m_CCalls.push_back({fTime, m_pRenderTarget, m_pInterval});
    Trace().push_back(m_CName);
  }
  std::string m_CName;
  std::vector<_sCall> m_CCalls;
};

class CTestRenderableModifier : public vantor::AbstractRenderableModifier<CTestRenderableModifier> {
 public:
  explicit CTestRenderableModifier(Morvek::DemoSys::IEntityFactory* pFactory, bool bWithDrawable = true)
      : AbstractRenderableModifier<CTestRenderableModifier>(pFactory), m_CDrawable("drawable") {
    if (bWithDrawable) m_pRenderable = &m_CDrawable;
    m_COutputs.push_back(static_cast<Morvek::DemoSys::IModifierData*>(this));
  }
  const Morvek::Data::CMVString* GetTypeName() override {
    static const Morvek::Data::CMVString s_CName("Test Renderable");
    return &s_CName;
  }
  CRecordingDrawable m_CDrawable;
};

using testsupport::GetParam;
using testsupport::GetParamAs;
using testsupport::ParamObject;
using testsupport::SetParam;

struct CReleaseEntity {
  void operator()(Morvek::DemoSys::IEntity* pEntity) const { pEntity->Release(); }
};
typedef std::unique_ptr<Morvek::DemoSys::IEntity, CReleaseEntity> EntityPtr;

// A modifier of the built-in plug-in, made by the factory of its type name.
template <class T>
T* Make(const char* pszTypeName, EntityPtr* pHolder) {
  Morvek::DemoSys::IEntityFactory* pFactory = CPluginFactory::GetInstance().FindFactory(pszTypeName, false);
  EXPECT_NE(nullptr, pFactory) << pszTypeName;
  if (!pFactory) return nullptr;
  pHolder->reset(pFactory->Create());
  T* p = dynamic_cast<T*>(pHolder->get());
  EXPECT_NE(nullptr, p) << pszTypeName;
  return p;
}

}  // namespace modtest
