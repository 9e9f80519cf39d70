// The direct pixel path (chosen per draw for the usual states), in four lanes and in eight,
// against the general one: the same scenes drawn each way must leave the same bytes in the
// colour and depth surfaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

#include <d3d9.h>

#include "platform/d3d9/PixelJit.h"
#include "platform/testing/D3D9Testing.h"
#include "platform/testing/Testing.h"
#include "tests/support/DeviceFixture.h"
#include "tests/support/JitPaths.h"

namespace {

namespace pt = platform::testing;

struct TVertex {
  float x, y, z, rhw;
  D3DCOLOR color;
  float u, v;
};
struct PVertex {
  float x, y, z;
  D3DCOLOR color;
  float u, v;
};

struct Case {
  const char* name;
  D3DFORMAT texture;   // D3DFMT_UNKNOWN: none
  UINT texWidth, texHeight;
  DWORD filter, address;
  DWORD colorOp, colorArg2, alphaOp;
  DWORD srcBlend, dstBlend;  // 0: blending off
  D3DFORMAT target, depth;   // depth D3DFMT_UNKNOWN: depth test off
  DWORD zFunc;
  DWORD alphaFunc;  // 0: alpha test off
  DWORD mip = D3DTEXF_NONE;  // other than NONE: the texture has its whole mip chain
  DWORD arg0 = D3DTA_CURRENT;  // COLORARG0 and ALPHAARG0, which the direct path's operations never read
};

const Case kCases[] = {
    {"fill", D3DFMT_A8R8G8B8, 32, 32, D3DTEXF_LINEAR, D3DTADDRESS_WRAP, D3DTOP_MODULATE, D3DTA_CURRENT, D3DTOP_MODULATE,
     D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN, 0, false},
    {"gouraud depth", D3DFMT_UNKNOWN, 0, 0, D3DTEXF_POINT, D3DTADDRESS_WRAP, D3DTOP_MODULATE, D3DTA_CURRENT,
     D3DTOP_SELECTARG1, 0, 0, D3DFMT_A8R8G8B8, D3DFMT_D24S8, D3DCMP_LESS, false},
    {"point clamp odd size", D3DFMT_A8R8G8B8, 24, 20, D3DTEXF_POINT, D3DTADDRESS_CLAMP, D3DTOP_SELECTARG1,
     D3DTA_CURRENT, D3DTOP_SELECTARG1, 0, 0, D3DFMT_A8R8G8B8, D3DFMT_D24S8, D3DCMP_LESSEQUAL, false},
    {"mirror additive", D3DFMT_X8R8G8B8, 16, 16, D3DTEXF_LINEAR, D3DTADDRESS_MIRROR, D3DTOP_MODULATE, D3DTA_TFACTOR,
     D3DTOP_MODULATE, D3DBLEND_ONE, D3DBLEND_ONE, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN, 0, false},
    {"border alpha test", D3DFMT_A8R8G8B8, 16, 8, D3DTEXF_LINEAR, D3DTADDRESS_BORDER, D3DTOP_MODULATE,
     D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DFMT_A8R8G8B8, D3DFMT_D24S8,
     D3DCMP_LESSEQUAL, D3DCMP_GREATER},
    {"x8 target d16", D3DFMT_A8R8G8B8, 32, 16, D3DTEXF_LINEAR, D3DTADDRESS_WRAP, D3DTOP_SELECTARG2, D3DTA_DIFFUSE,
     D3DTOP_DISABLE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DFMT_X8R8G8B8, D3DFMT_D16, D3DCMP_LESS, false},
    {"general blend", D3DFMT_A8R8G8B8, 16, 16, D3DTEXF_LINEAR, D3DTADDRESS_WRAP, D3DTOP_ADD, D3DTA_CURRENT,
     D3DTOP_MODULATE, D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, D3DFMT_A8R8G8B8, D3DFMT_D24S8, D3DCMP_LESS, false},
    // As the engine's materials sample: mip-mapped, linear between levels; and point mip filtering.
    {"mip linear", D3DFMT_A8R8G8B8, 32, 32, D3DTEXF_LINEAR, D3DTADDRESS_WRAP, D3DTOP_MODULATE, D3DTA_CURRENT,
     D3DTOP_MODULATE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DFMT_A8R8G8B8, D3DFMT_D24S8, D3DCMP_LESS, 0,
     D3DTEXF_LINEAR},
    {"mip point clamp", D3DFMT_X8R8G8B8, 16, 32, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, D3DTOP_MODULATE, D3DTA_CURRENT,
     D3DTOP_MODULATE, 0, 0, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN, 0, 0, D3DTEXF_POINT},
};

// The alpha test's comparisons on the direct path, each against the general path.
const DWORD kAlphaFuncs[] = {D3DCMP_NEVER, D3DCMP_LESS, D3DCMP_EQUAL, D3DCMP_LESSEQUAL,
                             D3DCMP_GREATER, D3DCMP_NOTEQUAL, D3DCMP_GREATEREQUAL, D3DCMP_ALWAYS};

class PixelPaths : public mvtest::DeviceFixture {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(CreateDevice(mvtest::WindowedParameters(48, 40))); }

  // Draws the case's scene on fresh surfaces; returns the colour and depth bytes. `simd`
  // "generic" takes the general path; "sse2" keeps the direct path to four lanes. The code
  // generator is off unless `jit` says otherwise: its compiled routines draw these states
  // once they are there.
  std::vector<BYTE> Draw(const Case& c, const char* simd, const char* jit = "off") {
    pt::ClearInjected();
    pt::Inject("d3d9:jit", jit);
    if (std::strcmp(simd, "generic") == 0) pt::Inject("d3d9:pixels", "generic");
    else pt::Inject("d3d9:simd", simd);
    IDirect3DSurface9 *target = nullptr, *depth = nullptr;
    EXPECT_EQ(D3D_OK, device->CreateRenderTarget(48, 40, c.target, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr));
    device->SetRenderTarget(0, target);
    if (c.depth != D3DFMT_UNKNOWN) {
      EXPECT_EQ(D3D_OK, device->CreateDepthStencilSurface(48, 40, c.depth, D3DMULTISAMPLE_NONE, 0, FALSE, &depth,
                                                          nullptr));
      device->SetDepthStencilSurface(depth);
    }
    device->Clear(0, nullptr, D3DCLEAR_TARGET | (depth ? D3DCLEAR_ZBUFFER : 0), 0x80402010, 0.75f, 0);
    IDirect3DTexture9* tex = nullptr;
    std::mt19937 rng(99);
    if (c.texture != D3DFMT_UNKNOWN) {
      const UINT levels = c.mip == D3DTEXF_NONE ? 1 : 0;
      EXPECT_EQ(D3D_OK, device->CreateTexture(c.texWidth, c.texHeight, levels, 0, c.texture, D3DPOOL_MANAGED, &tex,
                                              nullptr));
      for (UINT level = 0; level < tex->GetLevelCount(); ++level) {
        D3DLOCKED_RECT r;
        tex->LockRect(level, &r, nullptr, 0);
        const UINT w = std::max(1u, c.texWidth >> level), h = std::max(1u, c.texHeight >> level);
        for (UINT y = 0; y < h; ++y)
          for (UINT x = 0; x < w; ++x) {
            const DWORD texel = DWORD(rng());
            std::memcpy(static_cast<BYTE*>(r.pBits) + y * r.Pitch + x * 4, &texel, 4);
          }
        tex->UnlockRect(level);
      }
    }
    device->SetTexture(0, tex);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, c.filter);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, c.filter);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, c.mip);
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, c.address);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, c.address);
    device->SetSamplerState(0, D3DSAMP_BORDERCOLOR, 0x80C04020);
    device->SetTextureStageState(0, D3DTSS_COLOROP, c.colorOp);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, c.colorArg2);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, c.alphaOp);
    device->SetTextureStageState(0, D3DTSS_COLORARG0, c.arg0);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG0, c.arg0);
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xA0C08040);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, c.srcBlend != 0);
    if (c.srcBlend) {
      device->SetRenderState(D3DRS_SRCBLEND, c.srcBlend);
      device->SetRenderState(D3DRS_DESTBLEND, c.dstBlend);
    }
    device->SetRenderState(D3DRS_ZENABLE, depth != nullptr);
    device->SetRenderState(D3DRS_ZFUNC, c.zFunc ? c.zFunc : DWORD(D3DCMP_LESSEQUAL));
    device->SetRenderState(D3DRS_ALPHATESTENABLE, c.alphaFunc != 0);
    device->SetRenderState(D3DRS_ALPHAREF, 0x70);
    device->SetRenderState(D3DRS_ALPHAFUNC, c.alphaFunc ? c.alphaFunc : DWORD(D3DCMP_GREATER));
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_POINTSIZE, 0x40400000);  // 3.0
    device->BeginScene();
    // Pre-transformed triangles (rhw 1 and varied), then perspective triangles, lines, points.
    std::uniform_real_distribution<float> X(-8, 56), Y(-8, 48), Z(0, 1), W(0.25f, 4), T(-1.5f, 2.5f);
    std::vector<TVertex> t;
    for (int i = 0; i < 90; ++i)
      t.push_back({X(rng), Y(rng), Z(rng), i < 45 ? 1.0f : W(rng), DWORD(rng()), T(rng), T(rng)});
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 30, t.data(), sizeof(TVertex));
    device->DrawPrimitiveUP(D3DPT_LINELIST, 10, t.data(), sizeof(TVertex));
    device->DrawPrimitiveUP(D3DPT_POINTLIST, 20, t.data() + 30, sizeof(TVertex));
    D3DMATRIX proj = {};
    proj._11 = 1.5f, proj._22 = 2.0f, proj._33 = 1.05f, proj._34 = 1.0f, proj._43 = -0.5f;
    device->SetTransform(D3DTS_PROJECTION, &proj);
    std::uniform_real_distribution<float> P(-3, 3), D(-1, 6);
    std::vector<PVertex> p;
    for (int i = 0; i < 90; ++i) p.push_back({P(rng), P(rng), D(rng), DWORD(rng()), T(rng), T(rng)});
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 30, p.data(), sizeof(PVertex));
    device->EndScene();
    std::vector<BYTE> bytes;
    UINT pitch = 0;
    const BYTE* bits = pt::SurfaceBits(target, &pitch);
    bytes.assign(bits, bits + pitch * 40);
    if (depth) {
      bits = pt::SurfaceBits(depth, &pitch);
      bytes.insert(bytes.end(), bits, bits + pitch * 40);
    }
    device->SetTexture(0, nullptr);
    if (tex) tex->Release();
    device->SetRenderTarget(0, backBuffer);
    device->SetDepthStencilSurface(nullptr);
    target->Release();
    if (depth) depth->Release();
    pt::ClearInjected();
    return bytes;
  }
};

TEST_F(PixelPaths, DirectPathMatchesTheGeneralPathByteForByte) {
  std::vector<Case> cases(std::begin(kCases), std::end(kCases));
  for (DWORD func : kAlphaFuncs) {
    Case c = kCases[0];
    c.name = "fill, alpha test";
    c.alphaFunc = func;
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    const std::vector<BYTE> general = Draw(c, "generic");
    // Eight lanes where the processor has AVX2, and four.
    for (const char* simd : {"", "sse2"}) {
      SCOPED_TRACE(::testing::Message() << c.name << " " << c.alphaFunc << " " << simd);
      const std::vector<BYTE> direct = Draw(c, simd);
      ASSERT_EQ(general.size(), direct.size());
      size_t differ = 0;
      for (size_t i = 0; i < direct.size(); ++i) differ += direct[i] != general[i];
      EXPECT_EQ(0u, differ);
      // The scene drew something over the clear colour (NEVER and EQUAL to one alpha let
      // nothing or next to nothing through).
      size_t drawn = 0;
      for (size_t i = 0; i + 3 < 48 * 4; i += 4) drawn += direct[i] != 0x10;
      if (c.alphaFunc != D3DCMP_NEVER && c.alphaFunc != D3DCMP_EQUAL) {
        EXPECT_GT(drawn, 0u);
      }
    }
  }
}

// While a state's routine is being compiled, the direct path draws the state, with the
// general path's bytes. The first arguments, unread by the direct path's operations but part
// of a routine's state, give each case a routine no other test compiles before it: its
// first draw finds the routine queued.
TEST_F(PixelPaths, AStateWhoseRoutineIsQueuedDrawsByTheDirectPath) {
  if (!mvtest::JitBuilt(platform::d3d9::PixelJitEnabled)) GTEST_SKIP() << "built without the code generator";
  const struct {
    const Case& base;
    DWORD arg0;
  } kQueued[] = {{kCases[1], D3DTA_TEMP | D3DTA_COMPLEMENT},            // no texture, D24S8
                 {kCases[5], D3DTA_TFACTOR | D3DTA_ALPHAREPLICATE},     // X8R8G8B8 target, D16
                 {kCases[7], D3DTA_TEMP | D3DTA_COMPLEMENT | D3DTA_ALPHAREPLICATE}};  // mip-mapped
  for (const auto& q : kQueued) {
    Case c = q.base;
    c.arg0 = q.arg0;
    SCOPED_TRACE(c.name);
    const std::vector<BYTE> general = Draw(c, "generic");
    pt::Records();  // keeps the device's records from here on
    pt::ClearRecords();
    const std::vector<BYTE> queued = Draw(c, "", "queued");
    EXPECT_FALSE(pt::Records("d3d9:path").empty()) << "the first draw did not take the direct path";
    ASSERT_EQ(general.size(), queued.size());
    size_t differ = 0;
    for (size_t i = 0; i < queued.size(); ++i) differ += queued[i] != general[i];
    EXPECT_EQ(0u, differ);
  }
  platform::d3d9::PixelJitWait();
}

}  // namespace
