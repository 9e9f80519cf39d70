// HLSL compiler: effect functions compiled for vs_1_1 and ps_2_0 and run through the shader
// interpreter, with results compared against values computed here; errors and warnings.
#include "platform/d3dx9/effect/HlslCompiler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "platform/d3d9/ShaderInterpreter.h"
#include "platform/d3dx9/effect/EffectParser.h"
#include "tests/platform/d3dx9/effect/HlslTestSupport.h"

namespace {

using namespace hlsl_test;

const char* const kTransform = R"(
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
float3 LightDir = {0, 0, 1};
float4 Tint = {1, 0.5, 0.25, 1};
struct VIn { float4 pos : POSITION; float3 normal : NORMAL; float2 uv : TEXCOORD0; };
struct VOut { float4 pos : POSITION; float4 color : COLOR0; float2 uv : TEXCOORD0; };
float Shade(float3 n, out float back) {
  back = 1 - saturate(dot(n, LightDir));
  return saturate(dot(n, LightDir));
}
VOut vs(VIn i) {
  VOut o;
  o.pos = mul(i.pos, WorldViewProj);
  float back;
  float d = Shade(normalize(i.normal), back);
  o.color = float4(Tint.rgb * d, back);
  o.uv = i.uv * 2 + 0.5;
  return o;
}
)";

TEST(HlslCompiler, VertexShaderTransformsLightsAndInlinesFunctions) {
  Compiled s = Compile(kTransform, "vs", ShaderTarget::VS11);
  ASSERT_TRUE(s.ok) << s.messages;
  EXPECT_EQ(0xFFFE0101u, s.code.tokens[0]);
  ASSERT_EQ(3u, s.code.constants.size());
  EXPECT_EQ(4u, s.code.constants[0].count);  // the matrix: four columns
  Constants k;
  // A row-major matrix M; registers hold its columns.
  const float m[4][4] = {{1, 2, 0, 0}, {0, 1, 3, 0}, {0, 0, 1, 0}, {5, 6, 7, 1}};
  for (const ConstantBinding& b : s.code.constants)
    if (b.variable == 0)
      for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) k.c[b.reg + unsigned(col)][row] = m[row][col];
  k.Set(s, 1, {0, 0, 1});
  k.Set(s, 2, {1, 0.5f, 0.25f, 1});
  ShaderVertexInput in = {};
  const float pos[4] = {1, 2, 3, 1};
  std::memcpy(in.v[0], pos, sizeof pos);
  const float normal[3] = {0, 0.6f, 0.8f};  // unit length: d = 0.8
  std::memcpy(in.v[1], normal, sizeof normal);
  in.v[2][0] = 0.25f;
  in.v[2][1] = 1;
  ShaderVertexOutput out = {};
  s.shader.RunVertices(&in, 1, k.c, 256, &out);
  float want[4];
  for (int j = 0; j < 4; ++j) {
    want[j] = 0;
    for (int i = 0; i < 4; ++i) want[j] += pos[i] * m[i][j];
  }
  ExpectNear4(out.position, {want[0], want[1], want[2], want[3]});
  ExpectNear4(out.color[0], {0.8f, 0.4f, 0.2f, 0.2f});
  ExpectNear4(out.texCoord[0], {1.0f, 2.5f});
}

// One expression per row, compiled into a vertex shader writing it to oT0, and its value.
TEST(HlslCompiler, IntrinsicsAndOperatorsComputeWhatHlslDefines) {
  struct Row {
    const char* expression;
    float want[4];
  };
  // a = (0.5, -2, 3, 1), b = (4, 0.25, -1, 2) from v0 and v1.
  const Row rows[] = {
      {"a + b", {4.5f, -1.75f, 2, 3}},
      {"a - b * 2", {-7.5f, -2.5f, 5, -3}},
      {"a / b", {0.125f, -8, -3, 0.5f}},
      {"float4(dot(a.xyz, b.xyz), dot(a, b), dot(a.xy, b.xy), 0)", {-1.5f, 0.5f, 1.5f, 0}},
      {"float4(length(a.xy), sqrt(b.x), rsqrt(b.x), 0)", {std::sqrt(4.25f), 2, 0.5f, 0}},
      {"lerp(a, b, 0.25)", {1.375f, -1.4375f, 2, 1.25f}},
      {"saturate(a)", {0.5f, 0, 1, 1}},
      {"abs(a)", {0.5f, 2, 3, 1}},
      {"min(a, b) + max(a, b) * 10", {40.5f, 0.5f, 29, 21}},
      {"clamp(a, -1, 0.75)", {0.5f, -1, 0.75f, 0.75f}},
      {"float4(pow(b.x, 1.5), exp2(3), log2(b.x), frac(2.75))", {8, 8, 2, 0.75f}},
      {"float4(cross(float3(1, 0, 0), float3(0, 1, 0)), 1)", {0, 0, 1, 1}},
      {"float4(reflect(float3(1, -1, 0), float3(0, 1, 0)), 0)", {1, 1, 0, 0}},
      {"float4(normalize(float3(3, 0, 4)), 0)", {0.6f, 0, 0.8f, 0}},
      {"a.wzyx", {1, 3, -2, 0.5f}},
      {"a.x < b.x ? a : b", {0.5f, -2, 3, 1}},
      {"a.y >= b.y ? a : b", {4, 0.25f, -1, 2}},
      {"a > b ? 1 : 0", {0, 0, 1, 0}},
      {"-a.xxyy", {-0.5f, -0.5f, 2, 2}},
      {"float4(a.xy, 7, b.w)", {0.5f, -2, 7, 2}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expression);
    std::string src = std::string("struct O { float4 p : POSITION; float4 t : TEXCOORD0; };\n"
                                  "O vs(float4 a : POSITION, float4 b : NORMAL) {\n"
                                  "  O o; o.p = a; o.t = ") + row.expression + ";\n  return o;\n}\n";
    Compiled s = Compile(src, "vs", ShaderTarget::VS11);
    ASSERT_TRUE(s.ok) << s.messages;
    ShaderVertexInput in = {};
    const float a[4] = {0.5f, -2, 3, 1}, b[4] = {4, 0.25f, -1, 2};
    std::memcpy(in.v[0], a, sizeof a);
    std::memcpy(in.v[1], b, sizeof b);
    Constants k;
    ShaderVertexOutput out = {};
    s.shader.RunVertices(&in, 1, k.c, 256, &out);
    ExpectNear4(out.texCoord[0], {row.want[0], row.want[1], row.want[2], row.want[3]}, 2e-3f);
  }
}

class ConstantSampler : public platform::d3d9::IShaderSampler {
 public:
  int calls = 0;
  int lastStage = -1;
  void Sample(int stage, platform::d3d9::ShaderTextureKind, int count, bool, const float (*coords)[4],
              const float*, float (*rgba)[4]) override {
    ++calls;
    lastStage = stage;
    for (int i = 0; i < count; ++i) {
      rgba[i][0] = coords[i][0];
      rgba[i][1] = coords[i][1];
      rgba[i][2] = 0.5f;
      rgba[i][3] = float(stage);
    }
  }
};

TEST(HlslCompiler, PixelShaderSamplesAndMixes) {
  const char* src = R"(
texture Tex;
sampler2D Base = sampler_state { Texture = <Tex>; };
sampler2D Detail = sampler_state { Texture = <Tex>; };
float4 Mix = {0.25, 0.5, 0.75, 1};
float4 ps(float2 uv : TEXCOORD0, float4 diffuse : COLOR0) : COLOR {
  float4 d = tex2D(Detail, uv * 2);
  float4 b = tex2D(Base, uv);
  return saturate(lerp(b, d, Mix) * diffuse + 0.125);
}
)";
  Compiled s = Compile(src, "ps", ShaderTarget::PS20);
  ASSERT_TRUE(s.ok) << s.messages;
  EXPECT_EQ(0xFFFF0200u, s.code.tokens[0]);
  ASSERT_EQ(2u, s.code.samplers.size());
  EXPECT_EQ(2, s.code.samplers[0].variable);  // Detail is sampled first: s0
  EXPECT_EQ(0u, s.code.samplers[0].sampler);
  EXPECT_EQ(1, s.code.samplers[1].variable);
  Constants k;
  k.Set(s, 3, {0.25f, 0.5f, 0.75f, 1});
  ShaderPixelInput in = {};
  in.texCoord[0][0] = 0.25f;
  in.texCoord[0][1] = 0.125f;
  for (int i = 0; i < 4; ++i) in.color[0][i] = 1;
  in.color[0][3] = 0.5f;
  ShaderPixelParams params;
  params.constants = k.c;
  params.constantCount = 32;
  ConstantSampler sampler;
  ShaderPixelOutput out = {};
  s.shader.RunPixels(&in, 1, false, params, &sampler, &out);
  EXPECT_EQ(2, sampler.calls);
  // detail = (0.5, 0.25, 0.5, 0), base = (0.25, 0.125, 0.5, 1)
  const float want[4] = {0.25f + 0.25f * 0.25f + 0.125f, 0.125f + 0.5f * 0.125f + 0.125f,
                         0.5f + 0.125f, (1 + (0 - 1) * 1.0f) * 0.5f + 0.125f};
  ExpectNear4(out.color[0], {want[0], want[1], want[2], want[3]});
}

TEST(HlslCompiler, ErrorsCarryTheLineAndWarningsComeBack) {
  struct Row {
    const char* body;
    ShaderTarget target;
    const char* message;
  };
  const Row rows[] = {
      {"float4 vs(float4 p : POSITION) : POSITION {\n  return undefinedName;\n}\n", ShaderTarget::VS11,
       "test.fx(2,10): error X3004: undeclared identifier 'undefinedName'"},
      {"float4 vs(float4 p : POSITION) : POSITION {\n  for (int i = 0; i < p.x; i++) p += 1;\n  return p;\n}\n",
       ShaderTarget::VS11, "test.fx(2,21): error X3511:"},
      {"sampler s;\nfloat4 vs(float4 p : POSITION) : POSITION {\n\n  return tex2D(s, p.xy);\n}\n",
       ShaderTarget::VS11, "test.fx(4,10): error X3001: tex2D is available only in pixel shaders"},
      {"float4 vs(float4 p : POSITION) : POSITION {\n  return asm { mov oPos, v0 };\n}\n", ShaderTarget::VS11,
       "test.fx(2,"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body);
    Compiled s = Compile(row.body, "vs", row.target);
    EXPECT_FALSE(s.ok);
    EXPECT_NE(std::string::npos, s.messages.find(row.message)) << s.messages;
  }
  Compiled w = Compile("float3 vs(float4 p : POSITION) : POSITION {\n  float3 q = p;\n  return q;\n}\n", "vs",
                       ShaderTarget::VS11);
  EXPECT_TRUE(w.ok) << w.messages;
  EXPECT_EQ("test.fx(2,10): warning X3206: implicit truncation of vector type\n", w.messages);
}

TEST(HlslCompiler, TooManyTemporariesIsAnErrorNotABadShader) {
  // Thirteen values live at once exceed the twelve temporaries.
  std::string src = "float4 vs(float4 p : POSITION) : POSITION {\n";
  for (int i = 0; i < 13; ++i) src += "  float4 t" + std::to_string(i) + " = p * " + std::to_string(i + 2) + ";\n";
  src += "  return t0";
  for (int i = 1; i < 13; ++i) src += " + t" + std::to_string(i);
  src += ";\n}\n";
  Compiled s = Compile(src, "vs", ShaderTarget::VS11);
  EXPECT_FALSE(s.ok);
  EXPECT_NE(std::string::npos, s.messages.find("error X4500")) << s.messages;
}

TEST(HlslCompiler, ReadPortsAreRespected) {
  // Two parameters and a literal in one instruction: vs_1_1 reads one constant register.
  const char* src = "float4 A; float4 B;\n"
                    "float4 vs(float4 p : POSITION, float4 q : NORMAL) : POSITION { return A * B + p * q + 0.5; }\n";
  Compiled s = Compile(src, "vs", ShaderTarget::VS11);
  ASSERT_TRUE(s.ok) << s.messages;
  Constants k;
  k.Set(s, 0, {1, 2, 3, 4});
  k.Set(s, 1, {2, 2, 2, 2});
  ShaderVertexInput in = {};
  for (int i = 0; i < 4; ++i) in.v[0][i] = 1, in.v[1][i] = float(i);
  ShaderVertexOutput out = {};
  s.shader.RunVertices(&in, 1, k.c, 256, &out);
  ExpectNear4(out.position, {2.5f, 5.5f, 8.5f, 11.5f});
}

}  // namespace
