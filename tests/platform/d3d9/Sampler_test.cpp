// Texture sampling: texel formats (A8R8G8B8, X8R8G8B8, A4R4G4B4, L8, DXT1/3/5), addressing
// (wrap, mirror, clamp, border, mirror once), point and linear filters, cube faces and mip
// selection from the quad's derivatives; the direct path's four- and eight-lane reads against
// the one-lane reader.
// Expected values come from the texel data written here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <d3d9.h>

#include "platform/d3d9/Limits.h"
#include "platform/d3d9/PixelDirect.h"
#include "platform/d3d9/Sampler.h"
#include "platform/d3d9/Simd.h"
#include "tests/support/DeviceFixture.h"

namespace {

using platform::d3d9::TextureSampler;

struct States {
  DWORD s[platform::d3d9::kSamplerStateCount] = {};
  States() {
    s[D3DSAMP_ADDRESSU] = s[D3DSAMP_ADDRESSV] = s[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
    s[D3DSAMP_MAGFILTER] = s[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    s[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
  }
  States& Set(DWORD k, DWORD v) {
    s[k] = v;
    return *this;
  }
};

class Sampler : public mvtest::DeviceFixture {
 protected:
  void TearDown() override {
    for (IDirect3DBaseTexture9* t : textures) t->Release();
    mvtest::DeviceFixture::TearDown();
  }
  // A 2D texture whose level `l` rows are given as bytes (blocks for DXT formats).
  IDirect3DTexture9* Texture(UINT w, UINT h, D3DFORMAT f, const std::vector<std::vector<BYTE>>& levels) {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(D3D_OK, device->CreateTexture(w, h, UINT(levels.size()), 0, f, D3DPOOL_MANAGED, &t, nullptr));
    if (!t) return nullptr;
    textures.push_back(t);
    for (UINT l = 0; l < levels.size(); ++l) {
      D3DSURFACE_DESC d;
      t->GetLevelDesc(l, &d);
      const bool dxt = f == D3DFMT_DXT1 || f == D3DFMT_DXT3 || f == D3DFMT_DXT5;
      const UINT rows = dxt ? (d.Height + 3) / 4 : d.Height;
      const size_t rowBytes = levels[l].size() / rows;
      D3DLOCKED_RECT r;
      EXPECT_EQ(D3D_OK, t->LockRect(l, &r, nullptr, 0));
      for (UINT y = 0; y < rows; ++y)
        std::memcpy(static_cast<BYTE*>(r.pBits) + y * r.Pitch, levels[l].data() + y * rowBytes, rowBytes);
      t->UnlockRect(l);
    }
    return t;
  }
  static std::vector<BYTE> Pixels32(const std::vector<D3DCOLOR>& c) {
    std::vector<BYTE> b(c.size() * 4);
    std::memcpy(b.data(), c.data(), b.size());
    return b;
  }
  // One lane at (u, v).
  static std::vector<float> At(const TextureSampler& s, float u, float v) {
    float coords[4][4] = {{u, v, 0, 1}}, out[4][4];
    s.Sample4(1, false, coords, nullptr, out);
    return {out[0][0], out[0][1], out[0][2], out[0][3]};
  }
  static void ExpectColor(const std::vector<float>& got, float r, float g, float b, float a, float tol = 1e-6f) {
    EXPECT_NEAR(r, got[0], tol);
    EXPECT_NEAR(g, got[1], tol);
    EXPECT_NEAR(b, got[2], tol);
    EXPECT_NEAR(a, got[3], tol);
  }
  std::vector<IDirect3DBaseTexture9*> textures;
};

TEST_F(Sampler, FormatsDecodeTheirTexels) {
  struct Case {
    const char* name;
    D3DFORMAT format;
    std::vector<BYTE> bytes;  // a 2x1 texture (4x4 for blocks)
    float rgba[4];            // texel (1, 0)
    float tol;
  };
  // DXT1 block: colour 0 pure red (0xF800) > colour 1 pure blue (0x001F): four colours;
  // texel (1, 0) takes index 2, two thirds red and one third blue.
  const std::vector<BYTE> dxt1 = {0x00, 0xF8, 0x1F, 0x00, 0x08, 0x00, 0x00, 0x00};
  std::vector<BYTE> dxt3(8, 0);
  dxt3[0] = 0x90;  // texel 1 alpha 9 of 15
  dxt3.insert(dxt3.end(), dxt1.begin(), dxt1.end());
  // DXT5 alpha: 200 > 40: eight levels; texel 1 takes code 2, (6 * 200 + 1 * 40) / 7.
  std::vector<BYTE> dxt5 = {200, 40, 0x10, 0, 0, 0, 0, 0};
  dxt5.insert(dxt5.end(), dxt1.begin(), dxt1.end());
  const Case cases[] = {
      {"A8R8G8B8", D3DFMT_A8R8G8B8, {0, 0, 0, 0, 0x33, 0x66, 0x99, 0x80}, {0x99 / 255.f, 0x66 / 255.f, 0x33 / 255.f, 0x80 / 255.f}, 1e-6f},
      {"X8R8G8B8", D3DFMT_X8R8G8B8, {0, 0, 0, 0, 0x33, 0x66, 0x99, 0x00}, {0x99 / 255.f, 0x66 / 255.f, 0x33 / 255.f, 1}, 1e-6f},
      {"A4R4G4B4", D3DFMT_A4R4G4B4, {0, 0, 0x3C, 0x8F}, {15 / 15.f, 3 / 15.f, 12 / 15.f, 8 / 15.f}, 1e-6f},
      {"L8", D3DFMT_L8, {0, 0x40}, {0x40 / 255.f, 0x40 / 255.f, 0x40 / 255.f, 1}, 1e-6f},
      {"DXT1", D3DFMT_DXT1, dxt1, {2 / 3.f, 0, 1 / 3.f, 1}, 1.5f / 255},
      {"DXT3", D3DFMT_DXT3, dxt3, {2 / 3.f, 0, 1 / 3.f, 9 / 15.f}, 1.5f / 255},
      {"DXT5", D3DFMT_DXT5, dxt5, {2 / 3.f, 0, 1 / 3.f, (6 * 200 + 40) / 7 / 255.f}, 1.5f / 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool block = c.bytes.size() >= 8 && c.format >= D3DFMT_DXT1;
    IDirect3DTexture9* t = Texture(block ? 4 : 2, block ? 4 : 1, c.format, {c.bytes});
    ASSERT_NE(nullptr, t);
    TextureSampler s;
    for (DWORD filter : {D3DTEXF_POINT, D3DTEXF_LINEAR}) {
      s.Bind(t, States().Set(D3DSAMP_MAGFILTER, filter).Set(D3DSAMP_MINFILTER, filter).s);
      // The centre of texel (1, 0): both filters read it alone.
      const float w = block ? 4.0f : 2.0f, h = block ? 4.0f : 1.0f;
      ExpectColor(At(s, 1.5f / w, 0.5f / h), c.rgba[0], c.rgba[1], c.rgba[2], c.rgba[3], c.tol);
    }
  }
}

TEST_F(Sampler, AddressModesMapCoordinatesOutsideTheTexture) {
  // A 4x1 L8 ramp: texel i holds i * 60.
  IDirect3DTexture9* t = Texture(4, 1, D3DFMT_L8, {{0, 60, 120, 180}});
  ASSERT_NE(nullptr, t);
  struct Case {
    DWORD mode;
    int expected[10];  // texel read for column -3..6, -1 for the border colour
  } cases[] = {
      {D3DTADDRESS_WRAP, {1, 2, 3, 0, 1, 2, 3, 0, 1, 2}},
      {D3DTADDRESS_MIRROR, {2, 1, 0, 0, 1, 2, 3, 3, 2, 1}},
      {D3DTADDRESS_CLAMP, {0, 0, 0, 0, 1, 2, 3, 3, 3, 3}},
      {D3DTADDRESS_BORDER, {-1, -1, -1, 0, 1, 2, 3, -1, -1, -1}},
      {D3DTADDRESS_MIRRORONCE, {2, 1, 0, 0, 1, 2, 3, 3, 3, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    TextureSampler s;
    s.Bind(t, States().Set(D3DSAMP_ADDRESSU, c.mode).Set(D3DSAMP_BORDERCOLOR, 0x80FF0000).s);
    for (int col = -3; col <= 6; ++col) {
      SCOPED_TRACE(col);
      const int k = c.expected[col + 3];
      const std::vector<float> got = At(s, (col + 0.5f) / 4.0f, 0.5f);
      if (k < 0) ExpectColor(got, 1, 0, 0, 128 / 255.f);
      else ExpectColor(got, k * 60 / 255.f, k * 60 / 255.f, k * 60 / 255.f, 1);
    }
  }
}

TEST_F(Sampler, LinearFilterBlendsTheFourNearestTexels) {
  // 2x2: black, white / red, blue. The filter works on the bytes with weights in 1/256ths,
  // each row's pair and then the two rows rounded to nearest: the point between all four
  // centres is their mean in whole bytes (0 and 255 meet at 128, 128 and 0 at 64).
  IDirect3DTexture9* t = Texture(2, 2, D3DFMT_A8R8G8B8, {Pixels32({0xFF000000, 0xFFFFFFFF, 0xFFFF0000, 0xFF0000FF})});
  ASSERT_NE(nullptr, t);
  TextureSampler s;
  s.Bind(t, States().Set(D3DSAMP_MAGFILTER, D3DTEXF_LINEAR).Set(D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP)
                .Set(D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP).s);
  const float step = 1.0f / 255.0f;
  ExpectColor(At(s, 0.5f, 0.5f), 128 * step, 64 * step, 128 * step, 1);
  // A quarter of the way from the black centre to the white one along u: 255 / 4 rounds to 64.
  ExpectColor(At(s, 0.25f + 0.125f, 0.25f), 64 * step, 64 * step, 64 * step, 1);
  // At a texel's centre the texel itself, every channel apart from its neighbours'.
  ExpectColor(At(s, 0.75f, 0.75f), 0, 0, 1, 1);
  ExpectColor(At(s, 0.25f, 0.75f), 1, 0, 0, 1);
  // Point sampling picks the texel the coordinate falls in.
  s.Bind(t, States().s);
  ExpectColor(At(s, 0.49f, 0.51f), 1, 0, 0, 1);
}

TEST_F(Sampler, CubeDirectionsPickTheirFace) {
  IDirect3DCubeTexture9* cube = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateCubeTexture(1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr));
  textures.push_back(cube);
  const D3DCOLOR faces[6] = {0xFF100000, 0xFF200000, 0xFF300000, 0xFF400000, 0xFF500000, 0xFF600000};
  for (int f = 0; f < 6; ++f) {
    D3DLOCKED_RECT r;
    ASSERT_EQ(D3D_OK, cube->LockRect(D3DCUBEMAP_FACES(f), 0, &r, nullptr, 0));
    std::memcpy(r.pBits, &faces[f], 4);
    cube->UnlockRect(D3DCUBEMAP_FACES(f), 0);
  }
  TextureSampler s;
  s.Bind(cube, States().s);
  ASSERT_TRUE(s.IsCube());
  const float dirs[6][3] = {{1, 0.2f, -0.3f}, {-1, 0.1f, 0.4f}, {0.3f, 2, 0.1f}, {-0.2f, -3, 0.5f},
                            {0.1f, -0.4f, 5}, {0.6f, 0.2f, -1}};
  for (int f = 0; f < 6; ++f) {
    SCOPED_TRACE(f);
    float coords[4][4] = {{dirs[f][0], dirs[f][1], dirs[f][2], 1}}, out[4][4];
    s.Sample4(1, false, coords, nullptr, out);
    EXPECT_NEAR((f + 1) * 16 / 255.f, out[0][0], 1e-6f);
  }
}

TEST_F(Sampler, MipLevelsFollowTheQuadDerivatives) {
  // 8x8 with four levels, each one colour: level l has red 40 * (l + 1).
  std::vector<std::vector<BYTE>> levels;
  for (UINT l = 0, size = 8; l < 4; ++l, size /= 2)
    levels.push_back(Pixels32(std::vector<D3DCOLOR>(size * size, 0xFF000000u | (40u * (l + 1)) << 16)));
  IDirect3DTexture9* t = Texture(8, 8, D3DFMT_A8R8G8B8, levels);
  ASSERT_NE(nullptr, t);
  auto red = [](float v) { return v * 255.0f / 40.0f - 1.0f; };  // the level a red value comes from
  struct Case {
    DWORD mip, maxLevel;
    float step;      // texture-coordinate step between neighbouring lanes
    float level;     // expected (fractional for linear mip filtering)
  } cases[] = {
      {D3DTEXF_POINT, 0, 1 / 8.f, 0}, {D3DTEXF_POINT, 0, 2 / 8.f, 1}, {D3DTEXF_POINT, 0, 4 / 8.f, 2},
      {D3DTEXF_POINT, 0, 8 / 8.f, 3}, {D3DTEXF_POINT, 0, 64 / 8.f, 3},  // beyond the smallest level
      {D3DTEXF_POINT, 2, 1 / 8.f, 2},                                    // MAXMIPLEVEL is the largest used
      {D3DTEXF_NONE, 0, 4 / 8.f, 0},                                     // no mip filter: level 0
      {D3DTEXF_LINEAR, 0, std::sqrt(2.0f) * 2 / 8.f, 1.5f},              // lod 1.5: halfway
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.mip << " " << c.maxLevel << " " << c.step);
    TextureSampler s;
    s.Bind(t, States().Set(D3DSAMP_MIPFILTER, c.mip).Set(D3DSAMP_MAXMIPLEVEL, c.maxLevel).s);
    const float u = 0.3f, v = 0.6f;
    float coords[4][4] = {{u, v, 0, 1}, {u + c.step, v, 0, 1}, {u, v + c.step, 0, 1}, {u + c.step, v + c.step, 0, 1}};
    float out[4][4];
    s.Sample4(4, true, coords, nullptr, out);
    EXPECT_NEAR(c.level, red(out[0][0]), 0.02f);
  }
}

// The level of detail's log2: close to the library's everywhere, exact at powers of two,
// and on the right side of 0 around 1, where magnification ends.
TEST(SamplingLog2, FollowsLog2AndKeepsItsSignAroundOne) {
  using platform::d3d9::sampling::Log2;
  // Within 4e-7, beside a float's own rounding of large results.
  int far = 0;
  for (float x = 1e-30f; x < 1e30f; x *= 1.0137f)
    far += std::fabs(Log2(x) - std::log2(x)) > 4e-7f + 1.2e-7f * std::fabs(std::log2(x));
  EXPECT_EQ(0, far);
  for (int e = -126; e < 128; ++e) EXPECT_EQ(float(e), Log2(std::ldexp(1.0f, e))) << e;
  EXPECT_EQ(128.0f, Log2(std::numeric_limits<float>::infinity()));
  float below = 1.0f, above = 1.0f;
  for (int i = 0; i < 4096; ++i) {
    below = std::nextafter(below, 0.0f), above = std::nextafter(above, 2.0f);
    ASSERT_LE(Log2(below), 0.0f) << below;
    ASSERT_GT(Log2(above), 0.0f) << above;
  }
}

#if MV_D3D9_SSE2
// The widths the direct path's reads run in here: four lanes, and eight where the processor
// has AVX2.
std::vector<bool> DirectWidths() {
  std::vector<bool> widths = {false};
  if (platform::d3d9::DirectWideLanes()) widths.push_back(true);
  return widths;
}

TEST_F(Sampler, DirectReaderMatchesTheOneLaneReader) {
  std::mt19937 rng(5);
  // Sizes not a power of two WRAP by division, up to the tamed 2^24 texels; 97 divides
  // 2^24 + 1, the linear filter's second texel of a coordinate tamed to 2^24.
  for (UINT size : {16u, 12u, 3u, 97u}) {
    std::vector<D3DCOLOR> texels(size * size);
    for (D3DCOLOR& c : texels) c = D3DCOLOR(rng());
    for (D3DFORMAT f : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8}) {
      IDirect3DTexture9* t = Texture(size, size, f, {Pixels32(texels)});
      ASSERT_NE(nullptr, t);
      for (DWORD filter : {D3DTEXF_POINT, D3DTEXF_LINEAR})
        for (DWORD mode : {D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP, D3DTADDRESS_MIRROR, D3DTADDRESS_BORDER})
          for (bool wide : DirectWidths()) {
            SCOPED_TRACE(::testing::Message() << size << " " << f << " " << filter << " " << mode << " " << wide);
            TextureSampler s;
            s.Bind(t, States().Set(D3DSAMP_MAGFILTER, filter).Set(D3DSAMP_MINFILTER, filter)
                          .Set(D3DSAMP_ADDRESSU, mode).Set(D3DSAMP_ADDRESSV, mode).Set(D3DSAMP_BORDERCOLOR, 0x40806020).s);
            ASSERT_TRUE(s.LodFree() && s.Direct2D32());
            platform::d3d9::DirectTexture direct;
            s.Describe(&direct);
            std::uniform_real_distribution<float> c(-3, 4), far(-3e6f, 3e6f);
            const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
            const int lanes = wide ? 8 : 4;
            for (int round = 0; round < 40; ++round) {
              float u[8], v[8];
              for (int l = 0; l < 8; ++l) u[l] = round % 4 == 3 ? far(rng) : c(rng), v[l] = round % 4 == 1 ? far(rng) : c(rng);
              if (round == 0) u[0] = nan, v[1] = inf, u[2] = -inf, v[3] = 1e30f, u[5] = -1e30f, v[6] = nan;
              float got[4][8];
              platform::d3d9::DirectSampleQuads(direct, wide, u, v, got);
              for (int l = 0; l < lanes; ++l) {
                float coords[4][4] = {{u[l], v[l], 0, 1}}, one[4][4];
                s.Sample4(1, false, coords, nullptr, one);
                for (int k = 0; k < 4; ++k) ASSERT_EQ(one[0][k], got[k][l]) << "lane " << l << " channel " << k;
              }
            }
          }
    }
  }
}

// The direct path's quad reads of 32-bit textures (mip-mapped or not) against Sample4 on the
// same quads: one level of detail per quad, every filter, mip filter and addressing mode,
// minified and magnified quads, a level-of-detail bias and MAXMIPLEVEL. Eight lanes hold
// two quads of unrelated scales, so the two read different levels (or filters) at once.
TEST_F(Sampler, DirectQuadReaderMatchesTheGeneralQuadSampling) {
  std::mt19937 rng(9);
  std::vector<std::vector<BYTE>> levels;
  for (UINT size = 16; size >= 1; size /= 2) {
    std::vector<D3DCOLOR> texels(size * size);
    for (D3DCOLOR& c : texels) c = D3DCOLOR(rng());
    levels.push_back(Pixels32(texels));
  }
  IDirect3DTexture9* t = Texture(16, 16, D3DFMT_A8R8G8B8, levels);
  ASSERT_NE(nullptr, t);
  const float bias = 0.7f;
  DWORD biasBits;
  std::memcpy(&biasBits, &bias, 4);
  std::uniform_real_distribution<float> c(-3, 4), scale(-6, 3);
  for (bool wide : DirectWidths())
    for (DWORD filter : {D3DTEXF_POINT, D3DTEXF_LINEAR})
      for (DWORD mip : {D3DTEXF_NONE, D3DTEXF_POINT, D3DTEXF_LINEAR})
        for (DWORD mode : {D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP, D3DTADDRESS_MIRROR, D3DTADDRESS_BORDER})
          for (int variant = 0; variant < 3; ++variant) {
            SCOPED_TRACE(::testing::Message() << wide << " " << filter << " " << mip << " " << mode << " " << variant);
            TextureSampler s;
            States st;
            st.Set(D3DSAMP_MAGFILTER, variant == 2 ? DWORD(D3DTEXF_POINT) : filter).Set(D3DSAMP_MINFILTER, filter);
            st.Set(D3DSAMP_MIPFILTER, mip).Set(D3DSAMP_ADDRESSU, mode).Set(D3DSAMP_ADDRESSV, mode);
            st.Set(D3DSAMP_BORDERCOLOR, 0x40806020);
            if (variant == 1) st.Set(D3DSAMP_MIPMAPLODBIAS, biasBits).Set(D3DSAMP_MAXMIPLEVEL, 1);
            s.Bind(t, st.s);
            ASSERT_TRUE(s.Direct2D32());
            platform::d3d9::DirectTexture direct;
            s.Describe(&direct);
            for (int round = 0; round < 40; ++round) {
              // Quads from 64 texels a pixel down to 1/64; every other one a power of two, whose
              // level of detail is a whole number (the next level weighs 0).
              float u[8], v[8];
              for (int q = 0; q < 2; ++q) {
                const float e = scale(rng), step = std::exp2((round + q) % 2 ? std::round(e) : e);
                const float u0 = c(rng), v0 = c(rng);
                const float qu[4] = {u0, u0 + step, u0, u0 + step}, qv[4] = {v0, v0, v0 + step * 0.6f, v0 + step};
                for (int l = 0; l < 4; ++l) u[4 * q + l] = qu[l], v[4 * q + l] = qv[l];
              }
              float got[4][8];
              platform::d3d9::DirectSampleQuads(direct, wide, u, v, got);
              for (int q = 0; q < (wide ? 2 : 1); ++q) {
                float coords[4][4], want[4][4];
                for (int l = 0; l < 4; ++l)
                  coords[l][0] = u[4 * q + l], coords[l][1] = v[4 * q + l], coords[l][2] = 0, coords[l][3] = 1;
                s.Sample4(4, true, coords, nullptr, want);
                for (int l = 0; l < 4; ++l)
                  for (int k = 0; k < 4; ++k)
                    ASSERT_EQ(want[l][k], got[k][4 * q + l]) << "quad " << q << " lane " << l << " channel " << k;
              }
            }
          }
}
#endif

}  // namespace
