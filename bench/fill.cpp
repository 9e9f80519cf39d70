// fill: 1,000 screen-aligned 128x128 quads of pre-transformed vertices on a 640x480
// A8R8G8B8 target, each sampling a 256x256 A8R8G8B8 texture (random alpha per texel)
// bilinearly without mip maps, modulated by white, blended SRCALPHA / INVSRCALPHA, no
// depth test; one draw call per repetition, one thread. Prints the best and the median.
#include <d3d9.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "bench/BenchSupport.h"

namespace {

struct TVertex {
  float x, y, z, rhw;
  D3DCOLOR color;
  float u, v;
};

}  // namespace

int main() {
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
  if (!bench::CreateDevice640x480(&d3d, &dev)) return 1;
  std::mt19937 rng(12345);
  IDirect3DTexture9* tex = nullptr;
  dev->CreateTexture(256, 256, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr);
  D3DLOCKED_RECT r;
  tex->LockRect(0, &r, nullptr, 0);
  for (int y = 0; y < 256; ++y) {
    DWORD* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(r.pBits) + y * r.Pitch);
    for (int x = 0; x < 256; ++x) row[x] = (rng() & 0xFF) << 24 | (x << 16) | (y << 8) | ((x ^ y) & 0xFF);
  }
  tex->UnlockRect(0);
  std::vector<TVertex> v;
  for (int i = 0; i < 1000; ++i) {
    const float x = float(rng() % (640 - 128)), y = float(rng() % (480 - 128));
    const TVertex a{x, y, 0.5f, 1, 0xFFFFFFFF, 0, 0}, b{x + 128, y, 0.5f, 1, 0xFFFFFFFF, 1, 0};
    const TVertex c{x, y + 128, 0.5f, 1, 0xFFFFFFFF, 0, 1}, d{x + 128, y + 128, 0.5f, 1, 0xFFFFFFFF, 1, 1};
    for (const TVertex& t : {a, b, c, b, d, c}) v.push_back(t);
  }
  dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  dev->SetRenderState(D3DRS_ZENABLE, FALSE);
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  dev->SetTexture(0, tex);
  dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  std::vector<double> rates;
  for (int rep = 0; rep < 7; ++rep) {
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    dev->BeginScene();
    const auto t0 = std::chrono::steady_clock::now();
    dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2000, v.data(), sizeof(TVertex));
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    dev->EndScene();
    rates.push_back(16384000.0 / s / 1e6);
  }
  std::sort(rates.begin(), rates.end());
  std::printf("fill: %.2f Mpixels/s (best)\n", rates.back());
  std::printf("fill: %.2f Mpixels/s (median)\n", rates[rates.size() / 2]);
  dev->SetTexture(0, nullptr);
  tex->Release();
  dev->Release();
  d3d->Release();
  return 0;
}
