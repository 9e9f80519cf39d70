// Rasterisation: the fill rule and Direct3D 9's integer sample positions, texel-exact
// screen-aligned quads, culling, viewport and scissor, lines, wireframe, points and sprites.
// Expected images are computed here from the geometry, independently of the device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include <d3d9.h>

#include "platform/testing/D3D9Testing.h"
#include "tests/support/DeviceFixture.h"

namespace {

namespace pt = platform::testing;

// Draws small primitives into an 8 by 8 back buffer and checks which pixels are lit and with what
// colour. Most vertices are already in screen space, so the position of an edge against the
// integer sample points decides the result directly. The fixture sets a plain state and opens the
// scene before each test; a test then changes the states it needs, draws from memory and reads the
// back buffer. Between draws a test clears the target, since earlier pixels would mix with the new
// ones.
struct TVertex {  // D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1
  float x, y, z, rhw;
  D3DCOLOR color;
  float u, v;
};
// Must match the field order of TVertex: position with rhw, colour, then one texture coordinate
// pair, 28 bytes in all.
constexpr DWORD kTFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Render states travel as DWORD, so a float is passed by its bits. 4.0f becomes 0x40800000, where
// a cast would give 4.
DWORD FloatBits(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}

class RasterTest : public mvtest::DeviceFixture {
 protected:
  // The base class must run first, since Prepare needs the device.
  void SetUp() override {
    mvtest::DeviceFixture::SetUp();
    Prepare();
  }
  // Turns off depth test, lighting and culling, so that coverage depends on geometry alone and
  // either winding is drawn.
  void Prepare() {
    ASSERT_EQ(D3D_OK, device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0));
    ASSERT_EQ(D3D_OK, device->SetRenderState(D3DRS_ZENABLE, FALSE));
    ASSERT_EQ(D3D_OK, device->SetRenderState(D3DRS_LIGHTING, FALSE));
    ASSERT_EQ(D3D_OK, device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE));
    ASSERT_EQ(D3D_OK, device->SetFVF(kTFVF));
    ASSERT_EQ(D3D_OK, device->BeginScene());
  }
  // Additive blending: a pixel drawn twice shows twice the colour.
  void Additive() {
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  }
  // The corners are in strip order: top left, top right, bottom left, bottom right. Texture
  // coordinates run from 0 to 1 across the quad, whatever its size.
  void Quad(float x0, float y0, float x1, float y1, D3DCOLOR c, D3DPRIMITIVETYPE strip = D3DPT_TRIANGLESTRIP) {
    TVertex v[4] = {{x0, y0, 0.5f, 1, c, 0, 0}, {x1, y0, 0.5f, 1, c, 1, 0},
                    {x0, y1, 0.5f, 1, c, 0, 1}, {x1, y1, 0.5f, 1, c, 1, 1}};
    ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(strip, 2, v, sizeof(TVertex)));
  }
  // Needs at least w * h texels, copied row by row because Pitch may exceed w * 4. The caller owns
  // the texture. EXPECT is used since ASSERT cannot leave a function that returns a value.
  IDirect3DTexture9* MakeTexture(UINT w, UINT h, const std::vector<D3DCOLOR>& texels) {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(D3D_OK, device->CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr));
    D3DLOCKED_RECT r;
    EXPECT_EQ(D3D_OK, t->LockRect(0, &r, nullptr, 0));
    for (UINT y = 0; y < h; ++y) std::memcpy(static_cast<BYTE*>(r.pBits) + y * r.Pitch, &texels[y * w], w * 4);
    t->UnlockRect(0);
    return t;
  }
  // Takes a new copy on each call, so an image kept from before is not changed by later drawing.
  pt::Image Image() { return pt::ReadSurface(backBuffer); }
};

using Rasterizer = RasterTest;

TEST_F(Rasterizer, AxisAlignedQuadsCoverTheSamplesAtIntegerPositions) {
  Additive();
  // The second case lights x 1 to 3 and y 1 to 7. The third reaches just past x = 2 but stops
  // short of y = 2, so it lights x 0 to 2 and y 0 to 1. The last lies between columns 1 and 2 and
  // lights nothing.
  struct Case {
    float x0, y0, x1, y1;
  } cases[] = {{2, 1, 6, 5}, {0.5f, 0.5f, 3.5f, 7.25f}, {-3, -3, 2.01f, 1.99f}, {1.2f, 3, 1.8f, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x0 << "," << c.y0 << " - " << c.x1 << "," << c.y1);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    Quad(c.x0, c.y0, c.x1, c.y1, 0xFF101010);
    const pt::Image img = Image();
    for (UINT y = 0; y < 8; ++y)
      for (UINT x = 0; x < 8; ++x) {
        // Sample (x, y) is inside [x0, x1) x [y0, y1).
        const bool in = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
        // A pixel drawn by both triangles along the diagonal would read 202020 instead of 101010.
        ASSERT_EQ(in ? 0xFF101010u : 0u, img.At(x, y) & 0xFFFFFFFFu) << x << "," << y;
      }
  }
}

TEST_F(Rasterizer, TrianglesSharingEdgesCoverEveryPixelOnce) {
  Additive();
  // A fan around an off-grid centre: edges in every direction, several through samples.
  const float cx = 4.0f, cy = 4.0f;
  // The first point is repeated at the end to close the ring, so nine points give eight triangles.
  // The ring reaches past the last sample at 7, while its corner at (0,0) lies exactly on a sample
  // that must be covered.
  const float pts[][2] = {{0, 0}, {4, -1}, {9, 0}, {9, 4}, {9, 9}, {4, 9}, {-1, 9}, {-1, 4}, {0, 0}};
  std::vector<TVertex> v;
  v.push_back({cx, cy, 0, 1, 0xFF202020, 0, 0});
  for (const auto& p : pts) v.push_back({p[0], p[1], 0, 1, 0xFF202020, 0, 0});
  ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 8, v.data(), sizeof(TVertex)));
  // The same fan with a centre that lies on no sample, drawn as a list in both windings.
  const pt::Image first = Image();
  // A gap would read 0 and a double hit 404040 in the colour channels.
  for (UINT y = 0; y < 8; ++y)
    for (UINT x = 0; x < 8; ++x) ASSERT_EQ(0xFF202020u, first.At(x, y)) << x << "," << y;
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
  std::vector<TVertex> list;
  const float c2[2] = {3.37f, 4.61f};
  for (int i = 0; i < 8; ++i) {
    const TVertex centre{c2[0], c2[1], 0, 1, 0xFF202020, 0, 0};
    const TVertex a{pts[i][0], pts[i][1], 0, 1, 0xFF202020, 0, 0};
    const TVertex b{pts[i + 1][0], pts[i + 1][1], 0, 1, 0xFF202020, 0, 0};
    list.push_back(centre);
    // Odd triangles swap their outer points, which turns their winding. They are still drawn
    // because Prepare turned culling off.
    list.push_back(i & 1 ? b : a);
    list.push_back(i & 1 ? a : b);
  }
  ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 8, list.data(), sizeof(TVertex)));
  const pt::Image second = Image();
  for (UINT y = 0; y < 8; ++y)
    for (UINT x = 0; x < 8; ++x) ASSERT_EQ(0xFF202020u, second.At(x, y)) << x << "," << y;
}

TEST_F(Rasterizer, HalfPixelOffsetQuadMapsTexelsOneToOne) {
  std::vector<D3DCOLOR> texels(64);
  // No channel wraps around unintentionally: red ends at 252 and green at 66. Each texel has its
  // own colour, so a shift by one texel is noticed.
  for (UINT i = 0; i < 64; ++i) texels[i] = 0xFF000000u | (i * 4u) << 16 | (255 - i * 3u) << 8 | (i * 37u & 0xFF);
  IDirect3DTexture9* tex = MakeTexture(8, 8, texels);
  device->SetTexture(0, tex);
  for (DWORD filter : {D3DTEXF_POINT, D3DTEXF_LINEAR}) {
    SCOPED_TRACE(filter);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
    // At sample x the coordinate is (x + 0.5) / 8, the exact centre of texel x. Linear filtering
    // then gives its neighbours no weight and must equal point sampling.
    Quad(-0.5f, -0.5f, 7.5f, 7.5f, 0xFFFFFFFF);
    const pt::Image img = Image();
    for (UINT y = 0; y < 8; ++y)
      for (UINT x = 0; x < 8; ++x) ASSERT_EQ(texels[y * 8 + x], img.At(x, y)) << x << "," << y;
  }
  // Point sampling without the offset also maps 1:1 (each sample falls inside its texel).
  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  // Now sample 1 has coordinate 1/8, the start of texel 1, so pixel (1,1) takes texel 1 * 8 + 1 =
  // 9.
  Quad(0, 0, 8, 8, 0xFFFFFFFF);
  EXPECT_EQ(texels[9], Image().At(1, 1));
  device->SetTexture(0, nullptr);
  tex->Release();
}

TEST_F(Rasterizer, CullModesDropTheirWinding) {
  // Clockwise on screen (y down): (1,1) -> (7,1) -> (1,7).
  const TVertex cw[3] = {{1, 1, 0, 1, 0xFFFF0000, 0, 0}, {7, 1, 0, 1, 0xFFFF0000, 0, 0}, {1, 7, 0, 1, 0xFFFF0000, 0, 0}};
  // Swapping the last two corners reverses the winding but keeps the same area.
  const TVertex ccw[3] = {cw[0], cw[2], cw[1]};
  struct Case {
    DWORD cull;
    bool cwDrawn, ccwDrawn;
  } cases[] = {{D3DCULL_NONE, true, true}, {D3DCULL_CW, false, true}, {D3DCULL_CCW, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cull);
    device->SetRenderState(D3DRS_CULLMODE, c.cull);
    for (int winding = 0; winding < 2; ++winding) {
      device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
      ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, winding ? ccw : cw, sizeof(TVertex)));
      const bool drawn = winding ? c.ccwDrawn : c.cwDrawn;
      // Pixel (2,2) lies well inside the triangle, away from its edges, so only culling decides
      // whether it is lit.
      EXPECT_EQ(drawn ? 0xFFFF0000u : 0u, pt::ReadPixel(backBuffer, 2, 2)) << winding;
    }
  }
}

TEST_F(Rasterizer, ViewportAndScissorLimitTheDrawing) {
  D3DVIEWPORT9 vp = {1, 2, 5, 4, 0, 1};
  ASSERT_EQ(D3D_OK, device->SetViewport(&vp));
  RECT scissor = {0, 0, 4, 8};
  device->SetScissorRect(&scissor);
  for (int scissorOn = 0; scissorOn < 2; ++scissorOn) {
    SCOPED_TRACE(scissorOn);
    D3DVIEWPORT9 full = {0, 0, 8, 8, 0, 1};
    // Clear is limited by the viewport, so the full one is set for it and the small one put back
    // for drawing.
    device->SetViewport(&full);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    device->SetViewport(&vp);
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, scissorOn);
    Quad(-10, -10, 20, 20, 0xFF00FF00);
    const pt::Image img = Image();
    for (UINT y = 0; y < 8; ++y)
      for (UINT x = 0; x < 8; ++x) {
        // The viewport covers x 1 to 5 and y 2 to 5. With the scissor test on, x ends at 3; the
        // rectangle set beforehand must have no effect in the first pass.
        const bool in = x >= 1 && x < 6 && y >= 2 && y < 6 && (!scissorOn || x < 4);
        ASSERT_EQ(in ? 0xFF00FF00u : 0u, img.At(x, y)) << x << "," << y;
      }
  }
}

TEST_F(Rasterizer, PreTransformedVerticesOutsideTheDepthRangeAreDrawn) {
  // z = -0.4 and 3 would be clipped for untransformed vertices; rhw drives perspective only.
  TVertex v[4] = {{0, 0, -0.4f, 1, 0xFF0000FF, 0, 0}, {8, 0, -0.4f, 1, 0xFF0000FF, 0, 0},
                  {0, 8, 3.0f, 1, 0xFF0000FF, 0, 0}, {8, 8, 3.0f, 1, 0xFF0000FF, 0, 0}};
  ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TVertex)));
  // The two opposite corners lie near the two depth values, one below 0 and one above 1.
  EXPECT_EQ(0xFF0000FFu, pt::ReadPixel(backBuffer, 0, 0));
  EXPECT_EQ(0xFF0000FFu, pt::ReadPixel(backBuffer, 7, 7));
}

TEST_F(Rasterizer, AttributesArePerspectiveCorrect) {
  // A quad whose right edge is 4 times nearer (rhw 4): the colour at the middle sample
  // follows 1/w, not screen distance.
  device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
  TVertex v[4] = {{0, 0, 0, 1, 0xFF000000, 0, 0}, {8, 0, 0, 4, 0xFFFF0000, 0, 0},
                  {0, 8, 0, 1, 0xFF000000, 0, 0}, {8, 8, 0, 4, 0xFFFF0000, 0, 0}};
  ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TVertex)));
  for (UINT x = 0; x < 8; ++x) {
    const float t = x / 8.0f;
    // At x = 4, t is 0.5 and the result is 2 / 2.5 = 0.8, a red of 204. Plain screen interpolation
    // would give about 128, far outside the tolerance.
    const float expected = (t * 4.0f) / ((1 - t) * 1.0f + t * 4.0f);  // red = t*rhw1 / mix(rhw)
    const int red = int((pt::ReadPixel(backBuffer, x, 3) >> 16) & 0xFF);
    EXPECT_NEAR(expected * 255.0f, red, 1.5) << x;
  }
}

TEST_F(Rasterizer, LinesAndWireframe) {
  // Both ends lie halfway between samples, so the line lights x 1 to 6 and leaves out 0 and 7.
  const TVertex line[2] = {{0.5f, 2, 0, 1, 0xFFFFFFFF, 0, 0}, {6.5f, 2, 0, 1, 0xFFFFFFFF, 0, 0}};
  ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_LINELIST, 1, line, sizeof(TVertex)));
  const pt::Image img = Image();
  for (UINT x = 0; x < 8; ++x) {
    EXPECT_EQ(x >= 1 && x <= 6 ? 0xFFFFFFFFu : 0u, img.At(x, 2)) << x;
    EXPECT_EQ(0u, img.At(x, 3)) << x;
  }
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
  device->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
  const TVertex tri[3] = {{1, 1, 0, 1, 0xFFFFFFFF, 0, 0}, {7, 1, 0, 1, 0xFFFFFFFF, 0, 0}, {1, 7, 0, 1, 0xFFFFFFFF, 0, 0}};
  ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(TVertex)));
  const pt::Image wire = Image();
  EXPECT_EQ(0xFFFFFFFFu, wire.At(3, 1));  // top edge
  EXPECT_EQ(0xFFFFFFFFu, wire.At(1, 4));  // left edge
  EXPECT_EQ(0u, wire.At(2, 3));           // inside stays empty
}

TEST_F(Rasterizer, PointSpritesSpanTheirTextureAndScaleWithDistance) {
  const std::vector<D3DCOLOR> quadrants = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
  IDirect3DTexture9* tex = MakeTexture(2, 2, quadrants);
  device->SetTexture(0, tex);
  device->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
  // Size 4 around (4,4) spans 2 to 6 both ways, with the far edges excluded.
  device->SetRenderState(D3DRS_POINTSIZE, FloatBits(4.0f));
  const TVertex p = {4, 4, 0, 1, 0xFFFFFFFF, 0, 0};
  ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &p, sizeof(TVertex)));
  const pt::Image img = Image();
  for (UINT y = 0; y < 8; ++y)
    for (UINT x = 0; x < 8; ++x) {
      D3DCOLOR expected = 0;
      // The comparisons act as 0 or 1. Pixel (5,3) gives 0 * 2 + 1, the second texel, so the
      // sprite supplies its own coordinates instead of the vertex's 0,0.
      if (x >= 2 && x < 6 && y >= 2 && y < 6) expected = quadrants[(y >= 4) * 2 + (x >= 4)];
      ASSERT_EQ(expected, img.At(x, y)) << x << "," << y;
    }
  // Scaled points (untransformed): size = viewport height * size / distance with C = 1.
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
  device->SetTexture(0, nullptr);
  // The new format has no rhw, so these points go through the transforms, and the vertex is 16
  // bytes like q below.
  device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  device->SetRenderState(D3DRS_POINTSCALEENABLE, TRUE);
  device->SetRenderState(D3DRS_POINTSIZE, FloatBits(1.0f));
  device->SetRenderState(D3DRS_POINTSCALE_A, FloatBits(0.0f));
  device->SetRenderState(D3DRS_POINTSCALE_B, FloatBits(0.0f));
  device->SetRenderState(D3DRS_POINTSCALE_C, FloatBits(1.0f));
  struct { float x, y, z; D3DCOLOR c; } q = {0.0f, 0.0f, 2.0f, 0xFFFFFFFF};
  // Identity transforms: clip w = 1, so z = 2 is beyond the far plane; use a projection.
  D3DMATRIX proj = {};
  // _34 copies z into w, so w is 2. Clip z is 2 * 0.5 = 1, and after the division the depth is
  // 0.5, inside the range.
  proj._11 = 1, proj._22 = 1, proj._33 = 0.5f, proj._34 = 1, proj._43 = 0;
  device->SetTransform(D3DTS_PROJECTION, &proj);
  ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &q, sizeof(q)));
  // 8 * 1 / 2 = 4 pixels around the centre (4, 4).
  const pt::Image scaled = Image();
  int lit = 0;
  // The target was cleared to 0, so each nonzero pixel belongs to the point; a 4 by 4 square gives
  // 16.
  for (D3DCOLOR c : scaled.pixels) lit += c != 0;
  EXPECT_EQ(16, lit);
  EXPECT_EQ(0xFFFFFFFFu, scaled.At(2, 2));
  EXPECT_EQ(0u, scaled.At(6, 6));
  tex->Release();
}

}  // namespace
