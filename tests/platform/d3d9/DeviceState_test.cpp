// Device state: documented defaults, the Direct3D 9 rules on targets, bindings and vertex
// formats, constants, pure-device queries, faults by name and the call log.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include <d3d9.h>

#include "platform/testing/D3D9Testing.h"
#include "platform/testing/Testing.h"
#include "tests/support/DeviceFixture.h"

namespace {

namespace pt = platform::testing;
using mvtest::DeviceFixture;

using CDirect3DDevice9 = DeviceFixture;

DWORD Bits(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}

struct StateDefault {
  DWORD state;
  DWORD value;
};
// The defaults the engine's state cache lets show through.
const StateDefault kRenderDefaults[] = {
    {D3DRS_ZENABLE, D3DZB_TRUE}, {D3DRS_ZWRITEENABLE, TRUE}, {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
    {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS}, {D3DRS_ALPHAREF, 0}, {D3DRS_SRCBLEND, D3DBLEND_ONE},
    {D3DRS_DESTBLEND, D3DBLEND_ZERO}, {D3DRS_CULLMODE, D3DCULL_CCW}, {D3DRS_LIGHTING, TRUE},
    {D3DRS_AMBIENT, 0}, {D3DRS_COLORVERTEX, TRUE}, {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
    {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2}, {D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL},
    {D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL}, {D3DRS_COLORWRITEENABLE, 0xF},
    {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF}, {D3DRS_BLENDOP, D3DBLENDOP_ADD}, {D3DRS_FILLMODE, D3DFILL_SOLID},
    {D3DRS_SHADEMODE, D3DSHADE_GOURAUD}, {D3DRS_STENCILMASK, 0xFFFFFFFF}, {D3DRS_STENCILFUNC, D3DCMP_ALWAYS},
    {D3DRS_CLIPPING, TRUE}, {D3DRS_POINTSIZE, Bits(1.0f)}, {D3DRS_POINTSIZE_MAX, Bits(64.0f)},
    {D3DRS_FOGEND, Bits(1.0f)}, {D3DRS_ALPHABLENDENABLE, FALSE}, {D3DRS_STENCILENABLE, FALSE},
    {D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD},
};

TEST_F(CDirect3DDevice9, StartsWithTheDocumentedDefaults) {
  for (const StateDefault& d : kRenderDefaults) {
    SCOPED_TRACE(d.state);
    EXPECT_EQ(d.value, pt::RenderState(device, d.state));
  }
  for (DWORD stage = 0; stage < 8; ++stage) {
    SCOPED_TRACE(stage);
    EXPECT_EQ(stage == 0 ? DWORD(D3DTOP_MODULATE) : DWORD(D3DTOP_DISABLE), pt::StageState(device, stage, D3DTSS_COLOROP));
    EXPECT_EQ(stage == 0 ? DWORD(D3DTOP_SELECTARG1) : DWORD(D3DTOP_DISABLE), pt::StageState(device, stage, D3DTSS_ALPHAOP));
    EXPECT_EQ(DWORD(D3DTA_TEXTURE), pt::StageState(device, stage, D3DTSS_COLORARG1));
    EXPECT_EQ(DWORD(D3DTA_CURRENT), pt::StageState(device, stage, D3DTSS_COLORARG2));
    EXPECT_EQ(stage, pt::StageState(device, stage, D3DTSS_TEXCOORDINDEX));
    EXPECT_EQ(DWORD(D3DTTFF_DISABLE), pt::StageState(device, stage, D3DTSS_TEXTURETRANSFORMFLAGS));
    EXPECT_EQ(DWORD(D3DTADDRESS_WRAP), pt::SamplerState(device, stage, D3DSAMP_ADDRESSU));
    EXPECT_EQ(DWORD(D3DTEXF_POINT), pt::SamplerState(device, stage, D3DSAMP_MAGFILTER));
    EXPECT_EQ(DWORD(D3DTEXF_POINT), pt::SamplerState(device, stage, D3DSAMP_MINFILTER));
    EXPECT_EQ(DWORD(D3DTEXF_NONE), pt::SamplerState(device, stage, D3DSAMP_MIPFILTER));
    EXPECT_EQ(1u, pt::SamplerState(device, stage, D3DSAMP_MAXANISOTROPY));
    EXPECT_EQ(nullptr, pt::BoundTexture(device, stage));
  }
  const D3DMATRIX world = pt::Transform(device, D3DTS_WORLD);
  EXPECT_EQ(1.0f, world._11);
  EXPECT_EQ(0.0f, world._12);
  EXPECT_EQ(1.0f, world._44);
  const D3DVIEWPORT9 vp = pt::Viewport(device);
  EXPECT_EQ(0u, vp.X);
  EXPECT_EQ(8u, vp.Width);
  EXPECT_EQ(8u, vp.Height);
  EXPECT_EQ(1.0f, vp.MaxZ);
  EXPECT_EQ(nullptr, pt::BoundVertexShader(device));
  EXPECT_EQ(nullptr, pt::BoundPixelShader(device));
  EXPECT_EQ(backBuffer, pt::BoundRenderTarget(device));
  EXPECT_NE(nullptr, pt::BoundDepthStencil(device));
  EXPECT_FALSE(pt::Light(device, 0, nullptr, nullptr));
}

TEST_F(CDirect3DDevice9, ZEnableDefaultsToFalseWithoutAutomaticDepth) {
  CreateDevice(mvtest::WindowedParameters(8, 8, D3DFMT_UNKNOWN));
  EXPECT_EQ(DWORD(D3DZB_FALSE), pt::RenderState(device, D3DRS_ZENABLE));
  EXPECT_EQ(nullptr, pt::BoundDepthStencil(device));
  IDirect3DSurface9* ds = nullptr;
  EXPECT_EQ(D3DERR_NOTFOUND, device->GetDepthStencilSurface(&ds));
}

TEST_F(CDirect3DDevice9, SetRenderTargetResetsTheViewportAndKeepsOtherState) {
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateTexture(4, 2, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &tex, nullptr));
  IDirect3DSurface9* level = nullptr;
  ASSERT_EQ(D3D_OK, tex->GetSurfaceLevel(0, &level));
  D3DVIEWPORT9 vp = {1, 1, 3, 3, 0.25f, 0.75f};
  ASSERT_EQ(D3D_OK, device->SetViewport(&vp));
  ASSERT_EQ(D3D_OK, device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE));
  ASSERT_EQ(D3D_OK, device->SetRenderTarget(0, level));
  vp = pt::Viewport(device);
  EXPECT_EQ(0u, vp.X);
  EXPECT_EQ(0u, vp.Y);
  EXPECT_EQ(4u, vp.Width);
  EXPECT_EQ(2u, vp.Height);
  EXPECT_EQ(0.0f, vp.MinZ);
  EXPECT_EQ(1.0f, vp.MaxZ);
  EXPECT_EQ(DWORD(D3DCULL_NONE), pt::RenderState(device, D3DRS_CULLMODE));
  // The depth surface stays bound, whatever its size.
  EXPECT_NE(nullptr, pt::BoundDepthStencil(device));
  // A viewport outside the new target is refused.
  vp = {0, 0, 8, 8, 0.0f, 1.0f};
  EXPECT_EQ(D3DERR_INVALIDCALL, device->SetViewport(&vp));
  // Only render targets can be bound; target 0 cannot be unset.
  IDirect3DSurface9* plain = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &plain, nullptr));
  EXPECT_EQ(D3DERR_INVALIDCALL, device->SetRenderTarget(0, plain));
  EXPECT_EQ(D3DERR_INVALIDCALL, device->SetRenderTarget(0, nullptr));
  EXPECT_EQ(D3DERR_INVALIDCALL, device->SetRenderTarget(1, level));
  EXPECT_EQ(level, pt::BoundRenderTarget(device));
  plain->Release();
  level->Release();
  tex->Release();
}

TEST_F(CDirect3DDevice9, BindingsHoldReferencesUntilUnbound) {
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr));
  IDirect3DVertexBuffer9* vb = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateVertexBuffer(48, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vb, nullptr));
  IDirect3DIndexBuffer9* ib = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateIndexBuffer(12, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib, nullptr));
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
  IDirect3DVertexDeclaration9* decl = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateVertexDeclaration(elements, &decl));
  IDirect3DSurface9* ds = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateDepthStencilSurface(8, 8, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, TRUE, &ds, nullptr));

  ASSERT_EQ(D3D_OK, device->SetTexture(3, tex));
  ASSERT_EQ(D3D_OK, device->SetStreamSource(2, vb, 0, 12));
  ASSERT_EQ(D3D_OK, device->SetIndices(ib));
  ASSERT_EQ(D3D_OK, device->SetVertexDeclaration(decl));
  ASSERT_EQ(D3D_OK, device->SetDepthStencilSurface(ds));
  // Our references go; the device's stay.
  EXPECT_EQ(1u, tex->Release());
  EXPECT_EQ(1u, vb->Release());
  EXPECT_EQ(1u, ib->Release());
  EXPECT_EQ(1u, decl->Release());
  EXPECT_EQ(1u, ds->Release());
  EXPECT_EQ(tex, pt::BoundTexture(device, 3));
  // A level reached through the texture counts on the texture.
  IDirect3DSurface9* level = nullptr;
  ASSERT_EQ(D3D_OK, tex->GetSurfaceLevel(0, &level));
  EXPECT_EQ(2u, pt::RefCount(tex));
  level->Release();
  // Setting the same object again takes no second reference.
  ASSERT_EQ(D3D_OK, device->SetTexture(3, tex));
  EXPECT_EQ(1u, pt::RefCount(tex));
  // Unbinding releases the last reference (the object is gone; nothing to observe but ASan).
  ASSERT_EQ(D3D_OK, device->SetTexture(3, nullptr));
  ASSERT_EQ(D3D_OK, device->SetStreamSource(2, nullptr, 0, 0));
  ASSERT_EQ(D3D_OK, device->SetIndices(nullptr));
  ASSERT_EQ(D3D_OK, device->SetFVF(D3DFVF_XYZ));
  ASSERT_EQ(D3D_OK, device->SetDepthStencilSurface(nullptr));
  EXPECT_EQ(nullptr, pt::BoundDeclaration(device));
  EXPECT_EQ(nullptr, pt::BoundDepthStencil(device));
}

TEST_F(CDirect3DDevice9, TheLaterOfFvfAndDeclarationWins) {
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                        {3, 0, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                        D3DDECL_END()};
  IDirect3DVertexDeclaration9* decl = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateVertexDeclaration(elements, &decl));
  ASSERT_EQ(D3D_OK, device->SetVertexDeclaration(decl));
  EXPECT_EQ(decl, pt::BoundDeclaration(device));
  EXPECT_EQ(0u, pt::BoundFVF(device));
  ASSERT_EQ(D3D_OK, device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1));
  EXPECT_EQ(nullptr, pt::BoundDeclaration(device));
  EXPECT_EQ(0x142u, pt::BoundFVF(device));
  // A draw reads stream 0 only, as the FVF describes, although stream 3 is unset.
  float quad[4][6] = {};
  IDirect3DVertexBuffer9* vb = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateVertexBuffer(sizeof(quad), D3DUSAGE_WRITEONLY, 0x142, D3DPOOL_DEFAULT, &vb, nullptr));
  ASSERT_EQ(D3D_OK, device->SetStreamSource(0, vb, 0, 24));
  ASSERT_EQ(D3D_OK, device->BeginScene());
  EXPECT_EQ(D3D_OK, device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2));
  ASSERT_EQ(D3D_OK, device->SetVertexDeclaration(decl));
  EXPECT_EQ(0u, pt::BoundFVF(device));
  EXPECT_EQ(D3DERR_INVALIDCALL, device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2));  // stream 3 missing
  ASSERT_EQ(D3D_OK, device->EndScene());
  const auto draws = pt::Draws(device);
  ASSERT_EQ(1u, draws.size());
  ASSERT_EQ(3u, draws[0].elements.size());
  EXPECT_EQ(D3DDECLUSAGE_TEXCOORD, draws[0].elements[2].Usage);
  EXPECT_EQ(16u, draws[0].elements[2].Offset);
  vb->Release();
  decl->Release();
}

TEST_F(CDirect3DDevice9, ConstantsAreStoredPerRegisterWithinTheirFiles) {
  const float c12[8] = {1, 1, 1, 1, 0.5f, 0.5f, 0.5f, 0.5f};
  ASSERT_EQ(D3D_OK, device->SetVertexShaderConstantF(12, c12, 2));
  EXPECT_EQ((std::array<float, 4>{0.5f, 0.5f, 0.5f, 0.5f}), pt::VertexShaderConstantF(device, 13));
  EXPECT_EQ((std::array<float, 4>{0, 0, 0, 0}), pt::VertexShaderConstantF(device, 14));
  const float last[4] = {4, 3, 2, 1};
  EXPECT_EQ(D3D_OK, device->SetVertexShaderConstantF(255, last, 1));
  EXPECT_EQ(D3DERR_INVALIDCALL, device->SetVertexShaderConstantF(255, c12, 2));
  EXPECT_EQ(D3DERR_INVALIDCALL, device->SetVertexShaderConstantF(0, nullptr, 1));
  const int ints[4] = {1, 2, 3, 4};
  ASSERT_EQ(D3D_OK, device->SetPixelShaderConstantI(15, ints, 1));
  EXPECT_EQ((std::array<int, 4>{1, 2, 3, 4}), pt::PixelShaderConstantI(device, 15));
  EXPECT_EQ(D3DERR_INVALIDCALL, device->SetPixelShaderConstantI(16, ints, 1));
  const BOOL b[2] = {TRUE, FALSE};
  ASSERT_EQ(D3D_OK, device->SetPixelShaderConstantB(14, b, 2));
  EXPECT_EQ(TRUE, pt::PixelShaderConstantB(device, 14));
  EXPECT_EQ(D3DERR_INVALIDCALL, device->SetVertexShaderConstantB(15, b, 2));
  const float ps[4] = {0.25f, 0, 0, 1};
  ASSERT_EQ(D3D_OK, device->SetPixelShaderConstantF(6, ps, 1));
  EXPECT_EQ(0.25f, pt::PixelShaderConstantF(device, 6)[0]);
}

TEST_F(CDirect3DDevice9, LightsMaterialAndTransforms) {
  D3DLIGHT9 light = {};
  light.Type = D3DLIGHT_POINT;
  light.Diffuse = {1, 0.5f, 0.25f, 1};
  light.Range = 10;
  ASSERT_EQ(D3D_OK, device->SetLight(5, &light));
  ASSERT_EQ(D3D_OK, device->LightEnable(5, TRUE));
  D3DLIGHT9 got;
  bool enabled = false;
  ASSERT_TRUE(pt::Light(device, 5, &got, &enabled));
  EXPECT_TRUE(enabled);
  EXPECT_EQ(0.5f, got.Diffuse.g);
  // Enabling a light never set gives the default white directional light.
  ASSERT_EQ(D3D_OK, device->LightEnable(7, FALSE));
  ASSERT_TRUE(pt::Light(device, 7, &got, &enabled));
  EXPECT_FALSE(enabled);
  EXPECT_EQ(D3DLIGHT_DIRECTIONAL, got.Type);
  EXPECT_EQ(1.0f, got.Direction.z);
  light.Range = -1;
  EXPECT_EQ(D3DERR_INVALIDCALL, device->SetLight(5, &light));
  light.Type = D3DLIGHTTYPE(0);
  EXPECT_EQ(D3DERR_INVALIDCALL, device->SetLight(5, &light));

  D3DMATERIAL9 mat = {};
  mat.Power = 8;
  ASSERT_EQ(D3D_OK, device->SetMaterial(&mat));
  EXPECT_EQ(8.0f, pt::Material(device).Power);
  D3DMATRIX m = {};
  m._41 = 3;
  ASSERT_EQ(D3D_OK, device->SetTransform(D3DTS_VIEW, &m));
  ASSERT_EQ(D3D_OK, device->SetTransform(D3DTS_WORLDMATRIX(255), &m));
  EXPECT_EQ(3.0f, pt::Transform(device, D3DTS_VIEW)._41);
  EXPECT_EQ(D3DERR_INVALIDCALL, device->SetTransform(D3DTRANSFORMSTATETYPE(4), &m));
}

TEST_F(CDirect3DDevice9, RefusesUnknownStatesAndSlots) {
  EXPECT_EQ(D3DERR_INVALIDCALL, device->SetRenderState(D3DRENDERSTATETYPE(210), 0));
  EXPECT_EQ(D3DERR_INVALIDCALL, device->SetRenderState(D3DRENDERSTATETYPE(10), 0));  // no such state
  EXPECT_EQ(D3DERR_INVALIDCALL, device->SetTextureStageState(8, D3DTSS_COLOROP, 1));
  EXPECT_EQ(D3DERR_INVALIDCALL, device->SetTextureStageState(0, D3DTEXTURESTAGESTATETYPE(12), 1));
  EXPECT_EQ(D3DERR_INVALIDCALL, device->SetSamplerState(16, D3DSAMP_MAGFILTER, 2));
  EXPECT_EQ(D3D_OK, device->SetSamplerState(D3DVERTEXTEXTURESAMPLER0, D3DSAMP_MAGFILTER, 2));
  EXPECT_EQ(D3D_OK, device->SetSamplerState(D3DDMAPSAMPLER, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP));
  EXPECT_EQ(DWORD(D3DTADDRESS_CLAMP), pt::SamplerState(device, D3DDMAPSAMPLER, D3DSAMP_ADDRESSU));
  EXPECT_EQ(D3DERR_INVALIDCALL, device->SetStreamSource(16, nullptr, 0, 0));
  EXPECT_EQ(D3DERR_INVALIDCALL, device->SetFVF(D3DFVF_NORMAL));  // no position
}

TEST_F(CDirect3DDevice9, PureDeviceAnswersNoStateQueries) {
  DWORD value = 0;
  EXPECT_EQ(D3DERR_INVALIDCALL, device->GetRenderState(D3DRS_ZENABLE, &value));
  CreateDevice(mvtest::WindowedParameters(), D3DCREATE_SOFTWARE_VERTEXPROCESSING);
  ASSERT_EQ(D3D_OK, device->SetRenderState(D3DRS_ALPHAREF, 7));
  ASSERT_EQ(D3D_OK, device->GetRenderState(D3DRS_ALPHAREF, &value));
  EXPECT_EQ(7u, value);
  float c[4];
  EXPECT_EQ(D3D_OK, device->GetVertexShaderConstantF(0, c, 1));
}

TEST_F(CDirect3DDevice9, InjectedFaultsFailOneCallAndChangeNothing) {
  struct FaultCase {
    const char* name;
    HRESULT (*call)(IDirect3DDevice9*);
  };
  static const FaultCase kFaults[] = {
      {"IDirect3DDevice9::SetRenderState", [](IDirect3DDevice9* d) { return d->SetRenderState(D3DRS_ALPHAREF, 5); }},
      {"IDirect3DDevice9::SetStreamSource[2]", [](IDirect3DDevice9* d) { return d->SetStreamSource(2, nullptr, 0, 4); }},
      {"IDirect3DDevice9::SetTexture[1]", [](IDirect3DDevice9* d) { return d->SetTexture(1, nullptr); }},
      {"IDirect3DDevice9::LightEnable[3]", [](IDirect3DDevice9* d) { return d->LightEnable(3, TRUE); }},
      {"IDirect3DDevice9::SetFVF", [](IDirect3DDevice9* d) { return d->SetFVF(D3DFVF_XYZ); }},
      {"IDirect3DDevice9::SetVertexShaderConstantF[16]",
       [](IDirect3DDevice9* d) {
         const float v[4] = {1, 2, 3, 4};
         return d->SetVertexShaderConstantF(16, v, 1);
       }},
      {"IDirect3DDevice9::BeginScene", [](IDirect3DDevice9* d) { return d->BeginScene(); }},
      {"IDirect3DDevice9::Present", [](IDirect3DDevice9* d) { return d->Present(nullptr, nullptr, nullptr, nullptr); }},
  };
  for (const FaultCase& c : kFaults) {
    SCOPED_TRACE(c.name);
    pt::FailNext(c.name, 1, static_cast<uint32_t>(D3DERR_DEVICELOST));
    EXPECT_EQ(D3DERR_DEVICELOST, c.call(device));
    EXPECT_TRUE(SUCCEEDED(c.call(device)));  // one failure only
  }
  // The failed SetRenderState stored nothing; indexed faults leave other indices alone.
  pt::FailNext("IDirect3DDevice9::SetStreamSource[2]", 1, static_cast<uint32_t>(E_FAIL));
  EXPECT_EQ(D3D_OK, device->SetStreamSource(3, nullptr, 0, 4));
  EXPECT_EQ(E_FAIL, device->SetStreamSource(2, nullptr, 0, 4));
  pt::FailNext("IDirect3DDevice9::SetRenderState", 1, static_cast<uint32_t>(E_FAIL));
  EXPECT_EQ(E_FAIL, device->SetRenderState(D3DRS_ALPHAREF, 9));
  EXPECT_EQ(5u, pt::RenderState(device, D3DRS_ALPHAREF));
  EXPECT_EQ(1u, pt::FrameCount(device));
}

TEST_F(CDirect3DDevice9, CallLogListsCallsWithTheirArguments) {
  pt::ClearD3D9Records(device);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetFVF(0x142);
  device->SetTexture(0, nullptr);
  const auto log = pt::CallLog(device);
  ASSERT_EQ(3u, log.size());
  EXPECT_EQ("SetRenderState(ZENABLE, 0)", log[0]);
  EXPECT_EQ("SetFVF(322)", log[1]);
  EXPECT_EQ("SetTexture(0, null)", log[2]);
}

}  // namespace

namespace {

// With D3DCREATE_MULTITHREADED, resource work on a second thread and state changes on the
// first are serialised (run under the sanitizers, this catches unguarded state).
TEST_F(CDirect3DDevice9, MultithreadedDeviceSerialisesCalls) {
  CreateDevice(mvtest::WindowedParameters(),
               D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE | D3DCREATE_MULTITHREADED);
  std::thread worker([this] {
    for (int i = 0; i < 200; ++i) {
      IDirect3DVertexBuffer9* vb = nullptr;
      ASSERT_EQ(D3D_OK, device->CreateVertexBuffer(64, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vb, nullptr));
      void* p = nullptr;
      ASSERT_EQ(D3D_OK, vb->Lock(0, 0, &p, 0));
      std::memset(p, i, 64);
      ASSERT_EQ(D3D_OK, vb->Unlock());
      ASSERT_EQ(D3D_OK, device->SetStreamSource(1, vb, 0, 16));
      vb->Release();
    }
  });
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(D3D_OK, device->SetRenderState(D3DRS_ALPHAREF, DWORD(i)));
    ASSERT_EQ(D3D_OK, device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR(i), 1.0f, 0));
  }
  worker.join();
  EXPECT_EQ(199u, pt::RenderState(device, D3DRS_ALPHAREF));
  EXPECT_NE(nullptr, pt::BoundStream(device, 1));
}

}  // namespace
