// Pixel processing: blending factors and operations, the colour write mask, alpha test,
// depth test and write, stencil shadow-volume passes and the texture-stage combiners.
// Expected values come from the documented formulas, computed here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <d3d9.h>

#include "platform/testing/D3D9Testing.h"
#include "tests/support/DeviceFixture.h"

namespace {

namespace pt = platform::testing;

// Matches the D3DFVF_XYZRHW | D3DFVF_DIFFUSE layout set in SetUp: four position floats, then the
// packed colour. Member order matters, since the device reads the raw bytes with sizeof(TVertex)
// as the stride.
struct TVertex {
  float x, y, z, rhw;
  D3DCOLOR color;
};

// Draws pre-transformed quads with untextured diffuse colour, so each test changes only the states
// it examines and then reads the back buffer.
class PixelTest : public mvtest::DeviceFixture {
 protected:
  void SetUp() override {
    mvtest::DeviceFixture::SetUp();
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    // Both windings must rasterise. The default culling mode would drop the counter-clockwise
    // triangle that the two-sided stencil check counts on.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    // Alpha from the vertex (the default ALPHAARG1 is TEXTURE, white without a texture).
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    ASSERT_EQ(D3D_OK, device->BeginScene());
  }
  // Draws a two-triangle strip over y 0..8 at a constant depth. Positions are already in pixels,
  // and the top-left fill rule covers columns from x0 up to but not including x1, so 0 to 6 fills
  // columns 0..5. A failed ASSERT in here leaves only this helper, not the calling test.
  void Quad(float z, D3DCOLOR c, float x0 = 0, float x1 = 8) {
    TVertex v[4] = {{x0, 0, z, 1, c}, {x1, 0, z, 1, c}, {x0, 8, z, 1, c}, {x1, 8, z, 1, c}};
    ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TVertex)));
  }
  // Samples a pixel that a default full-width Quad covers, away from its edges.
  D3DCOLOR Pixel() { return pt::ReadPixel(backBuffer, 3, 3); }
};

int Channel(D3DCOLOR c, int shift) { return int((c >> shift) & 0xFF); }

using PixelProcessor = PixelTest;

// Sweeps eleven source factors, four destination factors and five operations. The loops count
// through enum values, so they depend on the D3DBLEND and D3DBLENDOP constants being consecutive.
TEST_F(PixelProcessor, BlendFactorsAndOperations) {
  // Packed as ARGB, while the arrays below hold the same bytes in r, g, b, a order. Changing a
  // colour means changing its array too.
  const D3DCOLOR src = 0x80C04020, dst = 0x40204080;
  const float s[4] = {0xC0 / 255.f, 0x40 / 255.f, 0x20 / 255.f, 0x80 / 255.f};  // r g b a
  const float d[4] = {0x20 / 255.f, 0x40 / 255.f, 0x80 / 255.f, 0x40 / 255.f};
  // Gives factor f for channel c. The colour factors index by channel, so for c == 3 they yield
  // alpha itself.
  auto factor = [&](DWORD f, int c) -> float {
    switch (f) {
      case D3DBLEND_ZERO: return 0;
      case D3DBLEND_ONE: return 1;
      case D3DBLEND_SRCCOLOR: return s[c];
      case D3DBLEND_INVSRCCOLOR: return 1 - s[c];
      case D3DBLEND_SRCALPHA: return s[3];
      case D3DBLEND_INVSRCALPHA: return 1 - s[3];
      case D3DBLEND_DESTALPHA: return d[3];
      case D3DBLEND_INVDESTALPHA: return 1 - d[3];
      case D3DBLEND_DESTCOLOR: return d[c];
      case D3DBLEND_INVDESTCOLOR: return 1 - d[c];
      // For colour channels this is min(128/255, 191/255) = 128/255; alpha takes a factor of 1.
      default: return c == 3 ? 1.0f : std::fmin(s[3], 1 - d[3]);  // SRCALPHASAT
    }
  };
  // Here a is the weighted source and b the weighted destination, so SUBTRACT is source minus
  // destination and REVSUBTRACT the opposite.
  auto op = [](DWORD o, float a, float b) {
    switch (o) {
      case D3DBLENDOP_SUBTRACT: return a - b;
      case D3DBLENDOP_REVSUBTRACT: return b - a;
      case D3DBLENDOP_MIN: return std::fmin(a, b);
      case D3DBLENDOP_MAX: return std::fmax(a, b);
      default: return a + b;
    }
  };
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  for (DWORD sf = D3DBLEND_ZERO; sf <= D3DBLEND_SRCALPHASAT; ++sf)
    for (DWORD df : {D3DBLEND_ZERO, D3DBLEND_ONE, D3DBLEND_INVSRCALPHA, D3DBLEND_DESTCOLOR})
      for (DWORD o = D3DBLENDOP_ADD; o <= D3DBLENDOP_MAX; ++o) {
        SCOPED_TRACE(::testing::Message() << "src " << sf << " dst " << df << " op " << o);
        // Each draw blends into the target, so the destination colour has to be restored for every
        // combination.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, dst, 1.0f, 0);
        device->SetRenderState(D3DRS_SRCBLEND, sf);
        device->SetRenderState(D3DRS_DESTBLEND, df);
        device->SetRenderState(D3DRS_BLENDOP, o);
        Quad(0, src);
        const D3DCOLOR got = Pixel();
        // Maps the r, g, b, a index to the bit position of that channel in an ARGB colour.
        const int shifts[4] = {16, 8, 0, 24};
        for (int c = 0; c < 4; ++c) {
          // MIN and MAX ignore the factors.
          float e = (o == D3DBLENDOP_MIN || o == D3DBLENDOP_MAX) ? op(o, s[c], d[c])
                                                                 : op(o, s[c] * factor(sf, c), d[c] * factor(df, c));
          // The target stores values in 0..1, so negative results of the subtractions become 0.
          // For SRCALPHA, INVSRCALPHA and ADD, red is 192 * 128/255 + 32 * 127/255, about 112.3;
          // the tolerance of 1 allows for rounding.
          e = std::fmin(std::fmax(e, 0.0f), 1.0f) * 255.0f;
          ASSERT_NEAR(e, Channel(got, shifts[c]), 1.0) << "channel " << c;
        }
      }
}

TEST_F(PixelProcessor, ColorWriteMaskKeepsMaskedChannels) {
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x11223344, 1.0f, 0);
  device->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_ALPHA);
  Quad(0, 0xAABBCCDD);
  // Alpha AA and red BB come from the quad, green 33 and blue 44 from the clear.
  EXPECT_EQ(0xAABB3344u, Pixel());
  device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
  Quad(0, 0xFFFFFFFF);
  EXPECT_EQ(0xAABB3344u, Pixel());
}

TEST_F(PixelProcessor, AlphaTestComparesWithTheReference) {
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  // The reference is the right-hand operand: the incoming alpha is compared against 0x80, so
  // GREATEREQUAL is tried on both sides of that boundary.
  device->SetRenderState(D3DRS_ALPHAREF, 0x80);
  struct Case {
    DWORD func;
    DWORD alpha;
    bool drawn;
  } cases[] = {{D3DCMP_GREATEREQUAL, 0x80, true}, {D3DCMP_GREATEREQUAL, 0x7F, false}, {D3DCMP_LESS, 0x7F, true},
               {D3DCMP_EQUAL, 0x81, false},         {D3DCMP_NEVER, 0xFF, false},       {D3DCMP_ALWAYS, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.func << " " << c.alpha);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    device->SetRenderState(D3DRS_ALPHAFUNC, c.func);
    // Full green makes a drawn pixel differ from the zero clear even when its alpha is 0, as in
    // the ALWAYS case.
    Quad(0, (c.alpha << 24) | 0x00FF00);
    EXPECT_EQ(c.drawn ? ((c.alpha << 24) | 0x00FF00u) : 0u, Pixel());
  }
}

TEST_F(PixelProcessor, DepthTestAndWriteOnEachFormat) {
  for (D3DFORMAT format : {D3DFMT_D24S8, D3DFMT_D16, D3DFMT_D24X8}) {
    SCOPED_TRACE(format);
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(D3D_OK, device->CreateDepthStencilSurface(8, 8, format, D3DMULTISAMPLE_NONE, 0, FALSE, &depth, nullptr));
    device->SetDepthStencilSurface(depth);
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    // Depth writes and the comparison are set again for each format because the end of the
    // previous pass changed both.
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    Quad(0.5f, 0xFF0000FF, 0, 4);
    Quad(0.25f, 0xFF00FF00, 2, 8);  // nearer: wins everywhere it covers
    // Columns 0 and 1 already hold 0.5 and columns 2 to 7 hold 0.25, so 0.75 passes LESS in none
    // of them and no red shows.
    Quad(0.75f, 0xFFFF0000, 0, 8);  // farther: only where the buffer is still clear
    EXPECT_EQ(0xFF0000FFu, pt::ReadPixel(backBuffer, 1, 1));
    EXPECT_EQ(0xFF00FF00u, pt::ReadPixel(backBuffer, 3, 1));
    EXPECT_EQ(0xFF00FF00u, pt::ReadPixel(backBuffer, 7, 1));
    // The tolerance has to cover the coarsest format: one D16 step is about 0.000015.
    EXPECT_NEAR(0.25f, pt::ReadDepth(depth, 3, 1), 1e-4);
    EXPECT_NEAR(0.5f, pt::ReadDepth(depth, 0, 1), 1e-4);
    // Without depth writes the test still applies but the buffer keeps its values.
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    // ALWAYS lets the farther 0.9 quad through, so the colour changes while an unchanged 0.25
    // shows that the write was suppressed.
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    Quad(0.9f, 0xFFFFFFFF, 0, 8);
    EXPECT_EQ(0xFFFFFFFFu, pt::ReadPixel(backBuffer, 3, 1));
    EXPECT_NEAR(0.25f, pt::ReadDepth(depth, 3, 1), 1e-4);
    // Unbinding makes the device drop its own reference, so the Release below gives up the one
    // from creation.
    device->SetDepthStencilSurface(nullptr);
    depth->Release();
  }
}

TEST_F(PixelProcessor, StencilShadowVolumePasses) {
  // Depth pass counting: back faces increment, front faces decrement where the volume is in
  // front of the scene; what remains non-zero is in shadow. Scene at z 0.5 everywhere.
  device->SetRenderState(D3DRS_ZENABLE, TRUE);
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);
  // Must be drawn before depth and colour writes are turned off, as it supplies the 0.5 depth and
  // the grey that later steps rely on.
  Quad(0.5f, 0xFF808080);
  device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
  device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
  device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
  // The pass operation runs only when both the stencil and depth tests succeed; a depth failure
  // uses the default KEEP.
  device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_INCRSAT);
  Quad(0.2f, 0, 0, 6);  // a volume's front cap in front of the scene over x 0..5
  Quad(0.8f, 0, 4, 8);  // behind the scene: fails depth, counts nothing
  device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_DECRSAT);
  Quad(0.3f, 0, 0, 2);  // a back face in front of the scene closes the volume over x 0..1
  IDirect3DSurface9* depth = nullptr;
  // This call adds a reference, released at the end of the test.
  device->GetDepthStencilSurface(&depth);
  // Columns 0..1 go up and back down to 0, columns 2..5 keep 1, and columns 6..7 were touched only
  // by the quad that failed depth.
  const DWORD expected[8] = {0, 0, 1, 1, 1, 1, 0, 0};
  for (UINT x = 0; x < 8; ++x) {
    // Starts at a value no column expects, so a read that leaves it unset fails the comparison.
    DWORD s = 99;
    pt::ReadDepth(depth, x, 4, &s);
    EXPECT_EQ(expected[x], s) << x;
  }
  // Darken where the stencil is not zero.
  device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  // The comparison is reference against stored value, so with reference 0 a pixel passes where the
  // count is non-zero.
  device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_NOTEQUAL);
  device->SetRenderState(D3DRS_STENCILREF, 0);
  // Without KEEP, the DECRSAT from the counting pass would still be active and change the counts
  // while darkening.
  device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
  Quad(0, 0xFF000000);
  for (UINT x = 0; x < 8; ++x)
    EXPECT_EQ(expected[x] ? 0xFF000000u : 0xFF808080u, pt::ReadPixel(backBuffer, x, 4)) << x;
  // Two-sided: one pass with CW incrementing and CCW decrementing.
  device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0);
  device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
  device->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, TRUE);
  // INCR and DECR wrap instead of saturating, so the final count does not depend on which facing
  // is drawn first: 0 down to 255 and up again returns to 0.
  device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_INCR);
  device->SetRenderState(D3DRS_CCW_STENCILFUNC, D3DCMP_ALWAYS);
  device->SetRenderState(D3DRS_CCW_STENCILPASS, D3DSTENCILOP_DECR);
  device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
  // Clockwise on screen because y grows downwards; swapping the last two vertices reverses the
  // winding.
  const TVertex cw[3] = {{0, 0, 0, 1, 0}, {8, 0, 0, 1, 0}, {0, 8, 0, 1, 0}};
  const TVertex ccw[3] = {cw[0], cw[2], cw[1]};
  device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, cw, sizeof(TVertex));
  device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, cw, sizeof(TVertex));
  device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, ccw, sizeof(TVertex));
  DWORD s = 0;
  pt::ReadDepth(depth, 1, 1, &s);
  // Two clockwise triangles and one counter-clockwise one cover this pixel: 1 + 1 - 1 = 1.
  EXPECT_EQ(1u, s);
  depth->Release();
}

TEST_F(PixelProcessor, TextureStageCombiners) {
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetRenderState(D3DRS_TEXTUREFACTOR, 0x80404040);
  const float diff[4] = {0x20 / 255.f, 0x60 / 255.f, 0xA0 / 255.f, 0xC0 / 255.f};
  const float tf[4] = {0x40 / 255.f, 0x40 / 255.f, 0x40 / 255.f, 0x80 / 255.f};
  // Pairs a colour operation with its formula, where a is the diffuse channel, b the texture
  // factor channel and the third argument the diffuse alpha. The lambdas capture nothing, which
  // lets them convert to plain function pointers.
  struct Case {
    DWORD op;
    float (*f)(float a, float b, float diffAlpha);
  } cases[] = {
      {D3DTOP_SELECTARG1, [](float a, float, float) { return a; }},
      {D3DTOP_SELECTARG2, [](float, float b, float) { return b; }},
      {D3DTOP_MODULATE, [](float a, float b, float) { return a * b; }},
      {D3DTOP_MODULATE2X, [](float a, float b, float) { return 2 * a * b; }},
      {D3DTOP_ADD, [](float a, float b, float) { return a + b; }},
      {D3DTOP_ADDSIGNED, [](float a, float b, float) { return a + b - 0.5f; }},
      {D3DTOP_SUBTRACT, [](float a, float b, float) { return a - b; }},
      {D3DTOP_ADDSMOOTH, [](float a, float b, float) { return a + b - a * b; }},
      {D3DTOP_BLENDDIFFUSEALPHA, [](float a, float b, float da) { return a * da + b * (1 - da); }},
  };
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
  // Alpha has its own operation, so it stays at 1 - 128/255 = 127/255 (0x7F) whichever colour
  // operation is under test.
  device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR | D3DTA_COMPLEMENT);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    device->SetTextureStageState(0, D3DTSS_COLOROP, c.op);
    Quad(0, 0xC02060A0);
    const D3DCOLOR got = Pixel();
    const int shifts[3] = {16, 8, 0};
    for (int k = 0; k < 3; ++k) {
      // Clamped as the stage output is: SUBTRACT on red gives 32 - 64, so 0, while ADDSIGNED on
      // blue gives 160 + 64 - 127.5 = 96.5.
      const float e = std::fmin(std::fmax(c.f(diff[k], tf[k], diff[3]), 0.0f), 1.0f) * 255.0f;
      ASSERT_NEAR(e, Channel(got, shifts[k]), 1.0) << k;
    }
    ASSERT_NEAR((1 - tf[3]) * 255.0f, Channel(got, 24), 1.0);
  }
  // A second stage reading CURRENT, and a disabled stage ending the chain.
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  // Stage 1 is enabled only now, so the loop above measured stage 0 alone.
  device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
  device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
  device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TFACTOR);
  Quad(0, 0xC02060A0);
  // Stage 0 passes on 20 60 A0 and stage 1 adds 40 to each, giving 60 A0 E0. The alpha operation
  // of stage 1 is disabled by default, so 7F from stage 0 carries through.
  EXPECT_EQ(0x7F60A0E0u, Pixel());
}

}  // namespace
