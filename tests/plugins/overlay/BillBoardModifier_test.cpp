// The "Overlay" modifier: a picture from an in-memory data pack drawn over the viewport with
// its parameters' geometry, colour, blending and addressing (draw records and pixels), and a
// render target's picture shown through a connected renderable modifier.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/Material.h"
#include "engine/core/RenderTarget.h"
#include "framework/io/MVStreamDispatcher.h"
#include "plugins/base/RenderTextureModifier.h"
#include "plugins/overlay/BillBoardModifier.h"
#include "tests/engine/effects/EffectsTestSupport.h"
#include "tests/plugins/base/ModifierTestSupport.h"
#include "tests/support/RarStoredWriter.h"

namespace {

namespace pt = platform::testing;
using modtest::CTestRenderableModifier;

class OverlayModifierTest : public enginetest::EngineFixture {
 protected:
  void SetUp() override {
    enginetest::EngineFixture::SetUp();
    m_CPack = testsupport::RarStoredWriter()
                  .Add("pics\\white.bmp", enginetest::Bmp24(2, 2, 0xFFFFFF))
                  .Add("green.bmp", enginetest::Bmp24(2, 2, 0x00FF00))
                  .Add("blue.bmp", enginetest::Bmp24(2, 2, 0x0000FF))
                  .Add("red.bmp", enginetest::Bmp24(2, 2, 0xFF0000))
                  .Build();
    Morvek::DemoSys::CMVStreamDispatcher::GetInstance().Init(reinterpret_cast<const char*>(m_CPack.data()), 2,
                                                             static_cast<int>(m_CPack.size()));
    modtest::Trace().clear();
  }
  void TearDown() override {
    Morvek::DemoSys::CMVStreamDispatcher::GetInstance().Init(nullptr, 1, 0);
    enginetest::EngineFixture::TearDown();
  }
  // One frame at that timeline time; the draws it made.
  std::vector<platform::d3d9::DrawRecord> Frame(Morvek::DemoSys::IEntity* pEntity, int iTime = 0) {
    Core()->SetClearColor(0xFF000000);
    Core()->MVBeginRender(true);
    pt::ClearD3D9Records(Device());
    pEntity->Execute(&iTime);
    Core()->MVEndRender(false);
    return pt::Draws(Device());
  }
  pt::Image BackBuffer() { return pt::ReadSurface(Core()->GetTarget(0)->m_pColorSurface); }

  std::vector<uint8_t> m_CPack;
};

TEST_F(OverlayModifierTest, APictureFromThePackCoversTheViewportWithSourceAlphaBlending) {
  modtest::EntityPtr CHolder;
  CBillBoardModifier* p = modtest::Make<CBillBoardModifier>("Overlay", &CHolder);
  ASSERT_TRUE(p);
  modtest::SetParam(p, "Filename", "pics\\white.bmp");
  EXPECT_EQ(static_cast<Morvek::DemoSys::IModifierData*>(p), p->GetOutput(0));

  std::vector<platform::d3d9::DrawRecord> CDraws = Frame(p);
  ASSERT_EQ(1u, CDraws.size());
  const platform::d3d9::DrawRecord& CDraw = CDraws[0];
  EXPECT_EQ(D3DPT_TRIANGLESTRIP, CDraw.type);
  EXPECT_EQ(1u, CDraw.state->renderStates[D3DRS_ALPHABLENDENABLE]);
  EXPECT_EQ(static_cast<DWORD>(D3DBLEND_SRCALPHA), CDraw.state->renderStates[D3DRS_SRCBLEND]);
  EXPECT_EQ(static_cast<DWORD>(D3DBLEND_INVSRCALPHA), CDraw.state->renderStates[D3DRS_DESTBLEND]);
  EXPECT_EQ(static_cast<DWORD>(D3DBLENDOP_ADD), CDraw.state->renderStates[D3DRS_BLENDOP]);
  vantor::ITexture* pTexture = static_cast<vantor::ITexture*>(vantor::TextureManager::GetInstance()->Get("pics\\white.bmp"));
  ASSERT_NE(nullptr, pTexture);
  EXPECT_EQ(pTexture->GetTexture(), CDraw.state->textures[0]);
  ASSERT_EQ(1u, CDraw.streams.size());
  const vantor::Overlay::_sVertex* pVertices = reinterpret_cast<const vantor::Overlay::_sVertex*>(CDraw.streams[0].bytes.data());
  EXPECT_EQ(-0.5f, pVertices[0].x);
  EXPECT_EQ(15.5f, pVertices[3].x);
  EXPECT_EQ(11.5f, pVertices[3].y);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(0xFFFFFFFFu, pVertices[i].color) << i;

  pt::Image CImage = BackBuffer();
  EXPECT_EQ(0xFFFFFFu, CImage.At(0, 0) & 0xFFFFFFu);
  EXPECT_EQ(0xFFFFFFu, CImage.At(15, 11) & 0xFFFFFFu);
}

TEST_F(OverlayModifierTest, ColourAndAlphaParametersTintAndBlendThePicture) {
  modtest::EntityPtr CHolder;
  CBillBoardModifier* p = modtest::Make<CBillBoardModifier>("Overlay", &CHolder);
  ASSERT_TRUE(p);
  modtest::SetParam(p, "Filename", "pics\\white.bmp");
  modtest::SetParam(p, "Color", "4294901760");  // opaque red
  Frame(p);
  EXPECT_EQ(0xFF0000u, BackBuffer().At(5, 5) & 0xFFFFFFu);

  // Half alpha over black: half red. "Color" set again afterwards brings its own alpha back.
  modtest::SetParam(p, "Alpha", "0.5");
  std::vector<platform::d3d9::DrawRecord> CDraws = Frame(p);
  ASSERT_EQ(1u, CDraws.size());
  const vantor::Overlay::_sVertex* pVertices =
      reinterpret_cast<const vantor::Overlay::_sVertex*>(CDraws[0].streams[0].bytes.data());
  EXPECT_EQ(0x7FFF0000u, pVertices[0].color);
  const D3DCOLOR Half = BackBuffer().At(5, 5);
  EXPECT_NEAR(0x7F, static_cast<int>((Half >> 16) & 0xFF), 2);
  EXPECT_EQ(0u, Half & 0xFFFFu);
  modtest::SetParam(p, "Color", "4294901760");
  CDraws = Frame(p);
  EXPECT_EQ(0xFFFF0000u, reinterpret_cast<const vantor::Overlay::_sVertex*>(CDraws[0].streams[0].bytes.data())[0].color);
}

TEST_F(OverlayModifierTest, GeometryBlendAndAddressParametersReachTheDraw) {
  modtest::EntityPtr CHolder;
  CBillBoardModifier* p = modtest::Make<CBillBoardModifier>("Overlay", &CHolder);
  ASSERT_TRUE(p);
  modtest::SetParam(p, "Angle", "90");
  const vantor::Overlay* pDrawn = dynamic_cast<const vantor::Overlay*>(p->m_pRenderable);
  ASSERT_NE(nullptr, pDrawn);
  EXPECT_EQ(1.5707964f, pDrawn->m_Angle.GetValue());
  modtest::SetParam(p, "Angle", "0");
  modtest::SetParam(p, "X-Scale", "0.5");
  modtest::SetParam(p, "X-Scale Center", "1");
  modtest::SetParam(p, "UV Width", "2");
  modtest::SetParam(p, "U Address Mode", "Clamp");
  modtest::SetParam(p, "V Address Mode", "Mirror");
  modtest::SetParam(p, "Source blend mode", "One");
  modtest::SetParam(p, "Dest blend mode", "One");
  modtest::SetParam(p, "Blend operation", "Reverse Sub");
  modtest::SetParam(p, "Enable Alphablending", "false");
  std::vector<platform::d3d9::DrawRecord> CDraws = Frame(p);
  ASSERT_EQ(1u, CDraws.size());
  const platform::d3d9::DrawRecord& CDraw = CDraws[0];
  const vantor::Overlay::_sVertex* pVertices = reinterpret_cast<const vantor::Overlay::_sVertex*>(CDraw.streams[0].bytes.data());
  EXPECT_EQ(-0.5f, pVertices[0].x);
  EXPECT_EQ(7.5f, pVertices[1].x);
  EXPECT_EQ(2.0f, pVertices[1].u);
  EXPECT_EQ(static_cast<DWORD>(D3DTADDRESS_CLAMP), CDraw.state->samplerStates[0][D3DSAMP_ADDRESSU]);
  EXPECT_EQ(static_cast<DWORD>(D3DTADDRESS_MIRROR), CDraw.state->samplerStates[0][D3DSAMP_ADDRESSV]);
  EXPECT_EQ(0u, CDraw.state->renderStates[D3DRS_ALPHABLENDENABLE]);
  vantor::Material* pMaterial = p->GetMaterial();
  EXPECT_EQ(D3DBLEND_ONE, pMaterial->m_SrcBlend);
  EXPECT_EQ(D3DBLEND_ONE, pMaterial->m_DestBlend);
  EXPECT_EQ(D3DBLENDOP_REVSUBTRACT, pMaterial->m_BlendOp);
  EXPECT_FALSE(pMaterial->m_bAlphaBlending);
}

TEST_F(OverlayModifierTest, AConnectedRenderTargetIsShownAndItsInputDrawnFirst) {
  CTestRenderableModifier CScene(nullptr);
  modtest::EntityPtr CRTHolder, CHolder;
  CRenderTextureModifier* pRT = modtest::Make<CRenderTextureModifier>("RenderTexture", &CRTHolder);
  CBillBoardModifier* p = modtest::Make<CBillBoardModifier>("Overlay", &CHolder);
  ASSERT_TRUE(pRT && p);
  pRT->SetInput(0, &CScene);
  p->SetInput(0, &CScene);
  EXPECT_FALSE(CScene.m_bDrawsItself);
  EXPECT_TRUE(CScene.m_IsInput.GetValue());
  EXPECT_TRUE(CScene.m_CDrawable.m_bIsInput);
  vantor::ShaderStage* pStage = p->GetMaterial()->GetStage(1);
  EXPECT_EQ(pRT->GetTarget()->GetTexture(), pStage->m_pTextures[0]);

  std::vector<platform::d3d9::DrawRecord> CDraws = Frame(p, 1500);
  ASSERT_EQ(1u, CScene.m_CDrawable.m_CCalls.size());
  EXPECT_EQ(1.5f, CScene.m_CDrawable.m_CCalls[0].fTime);
  ASSERT_EQ(1u, CDraws.size());
  EXPECT_EQ(pRT->GetTarget()->GetTexture()->GetTexture(), CDraws[0].state->textures[0]);

  // A target recreated at another size is followed.
  modtest::SetParam(pRT, "Width", "32");
  CDraws = Frame(p, 1500);
  ASSERT_EQ(1u, CDraws.size());
  EXPECT_EQ(pRT->GetTarget()->GetTexture()->GetTexture(), CDraws[0].state->textures[0]);

  // "Handle Input" off: nothing is drawn, the input draws by itself again.
  modtest::SetParam(p, "Handle Input", "false");
  EXPECT_TRUE(CScene.m_bDrawsItself);
  EXPECT_FALSE(CScene.m_CDrawable.m_bIsInput);
  EXPECT_TRUE(Frame(p).empty());
  EXPECT_EQ(2u, CScene.m_CDrawable.m_CCalls.size());
  modtest::SetParam(p, "Handle Input", "true");

  p->SetInput(0, nullptr);
  EXPECT_TRUE(CScene.m_bDrawsItself);
  EXPECT_FALSE(CScene.m_IsInput.GetValue());
  EXPECT_FALSE(CScene.m_CDrawable.m_bIsInput);
  EXPECT_EQ(nullptr, p->m_pInputRenderable);
}

TEST_F(OverlayModifierTest, AnInputWithoutTargetGivesNoTextureAndDestructionGivesItBack) {
  CTestRenderableModifier CScene(nullptr);
  {
    modtest::EntityPtr CHolder;
    CBillBoardModifier* p = modtest::Make<CBillBoardModifier>("Overlay", &CHolder);
    ASSERT_TRUE(p);
    p->SetInput(0, &CScene);
    EXPECT_FALSE(CScene.m_bDrawsItself);
    EXPECT_EQ(0, p->GetMaterial()->GetStage(1)->m_iLayerCount);
  }
  EXPECT_TRUE(CScene.m_bDrawsItself);
  EXPECT_FALSE(CScene.m_IsInput.GetValue());
}

}  // namespace
