// Overlays: the rectangle's geometry from the nine values, the target's size, colours, the
// draw states, real pixels, a missing vertex buffer and the release of device objects.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/Material.h"
#include "engine/core/RenderTarget.h"
#include "engine/effects/Overlay.h"
#include "tests/engine/effects/EffectsTestSupport.h"

namespace {

namespace pt = platform::testing;
using vantor::Overlay;

// Reads the overlay's buffer back as four vertices. Asking for the buffer also creates it if it
// was not made yet. If the size is wrong, the failure is recorded and default vertices come back,
// so callers can still index 0 to 3.
std::vector<Overlay::_sVertex> Vertices(Overlay& C) {
  std::vector<BYTE> CBytes = pt::BufferBytes(C.GetVertexBuffer());
  std::vector<Overlay::_sVertex> CVertices(4);
  EXPECT_EQ(sizeof(Overlay::_sVertex) * 4, CBytes.size());
  if (CBytes.size() == sizeof(Overlay::_sVertex) * 4) std::memcpy(CVertices.data(), CBytes.data(), CBytes.size());
  return CVertices;
}

// A position in pixels of the target, with y growing downwards.
struct Corner { float x, y; };
// Expected corners in strip order before the half-pixel shift.
void ExpectCorners(Overlay& C, const Corner (&kExpected)[4]) {
  std::vector<Overlay::_sVertex> CVertices = Vertices(C);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(::testing::Message() << "vertex " << i);
    // In Direct3D 9 pixel centres lie on whole coordinates, so the rectangle is moved by half a
    // pixel to line texels up with pixels: a corner given as 16 is stored as 15.5. The tolerance
    // leaves room for the sine and cosine of the rotated cases.
    EXPECT_NEAR(kExpected[i].x - 0.5f, CVertices[i].x, 1e-4f);
    EXPECT_NEAR(kExpected[i].y - 0.5f, CVertices[i].y, 1e-4f);
    EXPECT_EQ(0.0f, CVertices[i].z);
    // The positions are already in screen space, and a reciprocal w of 1 keeps texture
    // interpolation free of perspective.
    EXPECT_EQ(1.0f, CVertices[i].rhw);
  }
}

class OverlayTest : public enginetest::EngineFixture {};

TEST_F(OverlayTest, DefaultsCoverTheViewportInWhite) {
  Overlay C;
  // A new overlay is already clean, so the first check reads the rectangle it was built with and
  // the later one the rectangle computed from the values.
  EXPECT_FALSE(C.m_bDirty);
  ExpectCorners(C, {{0, 0}, {16, 0}, {0, 12}, {16, 12}});
  std::vector<Overlay::_sVertex> CVertices = Vertices(C);
  const float kUV[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(0xFFFFFFFFu, CVertices[i].color);
    EXPECT_EQ(kUV[i][0], CVertices[i].u);
    EXPECT_EQ(kUV[i][1], CVertices[i].v);
  }
  // Rebuilt from the values, the defaults give the same rectangle.
  C.m_bDirty = true;
  C.UpdateVertices();
  ExpectCorners(C, {{0, 0}, {16, 0}, {0, 12}, {16, 12}});
  EXPECT_FALSE(C.m_bDirty);
}

// Position offsets are fractions of the viewport: 0.25 * 16 = 4 to the right and -0.5 * 12 = -6,
// which is upwards. A rotation turns the corners about the pivot, (8, 6) by default: the top left
// corner lies (-8, -6) from it, a quarter turn makes that (6, -8), and the corner lands on (14,
// -2). Zoom 0.5 halves the distances to the same centre, so (0, 0) goes to (4, 3).
TEST_F(OverlayTest, GeometryFollowsScaleCentresRotationAndOffset) {
  struct Case {
    const char* pszWhat;
    std::function<void(Overlay&)> Set;
    Corner Expected[4];
  };
  // A scale centre of 1 keeps the left or top edge in place, 0 keeps the right or bottom one, and
  // the default keeps the middle. The pivot counts the other way: m_RotX 0 turns about the left
  // edge. When the pivot doubles as scale centre its value is read as a scale centre, so m_RotX 0
  // then holds the right edge and half width covers 8 to 16.
  const Case kCases[] = {
      {"x scale 0 about the left edge", [](Overlay& C) { C.m_XScale.SetValue(0.0f); C.m_XScaleCenter.SetValue(1.0f); },
       {{0, 0}, {0, 0}, {0, 12}, {0, 12}}},
      {"half width, right edge fixed", [](Overlay& C) { C.m_XScale.SetValue(0.5f); C.m_XScaleCenter.SetValue(0.0f); },
       {{8, 0}, {16, 0}, {8, 12}, {16, 12}}},
      {"half width about the middle", [](Overlay& C) { C.m_XScale.SetValue(0.5f); },
       {{4, 0}, {12, 0}, {4, 12}, {12, 12}}},
      {"half height, top edge fixed", [](Overlay& C) { C.m_YScale.SetValue(0.5f); C.m_YScaleCenter.SetValue(1.0f); },
       {{0, 0}, {16, 0}, {0, 6}, {16, 6}}},
      {"a quarter turn about the centre", [](Overlay& C) { C.m_Angle.SetValue(1.5707964f); },
       {{14, -2}, {14, 14}, {2, -2}, {2, 14}}},
      {"offset", [](Overlay& C) { C.m_XPos.SetValue(0.25f); C.m_YPos.SetValue(-0.5f); },
       {{4, -6}, {20, -6}, {4, 6}, {20, 6}}},
      {"zoom", [](Overlay& C) { C.m_Zoom.SetValue(0.5f); },
       {{4, 3}, {12, 3}, {4, 9}, {12, 9}}},
      {"pivot as scale centre",
       [](Overlay& C) { C.m_RotCenterIsScaleCenter.SetValue(true); C.m_RotX.SetValue(0.0f); C.m_XScale.SetValue(0.5f); },
       {{8, 0}, {16, 0}, {8, 12}, {16, 12}}},
      {"pivot at the top left", [](Overlay& C) { C.m_RotX.SetValue(0.0f); C.m_RotY.SetValue(0.0f); C.m_Angle.SetValue(3.1415927f); },
       {{0, 0}, {-16, 0}, {0, -12}, {-16, -12}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszWhat);
    // Every case starts from a fresh overlay, so its expected corners depend only on the values it
    // sets itself.
    Overlay C;
    c.Set(C);
    C.m_bDirty = true;
    C.UpdateVertices();
    ExpectCorners(C, c.Expected);
  }
}

TEST_F(OverlayTest, TextureWindowAndColourReachTheVertices) {
  Overlay C;
  C.m_U.SetValue(0.25f);
  C.m_V.SetValue(0.5f);
  C.m_UVWidth.SetValue(0.5f);
  C.m_UVHeight.SetValue(0.25f);
  C.SetColor(vantor::Color(1.0f, 0.0f, 0.0f, 0.5f));
  EXPECT_TRUE(C.m_bDirty);
  C.UpdateVertices();
  std::vector<Overlay::_sVertex> CVertices = Vertices(C);
  // The window starts at (u, v) and extends by its size: 0.25 + 0.5 = 0.75 across and 0.5 + 0.25 =
  // 0.75 down.
  const float kUV[4][2] = {{0.25f, 0.5f}, {0.75f, 0.5f}, {0.25f, 0.75f}, {0.75f, 0.75f}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    // Alpha 0.5 * 255 = 127.5 is cut down to 127, hence 0x7F and not 0x80.
    EXPECT_EQ(0x7FFF0000u, CVertices[i].color);
    EXPECT_EQ(kUV[i][0], CVertices[i].u);
    EXPECT_EQ(kUV[i][1], CVertices[i].v);
  }
  // The overlay modifier writes the alpha component directly: the current components count.
  C.m_Color.a = 1.0f;
  C.m_bDirty = true;
  C.UpdateVertices();
  EXPECT_EQ(0xFFFF0000u, Vertices(C)[0].color);
}

// Whoever writes a value the rectangle is built from (a parameter, a controller, the
// loading bar), the next rebuild follows it: nobody has to mark the overlay dirty.
TEST_F(OverlayTest, AnyWrittenValueIsPickedUpByTheNextRebuild) {
  struct Case {
    const char* pszWhat;
    std::function<void(Overlay&)> Write;
  };
  // Some values show only in combination: a pivot moves nothing without an angle, and a scale
  // centre moves nothing at full size. Those rows set the other value too, and two of them rebuild
  // in between so that the last write alone is left to be noticed.
  const Case kCases[] = {
      {"x pos", [](Overlay& C) { C.m_XPos.SetValue(0.25f); }},
      {"y pos", [](Overlay& C) { C.m_YPos.SetValue(0.25f); }},
      {"pivot x", [](Overlay& C) { C.m_RotX.SetValue(0.0f); C.m_Angle.SetValue(1.0f); }},
      {"angle", [](Overlay& C) { C.m_Angle.SetValue(1.0f); }},
      {"x scale", [](Overlay& C) { C.m_XScale.SetValue(0.5f); }},
      {"y scale", [](Overlay& C) { C.m_YScale.SetValue(0.5f); }},
      {"x scale centre", [](Overlay& C) { C.m_XScale.SetValue(0.5f); C.UpdateVertices(); C.m_XScaleCenter.SetValue(1.0f); }},
      {"pivot is scale centre",
       [](Overlay& C) { C.m_XScale.SetValue(0.5f); C.m_RotX.SetValue(0.0f); C.UpdateVertices(); C.m_RotCenterIsScaleCenter.SetValue(true); }},
      {"zoom", [](Overlay& C) { C.m_Zoom.SetValue(0.5f); }},
      {"colour component", [](Overlay& C) { C.m_Color.g = 0.0f; }},
      {"u", [](Overlay& C) { C.m_U.SetValue(0.5f); }},
      {"uv height", [](Overlay& C) { C.m_UVHeight.SetValue(0.5f); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszWhat);
    Overlay C;
    // Fetching the bytes here also creates the buffer, so the later differences come from a
    // rebuild and not from the first creation.
    const std::vector<BYTE> CBefore = pt::BufferBytes(C.GetVertexBuffer());
    c.Write(C);
    const std::vector<BYTE> CWritten = pt::BufferBytes(C.GetVertexBuffer());
    EXPECT_TRUE(C.IsDirty());
    // The flag is still false while IsDirty reports true, so the change must be noticed from the
    // values themselves.
    EXPECT_FALSE(C.m_bDirty);
    Core()->MVBeginRender(false);
    C.Render(0.0f);
    Core()->MVEndRender(false);
    EXPECT_FALSE(C.IsDirty());
    // The first comparison shows that Render rewrote the buffer, the second that the result
    // differs from the default rectangle. Rows that rebuild midway need both.
    EXPECT_NE(CWritten, pt::BufferBytes(C.GetVertexBuffer()));
    EXPECT_NE(CBefore, pt::BufferBytes(C.GetVertexBuffer()));
  }
}

// The viewport is narrower than the back buffer and centred, which leaves (16 - 12) / 2 = 2 pixels
// on each side.
class LetterboxedOverlayTest : public OverlayTest {
 protected:
  LetterboxedOverlayTest() { m_fAspect = 16.0f / 9.0f; }  // the viewport is 12 wide from x 2
};

TEST_F(LetterboxedOverlayTest, RectangleStartsAtTheViewportOrigin) {
  // The corners below are written for this viewport, so the test stops here if the aspect gives
  // another one.
  ASSERT_EQ(2u, Core()->GetViewportX());
  ASSERT_EQ(12u, Core()->GetViewportWidth());
  Overlay C;
  ExpectCorners(C, {{2, 0}, {14, 0}, {2, 12}, {14, 12}});
  C.m_XScale.SetValue(0.5f);
  C.m_XScaleCenter.SetValue(1.0f);
  C.m_bDirty = true;
  C.UpdateVertices();
  // The left edge stays at the viewport's x of 2, and half of the 12 pixel width puts the right
  // edge at 8.
  ExpectCorners(C, {{2, 0}, {8, 0}, {2, 12}, {8, 12}});
}

TEST_F(OverlayTest, TargetSizesTheRectangleAndIsClearedBeforeDrawing) {
  vantor::RenderTarget CTarget("<overlay target>", 4, 4, false);
  Overlay C;
  C.SetRenderTarget(&CTarget);
  // The rectangle takes its size from the target, so changing the target has to force a rebuild.
  EXPECT_TRUE(C.m_bDirty);
  Core()->MVBeginRender(false);
  // The records are cleared after the frame has begun, so the single Clear counted below is the
  // one Render issues for its target.
  pt::ClearD3D9Records(Device());
  C.Render(0.0f);
  EXPECT_EQ(Core()->GetTarget(CTarget.GetSlot()), Core()->GetCurrentTarget());
  EXPECT_EQ(1u, coretest::Calls(Device(), "Clear").size());
  EXPECT_EQ(1u, pt::Draws(Device()).size());
  // Render leaves its target bound, as the check above shows, so the back buffer is put back
  // before the frame ends.
  vantor::RenderTarget::BindBackBuffer(false);
  Core()->MVEndRender(false);
  ExpectCorners(C, {{0, 0}, {4, 0}, {0, 4}, {4, 4}});
}

TEST_F(OverlayTest, DrawsAScreenStripWithItsStates) {
  for (bool bBlend : {false, true}) {
    SCOPED_TRACE(bBlend ? "blending" : "opaque");
    Overlay C;
    C.m_bAlphaBlend = bBlend;
    C.m_iAddressU = D3DTADDRESS_CLAMP;
    C.m_iAddressV = D3DTADDRESS_MIRROR;
    Core()->MVBeginRender(false);
    pt::ClearD3D9Records(Device());
    C.Draw(0.0f);
    Core()->MVEndRender(false);

    std::vector<platform::d3d9::DrawRecord> CDraws = pt::Draws(Device());
    ASSERT_EQ(1u, CDraws.size());
    const platform::d3d9::DrawRecord& CDraw = CDraws[0];
    EXPECT_EQ(D3DPT_TRIANGLESTRIP, CDraw.type);
    EXPECT_EQ(0u, CDraw.startVertex);
    EXPECT_EQ(2u, CDraw.primitiveCount);
    struct State { D3DRENDERSTATETYPE State; DWORD dwValue; };
    // Alpha testing is on in both rounds, blending or not: with reference 1 and GREATEREQUAL, a
    // pixel is dropped only when its alpha is 0.
    const State kStates[] = {
        {D3DRS_ALPHABLENDENABLE, bBlend ? 1u : 0u}, {D3DRS_ALPHATESTENABLE, 1}, {D3DRS_ALPHAREF, 1},
        {D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL},    {D3DRS_LIGHTING, 0},        {D3DRS_CULLMODE, D3DCULL_CCW},
        {D3DRS_ZWRITEENABLE, 0},                   {D3DRS_ZENABLE, 0},         {D3DRS_COLORVERTEX, 1},
        {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
    };
    for (const State& s : kStates) EXPECT_EQ(s.dwValue, CDraw.state->renderStates[s.State]) << "state " << s.State;
    // The device keeps the four channel bits of the value the cache sent.
    EXPECT_EQ(0xFFFFFFFFu, Core()->GetAppliedRenderState(D3DRS_COLORWRITEENABLE));
    EXPECT_EQ(static_cast<DWORD>(D3DTADDRESS_CLAMP), CDraw.state->samplerStates[0][D3DSAMP_ADDRESSU]);
    EXPECT_EQ(static_cast<DWORD>(D3DTADDRESS_MIRROR), CDraw.state->samplerStates[0][D3DSAMP_ADDRESSV]);
    ASSERT_EQ(1u, CDraw.streams.size());
    // Position with reciprocal w takes 16 bytes, the colour 4 and the texture coordinates 8, which
    // makes 28; the element offsets 16 and 20 below follow from this.
    EXPECT_EQ(28u, CDraw.streams[0].stride);
    EXPECT_EQ(C.GetVertexBuffer(), pt::BoundStream(Device(), 0));
    ASSERT_EQ(3u, CDraw.elements.size());
    EXPECT_EQ(D3DDECLUSAGE_POSITIONT, CDraw.elements[0].Usage);
    EXPECT_EQ(16u, CDraw.elements[1].Offset);
    EXPECT_EQ(20u, CDraw.elements[2].Offset);
    // Vertex colour is on during the draw, as the table above expects, and switched off again
    // afterwards, so later draws do not inherit it.
    EXPECT_EQ(static_cast<DWORD>(FALSE), Core()->GetWantedRenderState(D3DRS_COLORVERTEX));
  }
}

class OverlayPixelTest : public OverlayTest {
 protected:
  pt::Image DrawOnBlack(Overlay& C) {
    // A black clear makes each pixel the overlay leaves out recognisable in the image.
    Core()->SetClearColor(0xFF000000);
    Core()->MVBeginRender(true);
    C.Render(0.0f);
    Core()->MVEndRender(false);
    return pt::ReadSurface(Core()->GetTarget(0)->m_pColorSurface);
  }
};

// The rectangle covers whole pixels: nothing bleeds past its edge.
TEST_F(OverlayPixelTest, HalfWidthFromTheLeftCoversExactlyTheLeftPixels) {
  Overlay C;
  C.m_XScale.SetValue(0.5f);
  C.m_XScaleCenter.SetValue(1.0f);
  C.m_bDirty = true;
  pt::Image CImage = DrawOnBlack(C);
  ASSERT_EQ(16u, CImage.width);
  // The rectangle runs from -0.5 to 7.5, so the pixel centres 0 to 7 fall inside and 8 does not.
  // Alpha is forced to 0xFF on the pixel read, which leaves only the colour to compare.
  for (UINT y = 0; y < CImage.height; ++y)
    for (UINT x = 0; x < CImage.width; ++x)
      ASSERT_EQ(x < 8 ? 0xFFFFFFFFu : 0xFF000000u, CImage.At(x, y) | 0xFF000000u) << x << "," << y;
}

TEST_F(OverlayPixelTest, TransparentColourIsAlphaTestedAway) {
  Overlay C;
  C.SetColor(vantor::Color(1.0f, 1.0f, 1.0f, 0.0f));
  pt::Image CImage = DrawOnBlack(C);
  EXPECT_EQ(0xFF000000u, CImage.At(3, 3) | 0xFF000000u);
  // Drawing the same pixel again with full alpha shows that the first result came from the alpha
  // test and not from an overlay that misses the pixel.
  C.SetColor(vantor::Color(0.0f, 1.0f, 0.0f, 1.0f));
  CImage = DrawOnBlack(C);
  EXPECT_EQ(0xFF00FF00u, CImage.At(3, 3) | 0xFF000000u);
}

// The device objects wait for the first use; the buffer then holds the rectangle of the
// viewport BuildQuad saw, and a failed creation is not tried again at every draw.
TEST_F(OverlayTest, DeviceObjectsAreMadeAtFirstUseWithTheBuiltRectangle) {
  Overlay C;
  // The declaration is made together with the buffer, so asking for the buffer is what brings it
  // into being.
  EXPECT_EQ(nullptr, C.m_pVertexDeclaration);
  ASSERT_NE(nullptr, C.GetVertexBuffer());
  EXPECT_NE(nullptr, C.m_pVertexDeclaration);
  ExpectCorners(C, {{0, 0}, {16, 0}, {0, 12}, {16, 12}});
  pt::FailNext("IDirect3DDevice9::CreateVertexBuffer", 1, D3DERR_OUTOFVIDEOMEMORY);
  // BuildQuad discards the existing buffer, and the armed failure then hits its replacement.
  C.BuildQuad();
  EXPECT_EQ(nullptr, C.GetVertexBuffer());
  // The injected failure was used up by the call above, so a second attempt would succeed; null
  // here proves that none is made. Only another BuildQuad allows a new try.
  EXPECT_EQ(nullptr, C.GetVertexBuffer());
  C.BuildQuad();
  EXPECT_NE(nullptr, C.GetVertexBuffer());
}

TEST_F(OverlayTest, WithoutAVertexBufferNothingIsDrawnAndThatIsLoggedOnce) {
  // The failure is armed before the overlay exists, so its very first buffer creation fails.
  pt::FailNext("IDirect3DDevice9::CreateVertexBuffer", 1, D3DERR_OUTOFVIDEOMEMORY);
  Overlay C;
  EXPECT_EQ(nullptr, C.GetVertexBuffer());
  EXPECT_EQ(D3DERR_OUTOFVIDEOMEMORY, Core()->GetLastResult());
  Core()->MVBeginRender(false);
  pt::ClearD3D9Records(Device());
  C.Render(0.0f);
  // Marking the overlay dirty sends the second Render towards a rebuild as well; it must neither
  // draw nor log again.
  C.m_bDirty = true;
  C.Render(0.0f);
  Core()->MVEndRender(false);
  EXPECT_TRUE(pt::Draws(Device()).empty());
  EXPECT_EQ("[vantor][overlay]: Vertex buffer missing or not lockable; the overlay is not drawn.\r\n", coretest::ErrorLog());
}

TEST_F(OverlayTest, FailedLockSkipsTheDrawUntilTheRectangleIsRebuilt) {
  Overlay C;
  C.m_XScale.SetValue(0.5f);
  C.m_bDirty = true;
  Core()->MVBeginRender(false);
  pt::ClearD3D9Records(Device());
  // The fault is tied to this one buffer's Lock. Fetching the buffer here creates it beforehand,
  // so the failure falls on the rebuild inside Render.
  pt::FailNext(pt::ObjectFaultName(C.GetVertexBuffer(), "IDirect3DVertexBuffer9::Lock"), 1, D3DERR_INVALIDCALL);
  C.Render(0.0f);
  EXPECT_TRUE(pt::Draws(Device()).empty());
  // The flag has to survive the failed rebuild, or the next Render would draw the old full-width
  // rectangle.
  EXPECT_TRUE(C.m_bDirty);
  C.Render(0.0f);
  Core()->MVEndRender(false);
  EXPECT_EQ(1u, pt::Draws(Device()).size());
  ExpectCorners(C, {{4, 0}, {12, 0}, {4, 12}, {12, 12}});
  // The log holds the message once, from the failed frame; the successful retry adds nothing.
  EXPECT_EQ("[vantor][overlay]: Vertex buffer missing or not lockable; the overlay is not drawn.\r\n", coretest::ErrorLog());
}

TEST_F(OverlayTest, DestructionReleasesItsDeviceObjects) {
  std::unique_ptr<Overlay> pC(new Overlay());
  IDirect3DVertexBuffer9* pBuffer = pC->GetVertexBuffer();
  IDirect3DVertexDeclaration9* pDeclaration = pC->m_pVertexDeclaration;
  ASSERT_NE(nullptr, pBuffer);
  ASSERT_NE(nullptr, pDeclaration);
  // The test takes a reference of its own, so that both objects outlive the overlay and their
  // counts can still be read. A count of 1 after the reset means the overlay has given up
  // everything it held.
  pBuffer->AddRef();
  pDeclaration->AddRef();
  pC.reset();
  EXPECT_EQ(1u, pt::RefCount(pBuffer));
  EXPECT_EQ(1u, pt::RefCount(pDeclaration));
  pBuffer->Release();
  pDeclaration->Release();
}

// An overlay draws from its own buffer: making and deleting them leaves the Core's static
// streams (never reclaimed) as they were, and each has one declaration, its own.
TEST_F(OverlayTest, MakingOverlaysTakesNothingFromTheStaticStreams) {
  vantor::VertexBufferCore& CPool = vantor::Core::GetInstance()->GetVertexBufferCore();
  // The count is compared with its value at the start and not with zero, since other code may
  // already have placed static data there.
  const UINT uBefore = CPool.m_uStaticCount;
  for (int i = 0; i < 100; ++i) {
    Overlay C;
    // Device objects are made on demand, so without this call the loop would create none and prove
    // nothing.
    ASSERT_NE(nullptr, C.GetVertexBuffer());
    ASSERT_NE(nullptr, C.m_pVertexDeclaration);
    // A count of 1 shows that the declaration belongs to this overlay alone and is not shared
    // through a cache.
    EXPECT_EQ(1u, pt::RefCount(C.m_pVertexDeclaration));
  }
  EXPECT_EQ(uBefore, CPool.m_uStaticCount);
}

}  // namespace
