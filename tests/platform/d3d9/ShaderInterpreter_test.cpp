// The shader interpreter: on ps_1_1..ps_1_4 and ps_2_0 (arithmetic, modifiers, the register
// range, co-issue, texture instructions through a fake sampler, phases, kill, depth, built-in
// pixel shaders against references); on vs_1_1 (each instruction, swizzles, negation, masks,
// def, a0-relative constants, the outputs, batches, built-in vertex shaders against
// references); and every built-in shader compiled and run to finite results on ordinary
// inputs (unit normals, positions in front of the camera, colours in [0, 1]).
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/shaders/amb_diffuse_1_light_no_tex_vsh.h"
#include "engine/core/shaders/amb_diffuse_1_light_vsh.h"
#include "engine/core/shaders/amb_diffuse_2_lights_no_tex_vsh.h"
#include "engine/core/shaders/amb_diffuse_2_lights_vsh.h"
#include "engine/core/shaders/amb_diffuse_3_lights_no_tex_vsh.h"
#include "engine/core/shaders/amb_diffuse_3_lights_vsh.h"
#include "engine/core/shaders/amb_diffuse_4_lights_no_tex_vsh.h"
#include "engine/core/shaders/amb_diffuse_4_lights_vsh.h"
#include "engine/core/shaders/amb_diffuse_5_lights_no_tex_vsh.h"
#include "engine/core/shaders/amb_diffuse_5_lights_vsh.h"
#include "engine/core/shaders/ambient_psh.h"
#include "engine/core/shaders/ambient_vsh.h"
#include "engine/core/shaders/blur20_psh.h"
#include "engine/core/shaders/blur20_vsh.h"
#include "engine/core/shaders/blur_psh.h"
#include "engine/core/shaders/blur_vsh.h"
#include "engine/core/shaders/bump_diffuse_psh.h"
#include "engine/core/shaders/bump_diffuse_shiny_psh.h"
#include "engine/core/shaders/bump_diffuse_shiny_vsh.h"
#include "engine/core/shaders/bump_diffuse_vsh.h"
#include "engine/core/shaders/bump_env_psh.h"
#include "engine/core/shaders/bump_env_vsh.h"
#include "engine/core/shaders/bump_psh.h"
#include "engine/core/shaders/bump_shiny_psh.h"
#include "engine/core/shaders/bump_shiny_vsh.h"
#include "engine/core/shaders/bump_vsh.h"
#include "engine/core/shaders/diffuse_psh.h"
#include "engine/core/shaders/diffuse_shiny_vsh.h"
#include "engine/core/shaders/diffuse_vsh.h"
#include "engine/core/shaders/envmap_diffuse_psh.h"
#include "engine/core/shaders/envmap_diffuse_shiny_vsh.h"
#include "engine/core/shaders/envmap_diffuse_vsh.h"
#include "engine/core/shaders/envmap_psh.h"
#include "engine/core/shaders/envmap_shiny_psh.h"
#include "engine/core/shaders/envmap_shiny_vsh.h"
#include "engine/core/shaders/envmap_vsh.h"
#include "engine/core/shaders/fake_bump_env_diffuse_psh.h"
#include "engine/core/shaders/fake_bump_env_diffuse_vsh.h"
#include "engine/core/shaders/glare_psh.h"
#include "engine/core/shaders/glare_vsh.h"
#include "engine/core/shaders/shadowvolume_vsh.h"
#include "engine/core/shaders/shiny_vsh.h"
#include "platform/d3d9/ShaderInterpreter.h"
#include "tools/shasm/Assembler.h"

namespace {

using namespace platform::d3d9;

// Shader text is assembled to tokens, compiled into a CompiledShader and run through RunPixels or
// RunVertices, and the outputs are compared with hand-worked numbers or with formulas computed
// here in C++. The table tests share one set of registers, Inputs for pixels and Constants for
// vertices, so changing a value there changes the expected results of the rows that read it.
// Texture reads go to fake samplers whose colours follow from the coordinates, which makes a wrong
// coordinate visible in the output. Build reports a failure without stopping the test and then
// returns a shader that may be invalid, so the table runners check it before going on.
CompiledShader Build(const std::string& source) {
  std::vector<uint32_t> tokens;
  std::string error;
  CompiledShader shader;
  EXPECT_TRUE(shasm::Assemble(source, &tokens, &error)) << error << "\n" << source;
  if (tokens.empty()) return shader;
  EXPECT_TRUE(shader.CompileTokens(tokens.data(), tokens.size(), &error)) << error << "\n" << source;
  return shader;
}

// Texel of the fake texture bound to every stage: half the coordinates, and the stage.
void FakeTexel(int stage, const float* c, float* out) {
  // The fourth value depends on the stage alone, 0.1 for stage 0 and 0.4 for stage 3, so a sample
  // taken from the wrong stage shows up in alpha. The fourth coordinate is not read.
  out[0] = 0.5f * c[0], out[1] = 0.5f * c[1], out[2] = 0.5f * c[2], out[3] = 0.1f * float(stage + 1);
}

// Answers with FakeTexel and keeps a record of what it was asked, so a test can check the request
// and the resulting colour separately.
class FakeSampler : public IShaderSampler {
 public:
  // The arguments of one Sample call, held by value because the pointers passed in belong to the
  // caller.
  struct Call {
    int stage;
    ShaderTextureKind kind;
    int count;
    bool quad;
    // Filled for the first count lanes; the remaining entries stay zero.
    float coords[kShaderMaxLanes][4];
    bool hasBias;
    // Meaningful only when hasBias is set; otherwise it stays zero.
    float bias[kShaderMaxLanes];
  };
  // In the order the shader asked, which the tests rely on when they index it. It grows across
  // runs, so a test that reuses a sampler must clear it first.
  std::vector<Call> calls;

  void Sample(int stage, ShaderTextureKind kind, int count, bool quad, const float (*coords)[4],
              const float* lodBias, float (*rgba)[4]) override {
    // The empty braces zero both arrays before the loop fills the used lanes. A null lodBias means
    // the instruction carried no bias, which is different from a bias of 0.
    Call call = {stage, kind, count, quad, {}, lodBias != nullptr, {}};
    // count must not exceed kShaderMaxLanes, the size of the arrays in Call.
    for (int l = 0; l < count; ++l) {
      std::memcpy(call.coords[l], coords[l], sizeof call.coords[l]);
      if (lodBias) call.bias[l] = lodBias[l];
      FakeTexel(stage, coords[l], rgba[l]);
    }
    calls.push_back(call);
  }
};

struct Inputs {
  ShaderPixelInput in = {};
  ShaderPixelParams params;
  float constants[16][4] = {};
  Inputs() {
    const float color[2][4] = {{0.2f, 0.4f, 0.6f, 0.8f}, {0.9f, 0.5f, 0.1f, 0.3f}};
    // The fourth components matter too: the 2 in t0 makes a projected read halve the coordinates,
    // and 0.1, 0.2, 0.3 in t1..t3 are the eye vector that texm3x3vspec collects.
    const float tex[8][4] = {{0.2f, 0.4f, 0.6f, 2}, {0.5f, -0.5f, 0.25f, 0.1f}, {0, 1, 0, 0.2f},
                             {1, 0, 0, 0.3f},       {0.25f, 0.5f, 0, 0},        {0, 0, 0, 0},
                             {0, 0, 0, 0},          {0, 0, 0, 0}};
    // c3 has an xyz length of 5, which gives nrm round results. c6..c9 serve as a matrix: c6..c8
    // scale x, y, z by 1, 2, 3 and c9 gives minus the sum of the components, so m4x4 on c3 = (3,
    // 0, 4, 10) yields (3, 0, 12, -17).
    const float k[10][4] = {{0.5f, -0.25f, 1, 0.75f}, {3, -3, 0.5f, 2},     {0.1f, 0.2f, 0.3f, 0.4f},
                            {3, 0, 4, 10},            {2, 0.5f, -1, 0},     {1.25f, -0.25f, 2, -3.5f},
                            {1, 0, 0, 0},             {0, 2, 0, 0},         {0, 0, 3, 0},
                            {-1, -1, -1, -1}};
    std::memcpy(in.color, color, sizeof color);
    std::memcpy(in.texCoord, tex, sizeof tex);
    in.depth = 0.75f;
    // Only the ten rows above are copied; c10..c15 keep the zeros of the member initializer
    // although constantCount offers them to the shader.
    std::memcpy(constants, k, sizeof k);
    params.constants = constants;
    params.constantCount = 16;
    // Four matrix entries, then the luminance scale and offset. With t1 = (0.5, -0.5) and a t0
    // sample of (0.1, 0.2), texbem reads at 0.5 + 2 * 0.1 = 0.7 and -0.5 - 1 * 0.2 = -0.7, which
    // FakeTexel halves to 0.35 and -0.35.
    const float bump[6] = {2, 0, 0, -1, 2, 0.1f};
    std::memcpy(params.bumpEnv[1], bump, sizeof bump);
    // Not symmetric, so a transposed matrix would be noticed. For bem with c0 = (0.5, -0.25) and
    // r1 = (0.2, 0.4): 0.5 + 0.5 * 0.2 - 1 * 0.4 = 0.2 and -0.25 + 0.25 * 0.2 + 2 * 0.4 = 0.6.
    const float bump2[6] = {0.5f, 0.25f, -1, 2, 1, 0};
    std::memcpy(params.bumpEnv[2], bump2, sizeof bump2);
  }
};

// One table row: a whole shader and the colour it must leave in output 0 when run on a fresh
// Inputs.
struct PixelCase {
  const char* source;
  float expect[4];
  // Bit mask of the stages whose coordinates are divided by w before sampling; 1 means stage 0.
  unsigned projected;
};

// Infinities and -FLT_MAX (the vertex results' limits) are compared exactly.
void ExpectNear(const float* got, const float* want, float tol = 1e-5f) {
  for (int k = 0; k < 4; ++k) {
    // Infinity minus infinity is NaN and would fail a tolerance test even when both sides agree,
    // and a tolerance scaled by FLT_MAX would accept nearly anything, so these values need
    // equality.
    if (std::isinf(want[k]) || want[k] == -FLT_MAX) {
      EXPECT_EQ(want[k], got[k]) << "component " << k;
    } else {
      // The tolerance grows with the expected value: 1e-5 around 0, but 1.8e-4 around -17, since
      // float rounding error grows with magnitude.
      EXPECT_NEAR(want[k], got[k], tol * (1.0f + std::fabs(want[k]))) << "component " << k;
    }
  }
}

// Runs the rows one at a time on a single pixel. Inputs, sampler and output are built anew for
// each row, so no row depends on the one before it.
void RunTable(const PixelCase* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const PixelCase& row = cases[i];
    // The shader text is attached to failures below, as the line number alone would not tell which
    // row failed.
    SCOPED_TRACE(row.source);
    CompiledShader s = Build(row.source);
    // A fatal check leaves RunTable at once, so the rows after an invalid shader are not run.
    ASSERT_TRUE(s.IsValid());
    Inputs in;
    in.params.projectedStages = row.projected;
    FakeSampler sampler;
    ShaderPixelOutput out;
    s.RunPixels(&in.in, 1, false, in.params, &sampler, &out);
    ExpectNear(out.color[0], row.expect);
    EXPECT_FALSE(out.killed);
  }
}

// v0 = (0.2, 0.4, 0.6, 0.8), v1 = (0.9, 0.5, 0.1, 0.3), c0 = (0.5, -0.25, 1, 0.75),
// c1 = (3, -3, 0.5, 2) (read as (1, -1, 0.5, 1) in ps 1.x), c2 = (0.1, 0.2, 0.3, 0.4).
TEST(ShaderInterpreterPixel, Ps1xArithmeticModifiersAndRange) {
  // For the _bx2 row, v0 expands by 2x - 1 to (-0.6, -0.2, 0.2) and v1 to (0.8, 0, -0.8), so dp3
  // gives -0.48 + 0 - 0.16 = -0.64, and _sat turns that into 0. In the first co-issue row the
  // alpha half must see the old r0.b of 0.3 and give 0.3 + 0.4 = 0.7; reading the new 0.06 would
  // give 0.46. The ps_1_4 add_x8 row reaches 1.1 * 8 = 8.8 in red and is held at 8.
  const PixelCase cases[] = {
      {"ps_1_1\nmov r0, v0", {0.2f, 0.4f, 0.6f, 0.8f}, 0},
      {"ps_1_1\nadd r0, v0, v1", {1, 0.9f, 0.7f, 1}, 0},  // clamped to [-1, 1]
      {"ps_1_1\nsub r0, v0, v1", {-0.7f, -0.1f, 0.5f, 0.5f}, 0},
      {"ps_1_1\nmul r0, v0, c0", {0.1f, -0.1f, 0.6f, 0.6f}, 0},
      {"ps_1_1\nmad r0, v0, v1, c0", {0.68f, -0.05f, 1, 0.99f}, 0},
      {"ps_1_1\nmov r0, c1", {1, -1, 0.5f, 1}, 0},  // constants read clamped
      {"ps_1_1\nlrp r0, v0, v1, c2", {0.26f, 0.32f, 0.18f, 0.32f}, 0},
      {"ps_1_1\ndp3 r0, v0_bx2, v1_bx2", {-0.64f, -0.64f, -0.64f, -0.64f}, 0},
      {"ps_1_1\ndp3_sat r0, v0_bx2, v1_bx2", {0, 0, 0, 0}, 0},
      {"ps_1_1\nmul_x2 r0, v0, v1", {0.36f, 0.4f, 0.12f, 0.48f}, 0},
      {"ps_1_1\nmul_x4 r0, v0, v1", {0.72f, 0.8f, 0.24f, 0.96f}, 0},
      {"ps_1_1\nmul_d2 r0, v0, v1", {0.09f, 0.1f, 0.03f, 0.12f}, 0},
      {"ps_1_1\nsub_x4 r0, v0, v1", {-1, -0.4f, 1, 1}, 0},
      {"ps_1_1\nsub_x4_sat r0, v0, v1", {0, 0, 1, 1}, 0},
      {"ps_1_1\nadd r0, v0_bias, 1-v1", {-0.2f, 0.4f, 1, 1}, 0},
      {"ps_1_1\nadd r0, -v0, v1_bias", {0.2f, -0.4f, -1, -1}, 0},
      {"ps_1_1\nmov r0, -v0_bx2", {0.6f, 0.2f, -0.2f, -0.6f}, 0},
      {"ps_1_1\nmov r0, c2\nmov r0.rgb, v0.b", {0.6f, 0.6f, 0.6f, 0.4f}, 0},
      {"ps_1_1\nmov r0, c2\nmov r0.a, v1.b", {0.1f, 0.2f, 0.3f, 0.1f}, 0},
      // Co-issued halves read r0 as it was before the pair.
      {"ps_1_1\nmov r0, c2\nmul r0.rgb, v0, v1\n+add r0.a, r0.b, c2", {0.18f, 0.2f, 0.06f, 0.7f}, 0},
      {"ps_1_1\nmov r0, c2\nmov r0.a, v0\n+mul r0.rgb, r0.a, c0", {0.2f, -0.1f, 0.4f, 0.8f}, 0},
      // ps_1_1 cnd tests r0.a.
      {"ps_1_1\nmov r0, v0\ncnd r0, r0.a, v1, c2", {0.9f, 0.5f, 0.1f, 0.3f}, 0},
      {"ps_1_1\nmov r0, v1\ncnd r0, r0.a, v0, c2", {0.1f, 0.2f, 0.3f, 0.4f}, 0},
      {"ps_1_2\ncmp r0, v0_bias, v1, c2", {0.1f, 0.2f, 0.1f, 0.3f}, 0},
      {"ps_1_2\ndp4 r0, v0, v1", {0.68f, 0.68f, 0.68f, 0.68f}, 0},
      // ps_1_4: range [-8, 8], _x8/_d8, _x2 sources, per-component cnd, selectors.
      {"ps_1_4\nmul_x8 r0, v0, v1", {1.44f, 1.6f, 0.48f, 1.92f}, 0},
      {"ps_1_4\nmul_x8 r0, v0, c1", {1.6f, -3.2f, 2.4f, 6.4f}, 0},
      {"ps_1_4\nmul_x4 r0, v0_x2, v1_x2", {2.88f, 3.2f, 0.96f, 3.84f}, 0},
      {"ps_1_4\nadd_x8 r0, v0, v1", {8, 7.2f, 5.6f, 8}, 0},
      {"ps_1_4\nmul_d8 r0, v0, c0", {0.0125f, -0.0125f, 0.075f, 0.075f}, 0},
      {"ps_1_4\ncnd r0, v0, v1, c2", {0.1f, 0.2f, 0.1f, 0.3f}, 0},
      {"ps_1_4\nmov r0, v0.g", {0.4f, 0.4f, 0.4f, 0.4f}, 0},
      // bem uses the bump matrix of the destination's stage (2).
      {"ps_1_4\ntexcrd r1.rgb, t0\nbem r2.rg, c0, r1\nmov r0, r2", {0.2f, 0.6f, 0, 0}, 0},
  };
  RunTable(cases, sizeof cases / sizeof cases[0]);
}

TEST(ShaderInterpreterPixel, Ps20Arithmetic) {
  // Constants are not clamped here: mul_sat uses c1.x as 3, so 1.1 * 3 ends at 1 through the
  // saturation alone. nrm divides all four components by the xyz length of 5, which takes w from
  // 10 to 2. cmp picks per component: v0 - c0 = (-0.3, 0.65, -0.4, 0.05) selects c2, v1, c2, v1.
  // sincos puts the cosine of 0.5 in x and the sine in y.
  const PixelCase cases[] = {
      {"ps_2_0\ndcl v0\ndcl v1\nadd r0, v0, v1\nmov oC0, r0", {1.1f, 0.9f, 0.7f, 1.1f}, 0},
      {"ps_2_0\ndcl v0\ndcl v1\nadd r0, v0, v1\nmul_sat r1, r0, c1\nmov oC0, r1", {1, 0, 0.35f, 1}, 0},
      {"ps_2_0\ndcl v0\ndcl v1\nsub r0, v0, c0\ncmp oC0, r0, v1, c2", {0.1f, 0.5f, 0.3f, 0.3f}, 0},
      {"ps_2_0\ndcl v0\ndcl v1\ndp2add oC0, v0, v1, c2.w", {0.78f, 0.78f, 0.78f, 0.78f}, 0},
      {"ps_2_0\nnrm r0, c3\nmov oC0, r0", {0.6f, 0, 0.8f, 2}, 0},
      {"ps_2_0\npow r0, c3.x, c4.x\nmov oC0, r0", {9, 9, 9, 9}, 0},
      {"ps_2_0\nsincos r0.xy, c4.y, c5, c6\nmov oC0, r0", {0.8775826f, 0.4794255f, 0, 0}, 0},
      {"ps_2_0\ncrs r0.xyz, c3, c4\nmov oC0, r0", {-2, 11, 1.5f, 0}, 0},
      {"ps_2_0\nabs oC0, c4", {2, 0.5f, 1, 0}, 0},
      {"ps_2_0\nrcp r0.x, c4.x\nrsq r0.y, c4.x\nexp r0.z, c4.z\nlog r0.w, c4.x\nmov oC0, r0",
       {0.5f, 0.7071068f, 0.5f, 1}, 0},
      {"ps_2_0\nfrc r0, c5\nmov oC0, r0", {0.25f, 0.75f, 0, 0.5f}, 0},
      {"ps_2_0\nm3x3 r0.xyz, c3, c6\nmov oC0, r0", {3, 0, 12, 0}, 0},
      {"ps_2_0\nm4x4 r0, c3, c6\nmov oC0, r0", {3, 0, 12, -17}, 0},
      {"ps_2_0\ndcl v0\ndcl v1\nmin r0, v0, v1\nmax r1, v0, v1\nsub oC0, r1, r0", {0.7f, 0.1f, 0.5f, 0.5f}, 0},
      {"ps_2_0\ndcl v0\ndcl v1\nlrp oC0, v0, v1, c2", {0.26f, 0.32f, 0.18f, 0.32f}, 0},
      {"ps_2_0\ndef c9, 1, 2, 3, 4\nmov oC0, c9", {1, 2, 3, 4}, 0},
      {"ps_2_0\nmov oC0, -c3", {-3, 0, -4, -10}, 0},
      {"ps_2_0\nmov oC0, c3.zxyw", {4, 3, 0, 10}, 0},
      {"ps_2_0\nmov r0, c2\nmov r0.yw, c3\nmov oC0, r0", {0.1f, 0, 0.3f, 10}, 0},
  };
  RunTable(cases, sizeof cases / sizeof cases[0]);
}

// t0 = (0.2, 0.4, 0.6, 2), t1 = (0.5, -0.5, 0.25, 0.1), t2 = (0, 1, 0, 0.2), t3 = (1, 0, 0, 0.3);
// a sample at stage s is (x/2, y/2, z/2, (s+1)/10). tex t0 gives (0.1, 0.2, 0.3, 0.1).
TEST(ShaderInterpreterPixel, Ps11To13TextureInstructions) {
  // Row products used below: the t0 sample (0.1, 0.2, 0.3) dotted with t1, t2 and t3 gives 0.025,
  // 0.2 and 0.1, which become coordinates and are then halved, hence 0.0125, 0.1 and 0.05. In the
  // texbeml row the luminance is 0.3 * 2 + 0.1 = 0.7, so 0.35 becomes 0.245 while alpha keeps its
  // 0.2. texcoord and texm3x3 return their values unsampled and set w to 1, whereas texdp3 copies
  // its dot product to all four components.
  const PixelCase cases[] = {
      {"ps_1_1\ntex t0\nmov r0, t0", {0.1f, 0.2f, 0.3f, 0.1f}, 0},
      {"ps_1_1\ntex t0\nmov r0, t0", {0.05f, 0.1f, 0.15f, 0.1f}, 1},  // stage 0 projected
      {"ps_1_1\ntexcoord t1\nmov r0, t1", {0.5f, 0, 0.25f, 1}, 0},    // saturated, w 1
      // bump matrix of stage 1: (2, 0, 0, -1), luminance scale 2, offset 0.1.
      {"ps_1_1\ntex t0\ntexbem t1, t0\nmov r0, t1", {0.35f, -0.35f, 0, 0.2f}, 0},
      {"ps_1_1\ntex t0\ntexbeml t1, t0\nmov r0, t1", {0.245f, -0.245f, 0, 0.2f}, 0},
      {"ps_1_1\ntex t0\ntexreg2ar t1, t0\nmov r0, t1", {0.05f, 0.05f, 0, 0.2f}, 0},
      {"ps_1_1\ntex t0\ntexreg2gb t1, t0\nmov r0, t1", {0.1f, 0.15f, 0, 0.2f}, 0},
      {"ps_1_2\ntex t0\ntexreg2rgb t1, t0\nmov r0, t1", {0.05f, 0.1f, 0.15f, 0.2f}, 0},
      {"ps_1_1\ntex t0\ntexm3x2pad t1, t0\ntexm3x2tex t2, t0\nmov r0, t2", {0.0125f, 0.1f, 0, 0.3f}, 0},
      {"ps_1_1\ntex t0\ntexm3x2pad t1, t0_bx2\ntexm3x2tex t2, t0_bx2\nmov r0, t2", {-0.1f, -0.3f, 0, 0.3f}, 0},
      {"ps_1_1\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3tex t3, t0\nmov r0, t3",
       {0.0125f, 0.1f, 0.05f, 0.4f}, 0},
      {"ps_1_2\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3 t3, t0\nmov r0, t3",
       {0.025f, 0.2f, 0.1f, 1}, 0},
      {"ps_1_2\ntex t0\ntexdp3tex t1, t0\nmov r0, t1", {0.0125f, 0, 0, 0.2f}, 0},
      {"ps_1_2\ntex t0\ntexdp3 t1, t0\nmov r0, t1", {0.025f, 0.025f, 0.025f, 0.025f}, 0},
  };
  RunTable(cases, sizeof cases / sizeof cases[0]);
}

// R = 2 (N.E) / (N.N) N - E, sampled at stage 3.
void ReflectedTexel(const float n[3], const float e[3], float out[4]) {
  // Worked in double so that the rounding of the reference stays far below the test tolerance. The
  // division by N.N lets callers pass a normal that is not of unit length, but it must not be
  // zero.
  const double nn = double(n[0]) * n[0] + double(n[1]) * n[1] + double(n[2]) * n[2];
  const double ne = double(n[0]) * e[0] + double(n[1]) * e[1] + double(n[2]) * e[2];
  float r[4];
  for (int k = 0; k < 3; ++k) r[k] = float(2 * ne / nn * n[k] - e[k]);
  // Fills the array only; FakeTexel does not read the fourth coordinate.
  r[3] = 1;
  FakeTexel(3, r, out);
}

// The two instructions share the matrix rows and differ in where the eye vector comes from: c0 for
// texm3x3spec, the w of the three coordinate sets for texm3x3vspec. c0 is (0.5, -0.25, 1), inside
// [-1, 1], so the clamping of constants in ps 1.x does not alter it and the reference can use it
// as it stands.
TEST(ShaderInterpreterPixel, TexM3x3SpecAndVSpecReflectTheEyeVector) {
  Inputs in;
  const float normal[3] = {0.025f, 0.2f, 0.1f};  // the three rows dotted with tex t0
  {
    SCOPED_TRACE("texm3x3spec");
    CompiledShader s = Build("ps_1_1\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\n"
                             "texm3x3spec t3, t0, c0\nmov r0, t3");
    FakeSampler sampler;
    ShaderPixelOutput out;
    s.RunPixels(&in.in, 1, false, in.params, &sampler, &out);
    float want[4];
    ReflectedTexel(normal, in.constants[0], want);
    ExpectNear(out.color[0], want);
    // One call for tex t0 and one for the reflected lookup; the pad instructions compute their dot
    // products without sampling. The check is fatal because the next lines index the second call.
    ASSERT_EQ(2u, sampler.calls.size());
    EXPECT_EQ(3, sampler.calls[1].stage);
    EXPECT_EQ(kShaderTextureBound, sampler.calls[1].kind);
  }
  {
    SCOPED_TRACE("texm3x3vspec");
    CompiledShader s = Build("ps_1_1\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\n"
                             "texm3x3vspec t3, t0\nmov r0, t3");
    FakeSampler sampler;
    ShaderPixelOutput out;
    s.RunPixels(&in.in, 1, false, in.params, &sampler, &out);
    const float eye[3] = {0.1f, 0.2f, 0.3f};  // the .w of t1, t2, t3
    float want[4];
    ReflectedTexel(normal, eye, want);
    ExpectNear(out.color[0], want);
  }
}

TEST(ShaderInterpreterPixel, Ps14PhasesAndTexturing) {
  // For t0_dw.xyw the third coordinate is w over itself, 2 / 2 = 1, which halves to 0.5. For
  // r1_dz.xyz the coordinates are 0.2 / 0.6, 0.4 / 0.6 and 1, halved to 0.1667, 0.3333 and 0.5. A
  // texcrd masked to rgb leaves alpha at its initial 0, while the unmasked form puts 1 there
  // rather than the w of t1.
  const PixelCase cases[] = {
      {"ps_1_4\ntexld r0, t0", {0.1f, 0.2f, 0.3f, 0.1f}, 0},
      {"ps_1_4\ntexld r0, t0", {0.1f, 0.2f, 0.3f, 0.1f}, 1},  // stage projection ignored
      {"ps_1_4\ntexld r1, t0_dw.xyw\nmov r0, r1", {0.05f, 0.1f, 0.5f, 0.2f}, 0},
      {"ps_1_4\ntexcrd r0.rgb, t1", {0.5f, -0.5f, 0.25f, 0}, 0},
      {"ps_1_4\ntexcrd r0, t1", {0.5f, -0.5f, 0.25f, 1}, 0},
      {"ps_1_4\ntexcrd r1.rgb, t0\nphase\ntexld r2, r1\nmov r0, r2", {0.1f, 0.2f, 0.3f, 0.3f}, 0},
      {"ps_1_4\ntexld r1, t0\nmul r1.rgb, r1, c0\nphase\ntexld r3, r1\nmov r0, r3",
       {0.025f, -0.025f, 0.15f, 0.4f}, 0},
      {"ps_1_4\ntexcrd r1.rgb, t0\nphase\ntexld r2, r1_dz.xyz\nmov r0, r2",
       {0.1666667f, 0.3333333f, 0.5f, 0.3f}, 0},
      // v# are read in the second phase.
      {"ps_1_4\ntexld r1, t0\nphase\nadd r0, r1, v0", {0.3f, 0.6f, 0.9f, 1}, 0},
  };
  RunTable(cases, sizeof cases / sizeof cases[0]);
}

TEST(ShaderInterpreterPixel, Ps20TexldKindsProjectionAndBias) {
  // The stage, kind and coordinates the sampler must be given, as opposed to the colour it
  // returns.
  struct Row {
    const char* source;
    int stage;
    ShaderTextureKind kind;
    // As they reach the sampler: texldp has already divided xyz by w = 2 and left w itself at 2,
    // while texldb leaves all four alone and passes w on as the bias.
    float coords[4];
    bool bias;
  } rows[] = {
      {"ps_2_0\ndcl t0\ndcl_2d s0\ntexld r0, t0, s0\nmov oC0, r0", 0, kShaderTexture2D, {0.2f, 0.4f, 0.6f, 2}, false},
      {"ps_2_0\ndcl t0\ndcl_2d s1\ntexldp r0, t0, s1\nmov oC0, r0", 1, kShaderTexture2D, {0.1f, 0.2f, 0.3f, 2}, false},
      {"ps_2_0\ndcl t0\ndcl_2d s5\ntexldb r0, t0, s5\nmov oC0, r0", 5, kShaderTexture2D, {0.2f, 0.4f, 0.6f, 2}, true},
      {"ps_2_0\ndcl t1\ndcl_cube s3\ntexld r0, t1, s3\nmov oC0, r0", 3, kShaderTextureCube, {0.5f, -0.5f, 0.25f, 0.1f}, false},
      {"ps_2_0\ndcl t1\ndcl_volume s2\ntexld r0, t1, s2\nmov oC0, r0", 2, kShaderTextureVolume, {0.5f, -0.5f, 0.25f, 0.1f}, false},
      {"ps_2_0\ndcl t0\ndcl_2d s0\nadd r1, t0, c0\ntexld r0, r1, s0\nmov oC0, r0", 0, kShaderTexture2D,
       {0.7f, 0.15f, 1.6f, 2.75f}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source);
    CompiledShader s = Build(row.source);
    // The shader samples one register, so the mask must hold that bit and no other.
    EXPECT_EQ(1u << row.stage, s.SamplersUsed());
    Inputs in;
    FakeSampler sampler;
    ShaderPixelOutput out;
    s.RunPixels(&in.in, 1, false, in.params, &sampler, &out);
    // Fatal, since the call is indexed next.
    ASSERT_EQ(1u, sampler.calls.size());
    const FakeSampler::Call& call = sampler.calls[0];
    EXPECT_EQ(row.stage, call.stage);
    EXPECT_EQ(row.kind, call.kind);
    EXPECT_EQ(1, call.count);
    EXPECT_EQ(row.bias, call.hasBias);
    if (row.bias) {
      // The bias of texldb is the w of t0, which Inputs sets to 2.
      EXPECT_EQ(2.0f, call.bias[0]);
    }
    ExpectNear(call.coords[0], row.coords);
    float want[4];
    // The expected colour comes from the expected coordinates, not the recorded ones, so the
    // result returned to the shader is checked independently of the request.
    FakeTexel(row.stage, row.coords, want);
    ExpectNear(out.color[0], want);
  }
}

// Neighbouring pixels of a quad have to arrive in one call, as a real sampler needs their
// coordinate differences to choose a mip level.
TEST(ShaderInterpreterPixel, QuadsReachTheSamplerTogether) {
  CompiledShader s = Build("ps_2_0\ndcl t0\ndcl_2d s0\ntexld r0, t0, s0\nmov oC0, r0");
  Inputs base;
  ShaderPixelInput in[6];
  for (int i = 0; i < 6; ++i) {
    in[i] = base.in;
    // The x coordinate is 0.1 times the pixel index, which tells the lanes apart in both the
    // recorded calls and the colours.
    in[i].texCoord[0][0] = 0.1f * float(i);
  }
  FakeSampler sampler;
  ShaderPixelOutput out[6];
  s.RunPixels(in, 4, true, base.params, &sampler, out);
  ASSERT_EQ(1u, sampler.calls.size());
  EXPECT_EQ(4, sampler.calls[0].count);
  EXPECT_TRUE(sampler.calls[0].quad);
  for (int l = 0; l < 4; ++l) EXPECT_FLOAT_EQ(0.1f * float(l), sampler.calls[0].coords[l][0]);
  for (int l = 0; l < 4; ++l) EXPECT_FLOAT_EQ(0.05f * float(l), out[l].color[0][0]);
  // A span of six: a group of four, then two; never a quad.
  sampler.calls.clear();
  // The same inputs without the quad flag. Lane 1 of the second call is pixel 4 + 1 = 5, so its x
  // is 0.5 and its red is 0.25.
  s.RunPixels(in, 6, false, base.params, &sampler, out);
  ASSERT_EQ(2u, sampler.calls.size());
  EXPECT_FALSE(sampler.calls[0].quad);
  EXPECT_EQ(2, sampler.calls[1].count);
  EXPECT_FLOAT_EQ(0.5f, sampler.calls[1].coords[1][0]);
  EXPECT_FLOAT_EQ(0.25f, out[5].color[0][0]);
}

// Three pixels run together and a single coordinate of the middle one goes negative, which shows
// that the kill decision is taken per lane and does not spread to the neighbours.
TEST(ShaderInterpreterPixel, TexKillMarksOnlyTheLanesWithANegativeComponent) {
  struct Row {
    const char* source;
    int texSet;      // the coordinate set the test makes negative
    int component;   // which component
    // Expected for lane 1; the other two lanes must survive in every row.
    bool killed;
  } rows[] = {
      {"ps_1_1\ntexkill t1\nmov r0, v0", 1, 2, true},
      {"ps_1_1\ntexkill t1\nmov r0, v0", 1, 3, false},  // ps 1.x tests xyz only
      {"ps_1_1\ntexkill t1\nmov r0, v0", 0, 0, false},
      {"ps_1_4\ntexkill t2\nmov r0, v0", 2, 1, true},
      {"ps_1_4\ntexcrd r1, t3\ntexkill r1\nmov r0, v0", 3, 0, true},
      {"ps_2_0\ndcl t1\ntexkill t1\nmov oC0, c0", 1, 3, true},  // ps_2_0 tests all four
      {"ps_2_0\ndcl t1\nmov r0, t1\ntexkill r0\nmov oC0, c0", 1, 1, true},
      {"ps_2_0\ndcl t1\nmov r0, t1\ntexkill r0\nmov oC0, c0", 2, 1, false},
  };
  // The coordinates are overwritten with 0.5 first because Inputs already has a negative component
  // in t1, which would kill lanes meant to survive.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source);
    CompiledShader s = Build(row.source);
    EXPECT_TRUE(s.UsesTexKill());
    Inputs base;
    ShaderPixelInput in[3] = {base.in, base.in, base.in};
    for (int l = 0; l < 3; ++l)
      for (int t = 0; t < 8; ++t)
        for (int k = 0; k < 4; ++k) in[l].texCoord[t][k] = 0.5f;
    in[1].texCoord[row.texSet][row.component] = -0.01f;  // lane 1 only
    ShaderPixelOutput out[3];
    // None of these shaders samples a texture, so no sampler is passed.
    s.RunPixels(in, 3, false, base.params, nullptr, out);
    EXPECT_FALSE(out[0].killed);
    EXPECT_EQ(row.killed, out[1].killed);
    EXPECT_FALSE(out[2].killed);
  }
}

// The first part checks depth, the second the four colour outputs.
TEST(ShaderInterpreterPixel, DepthAndColourOutputs) {
  struct Row {
    const char* source;
    // What WritesDepth must report. When false, the input depth of 0.75 has to come out unchanged.
    bool writes;
    // texm3x2depth divides its first row product by the second, 0.025 / 0.2 = 0.125. texdepth
    // divides r5.r by r5.g: 0.25 / 0.5 = 0.5 from t4, and 1 where t3 makes r5.g zero.
    float depth;
  } rows[] = {
      {"ps_2_0\nmov oC0, c0\nmov oDepth, c2.y", true, 0.2f},
      {"ps_2_0\nmov oC0, c0", false, 0.75f},  // the interpolated depth passes on
      {"ps_1_3\ntex t0\ntexm3x2pad t1, t0\ntexm3x2depth t2, t0\nmov r0, t0", true, 0.125f},
      {"ps_1_4\ntexcrd r5.rgb, t4\nphase\ntexdepth r5\nmov r0, v0", true, 0.5f},
      {"ps_1_4\ntexcrd r5.rgb, t3\nphase\ntexdepth r5\nmov r0, v0", true, 1.0f},  // r5.g 0
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source);
    CompiledShader s = Build(row.source);
    EXPECT_EQ(row.writes, s.WritesDepth());
    Inputs in;
    FakeSampler sampler;
    ShaderPixelOutput out;
    s.RunPixels(&in.in, 1, false, in.params, &sampler, &out);
    EXPECT_NEAR(row.depth, out.depth, 1e-6f);
  }
  CompiledShader s = Build("ps_2_0\ndcl v0\nmov oC0, v0\nmov oC1, c2\nmov oC3, -c2");
  // Bits 0, 1 and 3 for oC0, oC1 and oC3; the gap at bit 2 is deliberate, since oC2 is checked
  // below as an output the shader does not write.
  EXPECT_EQ(0xBu, s.OutputsWritten());
  Inputs in;
  ShaderPixelOutput out;
  // Filling the output with a nonzero pattern proves that the zeros expected in colour 2 are
  // written by RunPixels and were not there before.
  std::memset(&out, 0x7f, sizeof out);
  s.RunPixels(&in.in, 1, false, in.params, nullptr, &out);
  const float zero[4] = {0, 0, 0, 0}, neg[4] = {-0.1f, -0.2f, -0.3f, -0.4f};
  ExpectNear(out.color[0], in.in.color[0]);
  ExpectNear(out.color[1], in.constants[2]);
  ExpectNear(out.color[2], zero);
  ExpectNear(out.color[3], neg);
}

// The three programs have one pad before a 3x3 lookup, no pad before a 3x2 lookup, and the same
// pad row given twice.
TEST(ShaderInterpreterPixel, RefusesTextureMatricesWithoutTheirPadRows) {
  // The validator lets these through; the interpreter needs the rows in order.
  const char* bad[] = {
      "ps_1_1\ntex t0\ntexm3x3pad t1, t0\ntexm3x3tex t2, t0\nmov r0, t2",
      "ps_1_1\ntex t0\ntexm3x2tex t2, t0\nmov r0, t2",
      "ps_1_1\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t1, t0\ntexm3x3tex t3, t0\nmov r0, t3",
  };
  for (const char* source : bad) {
    SCOPED_TRACE(source);
    std::vector<uint32_t> tokens;
    std::string error;
    // The assembler may turn a program down itself, in which case there are no tokens to try on
    // the compiler.
    if (!shasm::Assemble(source, &tokens, &error)) continue;  // refused earlier: fine too
    CompiledShader s;
    EXPECT_FALSE(s.CompileTokens(tokens.data(), tokens.size(), &error));
    // A refusal must come with a message the caller can show.
    EXPECT_FALSE(error.empty());
  }
}

// The built-in shaders against references computed here.
TEST(ShaderInterpreterPixel, BuiltInDiffuseShader) {
  CompiledShader s;
  std::string error;
  ASSERT_TRUE(s.CompileTokens(kShader_diffuse_psh, kShader_diffuse_psh_length, &error)) << error;
  Inputs in;
  // Expanded by 2x - 1 these are (0.8, 0.2, -0.4) and (0.4, 0.6, -0.2), whose dot product is 0.32
  // + 0.12 + 0.08 = 0.52. With the texel (0.1, 0.2, 0.3, 0.1) the expected red is 0.052.
  const float l[4] = {0.9f, 0.6f, 0.3f, 0}, n[4] = {0.7f, 0.8f, 0.4f, 0};  // biased vectors
  std::memcpy(in.in.texCoord[1], l, sizeof l);
  std::memcpy(in.in.texCoord[2], n, sizeof n);
  FakeSampler sampler;
  ShaderPixelOutput out;
  s.RunPixels(&in.in, 1, false, in.params, &sampler, &out);
  float dot = 0;
  for (int k = 0; k < 3; ++k) dot += (2 * l[k] - 1) * (2 * n[k] - 1);
  // The reference clamps the dot product to [0, 1] before it scales the texel, alpha included.
  dot = dot < 0 ? 0 : dot > 1 ? 1 : dot;
  float tex0[4];
  FakeTexel(0, in.in.texCoord[0], tex0);
  const float want[4] = {tex0[0] * dot, tex0[1] * dot, tex0[2] * dot, tex0[3] * dot};
  ExpectNear(out.color[0], want);
  // The two vectors come straight from the coordinate sets, so the texture at stage 0 is the
  // single read.
  EXPECT_EQ(1u, sampler.calls.size());
}

TEST(ShaderInterpreterPixel, BuiltInBumpEnvShader) {
  CompiledShader s;
  std::string error;
  ASSERT_TRUE(s.CompileTokens(kShader_bump_env_psh, kShader_bump_env_psh_length, &error)) << error;
  Inputs in;
  // t0 samples to (0.1, 0.2, 0.3) -> expanded (-0.8, -0.6, -0.4); rows t1..t3, eye in .w.
  const float rows[3][4] = {{1, 0, 0, 0.5f}, {0, 0.6f, 0.8f, -1}, {0, -0.8f, 0.6f, 2}};
  for (int r = 0; r < 3; ++r) std::memcpy(in.in.texCoord[1 + r], rows[r], sizeof rows[r]);
  FakeSampler sampler;
  ShaderPixelOutput out;
  s.RunPixels(&in.in, 1, false, in.params, &sampler, &out);
  // The t0 sample after expansion by 2x - 1, which each matrix row is dotted with.
  const float m[3] = {-0.8f, -0.6f, -0.4f};
  float normal[3], eye[3];
  // The rows form a rotation, so the normal becomes (-0.8, -0.68, 0.24) with the same squared
  // length of 1.16 as the input vector; it is not a unit vector, and the division by N.N in
  // ReflectedTexel is needed.
  for (int r = 0; r < 3; ++r) {
    normal[r] = rows[r][0] * m[0] + rows[r][1] * m[1] + rows[r][2] * m[2];
    eye[r] = rows[r][3];
  }
  float want[4];
  // Here 2 N.E / N.N is 1.52 / 1.16 = 1.3103, so the reflected x is -1.0483 - 0.5 = -1.5483 and
  // its texel -0.7741.
  ReflectedTexel(normal, eye, want);
  // r0 is clamped to [-1, 1] in ps_1_1.
  for (float& w : want) w = w < -1 ? -1 : w > 1 ? 1 : w;
  ExpectNear(out.color[0], want);
}

TEST(ShaderInterpreterPixel, BuiltInBlur20Shader) {
  CompiledShader s;
  std::string error;
  ASSERT_TRUE(s.CompileTokens(kShader_blur20_psh, kShader_blur20_psh_length, &error)) << error;
  Inputs in;
  for (int i = 0; i < 8; ++i)
    for (int k = 0; k < 4; ++k) in.in.texCoord[i][k] = 0.1f * float(i) + 0.05f * float(k);
  // The rows differ from one another so that a tap given the weight of another register changes
  // the sum.
  const float weights[6][4] = {{0.1f, 0.1f, 0.1f, 0.1f}, {0.2f, 0.2f, 0.2f, 0.2f},
                               {0.15f, 0.15f, 0.15f, 0.15f}, {0.05f, 0.05f, 0.05f, 0.05f},
                               {0.3f, 0.2f, 0.1f, 0.0f}, {0.25f, 0.125f, 0.5f, 0.75f}};
  // c0..c3 tap weights, c4 the subtracted colour, c5 the weights of taps 4..7.
  for (int r = 0; r < 4; ++r) std::memcpy(in.constants[r], weights[r], sizeof weights[r]);
  std::memcpy(in.constants[4], weights[4], sizeof weights[4]);
  std::memcpy(in.constants[5], weights[5], sizeof weights[5]);
  FakeSampler sampler;
  ShaderPixelOutput out;
  s.RunPixels(&in.in, 1, false, in.params, &sampler, &out);
  // Eight taps, recorded in coordinate set order, which the loop below depends on when it indexes
  // the calls.
  ASSERT_EQ(8u, sampler.calls.size());
  float want[4] = {0, 0, 0, 0};
  for (int i = 0; i < 8; ++i) {
    float texel[4];
    // Each tap reads sampler 0 at coordinate set i (a 2-component dcl, but texld reads all).
    FakeTexel(0, in.in.texCoord[i], texel);
    EXPECT_EQ(0, sampler.calls[size_t(i)].stage);
    for (int k = 0; k < 4; ++k) {
      // Taps 0..3 take a whole register, component by component; taps 4..7 take a single component
      // of c5 and apply it to all four channels. Tap 5, for example, uses 0.125 throughout.
      const float w = i < 4 ? weights[i][k] : weights[5][i - 4];
      // c4 is subtracted from the texel before the weighting, so it counts once per tap rather
      // than once for the whole sum.
      want[k] += (texel[k] - weights[4][k]) * w;
    }
  }
  ExpectNear(out.color[0], want, 1e-5f);
}

// Expected from rcp and rsq of zero, and compared exactly by ExpectNear.
const float kInf = std::numeric_limits<float>::infinity();

// v0 is the position (passed to oPos), v1 a second input; the result goes to oT0.
// r1 holds a copy of v1, as vs_1_1 reads one input register per instruction.
const char kPrologue[] = "vs_1_1\ndcl_position v0\ndcl_normal v1\nmov oPos, v0\nmov r1, v1\n";

// The constant registers shared by the vertex table. Rows c13..c254 stay zero, so rows that expect
// zero from a register out of range are distinguished by c255 and c8 holding nonzero values.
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
    // c255 is (255, 256, 257, 258), a recognisable last register: a relative read at 1 + 254 must
    // find it and one at 1 + 255 must give zero.
    for (int k = 0; k < 4; ++k) c[255][k] = 255.0f + float(k);
  }
};

// The body is appended to kPrologue and must leave its result in oT0; components it does not write
// are expected as 0.
struct VertexCase {
  const char* body;
  float expect[4];
  unsigned constantCount;  // 0: all 256
};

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
  // The values mix signs and sizes, so that min, max, slt and sge choose differently from one
  // component to the next.
  const float v0[4] = {1, -2, 3, 0.5f}, v1[4] = {0.25f, 4, -1, 2};
  for (int c = 0; c < 4; ++c) in.v[0][c] = v0[c], in.v[1][c] = v1[c];
  for (const VertexCase& row : cases) {
    SCOPED_TRACE(row.body);
    CompiledShader s = Build(std::string(kPrologue) + row.body + "\n");
    // Fatal, so an invalid shader ends the test here and the rows after it are not run.
    ASSERT_TRUE(s.IsVertexShader());
    ShaderVertexOutput out = {};
    // A count of 0 in a row stands for all 256. Rows with 8 still hand over the full array, where
    // c8 holds (1, 2, 3, 4); reading zero from it proves that the count is obeyed and not the
    // memory behind the pointer.
    s.RunVertices(&in, 1, k.c, row.constantCount ? row.constantCount : 256, &out);
    ExpectNear(out.texCoord[0], row.expect);
    // The prologue copies v0 to oPos, and no body may disturb it.
    ExpectNear(out.position, v0);
  }
}

TEST(ShaderInterpreterVertex, OutputsAndWhatTheShaderReportsAboutThem) {
  CompiledShader s = Build(std::string(kPrologue) +
                           "mov oD0, v1\nmov oD1, -v1\nmov oT7, v0.x\nmov oFog, v1.y\nmov oPts, v1.w\n");
  // Further colours and coordinate sets follow their first flag bit by bit, so oD1 is the colour
  // flag shifted by 1 and oT7 the coordinate flag shifted by 7.
  EXPECT_EQ(unsigned(kShaderOutPosition | kShaderOutFog | kShaderOutPointSize | kShaderOutColor0 |
                     (kShaderOutColor0 << 1) | (kShaderOutTexCoord0 << 7)),
            s.OutputsWritten());
  // Bits 0 and 1, for v0 and v1.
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
  // The shader reads no constants, so a null pointer with a count of 0 is given.
  s.RunVertices(&in, 1, nullptr, 0, &out);
  const float d0[4] = {10, 20, 30, 40}, d1[4] = {-10, -20, -30, -40}, t7[4] = {1, 1, 1, 1};
  const float zero[4] = {0, 0, 0, 0};
  ExpectNear(out.color[0], d0);
  ExpectNear(out.color[1], d1);
  ExpectNear(out.texCoord[7], t7);
  // oT0 is not written by this shader, so it must come back as zero instead of the fill pattern.
  ExpectNear(out.texCoord[0], zero);
  EXPECT_EQ(20.0f, out.fog);
  EXPECT_EQ(40.0f, out.pointSize);
}

// A failed compile must leave a message and an invalid shader, yet one that can still be run.
TEST(ShaderInterpreterVertex, RefusesWhatTheValidatorRefuses) {
  CompiledShader s;
  std::string error;
  // No oPos: the validator's rule.
  std::vector<uint32_t> tokens;
  // The assembler turns the program down as well, so raw tokens are needed to put the same rule to
  // CompileTokens.
  ASSERT_FALSE(shasm::Assemble("vs_1_1\ndcl_position v0\nmov oD0, v0\n", &tokens, &error));
  const DWORD noPos[] = {0xfffe0101, 0x0000001f, 0x80000000, 0x900f0000,
                         0x00000001, 0xd00f0000, 0x90e40000, 0x0000ffff};
  EXPECT_FALSE(s.CompileTokens(noPos, sizeof noPos / sizeof noPos[0], &error));
  EXPECT_FALSE(error.empty());
  // IsValid has to stay false after the failure, as it is what callers such as RunTable test
  // before running.
  EXPECT_FALSE(s.IsValid());
  // A truncated stream.
  EXPECT_FALSE(s.CompileTokens(noPos, 3, &error));
  // An empty shader writes zero outputs.
  ShaderVertexInput in = {};
  // The shader has compiled nothing at this point; the fill pattern shows that RunVertices itself
  // writes the zero.
  ShaderVertexOutput out;
  std::memset(&out, 0x7f, sizeof out);
  s.RunVertices(&in, 1, nullptr, 0, &out);
  EXPECT_EQ(0.0f, out.position[0]);
}

// Reference of diffuse.vsh in double precision.
void DiffuseReference(const float pos[4], const float normal[4], const float uv[2], const float c[][4],
                      float oPos[4], float oD0[4], float oT1[3], float oT2[3]) {
  // c0..c3 transform the position for output, c4..c6 take position and normal to world space, and
  // c21 is the light position. Each output component is a dot product with one register, which is
  // why the matrices are stored transposed.
  double world[3], n[3], l[3];
  for (int r = 0; r < 4; ++r) {
    double s = 0;
    for (int k = 0; k < 4; ++k) s += double(pos[k]) * c[r][k];
    oPos[r] = float(s);
  }
  for (int r = 0; r < 3; ++r) {
    world[r] = n[r] = 0;
    // The normal is dotted with all four components, so its w must be 0 to keep the translation in
    // the fourth column out of it.
    for (int k = 0; k < 4; ++k) world[r] += double(pos[k]) * c[4 + r][k], n[r] += double(normal[k]) * c[4 + r][k];
    l[r] = c[21][r] - world[r];
  }
  // Neither length may be zero: the light must not sit on the vertex, and the normal must not
  // vanish.
  const double ll = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
  const double nl = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  double dot = 0;
  for (int r = 0; r < 3; ++r) {
    // The order counts: both vectors are normalised for this component before their product is
    // added to the sum.
    l[r] /= ll, n[r] /= nl, dot += l[r] * n[r];
    // Maps [-1, 1] to [0, 1], so that -1 becomes 0 and 1 stays 1.
    oT1[r] = float(l[r] * 0.5 + 0.5), oT2[r] = float(n[r] * 0.5 + 0.5);
  }
  // The dot product goes to all four channels without a clamp, so a surface facing away from the
  // light is expected to give a negative colour.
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
  const float world[4][4] = {{0.8f, -0.6f, 0, 2}, {0.6f, 0.8f, 0, -1}, {0, 0, 1, 0.5f}, {0, 0, 0, 1}};
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 4; ++k) c[r][k] = wvp[r][k], c[4 + r][k] = world[r][k];
  // c12 of ones and c13 of halves are set the same way for the other vertex shaders run from
  // built-in tokens with checked values. DiffuseReference does not read them; it has the 0.5 of
  // its bias as a literal.
  for (int k = 0; k < 4; ++k) c[12][k] = 1, c[13][k] = 0.5f;
  c[21][0] = 3, c[21][1] = 4, c[21][2] = -5;
  const int kCount = 7;  // more than one lane group, and a partial one
  ShaderVertexInput in[kCount] = {};
  for (int i = 0; i < kCount; ++i) {
    // t runs from -2 to 2.2, so the vertices have different positions and normals, and a mixed-up
    // lane shows as a mismatch.
    const float t = float(i) * 0.7f - 2.0f;
    const float p[4] = {t, 1.0f - t * t * 0.1f, 0.5f * t + 1, 1};
    // The length is sqrt(1.09), not 1, so leaving out the normalisation of the normal would be
    // caught.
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
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(t1[k], out[i].texCoord[1][k], 1e-5f);
      EXPECT_NEAR(t2[k], out[i].texCoord[2][k], 1e-5f);
    }
    // The texture coordinates pass through without arithmetic, so they must match exactly.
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
  // Identity matrices at c0, c4 and c8 keep the vertex and its normal as given, so the expected
  // lighting can be worked out by hand.
  for (int r = 0; r < 4; ++r) c[r][r] = 1, c[4 + r][r] = 1, c[8 + r][r] = 1;  // identities
  for (int k = 0; k < 4; ++k) c[12][k] = 1, c[13][k] = 0.5f;
  const float ambient[4] = {0.1f, 0.2f, 0.3f, 1}, diffuse[4] = {0.9f, 0.8f, 0.7f, 0.5f};
  const float emissive[4] = {0.01f, 0.02f, 0.03f, 0.04f};
  const float lightPos[2][3] = {{0, 0, 10}, {10, 0, 0}};
  const float lightAmb[2][4] = {{0.2f, 0.2f, 0.2f, 0.2f}, {0.1f, 0, 0.1f, 0}};
  const float lightDif[2][4] = {{1, 0.5f, 0.25f, 1}, {0.5f, 0.5f, 0.5f, 0.5f}};
  for (int k = 0; k < 4; ++k) {
    c[17][k] = ambient[k], c[19][k] = diffuse[k], c[41][k] = emissive[k];
    // Light j has its ambient colour in c26 + j and its diffuse colour in c36 + j; its position
    // goes to c21 + j below.
    for (int j = 0; j < 2; ++j) c[26 + j][k] = lightAmb[j][k], c[36 + j][k] = lightDif[j][k];
  }
  for (int j = 0; j < 2; ++j)
    for (int k = 0; k < 3; ++k) c[21 + j][k] = lightPos[j][k];
  ShaderVertexInput in = {};
  // With the vertex at the origin, the lights at (0, 0, 10) and (10, 0, 0) lie along z and x, so
  // the dot products are simply the z and x of this unit normal.
  const float p[4] = {0, 0, 0, 1}, n[4] = {0.6f, 0, 0.8f, 0};
  for (int k = 0; k < 4; ++k) in.v[0][k] = p[k], in.v[1][k] = n[k];
  in.v[2][0] = 0.25f, in.v[2][1] = 0.75f;
  ShaderVertexOutput out;
  s.RunVertices(&in, 1, c, 64, &out);
  // N.L0 = 0.8, N.L1 = 0.6; alpha uses 1 in place of the dot products.
  const float dots[2] = {0.8f, 0.6f};
  float want[4];
  // For red the sum is 0.8 * 1 + 0.6 * 0.5 = 1.1, times 0.9 is 0.99; ambient adds 0.3 * 0.1 = 0.03
  // and emissive 0.01, giving 1.03. The result above 1 shows that the output is not clamped, and
  // the distance of 10 to each light does not weaken it.
  for (int k = 0; k < 4; ++k) {
    float sum = 0, amb = 0;
    for (int j = 0; j < 2; ++j) sum += (k == 3 ? 1.0f : dots[j]) * lightDif[j][k], amb += lightAmb[j][k];
    want[k] = sum * diffuse[k] + amb * ambient[k] + emissive[k];
  }
  ExpectNear(out.color[0], want, 1e-5f);
  EXPECT_EQ(0.25f, out.texCoord[0][0]);
  EXPECT_EQ(0.75f, out.texCoord[0][1]);
}

// A name for failure messages and the token stream with its length, as CompileTokens takes them.
struct BuiltIn {
  const char* name;
  const DWORD* tokens;
  unsigned length;
};

// Vertex and pixel shaders are mixed; the compiled shader tells which it is, not the name. The
// totals of each kind are checked at the end of the test that walks this table, so an added entry
// needs its total raised there.
const BuiltIn kShaders[] = {
    {"amb_diffuse_1_light_vsh", kShader_amb_diffuse_1_light_vsh, kShader_amb_diffuse_1_light_vsh_length},
    {"amb_diffuse_1_light_no_tex_vsh", kShader_amb_diffuse_1_light_no_tex_vsh, kShader_amb_diffuse_1_light_no_tex_vsh_length},
    {"amb_diffuse_2_lights_vsh", kShader_amb_diffuse_2_lights_vsh, kShader_amb_diffuse_2_lights_vsh_length},
    {"amb_diffuse_2_lights_no_tex_vsh", kShader_amb_diffuse_2_lights_no_tex_vsh, kShader_amb_diffuse_2_lights_no_tex_vsh_length},
    {"amb_diffuse_3_lights_vsh", kShader_amb_diffuse_3_lights_vsh, kShader_amb_diffuse_3_lights_vsh_length},
    {"amb_diffuse_3_lights_no_tex_vsh", kShader_amb_diffuse_3_lights_no_tex_vsh, kShader_amb_diffuse_3_lights_no_tex_vsh_length},
    {"amb_diffuse_4_lights_vsh", kShader_amb_diffuse_4_lights_vsh, kShader_amb_diffuse_4_lights_vsh_length},
    {"amb_diffuse_4_lights_no_tex_vsh", kShader_amb_diffuse_4_lights_no_tex_vsh, kShader_amb_diffuse_4_lights_no_tex_vsh_length},
    {"amb_diffuse_5_lights_vsh", kShader_amb_diffuse_5_lights_vsh, kShader_amb_diffuse_5_lights_vsh_length},
    {"amb_diffuse_5_lights_no_tex_vsh", kShader_amb_diffuse_5_lights_no_tex_vsh, kShader_amb_diffuse_5_lights_no_tex_vsh_length},
    {"ambient_psh", kShader_ambient_psh, kShader_ambient_psh_length},
    {"ambient_vsh", kShader_ambient_vsh, kShader_ambient_vsh_length},
    {"blur_psh", kShader_blur_psh, kShader_blur_psh_length},
    {"blur_vsh", kShader_blur_vsh, kShader_blur_vsh_length},
    {"blur20_psh", kShader_blur20_psh, kShader_blur20_psh_length},
    {"blur20_vsh", kShader_blur20_vsh, kShader_blur20_vsh_length},
    {"bump_psh", kShader_bump_psh, kShader_bump_psh_length},
    {"bump_vsh", kShader_bump_vsh, kShader_bump_vsh_length},
    {"bump_diffuse_psh", kShader_bump_diffuse_psh, kShader_bump_diffuse_psh_length},
    {"bump_diffuse_vsh", kShader_bump_diffuse_vsh, kShader_bump_diffuse_vsh_length},
    {"bump_diffuse_shiny_psh", kShader_bump_diffuse_shiny_psh, kShader_bump_diffuse_shiny_psh_length},
    {"bump_diffuse_shiny_vsh", kShader_bump_diffuse_shiny_vsh, kShader_bump_diffuse_shiny_vsh_length},
    {"bump_env_psh", kShader_bump_env_psh, kShader_bump_env_psh_length},
    {"bump_env_vsh", kShader_bump_env_vsh, kShader_bump_env_vsh_length},
    {"bump_shiny_psh", kShader_bump_shiny_psh, kShader_bump_shiny_psh_length},
    {"bump_shiny_vsh", kShader_bump_shiny_vsh, kShader_bump_shiny_vsh_length},
    {"diffuse_psh", kShader_diffuse_psh, kShader_diffuse_psh_length},
    {"diffuse_vsh", kShader_diffuse_vsh, kShader_diffuse_vsh_length},
    {"diffuse_shiny_vsh", kShader_diffuse_shiny_vsh, kShader_diffuse_shiny_vsh_length},
    {"envmap_psh", kShader_envmap_psh, kShader_envmap_psh_length},
    {"envmap_vsh", kShader_envmap_vsh, kShader_envmap_vsh_length},
    {"envmap_diffuse_psh", kShader_envmap_diffuse_psh, kShader_envmap_diffuse_psh_length},
    {"envmap_diffuse_vsh", kShader_envmap_diffuse_vsh, kShader_envmap_diffuse_vsh_length},
    {"envmap_diffuse_shiny_vsh", kShader_envmap_diffuse_shiny_vsh, kShader_envmap_diffuse_shiny_vsh_length},
    {"envmap_shiny_psh", kShader_envmap_shiny_psh, kShader_envmap_shiny_psh_length},
    {"envmap_shiny_vsh", kShader_envmap_shiny_vsh, kShader_envmap_shiny_vsh_length},
    {"fake_bump_env_diffuse_psh", kShader_fake_bump_env_diffuse_psh, kShader_fake_bump_env_diffuse_psh_length},
    {"fake_bump_env_diffuse_vsh", kShader_fake_bump_env_diffuse_vsh, kShader_fake_bump_env_diffuse_vsh_length},
    {"glare_psh", kShader_glare_psh, kShader_glare_psh_length},
    {"glare_vsh", kShader_glare_vsh, kShader_glare_vsh_length},
    {"shadowvolume_vsh", kShader_shadowvolume_vsh, kShader_shadowvolume_vsh_length},
    {"shiny_vsh", kShader_shiny_vsh, kShader_shiny_vsh_length},
};

// Returns a mid grey for ordinary coordinates, so shaders can run without real textures and
// whatever their stage or texture kind.
class HalfSampler : public IShaderSampler {
 public:
  int calls = 0;
  void Sample(int, ShaderTextureKind, int count, bool, const float (*coords)[4], const float*,
              float (*rgba)[4]) override {
    // Counts calls, not lanes: a quad adds one.
    ++calls;
    for (int l = 0; l < count; ++l)
      for (int k = 0; k < 4; ++k) rgba[l][k] = std::isfinite(coords[l][k]) ? 0.5f : 0.0f;
  }
};

// False on an infinity or a NaN; true for a count of zero.
bool Finite(const float* v, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

TEST(ShaderInterpreterBuiltIns, EveryShaderCompilesAndRunsToFiniteResults) {
  float constants[64][4];
  // Ones fall on the diagonal of the first four registers and repeat every seven; the other values
  // lie between 0 and 0.4. Register 2, for instance, is (0.2, 0.3, 1, 0). This keeps the rows
  // different without large numbers.
  for (int r = 0; r < 64; ++r)
    for (int k = 0; k < 4; ++k) constants[r][k] = (r % 7 == k) ? 1.0f : 0.1f * float((r + k) % 5);
  for (int k = 0; k < 4; ++k) constants[12][k] = 1, constants[13][k] = 0.5f, constants[14][k] = 0;
  int vertexShaders = 0, pixelShaders = 0;
  for (const BuiltIn& b : kShaders) {
    SCOPED_TRACE(b.name);
    CompiledShader s;
    std::string error;
    // Fatal: a shader that does not compile stops the walk, and the later ones are not tried.
    ASSERT_TRUE(s.CompileTokens(b.tokens, b.length, &error)) << error;
    if (s.IsVertexShader()) {
      ++vertexShaders;
      EXPECT_TRUE(s.OutputsWritten() & kShaderOutPosition);
      ShaderVertexInput in[5];
      // The general fill comes first, with values from 0.1 to 0.85; the unit normal in v1 and the
      // position w of 1 are then written over it, so this order must stay.
      for (int i = 0; i < 5; ++i) {
        for (int v = 0; v < 16; ++v)
          for (int k = 0; k < 4; ++k) in[i].v[v][k] = 0.25f * float((v + k + i) % 4) + 0.1f;
        const float n[4] = {0.6f, 0, 0.8f, 0};
        std::memcpy(in[i].v[1], n, sizeof n);
        in[i].v[0][3] = 1;
      }
      ShaderVertexOutput out[5];
      s.RunVertices(in, 5, constants, 64, out);
      for (const ShaderVertexOutput& o : out) {
        EXPECT_TRUE(Finite(o.position, 4));
        // The two colours are read as one run of 8 floats, and the eight coordinate sets below as
        // one run of 32.
        EXPECT_TRUE(Finite(&o.color[0][0], 8));
        EXPECT_TRUE(Finite(&o.texCoord[0][0], 32));
      }
    } else {
      ++pixelShaders;
      ShaderPixelInput in[4];
      for (int i = 0; i < 4; ++i) {
        // The values run from 0.2 up to exactly 1, for k = 3 of the second colour.
        for (int c = 0; c < 2; ++c)
          for (int k = 0; k < 4; ++k) in[i].color[c][k] = 0.2f * float(k + c + 1);
        // Coordinates stay between 0.3 and 0.5, so a kill on negative components cannot fire,
        // which the check of killed below relies on.
        for (int t = 0; t < 8; ++t)
          for (int k = 0; k < 4; ++k) in[i].texCoord[t][k] = 0.3f + 0.1f * float((t + k + i) % 3);
        in[i].depth = 0.5f;
      }
      ShaderPixelParams params;
      params.constants = constants;
      params.constantCount = 32;
      HalfSampler sampler;
      ShaderPixelOutput out[4];
      s.RunPixels(in, 4, true, params, &sampler, out);
      // Ties the report to the behaviour: a shader that claims samplers must call one, and a
      // shader that claims none must not.
      EXPECT_EQ(s.SamplersUsed() != 0, sampler.calls > 0);
      for (const ShaderPixelOutput& o : out) {
        EXPECT_TRUE(Finite(o.color[0], 4));
        EXPECT_FALSE(o.killed);
        // None of these shaders may change the depth, so the input value must come back exactly.
        EXPECT_EQ(0.5f, o.depth);
      }
    }
  }
  // These totals catch a table entry that was dropped, or one that compiled as the wrong kind.
  EXPECT_EQ(28, vertexShaders);
  EXPECT_EQ(14, pixelShaders);
}

// One compiled shader, run by several threads at once, gives each the single-thread result.
TEST(ShaderInterpreterBuiltIns, OneShaderRunsOnSeveralThreadsAtOnce) {
  CompiledShader s;
  std::string error;
  ASSERT_TRUE(s.CompileTokens(kShader_amb_diffuse_5_lights_vsh, kShader_amb_diffuse_5_lights_vsh_length,
                              &error)) << error;
  float constants[64][4];
  for (int r = 0; r < 64; ++r)
    for (int k = 0; k < 4; ++k) constants[r][k] = 0.01f * float(r + 3 * k);
  // 257 vertices leave one over after groups of any power of two up to 256, so the partial last
  // group is run as well.
  const int kThreads = 4, kVertices = 257;
  // Each thread has its own inputs and outputs, which leaves the shader and the constants as the
  // data they share.
  std::vector<std::vector<ShaderVertexInput>> inputs(kThreads, std::vector<ShaderVertexInput>(kVertices));
  std::vector<std::vector<ShaderVertexOutput>> outputs(kThreads, std::vector<ShaderVertexOutput>(kVertices));
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kVertices; ++i)
      for (int v = 0; v < 16; ++v)
        for (int k = 0; k < 4; ++k) inputs[t][size_t(i)].v[v][k] = 0.001f * float(t * 1000 + i + v + k);
  // The thread number shifts the inputs by 1.0 per thread, so results leaking from one thread to
  // another would differ from the thread's own.
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Repeating the batch makes it likely that the threads really overlap. The index t is
      // captured by value because the loop changes it, while the rest is captured by reference and
      // stays alive until the joins.
      for (int round = 0; round < 20; ++round)
        s.RunVertices(inputs[size_t(t)].data(), kVertices, constants, 64, outputs[size_t(t)].data());
    });
  // All threads must have finished before their outputs are read below.
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    std::vector<ShaderVertexOutput> alone(kVertices);
    // The reference is the same shader run again on the same inputs with no other thread active.
    s.RunVertices(inputs[size_t(t)].data(), kVertices, constants, 64, alone.data());
    for (int i = 0; i < kVertices; ++i)
      ASSERT_EQ(0, std::memcmp(&alone[size_t(i)], &outputs[size_t(t)][size_t(i)], sizeof alone[0]))
          << "thread " << t << " vertex " << i;
  }
}

}  // namespace
