// Compiled fixed-function vertex processing against the reference: a few hundred seeded
// states (lights of each type in and out of range and cone, materials and colour sources,
// specular, texgen, texture matrices, point scale) over seeded vertices must give the same
// bits in every output the reference writes, and a lit device draw the same pixels.
#include <gtest/gtest.h>

#include <d3d9.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/d3d9/VertexProcessor.h"
#include "platform/testing/D3D9Testing.h"
#include "platform/testing/Testing.h"
#include "tests/support/JitPaths.h"
#include "tests/support/ProjectShaders.h"
#include "tests/support/DeviceFixture.h"

namespace {

namespace pt = platform::testing;
namespace d3d9 = platform::d3d9;

// Vertex processing only asks whether a stage has a texture: a stand-in, never read.
char fixedVertexTextureStandIn;
IDirect3DBaseTexture9* const kFixedVertexSomeTexture = reinterpret_cast<IDirect3DBaseTexture9*>(&fixedVertexTextureStandIn);

// The vertex layout of the table: position, normal, two colours, two coordinate sets of
// two and three components, a point size; the colours are left out by some states.
struct FixedVertexRecord {
  float position[3], normal[3];
  D3DCOLOR color[2];
  float tex0[2], tex1[3];
  float psize;
};

D3DVERTEXELEMENT9 FixedVertexElement(WORD offset, BYTE type, BYTE usage, BYTE index) {
  return {0, offset, type, D3DDECLMETHOD_DEFAULT, usage, index};
}

// One seeded state, its declaration and its vertices.
struct FixedVertexCase {
  std::unique_ptr<d3d9::DeviceState> state{new d3d9::DeviceState{}};
  d3d9::DerivedState derived;
  std::vector<FixedVertexRecord> vertices;

  explicit FixedVertexCase(unsigned seed) {
    std::mt19937 rng(seed);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    auto chance = [&](int percent) { return int(rng() % 100) < percent; };
    auto bits = [](float f) {
      DWORD d;
      std::memcpy(&d, &f, 4);
      return d;
    };
    d3d9::DeviceState& s = *state;
    s.Reset(false);
    DWORD* rs = s.renderStates;
    rs[D3DRS_LIGHTING] = chance(75);
    rs[D3DRS_SPECULARENABLE] = chance(50);
    rs[D3DRS_LOCALVIEWER] = chance(50);
    rs[D3DRS_NORMALIZENORMALS] = chance(50);
    rs[D3DRS_COLORVERTEX] = chance(70);
    for (DWORD source : {D3DRS_DIFFUSEMATERIALSOURCE, D3DRS_SPECULARMATERIALSOURCE, D3DRS_AMBIENTMATERIALSOURCE,
                         D3DRS_EMISSIVEMATERIALSOURCE})
      rs[source] = rng() % 3;
    rs[D3DRS_AMBIENT] = D3DCOLOR(rng());
    rs[D3DRS_POINTSCALEENABLE] = chance(30);
    rs[D3DRS_POINTSIZE] = bits(uniform(0.5f, 8.0f));
    rs[D3DRS_POINTSIZE_MIN] = bits(uniform(0.0f, 2.0f));
    rs[D3DRS_POINTSIZE_MAX] = bits(uniform(4.0f, 80.0f));
    rs[D3DRS_POINTSCALE_A] = bits(chance(20) ? 0.0f : uniform(-0.5f, 2.0f));
    rs[D3DRS_POINTSCALE_B] = bits(uniform(0.0f, 1.0f));
    rs[D3DRS_POINTSCALE_C] = bits(uniform(0.0f, 0.5f));
    s.viewport.Height = 240;
    auto matrix = [&](D3DMATRIX* m, float spread) {
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) m->m[i][j] = (i == j ? 1.0f : 0.0f) + uniform(-spread, spread);
    };
    matrix(&s.transforms[0], 0.6f);
    matrix(&s.transforms[1], 0.6f);
    matrix(&s.transforms[2 + d3d9::kTextureMatrices], 0.8f);
    auto color = [&](D3DCOLORVALUE* c) { c->r = uniform(-0.2f, 1.2f), c->g = uniform(0, 1), c->b = uniform(0, 1), c->a = uniform(0, 1); };
    color(&s.material.Diffuse), color(&s.material.Ambient), color(&s.material.Specular), color(&s.material.Emissive);
    s.material.Power = chance(20) ? 0.0f : uniform(0.5f, 40.0f);
    const int lights = int(rng() % 6);
    for (int i = 0; i < lights; ++i) {
      d3d9::LightSlot& slot = s.lights[DWORD(i * 3)];
      slot.enabled = chance(85);
      D3DLIGHT9& l = slot.light;
      l = d3d9::DefaultLight();
      const D3DLIGHTTYPE types[] = {D3DLIGHT_POINT, D3DLIGHT_SPOT, D3DLIGHT_DIRECTIONAL};
      l.Type = types[rng() % 3];
      color(&l.Diffuse), color(&l.Specular), color(&l.Ambient);
      l.Position = {uniform(-4, 4), uniform(-4, 4), uniform(-4, 4)};
      l.Direction = {uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)};
      l.Range = chance(20) ? uniform(0.5f, 3.0f) : 100.0f;
      l.Attenuation0 = uniform(0, 1), l.Attenuation1 = uniform(0, 0.5f), l.Attenuation2 = chance(30) ? 0 : uniform(0, 0.2f);
      if (chance(10)) l.Attenuation0 = l.Attenuation1 = l.Attenuation2 = 0.0f;  // no attenuation: 1
      l.Phi = uniform(0.2f, 3.0f);
      l.Theta = chance(15) ? l.Phi : uniform(0.0f, l.Phi);
      l.Falloff = chance(50) ? 1.0f : uniform(0.2f, 4.0f);
    }
    const DWORD gens[] = {0, D3DTSS_TCI_CAMERASPACENORMAL, D3DTSS_TCI_CAMERASPACEPOSITION,
                          D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR, D3DTSS_TCI_SPHEREMAP};
    const int stages = int(rng() % 4);
    for (int i = 0; i < stages; ++i) {
      s.stageStates[i][D3DTSS_COLOROP] = D3DTOP_MODULATE;
      s.textures[i] = chance(85) ? kFixedVertexSomeTexture : nullptr;
      s.stageStates[i][D3DTSS_TEXCOORDINDEX] = (rng() % 2) | (chance(50) ? gens[rng() % 5] : 0);
      s.stageStates[i][D3DTSS_TEXTURETRANSFORMFLAGS] = chance(50) ? DWORD(D3DTTFF_COUNT1 + rng() % 4) : DWORD(D3DTTFF_DISABLE);
      matrix(&s.transforms[2 + i], 0.7f);
    }
    if (stages < 8) s.stageStates[stages][D3DTSS_COLOROP] = D3DTOP_DISABLE;
    // The declaration: colours by chance, the point size by chance.
    std::vector<D3DVERTEXELEMENT9>& e = derived.elements;
    e.push_back(FixedVertexElement(0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0));
    e.push_back(FixedVertexElement(12, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0));
    if (chance(70)) e.push_back(FixedVertexElement(24, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0));
    if (chance(50)) e.push_back(FixedVertexElement(28, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1));
    e.push_back(FixedVertexElement(32, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0));
    e.push_back(FixedVertexElement(40, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_TEXCOORD, 1));
    if (chance(30)) e.push_back(FixedVertexElement(52, D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, 0));
    derived.validFormat = derived.hasPosition = true;
    // 29 vertices: three batches and a short tail; some at the edges (zero normal,
    // the eye's position, huge, infinite).
    const float inf = std::numeric_limits<float>::infinity();
    const float edges[] = {0.0f, -0.0f, 1.0f, -1.0f, 1e30f, inf};
    vertices.resize(29);
    for (FixedVertexRecord& v : vertices) {
      auto value = [&](float spread) { return chance(3) ? edges[rng() % 6] : uniform(-spread, spread); };
      for (float& c : v.position) c = value(3.0f);
      for (float& c : v.normal) c = value(1.0f);
      if (chance(5)) v.normal[0] = v.normal[1] = v.normal[2] = 0.0f;
      v.color[0] = D3DCOLOR(rng()), v.color[1] = D3DCOLOR(rng());
      for (float& c : v.tex0) c = value(2.0f);
      for (float& c : v.tex1) c = value(2.0f);
      v.psize = uniform(0.0f, 10.0f);
    }
  }

  // The vertices processed with the switch in `mode`; whether the routine ran.
  std::vector<d3d9::RasterVertex> Process(const char* mode, bool* compiled, int* texSets) {
    pt::Inject("d3d9:jit", mode);
    d3d9::VertexProcessor processor;
    processor.Setup(*state, derived, nullptr);
    pt::ClearInjected();
    *compiled = processor.FixedFunctionCompiled();
    *texSets = processor.TexSets();
    std::vector<d3d9::RasterVertex> out(vertices.size());
    std::memset(out.data(), 0, out.size() * sizeof(d3d9::RasterVertex));
    d3d9::VertexSource source;
    source.data[0] = reinterpret_cast<const BYTE*>(vertices.data());
    source.stride[0] = sizeof(FixedVertexRecord);
    processor.Process(source, 0, UINT(vertices.size()), out.data());
    return out;
  }
};

bool FixedVertexSame(float a, float b) { return std::memcmp(&a, &b, 4) == 0 || (a != a && b != b); }

// The first output of vertex processing that differs in a bit between the compiled
// routine and the reference, or "". A NaN matches any NaN (the optimiser may swap the
// operands of a commutative operation, and with them which NaN passes on).
std::string FixedVertexDifference(FixedVertexCase& c) {
  bool compiled = false, reference = true;
  int sets = 0, referenceSets = 0;
  const std::vector<d3d9::RasterVertex> expect = c.Process("off", &reference, &referenceSets);
  const std::vector<d3d9::RasterVertex> got = c.Process("wait", &compiled, &sets);
  if (reference) return "the switch did not turn the routine off";
  if (!compiled) return "not compiled";
  for (size_t i = 0; i < got.size(); ++i) {
    const d3d9::RasterVertex &e = expect[i], &g = got[i];
    auto where = [&](const char* what, int k) {
      return "vertex " + std::to_string(i) + " " + what + "[" + std::to_string(k) + "]";
    };
    for (int k = 0; k < 4; ++k)
      if (!FixedVertexSame(e.pos[k], g.pos[k])) return where("pos", k);
    for (int k = 0; k < d3d9::kVaryTex0 + 4 * sets; ++k)
      if (!FixedVertexSame(e.v[k], g.v[k])) return where("v", k) + ": " + std::to_string(e.v[k]) + " vs " + std::to_string(g.v[k]);
    if (!FixedVertexSame(e.pointSize, g.pointSize)) return where("pointSize", 0);
  }
  return "";
}

TEST(FixedVertexJit, SeededStatesGiveTheReferencesBits) {
  if (!mvtest::JitBuilt(d3d9::VertexJitEnabled)) GTEST_SKIP() << "built without the code generator";
  for (unsigned seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    FixedVertexCase c(seed);
    EXPECT_EQ("", FixedVertexDifference(c));
  }
}

// Zeros of either sign at the clamps of the colours and the point size, where which of
// two equal operands fmaxf / fminf hand on shows in the sign.
TEST(FixedVertexJit, SignedZerosClampAsTheReference) {
  if (!mvtest::JitBuilt(d3d9::VertexJitEnabled)) GTEST_SKIP() << "built without the code generator";
  const float zeros[] = {0.0f, -0.0f};
  for (float emissive : zeros)
    for (float ambient : zeros)
      for (float point : zeros) {
        SCOPED_TRACE(std::to_string(emissive) + " emissive, " + std::to_string(ambient) + " ambient, " +
                     std::to_string(point) + " smallest point");
        FixedVertexCase c(7);
        d3d9::DeviceState& s = *c.state;
        s.lights.clear();
        s.renderStates[D3DRS_LIGHTING] = TRUE;
        s.renderStates[D3DRS_COLORVERTEX] = FALSE;
        s.renderStates[D3DRS_POINTSCALEENABLE] = FALSE;
        std::memcpy(&s.renderStates[D3DRS_POINTSIZE_MIN], &point, 4);
        std::memcpy(&s.renderStates[D3DRS_POINTSIZE], &zeros[1], 4);
        c.derived.elements.resize(2);  // no colours, no point size: the state's size
        s.material.Emissive = {emissive, emissive, emissive, 1.0f};
        s.material.Ambient = {ambient, ambient, ambient, 1.0f};
        EXPECT_EQ("", FixedVertexDifference(c));
      }
}

// A lit, textured-coordinate draw through the device: the same pixels either way.
class FixedVertexJitDraw : public mvtest::DeviceFixture {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(CreateDevice(mvtest::WindowedParameters(48, 40))); }
};

TEST_F(FixedVertexJitDraw, LitVerticesDrawTheReferencesPixels) {
  if (!mvtest::JitBuilt(d3d9::VertexJitEnabled)) GTEST_SKIP() << "built without the code generator";
  struct Vertex {
    float x, y, z, nx, ny, nz;
    D3DCOLOR color;
  };
  std::vector<Vertex> vertices;
  std::mt19937 rng(11);
  auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  for (int i = 0; i < 3 * 7; ++i)  // two batches of eight and a tail of five
    vertices.push_back({uniform(-1.2f, 1.2f), uniform(-1.2f, 1.2f), 0.5f, uniform(-1, 1), uniform(-1, 1), -1.0f,
                        D3DCOLOR(rng())});
  D3DMATERIAL9 material = {};
  material.Diffuse = {0.9f, 0.7f, 0.5f, 1.0f};
  material.Ambient = {0.2f, 0.3f, 0.1f, 1.0f};
  material.Specular = {1.0f, 1.0f, 1.0f, 1.0f};
  material.Power = 12.0f;
  D3DLIGHT9 spot = d3d9::DefaultLight(), point = d3d9::DefaultLight();
  spot.Type = D3DLIGHT_SPOT;
  spot.Diffuse = {1.0f, 0.9f, 0.8f, 1.0f};
  spot.Specular = {0.6f, 0.6f, 0.6f, 1.0f};
  spot.Position = {0.2f, 0.1f, -2.0f};
  spot.Direction = {0.0f, 0.0f, 1.0f};
  spot.Range = 50.0f;
  spot.Theta = 0.4f, spot.Phi = 1.1f, spot.Falloff = 2.0f;
  spot.Attenuation0 = 1.0f;
  point.Type = D3DLIGHT_POINT;
  point.Diffuse = {0.3f, 0.5f, 0.9f, 1.0f};
  point.Position = {-1.0f, 1.0f, -1.0f};
  point.Range = 2.5f;
  point.Attenuation0 = 0.5f, point.Attenuation1 = 0.3f;
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetRenderState(D3DRS_LIGHTING, TRUE);
  device->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
  device->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
  device->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_COLOR1);
  device->SetRenderState(D3DRS_AMBIENT, 0x00404040);
  device->SetMaterial(&material);
  device->SetLight(0, &spot);
  device->SetLight(1, &point);
  device->LightEnable(0, TRUE);
  device->LightEnable(1, TRUE);
  device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE);
  const double drawn = mvtest::SamePixelsCompiledAndNot(
      device, backBuffer, [&] { device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 7, vertices.data(), sizeof(Vertex)); });
  EXPECT_GT(drawn, 1.0 / 8);
}

}  // namespace
