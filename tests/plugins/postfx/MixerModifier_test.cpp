// The mixer modifier: the hosted effect, its producers run and let go.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "demosys/MVComplex.h"
#include "engine/effects/Mixer.h"
#include "engine/fx/FXMaterial.h"
#include "plugins/base/RenderTextureModifier.h"
#include "plugins/postfx/MixerModifier.h"
#include "tests/plugins/postfx/PostFxModifierTestSupport.h"

namespace {

namespace pt = platform::testing;
using Morvek::DemoSys::IEntity;
using postfxmodtest::PostFxModifierTest;

TEST_F(PostFxModifierTest, TheMixerHostsItsEffectAndRunsItsProducers) {
  MixerModifier* p = Make<MixerModifier>("Effects\\Mixer");
  ASSERT_NE(nullptr, p);
  modtest::SetParam(p, "Filename", "mix.fx");
  const std::vector<std::string> kNames = {"techniques", "INPUT_TEXTURE1", "INPUT_TEXTURE2", "Noise", "Weight"};
  EXPECT_EQ(kNames, FXNames(p));
  modtest::SetParam(p, "techniques", "Other");
  EXPECT_EQ(1, p->GetMixer()->GetFXMaterial()->GetSelectedTechnique());

  CRenderTextureModifier* pFirst = Make<CRenderTextureModifier>("RenderTexture");
  CRenderTextureModifier* pSecond = Make<CRenderTextureModifier>("RenderTexture");
  p->SetInput(0, pFirst->GetOutput(0));
  p->SetInput(1, pSecond->GetOutput(0));
  EXPECT_TRUE(pFirst->IsSkipped());
  EXPECT_TRUE(pSecond->IsSkipped());
  EXPECT_EQ(pSecond->GetTarget(), p->GetMixer()->m_pInput2);
  pt::ClearD3D9Records(Device());
  const int iTime = 1000;
  BeginFrame();
  p->Execute(&iTime);
  EndFrame();
  EXPECT_EQ(1u, Draws().size());

  p->SetInput(1, nullptr);
  EXPECT_FALSE(pSecond->IsSkipped());
  EXPECT_TRUE(pFirst->IsSkipped());
  EXPECT_EQ(nullptr, p->GetMixer()->m_pInput2);

  // A second effect file rebuilds the parameters; one that fails leaves none.
  modtest::SetParam(p, "Filename", "post.fx");
  EXPECT_EQ("INPUT_TEXTURE", FXNames(p)[1]);
  EXPECT_ANY_THROW(modtest::SetParam(p, "Filename", "broken.fx"));
  EXPECT_TRUE(FXParameters(p).GetParameters().empty());
}

// "reset" and the player's end release a complex's entities in the order they were made, so
// render textures made before their mixer go first: the mixer lets them go before that and
// its own end reaches into no freed target.
TEST_F(PostFxModifierTest, TheMixerOutlivesTheRenderTexturesItMixes) {
  Morvek::DemoSys::IEntityFactory* pFactory = CPluginFactory::GetInstance().FindFactory("RenderTexture", false);
  ASSERT_NE(nullptr, pFactory);
  IEntity* pFirst = pFactory->Create();
  IEntity* pSecond = pFactory->Create();
  MixerModifier* p = Make<MixerModifier>("Effects\\Mixer");
  ASSERT_NE(nullptr, p);
  m_CEntities.pop_back();  // the complex releases it
  Morvek::DemoSys::CMVComplex CComplex;
  Morvek::DemoSys::CMVComplex::CVertex* pFirstVertex = CComplex.AddEntity(pFirst);
  CComplex.AddEntity(pSecond);
  Morvek::DemoSys::CMVComplex::CVertex* pMixerVertex = CComplex.AddEntity(p);
  modtest::SetParam(p, "Filename", "mix.fx");
  p->SetInput(0, static_cast<CRenderTextureModifier*>(pFirst)->GetOutput(0));
  p->SetInput(1, static_cast<CRenderTextureModifier*>(pSecond)->GetOutput(0));
  const int iTime = 1000;
  BeginFrame();
  p->Execute(&iTime);
  EndFrame();
  CRenderTextureModifier* pLiving = static_cast<CRenderTextureModifier*>(pSecond);
  ASSERT_TRUE(pLiving->IsSkipped());
  // One input goes, target and all: the mixer's slot is emptied first, and the living one
  // stays mixed (skipped under its complex).
  CComplex.ReleaseEntity(pFirstVertex);
  EXPECT_EQ(nullptr, p->GetInput(0));
  EXPECT_TRUE(pLiving->IsSkipped());
  BeginFrame();
  p->Execute(&iTime);
  EndFrame();
  // The mixer goes with one input freed and one alive: it must not reach into the freed
  // one, and the living one draws under its complex again.
  CComplex.ReleaseEntity(pMixerVertex);
  EXPECT_FALSE(pLiving->IsSkipped());
  CComplex.DestroyEntities();
}

}  // namespace
