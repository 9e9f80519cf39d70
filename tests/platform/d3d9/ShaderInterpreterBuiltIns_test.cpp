// Every built-in shader compiles in the interpreter and runs to finite results on
// ordinary inputs (unit normals, positions in front of the camera, colours in [0, 1]).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/shaders/amb_diffuse_1_light_vsh.h"
#include "engine/core/shaders/amb_diffuse_1_light_no_tex_vsh.h"
#include "engine/core/shaders/amb_diffuse_2_lights_vsh.h"
#include "engine/core/shaders/amb_diffuse_2_lights_no_tex_vsh.h"
#include "engine/core/shaders/amb_diffuse_3_lights_vsh.h"
#include "engine/core/shaders/amb_diffuse_3_lights_no_tex_vsh.h"
#include "engine/core/shaders/amb_diffuse_4_lights_vsh.h"
#include "engine/core/shaders/amb_diffuse_4_lights_no_tex_vsh.h"
#include "engine/core/shaders/amb_diffuse_5_lights_vsh.h"
#include "engine/core/shaders/amb_diffuse_5_lights_no_tex_vsh.h"
#include "engine/core/shaders/ambient_psh.h"
#include "engine/core/shaders/ambient_vsh.h"
#include "engine/core/shaders/blur_psh.h"
#include "engine/core/shaders/blur_vsh.h"
#include "engine/core/shaders/blur20_psh.h"
#include "engine/core/shaders/blur20_vsh.h"
#include "engine/core/shaders/bump_psh.h"
#include "engine/core/shaders/bump_vsh.h"
#include "engine/core/shaders/bump_diffuse_psh.h"
#include "engine/core/shaders/bump_diffuse_vsh.h"
#include "engine/core/shaders/bump_diffuse_shiny_psh.h"
#include "engine/core/shaders/bump_diffuse_shiny_vsh.h"
#include "engine/core/shaders/bump_env_psh.h"
#include "engine/core/shaders/bump_env_vsh.h"
#include "engine/core/shaders/bump_shiny_psh.h"
#include "engine/core/shaders/bump_shiny_vsh.h"
#include "engine/core/shaders/diffuse_psh.h"
#include "engine/core/shaders/diffuse_vsh.h"
#include "engine/core/shaders/diffuse_shiny_vsh.h"
#include "engine/core/shaders/envmap_psh.h"
#include "engine/core/shaders/envmap_vsh.h"
#include "engine/core/shaders/envmap_diffuse_psh.h"
#include "engine/core/shaders/envmap_diffuse_vsh.h"
#include "engine/core/shaders/envmap_diffuse_shiny_vsh.h"
#include "engine/core/shaders/envmap_shiny_psh.h"
#include "engine/core/shaders/envmap_shiny_vsh.h"
#include "engine/core/shaders/fake_bump_env_diffuse_psh.h"
#include "engine/core/shaders/fake_bump_env_diffuse_vsh.h"
#include "engine/core/shaders/glare_psh.h"
#include "engine/core/shaders/glare_vsh.h"
#include "engine/core/shaders/shadowvolume_vsh.h"
#include "engine/core/shaders/shiny_vsh.h"
#include "platform/d3d9/ShaderInterpreter.h"

namespace {

using namespace platform::d3d9;

// The length is in DWORDs, as CompileTokens takes it, not in bytes. The token pointer refers to an
// array from one of the shader headers and is not owned here.
struct BuiltIn {
  const char* name;
  const DWORD* tokens;
  unsigned length;
};

// The table is kept by hand: including another shader header tests nothing until a row is added
// here, and the totals at the end of the first test have to change with it. The names serve only
// for failure traces; the kind of shader is asked of the compiled program.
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

// Stands in for a texture without needing one. The colour is 0.5 per channel, or 0 where the
// matching coordinate component is infinite or NaN, so what it returns is finite in either case
// and the arithmetic after a sample starts from known values.
class HalfSampler : public IShaderSampler {
 public:
  int calls = 0;
  void Sample(int, ShaderTextureKind, int count, bool, const float (*coords)[4], const float*,
              float (*rgba)[4]) override {
    // This counts calls and not pixels: a batch of four pixels adds one. The test only needs to
    // know whether it is above zero.
    ++calls;
    for (int l = 0; l < count; ++l)
      for (int k = 0; k < 4; ++k) rgba[l][k] = std::isfinite(coords[l][k]) ? 0.5f : 0.0f;
  }
};

// Reads n floats in a row, so callers can pass the first element of a two-dimensional array with
// its total size. It stops at the first infinity or NaN.
bool Finite(const float* v, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

TEST(ShaderInterpreterBuiltIns, EveryShaderCompilesAndRunsToFiniteResults) {
  float constants[64][4];
  // Row r gets a 1 in column r % 7 if that is below 4, and small values from 0 to 0.4 elsewhere.
  // Row 9, for example, is (0.4, 0, 1, 0.2). Rows 0 to 3 have their 1 on the diagonal, so a matrix
  // read from them is close to the identity.
  for (int r = 0; r < 64; ++r)
    for (int k = 0; k < 4; ++k) constants[r][k] = (r % 7 == k) ? 1.0f : 0.1f * float((r + k) % 5);
  // This has to follow the general fill, which would otherwise overwrite the three rows. The
  // vertex tests set c12 and c13 to the same 1 and 0.5 for the built-in shaders they run.
  for (int k = 0; k < 4; ++k) constants[12][k] = 1, constants[13][k] = 0.5f, constants[14][k] = 0;
  int vertexShaders = 0, pixelShaders = 0;
  for (const BuiltIn& b : kShaders) {
    SCOPED_TRACE(b.name);
    CompiledShader s;
    std::string error;
    // A failed compile ends the whole test here, so later rows are not tried and the totals are
    // not checked.
    ASSERT_TRUE(s.CompileTokens(b.tokens, b.length, &error)) << error;
    if (s.IsVertexShader()) {
      ++vertexShaders;
      EXPECT_TRUE(s.OutputsWritten() & kShaderOutPosition);
      ShaderVertexInput in[5];
      for (int i = 0; i < 5; ++i) {
        // All 16 input registers get values, so a shader may read any of them. The pattern cycles
        // through 0.1, 0.35, 0.6 and 0.85 and shifts by one from vertex to vertex.
        for (int v = 0; v < 16; ++v)
          for (int k = 0; k < 4; ++k) in[i].v[v][k] = 0.25f * float((v + k + i) % 4) + 0.1f;
        // The length is exactly 1, as 0.36 + 0.64 = 1, so normalising it cannot divide by zero. It
        // replaces the pattern in register 1 and has to come after the fill.
        const float n[4] = {0.6f, 0, 0.8f, 0};
        std::memcpy(in[i].v[1], n, sizeof n);
        // A w of 1 makes register 0 a point, so the translation part of a matrix applies to it.
        in[i].v[0][3] = 1;
      }
      ShaderVertexOutput out[5];
      s.RunVertices(in, 5, constants, 64, out);
      for (const ShaderVertexOutput& o : out) {
        EXPECT_TRUE(Finite(o.position, 4));
        // The 8 covers two colours of four floats, and the 32 below covers eight coordinate sets
        // of four. Outputs that the shader does not write are checked too.
        EXPECT_TRUE(Finite(&o.color[0][0], 8));
        EXPECT_TRUE(Finite(&o.texCoord[0][0], 32));
      }
    } else {
      ++pixelShaders;
      ShaderPixelInput in[4];
      for (int i = 0; i < 4; ++i) {
        // The largest value is 0.2 * (3 + 1 + 1) = 1, so both colours stay in the [0, 1] range.
        for (int c = 0; c < 2; ++c)
          for (int k = 0; k < 4; ++k) in[i].color[c][k] = 0.2f * float(k + c + 1);
        // Coordinates take the values 0.3, 0.4 and 0.5 and differ between neighbouring pixels, so
        // they are not constant over the batch.
        for (int t = 0; t < 8; ++t)
          for (int k = 0; k < 4; ++k) in[i].texCoord[t][k] = 0.3f + 0.1f * float((t + k + i) % 3);
        in[i].depth = 0.5f;
      }
      ShaderPixelParams params;
      params.constants = constants;
      // The array has 64 rows, but a pixel shader is given only the first 32.
      params.constantCount = 32;
      // A new sampler for each pixel shader starts calls at zero; a shared one would carry the
      // count over from the shader before.
      HalfSampler sampler;
      ShaderPixelOutput out[4];
      s.RunPixels(in, 4, true, params, &sampler, out);
      // This works in both directions: a shader that reports samplers must sample, and one that
      // reports none must not call the sampler.
      EXPECT_EQ(s.SamplersUsed() != 0, sampler.calls > 0);
      for (const ShaderPixelOutput& o : out) {
        EXPECT_TRUE(Finite(o.color[0], 4));
        // None of these shaders discards a pixel or changes its depth. The input depth 0.5 has to
        // come out unchanged, so an exact comparison is right.
        EXPECT_FALSE(o.killed);
        EXPECT_EQ(0.5f, o.depth);
      }
    }
  }
  // The two totals add up to the 42 rows of the table. They catch a shader taken for the wrong
  // kind, which would otherwise just run through the other branch.
  EXPECT_EQ(28, vertexShaders);
  EXPECT_EQ(14, pixelShaders);
}

// One compiled shader, run by several threads at once, gives each the single-thread result.
TEST(ShaderInterpreterBuiltIns, OneShaderRunsOnSeveralThreadsAtOnce) {
  // Compiling finishes before the first thread starts. From then on the threads share this object
  // and only call RunVertices, so running must not keep per-call state in the shader.
  CompiledShader s;
  std::string error;
  ASSERT_TRUE(s.CompileTokens(kShader_amb_diffuse_5_lights_vsh, kShader_amb_diffuse_5_lights_vsh_length,
                              &error)) << error;
  float constants[64][4];
  for (int r = 0; r < 64; ++r)
    for (int k = 0; k < 4; ++k) constants[r][k] = 0.01f * float(r + 3 * k);
  // 257 is prime, so any group size from 2 to 256 leaves a partial group at the end.
  const int kThreads = 4, kVertices = 257;
  // The buffers get their full size before the threads start, and a thread touches only its own
  // element. Nothing is reallocated while they run.
  std::vector<std::vector<ShaderVertexInput>> inputs(kThreads, std::vector<ShaderVertexInput>(kVertices));
  std::vector<std::vector<ShaderVertexOutput>> outputs(kThreads, std::vector<ShaderVertexOutput>(kVertices));
  // Inputs of neighbouring threads lie 1.0 apart: thread 2, vertex 5, register 1, component 3
  // gives 0.001 * 2009 = 2.009. Registers leaking from one thread to another would change the
  // results visibly.
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kVertices; ++i)
      for (int v = 0; v < 16; ++v)
        for (int k = 0; k < 4; ++k) inputs[t][size_t(i)].v[v][k] = 0.001f * float(t * 1000 + i + v + k);
  std::vector<std::thread> threads;
  // The index t is captured by value because the loop may advance it before the new thread reads
  // it. The other captures are references, which hold because the threads are joined within this
  // function.
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Repeating the run keeps the threads busy long enough to overlap. The rounds write the same
      // buffer, so the comparison sees the last one.
      for (int round = 0; round < 20; ++round)
        s.RunVertices(inputs[size_t(t)].data(), kVertices, constants, 64, outputs[size_t(t)].data());
    });
  // The outputs may be read only after the join, and destroying a thread that is still joinable
  // would terminate the program.
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    std::vector<ShaderVertexOutput> alone(kVertices);
    s.RunVertices(inputs[size_t(t)].data(), kVertices, constants, 64, alone.data());
    // Identical code on identical input has to agree bit for bit, so no tolerance is given.
    // Comparing bytes also treats equal NaN patterns as equal, which == would not.
    for (int i = 0; i < kVertices; ++i)
      ASSERT_EQ(0, std::memcmp(&alone[size_t(i)], &outputs[size_t(t)][size_t(i)], sizeof alone[0]))
          << "thread " << t << " vertex " << i;
  }
}

}  // namespace
