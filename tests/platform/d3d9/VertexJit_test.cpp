// Compiled vertex shaders against the interpreter: every built-in vertex shader of the
// engine and every vertex shader of the bundled demo's effects, and a table of programs for
// the instructions and addressing those do not use, run over seeded vertices with the code
// generator and without it, must give the same bits in every output.
#include <gtest/gtest.h>

#include <d3d9.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/d3d9/ShaderInterpreter.h"
#include "platform/d3d9/VertexJit.h"
#include "platform/testing/D3D9Testing.h"
#include "platform/testing/Testing.h"
#include "tests/support/DeviceFixture.h"
#include "tests/support/JitPaths.h"
#include "tests/support/ProjectShaders.h"
#include "tools/shasm/Assembler.h"

namespace {

namespace pt = platform::testing;
namespace d3d9 = platform::d3d9;

std::vector<DWORD> Assemble(const std::string& source) {
  std::vector<uint32_t> tokens;
  std::string error;
  EXPECT_TRUE(shasm::Assemble(source, &tokens, &error)) << error << "\n" << source;
  return std::vector<DWORD>(tokens.begin(), tokens.end());
}

// Seeded inputs and constants: mostly in [-3, 3], now and then a value at an edge of the
// instructions (zero of either sign, one, huge, tiny, infinite, a0 addresses).
struct Data {
  std::vector<d3d9::ShaderVertexInput> in;
  float constants[256][4];

  Data(unsigned seed, int vertices) : in(size_t(vertices)) {
    std::mt19937 rng(seed);
    const float inf = std::numeric_limits<float>::infinity();
    const float edges[] = {0.0f, -0.0f, 1.0f, -1.0f, 1e30f, -1e-30f, inf, -inf, 255.5f, 2.75f, -0.5f, 127.0f};
    auto value = [&](bool edgy) {
      if (edgy && rng() % 6 == 0) return edges[rng() % (sizeof edges / sizeof *edges)];
      return std::uniform_real_distribution<float>(-3.0f, 3.0f)(rng);
    };
    for (auto& v : in)
      for (auto& reg : v.v)
        for (float& c : reg) c = value(true);
    for (auto& reg : constants)
      for (float& c : reg) c = value(false);
  }
};

// Runs `tokens` over `data` through the interpreter and the routine; the first output
// that differs in a bit, or "". A NaN matches any NaN: the processor passes on the NaN of
// an operation's first operand and the optimiser may swap the operands of a commutative
// one, so only a NaN's sign can differ (vertex processing hands on one NaN for all).
std::string Difference(const std::vector<DWORD>& tokens, const Data& data, unsigned constantCount) {
  d3d9::CompiledShader shader;
  std::string error;
  if (!shader.CompileTokens(tokens.data(), tokens.size(), &error)) return "refused by the interpreter: " + error;
  pt::Inject("d3d9:jit", "wait");
  const d3d9::JitVertexRoutine routine = d3d9::FindVertexRoutine(shader, constantCount).code;
  pt::ClearInjected();
  if (!routine) return "not compiled";
  const int count = int(data.in.size());
  std::vector<d3d9::ShaderVertexOutput> expect(static_cast<size_t>(count)), got(static_cast<size_t>(count) + d3d9::kJitVertexLanes);
  shader.RunVertices(data.in.data(), count, data.constants, constantCount, expect.data());
  std::vector<d3d9::ShaderVertexInput> in = data.in;
  in.resize(size_t(count + d3d9::kJitVertexLanes));  // the last batch's spare lanes
  for (int base = 0; base < count; base += d3d9::kJitVertexLanes)
    routine(in.data() + base, data.constants, got.data() + base);
  for (int v = 0; v < count; ++v) {
    const float* e = &expect[size_t(v)].position[0];
    const float* g = &got[size_t(v)].position[0];
    for (size_t k = 0; k < sizeof(d3d9::ShaderVertexOutput) / 4; ++k)
      if (std::memcmp(e + k, g + k, 4) != 0 && !(std::isnan(e[k]) && std::isnan(g[k]))) {
        std::ostringstream s;
        s << "vertex " << v << " output float " << k << ": interpreted " << e[k] << ", compiled " << g[k];
        return s.str();
      }
  }
  return "";
}

TEST(VertexJit, EveryProjectVertexShaderRunsTheInterpretersBits) {
  if (!mvtest::JitBuilt(d3d9::VertexJitEnabled)) GTEST_SKIP() << "built without the code generator";
  const std::vector<mvtest::ProjectShader> programs = mvtest::ProjectShaders(mvtest::ShaderKind::kVertex);
  ASSERT_GE(programs.size(), 30u);
  for (const mvtest::ProjectShader& p : programs)
    for (unsigned seed = 1; seed <= 3; ++seed) {
      SCOPED_TRACE(p.name + " seed " + std::to_string(seed));
      EXPECT_EQ("", Difference(p.tokens, Data(seed, 61), 256));
    }
}

// What the project's programs leave out: the vertex-only instructions, every arithmetic
// instruction of the profile, source modifiers, masks and a0-relative reads (inside the file,
// outside it, non-finite, def'd, beyond the caller's constants).
const char kBatchPrologue[] = "vs_1_1\ndcl_position v0\ndcl_normal v1\nmov oPos, v0\nmov r1, v1\n";

TEST(VertexJit, InstructionsAndAddressingRunTheInterpretersBits) {
  if (!mvtest::JitBuilt(d3d9::VertexJitEnabled)) GTEST_SKIP() << "built without the code generator";
  struct Case {
    const char* body;
    unsigned constantCount;
  };
  const Case cases[] = {
      {"add oT0, v0, -r1\nsub oT1, r1.yzwx, c3\nmul oT2.xz, v0, c4.w\nmad oT3, v0, r1, c5", 256},
      {"min oT0, v0, r1\nmax oT1, v0, -r1\nslt oT2, v0, r1\nsge oT3, r1, v0", 256},
      {"dp3 oT0, v0, r1\ndp4 oT1, v0, c7\nrcp oT2, v0.x\nrsq oT3, v1.y\nrcp oT4, c95.w", 256},
      {"exp oT0, v0.x\nlog oT1, v1.z\nexpp oT2, v0.y\nlogp oT3, v1.x\nlogp oT4, c95.x", 256},
      {"lit oT0, v0\nlit oT1, v1\nlit oT2, c9\ndst oT3, v0, r1\nfrc oT4, v1", 256},
      {"m4x4 oPos, v0, c0\nm4x3 oT0.xyz, v1, c4\nm3x4 oT1, v0, c8\nm3x3 oT2.xyz, v1, c12\nm3x2 oT3.xy, v0, c16", 256},
      {"mov oD0, v0\nmov oD1, v1\nmov oFog, v0.z\nmov oPts, v1.w\nmov oT7, c90", 256},
      {"mov r0, v0\nmov r0.yw, v1\nmul r2, r0, c1\nadd oT0, r2, r3\nmov oT1.w, r2.x", 256},
      // a0 is floored; the address reads a def, the caller's constant or zero.
      {"mov a0.x, v0.x\nmov oT0, c[a0.x + 5]\nmov oT1, c[a0.x + 90]\nm4x4 oT2, v1, c[a0.x + 2]", 256},
      {"def c6, 7, 8, 9, 10\nmov a0.x, v1.y\nmov oT0, c[a0.x + 6]\nmov oT1, -c[a0.x + 7].wzyx", 256},
      {"mul r0.x, v0.x, c10.y\nmov a0.x, r0.x\nmov oT0, c[a0.x + 64]\nmov oT1, c[a0.x]", 256},
      {"mov a0.x, v0.x\nmov oT0, c[a0.x + 4]\nmov oT1, c12\nmov oT2, c[a0.x + 30]", 12},
      {"rcp r2.x, c95.w\nmov a0.x, r2.x\nmov oT0, c[a0.x + 1]\nmov oT1, v0", 256},
  };
  for (const Case& c : cases)
    for (unsigned seed = 1; seed <= 4; ++seed) {
      SCOPED_TRACE(std::string(c.body) + " seed " + std::to_string(seed));
      Data data(seed, 29);
      // Addresses around the file's ends, for the relative reads.
      for (size_t v = 0; v < data.in.size(); ++v) {
        const float at[] = {-7.5f, -1.0f, 0.25f, 3.9f, 126.0f, 200.0f, 251.0f, 255.0f, 300.0f};
        if (v % 3 == 0) data.in[v].v[0][0] = at[v % 9], data.in[v].v[1][1] = at[(v + 4) % 9];
      }
      data.constants[95][0] = 0.0f, data.constants[95][3] = 0.0f;  // log 0, rcp 0
      data.constants[10][1] = 64.0f;
      EXPECT_EQ("", Difference(Assemble(std::string(kBatchPrologue) + c.body + "\n"),
                               data, c.constantCount));
    }
}

TEST(VertexJit, NewConstantsReuseTheRoutineAndPixelShadersAreRefused) {
  if (!mvtest::JitBuilt(d3d9::VertexJitEnabled)) GTEST_SKIP() << "built without the code generator";
  d3d9::CompiledShader shader, pixels;
  std::string error;
  const std::vector<DWORD> tokens = Assemble("vs_1_1\ndcl_position v0\nm4x4 oPos, v0, c0\nmov oD0, c4\n");
  ASSERT_TRUE(shader.CompileTokens(tokens.data(), tokens.size(), &error)) << error;
  const std::vector<DWORD> ps = Assemble("ps_1_1\nmov r0, v0\n");
  ASSERT_TRUE(pixels.CompileTokens(ps.data(), ps.size(), &error)) << error;
  pt::Inject("d3d9:jit", "wait");
  const d3d9::JitRoutine<d3d9::JitVertexRoutine> first = d3d9::FindVertexRoutine(shader, 256);
  const unsigned routines = d3d9::VertexJitStatistics().routines;
  const d3d9::JitRoutine<d3d9::JitVertexRoutine> again = d3d9::FindVertexRoutine(shader, 256);
  // No routine comes with no hold; one found comes with the hold on its own code.
  const d3d9::JitRoutine<d3d9::JitVertexRoutine> none = d3d9::FindVertexRoutine(pixels, 256);
  EXPECT_EQ(nullptr, none.code);
  EXPECT_FALSE(none.keep);
  pt::Inject("d3d9:jit", "off");
  EXPECT_EQ(nullptr, d3d9::FindVertexRoutine(shader, 256).code);
  pt::ClearInjected();
  ASSERT_NE(nullptr, first.code);
  EXPECT_EQ(first.code, again.code);
  EXPECT_EQ(reinterpret_cast<const void*>(first.code), first.keep.get());
  EXPECT_EQ(first.keep.get(), again.keep.get());
  EXPECT_EQ(routines, d3d9::VertexJitStatistics().routines);
  EXPECT_GT(d3d9::VertexJitStatistics().compileSeconds, 0.0);
  // New constants are read by the same code.
  Data data(9, 8);
  d3d9::ShaderVertexOutput a[d3d9::kJitVertexLanes], b[d3d9::kJitVertexLanes];
  first.code(data.in.data(), data.constants, a);
  data.constants[4][0] += 1.0f;
  first.code(data.in.data(), data.constants, b);
  EXPECT_EQ(a[0].color[0][0] + 1.0f, b[0].color[0][0]);
}

// The routine cache past its bound (a small one, injected): programs that differ in one def
// constant each, as an editor sends them, compile one after another. The cache then counts
// no more than its bound and the code generator has given the pages back, but the routine
// held all along still runs and is found again without a compile, while an early one
// nothing held is compiled anew.
TEST(VertexJit, TheRoutineCacheStaysInItsBoundAndKeepsWhatIsHeld) {
  if (!mvtest::JitBuilt(d3d9::VertexJitEnabled)) GTEST_SKIP() << "built without the code generator";
  const size_t bound = 256 << 10;
  const int programs = 64;
  std::vector<d3d9::CompiledShader> shaders(programs);
  for (int i = 0; i < programs; ++i) {
    const std::vector<DWORD> tokens = Assemble("vs_1_1\ndef c100, " + std::to_string(i) +
                                               ", 0.5, 0, 1\ndcl_position v0\nmov oPos, v0\nmov oD0, c100\n");
    std::string error;
    ASSERT_TRUE(shaders[size_t(i)].CompileTokens(tokens.data(), tokens.size(), &error)) << error;
  }
  pt::Inject("d3d9:jit", "wait");
  pt::Inject("d3d9:jit-cache", std::to_string(bound));
  const d3d9::JitRoutine<d3d9::JitVertexRoutine> held = d3d9::FindVertexRoutine(shaders[0], 256);
  for (int i = 1; i < programs; ++i)
    EXPECT_NE(nullptr, d3d9::FindVertexRoutine(shaders[size_t(i)], 256).code) << "program " << i;
  const d3d9::JitCacheStats after = d3d9::JitCacheHeld();
  EXPECT_LE(after.bytes, bound);
  EXPECT_LE(after.mappedBytes, bound);
  EXPECT_LT(after.routines, unsigned(programs));
  const unsigned routines = d3d9::VertexJitStatistics().routines;
  EXPECT_EQ(held.code, d3d9::FindVertexRoutine(shaders[0], 256).code);
  EXPECT_EQ(routines, d3d9::VertexJitStatistics().routines);
  EXPECT_NE(nullptr, d3d9::FindVertexRoutine(shaders[1], 256).code);
  EXPECT_EQ(routines + 1, d3d9::VertexJitStatistics().routines);
  pt::ClearInjected();
  ASSERT_NE(nullptr, held.code);
  ASSERT_EQ(reinterpret_cast<const void*>(held.code), held.keep.get());
  Data data(3, 8);
  d3d9::ShaderVertexOutput out[d3d9::kJitVertexLanes];
  held.code(data.in.data(), data.constants, out);
  EXPECT_EQ(0.0f, out[0].color[0][0]);
  EXPECT_EQ(0.5f, out[0].color[0][1]);
}

// The device's draws: a vertex shader drawn with its routine and through the interpreter
// leaves the same pixels, a batch and a short tail of vertices alike.
class VertexJitDraw : public mvtest::DeviceFixture {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(CreateDevice(mvtest::WindowedParameters(48, 40))); }
};

TEST_F(VertexJitDraw, ShadedVerticesDrawTheInterpretersPixels) {
  if (!mvtest::JitBuilt(d3d9::VertexJitEnabled)) GTEST_SKIP() << "built without the code generator";
  const std::vector<DWORD> tokens = Assemble(
      "vs_1_1\ndcl_position v0\ndcl_color v1\nm4x4 oPos, v0, c0\nmul r0, v1, c4\nlit r1, c5\n"
      "mad oD0, r0, r1.z, c6\nmov oD1, v1.zyxw\n");
  IDirect3DVertexShader9* vs = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateVertexShader(tokens.data(), &vs));
  struct Vertex {
    float x, y, z;
    D3DCOLOR color;
  };
  std::vector<Vertex> vertices;
  std::mt19937 rng(5);
  for (int i = 0; i < 3 * 7; ++i)  // 21 vertices: two batches of eight and a tail of five
    vertices.push_back({std::uniform_real_distribution<float>(-1.2f, 1.2f)(rng),
                        std::uniform_real_distribution<float>(-1.2f, 1.2f)(rng), 0.5f, D3DCOLOR(rng())});
  const float constants[7][4] = {{0.9f, 0.1f, 0, 0}, {-0.1f, 0.95f, 0, 0}, {0, 0, 1, 0}, {0.05f, -0.02f, 0, 1},
                                 {0.8f, 1.1f, 0.6f, 1}, {0.7f, 0.6f, 0, 3.5f}, {0.1f, 0.05f, 0.2f, 0}};
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetVertexShader(vs);
  device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  device->SetVertexShaderConstantF(0, constants[0], 7);
  const double drawn = mvtest::SamePixelsCompiledAndNot(
      device, backBuffer, [&] { device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 7, vertices.data(), sizeof(Vertex)); });
  device->SetVertexShader(nullptr);
  vs->Release();
  EXPECT_GT(drawn, 1.0 / 4);
}

}  // namespace
