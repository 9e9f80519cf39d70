// fill: 1,000 screen-aligned 128x128 quads of pre-transformed vertices on a 640x480
// A8R8G8B8 target, each sampling a 256x256 A8R8G8B8 texture (random alpha per texel)
// bilinearly without mip maps, modulated by white, blended SRCALPHA / INVSRCALPHA, no
// depth test; one draw call per repetition, one thread. Prints the best and the median.
// Also: the same quads as the engine's materials sample (the texture with its full mip
// chain, linear mip filtering: the 2:1 minification reads levels 1 and 2); both workloads
// again on all threads (MV_D3D9_THREADS, else the machine's processors); and a
// whole-target Clear beside a memcpy of the same bytes.
#include <d3d9.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "bench/BenchSupport.h"
#include "platform/testing/Testing.h"

namespace {

struct TVertex {
  float x, y, z, rhw;
  D3DCOLOR color;
  float u, v;
};

struct Figures {
  double best, median;
};

Figures Summary(std::vector<double> rates) {
  std::sort(rates.begin(), rates.end());
  return {rates.back(), rates[rates.size() / 2]};
}

// The fill workload on a new device (the thread count is read when a draw starts).
Figures Fill(bool mipmapped) {
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
  if (!bench::CreateDevice640x480(&d3d, &dev)) std::exit(1);
  std::mt19937 rng(12345);
  IDirect3DTexture9* tex = nullptr;
  dev->CreateTexture(256, 256, mipmapped ? 0 : 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr);
  for (UINT level = 0; level < tex->GetLevelCount(); ++level) {
    D3DLOCKED_RECT r;
    tex->LockRect(level, &r, nullptr, 0);
    const int size = 256 >> level;
    for (int y = 0; y < size; ++y) {
      DWORD* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(r.pBits) + y * r.Pitch);
      for (int x = 0; x < size; ++x) row[x] = (rng() & 0xFF) << 24 | (x << 16) | (y << 8) | ((x ^ y) & 0xFF);
    }
    tex->UnlockRect(level);
  }
  std::vector<TVertex> v;
  for (int i = 0; i < 1000; ++i) {
    const float x = float(rng() % (640 - 128)), y = float(rng() % (480 - 128));
    const TVertex a{x, y, 0.5f, 1, 0xFFFFFFFF, 0, 0}, b{x + 128, y, 0.5f, 1, 0xFFFFFFFF, 1, 0};
    const TVertex c{x, y + 128, 0.5f, 1, 0xFFFFFFFF, 0, 1}, d{x + 128, y + 128, 0.5f, 1, 0xFFFFFFFF, 1, 1};
    for (const TVertex& t : {a, b, c, b, d, c}) v.push_back(t);
  }
  bench::DrawWait wait(dev);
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
  dev->SetSamplerState(0, D3DSAMP_MIPFILTER, mipmapped ? D3DTEXF_LINEAR : D3DTEXF_NONE);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  std::vector<double> rates;
  for (int rep = 0; rep < 7; ++rep) {
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    dev->BeginScene();
    // The clear is done before the clock starts; the draw counts until it is written.
    wait();
    const auto t0 = std::chrono::steady_clock::now();
    dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2000, v.data(), sizeof(TVertex));
    wait();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    dev->EndScene();
    rates.push_back(16384000.0 / s / 1e6);
  }
  dev->SetTexture(0, nullptr);
  tex->Release();
  wait.Close();
  dev->Release();
  d3d->Release();
  return Summary(rates);
}

// GB/s of a whole-target Clear and of a memcpy of the same bytes.
void ClearAndCopy(Figures* clear, Figures* copy) {
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
  if (!bench::CreateDevice640x480(&d3d, &dev)) std::exit(1);
  const size_t bytes = size_t(640) * 480 * 4;
  std::vector<unsigned char> from(bytes, 1), to(bytes);
  std::vector<double> clears, copies;
  const int kRounds = 200;
  bench::DrawWait wait(dev);
  for (int rep = 0; rep < 7; ++rep) {
    wait();
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kRounds; ++i) dev->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR(i), 1.0f, 0);
    wait();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    clears.push_back(double(bytes) * kRounds / s / 1e9);
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kRounds; ++i) {
      from[size_t(i)] = static_cast<unsigned char>(i);  // keeps every copy observable
      std::memcpy(to.data(), from.data(), bytes);
    }
    s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    copies.push_back(double(bytes) * kRounds / s / 1e9 + to[size_t(rep)] * 0.0);
  }
  *clear = Summary(clears);
  *copy = Summary(copies);
  wait.Close();
  dev->Release();
  d3d->Release();
}

}  // namespace

int main() {
  platform::testing::Inject("d3d9:threads", "1");
  const Figures direct = Fill(false);
  const Figures engine = Fill(true);
  platform::testing::ClearInjected();
  const Figures directAll = Fill(false);
  const Figures engineAll = Fill(true);
  Figures clear, copy;
  ClearAndCopy(&clear, &copy);
  std::printf("fill all threads: %.2f Mpixels/s (best)\n", directAll.best);
  std::printf("fill all threads: %.2f Mpixels/s (median)\n", directAll.median);
  std::printf("fill engine all threads: %.2f Mpixels/s (best)\n", engineAll.best);
  std::printf("fill engine all threads: %.2f Mpixels/s (median)\n", engineAll.median);
  std::printf("fill engine: %.2f Mpixels/s (best)\n", engine.best);
  std::printf("fill engine: %.2f Mpixels/s (median)\n", engine.median);
  std::printf("clear: %.2f GB/s (best)\n", clear.best);
  std::printf("memcpy: %.2f GB/s (best)\n", copy.best);
  std::printf("clear / memcpy: %.2f ratio\n", clear.best / copy.best);
  std::printf("fill: %.2f Mpixels/s (best)\n", direct.best);
  std::printf("fill: %.2f Mpixels/s (median)\n", direct.median);
  return 0;
}
