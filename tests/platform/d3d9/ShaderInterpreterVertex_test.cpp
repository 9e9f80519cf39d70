// The interpreter on vs_1_1: each instruction, swizzles, negation, masks, def, a0-relative
// constants, the outputs, batches, and built-in vertex shaders against references.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/shaders/amb_diffuse_2_lights_vsh.h"
#include "engine/core/shaders/diffuse_vsh.h"
#include "platform/d3d9/ShaderInterpreter.h"
#include "tools/shasm/Assembler.h"

namespace {

using namespace platform::d3d9;

const float kInf = std::numeric_limits<float>::infinity();

// Problems are reported with EXPECT because gtest's ASSERT macros cannot be used in a function
// that returns a value. Callers therefore still get a shader after a failure, possibly an empty
// one, and have to check it before they rely on it.
CompiledShader Build(const std::string& source) {
  std::vector<uint32_t> tokens;
  std::string error;
  CompiledShader shader;
  EXPECT_TRUE(shasm::Assemble(source, &tokens, &error)) << error << "\n" << source;
  // Without tokens there is nothing to compile. The failure is already recorded, and the caller
  // gets a shader that was never compiled.
  if (tokens.empty()) return shader;
  EXPECT_TRUE(shader.CompileTokens(tokens.data(), tokens.size(), &error)) << error << "\n" << source;
  return shader;
}

// v0 is the position (passed to oPos), v1 a second input; the result goes to oT0.
// r1 holds a copy of v1, as vs_1_1 reads one input register per instruction.
const char kPrologue[] = "vs_1_1\ndcl_position v0\ndcl_normal v1\nmov oPos, v0\nmov r1, v1\n";

// A full set of 256 registers shared by the cases. Rows without a value here are zero, apart from
// c255, so changing a row means recalculating the expected values that use it.
struct Constants {
  float c[256][4] = {};
  Constants() {
    const float rows[][4] = {
        {0.5f, 1.5f, -2, 4},        // c0
        {10, 20, 30, 40},           // c1
        {2.5f, 1.7f, -0.5f, 10},    // c2
        {0.5f, 0.8f, 0, 2},         // c3: lit input
        {9, 2, 3, 9},               // c4
        {9, 5, 9, 7},               // c5
        {1.25f, -0.25f, 3, 0},      // c6
        {-1, -1, -1, -1},           // c7 (a def overrides it)
        {1, 2, 3, 4},               // c8..c11: a matrix
        {5, 6, 7, 8},
        {-1, 0, 1, 0.5f},
        {0, 0, 2, 1},
        {-0.5f, 0, 0, 0},           // c12: lit with a negative N.L
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i)
      for (int k = 0; k < 4; ++k) c[i][k] = rows[i][k];
    // c255 becomes (255, 256, 257, 258), which marks the last valid register for the a0 cases at
    // the upper edge.
    for (int k = 0; k < 4; ++k) c[255][k] = 255.0f + float(k);
  }
};

// The body is appended to the prologue and has to leave its result in oT0. A constantCount other
// than 0 hides the registers from that number on, although the array still holds data there.
struct VertexCase {
  const char* body;
  float expect[4];
  unsigned constantCount;  // 0: all 256
};

// The tolerance grows with the expected value: for 8 it is 1e-5 * 9 = 9e-5, and for 0 it is 1e-5.
void ExpectNear(const float* got, const float* want, float tol = 1e-5f) {
  for (int k = 0; k < 4; ++k) {
    // These two need an exact match. The difference of two infinities is NaN, and a tolerance
    // scaled by FLT_MAX would accept almost any number.
    if (std::isinf(want[k]) || want[k] == -FLT_MAX) {
      EXPECT_EQ(want[k], got[k]) << "component " << k;
    } else {
      EXPECT_NEAR(want[k], got[k], tol * (1.0f + std::fabs(want[k]))) << "component " << k;
    }
  }
}

// Some rows traced: expp of 2.5 gives 2^2 = 4, the fraction 0.5, then 2^2.5 = 5.656854. logp of 10
// gives the exponent 3, the mantissa 1.25 and log2(10). lit on c3 raises 0.8 to the power 2, so z
// is 0.64. The first m4x4 component is v0 . c8 = 1 - 4 + 9 + 2 = 8. The dst row copies c5 to r2
// first, as vs_1_1 reads one constant register per instruction. Components outside a write mask
// expect 0, since outputs start at zero.
TEST(ShaderInterpreterVertex, InstructionsAndModifiers) {
  // v0 = (1, -2, 3, 0.5), v1 = (0.25, 4, -1, 2); expected values worked out by hand.
  const VertexCase cases[] = {
      {"mov oT0, v1", {0.25f, 4, -1, 2}, 0},
      {"add oT0, v0, r1", {1.25f, 2, 2, 2.5f}, 0},
      {"sub oT0, v0.wzyx, r1", {0.25f, -1, -1, -1}, 0},
      {"mul oT0, v0, -r1", {-0.25f, 8, 3, -1}, 0},
      {"mad oT0, v0, r1, c0", {0.75f, -6.5f, -5, 5}, 0},
      {"mov oT0, c1\nmov oT0.xz, -v0", {-1, 20, -3, 40}, 0},
      {"mov oT0, v0.y", {-2, -2, -2, -2}, 0},
      {"mov oT0, v0.xy", {1, -2, -2, -2}, 0},  // a short swizzle repeats its last letter
      {"dp3 oT0, v0, r1", {-10.75f, -10.75f, -10.75f, -10.75f}, 0},
      {"dp4 oT0, v0, r1", {-9.75f, -9.75f, -9.75f, -9.75f}, 0},
      {"rcp oT0, v1.y", {0.25f, 0.25f, 0.25f, 0.25f}, 0},
      {"rcp oT0, c6.w", {kInf, kInf, kInf, kInf}, 0},
      {"rsq oT0, v1.y", {0.5f, 0.5f, 0.5f, 0.5f}, 0},
      {"rsq oT0, -v1.y", {0.5f, 0.5f, 0.5f, 0.5f}, 0},  // of the absolute value
      {"rsq oT0, c6.w", {kInf, kInf, kInf, kInf}, 0},
      {"rcp oT0, v1", {0.5f, 0.5f, 0.5f, 0.5f}, 0},  // scalar ops read .w
      {"min oT0, v0, r1", {0.25f, -2, -1, 0.5f}, 0},
      {"max oT0, v0, r1", {1, 4, 3, 2}, 0},
      {"slt oT0, v0, r1", {0, 1, 0, 1}, 0},
      {"sge oT0, v0, r1", {1, 0, 1, 0}, 0},
      {"sge oT0, v0, v0", {1, 1, 1, 1}, 0},
      {"exp oT0, v1.w", {4, 4, 4, 4}, 0},
      {"log oT0, v1.y", {2, 2, 2, 2}, 0},
      {"log oT0, -v1.y", {2, 2, 2, 2}, 0},
      {"log oT0, c6.w", {-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX}, 0},
      {"expp oT0, c2.x", {4, 0.5f, 5.656854f, 1}, 0},
      {"logp oT0, c2.w", {3, 1.25f, 3.321928f, 1}, 0},
      {"lit oT0, c3", {1, 0.5f, 0.64f, 1}, 0},
      {"lit oT0, c12", {1, 0, 0, 1}, 0},
      {"mov r2, c5\ndst oT0, c4, r2", {1, 10, 3, 7}, 0},
      {"frc oT0.xy, c6", {0.25f, 0.75f, 0, 0}, 0},
      {"m4x4 oT0, v0, c8", {8, 18, 2.25f, 6.5f}, 0},
      {"m4x3 oT0.xyz, v0, c8", {8, 18, 2.25f, 0}, 0},
      {"m3x4 oT0, v0, c8", {6, 14, 2, 6}, 0},
      {"m3x3 oT0.xyz, v0, c8", {6, 14, 2, 0}, 0},
      {"m3x2 oT0.xy, v0, c8", {6, 14, 0, 0}, 0},
      {"m3x3 oT0.xyz, v0, -c8", {-6, -14, -2, 0}, 0},
      // def values take precedence over the caller's constants.
      {"def c7, 1, 2, 3, 4\nmov oT0, c7", {1, 2, 3, 4}, 0},
      // a0 is floored: 1.7 -> 1, -0.5 -> -1.
      {"mov a0.x, c2.y\nmov oT0, c[a0.x + 8]", {5, 6, 7, 8}, 0},
      {"mov a0.x, c2.z\nmov oT0, c[a0.x + 9]", {1, 2, 3, 4}, 0},
      {"mov a0.x, c2.y\nm4x4 oT0, v0, c[a0.x + 7]", {8, 18, 2.25f, 6.5f}, 0},
      {"def c9, 7, 7, 7, 7\nmov a0.x, c2.y\nmov oT0, c[a0.x + 8]", {7, 7, 7, 7}, 0},
      // Out-of-range relative reads give zero, below 0 and at 256.
      {"mov a0.x, c2.z\nmov oT0, c[a0.x]", {0, 0, 0, 0}, 0},
      {"mov a0.x, c2.y\nmov oT0, c[a0.x + 254]", {255, 256, 257, 258}, 0},
      {"mov a0.x, c2.y\nmov oT0, c[a0.x + 255]", {0, 0, 0, 0}, 0},
      {"mov a0.x, c1.x\nmov oT0, c[a0.x + 250]", {0, 0, 0, 0}, 0},
      // A non-finite a0 (1/0, and inf - inf) addresses nothing.
      {"rcp r2.x, c6.w\nmov a0.x, r2.x\nmov oT0, c[a0.x + 1]", {0, 0, 0, 0}, 0},
      {"rcp r2.x, c6.w\nadd r2.x, r2.x, -r2.x\nmov a0.x, r2.x\nmov oT0, c[a0.x + 1]", {0, 0, 0, 0}, 0},
      // Registers beyond the constants the caller passed read zero.
      {"mov oT0, c8", {0, 0, 0, 0}, 8},
      {"mov a0.x, c2.y\nmov oT0, c[a0.x + 7]", {0, 0, 0, 0}, 8},
      // Temporaries start at zero.
      {"add oT0, r3, v1", {0.25f, 4, -1, 2}, 0},
      {"mov r1, r3\nmov oT0, r1", {0, 0, 0, 0}, 0},
      {"mov r0, v0\nmov r0.yw, v1\nmul oT0, r0, c0", {0.5f, 6, -6, 8}, 0},
  };
  Constants k;
  ShaderVertexInput in = {};
  const float v0[4] = {1, -2, 3, 0.5f}, v1[4] = {0.25f, 4, -1, 2};
  for (int c = 0; c < 4; ++c) in.v[0][c] = v0[c], in.v[1][c] = v1[c];
  for (const VertexCase& row : cases) {
    SCOPED_TRACE(row.body);
    CompiledShader s = Build(std::string(kPrologue) + row.body + "\n");
    // After a failed Build there is nothing useful to run, so the test stops here with the body in
    // the trace.
    ASSERT_TRUE(s.IsVertexShader());
    ShaderVertexOutput out = {};
    // With a count of 8, c8 reads as zero although k.c holds (1, 2, 3, 4) there; the count decides
    // and not the memory behind the pointer.
    s.RunVertices(&in, 1, k.c, row.constantCount ? row.constantCount : 256, &out);
    ExpectNear(out.texCoord[0], row.expect);
    // The prologue's copy to oPos has to survive whatever the body does.
    ExpectNear(out.position, v0);
  }
}

TEST(ShaderInterpreterVertex, OutputsAndWhatTheShaderReportsAboutThem) {
  CompiledShader s = Build(std::string(kPrologue) +
                           "mov oD0, v1\nmov oD1, -v1\nmov oT7, v0.x\nmov oFog, v1.y\nmov oPts, v1.w\n");
  // Colour and coordinate bits follow on from the first of their group: oD1 is the oD0 bit shifted
  // by 1, and oT7 is the oT0 bit shifted by 7. Equality also rules out extra bits, such as one for
  // oT0, which is not written.
  EXPECT_EQ(unsigned(kShaderOutPosition | kShaderOutFog | kShaderOutPointSize | kShaderOutColor0 |
                     (kShaderOutColor0 << 1) | (kShaderOutTexCoord0 << 7)),
            s.OutputsWritten());
  // One bit per input register: v0 and v1 give 1 + 2 = 3.
  EXPECT_EQ(3u, s.InputsRead());
  ASSERT_EQ(2u, s.InputDecls().size());
  EXPECT_EQ(0, s.InputDecls()[0].reg);
  EXPECT_EQ(0, s.InputDecls()[0].usage);  // position
  EXPECT_EQ(1, s.InputDecls()[1].reg);
  EXPECT_EQ(3, s.InputDecls()[1].usage);  // normal
  ShaderVertexInput in = {};
  for (int c = 0; c < 4; ++c) in.v[0][c] = float(c + 1), in.v[1][c] = float(10 * (c + 1));
  ShaderVertexOutput out;
  std::memset(&out, 0x7f, sizeof out);  // every field must be written
  // The shader reads no constants, so a null pointer with a count of 0 has to be enough.
  s.RunVertices(&in, 1, nullptr, 0, &out);
  const float d0[4] = {10, 20, 30, 40}, d1[4] = {-10, -20, -30, -40}, t7[4] = {1, 1, 1, 1};
  const float zero[4] = {0, 0, 0, 0};
  ExpectNear(out.color[0], d0);
  ExpectNear(out.color[1], d1);
  ExpectNear(out.texCoord[7], t7);
  // The shader never writes oT0. It must still come out as zero and not as the 0x7f filling.
  ExpectNear(out.texCoord[0], zero);
  // oFog and oPts are single floats that take the one component selected: v1.y = 20 and v1.w = 40.
  EXPECT_EQ(20.0f, out.fog);
  EXPECT_EQ(40.0f, out.pointSize);
}

TEST(ShaderInterpreterVertex, RefusesWhatTheValidatorRefuses) {
  CompiledShader s;
  std::string error;
  // No oPos: the validator's rule.
  std::vector<uint32_t> tokens;
  // The assembler applies the rule itself, so it cannot produce the stream needed below. The next
  // array therefore spells out the same program word by word.
  ASSERT_FALSE(shasm::Assemble("vs_1_1\ndcl_position v0\nmov oD0, v0\n", &tokens, &error));
  const DWORD noPos[] = {0xfffe0101, 0x0000001f, 0x80000000, 0x900f0000,
                         0x00000001, 0xd00f0000, 0x90e40000, 0x0000ffff};
  EXPECT_FALSE(s.CompileTokens(noPos, sizeof noPos / sizeof noPos[0], &error));
  EXPECT_FALSE(error.empty());
  // A failed compile has to leave the object in a state it can report as invalid.
  EXPECT_FALSE(s.IsValid());
  // A truncated stream.
  EXPECT_FALSE(s.CompileTokens(noPos, 3, &error));
  // An empty shader writes zero outputs.
  ShaderVertexInput in = {};
  ShaderVertexOutput out;
  std::memset(&out, 0x7f, sizeof out);
  // Both compiles failed, so there is no program to run, and yet the output has to be overwritten.
  s.RunVertices(&in, 1, nullptr, 0, &out);
  EXPECT_EQ(0.0f, out.position[0]);
}

// Reference of diffuse.vsh in double precision.
void DiffuseReference(const float pos[4], const float normal[4], const float uv[2], const float c[][4],
                      float oPos[4], float oD0[4], float oT1[3], float oT2[3]) {
  double world[3], n[3], l[3];
  // Matrices are stored one row per register, so a component of the result is the dot product of
  // the position with one register, just as dp4 works.
  for (int r = 0; r < 4; ++r) {
    double s = 0;
    for (int k = 0; k < 4; ++k) s += double(pos[k]) * c[r][k];
    oPos[r] = float(s);
  }
  // Only c4 to c6 are needed, because the w of a world position is not used. The normal goes
  // through the same rows with its own w; the test sets that to 0, which keeps the translation out
  // of it.
  for (int r = 0; r < 3; ++r) {
    world[r] = n[r] = 0;
    for (int k = 0; k < 4; ++k) world[r] += double(pos[k]) * c[4 + r][k], n[r] += double(normal[k]) * c[4 + r][k];
    // This vector runs from the surface point to the light position in c21.
    l[r] = c[21][r] - world[r];
  }
  const double ll = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
  const double nl = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  double dot = 0;
  for (int r = 0; r < 3; ++r) {
    // The order within this line matters: both vectors are divided by their length before their
    // product is added to dot.
    l[r] /= ll, n[r] /= nl, dot += l[r] * n[r];
    // Packs a component from [-1, 1] into [0, 1]; 0.8 becomes 0.9, for example.
    oT1[r] = float(l[r] * 0.5 + 0.5), oT2[r] = float(n[r] * 0.5 + 0.5);
  }
  // The dot product is not clamped, so a surface facing away from the light expects a negative
  // colour.
  for (int k = 0; k < 4; ++k) oD0[k] = float(dot);
  (void)uv;
}

TEST(ShaderInterpreterVertex, DiffuseShaderMatchesAReferenceOverABatch) {
  CompiledShader s;
  std::string error;
  ASSERT_TRUE(s.CompileTokens(kShader_diffuse_vsh, kShader_diffuse_vsh_length, &error)) << error;
  float c[32][4] = {};
  // c0-c3: a transposed world x view x projection; c4-c7: a transposed world.
  const float wvp[4][4] = {{1.2f, 0, 0.1f, 0}, {0, 1.6f, 0, 0.3f}, {0, 0, 1.001f, 1}, {0, 0, -0.1f, 0}};
  // The upper 3x3 part is a pure rotation, as 0.8 and 0.6 give unit rows, and the last column
  // moves the point by (2, -1, 0.5).
  const float world[4][4] = {{0.8f, -0.6f, 0, 2}, {0.6f, 0.8f, 0, -1}, {0, 0, 1, 0.5f}, {0, 0, 0, 1}};
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 4; ++k) c[r][k] = wvp[r][k], c[4 + r][k] = world[r][k];
  // The reference does not read c12 and c13; its 0.5 is written into the code. Changing these
  // values would therefore affect only the shader's side.
  for (int k = 0; k < 4; ++k) c[12][k] = 1, c[13][k] = 0.5f;
  c[21][0] = 3, c[21][1] = 4, c[21][2] = -5;
  const int kCount = 7;  // more than one lane group, and a partial one
  ShaderVertexInput in[kCount] = {};
  for (int i = 0; i < kCount; ++i) {
    // Runs from -2 to 2.2 over the seven vertices, so positions and normals differ and results put
    // in the wrong place are noticed.
    const float t = float(i) * 0.7f - 2.0f;
    const float p[4] = {t, 1.0f - t * t * 0.1f, 0.5f * t + 1, 1};
    // The length is sqrt(1 + 0.09), about 1.044. The normal is deliberately not of unit length, so
    // a shader that skipped normalising would not match.
    const float n[4] = {std::cos(t), std::sin(t), 0.3f, 0};
    for (int k = 0; k < 4; ++k) in[i].v[0][k] = p[k], in[i].v[1][k] = n[k];
    in[i].v[2][0] = t, in[i].v[2][1] = -t;
  }
  ShaderVertexOutput out[kCount];
  s.RunVertices(in, kCount, c, 32, out);
  for (int i = 0; i < kCount; ++i) {
    SCOPED_TRACE(i);
    float pos[4], d0[4], t1[3], t2[3];
    DiffuseReference(in[i].v[0], in[i].v[1], in[i].v[2], c, pos, d0, t1, t2);
    ExpectNear(out[i].position, pos, 1e-5f);
    ExpectNear(out[i].color[0], d0, 1e-5f);
    // The reference computes three components for these two outputs, so the fourth is left
    // unchecked.
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(t1[k], out[i].texCoord[1][k], 1e-5f);
      EXPECT_NEAR(t2[k], out[i].texCoord[2][k], 1e-5f);
    }
    // Texture coordinates are passed through without arithmetic, so they have to be exactly equal.
    EXPECT_EQ(in[i].v[2][0], out[i].texCoord[0][0]);
    EXPECT_EQ(in[i].v[2][1], out[i].texCoord[0][1]);
  }
}

TEST(ShaderInterpreterVertex, TwoLightShaderGivesTheLightingFormula) {
  CompiledShader s;
  std::string error;
  ASSERT_TRUE(s.CompileTokens(kShader_amb_diffuse_2_lights_vsh, kShader_amb_diffuse_2_lights_vsh_length,
                              &error)) << error;
  float c[64][4] = {};
  // With identities in c0 to c11 the position and normal keep their values, and the expected
  // colour can be worked out by hand.
  for (int r = 0; r < 4; ++r) c[r][r] = 1, c[4 + r][r] = 1, c[8 + r][r] = 1;  // identities
  for (int k = 0; k < 4; ++k) c[12][k] = 1, c[13][k] = 0.5f;
  const float ambient[4] = {0.1f, 0.2f, 0.3f, 1}, diffuse[4] = {0.9f, 0.8f, 0.7f, 0.5f};
  const float emissive[4] = {0.01f, 0.02f, 0.03f, 0.04f};
  const float lightPos[2][3] = {{0, 0, 10}, {10, 0, 0}};
  const float lightAmb[2][4] = {{0.2f, 0.2f, 0.2f, 0.2f}, {0.1f, 0, 0.1f, 0}};
  const float lightDif[2][4] = {{1, 0.5f, 0.25f, 1}, {0.5f, 0.5f, 0.5f, 0.5f}};
  // Material values go to c17, c19 and c41. Per-light values sit in runs indexed by the light:
  // ambient from c26, diffuse from c36 and position from c21.
  for (int k = 0; k < 4; ++k) {
    c[17][k] = ambient[k], c[19][k] = diffuse[k], c[41][k] = emissive[k];
    for (int j = 0; j < 2; ++j) c[26 + j][k] = lightAmb[j][k], c[36 + j][k] = lightDif[j][k];
  }
  for (int j = 0; j < 2; ++j)
    for (int k = 0; k < 3; ++k) c[21 + j][k] = lightPos[j][k];
  ShaderVertexInput in = {};
  // The point is at the origin, so the directions to the lights are simply +z and +x, and the dot
  // products are the z and x components of the normal.
  const float p[4] = {0, 0, 0, 1}, n[4] = {0.6f, 0, 0.8f, 0};
  for (int k = 0; k < 4; ++k) in.v[0][k] = p[k], in.v[1][k] = n[k];
  in.v[2][0] = 0.25f, in.v[2][1] = 0.75f;
  ShaderVertexOutput out;
  s.RunVertices(&in, 1, c, 64, &out);
  // N.L0 = 0.8, N.L1 = 0.6; alpha uses 1 in place of the dot products.
  const float dots[2] = {0.8f, 0.6f};
  float want[4];
  // Red, for example: sum = 0.8 * 1 + 0.6 * 0.5 = 1.1 and amb = 0.3, so want = 1.1 * 0.9 + 0.3 *
  // 0.1 + 0.01 = 1.03. That is above 1, so the interpreter must not clamp oD0. Alpha gives 1.5 *
  // 0.5 + 0.2 * 1 + 0.04 = 0.99.
  for (int k = 0; k < 4; ++k) {
    float sum = 0, amb = 0;
    for (int j = 0; j < 2; ++j) sum += (k == 3 ? 1.0f : dots[j]) * lightDif[j][k], amb += lightAmb[j][k];
    want[k] = sum * diffuse[k] + amb * ambient[k] + emissive[k];
  }
  ExpectNear(out.color[0], want, 1e-5f);
  EXPECT_EQ(0.25f, out.texCoord[0][0]);
  EXPECT_EQ(0.75f, out.texCoord[0][1]);
}

}  // namespace
