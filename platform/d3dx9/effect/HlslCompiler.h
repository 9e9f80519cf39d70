// Compiler of the HLSL subset that effect files use: turns one function of a parsed effect
// into Direct3D 9 shader bytecode for vs_1_1 or ps_2_0 (and tx_1_0 texture functions, which
// run as a vs_1_1 program, see TextureShader.h).
// Handles: float scalars, vectors and matrices (float..float4, floatRxC; bool and int are
// computed as floats), swizzles, constructors, casts, arithmetic, comparisons in ?:, the
// intrinsics mul (both orders), dot, normalize, lerp, saturate, tex2D, texCUBE, tex2Dproj,
// pow, abs, min, max, clamp, sqrt, rsqrt, length, reflect, frac, exp2, log2, cross, user
// functions (inlined) with in/out/inout parameters, structs with semantics, uniforms
// (top-level parameters and uniform function parameters) mapped to c# registers in
// declaration order, samplers to s# in order of first use, literals to def registers.
// Matrices are column-major in the registers unless declared row_major (as the effect
// runtime uploads them).
// Refuses, as errors with a position (X3001 unsupported construct, X3004 undeclared name,
// X3017 type mismatch, X4500 the target's limits): control flow other than straight-line
// code and loops with constant bounds, dynamic indexing, asm blocks, the ps_1_x targets
// (every construct the generic code generator emits exceeds what they can express), matrix
// products of two matrices. Warns (X3206) on implicit vector truncation.
// The produced program is checked with CheckShaderProgram before it is returned; a program
// that fails the check is a compile error (X4500), never returned.
// Pure functions: no shared state, safe on any thread.
#pragma once

#include <windef.h>

#include <string>
#include <vector>

#include "platform/d3dx9/effect/EffectAst.h"

namespace platform {
namespace d3dx9 {
namespace effect {

enum class ShaderTarget { VS11, PS20, TX10 };

// tx_1_0 code is this version token followed by a vs_1_1 program that reads the texel
// position from v0 and the texel size from v1 and writes the colour to oPos.
constexpr DWORD kTextureShaderVersion = 0x54580100;

// "vs_1_1", "ps_2_0", "tx_1_0" (letter case ignored). False for any other profile.
bool ParseShaderTarget(const std::string& profile, ShaderTarget* target);

// A top-level parameter read by the shader, and the c# registers it occupies.
struct ConstantBinding {
  int variable = -1;   // index in EffectFile::variables
  unsigned reg = 0;    // first register
  unsigned count = 0;  // registers
};

// A sampler parameter the shader samples, and its s# register.
struct SamplerBinding {
  int variable = -1;
  unsigned sampler = 0;
};

struct CompiledShaderCode {
  ShaderTarget target = ShaderTarget::VS11;
  std::vector<DWORD> tokens;  // the bytecode, end token included
  std::vector<ConstantBinding> constants;
  std::vector<SamplerBinding> samplers;
};

// Compiles file.functions[function] for `target`. Diagnostics (errors and warnings) are
// appended; true when there was no error.
bool CompileFunction(const EffectFile& file, int function, ShaderTarget target,
                     CompiledShaderCode* out, std::vector<Diagnostic>* diagnostics);

// Registers a parameter of this type takes (matrices: one per column, or per row when
// row-major; arrays: per element). 0 for objects and strings.
unsigned RegistersOf(const VariableDecl& variable);

}  // namespace effect
}  // namespace d3dx9
}  // namespace platform
