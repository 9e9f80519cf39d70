// The convolution blur and its ps 2.0 variant: the ping-pong order of the passes and the
// composite, the stages and shader constants of each draw, glare's colour in the first pass
// only, and the pictures of a blurred uniform input.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "engine/core/Material.h"
#include "engine/core/ShaderManager.h"
#include "engine/effects/HWBlur.h"
#include "engine/fx/FXMaterial.h"
#include "framework/common/MVException.h"
#include "tests/engine/effects/PostFxTestSupport.h"
#include "tests/support/ThrownText.h"

namespace {

namespace pt = platform::testing;
using platform::d3d9::DrawRecord;
using vantor::HWBlur;
using vantor::HWBlur20;
using vantor::RenderTarget;

// Looks the name up in the shared shader map. The tests dereference the result straight away, so a
// name passed here must already be registered when the check runs.
vantor::Shader* Shader(const char* pszName) {
  return vantor::ShaderManager::GetShader(vantor::ShaderManager::GetShaderMap(), pszName);
}

// Run does the frame handling for the tests below, so each of them only configures a blur and
// checks the draws it gets back.
class HWBlurTest : public postfxtest::PostFxFixture {
 protected:
  // A blur of a uniform 16x12 input, drawn in one frame; the draws it made.
  std::vector<DrawRecord> Run(HWBlur& CBlur, RenderTarget* pInput) {
    CBlur.SetInput(pInput);
    // The records are cleared just before the frame, so index 0 of the result is the first pass of
    // this Render and not a leftover of an earlier run or of the setup.
    pt::ClearD3D9Records(Device());
    BeginFrame();
    CBlur.Render(0.0f);
    EndFrame();
    return Draws();
  }
};

TEST_F(HWBlurTest, PassesAlternateBetweenTheTwoTargetsAndTheCompositeReadsTheLast) {
  RenderTarget CInput("input", 16, 12, false);
  HWBlur CBlur(16, 12);
  // These two pointers serve all three cases, so changing the pass count and rendering must keep
  // the same target objects in the same roles.
  RenderTarget* A = CBlur.GetTarget();
  RenderTarget* B = CBlur.GetScratchTarget();
  struct Case {
    unsigned short uPasses;
    std::vector<RenderTarget*> CTargets;  // null: the back buffer
    std::vector<RenderTarget*> CSources;
  };
  // A pass count of n gives 2n + 1 draws: n pairs that write A and then B, and one composite into
  // the back buffer. With n = 2 that is five draws, each reading what the one before it wrote.
  // With n = 0 the composite is the only draw and reads the input itself.
  const Case kCases[] = {
      {1, {A, B, nullptr}, {&CInput, A, B}},
      {2, {A, B, A, B, nullptr}, {&CInput, A, B, A, B}},
      {0, {nullptr}, {&CInput}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.uPasses);
    CBlur.SetNumPasses(c.uPasses);
    std::vector<DrawRecord> CDraws = Run(CBlur, &CInput);
    // This has to be an ASSERT: the loop indexes both expected lists by draw number and would run
    // past their ends if there were extra draws.
    ASSERT_EQ(c.CTargets.size(), CDraws.size());
    for (size_t i = 0; i < CDraws.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(c.CTargets[i] ? Surface(c.CTargets[i]) : BackBuffer(), DrawTarget(CDraws[i]));
      EXPECT_EQ(Texture(c.CSources[i]), CDraws[i].state->textures[0]);
      EXPECT_EQ(D3DPT_TRIANGLESTRIP, CDraws[i].type);
    }
    // The composite draws without shaders.
    EXPECT_EQ(nullptr, CDraws.back().state->vertexShader);
    EXPECT_EQ(nullptr, CDraws.back().state->pixelShader);
  }
}

// Both ping-pong targets take the back buffer's size (16 x 12), whatever size is asked: a
// glare's passes through a 256 x 256 target stepped its picture into blocks.
TEST_F(HWBlurTest, BothTargetsTakeTheBackBuffersSize) {
  // 256 is larger than both sides of the back buffer and 4 is smaller than both, so neither an
  // upper nor a lower limit on the asked size would be enough to pass.
  for (int iSize : {256, 4}) {
    SCOPED_TRACE(iSize);
    HWBlur CBlur(iSize, iSize);
    HWBlur20 CBlur20(iSize, iSize);
    for (RenderTarget* pTarget :
         {CBlur.GetTarget(), CBlur.GetScratchTarget(), CBlur20.GetTarget(), CBlur20.GetScratchTarget()}) {
      ASSERT_NE(nullptr, pTarget);
      EXPECT_EQ(16, pTarget->GetWidth());
      EXPECT_EQ(12, pTarget->GetHeight());
    }
  }
}

// One blur object goes through kind 1, kind 0 and glare in turn, so each step also checks that
// nothing of the previous kind stays bound.
TEST_F(HWBlurTest, KindsBindTheSourceAndTheWeightsAsTheirShadersRead) {
  RenderTarget CInput("input", 16, 12, false);
  HWBlur CBlur(16, 12);
  // The eight weights all differ, so a weight that lands in the wrong register or component shows
  // up as a wrong number.
  CBlur.SetKernelWeightsAtoD(0.1f, 0.2f, 0.3f, 0.4f);
  CBlur.SetKernelWeightsEtoH(0.5f, 0.6f, 0.7f, 0.8f);

  CBlur.SetShader(1);
  std::vector<DrawRecord> CDraws = Run(CBlur, &CInput);
  // The pass count is never set here, so three draws also fix the default: one horizontal pass,
  // one vertical pass and the composite.
  ASSERT_EQ(3u, CDraws.size());
  EXPECT_EQ(Shader("blur20.vsh")->m_pVertexShader, CDraws[0].state->vertexShader);
  EXPECT_EQ(Shader("blur20.vsh")->m_pPixelShader, CDraws[0].state->pixelShader);
  EXPECT_EQ(nullptr, CDraws[0].state->textures[1]);
  // Clamping repeats the border texel for taps that fall outside the picture; wrapping would bring
  // in colour from the opposite edge.
  EXPECT_EQ(static_cast<DWORD>(D3DTADDRESS_CLAMP), CDraws[0].state->samplerStates[0][D3DSAMP_ADDRESSU]);
  // Weights E to H travel together as the four components of pixel constant 5, while A to D each
  // take the first component of constants 0 to 3.
  const float* pC5 = CDraws[0].state->psConstantsF[5];
  EXPECT_EQ((std::array<float, 4>{0.5f, 0.6f, 0.7f, 0.8f}), (std::array<float, 4>{pC5[0], pC5[1], pC5[2], pC5[3]}));
  // For r = 2 this expects 0.3. The float comparison allows for rounding, since 0.1f * 3 need not
  // have the same bits as 0.3f.
  for (int r = 0; r < 4; ++r) EXPECT_FLOAT_EQ(0.1f * (r + 1), CDraws[0].state->psConstantsF[r][0]);
  // Taps: the first pass spreads along x (y stays at the half-texel centre), the second along y.
  EXPECT_FLOAT_EQ(0.5f / 12.0f, CDraws[0].state->vsConstantsF[0][1]);
  // Half a texel is 0.5 / 16 = 0.03125 in x and 0.5 / 12, about 0.0417, in y. The axis being
  // blurred must differ from its value, because there the tap is moved away from the centre.
  EXPECT_NE(0.5f / 16.0f, CDraws[0].state->vsConstantsF[0][0]);
  EXPECT_FLOAT_EQ(0.5f / 16.0f, CDraws[1].state->vsConstantsF[0][0]);
  EXPECT_NE(0.5f / 12.0f, CDraws[1].state->vsConstantsF[0][1]);

  CBlur.SetShader(0);
  CDraws = Run(CBlur, &CInput);
  ASSERT_EQ(3u, CDraws.size());
  EXPECT_EQ(Shader("blur.vsh")->m_pVertexShader, CDraws[0].state->vertexShader);
  // Kind 0 needs the same source on four stages, one for each of its taps.
  for (DWORD s = 0; s < 4; ++s) EXPECT_EQ(Texture(&CInput), CDraws[0].state->textures[s]) << s;
  for (DWORD s = 0; s < 4; ++s) EXPECT_EQ(Texture(CBlur.GetTarget()), CDraws[1].state->textures[s]) << s;
  // The passes before left their source on stages 1 to 3, so these must have been unbound by the
  // time the composite draws. Stage 0 is left out because the composite reads the last target
  // there.
  for (DWORD s = 1; s < 4; ++s) EXPECT_EQ(nullptr, CDraws[2].state->textures[s]) << s;

  // Glare mode names the glare shader whatever the kind.
  CBlur.SetGlare(true);
  // The kind is set after glare mode is switched on, which shows that choosing a kind does not
  // bring back that kind's own shader.
  CBlur.SetShader(1);
  CDraws = Run(CBlur, &CInput);
  ASSERT_EQ(3u, CDraws.size());
  EXPECT_EQ(Shader("glare.vsh")->m_pVertexShader, CDraws[0].state->vertexShader);
}

TEST_F(HWBlurTest, TheCompositeBlendsByTheMaterialWhenAlphaBlendingIsOn) {
  RenderTarget CInput("input", 16, 12, false);
  HWBlur CBlur(16, 12);
  // The blend factors belong to the material, but whether they take effect is decided by the
  // blur's own switch, which the loop flips.
  CBlur.GetMaterial()->SetBlendMode(D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
  for (bool bBlend : {false, true}) {
    SCOPED_TRACE(bBlend);
    CBlur.SetAlphaBlend(bBlend);
    std::vector<DrawRecord> CDraws = Run(CBlur, &CInput);
    ASSERT_EQ(3u, CDraws.size());
    const DWORD* pStates = CDraws.back().state->renderStates;
    EXPECT_EQ(bBlend ? TRUE : FALSE, pStates[D3DRS_ALPHABLENDENABLE]);
    EXPECT_EQ(bBlend ? TRUE : FALSE, pStates[D3DRS_ALPHATESTENABLE]);
    // The factors are expected in both rounds: with blending off they are still sent, and only the
    // enable state differs.
    EXPECT_EQ(static_cast<DWORD>(D3DBLEND_SRCALPHA), pStates[D3DRS_SRCBLEND]);
    EXPECT_EQ(static_cast<DWORD>(D3DBLEND_INVSRCALPHA), pStates[D3DRS_DESTBLEND]);
    // The passes never blend.
    EXPECT_EQ(static_cast<DWORD>(FALSE), CDraws[0].state->renderStates[D3DRS_ALPHABLENDENABLE]);
  }
}

// Uniform inputs: each pass scales by the sum of its weights (glare: subtracts the colour
// in the first horizontal pass only); clamped taps keep the picture uniform.
TEST_F(HWBlurTest, BlursAUniformPictureAsItsWeightsSay) {
  struct Case {
    const char* pszWhat;
    int iKind;
    bool bGlare;
    unsigned short uPasses;
    float fWeight;  // all eight
    D3DCOLOR Expected;
  };
  // The input is (200, 100, 40). Kind 0 sums four taps, 4 * 0.125 = 0.5, and kind 1 sums eight, 8
  // * 0.0625 = 0.5, so one horizontal and one vertical pass leave a quarter: (50, 25, 10). Weights
  // of 0.25 on four taps sum to one and change nothing. Glare takes 0.2 * 255 = 51 off each
  // channel once, giving (149, 49, 0) with blue held at zero; a second subtraction would leave red
  // at 98.
  const Case kCases[] = {
      {"ps 1.1, half per pass", 0, false, 1, 0.125f, 0xFF32190A},
      {"ps 2.0, half per pass", 1, false, 1, 0.0625f, 0xFF32190A},
      {"ps 1.1, weights summing to one", 0, false, 2, 0.25f, 0xFFC86428},
      {"glare subtracts once", 0, true, 2, 0.25f, 0xFF953100},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszWhat);
    RenderTarget CInput("input", 16, 12, false);
    Fill(&CInput, 0xFFC86428);
    // The back buffer starts black, so a composite that drew nothing could not pass for any of the
    // expected colours.
    Fill(BackBuffer(), 16, 12, 0xFF000000);
    HWBlur CBlur(16, 12);
    CBlur.SetGlare(c.bGlare);
    CBlur.SetShader(c.iKind);
    CBlur.SetNumPasses(c.uPasses);
    CBlur.SetKernelWeightsAtoD(c.fWeight, c.fWeight, c.fWeight, c.fWeight);
    CBlur.SetKernelWeightsEtoH(c.fWeight, c.fWeight, c.fWeight, c.fWeight);
    // The colour is set in every case, so the three cases without glare also show that it is
    // ignored there.
    CBlur.SetColor(vantor::Color(0.2f, 0.2f, 0.2f, 0.0f));
    Run(CBlur, &CInput);
    ExpectRgb(BackBuffer(), c.Expected, 2);
  }
}

TEST_F(HWBlurTest, APingPongTargetWithoutSlotThrows) {
  HWBlur CBlur(16, 12);
  // The failure is armed after the blur is constructed, so that it hits the explicit Create below.
  pt::FailNext("IDirect3DDevice9::CreateTexture", 1, D3DERR_OUTOFVIDEOMEMORY);
  CBlur.GetTarget()->Create(16, 12, true);
  // This proves the setup: unless the target really lost its slot, the throw below would be
  // checked under the wrong condition.
  ASSERT_EQ(-1, CBlur.GetTarget()->GetSlot());
  BeginFrame();
  // The exception is caught inside the frame, so EndFrame still runs and the device is not left in
  // an open scene.
  EXPECT_EQ("[vantor][rendertarget]: Rendertarget not initalized. Not set.",
            testsupport::ThrownText([&] { CBlur.Render(0.0f); }));
  EndFrame();
}

class HWBlur20Test : public postfxtest::PostFxFixture {};

TEST_F(HWBlur20Test, PassesOfBothDirectionsAlternateAndNeverReadTheirOwnTarget) {
  RenderTarget CInput("input", 16, 12, false);
  Fill(&CInput, 0xFF406080);
  Fill(BackBuffer(), 16, 12, 0xFF000000);
  HWBlur20 CBlur(16, 12);
  CBlur.LoadEffectFile("blur20.fx");
  CBlur.SetInput(&CInput);
  CBlur.SetPasses(2);
  // With factors ONE and ZERO the composite replaces what lies beneath although blending is on, so
  // the black fill cannot darken the result.
  CBlur.SetBlend(D3DBLENDOP_ADD, D3DBLEND_ONE, D3DBLEND_ZERO);
  pt::ClearD3D9Records(Device());
  BeginFrame();
  CBlur.Render(0.0f);
  EndFrame();

  RenderTarget* A = CBlur.GetTarget();
  RenderTarget* B = CBlur.GetScratchTarget();
  const std::vector<RenderTarget*> kTargets = {A, B, A, B, nullptr};
  const std::vector<RenderTarget*> kSources = {&CInput, A, B, A, B};
  std::vector<DrawRecord> CDraws = Draws();
  ASSERT_EQ(kTargets.size(), CDraws.size());
  for (size_t i = 0; i < CDraws.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(kTargets[i] ? Surface(kTargets[i]) : BackBuffer(), DrawTarget(CDraws[i]));
    EXPECT_EQ(Texture(kSources[i]), CDraws[i].state->textures[0]);
    // Direct3D 9 gives no defined result when a texture is sampled while it is the render target,
    // so source and target must differ in every draw.
    EXPECT_NE(DrawTarget(CDraws[i]), Surface(kSources[i]));
  }
  const DWORD* pStates = CDraws.back().state->renderStates;
  EXPECT_EQ(static_cast<DWORD>(TRUE), pStates[D3DRS_ALPHABLENDENABLE]);
  EXPECT_EQ(static_cast<DWORD>(D3DBLEND_ZERO), pStates[D3DRS_DESTBLEND]);
  // The uniform colour has to survive four blur draws and the composite, which holds only if the
  // weights used sum to one.
  ExpectRgb(BackBuffer(), 0xFF406080, 1);
  EXPECT_EQ("", coretest::ErrorLog());
}

// Unlike HWBlur, where zero passes still composites the input, zero passes here draws nothing at
// all.
TEST_F(HWBlur20Test, DrawsNothingWithoutPassesEffectOrThreeTechniques) {
  struct Case { const char* pszWhat; const char* pszFile; int iPasses; };
  // Each row breaks one condition. The last one loads an effect and asks for passes, but its file
  // does not offer the three techniques the blur needs.
  const Case kCases[] = {
      {"no passes", "blur20.fx", 0}, {"no effect", nullptr, 2}, {"two techniques", "mix.fx", 2}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszWhat);
    HWBlur20 CBlur(16, 12);
    if (c.pszFile) CBlur.LoadEffectFile(c.pszFile);
    CBlur.SetPasses(c.iPasses);
    pt::ClearD3D9Records(Device());
    BeginFrame();
    CBlur.Render(0.0f);
    EndFrame();
    EXPECT_TRUE(Draws().empty());
  }
}

}  // namespace
