// fixed_vertices: fixed-function vertex processing of 65,536 vertices (position, normal,
// colour, one coordinate set) lit by a directional, a point and a spot light with
// specular, the colour as the ambient source, one texture matrix; on one thread through
// the reference and through the compiled routine. Prints the best and the median
// Mvertices per processor second of 15 runs each.
#include <d3d9.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <random>
#include <vector>

#include "platform/d3d9/VertexProcessor.h"
#include "platform/testing/Testing.h"

namespace d3d9 = platform::d3d9;

namespace {

struct Vertex {
  float position[3], normal[3];
  D3DCOLOR color;
  float tex[2];
};

double ProcessorSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

}  // namespace

int main() {
  auto state = std::make_unique<d3d9::DeviceState>();
  d3d9::DeviceState& s = *state;
  s.Reset(false);
  s.renderStates[D3DRS_LIGHTING] = TRUE;
  s.renderStates[D3DRS_SPECULARENABLE] = TRUE;
  s.renderStates[D3DRS_AMBIENTMATERIALSOURCE] = D3DMCS_COLOR1;
  s.material.Diffuse = {0.8f, 0.7f, 0.6f, 1.0f};
  s.material.Specular = {1.0f, 1.0f, 1.0f, 1.0f};
  s.material.Power = 16.0f;
  const D3DLIGHTTYPE types[] = {D3DLIGHT_DIRECTIONAL, D3DLIGHT_POINT, D3DLIGHT_SPOT};
  for (int i = 0; i < 3; ++i) {
    D3DLIGHT9 l = d3d9::DefaultLight();
    l.Type = types[i];
    l.Diffuse = {0.7f, 0.6f, 0.5f, 1.0f};
    l.Specular = {0.5f, 0.5f, 0.5f, 1.0f};
    l.Position = {float(i) - 1.0f, 1.0f, -3.0f};
    l.Direction = {0.2f, -0.3f, 1.0f};
    l.Range = 20.0f;
    l.Attenuation0 = 1.0f, l.Attenuation1 = 0.1f;
    l.Theta = 0.5f, l.Phi = 1.2f, l.Falloff = 1.5f;
    s.lights[DWORD(i)] = {l, true};
  }
  static char textureStandIn;  // vertex processing only asks whether there is a texture
  s.textures[0] = reinterpret_cast<IDirect3DBaseTexture9*>(&textureStandIn);
  s.stageStates[0][D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_COUNT2;
  s.transforms[0].m[3][2] = 4.0f;  // the view 4 units back
  d3d9::DerivedState derived;
  derived.elements = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                      {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
                      {0, 24, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                      {0, 28, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0}};
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<Vertex> vertices(65536);
  for (Vertex& v : vertices) v = {{u(rng), u(rng), u(rng)}, {u(rng), u(rng), -1.0f}, D3DCOLOR(rng()), {u(rng), u(rng)}};
  std::vector<d3d9::RasterVertex> out(vertices.size());
  d3d9::VertexSource source;
  source.data[0] = reinterpret_cast<const BYTE*>(vertices.data());
  source.stride[0] = sizeof(Vertex);
  for (const char* mode : {"off", "wait"}) {
    platform::testing::Inject("d3d9:jit", mode);
    d3d9::VertexProcessor processor;
    processor.Setup(s, derived, nullptr);
    std::vector<double> rates;
    for (int run = 0; run < 15; ++run) {
      const double t0 = ProcessorSeconds();
      processor.Process(source, 0, UINT(vertices.size()), out.data());
      rates.push_back(double(vertices.size()) / (ProcessorSeconds() - t0) / 1e6);
    }
    std::sort(rates.begin(), rates.end());
    std::printf("%-9s %s: best %.1f, median %.1f Mvertices/processor-s\n", mode[0] == 'o' ? "reference" : "compiled",
                processor.FixedFunctionCompiled() ? "(routine)" : "(no routine)", rates.back(), rates[rates.size() / 2]);
  }
  platform::testing::ClearInjected();
  return 0;
}
