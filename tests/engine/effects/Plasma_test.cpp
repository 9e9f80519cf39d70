// Plasma: the grid for a small case by hand, the seven distortion formulas at chosen vertices
// of a 3 x 3 grid on the 16 x 12 back buffer, the draw and its states, the grid-size limits,
// lock failures, the Core's stream records on a rebuild, and a picture through the grid.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/effects/Plasma.h"
#include "framework/common/MVException.h"
#include "tests/engine/effects/EffectsTestSupport.h"
#include "tests/support/ThrownText.h"

namespace {

namespace pt = platform::testing;
using effectstest::ScreenVertex;
using vantor::Plasma;
using vantor::RenderTarget;

using testsupport::ThrownText;

// Fixture for the plasma tests. It adds one helper that runs a complete frame around a Plasma and
// hands back the draws the device recorded, so a test can look at the count, the arguments and the
// device state of a draw without opening a scene itself.
class PlasmaTest : public effectstest::EffectsFixture {
 protected:
  // Update runs before Render, so the grid that is drawn carries the distortion for time t. The
  // records are cleared after the frame has begun, which keeps anything recorded by its opening
  // out of the result. The back buffer is bound again before the scene is closed.
  std::vector<platform::d3d9::DrawRecord> Frame(Plasma& C, float t = 0.0f) {
    Core()->MVBeginRender(false);
    pt::ClearD3D9Records(Device());
    C.Update(t);
    C.Render(t);
    RenderTarget::BindBackBuffer(false);
    Core()->MVEndRender(false);
    return pt::Draws(Device());
  }
};

// A grid of N x N vertices has (N - 1) x (N - 1) cells with six indices each: the default 11 gives
// 121 vertices and 10 * 10 * 6 = 600 indices. For N = 3 the cells measure 16 / 2 = 8 by 12 / 2 = 6
// pixels.
TEST_F(PlasmaTest, GridCoversTheBackBufferWithCellsAndIndices) {
  Plasma C;
  EXPECT_EQ(11, C.m_nGridSize);
  EXPECT_EQ(121, C.m_nVertices);
  EXPECT_EQ(600, C.m_nIndices);
  C.SetGridSize(3);
  EXPECT_EQ(8, C.m_iCellWidth);
  EXPECT_EQ(6, C.m_iCellHeight);
  std::vector<ScreenVertex> CGrid = effectstest::Vertices(C.m_pVertexBuffer);
  ASSERT_EQ(9u, CGrid.size());
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(::testing::Message() << i << "," << j);
      const ScreenVertex& v = CGrid[static_cast<size_t>(3 * j + i)];
      EXPECT_EQ(8.0f * i, v.x);
      EXPECT_EQ(6.0f * j, v.y);
      EXPECT_EQ(0.0f, v.z);
      EXPECT_EQ(1.0f, v.rhw);
      EXPECT_EQ(0xFFFFFFFFu, v.color);
      EXPECT_EQ(i / 3.0f, v.u);  // divided by N, not N - 1
      EXPECT_EQ(j / 3.0f, v.v);
    }
  }
  // Each cell gives two triangles that share the diagonal from its top left to its bottom right.
  // The first cell has the corners 0, 1, 4 and 3, hence 0 1 4 and 0 4 3. Cells follow row by row,
  // vertices with a stride of 3.
  EXPECT_EQ((std::vector<WORD>{0, 1, 4, 0, 4, 3, 1, 2, 5, 1, 5, 4, 3, 4, 7, 3, 7, 6, 4, 5, 8, 4, 8, 7}),
            effectstest::Indices(C.m_pGridIndices));

  // With a render target set, the next SetGridSize takes the cell size from that target instead of
  // the back buffer: 40 / 4 = 10 and 20 / 4 = 5. Vertex 24 is the last of the 25, in column 4, so
  // its x is 4 * 10 = 40.
  RenderTarget CTarget("<plasma target>", 40, 20, false);
  C.SetRenderTarget(&CTarget);
  C.SetGridSize(5);
  EXPECT_EQ(10, C.m_iCellWidth);
  EXPECT_EQ(5, C.m_iCellHeight);
  EXPECT_EQ(40.0f, effectstest::Vertices(C.m_pVertexBuffer)[24].x);
}

// W 16, H 12, hw 8, hh 6; the vertices (i, j) sit at (8 i, 6 j), the centre (1, 1) at r 0.
TEST_F(PlasmaTest, DistortionFormulasByHand) {
  struct Case {
    const char* pszWhat;
    int iType;
    float A, f, phi, t, fRadius;
    int i, j;
    float u, v;
  };
  const float kHalfPi = 1.5707964f;
  // Displacements are cut to whole pixels before they are added. For the waves at (2, 1), 5 cos 6
  // = 4.80 counts as 4 and 5 cos 16 = -4.79 as -4, so (16, 6) becomes (20, 2). The outer swirl
  // vertex lies 8 left of the centre, and a quarter turn takes it to (8, -2). For the inner one r
  // is 6, so the angle is 8 / 6 = 1.33 and the offsets 5.83 and -1.41 count as 5 and -1, giving
  // (13, 5).
  const Case kCases[] = {
      {"waves at the origin", 0, 5, 0.05f, 0, 0, 0.5f, 0, 0, 5 / 16.0f, 5 / 12.0f},
      {"waves: cos 6 and cos 16", 0, 5, 0.05f, 0, 0, 0.5f, 2, 1, 20 / 16.0f, 2 / 12.0f},
      {"swirl outside hw", 1, kHalfPi, 0, kHalfPi, 0, 0.5f, 0, 1, 0.5f, -2 / 12.0f},
      {"swirl inside hw, a times hw / r", 1, 1, 0, kHalfPi, 0, 0.5f, 1, 0, 13 / 16.0f, 5 / 12.0f},
      {"swirl at the centre", 1, 1, 0, kHalfPi, 0, 0.5f, 1, 1, 0.5f, 0.5f},
      {"spiral at the centre: hh / W, hw / H", 2, 5, 0.05f, 0, 3, 0.5f, 1, 1, 6 / 16.0f, 8 / 12.0f},
      {"lituus at the centre", 3, 5, 0.05f, 0, 0, 0.5f, 1, 1, 6 / 16.0f, 8 / 12.0f},
      {"lituus left of the centre", 3, 5, 0, 0, 0, 0.5f, 0, 1, -1 / 16.0f, 11 / 12.0f},
      {"lens", 5, 5, 0.05f, 0, 0, 0.5f, 0, 1, -2 / 16.0f, 8 / 12.0f},
      {"lens of radius 0", 5, 5, 0.05f, 0, 0, 0.0f, 0, 1, 6 / 16.0f, 8 / 12.0f},
      {"ripple", 6, 5, 0.05f, 0, 0, 0.5f, 0, 1, -86 / 16.0f, 8 / 12.0f},
      {"ripple at the centre", 6, 5, 0.05f, 0, 0, 0.5f, 1, 1, 6 / 16.0f, 8 / 12.0f},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszWhat);
    // A new Plasma for each row keeps the parameters of one case out of the next. They are set
    // before Update, which writes the texture coordinates read back below.
    Plasma C;
    C.SetGridSize(3);
    C.m_fAmplitude = c.A;
    C.m_fFrequency = c.f;
    C.m_fPhase = c.phi;
    C.m_fRadius = c.fRadius;
    C.SetDistortionType(c.iType);
    C.Update(c.t);
    const ScreenVertex v = effectstest::Vertices(C.m_pVertexBuffer)[static_cast<size_t>(3 * c.j + c.i)];
    EXPECT_FLOAT_EQ(c.u, v.u);
    EXPECT_FLOAT_EQ(c.v, v.v);
  }
}

TEST_F(PlasmaTest, SineDependsOnlyOnAmplitudeAndFrequencyAndStaticTypesIgnoreTime) {
  Plasma C;
  C.SetGridSize(3);
  C.SetDistortionType(4);
  C.Update(0.0f);
  // Index 7 is 3 * 2 + 1, the middle vertex of the bottom row, with y = 12.
  const ScreenVertex v = effectstest::Vertices(C.m_pVertexBuffer)[7];  // (1, 2)
  EXPECT_FLOAT_EQ(1.0f / 3.0f, v.u);
  EXPECT_NEAR(5.0 * std::sin(2.0 * 3.1415927 * 0.05 / 3.0) + 12.0 / 16.0, v.v, 1e-5);  // y over the width
  for (int iType : {4, 5, 6}) {
    SCOPED_TRACE(iType);
    C.SetDistortionType(iType);
    C.Update(0.0f);
    // The whole buffer is compared byte by byte, so a change in any vertex field between the two
    // times would show, not just one in u or v.
    std::vector<BYTE> CBefore = pt::BufferBytes(C.m_pVertexBuffer);
    C.Update(12.5f);
    EXPECT_EQ(CBefore, pt::BufferBytes(C.m_pVertexBuffer));
  }
  // Types above 6 leave the last upload.
  std::vector<BYTE> CBefore = pt::BufferBytes(C.m_pVertexBuffer);
  C.SetDistortionType(7);
  // Amplitude and time both differ from the last upload, so that a recalculation would have
  // something to change. Equal bytes then mean that Update left the buffer alone.
  C.m_fAmplitude = 1.0f;
  C.Update(3.0f);
  EXPECT_EQ(CBefore, pt::BufferBytes(C.m_pVertexBuffer));
}

TEST_F(PlasmaTest, DrawsTheIndexedGridWithItsStates) {
  RenderTarget CInput("<plasma input>", 16, 12, false);
  Plasma C;
  EXPECT_TRUE(Frame(C).empty());  // no input, nothing drawn
  C.SetInput(&CInput);
  // The opaque case comes first. The blend operation is set to MAX in both cases, and the last
  // check of the opaque one shows that it does not reach the device while blending is off. After a
  // blended frame, MAX could still stand there as a leftover.
  for (bool bBlend : {false, true}) {
    SCOPED_TRACE(bBlend ? "blending" : "opaque");
    C.SetAlphaBlend(bBlend);
    C.m_iBlendOp = D3DBLENDOP_MAX;
    C.m_iSrcBlend = D3DBLEND_ONE;
    C.m_iDestBlend = D3DBLEND_ONE;
    C.m_iAddressU = D3DTADDRESS_MIRROR;
    std::vector<platform::d3d9::DrawRecord> CDraws = Frame(C, 1.0f);
    ASSERT_EQ(1u, CDraws.size());
    const platform::d3d9::DrawRecord& CDraw = CDraws[0];
    EXPECT_EQ(platform::d3d9::DrawKind::kIndexedPrimitive, CDraw.kind);
    EXPECT_EQ(D3DPT_TRIANGLELIST, CDraw.type);
    EXPECT_EQ(121u, CDraw.numVertices);
    // 10 * 10 cells of two triangles, which is the 600 indices divided by 3.
    EXPECT_EQ(200u, CDraw.primitiveCount);
    const platform::d3d9::DeviceState& S = *CDraw.state;
    EXPECT_EQ(effectstest::BackBuffer(), effectstest::DrawTarget(CDraw));
    EXPECT_EQ(CInput.GetTexture()->GetTexture(), S.textures[0]);
    EXPECT_EQ(static_cast<DWORD>(0x144), S.fvf);
    EXPECT_EQ(bBlend ? 1u : 0u, S.renderStates[D3DRS_ALPHABLENDENABLE]);
    EXPECT_EQ(bBlend ? 1u : 0u, S.renderStates[D3DRS_ALPHATESTENABLE]);
    EXPECT_EQ(0u, S.renderStates[D3DRS_ZENABLE]);
    EXPECT_EQ(0u, S.renderStates[D3DRS_ZWRITEENABLE]);
    EXPECT_EQ(static_cast<DWORD>(D3DTADDRESS_MIRROR), S.samplerStates[0][D3DSAMP_ADDRESSU]);
    EXPECT_EQ(static_cast<DWORD>(D3DTADDRESS_CLAMP), S.samplerStates[0][D3DSAMP_ADDRESSV]);
    if (bBlend) {
      EXPECT_EQ(static_cast<DWORD>(D3DBLENDOP_MAX), S.renderStates[D3DRS_BLENDOP]);
      EXPECT_EQ(static_cast<DWORD>(D3DBLEND_ONE), S.renderStates[D3DRS_SRCBLEND]);
      EXPECT_EQ(static_cast<DWORD>(D3DTOP_MODULATE), S.stageStates[0][D3DTSS_ALPHAOP]);
      EXPECT_EQ(static_cast<DWORD>(D3DTA_TEXTURE), S.stageStates[0][D3DTSS_ALPHAARG1]);
    } else {
      EXPECT_NE(static_cast<DWORD>(D3DBLENDOP_MAX), S.renderStates[D3DRS_BLENDOP]);
    }
  }
}

// A size of 1 would make the divisor N - 1 of the cell size zero. At the other end, 256 * 256 =
// 65536 vertices use the indices 0 to 65535, all that a 16-bit index can reach. The refusal comes
// before the old grid is touched, so size and buffer stay usable after the throw.
TEST_F(PlasmaTest, GridSizesOutsideTwoTo256AreRefusedAndTheGridKept) {
  Plasma C;
  for (int iSize : {1, 0, -4, 257}) {
    SCOPED_TRACE(iSize);
    EXPECT_EQ("[vantor][plasma]: Grid size must lie between 2 and 256.", ThrownText([&] { C.SetGridSize(iSize); }));
    EXPECT_EQ(11, C.m_nGridSize);
    EXPECT_EQ(121u, effectstest::Vertices(C.m_pVertexBuffer).size());
  }
  C.SetGridSize(256);
  EXPECT_EQ(65536, C.m_nVertices);
}

TEST_F(PlasmaTest, LockFailuresThrowAndLeaveNoGrid) {
  RenderTarget CInput("<plasma input>", 16, 12, false);
  struct Case { const char* pszFault; const char* pszText; };
  const Case kCases[] = {{"IDirect3DVertexBuffer9::Lock", "Could not lock vertex buffer (CreateGrid(..))"},
                         {"IDirect3DIndexBuffer9::Lock", "Could not lock index buffer (CreateGrid(..))"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszFault);
    coretest::ErrorLog().clear();
    Plasma C;
    C.SetInput(&CInput);
    // The fault is armed after the constructor has built its default grid, so it hits the lock
    // made by SetGridSize.
    pt::FailNext(c.pszFault, 1, D3DERR_INVALIDCALL);
    EXPECT_EQ(c.pszText, ThrownText([&] { C.SetGridSize(5); }));
    // Both buffers are gone whichever lock failed, so Render never meets one half of a grid.
    EXPECT_EQ(nullptr, C.m_pVertexBuffer);
    EXPECT_EQ(nullptr, C.m_pGridIndices);
    EXPECT_TRUE(Frame(C).empty());
    EXPECT_TRUE(Frame(C).empty());
    // The exception logs its own text; the plasma adds one line for both frames.
    const std::string CLine = "[vantor][plasma]: Grid buffers missing or not lockable; the plasma is not drawn.\r\n";
    const size_t uAt = coretest::ErrorLog().find(CLine);
    EXPECT_NE(std::string::npos, uAt);
    // The search resumes one character after the first hit, so a second copy of the line would be
    // found. The log is cleared for each case, as the line of the previous case would otherwise
    // count.
    EXPECT_EQ(std::string::npos, coretest::ErrorLog().find(CLine, uAt + 1));
    C.SetGridSize(5);  // a later rebuild recovers
    EXPECT_EQ(1u, Frame(C).size());
  }
}

// A new buffer may be given the address of a released one. If the Core still held the old pointer,
// it could take the new buffer for the one already set, so the rebuild has to clear both records.
// The frame after it must draw the new grid of 5 * 5 = 25 vertices.
TEST_F(PlasmaTest, RebuildMakesTheCoreForgetTheOldBuffers) {
  RenderTarget CInput("<plasma input>", 16, 12, false);
  Plasma C;
  C.SetInput(&CInput);
  Frame(C);
  ASSERT_EQ(C.m_pVertexBuffer, Core()->GetAppliedStream(0));
  ASSERT_EQ(C.m_pGridIndices, Core()->GetAppliedIndices());
  C.SetGridSize(5);
  EXPECT_EQ(nullptr, Core()->GetAppliedStream(0));
  EXPECT_EQ(nullptr, Core()->GetAppliedIndices());
  std::vector<platform::d3d9::DrawRecord> CDraws = Frame(C);
  ASSERT_EQ(1u, CDraws.size());
  EXPECT_EQ(25u, CDraws[0].numVertices);
}

// "Sine" with amplitude 0 on a 3 x 3 grid: u runs 0 .. 2/3 across the screen, so pixel x
// samples texel (x + 0.5) * 2 / 3 of an input made of 4-texel column blocks.
TEST_F(PlasmaTest, PictureSqueezesTheInputThroughTheGrid) {
  RenderTarget CInput("<plasma picture>", 16, 12, false);
  const D3DCOLOR kBlocks[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
  for (int b = 0; b < 4; ++b) effectstest::Fill(CInput, kBlocks[b], 4 * b, 4 * b + 4);
  Plasma C;
  C.SetInput(&CInput);
  C.SetGridSize(3);
  C.SetDistortionType(4);
  C.m_fAmplitude = 0.0f;
  Frame(C);
  pt::Image CImage = pt::ReadSurface(effectstest::BackBuffer());
  for (UINT x = 0; x < 16; ++x) {
    SCOPED_TRACE(x);
    // Pixel 5 samples at 3.67, still block 0, and pixel 6 at 4.33, block 1. Pixel 12 begins block
    // 2 at 8.33, and pixel 15 ends at 10.33, so the white fourth block does not appear.
    const int iBlock = static_cast<int>((x + 0.5) * 2.0 / 3.0) / 4;
    // One row is enough, because the input varies by column only. Alpha is forced to 255 on the
    // picture's side, which leaves it out of the comparison.
    EXPECT_EQ(kBlocks[iBlock], CImage.At(x, 4) | 0xFF000000u);
  }
}

}  // namespace
