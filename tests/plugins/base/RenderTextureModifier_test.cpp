// The renderable-modifier base and the "RenderTexture" modifier: drawing with absolute
// seconds, redirection into the target with the skip flag on connect and disconnect, the
// Enabled switch, target parameters, names and undoing the redirection on destruction.
#include <gtest/gtest.h>

#include "demosys/MVComplex.h"
#include "engine/core/RenderTarget.h"
#include "framework/common/MVException.h"
#include "plugins/base/RenderTextureModifier.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/plugins/base/ModifierTestSupport.h"

namespace {

using Morvek::DemoSys::CMVComplex;
using Morvek::Time::CMVGenInterval;
using modtest::CTestRenderableModifier;

TEST(AbstractRenderableModifier, DrawsItsDrawableWithTheAbsoluteDemoTime) {
  // Without a drawable, executing succeeds and draws nothing.
  CTestRenderableModifier CWithout(nullptr, false);
  const int iTime = 2500;
  EXPECT_TRUE(CWithout.Execute(&iTime));
  EXPECT_TRUE(CWithout.m_CDrawable.m_CCalls.empty());

  CTestRenderableModifier C(nullptr);
  // The entry starts at 2000, so a time relative to it would be 0.5 at 2500 ms. The expected 2.5
  // shows that the drawable gets demo time, while the interval is passed along separately.
  CMVGenInterval<int> CEntry(2000, 4000);
  C.SetInterval(&CEntry);
  EXPECT_TRUE(C.Execute(&iTime));
  ASSERT_EQ(1u, C.m_CDrawable.m_CCalls.size());
  EXPECT_EQ(2.5f, C.m_CDrawable.m_CCalls[0].fTime);
  EXPECT_EQ(&CEntry, C.m_CDrawable.m_CCalls[0].pInterval);

  // The modifier is its own output; the data's producer is the entity.
  Morvek::DemoSys::IModifierData* pData = C.GetOutput(0);
  EXPECT_STREQ("class vantor::IAbstractRenderableModifier", pData->GetDataType()->GetName()->c_str());
  // The modifier has several base classes at different addresses, so the cast selects the IEntity
  // part before the pointers are compared.
  EXPECT_EQ(static_cast<Morvek::DemoSys::IEntity*>(&C), pData->GetProducer());
  EXPECT_EQ(C.GetAnimatable(), pData->GetAnimatable());
}

// Taking the modifier as an input changes three flags together: its own drawing flag, the
// m_IsInput value and the flag of its drawable. ReleaseAsInput has to restore all three, or the
// modifier would stay silent after being disconnected.
TEST(AbstractRenderableModifier, TakenAsInputAndLetGoRestoresItsFlags) {
  CTestRenderableModifier C(nullptr);
  C.TakeAsInput();
  EXPECT_FALSE(C.m_bDrawsItself);
  EXPECT_TRUE(C.m_IsInput.GetValue());
  EXPECT_TRUE(C.m_CDrawable.m_bIsInput);
  C.ReleaseAsInput();
  EXPECT_TRUE(C.m_bDrawsItself);
  EXPECT_FALSE(C.m_IsInput.GetValue());
  EXPECT_FALSE(C.m_CDrawable.m_bIsInput);
}

class RenderTextureTest : public enginetest::EngineFixture {
 protected:
  void SetUp() override {
    enginetest::EngineFixture::SetUp();
    modtest::Trace().clear();
  }
  // The holder owns the modifier, and the returned pointer is good only as long as the holder
  // keeps it. It is null if the factory is missing or makes another type, so callers check it
  // before use.
  CRenderTextureModifier* MakeRenderTexture(modtest::EntityPtr* pHolder) {
    return modtest::Make<CRenderTextureModifier>("RenderTexture", pHolder);
  }
};

TEST_F(RenderTextureTest, TargetsAreNumberedByACounterThatNeverGoesDown) {
  // Other tests of the same process may already have made render textures, so names are compared
  // relative to the counter's present value. If it is 7, the first three get 7, 8 and 9, and the
  // one made after C1 is released gets 10, not the freed 8.
  const unsigned int uFirst = CRenderTextureModifier::GetCounter();
  modtest::EntityPtr C0, C1, C2, C3;
  CRenderTextureModifier* p0 = MakeRenderTexture(&C0);
  CRenderTextureModifier* p1 = MakeRenderTexture(&C1);
  // This one only moves the counter on, so its pointer is not kept.
  MakeRenderTexture(&C2);
  ASSERT_TRUE(p0 && p1);
  EXPECT_EQ("<RENDERTEXTURE" + std::to_string(uFirst) + ">", std::string(p0->m_CName.c_str()));
  EXPECT_EQ("<RENDERTEXTURE" + std::to_string(uFirst + 1) + ">", std::string(p1->m_CName.c_str()));
  EXPECT_EQ(std::string(p1->m_CName.c_str()), modtest::GetParam(p1, "Name"));
  C1.reset();
  CRenderTextureModifier* p3 = MakeRenderTexture(&C3);
  EXPECT_EQ("<RENDERTEXTURE" + std::to_string(uFirst + 3) + ">", std::string(p3->m_CName.c_str()));

  // The target is the only output, published under its name and produced by the modifier.
  ASSERT_EQ(1u, p0->GetNumOutputs());
  vantor::RenderTarget* pTarget = p0->GetTarget();
  EXPECT_EQ(static_cast<Morvek::DemoSys::IModifierData*>(pTarget), p0->GetOutput(0));
  EXPECT_EQ(static_cast<Morvek::DemoSys::IEntity*>(p0), pTarget->GetProducer());
  EXPECT_STREQ("class vantor::RenderTarget", pTarget->GetDataType()->GetName()->c_str());
  EXPECT_EQ(512, pTarget->GetWidth());
  EXPECT_EQ(512, pTarget->GetHeight());
  EXPECT_TRUE(pTarget->HasDepth());
  // The target must also be reachable through the texture manager under its own name, which is how
  // it is published to others.
  EXPECT_NE(nullptr, vantor::TextureManager::GetInstance()->Get(pTarget->GetTargetName()));
  EXPECT_TRUE(p0->AcceptsTypeName("class vantor::IAbstractRenderableModifier"));
}

TEST_F(RenderTextureTest, ConnectingRedirectsAndSkipsTheInputDisconnectingUndoesIt) {
  // The scene is declared before the holder and the complex, so it is destroyed after both and is
  // still there when the render texture lets go of it.
  CTestRenderableModifier CScene(nullptr);
  CScene.SetName("scene");
  modtest::EntityPtr CHolder;
  CRenderTextureModifier* pRT = MakeRenderTexture(&CHolder);
  ASSERT_TRUE(pRT);
  pRT->SetName("rt");
  CMVComplex CComplex;
  CMVComplex::CVertex* pSceneVertex = CComplex.AddEntity(&CScene);
  CMVComplex::CVertex* pRTVertex = CComplex.AddEntity(pRT);
  ASSERT_TRUE(CComplex.Connect(pSceneVertex, 0, pRTVertex, 0));
  CComplex.UpdateEvaluationOrder();

  // Connecting has three effects: the drawable is pointed at the target, the scene is skipped by
  // its complex, and the render texture remembers the drawable it has to run.
  EXPECT_EQ(pRT->GetTarget(), CScene.m_CDrawable.m_pRenderTarget);
  EXPECT_TRUE(CScene.IsSkipped());
  EXPECT_EQ(&CScene.m_CDrawable, pRT->m_pInputRenderable);

  // The complex skips the scene; the render texture runs it with its own interval.
  CMVGenInterval<int> CEntry(2000, 4000);
  const int iTime = 2500;
  CComplex.Execute(false, &CEntry, &iTime);
  // Exactly one call means that only the render texture ran the scene; a turn of its own in the
  // complex would have added a second.
  ASSERT_EQ(1u, CScene.m_CDrawable.m_CCalls.size());
  EXPECT_EQ(2.5f, CScene.m_CDrawable.m_CCalls[0].fTime);
  EXPECT_EQ(pRT->GetTarget(), CScene.m_CDrawable.m_CCalls[0].pTarget);
  EXPECT_EQ(&CEntry, CScene.m_CDrawable.m_CCalls[0].pInterval);

  // The slot is emptied on the modifier directly, so the redirection has to be undone by SetInput
  // itself and not by the complex.
  pRT->SetInput(0, nullptr);
  EXPECT_FALSE(CScene.IsSkipped());
  EXPECT_EQ(nullptr, CScene.m_CDrawable.m_pRenderTarget);
  EXPECT_EQ(nullptr, pRT->m_pInputRenderable);
  // Slot 0 must be the current target again, otherwise later drawing would still land in the
  // texture.
  EXPECT_EQ(Core()->GetTarget(0), Core()->GetCurrentTarget());
  CComplex.Execute(false, &CEntry, &iTime);
  // The count rises by one only: the complex executes the scene again, and the render texture
  // without an input adds nothing.
  ASSERT_EQ(2u, CScene.m_CDrawable.m_CCalls.size());
  EXPECT_EQ(nullptr, CScene.m_CDrawable.m_CCalls[1].pTarget);
  // Nothing connected: executing does nothing and succeeds.
  EXPECT_TRUE(pRT->Execute(&iTime));
  EXPECT_EQ(2u, CScene.m_CDrawable.m_CCalls.size());
}

TEST_F(RenderTextureTest, SwitchingOffGivesTheInputBackToTheBackBufferAndItsComplex) {
  modtest::EntityPtr CHolder;
  CRenderTextureModifier* pRT = MakeRenderTexture(&CHolder);
  ASSERT_TRUE(pRT);
  // With nothing connected only the flag changes.
  pRT->SetEnabled(false);
  EXPECT_FALSE(pRT->IsEnabled());
  pRT->SetEnabled(true);

  CTestRenderableModifier CScene(nullptr);
  pRT->SetInput(0, &CScene);
  struct Step { bool bOn; bool bSkipped; bool bRedirected; };
  // Each state is requested twice in a row, and the repeated request must leave the same result.
  // The first step starts from the connected and enabled state, where the input is skipped and
  // redirected.
  const Step kSteps[] = {{false, false, false}, {false, false, false}, {true, true, true}, {true, true, true}};
  for (const Step& s : kSteps) {
    SCOPED_TRACE(s.bOn ? "on" : "off");
    pRT->SetEnabled(s.bOn);
    EXPECT_EQ(s.bOn, pRT->IsEnabled());
    EXPECT_EQ(s.bSkipped, CScene.IsSkipped());
    EXPECT_EQ(s.bRedirected ? pRT->GetTarget() : nullptr, CScene.m_CDrawable.m_pRenderTarget);
  }
  // A second "off" changes nothing, even after the scene was taken back by hand.
  pRT->SetEnabled(false);
  CScene.SetSkip(true);
  // If this call let go of the input again, it would clear the skip flag set by hand just above.
  pRT->SetEnabled(false);
  EXPECT_TRUE(CScene.IsSkipped());
  // The input goes before the render texture: its slot is emptied first, as a complex does.
  pRT->SetInput(0, nullptr);
}

TEST_F(RenderTextureTest, TargetParametersRecreateOnlyOnChangeAndClearColourArrivesOnEdit) {
  modtest::EntityPtr CHolder;
  // The engine colour has to be set before the render texture is made, because the target takes it
  // over on creation.
  Core()->SetClearColor(0xFF102030);
  CRenderTextureModifier* pRT = MakeRenderTexture(&CHolder);
  ASSERT_TRUE(pRT);
  vantor::RenderTarget* pTarget = pRT->GetTarget();
  // A new target clears with the engine's colour, not with "Clear-Color".
  EXPECT_EQ(0xFF102030u, pTarget->GetClearColor());
  EXPECT_EQ("0", modtest::GetParam(pRT, "Clear-Color"));

  const int iSlot = pTarget->GetSlot();
  IDirect3DSurface9* pSurface = Core()->GetTarget(iSlot)->m_pColorSurface;
  // 512 is already the width, so the surface pointer must stay the same: writing an equal value
  // must not recreate the target.
  modtest::SetParam(pRT, "Width", "512");
  EXPECT_EQ(pSurface, Core()->GetTarget(pTarget->GetSlot())->m_pColorSurface);
  modtest::SetParam(pRT, "Width", "64");
  EXPECT_EQ(64, pTarget->GetWidth());
  // Changing one side must leave the other as it was.
  EXPECT_EQ(512, pTarget->GetHeight());
  modtest::SetParam(pRT, "Z-Buffer", "false");
  EXPECT_FALSE(pTarget->HasDepth());
  // The target keeps its name through every recreation.
  EXPECT_NE(nullptr, pTarget->GetTexture());

  modtest::SetParam(pRT, "Clear-Color", "4278255360");  // 0xFF00FF00
  EXPECT_EQ(0xFF00FF00u, pTarget->GetClearColor());
  // The parameter showed "0" at the start without the target using it. Writing "0" now is an edit,
  // so this time it does reach the target and replaces the green.
  modtest::SetParam(pRT, "Clear-Color", "0");
  EXPECT_EQ(0x00000000u, pTarget->GetClearColor());
}

// A screen fraction sizes the target from the back buffer (16 x 12 here), over Width and
// Height, from the change on and when an input connects; 0 gives Width and Height back.
TEST_F(RenderTextureTest, ScreenFractionSizesTheTargetFromTheBackBuffer) {
  modtest::EntityPtr CHolder;
  CRenderTextureModifier* pRT = MakeRenderTexture(&CHolder);
  ASSERT_TRUE(pRT);
  modtest::SetParam(pRT, "Width", "40");
  modtest::SetParam(pRT, "Height", "30");
  const struct {
    const char* pszFraction;
    int iWidth, iHeight;
  } kCases[] = {{"1", 16, 12}, {"0.5", 8, 6}, {"0.01", 2, 2}, {"0", 40, 30}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pszFraction);
    modtest::SetParam(pRT, "Screen Fraction", c.pszFraction);
    vantor::RenderTarget* pTarget = pRT->GetTarget();
    EXPECT_EQ(c.iWidth, pTarget->GetWidth());
    EXPECT_EQ(c.iHeight, pTarget->GetHeight());
    // The size is also read from the engine's slot, so a target that only changed its own figures
    // without being recreated would fail.
    EXPECT_EQ(c.iWidth, static_cast<int>(Core()->GetTarget(pTarget->GetSlot())->m_iWidth));
  }
  modtest::SetParam(pRT, "Screen Fraction", "1");
  // An input without a drawable is enough here, since only the act of connecting matters for the
  // size.
  CTestRenderableModifier CInput(nullptr, false);
  pRT->SetInput(0, &CInput);
  EXPECT_EQ(16, pRT->GetTarget()->GetWidth());
  // The input is destroyed before the holder, so the render texture must not keep a pointer to it.
  pRT->SetInput(0, nullptr);
}

TEST_F(RenderTextureTest, AnInputWithoutDrawableIsOnlyStored) {
  modtest::EntityPtr CHolder;
  CRenderTextureModifier* pRT = MakeRenderTexture(&CHolder);
  ASSERT_TRUE(pRT);
  CTestRenderableModifier CEmpty(nullptr, false);
  pRT->SetInput(0, &CEmpty);
  // GetInput returns the data interface, so the cast leads back to the modifier before the
  // addresses are compared.
  EXPECT_EQ(&CEmpty, static_cast<CTestRenderableModifier*>(pRT->GetInput(0)));
  EXPECT_FALSE(CEmpty.IsSkipped());
  EXPECT_EQ(nullptr, pRT->m_pInputRenderable);
  const int iTime = 100;
  EXPECT_TRUE(pRT->Execute(&iTime));
  // Connecting did not set the skip flag, so it is set by hand. Switching off still has to clear
  // it, which shows that this step does not depend on the input having a drawable.
  CEmpty.SetSkip(true);
  pRT->SetEnabled(false);
  EXPECT_FALSE(CEmpty.IsSkipped());
  pRT->SetInput(0, nullptr);
}

TEST_F(RenderTextureTest, DestructionAndReplacementGiveTheInputItsBackBufferBack) {
  // Both inputs are declared outside the inner block, so they outlive the render texture and can
  // be examined after its end.
  CTestRenderableModifier CFirst(nullptr), CSecond(nullptr);
  {
    modtest::EntityPtr CHolder;
    CRenderTextureModifier* pRT = MakeRenderTexture(&CHolder);
    ASSERT_TRUE(pRT);
    pRT->SetInput(0, &CFirst);
    // The second input replaces the first without a null in between, so SetInput has to let go of
    // the old one before it takes the new one.
    pRT->SetInput(0, &CSecond);
    EXPECT_FALSE(CFirst.IsSkipped());
    EXPECT_EQ(nullptr, CFirst.m_CDrawable.m_pRenderTarget);
    EXPECT_TRUE(CSecond.IsSkipped());
    EXPECT_EQ(pRT->GetTarget(), CSecond.m_CDrawable.m_pRenderTarget);
  }
  // The render texture was released at the brace with this input still connected. Its destructor
  // has to clear the skip flag and the redirection, or the drawable would keep a pointer to a
  // target that no longer exists.
  EXPECT_FALSE(CSecond.IsSkipped());
  EXPECT_EQ(nullptr, CSecond.m_CDrawable.m_pRenderTarget);

  // An input released first is let go first: the render texture's end touches nothing.
  modtest::EntityPtr CHolder;
  CRenderTextureModifier* pRT = MakeRenderTexture(&CHolder);
  Morvek::DemoSys::CMVEntitityFactory<CTestRenderableModifier> CFactory;
  CMVComplex CComplex;
  // This input comes from a factory because ReleaseEntity ends its life, which must not happen to
  // an object on the stack.
  CMVComplex::CVertex* pGone = CComplex.AddEntity(CFactory.Create());
  // The complex takes over the render texture here, so the holder gives up its pointer; pRT only
  // observes from now on and is valid until DestroyEntities.
  CMVComplex::CVertex* pRTVertex = CComplex.AddEntity(CHolder.release());
  ASSERT_TRUE(CComplex.Connect(pGone, 0, pRTVertex, 0));
  // Releasing the input must first empty the slots connected to it. The two checks that follow
  // make sure that neither the slot nor the remembered drawable still points at the released
  // entity.
  CComplex.ReleaseEntity(pGone);
  EXPECT_EQ(nullptr, pRT->GetInput(0));
  EXPECT_EQ(nullptr, pRT->m_pInputRenderable);
  CComplex.DestroyEntities();
}

}  // namespace
