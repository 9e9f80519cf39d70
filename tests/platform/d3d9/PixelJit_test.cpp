// Compiled pixel shaders against the interpreter: every built-in shader of the engine and
// every pixel shader of the bundled demo, drawn under a table of sampler states with the
// code generator and without it, must leave the same bytes in the target.
#include <gtest/gtest.h>

#include <d3d9.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/d3d9/PixelJit.h"
#include "platform/testing/D3D9Testing.h"
#include "platform/testing/Testing.h"
#include "tests/support/DeviceFixture.h"
#include "tests/support/JitPaths.h"
#include "tests/support/ProjectShaders.h"
#include "tools/shasm/Assembler.h"

namespace {

namespace pt = platform::testing;
namespace d3d9 = platform::d3d9;

// Sampler states of the four stages a case binds (the demo's full-screen passes: linear
// CLAMP; the materials: mip-mapped WRAP; every filter, mip filter and addressing mode on
// power-of-two and odd sizes; and states sampled through the reference sampler).
struct SamplerCase {
  const char* name;
  D3DFORMAT format;
  UINT size;
  DWORD mag, min, mip, address;
  bool cubeOnLastStage;
  float lodBias = 0.0f;
  DWORD maxLevel = 0;
  // Every stage is sampled by the generated code, none through the reference sampler.
  bool Inline() const { return (format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8) && !cubeOnLastStage; }
};
const DWORD kLinear = D3DTEXF_LINEAR, kPoint = D3DTEXF_POINT, kNoMip = D3DTEXF_NONE;
const SamplerCase kSamplerCases[] = {
    {"linear clamp", D3DFMT_A8R8G8B8, 16, kLinear, kLinear, kNoMip, D3DTADDRESS_CLAMP, false},
    {"point wrap x8", D3DFMT_X8R8G8B8, 8, kPoint, kPoint, kNoMip, D3DTADDRESS_WRAP, false},
    {"linear wrap odd size", D3DFMT_A8R8G8B8, 12, kLinear, kLinear, kNoMip, D3DTADDRESS_WRAP, false},
    {"mip linear wrap", D3DFMT_A8R8G8B8, 32, kLinear, kLinear, kLinear, D3DTADDRESS_WRAP, true},
    {"mirror r5g6b5", D3DFMT_R5G6B5, 16, kLinear, kLinear, kPoint, D3DTADDRESS_MIRROR, true},
    {"mip linear wrap 2d", D3DFMT_A8R8G8B8, 32, kLinear, kLinear, kLinear, D3DTADDRESS_WRAP, false},
    {"mip point mirror, point mag", D3DFMT_A8R8G8B8, 16, kPoint, kLinear, kPoint, D3DTADDRESS_MIRROR, false},
    {"mip linear border odd size, biased", D3DFMT_X8R8G8B8, 12, kLinear, kLinear, kLinear, D3DTADDRESS_BORDER,
     false, 0.75f},
    {"mip linear mirror once from level 1, point min", D3DFMT_A8R8G8B8, 32, kLinear, kPoint, kLinear,
     D3DTADDRESS_MIRRORONCE, false, -0.5f, 1},
    {"mirror odd size", D3DFMT_A8R8G8B8, 12, kLinear, kLinear, kNoMip, D3DTADDRESS_MIRROR, false},
    {"mip point clamp odd size", D3DFMT_A8R8G8B8, 24, kPoint, kPoint, kPoint, D3DTADDRESS_CLAMP, false, 1.5f},
    {"linear wrap", D3DFMT_A8R8G8B8, 16, kLinear, kLinear, kNoMip, D3DTADDRESS_WRAP, false},
};
const size_t kSamplerCaseCount = sizeof kSamplerCases / sizeof kSamplerCases[0];

struct Vertex {
  float x, y, z, rhw;
  D3DCOLOR diffuse, specular;
  float t[4][4];
};
const DWORD kFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX4 | D3DFVF_TEXCOORDSIZE4(0) |
                   D3DFVF_TEXCOORDSIZE4(1) | D3DFVF_TEXCOORDSIZE4(2) | D3DFVF_TEXCOORDSIZE4(3);

class PixelJit : public mvtest::DeviceFixture {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(CreateDevice(mvtest::WindowedParameters(40, 32))); }

  void FillRandom(IDirect3DBaseTexture9* base, bool cube, D3DFORMAT format, std::mt19937& rng) {
    const UINT bytes = format == D3DFMT_R5G6B5 ? 2 : 4;
    const UINT faces = cube ? 6 : 1;
    const UINT levels = base->GetLevelCount();
    for (UINT f = 0; f < faces; ++f)
      for (UINT level = 0; level < levels; ++level) {
        D3DLOCKED_RECT r;
        D3DSURFACE_DESC desc;
        if (cube) {
          auto* t = static_cast<IDirect3DCubeTexture9*>(base);
          t->GetLevelDesc(level, &desc);
          t->LockRect(D3DCUBEMAP_FACES(f), level, &r, nullptr, 0);
        } else {
          auto* t = static_cast<IDirect3DTexture9*>(base);
          t->GetLevelDesc(level, &desc);
          t->LockRect(level, &r, nullptr, 0);
        }
        for (UINT y = 0; y < desc.Height; ++y)
          for (UINT x = 0; x < desc.Width; ++x) {
            const DWORD texel = DWORD(rng());
            std::memcpy(static_cast<BYTE*>(r.pBits) + y * r.Pitch + x * bytes, &texel, bytes);
          }
        if (cube) static_cast<IDirect3DCubeTexture9*>(base)->UnlockRect(D3DCUBEMAP_FACES(f), level);
        else static_cast<IDirect3DTexture9*>(base)->UnlockRect(level);
      }
  }

  // Draws random triangles (or `triangles`) with `tokens` as the pixel shader on a width x
  // height target; returns the target's bytes, then the depth surface's.
  std::vector<BYTE> Draw(const std::vector<DWORD>& tokens, const SamplerCase& s, bool jit, unsigned seed,
                         float constantScale = 1.0f, const std::function<void()>& states = nullptr,
                         D3DFORMAT format = D3DFMT_A8R8G8B8, D3DFORMAT depthFormat = D3DFMT_D24S8,
                         bool randomDepth = false) {
    const int wide = width, high = height;
    pt::ClearInjected();
    pt::Inject("d3d9:jit", jit ? "wait" : "off");
    if (lanes) pt::Inject("d3d9:lanes", lanes);
    if (lerp) pt::Inject("d3d9:lerp", lerp);
    if (threads) pt::Inject("d3d9:threads", threads);
    std::mt19937 rng(seed);
    IDirect3DSurface9* target = nullptr;
    EXPECT_EQ(D3D_OK, device->CreateRenderTarget(wide, high, format, D3DMULTISAMPLE_NONE, 0, TRUE, &target, nullptr));
    device->SetRenderTarget(0, target);
    IDirect3DSurface9* depth = nullptr;
    EXPECT_EQ(D3D_OK, device->CreateDepthStencilSurface(wide, high, depthFormat, D3DMULTISAMPLE_NONE, 0, FALSE, &depth,
                                                        nullptr));
    device->SetDepthStencilSurface(depth);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0x80402010, 0.5f, 0);
    const UINT depthBytes = depthFormat == D3DFMT_D16 ? 2 : 4;
    if (randomDepth) {
      // Depths around the triangles' and every stencil value: each test goes both ways.
      UINT pitch = 0;
      BYTE* bits = const_cast<BYTE*>(pt::SurfaceBits(depth, &pitch));
      for (int y = 0; y < high; ++y)
        for (int x = 0; x < wide; ++x) {
          const DWORD v = DWORD(rng());
          std::memcpy(bits + y * pitch + x * depthBytes, &v, depthBytes);
        }
    }
    std::vector<D3DCOLOR> background(size_t(wide) * high);
    for (D3DCOLOR& c : background) c = DWORD(rng());
    D3DLOCKED_RECT lock;
    EXPECT_EQ(D3D_OK, target->LockRect(&lock, nullptr, 0));
    const int bytesPerPixel = format == D3DFMT_R5G6B5 ? 2 : 4;
    for (int y = 0; y < high; ++y)
      std::memcpy(static_cast<BYTE*>(lock.pBits) + y * lock.Pitch, &background[size_t(y) * wide],
                  size_t(wide) * bytesPerPixel);
    target->UnlockRect();
    std::vector<IDirect3DBaseTexture9*> textures;
    for (DWORD stage = 0; stage < 4; ++stage) {
      const bool cube = s.cubeOnLastStage && stage == 3;
      const UINT levels = s.mip == D3DTEXF_NONE ? 1 : 0;
      IDirect3DBaseTexture9* t = nullptr;
      if (cube) {
        IDirect3DCubeTexture9* c = nullptr;
        EXPECT_EQ(D3D_OK, device->CreateCubeTexture(s.size, levels, 0, s.format, D3DPOOL_MANAGED, &c, nullptr));
        t = c;
      } else {
        IDirect3DTexture9* p = nullptr;
        EXPECT_EQ(D3D_OK, device->CreateTexture(s.size, s.size, levels, 0, s.format, D3DPOOL_MANAGED, &p, nullptr));
        t = p;
      }
      FillRandom(t, cube, s.format, rng);
      textures.push_back(t);
      device->SetTexture(stage, t);
      device->SetSamplerState(stage, D3DSAMP_MINFILTER, s.min);
      device->SetSamplerState(stage, D3DSAMP_MAGFILTER, s.mag);
      DWORD bias;
      std::memcpy(&bias, &s.lodBias, 4);
      device->SetSamplerState(stage, D3DSAMP_MIPMAPLODBIAS, bias);
      device->SetSamplerState(stage, D3DSAMP_MAXMIPLEVEL, s.maxLevel);
      device->SetSamplerState(stage, D3DSAMP_BORDERCOLOR, 0x9030C060);
      device->SetSamplerState(stage, D3DSAMP_MIPFILTER, s.mip);
      device->SetSamplerState(stage, D3DSAMP_ADDRESSU, s.address);
      device->SetSamplerState(stage, D3DSAMP_ADDRESSV, s.address);
      const float bump[6] = {0.25f, -0.5f, 0.75f, 0.125f, 1.5f, -0.25f};
      for (int k = 0; k < 6; ++k) {
        DWORD v;
        std::memcpy(&v, &bump[k], 4);
        const D3DTEXTURESTAGESTATETYPE keys[6] = {D3DTSS_BUMPENVMAT00, D3DTSS_BUMPENVMAT01, D3DTSS_BUMPENVMAT10,
                                                  D3DTSS_BUMPENVMAT11, D3DTSS_BUMPENVLSCALE, D3DTSS_BUMPENVLOFFSET};
        device->SetTextureStageState(stage, keys[k], v);
      }
    }
    IDirect3DPixelShader9* ps = nullptr;
    if (!tokens.empty()) {
      EXPECT_EQ(D3D_OK, device->CreatePixelShader(tokens.data(), &ps));
    }
    device->SetPixelShader(ps);
    std::uniform_real_distribution<float> C(-1.5f, 1.5f);
    float constants[32][4];
    for (auto& c : constants)
      for (float& v : c) v = C(rng) * constantScale;
    device->SetPixelShaderConstantF(0, &constants[0][0], 32);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    if (states) states();
    device->SetFVF(kFvf);
    std::uniform_real_distribution<float> X(-6, 46), Y(-6, 38), Z(0, 1), W(0.25f, 3), T(-1.5f, 2.5f);
    std::vector<Vertex> v = triangles;
    for (int i = 0; triangles.empty() && i < 36; ++i) {
      Vertex x{X(rng), Y(rng), Z(rng), i < 18 ? 1.0f : W(rng), DWORD(rng()), DWORD(rng()), {}};
      for (auto& set : x.t)
        for (float& c : set) c = T(rng);
      v.push_back(x);
    }
    device->BeginScene();
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(v.size() / 3), v.data(), sizeof(Vertex));
    device->EndScene();
    const size_t row = size_t(wide) * 4;
    std::vector<BYTE> bytes(row * size_t(high) * 2);
    D3DLOCKED_RECT r;
    EXPECT_EQ(D3D_OK, target->LockRect(&r, nullptr, D3DLOCK_READONLY));
    for (int y = 0; y < high; ++y)
      std::memcpy(&bytes[size_t(y) * row], static_cast<BYTE*>(r.pBits) + y * r.Pitch, size_t(wide) * bytesPerPixel);
    target->UnlockRect();
    UINT pitch = 0;
    const BYTE* depthBits = pt::SurfaceBits(depth, &pitch);
    for (int y = 0; y < high; ++y)
      std::memcpy(&bytes[size_t(high + y) * row], depthBits + y * pitch, size_t(wide) * depthBytes);
    device->SetDepthStencilSurface(nullptr);
    depth->Release();
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    device->SetPixelShader(nullptr);
    if (ps) ps->Release();
    for (DWORD stage = 0; stage < 4; ++stage) {
      device->SetTextureStageState(stage, D3DTSS_COLOROP, stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE);
      device->SetTextureStageState(stage, D3DTSS_ALPHAOP, stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE);
      device->SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
      device->SetTextureStageState(stage, D3DTSS_RESULTARG, D3DTA_CURRENT);
    }
    device->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    for (DWORD stage = 0; stage < 4; ++stage) device->SetTexture(stage, nullptr);
    for (auto* t : textures) t->Release();
    device->SetRenderTarget(0, backBuffer);
    target->Release();
    pt::ClearInjected();
    return bytes;
  }

  std::vector<Vertex> triangles;
  int width = 40, height = 32;
  const char* lanes = nullptr;    // "4": spans one quad a vector on any host; "8": an AVX2 host's widths
  const char* lerp = nullptr;     // "plain": bilinear filters as on a host without SSSE3
  const char* threads = nullptr;  // "1": every draw on the calling thread, untiled
};

// The project's shaders against the interpreter in pieces CTest runs side by side (one
// drawing every shader takes about a minute): piece k draws every kShaderPieces-th shader
// under every sampler case, each case with the seed it has in the run of them all.
constexpr int kShaderPieces = 12;
class PixelJitShaders : public PixelJit, public ::testing::WithParamInterface<int> {};

TEST_P(PixelJitShaders, EveryProjectShaderDrawsTheInterpretersBytes) {
  if (!mvtest::JitBuilt(d3d9::PixelJitEnabled)) GTEST_SKIP() << "built without the code generator";
  const std::vector<mvtest::ProjectShader> shaders = mvtest::ProjectShaders(mvtest::ShaderKind::kPixel);
  ASSERT_GE(shaders.size(), 15u);
  const d3d9::PixelJitStats before = d3d9::PixelJitStatistics();
  size_t drawn = 0;
  for (size_t i = size_t(GetParam()); i < shaders.size(); i += kShaderPieces, ++drawn)
    for (size_t k = 0; k < kSamplerCaseCount; ++k) {
      const mvtest::ProjectShader& shader = shaders[i];
      const SamplerCase& s = kSamplerCases[k];
      SCOPED_TRACE(shader.name + " / " + s.name);
      const unsigned seed = unsigned(1 + i * kSamplerCaseCount + k);
      const std::vector<BYTE> reference = Draw(shader.tokens, s, false, seed);
      const std::vector<BYTE> compiled = Draw(shader.tokens, s, true, seed);
      ASSERT_EQ(reference, compiled);
      EXPECT_NE(std::vector<BYTE>(reference.size(), 0), reference);
    }
  const d3d9::PixelJitStats stats = d3d9::PixelJitStatistics();
  EXPECT_EQ(before.refused, stats.refused);
  // Routines compiled by an earlier test of the process are found, not compiled again: what
  // shows that compiled code drew is the span routines' draws.
  EXPECT_GE(stats.spanDraws - before.spanDraws, drawn) << "every shader drawn by compiled code";
}
INSTANTIATE_TEST_SUITE_P(Pieces, PixelJitShaders, ::testing::Range(0, kShaderPieces));

// Plain, biased and projected lookups on the four stages under every sampler case, and a
// tap offset along one axis by a literal (0 on the other): the same bytes, and the 32-bit 2D
// textures sampled by the generated code itself, not by a call to the reference sampler.
TEST_F(PixelJit, SamplerStatesSampleInlineWithTheReferencesBytes) {
  if (!mvtest::JitBuilt(d3d9::PixelJitEnabled)) GTEST_SKIP() << "built without the code generator";
  std::vector<uint32_t> tokens;
  ASSERT_TRUE(shasm::Assemble("ps_2_0\ndef c4, 0.0390625, 0, 0, 0\ndcl t0\ndcl t1\ndcl t2\ndcl t3\n"
                              "dcl_2d s0\ndcl_2d s1\ndcl_2d s2\ndcl_2d s3\nmul r4, t1, c2\nadd r5, t0, c4\n"
                              "texld r0, t0, s0\ntexldb r1, r4, s1\ntexldp r2, t2, s2\ntexld r3, t3, s3\n"
                              "texld r5, r5, s0\nadd r0, r0, r1\nmad r0, r2, c0, r0\nmad r0, r3, c1, r0\n"
                              "add r0, r0, r5\nmov oC0, r0\n",
                              &tokens, nullptr));
  const std::vector<DWORD> program(tokens.begin(), tokens.end());
  unsigned seed = 40;
  for (const SamplerCase& s : kSamplerCases) {
    SCOPED_TRACE(s.name);
    const std::vector<BYTE> reference = Draw(program, s, false, seed);
    const unsigned long long called = d3d9::PixelJitStatistics().calledStages;
    const std::vector<BYTE> compiled = Draw(program, s, true, seed);
    ++seed;
    EXPECT_EQ(reference, compiled);
    if (s.Inline()) EXPECT_EQ(called, d3d9::PixelJitStatistics().calledStages);
    else EXPECT_LT(called, d3d9::PixelJitStatistics().calledStages);
    // Coordinates far out (the biased lookup's, scaled by c2): wrapping and mirroring by the
    // float quotient, and the fixed-point position's clamp.
    if (s.address == D3DTADDRESS_WRAP || s.address == D3DTADDRESS_MIRROR) {
      SCOPED_TRACE("far coordinates");
      EXPECT_EQ(Draw(program, s, false, seed, 2e5f), Draw(program, s, true, seed, 2e5f));
    }
  }
  EXPECT_EQ(0u, d3d9::PixelJitStatistics().refused);
}

// Span routines against the interpreter, on every lane count: runs that start and end on
// odd pixels, rectangles clipped by an odd-sized target's edges, perspective-correct
// varyings, runs of one and three quads (the 8-lane form's lone last quad), and runs longer
// than a tile's row, under a bilinear and a mip-mapped sampler (levels of detail per quad).
TEST_F(PixelJit, SpansDrawTheInterpretersBytes) {
  if (!mvtest::JitBuilt(d3d9::PixelJitEnabled)) GTEST_SKIP() << "built without the code generator";
  std::vector<uint32_t> tokens;
  ASSERT_TRUE(shasm::Assemble("ps_2_0\ndcl t0\ndcl t1\ndcl v0\ndcl_2d s0\ndcl_2d s1\ntexld r0, t0, s0\n"
                              "texld r1, t1, s1\nmad r0, r0, v0, r1\nmov oC0, r0\n",
                              &tokens, nullptr));
  const std::vector<DWORD> program(tokens.begin(), tokens.end());
  struct SpanCase {
    const char* name;
    int width, height;
    float x0, y0, x1, y1;  // the rectangle drawn as two triangles
    float rhw[4];          // at (x0, y0), (x1, y0), (x0, y1), (x1, y1)
    bool oneThread = false;  // untiled: a row pair's run is the triangle's whole width
  };
  const SpanCase cases[] = {
      {"odd first and last pixels", 40, 32, 3.2f, 1.4f, 17.8f, 9.6f, {1, 1, 1, 1}},
      {"clipped by an odd-sized target", 37, 29, -5.0f, -3.0f, 45.0f, 33.0f, {1, 1, 1, 1}},
      {"perspective-correct varyings", 40, 32, 0.5f, 0.5f, 39.5f, 31.5f, {0.25f, 1.0f, 2.0f, 3.5f}},
      {"runs of three quads", 40, 32, 0.0f, 0.0f, 6.0f, 31.0f, {1, 1, 1, 1}},
      {"a lone quad on odd rows", 40, 32, 10.0f, 3.0f, 12.0f, 29.0f, {0.5f, 2.0f, 1.0f, 1.0f}},
      {"runs longer than a tile's row", 150, 40, 1.0f, 1.0f, 149.0f, 39.0f, {0.5f, 1.5f, 1.0f, 2.0f}},
      {"runs longer than one call takes", 600, 60, 0.0f, 0.0f, 600.0f, 60.0f, {1, 1, 1, 1}, true},
  };
  // Clamped pairs and rows of texels, texel by texel (nearest, and bilinear wrapping an odd
  // size), and levels chosen per quad.
  const SamplerCase* samplers[] = {&kSamplerCases[0], &kSamplerCases[1], &kSamplerCases[2], &kSamplerCases[5]};
  unsigned seed = 3000;
  // Every host's widths, and the filter of hosts without SSSE3 (whose spans are one quad wide).
  const struct {
    const char *lanes, *lerp;
  } forms[] = {{"4", nullptr}, {"4", "plain"}, {"8", nullptr}, {"host", nullptr}};
  for (const auto& form : forms) {
    lanes = form.lanes, lerp = form.lerp;
    for (const SpanCase& c : cases)
      for (const SamplerCase* s : samplers) {
        SCOPED_TRACE(::testing::Message() << form.lanes << " lanes" << (form.lerp ? " plain lerp" : "") << " / "
                                          << c.name << " / " << s->name);
        width = c.width, height = c.height;
        threads = c.oneThread ? "1" : nullptr;
        const float xs[4] = {c.x0, c.x1, c.x0, c.x1}, ys[4] = {c.y0, c.y0, c.y1, c.y1};
        Vertex corner[4];
        for (int k = 0; k < 4; ++k) {
          corner[k] = {xs[k], ys[k], 0.5f, c.rhw[k], 0xFF000000u | (0x3F5Fu << (4 * k)), 0, {}};
          for (int set = 0; set < 2; ++set)
            corner[k].t[set][0] = (k & 1 ? 1.3f : -0.2f) * (1.0f + 0.75f * set),
            corner[k].t[set][1] = (k & 2 ? 1.1f : -0.4f) * (1.0f + 1.5f * set);
        }
        triangles = {corner[0], corner[1], corner[2], corner[2], corner[1], corner[3]};
        const std::vector<BYTE> reference = Draw(program, *s, false, seed);
        const unsigned long long spans = d3d9::PixelJitStatistics().spanDraws;
        const std::vector<BYTE> compiled = Draw(program, *s, true, seed);
        ++seed;
        EXPECT_LT(spans, d3d9::PixelJitStatistics().spanDraws) << "drawn by a span routine";
        ASSERT_EQ(reference, compiled);
      }
  }
  triangles.clear();
  width = 40, height = 32;
  lanes = lerp = nullptr;
  threads = nullptr;
}

// Bilinear reads of screen-aligned and tilted rectangles at texel-to-pixel ratios around the
// reach of one read of eight texels per row of pixels (a ratio of 2 reaches it): magnified,
// 1:1, just inside and just past it, far past it, on clamped and wrapped power-of-two and
// odd sizes, each crossing the texture's edges.
TEST_F(PixelJit, TexelRowsReadAsTheInterpreterReads) {
  if (!mvtest::JitBuilt(d3d9::PixelJitEnabled)) GTEST_SKIP() << "built without the code generator";
  std::vector<uint32_t> tokens;
  ASSERT_TRUE(shasm::Assemble("ps_2_0\ndcl t0\ndcl_2d s0\ntexld r0, t0, s0\nmov oC0, r0\n", &tokens, nullptr));
  const std::vector<DWORD> program(tokens.begin(), tokens.end());
  const struct {
    float texelsPerPixel, tilt;  // tilt: v's change per pixel across, in texels
  } ratios[] = {{0.4f, 0}, {1, 0}, {1.9f, 0}, {2.1f, 0}, {3.3f, 0}, {1, 0.3f}};
  const SamplerCase* samplers[] = {&kSamplerCases[0], &kSamplerCases[2], &kSamplerCases[11]};
  unsigned seed = 5000;
  for (const char* form : {"8", "host"}) {
    lanes = form;
    for (const auto& r : ratios)
      for (const SamplerCase* s : samplers) {
        SCOPED_TRACE(::testing::Message() << form << " lanes / " << r.texelsPerPixel << " texels a pixel, tilt "
                                          << r.tilt << " / " << s->name);
        const float size = float(s->size), u0 = -3.5f / size, v0 = -2.25f / size;
        Vertex corner[4];
        for (int k = 0; k < 4; ++k) {
          const float x = k & 1 ? 40.0f : 0.0f, y = k & 2 ? 32.0f : 0.0f;
          corner[k] = {x - 0.5f, y - 0.5f, 0.5f, 1, 0xFFFFFFFFu, 0, {}};
          corner[k].t[0][0] = u0 + x * r.texelsPerPixel / size;
          corner[k].t[0][1] = v0 + (y * r.texelsPerPixel + x * r.tilt) / size;
        }
        triangles = {corner[0], corner[1], corner[2], corner[2], corner[1], corner[3]};
        const std::vector<BYTE> reference = Draw(program, *s, false, seed);
        const std::vector<BYTE> compiled = Draw(program, *s, true, seed);
        ++seed;
        ASSERT_EQ(reference, compiled);
      }
  }
  triangles.clear();
  lanes = nullptr;
}

// Constants, bump matrices and texture contents are data: drawing again with new values
// reuses the routine and still agrees with the interpreter.
TEST_F(PixelJit, NewConstantsReuseTheRoutine) {
  if (!mvtest::JitBuilt(d3d9::PixelJitEnabled)) GTEST_SKIP() << "built without the code generator";
  std::vector<uint32_t> tokens;
  ASSERT_TRUE(shasm::Assemble("ps_2_0\ndcl t0\ndcl_2d s0\ntexld r0, t0, s0\nmad r0, r0, c0, c1\nmov oC0, r0\n",
                              &tokens, nullptr));
  const std::vector<DWORD> program(tokens.begin(), tokens.end());
  Draw(program, kSamplerCases[0], true, 7);
  const unsigned routines = d3d9::PixelJitStatistics().routines;
  for (float scale : {0.5f, 2.0f, -1.0f}) {
    SCOPED_TRACE(scale);
    EXPECT_EQ(Draw(program, kSamplerCases[0], false, 8, scale), Draw(program, kSamplerCases[0], true, 8, scale));
  }
  EXPECT_EQ(routines, d3d9::PixelJitStatistics().routines);
  // So are a mip-mapped sampler's level of detail bias and its first level.
  SamplerCase mipped = kSamplerCases[5];
  Draw(program, mipped, true, 9);
  const unsigned mipRoutines = d3d9::PixelJitStatistics().routines;
  for (float bias : {-1.0f, 0.5f, 2.25f}) {
    SCOPED_TRACE(bias);
    mipped.lodBias = bias;
    mipped.maxLevel = bias > 1.0f ? 1 : 0;
    EXPECT_EQ(Draw(program, mipped, false, 9), Draw(program, mipped, true, 9));
  }
  EXPECT_EQ(mipRoutines, d3d9::PixelJitStatistics().routines);
}

}  // namespace

// What follows the shader in the routine (alpha test, every blend factor and operation,
// separate alpha, write masks) on 32-bit targets, with depth and stencil before it or after
// it, and on a target the routine leaves to the general path: states drawn with a fixed seed.
TEST_F(PixelJit, OutputStatesDrawTheGeneralPathsBytes) {
  if (!mvtest::JitBuilt(d3d9::PixelJitEnabled)) GTEST_SKIP() << "built without the code generator";
  std::vector<uint32_t> tokens;
  ASSERT_TRUE(shasm::Assemble("ps_2_0\ndcl t0\ndcl v0\ndcl_2d s0\ntexld r0, t0, s0\nmad r0, r0, c0, v0\n"
                              "texkill t0\nmov oC0, r0\n",
                              &tokens, nullptr));
  const std::vector<DWORD> program(tokens.begin(), tokens.end());
  // A flat colour whose alpha meets the reference value: the comparisons' equal cases.
  ASSERT_TRUE(shasm::Assemble("ps_2_0\nmov oC0, c0\n", &tokens, nullptr));
  const std::vector<DWORD> flat(tokens.begin(), tokens.end());
  std::mt19937 rng(2024);
  auto pick = [&](DWORD from, DWORD to) { return DWORD(from + rng() % (to - from + 1)); };
  const D3DFORMAT formats[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5};
  for (int i = 0; i < 120; ++i) {
    const bool flatCase = i % 4 == 3;
    const DWORD blend = rng() % 4 != 0, separate = rng() % 3 == 0, alphaTest = flatCase || rng() % 3 == 0;
    const DWORD src = pick(D3DBLEND_ZERO, D3DBLEND_INVBLENDFACTOR), dst = pick(D3DBLEND_ZERO, D3DBLEND_INVBLENDFACTOR);
    const DWORD srcA = pick(D3DBLEND_ZERO, D3DBLEND_INVBLENDFACTOR), dstA = pick(D3DBLEND_ZERO, D3DBLEND_INVBLENDFACTOR);
    const DWORD op = pick(D3DBLENDOP_ADD, D3DBLENDOP_MAX), opA = pick(D3DBLENDOP_ADD, D3DBLENDOP_MAX);
    const DWORD writeMask = !flatCase && rng() % 3 == 0 ? pick(0, 15) : 15;
    const DWORD alphaFunc = flatCase ? DWORD(D3DCMP_NEVER + i / 4 % 8) : pick(D3DCMP_NEVER, D3DCMP_ALWAYS);
    const DWORD alphaRef = pick(0, 255), factor = DWORD(rng()), zTest = !flatCase && rng() % 2;
    const DWORD stencil = !flatCase && rng() % 4 == 0;
    const D3DFORMAT format = formats[i % 3];
    auto states = [&] {
      device->SetRenderState(D3DRS_ALPHABLENDENABLE, blend);
      device->SetRenderState(D3DRS_SRCBLEND, src);
      device->SetRenderState(D3DRS_DESTBLEND, dst);
      device->SetRenderState(D3DRS_BLENDOP, op);
      device->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, separate);
      device->SetRenderState(D3DRS_SRCBLENDALPHA, srcA);
      device->SetRenderState(D3DRS_DESTBLENDALPHA, dstA);
      device->SetRenderState(D3DRS_BLENDOPALPHA, opA);
      device->SetRenderState(D3DRS_BLENDFACTOR, factor);
      device->SetRenderState(D3DRS_COLORWRITEENABLE, writeMask);
      device->SetRenderState(D3DRS_ALPHATESTENABLE, alphaTest);
      device->SetRenderState(D3DRS_ALPHAFUNC, alphaFunc);
      device->SetRenderState(D3DRS_ALPHAREF, alphaRef);
      device->SetRenderState(D3DRS_ZENABLE, zTest);
      device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
      device->SetRenderState(D3DRS_STENCILENABLE, stencil);
      device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_INCR);
      const float c0[4] = {0.25f, 0.5f, 0.75f, float(alphaRef) / 255.0f};
      device->SetPixelShaderConstantF(0, c0, 1);
    };
    SCOPED_TRACE(::testing::Message() << "state " << i);
    const unsigned seed = 500 + unsigned(i);
    const std::vector<DWORD>& shader = flatCase ? flat : program;
    ASSERT_EQ(Draw(shader, kSamplerCases[i % kSamplerCaseCount], false, seed, 1.0f, states, format),
              Draw(shader, kSamplerCases[i % kSamplerCaseCount], true, seed, 1.0f, states, format));
  }
}

// Depth and stencil in the routine: every compare function for depth and stencil, every
// stencil op, read and write masks, the reference value, two-sided stencil and depth writes,
// on each depth format the routines take (and D24X4S4, which they leave to the general path),
// before the shader, after the alpha test and after a texkill, for shaders and fixed-function
// stages, over random depths and stencil values: the target's bytes and the depth surface's.
TEST_F(PixelJit, DepthStencilStatesDrawTheGeneralPathsBytes) {
  if (!mvtest::JitBuilt(d3d9::PixelJitEnabled)) GTEST_SKIP() << "built without the code generator";
  std::vector<uint32_t> tokens;
  ASSERT_TRUE(shasm::Assemble("ps_2_0\ndcl t0\ndcl v0\ndcl_2d s0\ntexld r0, t0, s0\nmad r0, r0, c0, v0\n"
                              "mov oC0, r0\n",
                              &tokens, nullptr));
  const std::vector<DWORD> plain(tokens.begin(), tokens.end());
  ASSERT_TRUE(shasm::Assemble("ps_2_0\ndcl t0\ndcl v0\ndcl_2d s0\ntexld r0, t0, s0\nmad r0, r0, c0, v0\n"
                              "texkill t0\nmov oC0, r0\n",
                              &tokens, nullptr));
  const std::vector<DWORD> killing(tokens.begin(), tokens.end());
  enum Order { kEarly, kAlphaTest, kTexKill };
  struct Case {
    D3DFORMAT format;
    Order order;
    bool shader;
  };
  const D3DFORMAT formats[] = {D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D16, D3DFMT_D32, D3DFMT_D24X4S4};
  std::vector<Case> cases;
  for (D3DFORMAT f : formats)
    for (Order o : {kEarly, kAlphaTest, kTexKill})
      for (bool shader : {true, false})
        if (shader || o != kTexKill) cases.push_back({f, o, shader});
  std::mt19937 rng(3030);
  auto pick = [&](DWORD from, DWORD to) { return DWORD(from + rng() % (to - from + 1)); };
  const unsigned before = d3d9::PixelJitStatistics().routines;
  int i = 0;
  for (int round = 0; round < 6; ++round)
    for (const Case& c : cases) {
      // The depth function runs through all eight, the stencil ones and ops at random.
      const DWORD zFunc = DWORD(D3DCMP_NEVER + i % 8), zEnable = i % 7 != 6, zWrite = rng() % 3 != 0;
      const DWORD stencil = rng() % 4 != 0, twoSided = rng() % 3 == 0;
      DWORD sides[2][4];
      for (auto& side : sides) {
        side[0] = pick(D3DCMP_NEVER, D3DCMP_ALWAYS);
        for (int k = 1; k < 4; ++k) side[k] = pick(D3DSTENCILOP_KEEP, D3DSTENCILOP_DECR);
      }
      const DWORD ref = rng() % 2 ? pick(0, 255) : DWORD(rng()), readMask = rng() % 2 ? 0xFFu : DWORD(rng());
      const DWORD writeMask = rng() % 2 ? 0xFFFFFFFFu : DWORD(rng());
      auto states = [&] {
        device->SetRenderState(D3DRS_ZENABLE, zEnable);
        device->SetRenderState(D3DRS_ZWRITEENABLE, zWrite);
        device->SetRenderState(D3DRS_ZFUNC, zFunc);
        device->SetRenderState(D3DRS_STENCILENABLE, stencil);
        device->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, twoSided);
        const D3DRENDERSTATETYPE keys[2][4] = {
            {D3DRS_STENCILFUNC, D3DRS_STENCILFAIL, D3DRS_STENCILZFAIL, D3DRS_STENCILPASS},
            {D3DRS_CCW_STENCILFUNC, D3DRS_CCW_STENCILFAIL, D3DRS_CCW_STENCILZFAIL, D3DRS_CCW_STENCILPASS}};
        for (int s = 0; s < 2; ++s)
          for (int k = 0; k < 4; ++k) device->SetRenderState(keys[s][k], sides[s][k]);
        device->SetRenderState(D3DRS_STENCILREF, ref);
        device->SetRenderState(D3DRS_STENCILMASK, readMask);
        device->SetRenderState(D3DRS_STENCILWRITEMASK, writeMask);
        device->SetRenderState(D3DRS_ALPHATESTENABLE, c.order == kAlphaTest);
        device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
        device->SetRenderState(D3DRS_ALPHAREF, 0x70);
        const float c0[4] = {0.5f, 0.75f, 0.25f, 0.5f};
        device->SetPixelShaderConstantF(0, c0, 1);
      };
      SCOPED_TRACE(::testing::Message() << "state " << i << ", depth format " << c.format << ", order " << c.order
                                        << (c.shader ? ", shader" : ", fixed function"));
      const std::vector<DWORD> shader = !c.shader ? std::vector<DWORD>() : c.order == kTexKill ? killing : plain;
      const SamplerCase& sampler = kSamplerCases[0];
      const unsigned seed = 3100 + unsigned(i++);
      const std::vector<BYTE> reference =
          Draw(shader, sampler, false, seed, 1.0f, states, D3DFMT_A8R8G8B8, c.format, true);
      ASSERT_EQ(reference, Draw(shader, sampler, true, seed, 1.0f, states, D3DFMT_A8R8G8B8, c.format, true));
    }
  EXPECT_EQ(0u, d3d9::PixelJitStatistics().refused);
  EXPECT_GE(d3d9::PixelJitStatistics().routines - before, 80u) << "the states were compiled";
}

// A depth surface smaller than the target: the routine tests and writes only the pixels it
// holds, and the pixels beyond it are drawn untested, as on the general path.
TEST_F(PixelJit, ADepthSurfaceSmallerThanTheTargetHoldsTheTestToItsPixels) {
  if (!mvtest::JitBuilt(d3d9::PixelJitEnabled)) GTEST_SKIP() << "built without the code generator";
  struct Quad {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
  };
  const Quad quad[4] = {{-0.5f, -0.5f, 0.2f, 1, 0xFF80C040}, {39.5f, -0.5f, 0.9f, 1, 0xFF4080C0},
                        {-0.5f, 31.5f, 0.4f, 1, 0xFFC04080}, {39.5f, 31.5f, 0.7f, 1, 0xFF408040}};
  IDirect3DSurface9* target = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateRenderTarget(40, 32, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &target, nullptr));
  device->SetRenderTarget(0, target);
  std::vector<std::vector<BYTE>> results;
  for (const char* mode : {"off", "wait"}) {
    pt::ClearInjected();
    pt::Inject("d3d9:jit", mode);
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(D3D_OK, device->CreateDepthStencilSurface(21, 13, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &depth,
                                                        nullptr));
    device->SetDepthStencilSurface(depth);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000, 0.6f, 5);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_INCR);
    device->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_INVERT);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device->BeginScene();
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Quad));
    device->EndScene();
    const pt::Image picture = pt::ReadSurface(target);
    std::vector<BYTE> bytes(picture.pixels.size() * 4);
    std::memcpy(bytes.data(), picture.pixels.data(), bytes.size());
    UINT pitch = 0;
    const BYTE* depthBits = pt::SurfaceBits(depth, &pitch);
    for (int y = 0; y < 13; ++y) bytes.insert(bytes.end(), depthBits + y * pitch, depthBits + y * pitch + 21 * 4);
    device->SetDepthStencilSurface(nullptr);
    depth->Release();
    results.push_back(bytes);
  }
  pt::ClearInjected();
  device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetRenderTarget(0, backBuffer);
  target->Release();
  EXPECT_EQ(results[0], results[1]);
  // Both sides of the depth surface's edge were drawn, and some of its pixels failed.
  const D3DCOLOR* pixels = reinterpret_cast<const D3DCOLOR*>(results[1].data());
  EXPECT_NE(0xFF000000u, pixels[39]) << "beyond the depth surface";
  size_t black = 0;
  for (int i = 0; i < 40 * 32; ++i) black += pixels[i] == 0xFF000000u;
  EXPECT_GT(black, 0u) << "the depth test failed somewhere";
}

// The fixed-function stages compiled: states drawn with a fixed seed from every operation,
// argument (with its modifiers), result register, projection and specular add, over one to
// three stages, each against the general path. The 200 states are drawn in pieces CTest runs
// side by side, piece k the states from k * kStatesAPiece on; every piece makes the whole
// sequence of states, so that each state is the one it is in the run of them all.
constexpr int kFixedFunctionStates = 200, kStatesAPiece = 20;
class PixelJitFixedFunction : public PixelJit, public ::testing::WithParamInterface<int> {};

TEST_P(PixelJitFixedFunction, StatesDrawTheGeneralPathsBytes) {
  if (!mvtest::JitBuilt(d3d9::PixelJitEnabled)) GTEST_SKIP() << "built without the code generator";
  std::mt19937 rng(77);
  auto pick = [&](DWORD from, DWORD to) { return DWORD(from + rng() % (to - from + 1)); };
  auto arg = [&] {
    const DWORD modifiers[] = {0, 0, D3DTA_COMPLEMENT, D3DTA_ALPHAREPLICATE, D3DTA_COMPLEMENT | D3DTA_ALPHAREPLICATE};
    return pick(D3DTA_DIFFUSE, D3DTA_CONSTANT) | modifiers[rng() % 5];
  };
  const int first = GetParam() * kStatesAPiece;
  const unsigned before = d3d9::PixelJitStatistics().routines;
  for (int i = 0; i < first + kStatesAPiece; ++i) {
    struct StageState {
      DWORD colorOp, alphaOp, colorArg[3], alphaArg[3], result, constant, transform;
    } stages[3];
    const int count = int(pick(1, 3));
    for (StageState& g : stages) {
      g.colorOp = pick(D3DTOP_SELECTARG1, D3DTOP_LERP);
      g.alphaOp = rng() % 5 == 0 ? DWORD(D3DTOP_DISABLE) : pick(D3DTOP_SELECTARG1, D3DTOP_LERP);
      for (int k = 0; k < 3; ++k) g.colorArg[k] = arg(), g.alphaArg[k] = arg();
      g.result = rng() % 4 == 0 ? DWORD(D3DTA_TEMP) : DWORD(D3DTA_CURRENT);
      g.constant = DWORD(rng());
      g.transform = rng() % 4 == 0 ? DWORD(D3DTTFF_PROJECTED | pick(D3DTTFF_COUNT2, D3DTTFF_COUNT4)) : 0;
    }
    const DWORD specular = rng() % 3 == 0, tfactor = DWORD(rng()), blend = rng() % 2;
    const DWORD src = pick(D3DBLEND_ZERO, D3DBLEND_INVDESTCOLOR), dst = pick(D3DBLEND_ZERO, D3DBLEND_INVDESTCOLOR);
    const DWORD alphaTest = rng() % 4 == 0, zTest = rng() % 3 == 0;
    if (i < first) continue;
    auto states = [&] {
      for (int s = 0; s < 4; ++s) {
        const StageState& g = stages[s < 3 ? s : 0];
        device->SetTextureStageState(DWORD(s), D3DTSS_COLOROP, s < count ? g.colorOp : DWORD(D3DTOP_DISABLE));
        device->SetTextureStageState(DWORD(s), D3DTSS_ALPHAOP, s < count ? g.alphaOp : DWORD(D3DTOP_DISABLE));
        const D3DTEXTURESTAGESTATETYPE colorArgs[3] = {D3DTSS_COLORARG0, D3DTSS_COLORARG1, D3DTSS_COLORARG2};
        const D3DTEXTURESTAGESTATETYPE alphaArgs[3] = {D3DTSS_ALPHAARG0, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2};
        for (int k = 0; k < 3; ++k) {
          device->SetTextureStageState(DWORD(s), colorArgs[k], g.colorArg[k]);
          device->SetTextureStageState(DWORD(s), alphaArgs[k], g.alphaArg[k]);
        }
        device->SetTextureStageState(DWORD(s), D3DTSS_RESULTARG, g.result);
        device->SetTextureStageState(DWORD(s), D3DTSS_CONSTANT, g.constant);
        device->SetTextureStageState(DWORD(s), D3DTSS_TEXTURETRANSFORMFLAGS, g.transform);
      }
      device->SetRenderState(D3DRS_SPECULARENABLE, specular);
      device->SetRenderState(D3DRS_TEXTUREFACTOR, tfactor);
      device->SetRenderState(D3DRS_ALPHABLENDENABLE, blend);
      device->SetRenderState(D3DRS_SRCBLEND, src);
      device->SetRenderState(D3DRS_DESTBLEND, dst);
      device->SetRenderState(D3DRS_ALPHATESTENABLE, alphaTest);
      device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
      device->SetRenderState(D3DRS_ALPHAREF, 0x60);
      device->SetRenderState(D3DRS_ZENABLE, zTest);
    };
    SCOPED_TRACE(::testing::Message() << "state " << i);
    const unsigned seed = 900 + unsigned(i);
    ASSERT_EQ(Draw({}, kSamplerCases[i % kSamplerCaseCount], false, seed, 1.0f, states),
              Draw({}, kSamplerCases[i % kSamplerCaseCount], true, seed, 1.0f, states));
  }
  // Three in four of the states compile a routine of their own (the rest share one).
  EXPECT_GE(d3d9::PixelJitStatistics().routines - before, unsigned(kStatesAPiece * 3 / 4)) << "the states were compiled";
}
INSTANTIATE_TEST_SUITE_P(Pieces, PixelJitFixedFunction, ::testing::Range(0, kFixedFunctionStates / kStatesAPiece));
