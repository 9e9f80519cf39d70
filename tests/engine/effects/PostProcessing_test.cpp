// The post-processing base and the effect-file post-processor: the input parameters handed
// to the effect, the technique and pass loops with their failure lines, the copy of the back
// buffer's viewport area without an input, the surface-level failure, the scratch target
// following the back buffer, and the inverted picture.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/effects/PostProcessing.h"
#include "engine/fx/FXMaterial.h"
#include "framework/common/MVException.h"
#include "tests/engine/effects/PostFxTestSupport.h"
#include "tests/support/ThrownText.h"

namespace {

namespace pt = platform::testing;
using Morvek::Data::Exceptions::CMVException;
using vantor::EffectFilePostProcessor;
using vantor::RenderTarget;

// The result starts at -1, a value no test here expects, so a read that writes nothing fails the
// comparison instead of passing by chance.
float EffectFloat(ID3DXEffect* pEffect, const char* pszName) {
  float f = -1.0f;
  pEffect->GetFloat(pEffect->GetParameterByName(nullptr, pszName), &f);
  return f;
}

// GetTexture adds a reference, which is given back at once. The returned pointer therefore owns
// nothing and serves for comparing addresses while the effect or the target still holds the
// texture.
IDirect3DBaseTexture9* EffectTexture(ID3DXEffect* pEffect, const char* pszName) {
  IDirect3DBaseTexture9* pTexture = nullptr;
  pEffect->GetTexture(pEffect->GetParameterByName(nullptr, pszName), &pTexture);
  if (pTexture) pTexture->Release();
  return pTexture;
}

class PostProcessingTest : public postfxtest::PostFxFixture {};

// The input is 8 x 4 on a 16 x 12 back buffer, so a mix-up of the two sizes would show. The texel
// offsets are the reciprocals of the input's size, 1 / 8 = 0.125 and 1 / 4 = 0.25, while the
// viewport offsets are those of the back buffer, 1 / 16 and 1 / 12.
TEST_F(PostProcessingTest, RunsTheTechniqueOverTheInputWithItsSizes) {
  EffectFilePostProcessor CPost(512, 512);
  // The back buffer's size replaces the arguments.
  EXPECT_EQ(16, CPost.GetScratchTarget()->GetWidth());
  EXPECT_EQ(12, CPost.GetScratchTarget()->GetHeight());
  CPost.LoadEffectFile("post.fx");
  RenderTarget CInput("input", 8, 4, false);
  Fill(&CInput, 0xFF204080);
  CPost.SetInput(&CInput);
  pt::ClearD3D9Records(Device());

  BeginFrame();
  CPost.Render(1.5f);
  EndFrame();

  ID3DXEffect* pEffect = CPost.GetFXMaterial()->GetEffect();
  EXPECT_EQ(Texture(&CInput), EffectTexture(pEffect, "INPUT_TEXTURE"));
  EXPECT_EQ(8.0f, EffectFloat(pEffect, "INPUT_TEXTURE_SIZE_X"));
  EXPECT_EQ(4.0f, EffectFloat(pEffect, "INPUT_TEXTURE_SIZE_Y"));
  EXPECT_EQ(0.125f, EffectFloat(pEffect, "INPUT_TEXTURE_TEXEL_OFFSET_X"));
  EXPECT_EQ(0.25f, EffectFloat(pEffect, "INPUT_TEXTURE_TEXEL_OFFSET_Y"));
  EXPECT_EQ(1.0f / 16.0f, EffectFloat(pEffect, "VIEWPORT_OFFSET_X"));
  EXPECT_EQ(1.0f / 12.0f, EffectFloat(pEffect, "VIEWPORT_OFFSET_Y"));

  // Two passes, each the quad as a strip of two triangles into the back buffer.
  std::vector<platform::d3d9::DrawRecord> CDraws = Draws();
  ASSERT_EQ(2u, CDraws.size());
  for (const platform::d3d9::DrawRecord& CDraw : CDraws) {
    EXPECT_EQ(D3DPT_TRIANGLESTRIP, CDraw.type);
    EXPECT_EQ(2u, CDraw.primitiveCount);
    EXPECT_EQ(BackBuffer(), DrawTarget(CDraw));
    EXPECT_EQ(static_cast<DWORD>(vantor::PostProcessingFX::FVF), CDraw.state->fvf);
    EXPECT_EQ(Texture(&CInput), CDraw.state->textures[0]);
  }
  // 0x20, 0x40 and 0x80 turn into 0xDF, 0xBF and 0x7F. Both passes read the input and not each
  // other's output, so the second one repeats the inversion instead of undoing it. The tolerance
  // of 1 covers rounding in the shader's output.
  ExpectRgb(BackBuffer(), 0xFFDFBF7F, 1);
  EXPECT_EQ("", coretest::ErrorLog());
}

TEST_F(PostProcessingTest, TheTechniqueIndexChoosesThePassesAndOneBeyondDrawsNothing) {
  EffectFilePostProcessor CPost(16, 12);
  CPost.LoadEffectFile("post.fx");
  // "post.fx" has two passes in technique 0 and one in technique 1. Index 2 is just past the end
  // and -1 lies before the start; SetTechnique takes both without throwing, and Render then draws
  // nothing.
  const struct { int iTechnique; size_t uDraws; } kCases[] = {{0, 2}, {1, 1}, {2, 0}, {-1, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.iTechnique);
    CPost.SetTechnique(c.iTechnique);
    pt::ClearD3D9Records(Device());
    BeginFrame();
    CPost.Render(0.0f);
    EndFrame();
    EXPECT_EQ(c.uDraws, Draws().size());
  }
  // Without a loaded effect nothing is drawn either.
  EffectFilePostProcessor CEmpty(16, 12);
  pt::ClearD3D9Records(Device());
  BeginFrame();
  CEmpty.Render(0.0f);
  EndFrame();
  EXPECT_TRUE(Draws().empty());
}

TEST_F(PostProcessingTest, AnEffectWithoutInputTextureRefusesAnInputButRunsWithoutOne) {
  EffectFilePostProcessor CPost(16, 12);
  CPost.LoadEffectFile("bare.fx");
  RenderTarget CInput("input", 16, 12, false);
  EXPECT_EQ("Unexpected: FX postprocessor could not find needed parameter \"INPUT TEXTURE\" on effect.",
            testsupport::ThrownText([&] { CPost.SetInput(&CInput); }));
  // SetInput stores the pointer before it looks for the parameter, so the throw leaves the refused
  // target set. The null input that follows takes it out again before the frame is drawn.
  EXPECT_EQ(&CInput, CPost.m_pInput);  // stored by then
  CPost.SetInput(nullptr);
  pt::ClearD3D9Records(Device());
  BeginFrame();
  CPost.Render(0.0f);
  EndFrame();
  EXPECT_EQ(1u, Draws().size());
  // The flat colour 0.25, 0.5, 0.75 scales to 63.75, 127.5 and 191.25. The tolerance of 1 accepts
  // either way of rounding these.
  ExpectRgb(BackBuffer(), 0xFF3F7FBF, 1);
}

TEST_F(PostProcessingTest, PassFailuresAreLoggedAndThePassIsStillDrawn) {
  EffectFilePostProcessor CPost(16, 12);
  CPost.LoadEffectFile("post.fx");
  pt::ClearD3D9Records(Device());
  coretest::ErrorLog().clear();
  // The first pass's vertex shader cannot be set, so BeginPass fails and EndPass finds no pass.
  pt::FailNext("IDirect3DDevice9::SetVertexShader", 1, D3DERR_INVALIDCALL);
  BeginFrame();
  CPost.Render(0.0f);
  EndFrame();
  EXPECT_EQ(2u, Draws().size());
  const std::string& CLog = coretest::ErrorLog();
  EXPECT_NE(std::string::npos,
            CLog.find("[vantor][effectfilepostproc]: BeginPass for pass 0 in effect renderqueue failed.\r\n"));
  EXPECT_NE(std::string::npos,
            CLog.find("[vantor][effectfilepostproc]: EndPass for pass 0 in effect renderqueue failed.\r\n"));
  EXPECT_EQ(std::string::npos, CLog.find("for pass 1"));
}

// With no input set, Render copies the back buffer into the scratch target and gives that to the
// effect as INPUT_TEXTURE. The passes can then write to the back buffer while they read the copy.
TEST_F(PostProcessingTest, WithoutInputTheBackBuffersPictureIsProcessed) {
  EffectFilePostProcessor CPost(16, 12);
  CPost.LoadEffectFile("post.fx");
  Fill(BackBuffer(), 16, 12, 0xFF102030);
  pt::ClearD3D9Records(Device());
  BeginFrame();
  CPost.Render(0.0f);
  EndFrame();
  ID3DXEffect* pEffect = CPost.GetFXMaterial()->GetEffect();
  EXPECT_EQ(Texture(CPost.GetScratchTarget()), EffectTexture(pEffect, "INPUT_TEXTURE"));
  // The copy happened before the passes drew over the back buffer.
  ExpectRgb(Surface(CPost.GetScratchTarget()), 0xFF102030, 0);
  // 0x10, 0x20 and 0x30 inverted once are 0xEF, 0xDF and 0xCF. Had the second pass read the result
  // of the first, the original colour would be back.
  ExpectRgb(BackBuffer(), 0xFFEFDFCF, 1);
}

// A display wider than 4:3: the picture is the middle 12 of the 16 columns.
class PostProcessingWideTest : public postfxtest::PostFxFixture {
 protected:
  // The aspect ratio is set before the base setup runs, so that the setup already works with it. A
  // 4:3 picture on a 16:9 display takes 12 / 16 of the width: 16 * 0.75 = 12 columns, with (16 -
  // 12) / 2 = 2 left free on either side.
  void SetUp() override {
    m_fAspect = 16.0f / 9.0f;
    PostFxFixture::SetUp();
  }
};

TEST_F(PostProcessingWideTest, OnlyTheViewportAreaOfTheBackBufferIsCopied) {
  EffectFilePostProcessor CPost(16, 12);
  // Binding the back buffer puts its viewport in force. The two assertions stop the test here if
  // that is not the middle area, since the rectangle below is derived from it.
  vantor::RenderTarget::BindBackBuffer(false);
  ASSERT_EQ(2u, Core()->GetViewportX());
  ASSERT_EQ(12u, Core()->GetViewportWidth());
  pt::ClearD3D9Records(Device());
  CPost.GetInputTarget();
  int iCopies = 0;
  for (const std::string& CCall : coretest::Calls(Device(), "StretchRect(")) {
    ++iCopies;
    // The rectangle holds left, top, right and bottom, with the right edge exclusive: 2 + 12 = 14.
    EXPECT_NE(std::string::npos, CCall.find("(2,0,14,12)")) << CCall;
  }
  // The count also catches the case of no copy at all, in which the loop above would check nothing
  // and pass.
  EXPECT_EQ(1, iCopies);
}

TEST_F(PostProcessingTest, SurfaceLevelFailuresRefuseTheInput) {
  const char kText[] =
      "[vantor][postprocessingfx]: Couldn't get surface level 0 of one or more textures. Setting input failed.";
  EffectFilePostProcessor CPost(16, 12);
  RenderTarget CInput("input", 16, 12, false);
  // The fault is armed after the target exists, so it meets the surface request made by SetInput
  // and not one made during construction.
  pt::FailNext("IDirect3DTexture9::GetSurfaceLevel", 1, D3DERR_INVALIDCALL);
  EXPECT_EQ(kText, testsupport::ThrownText([&] { CPost.SetInput(&CInput); }));
  // The construction takes the scratch target's surface the same way.
  pt::FailNext("IDirect3DTexture9::GetSurfaceLevel", 1, D3DERR_INVALIDCALL);
  EXPECT_EQ(kText, testsupport::ThrownText([&] { EffectFilePostProcessor CFailing(16, 12); }));
  // A target without a slot has no texture to take.
  pt::FailNext("IDirect3DDevice9::CreateTexture", 1, D3DERR_OUTOFVIDEOMEMORY);
  RenderTarget CNoSlot("noslot", 16, 12, false);
  ASSERT_EQ(-1, CNoSlot.GetSlot());
  EXPECT_THROW(CPost.SetInput(&CNoSlot), CMVException);
}

// An equal pointer shows that a matching size keeps the target, which spares a new texture. After
// the forced 256 x 128 the sizes are compared instead, since a new target could be placed at the
// old address.
TEST_F(PostProcessingTest, TheScratchTargetFollowsTheBackBufferOnlyWhenItsSizeDiffers) {
  EffectFilePostProcessor CPost(16, 12);
  RenderTarget* pScratch = CPost.GetScratchTarget();
  CPost.MatchBackBufferSize();
  EXPECT_EQ(pScratch, CPost.GetScratchTarget());

  CPost.CreateScratchTarget(256, 128);
  EXPECT_EQ(256, CPost.GetScratchTarget()->GetWidth());
  EXPECT_EQ(128, CPost.GetScratchTarget()->GetHeight());
  EXPECT_FALSE(CPost.GetScratchTarget()->HasDepth());
  EXPECT_NE(nullptr, CPost.m_pScratchSurface);
  CPost.MatchBackBufferSize();
  EXPECT_EQ(16, CPost.GetScratchTarget()->GetWidth());
  EXPECT_EQ(12, CPost.GetScratchTarget()->GetHeight());
  // The pointer is taken again because the target it named before has been replaced.
  pScratch = CPost.GetScratchTarget();
  CPost.MatchBackBufferSize();
  EXPECT_EQ(pScratch, CPost.GetScratchTarget());
}

TEST_F(PostProcessingTest, TheQuadCoversClipSpaceWithTextureCoordinatesDownwards) {
  EffectFilePostProcessor CPost(16, 12);
  std::vector<BYTE> CBytes = pt::BufferBytes(CPost.GetQuadBuffer());
  // The size is asserted first, so the cast below reads four complete vertices from the copied
  // bytes.
  ASSERT_EQ(4 * sizeof(vantor::PostProcessingFX::_sVertex), CBytes.size());
  const auto* pVertices = reinterpret_cast<const vantor::PostProcessingFX::_sVertex*>(CBytes.data());
  // Each row is x, y, u, v, in strip order: top left, top right, bottom left, bottom right.
  // Vertices 0 1 2 and 1 2 3 form the two triangles. Clip space y points up and v points down, so
  // y = 1 goes with v = 0.
  const float kExpected[4][4] = {{-1, 1, 0, 0}, {1, 1, 1, 0}, {-1, -1, 0, 1}, {1, -1, 1, 1}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(kExpected[i][0], pVertices[i].x);
    EXPECT_EQ(kExpected[i][1], pVertices[i].y);
    EXPECT_EQ(0.0f, pVertices[i].z);
    EXPECT_EQ(0xFFFFFFFFu, pVertices[i].color);
    EXPECT_EQ(kExpected[i][2], pVertices[i].u);
    EXPECT_EQ(kExpected[i][3], pVertices[i].v);
  }
}

}  // namespace
