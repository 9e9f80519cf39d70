// triangles: 100,000 right triangles with 4-pixel legs (8 pixels each) at random sub-pixel
// positions on a 640x480 A8R8G8B8 target, Gouraud-coloured, untextured, random colour and
// depth per vertex, depth test LESS against a cleared D24S8 buffer; one draw call per
// repetition, one thread. Prints the best and the median; then the same on all threads
// (MV_D3D9_THREADS, else the machine's processors).
#include <d3d9.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "bench/BenchSupport.h"
#include "platform/testing/Testing.h"

namespace {

struct TVertex {
  float x, y, z, rhw;
  D3DCOLOR color;
};

}  // namespace

int main() {
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
  if (!bench::CreateDevice640x480(&d3d, &dev)) return 1;
  std::mt19937 rng(54321);
  std::uniform_real_distribution<float> ux(0.0f, 635.0f), uy(0.0f, 475.0f), uz(0.0f, 1.0f);
  std::vector<TVertex> v;
  v.reserve(300000);
  for (int i = 0; i < 100000; ++i) {
    const float x = ux(rng), y = uy(rng);
    v.push_back({x, y, uz(rng), 1, D3DCOLOR(rng() | 0xFF000000u)});
    v.push_back({x + 4, y, uz(rng), 1, D3DCOLOR(rng() | 0xFF000000u)});
    v.push_back({x, y + 4, uz(rng), 1, D3DCOLOR(rng() | 0xFF000000u)});
  }
  bench::DrawWait wait(dev);
  dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  dev->SetRenderState(D3DRS_ZENABLE, TRUE);
  dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
  auto run = [&] {
    std::vector<double> rates;
    for (int rep = 0; rep < 7; ++rep) {
      dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
      dev->BeginScene();
      // The clear is done before the clock starts; the draw counts until it is written.
      wait();
      const auto t0 = std::chrono::steady_clock::now();
      dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 100000, v.data(), sizeof(TVertex));
      wait();
      const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      dev->EndScene();
      rates.push_back(100000.0 / s / 1e6);
    }
    std::sort(rates.begin(), rates.end());
    return rates;
  };
  platform::testing::Inject("d3d9:threads", "1");
  const std::vector<double> one = run();
  platform::testing::ClearInjected();
  const std::vector<double> all = run();
  std::printf("triangles all threads: %.3f Mtriangles/s (best)\n", all.back());
  std::printf("triangles all threads: %.3f Mtriangles/s (median)\n", all[all.size() / 2]);
  std::printf("triangles: %.3f Mtriangles/s (best)\n", one.back());
  std::printf("triangles: %.3f Mtriangles/s (median)\n", one[one.size() / 2]);
  wait.Close();
  dev->Release();
  d3d->Release();
  return 0;
}
