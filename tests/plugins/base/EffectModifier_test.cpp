// The effect modifier base: the chain renderable -> "RenderTexture" -> effect executed in one
// frame with the timeline time in seconds, the "Enabled" switch undoing and redoing the
// redirection, a producer that is no render texture, disconnection, and the blend lists.
#include <gtest/gtest.h>

#include "demosys/MVComplex.h"
#include "engine/core/RenderTarget.h"
#include "engine/effects/Effect.h"
#include "framework/Data/MVEnum.h"
#include "framework/common/MVException.h"
#include "plugins/base/EffectModifier.h"
#include "plugins/base/RenderTextureModifier.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/plugins/base/ModifierTestSupport.h"
#include "tests/support/ThrownText.h"

namespace {

using Morvek::Data::Exceptions::CMVException;
using Morvek::DemoSys::CMVComplex;
using Morvek::Time::CMVGenInterval;
using modtest::CTestRenderableModifier;
using modtest::Trace;

// Writes its calls into the shared trace instead of drawing, so their order can be compared with
// that of the drawable. std::to_string prints six decimals, which is why the expected texts read
// "2.500000".
class CTestEffect : public vantor::IEffect {
 public:
  void Update(float fTime) override { Trace().push_back("effect update " + std::to_string(fTime)); }
  void Render(float fTime) override { Trace().push_back("effect render " + std::to_string(fTime)); }
  D3DMATRIX* GetWorldMatrix(float) override { return &m_Matrix; }
  vantor::Material* GetMaterial() override { return nullptr; }
  void SetMaterial(vantor::Material*) override {}
  D3DMATRIX m_Matrix = {};
};

class CTestEffectModifier : public EffectModifier {
 public:
  // With false, m_pEffect stays as the base class left it while m_pRenderable is still set, so a
  // test can tell which of the two the base relies on.
  explicit CTestEffectModifier(bool bWithEffect = true) : EffectModifier(nullptr) {
    if (bWithEffect) m_pEffect = &m_CEffect;
    m_pRenderable = &m_CEffect;
  }
  const Morvek::Data::CMVString* GetTypeName() override {
    static const Morvek::Data::CMVString s_CName("Test Effect");
    return &s_CName;
  }
  CTestEffect m_CEffect;
};

class EffectModifierTest : public enginetest::EngineFixture {
 protected:
  void SetUp() override {
    enginetest::EngineFixture::SetUp();
    // The trace is a static shared by all tests of the process, so entries of an earlier test
    // would otherwise show up here.
    Trace().clear();
    m_CScene.SetName("scene");
    m_pRT = modtest::Make<CRenderTextureModifier>("RenderTexture", &m_CRTHolder);
    ASSERT_TRUE(m_pRT);
    m_pRT->SetName("rt");
    m_CEffect.SetName("effect");
    m_pScene = m_CComplex.AddEntity(&m_CScene);
    m_pRTVertex = m_CComplex.AddEntity(m_pRT);
    m_pEffectVertex = m_CComplex.AddEntity(&m_CEffect);
  }
  void ConnectChain() {
    ASSERT_TRUE(m_CComplex.Connect(m_pScene, 0, m_pRTVertex, 0));
    ASSERT_TRUE(m_CComplex.Connect(m_pRTVertex, 0, m_pEffectVertex, 0));
    m_CComplex.UpdateEvaluationOrder();
  }
  // The entry is only handed on as the interval. Tests also run at 100 and 1000, outside its 2000
  // to 4000, and still expect drawing.
  void ExecuteAt(int iTime) { m_CComplex.Execute(false, &m_CEntry, &iTime); }

  // The order of these members decides the teardown, which runs backwards: first the complex, then
  // the effect, the render texture and last the scene. Each user of an input is thus gone before
  // the input itself.
  CTestRenderableModifier m_CScene{nullptr};
  modtest::EntityPtr m_CRTHolder;
  CRenderTextureModifier* m_pRT = nullptr;
  CTestEffectModifier m_CEffect;
  CMVGenInterval<int> m_CEntry{2000, 4000};
  CMVComplex m_CComplex;
  CMVComplex::CVertex* m_pScene = nullptr;
  CMVComplex::CVertex* m_pRTVertex = nullptr;
  CMVComplex::CVertex* m_pEffectVertex = nullptr;
};

TEST_F(EffectModifierTest, TheChainDrawsIntoTheTargetRightBeforeTheEffect) {
  ConnectChain();
  // The effect now drives the render texture, so the complex must pass over it; otherwise the
  // scene would be drawn a second time in the frame.
  EXPECT_TRUE(m_pRT->IsSkipped());
  EXPECT_EQ(m_pRT->GetTarget(), m_CEffect.m_pInputTarget);
  EXPECT_EQ(m_pRT->GetTarget(), m_CEffect.m_CEffect.m_pInput);
  EXPECT_FALSE(m_CEffect.IsSkipped());

  ExecuteAt(2500);
  // 2500 ms arrive as 2.5 seconds, not as the 0.5 since the start of the entry. The input has to
  // be drawn before the effect runs, because the effect reads the finished target.
  const std::vector<std::string> kExpected = {"drawable", "effect update 2.500000", "effect render 2.500000"};
  EXPECT_EQ(kExpected, Trace());
  ASSERT_EQ(1u, m_CScene.m_CDrawable.m_CCalls.size());
  EXPECT_EQ(m_pRT->GetTarget(), m_CScene.m_CDrawable.m_CCalls[0].pTarget);
  EXPECT_EQ(&m_CEntry, m_CScene.m_CDrawable.m_CCalls[0].pInterval);
}

TEST_F(EffectModifierTest, EnabledOffShowsTheUnprocessedPictureAndOnRestoresTheChain) {
  ConnectChain();
  // The second round shows that switching on again restores a state from which switching off works
  // just as before.
  for (int iRound = 0; iRound < 2; ++iRound) {
    SCOPED_TRACE(iRound);
    modtest::SetParam(&m_CEffect, "Enabled", "false");
    EXPECT_TRUE(m_CEffect.IsSkipped());
    EXPECT_FALSE(m_pRT->IsEnabled());
    EXPECT_FALSE(m_CScene.IsSkipped());
    EXPECT_EQ(nullptr, m_CScene.m_CDrawable.m_pRenderTarget);
    Trace().clear();
    ExecuteAt(2500);
    // Only the scene draws now, executed by the complex itself, and the null target stands for the
    // back buffer.
    EXPECT_EQ(std::vector<std::string>{"drawable"}, Trace());
    EXPECT_EQ(nullptr, m_CScene.m_CDrawable.m_CCalls.back().pTarget);

    modtest::SetParam(&m_CEffect, "Enabled", "true");
    EXPECT_FALSE(m_CEffect.IsSkipped());
    EXPECT_TRUE(m_pRT->IsEnabled());
    EXPECT_TRUE(m_pRT->IsSkipped());
    EXPECT_TRUE(m_CScene.IsSkipped());
    EXPECT_EQ(m_pRT->GetTarget(), m_CScene.m_CDrawable.m_pRenderTarget);
    Trace().clear();
    ExecuteAt(2500);
    // The three entries are the drawable, the effect's update and its render, as in an untouched
    // chain.
    EXPECT_EQ(3u, Trace().size());
  }
}

TEST_F(EffectModifierTest, DisconnectingHandsTheRenderTextureBackToItsComplex) {
  ConnectChain();
  m_CEffect.SetInput(0, nullptr);
  EXPECT_FALSE(m_pRT->IsSkipped());
  EXPECT_EQ(nullptr, m_CEffect.m_pInputTarget);
  EXPECT_EQ(nullptr, m_CEffect.m_CEffect.m_pInput);
  // The render texture still draws its input into its target, now under the complex.
  Trace().clear();
  ExecuteAt(1000);
  // The effect still runs without an input. The drawable comes last because the render texture is
  // no longer pulled by the effect and takes its own turn in the complex.
  EXPECT_EQ(std::vector<std::string>({"effect update 1.000000", "effect render 1.000000", "drawable"}), Trace());
  EXPECT_EQ(m_pRT->GetTarget(), m_CScene.m_CDrawable.m_CCalls.back().pTarget);
}

TEST_F(EffectModifierTest, TwoEffectsOnOneTargetEachDrawTheInput) {
  ConnectChain();
  CTestEffectModifier CSecond;
  CSecond.SetName("second");
  CMVComplex::CVertex* pSecond = m_CComplex.AddEntity(&CSecond);
  ASSERT_TRUE(m_CComplex.Connect(m_pRTVertex, 0, pSecond, 0));
  m_CComplex.UpdateEvaluationOrder();
  ExecuteAt(100);
  // Each effect pulls the shared render texture for itself, so the scene is drawn twice, and two
  // effects with three entries each give six.
  EXPECT_EQ(2u, m_CScene.m_CDrawable.m_CCalls.size());
  EXPECT_EQ(6u, Trace().size());
}

TEST_F(EffectModifierTest, ATargetFromAnotherProducerIsRefusedAfterBeingStored) {
  vantor::RenderTarget CForeign("<foreign>", 4, 4, false);
  CForeign.SetProducer(&m_CScene);
  // The exception comes only after the target has been stored. The next two checks pin this down:
  // both the input slot and the effect hold the foreign target although SetInput threw.
  EXPECT_EQ("UpdateEnabled could not access the input expected of type RenderTextureModifier.",
            testsupport::ThrownText([&] { m_CEffect.SetInput(0, &CForeign); }));
  EXPECT_EQ(static_cast<Morvek::DemoSys::IModifierData*>(&CForeign), m_CEffect.GetInput(0));
  EXPECT_EQ(&CForeign, m_CEffect.m_CEffect.m_pInput);
  // The switch has to reach the producer as a render texture too, so it fails as long as the
  // foreign target is connected.
  EXPECT_THROW(modtest::SetParam(&m_CEffect, "Enabled", "false"), CMVException);
  // The foreign target is a local and dies before the fixture's effect, so the slot must be
  // emptied here. Letting go must neither throw nor leave the scene skipped.
  m_CEffect.SetInput(0, nullptr);
  EXPECT_FALSE(m_CScene.IsSkipped());
}

TEST_F(EffectModifierTest, WithoutEffectTheInputIsOnlyStoredAndNothingIsDrawn) {
  CTestEffectModifier CBare(false);
  CBare.SetInput(0, m_pRT->GetTarget());
  EXPECT_FALSE(m_pRT->IsSkipped());
  // Without an effect the render texture is not taken over: it keeps running under its complex and
  // no input target is noted.
  EXPECT_EQ(nullptr, CBare.m_pInputTarget);
  const int iTime = 100;
  EXPECT_TRUE(CBare.Execute(&iTime));
  EXPECT_TRUE(Trace().empty());
}

TEST_F(EffectModifierTest, DestroyingTheEffectLetsTheRenderTextureRunAgain) {
  {
    // The effect ends at the brace with its input still connected, so its destructor has to clear
    // the skip flag it had set on the render texture.
    CTestEffectModifier CGoing;
    CGoing.SetInput(0, m_pRT->GetTarget());
    EXPECT_TRUE(m_pRT->IsSkipped());
  }
  EXPECT_FALSE(m_pRT->IsSkipped());
  // A render texture released first lets the effect go first, so the effect's end touches
  // nothing.
  std::unique_ptr<CTestEffectModifier> pEffect(new CTestEffectModifier());
  CMVComplex::CVertex* pEffectVertex = m_CComplex.AddEntity(pEffect.get());
  pEffect->SetInput(0, m_pRT->GetTarget());
  m_CComplex.ReleaseEntity(m_pRTVertex);
  // The complex has already released the render texture, so the holder must drop its pointer
  // without releasing it a second time.
  m_CRTHolder.release();
  EXPECT_EQ(nullptr, pEffect->GetInput(0));
  EXPECT_EQ(nullptr, pEffect->m_pInputTarget);
  // The effect belongs to the unique_ptr, not to the complex. Emptying the vertex before removing
  // it keeps the complex away from the entity, which is then destroyed once, by reset().
  pEffectVertex->m_Data = nullptr;
  m_CComplex.RemoveVertex(pEffectVertex);
  pEffect.reset();
}

TEST(FillBlendEnums, ShortNamesWithSourceAlphaInverseSourceAlphaAndAdd) {
  Morvek::Data::CMVEnum CSource, CDest, COp;
  FillBlendEnums(&CSource, &CDest, &COp);
  EXPECT_STREQ("Src Alpha", CSource.ToString());
  EXPECT_STREQ("Inv Src Alpha", CDest.ToString());
  EXPECT_STREQ("Add", COp.ToString());
  // The values are those of the Direct3D 9 blend constants, where source alpha is 5, inverse
  // source alpha is 6 and the add operation is 1.
  EXPECT_EQ(5, CSource.GetValue());
  EXPECT_EQ(6, CDest.GetValue());
  EXPECT_EQ(1, COp.GetValue());
  EXPECT_STREQ("Add,Subtract,Reverse Substract,Minimum,Maximum", COp.GetRange());
  const char* const kFactors[] = {"Zero",          "One",          "Src Color",      "Inv Src Color",      "Src Alpha",
                                  "Inv Src Alpha", "Dst Alpha",    "Inv Dst Alpha",  "Dst Color",          "Inv Dst Color",
                                  "Src Alpha Sat", "Both Src Alpha", "Both Inv Src Alpha", "Blend Factor", "Inv Blend Factor"};
  // Direct3D numbers its blend factors from 1, so the name at index i must give i + 1: "Zero"
  // gives 1 and "Inv Blend Factor" gives 15. Both lists have to accept the full set.
  for (int i = 0; i < 15; ++i) {
    SCOPED_TRACE(kFactors[i]);
    CSource.FromString(kFactors[i]);
    CDest.FromString(kFactors[i]);
    EXPECT_EQ(i + 1, CSource.GetValue());
    EXPECT_EQ(i + 1, CDest.GetValue());
  }
}

}  // namespace
