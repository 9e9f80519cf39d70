// Vertex shaders compiled to native code (jit/VertexShaderJit.cpp, through the engine of
// jit/JitEngine.h): a vs_1_1 program becomes one routine that runs a batch of
// kJitVertexLanes vertices in vector registers (one register per component, a lane per
// vertex) and computes exactly what CompiledShader::RunVertices computes, bit for bit: the
// same float operations in the same order, no fused multiply-add, the same library calls.
//
// Routines are cached (held as JitKeep.h says) by the program (its ops and def constants) and the
// number of caller constants it may read; the constants themselves (and the a0-relative
// reads of them) stay data, so new values never recompile. A program's first draw queues
// its compile and the interpreter runs meanwhile (same bits). The switch is the pixel
// side's: MV_D3D9_JIT=0 (or "d3d9:jit" = "off") leaves every vertex to the interpreter,
// "wait" has every draw wait for its routine.
#pragma once

#include <cstdint>
#include <type_traits>

#include "platform/d3d9/JitKeep.h"
#include "platform/d3d9/Limits.h"
#include "platform/d3d9/ShaderInterpreter.h"

namespace platform {
namespace d3d9 {

constexpr int kJitVertexLanes = 8;

// Runs kJitVertexLanes vertices: in[0..8) to out[0..8) (ShaderVertexOutput as the
// interpreter fills it; outputs the program does not write are 0). A short batch fills
// the rest of `in` with anything finite or not: lanes never mix.
typedef void (*JitVertexRoutine)(const ShaderVertexInput* in, const float (*constants)[4], ShaderVertexOutput* out);

// True when this build has the code generator and the switch has not turned it off.
bool VertexJitEnabled();

// The routine for `shader` (a vs_1_1 program) reading `constantCount` caller constants
// (at most 256 count); null while it is being compiled or when the generator refuses the
// program: the interpreter then runs it.
JitRoutine<JitVertexRoutine> FindVertexRoutine(const CompiledShader& shader, unsigned constantCount);

// Vertex routines compiled so far in this process, and the processor seconds they took.
struct VertexJitStats {
  unsigned routines = 0, refused = 0;
  double compileSeconds = 0;
};
VertexJitStats VertexJitStatistics();

// Fixed-function vertex processing compiled the same way (jit/FixedVertexJit.cpp): a
// routine per FixedVertexState, eight vertices a batch, computing what
// VertexProcessor::FixedFunction computes in its float operation order. What only changes
// values (matrices, lights, material, point scale) is FixedVertexData, read at each call.

// One vertex as fetched from the streams (missing elements at their defaults).
struct FixedVertexInput {
  float position[4];
  float normal[4];
  float color[2][4];
  float tex[8][4];
  float psize;
  bool hasNormal, hasColor[2], hasPSize;
};

// Everything of the fixed-function state that changes a routine's code; compared and
// cached as bytes, so every field is a byte and unused ones stay 0.
struct FixedVertexState {
  uint8_t lighting = 0, specular = 0, localViewer = 0, normalize = 0, camera = 0, pointScale = 0;
  // Diffuse, ambient, specular, emissive: 0 the material, 1 vertex colour 0, 2 colour 1.
  uint8_t source[4] = {};
  uint8_t lightCount = 0;
  uint8_t lightType[kMaxActiveLights] = {};  // D3DLIGHT_*
  uint8_t lightPow[kMaxActiveLights] = {};   // a spot's falloff other than 1: powf
  uint8_t texSets = 0;
  uint8_t texIndex[8] = {};
  uint8_t texGen[8] = {};  // 0 the set itself, 1 camera normal, 2 camera position, 3 reflection
  uint8_t texTransform[8] = {};
};
// Its bytes are the key: padding would make equal states two keys.
static_assert(std::has_unique_object_representations_v<FixedVertexState>);

struct FixedVertexLight {
  float pos[3], dir[3];  // camera space; dir points from the light
  float diffuse[3], specular[3], ambient[3];
  float range, attenuation[3];
  float cosTheta, cosPhi, falloff;  // cos of half the cone angles
};

struct FixedVertexData {
  float wvp[16], wv[16], normalMatrix[9];
  float ambient[4];
  float material[4][4];  // diffuse, ambient, specular, emissive
  float power;
  FixedVertexLight lights[kMaxActiveLights];
  float texMatrix[8][16];
  float pointA, pointB, pointC, pointMin, pointMax, viewportHeight;
};

struct RasterVertex;

// Processes in[0..8) into out[0..8) (the fields FixedFunction writes).
typedef void (*JitFixedVertexRoutine)(const FixedVertexInput* in, const FixedVertexData* data, RasterVertex* out);

// The routine for `state`; null while it is being compiled (the reference runs).
JitRoutine<JitFixedVertexRoutine> FindFixedVertexRoutine(const FixedVertexState& state);

}  // namespace d3d9
}  // namespace platform
