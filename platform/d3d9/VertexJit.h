// Vertex shaders compiled to native code (jit/VertexShaderJit.cpp, through the engine of
// jit/JitEngine.h): a vs_1_1 program becomes one routine that runs a batch of
// kJitVertexLanes vertices in vector registers (one register per component, a lane per
// vertex) and computes exactly what CompiledShader::RunVertices computes, bit for bit: the
// same float operations in the same order, no fused multiply-add, the same library calls.
//
// Routines are cached for the process by the program (its ops and def constants) and the
// number of caller constants it may read; the constants themselves (and the a0-relative
// reads of them) stay data, so new values never recompile. A program's first draw queues
// its compile and the interpreter runs meanwhile (same bits). The switch is the pixel
// side's: MV_D3D9_JIT=0 (or "d3d9:jit" = "off") leaves every vertex to the interpreter,
// "wait" has every draw wait for its routine.
#pragma once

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
JitVertexRoutine FindVertexRoutine(const CompiledShader& shader, unsigned constantCount);

// Vertex routines compiled so far in this process, and the processor seconds they took.
struct VertexJitStats {
  unsigned routines = 0, refused = 0;
  double compileSeconds = 0;
};
VertexJitStats VertexJitStatistics();

}  // namespace d3d9
}  // namespace platform
