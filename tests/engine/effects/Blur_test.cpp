// Directional blur: the template grid, the pass windows and alphas per type computed by hand,
// the clamped pass counts, the single draw and the pass-by-pass reflexive draws, the grid
// rebuilt for a target, lock failures, and a picture of a horizontally blurred edge.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/core/Material.h"
#include "engine/effects/Blur.h"
#include "framework/common/MVException.h"
#include "tests/engine/effects/EffectsTestSupport.h"
#include "tests/support/ThrownText.h"

namespace {

namespace pt = platform::testing;
using effectstest::ScreenVertex;
using vantor::Blur;
using vantor::RenderTarget;

// Checks the blur through the vertices it writes and through the draws a recorded frame makes.
// Most tests create a Blur, give it an input and parameters, and then either decode its vertex
// buffer or run the fixture's Frame and inspect the records. Staging exposes the memory the
// vertices are prepared in, so a test can tell what was computed from what was uploaded. Call
// order matters throughout: setting a render target rebuilds the grid as a plain template, so a
// target has to be set before the parameters whose windows and alphas are to be drawn.
std::vector<ScreenVertex> Staging(const Blur& C) {
  const ScreenVertex* p = reinterpret_cast<const ScreenVertex*>(C.m_pStaging);
  return std::vector<ScreenVertex>(p, p + Blur::MAX_PASSES * Blur::VERTICES_PER_PASS);
}

using testsupport::ThrownText;

class BlurTest : public effectstest::EffectsFixture {};

TEST_F(BlurTest, TemplateGridCoversTheViewportOncePerPass) {
  Blur C;
  std::vector<ScreenVertex> CBuffer = effectstest::Vertices(C.m_pVertexBuffer);
  // 200 passes of 6 vertices each. The whole buffer is allocated and filled up front, whatever
  // pass count is set later.
  ASSERT_EQ(1200u, CBuffer.size());
  // The 16 x 12 viewport; two triangles per pass, z falling by a fifth per pass.
  const float kX[6] = {-0.5f, 15.5f, 15.5f, -0.5f, 15.5f, -0.5f};
  // Direct3D 9 has pixel centres at whole coordinates, so a height of 12 runs from -0.5 to 11.5 to
  // line texels up with pixels.
  const float kY[6] = {-0.5f, -0.5f, 11.5f, -0.5f, 11.5f, 11.5f};
  const float kU[6] = {0, 1, 1, 0, 1, 0};
  const float kV[6] = {0, 0, 1, 0, 1, 1};
  // The first pass, its neighbour and the last one: together they check the start, the stride of
  // six vertices and the end of the grid.
  for (int k : {0, 1, 199}) {
    for (int i = 0; i < 6; ++i) {
      SCOPED_TRACE(::testing::Message() << "pass " << k << " vertex " << i);
      const ScreenVertex& v = CBuffer[static_cast<size_t>(6 * k + i)];
      EXPECT_EQ(kX[i], v.x);
      EXPECT_EQ(kY[i], v.y);
      // Pass 1 lies at -0.2 and pass 199 at -39.8.
      EXPECT_EQ(-static_cast<float>(k) / 5.0f, v.z);
      EXPECT_EQ(1.0f, v.rhw);
      EXPECT_EQ(0xFFFFFFFFu, v.color);
      EXPECT_EQ(kU[i], v.u);
      EXPECT_EQ(kV[i], v.v);
    }
  }
  vantor::Material* pMaterial = C.GetMaterial();
  ASSERT_NE(nullptr, pMaterial);
  EXPECT_STREQ("<LOCAL_BLUR_MATERIAL>", pMaterial->GetName()->c_str());
  EXPECT_TRUE(pMaterial->m_bAlphaBlending);
  EXPECT_EQ(D3DBLEND_SRCALPHA, pMaterial->m_SrcBlend);
  EXPECT_EQ(D3DBLEND_INVSRCALPHA, pMaterial->m_DestBlend);
  ASSERT_NE(nullptr, pMaterial->GetStage(5));
  EXPECT_EQ(1, pMaterial->GetStage(5)->m_iLayerCount);
}

// Four passes of step 0.1: alphas 255, 191.25, 127.5, 63.75 truncated; windows grow in
// from 0 / 1 by the running step.
TEST_F(BlurTest, PassesGetFallingAlphaAndShrinkingWindowsByType) {
  // Pass k of n gets 255 * (1 - k / n), so pass 0 is opaque and the last of four still adds a
  // quarter.
  const unsigned kAlpha[4] = {255, 191, 127, 63};
  const float kLo[4] = {0.0f, 0.1f, 0.2f, 0.3f};
  struct Case { int iType; bool bU, bV; };
  // The flags tell which texture axis the type shrinks; the other axis must keep its full 0 to 1
  // window.
  const Case kCases[] = {{Blur::RADIAL, true, true}, {Blur::VERTICAL, false, true}, {Blur::HORIZONTAL, true, false},
                         {Blur::REFLEXIVE_RADIAL, true, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.iType);
    // A new Blur for each type starts from the template, so windows left by the previous type
    // cannot satisfy the checks.
    Blur C;
    C.SetParameters(c.iType, 4.0f, 0.1f);
    EXPECT_EQ(4.0f, C.m_fPasses);
    EXPECT_EQ(0.1f, C.m_fStep);
    std::vector<ScreenVertex> CBuffer = effectstest::Vertices(C.m_pVertexBuffer);
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE(k);
      // The window shrinks evenly around the centre: pass 2 spans 0.2 to 0.8.
      const float fLo = kLo[k], fHi = 1.0f - kLo[k];
      // Vertex 0 is the top-left corner, vertex 2 the bottom-right one.
      const ScreenVertex& a = CBuffer[static_cast<size_t>(6 * k)];
      const ScreenVertex& b = CBuffer[static_cast<size_t>(6 * k + 2)];
      // Only the alpha byte changes; for pass 1, 191 gives 0xBFFFFFFF. The white colour part
      // leaves the texture's colour as it is when the two are multiplied.
      EXPECT_EQ((kAlpha[k] << 24) | 0xFFFFFFu, a.color);
      EXPECT_EQ((kAlpha[k] << 24) | 0xFFFFFFu, b.color);
      // The tolerance allows for float rounding in the repeated additions of 0.1.
      EXPECT_NEAR(c.bU ? fLo : 0.0f, a.u, 1e-6f);
      EXPECT_NEAR(c.bU ? fHi : 1.0f, b.u, 1e-6f);
      EXPECT_NEAR(c.bV ? fLo : 0.0f, a.v, 1e-6f);
      EXPECT_NEAR(c.bV ? fHi : 1.0f, b.v, 1e-6f);
      EXPECT_EQ(-0.5f, a.x);  // positions stay
    }
    // Pass 4 keeps the template.
    EXPECT_EQ(0xFFFFFFFFu, CBuffer[24].color);
  }
}

// The stored count is clamped to 0 to 200 but keeps its fraction. With 10.5, eleven passes are
// prepared in the staging memory, while only ten are uploaded and drawn, as 20 triangles.
TEST_F(BlurTest, PassCountsAreClampedAndFractionsUploadWholePasses) {
  struct Case { float fPasses; float fStored; unsigned uStagedPasses; unsigned uDrawn; };
  // A negative count would copy a negative number of bytes: it acts as 0.
  const Case kCases[] = {{250.0f, 200.0f, 200, 400}, {0.0f, 0.0f, 0, 0}, {-5.0f, 0.0f, 0, 0}, {10.5f, 10.5f, 11, 20}};
  RenderTarget CInput("<blur input>", 8, 8, false);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.fPasses);
    Blur C;
    C.SetInput(&CInput);
    C.SetParameters(Blur::RADIAL, c.fPasses, 0.0f);
    EXPECT_EQ(c.fStored, C.m_fPasses);
    std::vector<ScreenVertex> CStaging = Staging(C), CBuffer = effectstest::Vertices(C.m_pVertexBuffer);
    // Skips 0, which has no last pass, and 200, where index 6 * 200 would lie past the end of the
    // 1200 vertices.
    if (c.uStagedPasses > 0 && c.uStagedPasses < 200) {
      // The last staged pass has its alpha; in the buffer only the uploaded ones do.
      EXPECT_NE(0xFFFFFFFFu, CStaging[6 * (c.uStagedPasses - 1)].color);
      EXPECT_EQ(0xFFFFFFFFu, CStaging[6 * c.uStagedPasses].color);
      // For 10.5 passes, 20 / 2 = 10 differs from 11, so vertex 60 of the buffer must still hold
      // the opaque white template although the staging copy has already changed.
      EXPECT_EQ(c.uDrawn / 2 == c.uStagedPasses ? CStaging[6 * (c.uStagedPasses - 1)].color : 0xFFFFFFFFu,
                CBuffer[6 * (c.uStagedPasses - 1)].color);
    }
    std::vector<platform::d3d9::DrawRecord> CDraws = Frame(C);
    // With no passes there must be no draw call at all, not one with zero triangles.
    if (c.uDrawn == 0) {
      EXPECT_TRUE(CDraws.empty());
    } else {
      ASSERT_EQ(1u, CDraws.size());
      EXPECT_EQ(c.uDrawn, CDraws[0].primitiveCount);
    }
  }
}

// An unknown type changes the stored parameters but no vertex: the second call uploads again what
// the radial call left in the staging memory.
TEST_F(BlurTest, UnknownTypeStoresTheTypeAndUploadsTheStagingUnchanged) {
  Blur C;
  C.SetParameters(Blur::RADIAL, 3.0f, 0.1f);
  C.SetParameters(7, 3.0f, 0.2f);
  EXPECT_EQ(7, C.m_iType);
  EXPECT_EQ(0.2f, C.m_fStep);
  // Vertex 6 is the top-left corner of pass 1. Windows computed with the new step would put it at
  // 0.2.
  EXPECT_FLOAT_EQ(0.1f, effectstest::Vertices(C.m_pVertexBuffer)[6].u);  // the earlier windows
}

TEST_F(BlurTest, DrawsAllPassesAtOnceWithItsStates) {
  RenderTarget CInput("<blur input>", 8, 8, false);
  Blur C;
  C.SetInput(&CInput);
  C.SetParameters(Blur::HORIZONTAL, 5.0f, 0.05f);
  std::vector<platform::d3d9::DrawRecord> CDraws = Frame(C);
  ASSERT_EQ(1u, CDraws.size());
  const platform::d3d9::DrawRecord& CDraw = CDraws[0];
  EXPECT_EQ(platform::d3d9::DrawKind::kPrimitive, CDraw.kind);
  EXPECT_EQ(D3DPT_TRIANGLELIST, CDraw.type);
  EXPECT_EQ(0u, CDraw.startVertex);
  // Five passes of two triangles go out in a single call.
  EXPECT_EQ(10u, CDraw.primitiveCount);
  const platform::d3d9::DeviceState& S = *CDraw.state;
  EXPECT_EQ(effectstest::BackBuffer(), effectstest::DrawTarget(CDraw));
  EXPECT_EQ(CInput.GetTexture()->GetTexture(), S.textures[0]);
  EXPECT_EQ(static_cast<DWORD>(0x144), S.fvf);
  // With the depth test off, the order in the buffer, not the falling z, decides which pass lies
  // on top, and the blend needs that order.
  const struct { D3DRENDERSTATETYPE State; DWORD dwValue; } kStates[] = {
      {D3DRS_ZENABLE, FALSE},       {D3DRS_ZWRITEENABLE, FALSE},        {D3DRS_ALPHABLENDENABLE, TRUE},
      {D3DRS_ALPHATESTENABLE, TRUE}, {D3DRS_ALPHAREF, 1},               {D3DRS_BLENDOP, D3DBLENDOP_ADD},
      {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA}, {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
  };
  for (const auto& s : kStates) EXPECT_EQ(s.dwValue, S.renderStates[s.State]) << "state " << s.State;
  // The shrunken windows are stretched over the full area, so samples fall between texels and need
  // linear filtering.
  EXPECT_EQ(static_cast<DWORD>(D3DTEXF_LINEAR), S.samplerStates[0][D3DSAMP_MAGFILTER]);
  EXPECT_EQ(static_cast<DWORD>(D3DTEXF_LINEAR), S.samplerStates[0][D3DSAMP_MINFILTER]);
  // At stage 0, CURRENT means the diffuse vertex colour. It is white here, so the product is the
  // plain texture colour.
  EXPECT_EQ(static_cast<DWORD>(D3DTOP_MODULATE), S.stageStates[0][D3DTSS_COLOROP]);
  EXPECT_EQ(static_cast<DWORD>(D3DTA_CURRENT), S.stageStates[0][D3DTSS_COLORARG1]);
  EXPECT_EQ(static_cast<DWORD>(D3DTA_TEXTURE), S.stageStates[0][D3DTSS_COLORARG2]);
  EXPECT_EQ(static_cast<DWORD>(D3DTOP_MODULATE), S.stageStates[0][D3DTSS_ALPHAOP]);
  EXPECT_EQ(static_cast<DWORD>(D3DTA_TEXTURE), S.stageStates[0][D3DTSS_ALPHAARG1]);
  EXPECT_EQ(static_cast<DWORD>(D3DTOP_DISABLE), S.stageStates[1][D3DTSS_COLOROP]);
  // The record above holds the states at the moment of the draw. These are read after the frame
  // and show that depth testing and writing are requested again for whatever is drawn next.
  EXPECT_EQ(static_cast<DWORD>(TRUE), Core()->GetWantedRenderState(D3DRS_ZENABLE));
  EXPECT_EQ(static_cast<DWORD>(TRUE), Core()->GetWantedRenderState(D3DRS_ZWRITEENABLE));
}

TEST_F(BlurTest, ReflexiveRadialDrawsPassByPassCopyingTheResultBack) {
  RenderTarget CInput("<blur input>", 8, 8, false), COutput("<blur output>", 8, 8, false);
  // A single pass is the edge case in which nothing has to be copied back.
  for (float fPasses : {3.0f, 1.0f}) {
    SCOPED_TRACE(fPasses);
    Blur C;
    C.SetInput(&CInput);
    C.SetRenderTarget(&COutput);
    // Has to follow SetRenderTarget, which would otherwise reset the windows and alphas to the
    // template.
    C.SetParameters(Blur::REFLEXIVE_RADIAL, fPasses, 0.1f);
    std::vector<platform::d3d9::DrawRecord> CDraws = Frame(C);
    const size_t uPasses = static_cast<size_t>(fPasses);
    ASSERT_EQ(uPasses, CDraws.size());
    for (size_t k = 0; k < uPasses; ++k) {
      EXPECT_EQ(6u * k, CDraws[k].startVertex);
      EXPECT_EQ(2u, CDraws[k].primitiveCount);
      EXPECT_EQ(effectstest::Surface(COutput), effectstest::DrawTarget(CDraws[k]));
    }
    // One copy fewer than passes: three passes make two, one pass makes none. Frame clears the
    // records before rendering, so the previous round is not counted.
    EXPECT_EQ(uPasses - 1, coretest::Calls(Device(), "StretchRect").size());
  }
}

TEST_F(BlurTest, TargetRebuildsTheGridForItsSize) {
  RenderTarget CTarget("<blur target>", 4, 6, false);
  Blur C;
  C.SetParameters(Blur::RADIAL, 4.0f, 0.1f);
  C.SetRenderTarget(&CTarget);
  std::vector<ScreenVertex> CBuffer = effectstest::Vertices(C.m_pVertexBuffer);
  EXPECT_EQ(3.5f, CBuffer[8].x);  // pass 1, vertex 2: the target's bottom-right corner
  EXPECT_EQ(5.5f, CBuffer[8].y);
  // The four radial passes set before the target would have given alpha 191 here, and 0.9 for u
  // below.
  EXPECT_EQ(0xFFFFFFFFu, CBuffer[8].color);  // back to the template until applied again
  EXPECT_EQ(1.0f, CBuffer[8].u);
}

TEST_F(BlurTest, InputIsRequiredAndLockFailuresThrow) {
  Blur C;
  // The missing input is reported by an exception, so no scene has to be open for this call.
  EXPECT_EQ("No input set for blur.", ThrownText([&C] { C.Render(0.0f); }));
  RenderTarget CTarget("<blur locked>", 4, 4, false);
  // The failure is armed directly before each call under test, because the constructor of C locks
  // the buffer as well and would use it up.
  pt::FailNext("IDirect3DVertexBuffer9::Lock", 1, D3DERR_INVALIDCALL);
  EXPECT_EQ("[vantor][effects][blur]: Couldn't lock vertex buffer.", ThrownText([&] { C.SetRenderTarget(&CTarget); }));
  pt::FailNext("IDirect3DVertexBuffer9::Lock", 1, D3DERR_INVALIDCALL);
  EXPECT_EQ("[vantor][effects][blur]: Couldn't lock vertex buffer.", ThrownText([&] { C.SetParameters(0, 5.0f, 0.1f); }));
  pt::FailNext("IDirect3DVertexBuffer9::Lock", 1, D3DERR_INVALIDCALL);
  // The constructor writes the template through a lock of its own, so it can throw too.
  EXPECT_EQ("[vantor][effects][blur]: Couldn't lock vertex buffer.", ThrownText([] { Blur CBroken; }));
}

// Unlike a failed lock, a failed creation does not throw: the object stays usable, and its setters
// and Render have to cope with the null buffer.
TEST_F(BlurTest, WithoutAVertexBufferNothingIsDrawnAndThatIsLoggedOnce) {
  RenderTarget CInput("<blur input>", 8, 8, false);
  pt::FailNext("IDirect3DDevice9::CreateVertexBuffer", 1, D3DERR_OUTOFVIDEOMEMORY);
  Blur C;
  EXPECT_EQ(nullptr, C.m_pVertexBuffer);
  // Without an input Render would throw before the missing buffer could matter.
  C.SetInput(&CInput);
  C.SetParameters(Blur::RADIAL, 4.0f, 0.1f);
  EXPECT_TRUE(Frame(C).empty());
  EXPECT_TRUE(Frame(C).empty());
  // The whole log is compared after two frames, so a second copy of the message would fail the
  // test.
  EXPECT_EQ("[vantor][effects][blur]: Vertex buffer missing; the blur is not drawn.\r\n", coretest::ErrorLog());
}

// Two horizontal passes of step 0.25 over a white-left, black-right input: pass 0 copies it,
// pass 1 (alpha 127) lays the middle half, stretched twice, over it.
TEST_F(BlurTest, PictureOfAHorizontallyBlurredEdge) {
  RenderTarget CInput("<blur edge>", 8, 8, false), COutput("<blur result>", 8, 8, false);
  effectstest::Fill(CInput, 0xFF000000);
  // Paints columns 0 to 3 white over the black fill, which puts the edge between texels 3 and 4.
  effectstest::Fill(CInput, 0xFFFFFFFF, 0, 4);
  COutput.SetClearColor(0xFF000000);
  Blur C;
  C.SetInput(&CInput);
  C.SetRenderTarget(&COutput);
  C.SetParameters(Blur::HORIZONTAL, 2.0f, 0.25f);
  Frame(C);
  pt::Image CImage = effectstest::Read(COutput);
  const double a = 127.0 / 255.0;
  for (int x = 0; x < 8; ++x) {
    SCOPED_TRACE(x);
    const double fBase = x < 4 ? 255.0 : 0.0;
    // Pass 1 samples texel 1.5 + (x + 0.5) / 2 with linear filtering of the edge at 3.5.
    const double fTexel = 1.5 + (x + 0.5) / 2.0;
    // White up to texel 3, black from texel 4, linear in between. For x = 4 the sample lies at
    // 3.75, which is a quarter white, so 127 * 0.25 = 31.75 is expected over the black base. For x
    // = 3 it lies at 3.25 and gives 95.25 + 128 = 223.25.
    const double fWhite = std::min(1.0, std::max(0.0, 4.0 - fTexel));
    const double fExpected = 255.0 * fWhite * a + fBase * (1.0 - a);
    // One row is enough, since a horizontal blur leaves the rows alike, and one channel, since the
    // picture is grey.
    EXPECT_NEAR(fExpected, effectstest::Channel(CImage.At(static_cast<UINT>(x), 3), 8), 3.0);
  }
}

}  // namespace
