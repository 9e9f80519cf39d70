// Feedback effect: its four quads and index list, the alpha and zoom setters, the three
// draws of a frame with their targets, textures and states, the frame without trails after
// an input change, the picture of a faded previous frame, and missing device objects.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/core/Texture.h"
#include "engine/effects/Feedback.h"
#include "tests/engine/effects/EffectsTestSupport.h"

namespace {

namespace pt = platform::testing;
using effectstest::ScreenVertex;
using vantor::Feedback;
using vantor::RenderTarget;

// Checks the feedback effect first through its buffers and then through whole frames. In a frame
// the scratch target's picture from the frame before is blended into the input, the result is
// copied back to the scratch target, and the input is shown on the output, so each frame feeds the
// next. The first frame after an input change leaves the blend out, which is why tests of the
// trail render one frame before they look. Frame clears the device's records before rendering, so
// a draw count covers that frame alone.
class FeedbackTest : public effectstest::EffectsFixture {};

// Expected contents of one quad. The buffer is named by a pointer to member, so the table can be
// written apart from the instance it is applied to.
struct QuadCase {
  const char* pszName;
  IDirect3DVertexBuffer9* Feedback::*pBuffer;
  float fX, fY, fW, fH;  // before the half-pixel shift
  D3DCOLOR Colour;
  float fLo, fHi;        // texture window
};

TEST_F(FeedbackTest, BuildsFourQuadsAndAnIndexedFan) {
  Feedback C;
  // 0.98 packs to 249 (truncated), the default zoom step is 0.01; the viewport is 16 x 12.
  const QuadCase kQuads[] = {
      {"copy", &Feedback::m_pCopyQuad, 0, 0, 512, 512, 0xFFFFFFFF, 0.0f, 1.0f},
      {"fade", &Feedback::m_pFadeQuad, 0, 0, 512, 512, 0xF9FFFFFF, 0.0f, 1.0f},
      {"screen", &Feedback::m_pScreenQuad, 0, 0, 16, 12, 0xFFFFFFFF, 0.0f, 1.0f},
      {"zoom", &Feedback::m_pZoomQuad, 0, 0, 512, 512, 0xF9FFFFFF, 0.01f, 0.99f},
  };
  // Only the fade and zoom quads carry the trail's alpha, and only the zoom quad has a narrowed
  // texture window; the copy and screen quads are opaque and complete.
  for (const QuadCase& q : kQuads) {
    SCOPED_TRACE(q.pszName);
    std::vector<ScreenVertex> CQuad = effectstest::Vertices(C.*q.pBuffer);
    ASSERT_EQ(4u, CQuad.size());
    // The corners run top-left, top-right, bottom-right, bottom-left, and the index list relies on
    // that order.
    const float afX[4] = {q.fX, q.fX + q.fW, q.fX + q.fW, q.fX};
    const float afY[4] = {q.fY, q.fY, q.fY + q.fH, q.fY + q.fH};
    const float afU[4] = {q.fLo, q.fHi, q.fHi, q.fLo};
    const float afV[4] = {q.fLo, q.fLo, q.fHi, q.fHi};
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(afX[i] - 0.5f, CQuad[i].x);
      EXPECT_EQ(afY[i] - 0.5f, CQuad[i].y);
      EXPECT_EQ(0.0f, CQuad[i].z);
      EXPECT_EQ(1.0f, CQuad[i].rhw);
      EXPECT_EQ(q.Colour, CQuad[i].color);
      // Positions are exact in binary, but 0.01 and 0.99 are not, so the window is compared with a
      // tolerance of a few float steps.
      EXPECT_FLOAT_EQ(afU[i], CQuad[i].u);
      EXPECT_FLOAT_EQ(afV[i], CQuad[i].v);
    }
  }
  // Two triangles that share the diagonal from corner 0 to corner 2.
  EXPECT_EQ((std::vector<WORD>{0, 1, 2, 2, 3, 0}), effectstest::Indices(C.m_pQuadIndices));
  ASSERT_NE(nullptr, C.m_pScratch);
  EXPECT_STREQ("<FEEDBACK_SCRATCH>", C.m_pScratch->GetTargetName().c_str());
  // 512 is only the starting size; the first frame with an input adapts it.
  EXPECT_EQ(512, C.m_pScratch->GetWidth());
  EXPECT_EQ(512, C.m_pScratch->GetHeight());
  EXPECT_FALSE(C.m_pScratch->HasDepth());
}

// The flag of SetAlphaStep picks the quad to rewrite: true for the zoom quad, false for the fade
// quad. The other one must keep its alpha.
TEST_F(FeedbackTest, SettersRewriteOneDynamicQuad) {
  Feedback C;
  C.SetAlphaStep(0.5f, true);
  EXPECT_EQ(0.5f, C.m_fAlpha);
  // 0.5 * 255 = 127.5 is truncated to 127, or 0x7F; below, 0.25 gives 63.75 and so 0x3F.
  EXPECT_EQ(0x7FFFFFFFu, effectstest::Vertices(C.m_pZoomQuad)[2].color);
  EXPECT_EQ(0xF9FFFFFFu, effectstest::Vertices(C.m_pFadeQuad)[2].color);
  C.SetAlphaStep(0.25f, false);
  for (const ScreenVertex& v : effectstest::Vertices(C.m_pFadeQuad)) EXPECT_EQ(0x3FFFFFFFu, v.color);
  EXPECT_EQ(0x7FFFFFFFu, effectstest::Vertices(C.m_pZoomQuad)[0].color);

  C.SetZoomStep(0.25f);
  EXPECT_EQ(0.25f, C.m_fZoomStep);
  std::vector<ScreenVertex> CZoom = effectstest::Vertices(C.m_pZoomQuad);
  // A step of 0.25 cuts a quarter off each side, leaving 0.25 to 0.75 on both axes.
  const float kUV[4][2] = {{0.25f, 0.25f}, {0.75f, 0.25f}, {0.75f, 0.75f}, {0.25f, 0.75f}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(kUV[i][0], CZoom[i].u);
    EXPECT_EQ(kUV[i][1], CZoom[i].v);
    EXPECT_EQ(i == 1 || i == 2 ? 511.5f : -0.5f, CZoom[i].x);  // positions untouched
    // The alpha set earlier has to survive the rewriting of the texture window.
    EXPECT_EQ(0x7FFFFFFFu, CZoom[i].color);
  }
  // The fade quad keeps the full window whatever the zoom step.
  EXPECT_EQ(1.0f, effectstest::Vertices(C.m_pFadeQuad)[2].u);
}

// A missing input is not an error here: an exception would escape Frame and fail the test.
TEST_F(FeedbackTest, WithoutInputNothingIsDrawn) {
  Feedback C;
  EXPECT_TRUE(Frame(C).empty());
}

TEST_F(FeedbackTest, FramesFeedCopyAndShowWithTheirStates) {
  RenderTarget CInput("<feedback input>", 8, 8, false);
  Feedback C;
  C.SetInput(&CInput);
  IDirect3DBaseTexture9* pInputTexture = CInput.GetTexture()->GetTexture();

  // The first frame after the input is set has no trail: copy and output only.
  std::vector<platform::d3d9::DrawRecord> CFirst = Frame(C);
  // The scratch target holds no earlier picture of this input yet, so the blend is left out.
  ASSERT_EQ(2u, CFirst.size());
  // The scratch target took the input's size in that frame.
  EXPECT_EQ(8, C.m_pScratch->GetWidth());
  EXPECT_EQ(8, C.m_pScratch->GetHeight());
  // Fetched only now because the first frame resizes the scratch target from 512 to 8 pixels; the
  // expectations below need the texture in use after that.
  IDirect3DBaseTexture9* pScratchTexture = C.m_pScratch->GetTexture()->GetTexture();
  EXPECT_EQ(effectstest::Surface(*C.m_pScratch), effectstest::DrawTarget(CFirst[0]));
  EXPECT_EQ(effectstest::BackBuffer(), effectstest::DrawTarget(CFirst[1]));

  // The same object renders both rounds, so switching the zoom must not cost a frame of trail:
  // each round has three draws.
  for (bool bZoom : {false, true}) {
    SCOPED_TRACE(bZoom ? "zoomed" : "plain");
    C.m_bZoom = bZoom;
    std::vector<platform::d3d9::DrawRecord> CDraws = Frame(C);
    ASSERT_EQ(3u, CDraws.size());
    struct Step {
      const char* pszName;
      IDirect3DSurface9* pTarget;
      IDirect3DBaseTexture9* pTexture;
      IDirect3DVertexBuffer9* pQuad;
      DWORD dwBlend, dwAlphaOp, dwAlphaArg1;
    };
    // The order carries the effect. The trail must be in the input before the copy, or the scratch
    // target would pass on a picture without it, and the output comes last to show the blended
    // input. Only the first step blends; the other two overwrite their target.
    const Step kSteps[] = {
        {"feedback", effectstest::Surface(CInput), pScratchTexture, bZoom ? C.m_pZoomQuad : C.m_pFadeQuad, TRUE,
         D3DTOP_MODULATE, D3DTA_CURRENT},
        {"copy", effectstest::Surface(*C.m_pScratch), pInputTexture, C.m_pCopyQuad, FALSE, D3DTOP_SELECTARG1,
         D3DTA_TEXTURE},
        {"output", effectstest::BackBuffer(), pInputTexture, C.m_pScreenQuad, FALSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE},
    };
    for (size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(kSteps[i].pszName);
      const platform::d3d9::DrawRecord& CDraw = CDraws[i];
      const platform::d3d9::DeviceState& S = *CDraw.state;
      EXPECT_EQ(platform::d3d9::DrawKind::kIndexedPrimitive, CDraw.kind);
      EXPECT_EQ(D3DPT_TRIANGLELIST, CDraw.type);
      EXPECT_EQ(2u, CDraw.primitiveCount);
      EXPECT_EQ(4u, CDraw.numVertices);
      EXPECT_EQ(0u, CDraw.startIndex);
      EXPECT_EQ(kSteps[i].pTarget, effectstest::DrawTarget(CDraw));
      EXPECT_EQ(kSteps[i].pTexture, S.textures[0]);
      EXPECT_EQ(static_cast<DWORD>(0x144), S.fvf);
      EXPECT_EQ(28u, S.streams[0].stride);
      ASSERT_EQ(1u, CDraw.streams.size());
      // Compares the bytes the draw read, which tells the quads apart by their size, alpha and
      // texture window.
      EXPECT_EQ(pt::BufferBytes(kSteps[i].pQuad), CDraw.streams[0].bytes);  // the quad's four vertices
      EXPECT_EQ(kSteps[i].dwBlend, S.renderStates[D3DRS_ALPHABLENDENABLE]);
      // In the feedback step both alpha arguments mean the vertex alpha at stage 0, so multiplying
      // them squares it: 249 / 255 = 0.976 becomes about 0.953 of the old picture kept.
      EXPECT_EQ(kSteps[i].dwAlphaOp, S.stageStates[0][D3DTSS_ALPHAOP]);
      EXPECT_EQ(kSteps[i].dwAlphaArg1, S.stageStates[0][D3DTSS_ALPHAARG1]);
      EXPECT_EQ(static_cast<DWORD>(D3DTOP_MODULATE), S.stageStates[0][D3DTSS_COLOROP]);
      EXPECT_EQ(static_cast<DWORD>(D3DTA_TEXTURE), S.stageStates[0][D3DTSS_COLORARG1]);
      // The Core's cache never sends a first stage value of 0 (DIFFUSE) and the device keeps
      // its default CURRENT, which at stage 0 is the diffuse colour too.
      for (DWORD dwArg : {S.stageStates[0][D3DTSS_COLORARG2], S.stageStates[0][D3DTSS_ALPHAARG2]})
        EXPECT_TRUE(dwArg == D3DTA_DIFFUSE || dwArg == D3DTA_CURRENT) << dwArg;
      EXPECT_EQ(static_cast<DWORD>(D3DTA_DIFFUSE), Core()->GetWantedTextureStageState(0, D3DTSS_COLORARG2));
      EXPECT_EQ(static_cast<DWORD>(D3DTA_DIFFUSE), Core()->GetWantedTextureStageState(0, D3DTSS_ALPHAARG2));
      const struct { D3DRENDERSTATETYPE State; DWORD dwValue; } kStates[] = {
          {D3DRS_LIGHTING, FALSE},     {D3DRS_STENCILENABLE, FALSE},      {D3DRS_ZENABLE, FALSE},
          {D3DRS_ZWRITEENABLE, FALSE}, {D3DRS_ALPHATESTENABLE, FALSE},    {D3DRS_BLENDOP, D3DBLENDOP_ADD},
          {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA}, {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
      };
      for (const auto& s : kStates) EXPECT_EQ(s.dwValue, S.renderStates[s.State]) << "state " << s.State;
      EXPECT_EQ(static_cast<DWORD>(D3DTADDRESS_WRAP), S.samplerStates[0][D3DSAMP_ADDRESSU]);
      EXPECT_EQ(static_cast<DWORD>(D3DTADDRESS_WRAP), S.samplerStates[0][D3DSAMP_ADDRESSV]);
      // Without shaders the fixed-function stage states checked above decide the result.
      EXPECT_EQ(nullptr, S.vertexShader);
      EXPECT_EQ(nullptr, S.pixelShader);
    }
    // Read after the frame: depth writing is requested again and blending is off, so later drawing
    // does not inherit the effect's states.
    EXPECT_EQ(static_cast<DWORD>(TRUE), Core()->GetWantedRenderState(D3DRS_ZWRITEENABLE));
    EXPECT_EQ(static_cast<DWORD>(FALSE), Core()->GetWantedRenderState(D3DRS_ALPHABLENDENABLE));
  }
}

TEST_F(FeedbackTest, AnotherInputSkipsOneFrameOfTrails) {
  RenderTarget CFirst("<feedback a>", 8, 8, false), CSecond("<feedback b>", 8, 8, false);
  Feedback C;
  C.SetInput(&CFirst);
  EXPECT_EQ(2u, Frame(C).size());
  EXPECT_EQ(3u, Frame(C).size());
  // The scratch target still holds the picture of the first input, which must not show up in the
  // second.
  C.SetInput(&CSecond);
  std::vector<platform::d3d9::DrawRecord> CDraws = Frame(C);
  ASSERT_EQ(2u, CDraws.size());
  // With the blend left out, draw 0 is the copy, and it already reads the new input.
  EXPECT_EQ(CSecond.GetTexture()->GetTexture(), CDraws[0].state->textures[0]);
  // The input rendered last is remembered, and comparing against it is what reveals a change.
  EXPECT_EQ(&CSecond, C.m_pLastInput);
  // The trail resumes one frame later, now made of the second input's own picture.
  EXPECT_EQ(3u, Frame(C).size());
}

TEST_F(FeedbackTest, OwnTargetIsClearedAndTakesTheOutput) {
  RenderTarget CInput("<feedback in>", 8, 8, false), COutput("<feedback out>", 4, 4, false);
  Feedback C;
  C.SetInput(&CInput);
  C.SetRenderTarget(&COutput);
  Core()->MVBeginRender(false);
  // Cleared after MVBeginRender, so that any Clear made while the frame begins is not counted
  // below.
  pt::ClearD3D9Records(Device());
  C.Render(0.0f);
  RenderTarget::BindBackBuffer(false);
  Core()->MVEndRender(false);
  std::vector<platform::d3d9::DrawRecord> CDraws = pt::Draws(Device());
  // This is a first frame, so draw 0 is the copy and draw 1 the output, which goes to the effect's
  // own target and not to the back buffer.
  ASSERT_EQ(2u, CDraws.size());
  EXPECT_EQ(effectstest::Surface(COutput), effectstest::DrawTarget(CDraws[1]));
  // The scratch target and the output are cleared; nothing else is.
  EXPECT_EQ(2u, coretest::Calls(Device(), "Clear").size());
}

// The previous frame is laid over the new content with the square of the packed alpha, over
// the whole input whatever its size (one wider than the first scratch target's 512 pixels, one
// smaller), plain and zoomed (a flat colour zooms to itself).
TEST_F(FeedbackTest, PictureBlendsThePreviousFrameWithTheSquaredAlpha) {
  struct Size { int w, h; bool bZoom; };
  for (const Size& z : {Size{8, 8, false}, Size{600, 16, false}, Size{600, 16, true}}) {
    SCOPED_TRACE(testing::Message() << z.w << "x" << z.h << (z.bZoom ? " zoomed" : ""));
    RenderTarget CInput("<feedback picture>", z.w, z.h, false);
    Feedback C;
    // The alpha must go to the quad the frame will use, hence the same flag here and in m_bZoom;
    // the other quad would blend with its default.
    C.SetAlphaStep(0.5f, z.bZoom);  // packs to 127
    C.m_bZoom = z.bZoom;
    C.SetInput(&CInput);
    effectstest::Fill(CInput, 0xFFFF0000);
    // Leaves the red picture in the scratch target as the trail for the second frame.
    Frame(C);
    pt::Image CImage = pt::ReadSurface(effectstest::BackBuffer());
    // Setting the alpha bits on both sides limits the comparison to the colour.
    EXPECT_EQ(0xFFFF0000u, CImage.At(5, 5) | 0xFF000000u);  // first frame: the input as it is

    effectstest::Fill(CInput, 0xFF0000FF);
    Frame(C);
    // About 0.248, so the red trail should read 63.25 and the new blue 191.75.
    const double a = (127.0 / 255.0) * (127.0 / 255.0);
    struct Probe { const char* pszWhere; pt::Image CImage; UINT x, y; };
    // One pixel inside the far edges. At a width of 600 this is x = 598, which a quad still 512
    // pixels wide would not reach.
    const UINT uFarX = static_cast<UINT>(z.w - 2), uFarY = static_cast<UINT>(z.h - 2);
    // The input, the scratch target and the screen must all show the same mix, because the copy
    // and the output both read the input after the blend.
    const Probe kProbes[] = {
        {"input", effectstest::Read(CInput), 3, 3},
        {"input's far corner", effectstest::Read(CInput), uFarX, uFarY},
        {"scratch's far corner", effectstest::Read(*C.m_pScratch), uFarX, uFarY},
        {"screen", pt::ReadSurface(effectstest::BackBuffer()), 10, 7},
        {"screen's far corner", pt::ReadSurface(effectstest::BackBuffer()), 14, 10},
    };
    for (const Probe& p : kProbes) {
      SCOPED_TRACE(p.pszWhere);
      const D3DCOLOR Pixel = p.CImage.At(p.x, p.y);
      EXPECT_NEAR(255.0 * a, effectstest::Channel(Pixel, 16), 2.0);
      EXPECT_NEAR(255.0 * (1.0 - a), effectstest::Channel(Pixel, 0), 2.0);
      // Neither picture contains green, so any green would come from somewhere else.
      EXPECT_EQ(0, effectstest::Channel(Pixel, 8));
    }
  }
}

TEST_F(FeedbackTest, MissingBufferDrawsNothingAndLogsOnce) {
  pt::FailNext("IDirect3DDevice9::CreateIndexBuffer", 1, D3DERR_OUTOFVIDEOMEMORY);
  RenderTarget CInput("<feedback broken>", 8, 8, false);
  Feedback C;
  EXPECT_EQ(nullptr, C.m_pQuadIndices);
  // The constructor does not throw; the failure shows only in the null pointer and in the result
  // code kept by the Core.
  EXPECT_EQ(D3DERR_OUTOFVIDEOMEMORY, Core()->GetLastResult());
  // Needed for the test to mean anything: without an input the frames would be empty anyway.
  C.SetInput(&CInput);
  EXPECT_TRUE(Frame(C).empty());
  EXPECT_TRUE(Frame(C).empty());
  // Two frames were rendered, but the log holds the message once.
  EXPECT_EQ("[vantor][feedback]: Vertex or index buffer missing; the feedback is not drawn.\r\n", coretest::ErrorLog());
}

TEST_F(FeedbackTest, DestructionReleasesItsBuffersAndScratchTarget) {
  std::unique_ptr<Feedback> pC(new Feedback());
  std::vector<IUnknown*> CObjects = {pC->m_pCopyQuad, pC->m_pFadeQuad, pC->m_pScreenQuad, pC->m_pZoomQuad,
                                     pC->m_pQuadIndices};
  for (IUnknown* p : CObjects) {
    ASSERT_NE(nullptr, p);
    // The extra reference keeps the buffer alive past the effect's destruction, so its count can
    // still be read.
    p->AddRef();
  }
  pC.reset();
  for (IUnknown* p : CObjects) {
    // One remaining reference is the test's own, so the effect has given up its share; the Release
    // that follows frees the buffer.
    EXPECT_EQ(1u, pt::RefCount(p));
    p->Release();
  }
  // The scratch target is checked by name, as its texture must have left the manager along with
  // the effect.
  EXPECT_FALSE(vantor::TextureManager::GetInstance()->IsRegistered("<FEEDBACK_SCRATCH>"));
}

}  // namespace
