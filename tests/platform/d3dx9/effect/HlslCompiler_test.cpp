// HLSL compiler: effect functions compiled for vs_1_1 and ps_2_0 and run through the shader
// interpreter, with results compared against values computed here; errors and warnings.
// The language: control flow, loops, constant folding, matrices, arrays and the newer
// intrinsics, compiled for vs_1_1 and run through the interpreter; the ps_1_x targets run
// as pixel shaders; their limits end as errors with the line.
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

// The order of the globals matters, because the test reaches them by position: WorldViewProj is 0,
// LightDir 1 and Tint 2. Shade hands back one value by return and one through an out parameter, so
// inlining it has to deliver both.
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

// Covers the whole path from source to registers: compile, check the version token and the
// bindings, fill the constants, run one vertex. Exactly three bindings are expected although the
// source also uses the literals 1, 2 and 0.5, so literals must not show up as bindings.
TEST(HlslCompiler, VertexShaderTransformsLightsAndInlinesFunctions) {
  Compiled s = Compile(kTransform, "vs", ShaderTarget::VS11);
  ASSERT_TRUE(s.ok) << s.messages;
  EXPECT_EQ(0xFFFE0101u, s.code.tokens[0]);
  ASSERT_EQ(3u, s.code.constants.size());
  EXPECT_EQ(4u, s.code.constants[0].count);  // the matrix: four columns
  Constants k;
  // A row-major matrix M; registers hold its columns.
  const float m[4][4] = {{1, 2, 0, 0}, {0, 1, 3, 0}, {0, 0, 1, 0}, {5, 6, 7, 1}};
  // Finds the matrix by its variable number and writes from the register the compiler gave it, so
  // the test does not depend on where constants are placed. Row and column swap on the way:
  // m[3][0] = 5 lands in component 3 of the matrix's first register.
  for (const ConstantBinding& b : s.code.constants)
    if (b.variable == 0)
      for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) k.c[b.reg + unsigned(col)][row] = m[row][col];
  // The second argument is the position of the global in the source, the same numbering as
  // b.variable above: 1 is LightDir, 2 is Tint.
  k.Set(s, 1, {0, 0, 1});
  k.Set(s, 2, {1, 0.5f, 0.25f, 1});
  ShaderVertexInput in = {};
  const float pos[4] = {1, 2, 3, 1};
  std::memcpy(in.v[0], pos, sizeof pos);
  const float normal[3] = {0, 0.6f, 0.8f};  // unit length: d = 0.8
  std::memcpy(in.v[1], normal, sizeof normal);
  // Gives uv = (0.25, 1), which i.uv * 2 + 0.5 turns into (1, 2.5).
  in.v[2][0] = 0.25f;
  in.v[2][1] = 1;
  ShaderVertexOutput out = {};
  s.shader.RunVertices(&in, 1, k.c, 256, &out);
  float want[4];
  // The position is a row vector multiplied from the left, so each result sums down a column of m.
  // For j = 0 that is 1*1 + 2*0 + 3*0 + 1*5 = 6, and the whole result is (6, 10, 16, 1). Swapping
  // the operands of mul would give other numbers.
  for (int j = 0; j < 4; ++j) {
    want[j] = 0;
    for (int i = 0; i < 4; ++i) want[j] += pos[i] * m[i][j];
  }
  ExpectNear4(out.position, {want[0], want[1], want[2], want[3]});
  // Tint.rgb * 0.8 gives (0.8, 0.4, 0.2), and alpha is the out parameter, 1 - 0.8 = 0.2.
  ExpectNear4(out.color[0], {0.8f, 0.4f, 0.2f, 0.2f});
  ExpectNear4(out.texCoord[0], {1.0f, 2.5f});
}

// One expression per row, compiled into a vertex shader writing it to oT0, and its value.
TEST(HlslCompiler, IntrinsicsAndOperatorsComputeWhatHlslDefines) {
  // The expression is pasted into the source as the right side of an assignment to a float4, so it
  // must be a float4 or a scalar that can be spread over four components.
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
  // Each row is a shader of its own, so an expression that fails to compile is named by the trace.
  // The ASSERT then leaves the test, and the rows after it do not run.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expression);
    // The position output is filled with a so that the shader is complete; only the TEXCOORD0
    // output carries the value under test.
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
    // Comparisons work per component: a > b ? 1 : 0 tests 0.5 > 4, -2 > 0.25, 3 > -1 and 1 > 2,
    // which gives (0, 0, 1, 0). For lerp(a, b, 0.25) the x component is 0.5 + 0.25 * 3.5 = 1.375.
    ExpectNear4(out.texCoord[0], {row.want[0], row.want[1], row.want[2], row.want[3]}, 2e-3f);
  }
}

// Answers with the coordinates in red and green and the stage number in alpha. A swapped sampler
// or a lost scale of the coordinates therefore changes the final color.
class ConstantSampler : public platform::d3d9::IShaderSampler {
 public:
  // Counts calls, not pixels: one call may bring several pixels in count.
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

// Globals are numbered with textures and samplers included: Tex 0, Base 1, Detail 2, Mix 3. In
// ps_2_0 the sampler registers follow the order of first use in the code, not the order of
// declaration.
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
  // Diffuse is white with alpha 0.5, so the multiplication leaves red, green and blue alone and
  // shows in alpha only.
  for (int i = 0; i < 4; ++i) in.color[0][i] = 1;
  in.color[0][3] = 0.5f;
  ShaderPixelParams params;
  params.constants = k.c;
  // ps_2_0 has 32 float constant registers.
  params.constantCount = 32;
  ConstantSampler sampler;
  ShaderPixelOutput out = {};
  s.shader.RunPixels(&in, 1, false, params, &sampler, &out);
  // One call for each tex2D: a sample that is dropped or done twice fails here even if the color
  // comes out right.
  EXPECT_EQ(2, sampler.calls);
  // detail = (0.5, 0.25, 0.5, 0), base = (0.25, 0.125, 0.5, 1)
  const float want[4] = {0.25f + 0.25f * 0.25f + 0.125f, 0.125f + 0.5f * 0.125f + 0.125f,
                         0.5f + 0.125f, (1 + (0 - 1) * 1.0f) * 0.5f + 0.125f};
  // The values are (0.4375, 0.3125, 0.625, 0.125), within 0 to 1, so saturate does not hide a
  // wrong result. In alpha, Mix is 1, which picks detail's stage number 0 and leaves only the
  // added 0.125.
  ExpectNear4(out.color[0], {want[0], want[1], want[2], want[3]});
}

// Positions are (line,column), both counted from 1. The expected texts are searched for inside the
// messages, so a row may give just the beginning of one.
TEST(HlslCompiler, ErrorsCarryTheLineAndWarningsComeBack) {
  struct Row {
    const char* body;
    ShaderTarget target;
    const char* message;
  };
  // The column points at the token at fault. In the loop row it is 21, the < of the condition,
  // because a bound taken from the input p.x gives no iteration count at compile time.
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
  // A warning must leave the compile successful. Messages are compared as a whole here, so a
  // second warning, or the same one reported twice, fails the test. Column 10 is the name q in the
  // declaration.
  Compiled w = Compile("float3 vs(float4 p : POSITION) : POSITION {\n  float3 q = p;\n  return q;\n}\n", "vs",
                       ShaderTarget::VS11);
  EXPECT_TRUE(w.ok) << w.messages;
  EXPECT_EQ("test.fx(2,10): warning X3206: implicit truncation of vector type\n", w.messages);
}

TEST(HlslCompiler, TooManyTemporariesIsAnErrorNotABadShader) {
  // Thirteen values live at once exceed the twelve temporaries.
  std::string src = "float4 vs(float4 p : POSITION) : POSITION {\n";
  // The factors run from 2 to 14, all different, so no two of the values are equal and could share
  // a register.
  for (int i = 0; i < 13; ++i) src += "  float4 t" + std::to_string(i) + " = p * " + std::to_string(i + 2) + ";\n";
  src += "  return t0";
  // The sum comes after the last declaration and reads each value, which keeps all of them alive
  // up to this point. It starts at 1 because t0 is already written.
  for (int i = 1; i < 13; ++i) src += " + t" + std::to_string(i);
  src += ";\n}\n";
  Compiled s = Compile(src, "vs", ShaderTarget::VS11);
  EXPECT_FALSE(s.ok);
  EXPECT_NE(std::string::npos, s.messages.find("error X4500")) << s.messages;
}

// A * B needs two constant registers and p * q two input registers, while a vs_1_1 instruction may
// read one of each kind. The compiler has to copy operands to temporaries first, and the result
// must stay the same.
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
  // p is all ones and q is (0, 1, 2, 3). In y the sum is 2*2 + 1*1 + 0.5 = 5.5.
  for (int i = 0; i < 4; ++i) in.v[0][i] = 1, in.v[1][i] = float(i);
  ShaderVertexOutput out = {};
  s.shader.RunVertices(&in, 1, k.c, 256, &out);
  ExpectNear4(out.position, {2.5f, 5.5f, 8.5f, 11.5f});
}

// Runs `body` as a vertex shader whose result goes to oT0, with a = v0 and b = v1.
struct VsRun {
  // Kept with the result so that the caller can check ok and print the messages.
  Compiled s;
  // Stays zero when the compile fails, so check s.ok before comparing it.
  float out[4] = {0, 0, 0, 0};
};

// The body is a list of complete statements that must assign o.t. No constant is set before the
// run, so globals should hold functions and static const values, not uniforms that need a value
// from outside. After a failed compile it returns without running the shader.
VsRun RunVs(const std::string& globals, const std::string& body) {
  VsRun r;
  std::string src = globals + "\nstruct O { float4 p : POSITION; float4 t : TEXCOORD0; };\n"
                    "O vs(float4 a : POSITION, float4 b : NORMAL) {\n  O o; o.p = a;\n" + body + "\n  return o;\n}\n";
  r.s = Compile(src, "vs", ShaderTarget::VS11);
  if (!r.s.ok) return r;
  ShaderVertexInput in = {};
  const float a[4] = {0.5f, -2, 3, 1}, b[4] = {4, 0.25f, -1, 2};
  std::memcpy(in.v[0], a, sizeof a);
  std::memcpy(in.v[1], b, sizeof b);
  Constants k;
  ShaderVertexOutput out = {};
  r.s.shader.RunVertices(&in, 1, k.c, 256, &out);
  std::memcpy(r.out, out.texCoord[0], sizeof r.out);
  return r;
}

// Unlike the row of the expression test, body holds whole statements that assign o.t.
struct Row {
  const char* body;
  float want[4];
};

// The ASSERT returns from this function only: after a row that does not compile the remaining rows
// are skipped, but the calling test goes on. ASSERT macros need a function returning void, so this
// one cannot return a result.
void RunRows(const std::string& globals, const Row* rows, size_t count, float tolerance) {
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(rows[i].body);
    VsRun r = RunVs(globals, rows[i].body);
    ASSERT_TRUE(r.s.ok) << r.s.messages;
    ExpectNear4(r.out, {rows[i].want[0], rows[i].want[1], rows[i].want[2], rows[i].want[3]}, tolerance);
  }
}

// a = (0.5, -2, 3, 1), b = (4, 0.25, -1, 2).
TEST(HlslLanguage, ControlFlowSelectsAndUnrolls) {
  // Loops have counts known at compile time, while conditions on a and b are decided when the
  // shader runs. The break row counts i = 0, 1, 2 and gives 3; the continue row adds 0 + 2 + 3 =
  // 5; the a.z loop is 3 * (1 + 2 + 3) = 18. The % operator keeps the sign of the left operand, so
  // -7 % 3 is -1.
  const Row rows[] = {
      {"if (a.x > b.x) o.t = a; else o.t = b;", {4, 0.25f, -1, 2}},
      {"o.t = b; if (a.z > b.z) { o.t.x = 9; o.t.w += 1; }", {9, 0.25f, -1, 3}},
      {"o.t = 0; if (a.x < 1) o.t.y = 5; else if (a.x < 2) o.t.y = 6; else o.t.y = 7;", {0, 5, 0, 0}},
      {"o.t = 0; for (int i = 0; i < 4; i++) o.t[i] = i * 2;", {0, 2, 4, 6}},
      {"float s = 0; for (int i = 1; i <= 3; ++i) { s += a.z * i; } o.t = s;", {18, 18, 18, 18}},
      {"float s = 0; for (int i = 0; i < 10; i++) { if (i == 3) break; s += 1; } o.t = s;", {3, 3, 3, 3}},
      {"float s = 0; for (int i = 0; i < 4; i++) { if (i == 1) continue; s += i; } o.t = s;", {5, 5, 5, 5}},
      {"float s = 0; int n = 3; while (n > 0) { s += b.y; n -= 1; } o.t = s;", {0.75f, 0.75f, 0.75f, 0.75f}},
      {"float s = 1; int n = 0; do { s *= 2; n++; } while (n < 3); o.t = s;", {8, 8, 8, 8}},
      {"float s = 0; [unroll] for (int i = 0; i < 2; i++) for (int j = 0; j < 3; j++) s += 1; o.t = s;",
       {6, 6, 6, 6}},
      {"const bool on = false; o.t = on ? a : b;", {4, 0.25f, -1, 2}},
      {"o.t = a.x > 0 ? (a.y > 0 ? 1 : 2) : 3;", {2, 2, 2, 2}},
      {"o.t = float4(7 % 3, -7 % 3, a.z % 2, b.x % 3);", {1, -1, 1, 1}},
  };
  RunRows("", rows, sizeof rows / sizeof rows[0], 1e-4f);
}

TEST(HlslLanguage, ReturnsUnderConditionsOfInlinedFunctions) {
  // Pick depends on run-time input and returns on both branches, so the result is a choice between
  // two values. In First the condition is on the loop counter, so it is settled while unrolling:
  // the third pass returns v[2], which is -1 for b, and the final return 0 is not reached.
  const char* globals = "float Pick(float x) { if (x > 0) return x * 2; else return -x; }\n"
                        "float First(float4 v) { for (int i = 0; i < 4; i++) { if (i == 2) return v[i]; } return 0; }";
  const Row rows[] = {
      {"o.t = float4(Pick(a.x), Pick(a.y), Pick(a.z), Pick(b.z));", {1, 2, 6, 1}},
      {"o.t = First(b);", {-1, -1, -1, -1}},
  };
  RunRows(globals, rows, sizeof rows / sizeof rows[0], 1e-4f);
}

TEST(HlslLanguage, IntrinsicsMatricesAndArrays) {
  // Matrix initializers are listed row by row. Swap exchanges x and y: (0.5, -2, 3) times Swap is
  // (-2, 0.5, 3).
  const char* globals =
      "static const float Weights[3] = {0.25, 0.5, 0.25};\n"
      "static const float2 Offsets[2] = {float2(1, 2), float2(3, 4)};\n"
      "static const float3x3 Swap = {0, 1, 0, 1, 0, 0, 0, 0, 1};\n";
  // The C++ twin of the shader's pi, used as the expected value in the last row.
  const float pi = 3.14159265f;
  // The arguments 30 and -7 lie outside one period, so sine and cosine must hold beyond -pi to pi,
  // both for run-time input and for a literal. The Weights row gives 0.25*0.5 - 0.5*2 + 0.25*3 =
  // -0.125. Casting the 3x3 matrix to 2x2 keeps the upper left corner, {1, 2, 4, 5}, so x is 0.5*1
  // - 2*4 = -7.5.
  const Row rows[] = {
      {"o.t = float4(sin(a.x), cos(a.x), sin(a.y), cos(a.z));",
       {std::sin(0.5f), std::cos(0.5f), std::sin(-2.0f), std::cos(3.0f)}},
      {"o.t = float4(sin(10.0 * a.z), cos(-7.0), sin(3.14159265 / 2), 0);", {std::sin(30.0f), std::cos(-7.0f), 1, 0}},
      {"o.t = float4(exp(a.x), log(b.x), floor(a.y + 0.5), ceil(b.y));", {std::exp(0.5f), std::log(4.0f), -2, 1}},
      {"o.t = float4(distance(a.xy, b.xy), step(1, a.z), step(1, a.x), smoothstep(0, 1, 0.25));",
       {std::sqrt(3.5f * 3.5f + 2.25f * 2.25f), 1, 0, 0.15625f}},
      {"float s = 0; for (int i = 0; i < 3; i++) s += Weights[i] * a[i]; o.t = s;", {-0.125f, -0.125f, -0.125f, -0.125f}},
      {"o.t = float4(Offsets[1], Offsets[0]);", {3, 4, 1, 2}},
      {"o.t = float4(mul(a.xyz, Swap), 0);", {-2, 0.5f, 3, 0}},
      {"float2x2 m = float2x2(a.xy, b.xy); float2x2 n = mul(m, m); o.t = float4(n[0], n[1]);",
       {0.5f * 0.5f + -2 * 4, 0.5f * -2 + -2 * 0.25f, 4 * 0.5f + 0.25f * 4, 4 * -2 + 0.25f * 0.25f}},
      {"float2x2 m = float2x2(a.xy, b.xy); float2x2 t = transpose(m) * 2 + m; o.t = float4(t[0], t[1]);",
       {1.5f, 6, 0, 0.75f}},
      {"float2x2 m = float2x2(1, 2, 3, 4); o.t = float4(mul(m, float2(1, 1)), mul(float2(1, 1), m));",
       {3, 7, 4, 6}},
      {"o.t = float4(mul(a.xy, (float2x2)float3x3(1, 2, 3, 4, 5, 6, 7, 8, 9)), 0, pi);", {-7.5f, -9, 0, pi}},
  };
  // The shader needs its own pi, because the C++ constant is not visible in the source text.
  RunRows(std::string(globals) + "static const float pi = 3.14159265;\n", rows, sizeof rows / sizeof rows[0],
          5e-4f);
}

// An index made from an unrolled loop counter counts as constant. Arrays take consecutive
// registers: three for Colors and two times four for Bones.
TEST(HlslLanguage, UniformArraysReadWithConstantIndices) {
  const char* src = "float4 Colors[3];\nfloat4x4 Bones[2];\n"
                    "float4 vs(float4 p : POSITION) : POSITION {\n"
                    "  float4 s = 0;\n"
                    "  for (int i = 0; i < 3; i++) s += Colors[i] * (i + 1);\n"
                    "  return s + mul(p, Bones[1]);\n}\n";
  Compiled s = Compile(src, "vs", ShaderTarget::VS11);
  ASSERT_TRUE(s.ok) << s.messages;
  ASSERT_EQ(2u, s.code.constants.size());
  EXPECT_EQ(3u, s.code.constants[0].count);
  EXPECT_EQ(8u, s.code.constants[1].count);
  Constants k;
  // The values fill registers four at a time, so Colors[i] has a 1 in component i and the loop
  // sums to (1, 2, 3, 0).
  k.Set(s, 0, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0});
  // Bones[1] = identity scaled by 2 (column registers of the second matrix).
  const unsigned base = s.code.constants[1].reg + 4;
  // Sets only the diagonal; the result counts on the other elements being zero.
  for (int c = 0; c < 4; ++c) k.c[base + unsigned(c)][c] = 2;
  ShaderVertexInput in = {};
  const float p[4] = {1, 2, 3, 1};
  std::memcpy(in.v[0], p, sizeof p);
  ShaderVertexOutput out = {};
  s.shader.RunVertices(&in, 1, k.c, 256, &out);
  // The loop's sum (1, 2, 3, 0) plus p * 2 = (2, 4, 6, 2). Reading Bones[0] instead would lose the
  // second part.
  ExpectNear4(out.position, {1 + 2, 2 + 4, 3 + 6, 2});
}

TEST(HlslLanguage, UnsupportedConstructsAreErrorsWithTheirLine) {
  struct Case {
    const char* body;
    const char* message;
  };
  // Each body declares s because the shared ending returns it. Rows that end in "test.fx(4," pin
  // down the line but leave the column and the wording open.
  const Case cases[] = {
      {"  float4 s = 0;\n  for (int i = 0; i < 1000; i++) s += 1;\n", "test.fx(4,3): error X3511:"},
      {"  float4 s = 0;\n  if (p.x > 0) return p;\n", "test.fx(4,3): error X3001: a return under a condition"},
      {"  float4 s = 0;\n  for (int i = 0; i < 3; i++) { if (p.x > i) break; }\n", "test.fx(4,"},
      {"  float4 s = 0;\n  s = s[p.x];\n", "test.fx(4,10): error X3001: indices must be compile-time constants"},
      {"  float4 s = 0;\n  break;\n", "test.fx(4,3): error X3001: break outside a loop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    std::string src = std::string("float4 vs(float4 p : POSITION) : POSITION {\n\n") + c.body + "  return s;\n}\n";
    Compiled s = Compile(src, "vs", ShaderTarget::VS11);
    EXPECT_FALSE(s.ok);
    EXPECT_NE(std::string::npos, s.messages.find(c.message)) << s.messages;
  }
}

// A sampler answering (u, v, stage / 4, 1).
class CoordSampler : public platform::d3d9::IShaderSampler {
 public:
  std::vector<int> stages;
  void Sample(int stage, platform::d3d9::ShaderTextureKind, int count, bool, const float (*coords)[4], const float*,
              float (*rgba)[4]) override {
    stages.push_back(stage);
    for (int i = 0; i < count; ++i) {
      rgba[i][0] = coords[i][0];
      rgba[i][1] = coords[i][1];
      // Stage 1 answers 0.25, so blue tells the two samplers apart while staying within 0 to 1.
      rgba[i][2] = float(stage) / 4;
      rgba[i][3] = 1;
    }
  }
};

// Runs one pixel with fixed inputs: uv = (0.25, 0.5), the second coordinate set = (0.125, 0.75,
// 0.5) and a diffuse of 0.5 throughout. The expected colors in the tests below are worked out from
// these, so a change here changes them too. Pass only a shader that compiled.
ShaderPixelOutput RunPs(const Compiled& s, const Constants& k, CoordSampler* sampler) {
  ShaderPixelInput in = {};
  in.texCoord[0][0] = 0.25f, in.texCoord[0][1] = 0.5f;
  // The third component does not matter to a 2D sample, but the crd shader reads it as a color: 0
  // * 0.5 + 0.5 * 0.5 = 0.25 in blue.
  in.texCoord[1][0] = 0.125f, in.texCoord[1][1] = 0.75f, in.texCoord[1][2] = 0.5f;
  for (int i = 0; i < 4; ++i) in.color[0][i] = 0.5f;
  ShaderPixelParams params;
  params.constants = k.c;
  // The ps_1_x profiles have eight constant registers, c0 to c7.
  params.constantCount = 8;
  ShaderPixelOutput out = {};
  s.shader.RunPixels(&in, 1, false, params, sampler, &out);
  return out;
}

TEST(HlslLanguage, PixelShaders1xSampleMixAndShift) {
  const char* src = R"(
texture T;
sampler Base = sampler_state { Texture = <T>; };
sampler Detail = sampler_state { Texture = <T>; };
float4 Tint = {1, 0.5, 0.25, 1};
float4 ps(float2 uv : TEXCOORD0, float3 uv1 : TEXCOORD1, float4 diffuse : COLOR0) : COLOR {
  float4 d = tex2D(Detail, uv1);
  float4 b = tex2D(Base, uv);
  return lerp(b, d, 0.5) * diffuse * Tint * 2;
}
float4 crd(float2 uv : TEXCOORD0, float4 uv1 : TEXCOORD1) : COLOR {
  return tex2D(Base, uv) * 0.5 + uv1 * 0.5;
}
)";
  struct Target {
    ShaderTarget target;
    DWORD version;
  };
  // The same source must give the same colors on each target. The upper half 0xFFFF of the token
  // marks a pixel shader, the lower half holds major and minor version, so 0x0104 is 1.4.
  for (Target t : {Target{ShaderTarget::PS11, 0xFFFF0101u}, Target{ShaderTarget::PS13, 0xFFFF0103u},
                   Target{ShaderTarget::PS14, 0xFFFF0104u}}) {
    SCOPED_TRACE(t.version);
    Compiled s = Compile(src, "ps", t.target);
    ASSERT_TRUE(s.ok) << s.messages;
    EXPECT_EQ(t.version, s.code.tokens[0]);
    ASSERT_EQ(2u, s.code.samplers.size());
    // The samplers take the stages of their coordinate sets.
    EXPECT_EQ(0u, s.code.samplers[0].sampler);
    // Base is variable 1 and gets stage 0 through TEXCOORD0, although Detail is sampled first.
    // This differs from ps_2_0, where the first use decides.
    EXPECT_EQ(1, s.code.samplers[0].variable);
    EXPECT_EQ(1u, s.code.samplers[1].sampler);
    EXPECT_EQ(2, s.code.samplers[1].variable);
    Constants k;
    k.Set(s, 3, {1, 0.5f, 0.25f, 1});
    CoordSampler sampler;
    ShaderPixelOutput out = RunPs(s, k, &sampler);
    // base = (0.25, 0.5, 0, 1), detail = (0.125, 0.75, 0.25, 1); mix * 0.5 * tint * 2
    ExpectNear4(out.color[0], {0.1875f, 0.3125f, 0.03125f, 1}, 2e-3f);

    // The second entry point of the same source uses one coordinate set for sampling and the other
    // directly as a color. In green that is 0.5 * 0.5 + 0.75 * 0.5 = 0.625.
    Compiled c = Compile(src, "crd", t.target);
    ASSERT_TRUE(c.ok) << c.messages;
    CoordSampler sampler2;
    ShaderPixelOutput o2 = RunPs(c, k, &sampler2);
    // ps_1_4 texcrd writes w = 1, texcoord in ps_1_1..1_3 also reads w as 1.
    ExpectNear4(o2.color[0], {0.1875f, 0.625f, 0.25f}, 2e-3f);
  }
}

TEST(HlslLanguage, PixelShader1xLimitsAreErrorsWithTheirLine) {
  struct Case {
    ShaderTarget target;
    const char* body;
    const char* message;
  };
  const char* header = "sampler S;\nfloat4 ps(float2 uv : TEXCOORD0, float4 c : COLOR0) : COLOR {\n";
  // The factor 3 fails because ps_1_x constants are limited to -1 to 1. The loop unrolls to nine
  // multiply-and-add steps, more than the eight arithmetic instructions of ps_1_1; that row asks
  // only for the error number, not for a position.
  const Case cases[] = {
      {ShaderTarget::PS11, "  float2 q = uv * 0.5;\n  return tex2D(S, q);\n",
       "test.fx(4,10): error X3001: tex2D in ps_1_x needs an unmodified TEXCOORDn input"},
      {ShaderTarget::PS11, "  float4 x = c;\n  return x / c;\n", "test.fx(4,"},
      {ShaderTarget::PS11, "  float4 x = c;\n  return x * 3;\n", "test.fx(4,12): error X4500: ps_1_x constants"},
      {ShaderTarget::PS11, "  float4 x = c;\n  return max(x, 0.25);\n", "test.fx(4,10): error X4500: max is not available"},
      {ShaderTarget::PS11,
       "  float4 x = c;\n  for (int i = 0; i < 9; i++) x = x * c + 0.125;\n  return x;\n", "error X4500"},
      {ShaderTarget::PS11, "  float4 x = c;\n  return x.x < 0.5 ? c : tex2D(S, uv);\n", "test.fx(4,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    Compiled s = Compile(std::string(header) + c.body + "}\n", "ps", c.target);
    EXPECT_FALSE(s.ok);
    EXPECT_NE(std::string::npos, s.messages.find(c.message)) << s.messages;
  }
  // Within the profile: cmp exists from ps_1_2 on.
  Compiled ok = Compile(std::string(header) + "  return c.x < 0.75 ? c : tex2D(S, uv);\n}\n", "ps", ShaderTarget::PS12);
  ASSERT_TRUE(ok.ok) << ok.messages;
  Constants k;
  CoordSampler sampler;
  // c.x is 0.5, below 0.75, so the diffuse color must come back. The other branch would give
  // (0.25, 0.5, 0, 1), so a reversed choice is seen.
  ExpectNear4(RunPs(ok, k, &sampler).color[0], {0.5f, 0.5f, 0.5f, 0.5f}, 2e-3f);
}

}  // namespace

namespace {

// The two ways to kill a pixel are tried separately, one on red and one on green, in a single
// shader.
TEST(HlslLanguage, DiscardAndClipKillPixels) {
  const char* src = "float4 ps(float4 c : COLOR0) : COLOR {\n"
                    "  if (c.r < 0.5) discard;\n"
                    "  clip(c.g - 0.25);\n"
                    "  return c;\n}\n";
  Compiled s = Compile(src, "ps", ShaderTarget::PS20);
  ASSERT_TRUE(s.ok) << s.messages;
  struct Row {
    float r, g;
    bool killed;
  };
  // The last row sits on both limits and must survive: 0.5 < 0.5 is false, and clip kills only
  // below zero, while 0.25 - 0.25 is exactly 0.
  const Row rows[] = {{0.75f, 0.5f, false}, {0.25f, 0.5f, true}, {0.75f, 0.125f, true}, {0.5f, 0.25f, false}};
  for (const Row& row : rows) {
    // A number that identifies the row: 75.5 stands for r = 0.75, g = 0.5.
    SCOPED_TRACE(row.r * 100 + row.g);
    ShaderPixelInput in = {};
    in.color[0][0] = row.r, in.color[0][1] = row.g, in.color[0][3] = 1;
    Constants k;
    ShaderPixelParams params;
    params.constants = k.c;
    params.constantCount = 32;
    ShaderPixelOutput out = {};
    // No sampler is passed, as this shader samples nothing.
    s.shader.RunPixels(&in, 1, false, params, nullptr, &out);
    EXPECT_EQ(row.killed, out.killed);
    // The color of a killed pixel is not compared.
    if (!row.killed) ExpectNear4(out.color[0], {row.r, row.g, 0, 1});
  }
  // Other targets must refuse with an error at the clip call instead of compiling a shader that
  // kills nothing.
  for (ShaderTarget t : {ShaderTarget::VS11, ShaderTarget::PS11}) {
    Compiled bad = Compile("float4 f(float4 c : COLOR0) : COLOR {\n  clip(c);\n  return c;\n}\n", "f", t);
    EXPECT_FALSE(bad.ok);
    EXPECT_NE(std::string::npos, bad.messages.find("test.fx(2,3): error X3001: discard and clip are supported in ps_2_0 only"))
        << bad.messages;
  }
}

}  // namespace

namespace {

// R is row_major and keeps a row in each register; C uses the default layout and keeps a column in
// each, so both take two registers. The product with the transpose must compile for such a
// parameter too, but its row is multiplied by 0 and does not affect the position.
TEST(HlslLanguage, ParameterMatricesOfEveryLayout) {
  const char* src = "row_major float2x3 R;\nfloat3x2 C;\n"
                    "float4 vs(float4 p : POSITION) : POSITION {\n"
                    "  float3x3 m = mul(transpose(R), R);\n"
                    "  return float4(mul(R, p.xyz), mul(p.xyz, C)) + float4(m[2], 0) * 0;\n}\n";
  Compiled s = Compile(src, "vs", ShaderTarget::VS11);
  ASSERT_TRUE(s.ok) << s.messages;
  Constants k;
  // Rows have three values, so a fourth is added to fill each register.
  k.Set(s, 0, {1, 2, 3, 0, 4, 5, 6, 0});  // rows
  k.Set(s, 1, {1, 0, 1, 0, 0, 1, 1, 0});  // columns
  ShaderVertexInput in = {};
  const float p[4] = {1, 2, 3, 1};
  std::memcpy(in.v[0], p, sizeof p);
  ShaderVertexOutput out = {};
  s.shader.RunVertices(&in, 1, k.c, 256, &out);
  // R times p gives 1 + 4 + 9 = 14 and 4 + 10 + 18 = 32; p times the columns of C gives 1 + 3 = 4
  // and 2 + 3 = 5. Confusing rows with columns in either matrix changes these numbers.
  ExpectNear4(out.position, {14, 32, 4, 5});
}

}  // namespace
