// Compiler of the HLSL subset that effect files use: turns one function of a parsed effect
// into Direct3D 9 shader bytecode for vs_1_1, ps_1_1 to ps_1_4 and ps_2_0 (and tx_1_0
// texture functions, which run as a vs_1_1 program, see TextureShader.h).
// Handles: float scalars, vectors and matrices (float..float4, floatRxC; bool and int are
// computed as floats), swizzles and write masks, constructors, casts, arithmetic (matrices
// element-wise too; % is exact on constants and x - y * floor(x / y) at run time),
// comparisons, ?:, if/else (both branches computed and selected, or one
// branch when the condition is a compile-time constant), for/while/do loops whose bounds
// fold to constants (unrolled, at most 256 iterations, with break/continue under constant
// conditions), the intrinsics mul (every vector/matrix shape), dot, cross, normalize,
// length, distance, lerp, saturate, clamp, min, max, abs, frac, floor, ceil, step,
// smoothstep, pow, exp, exp2, log, log2, sqrt, rsqrt, rcp, reflect, sin, cos, transpose,
// tex2D, texCUBE, tex2Dproj, user functions (inlined) with in/out/inout parameters, structs
// with semantics, static const globals (arrays too), uniform parameters (arrays read with
// constant indices) mapped to c# registers in declaration order, samplers to s# in order
// of first use, literals to def registers, discard and clip (ps_2_0: one texkill at the
// end, under the conditions that reached them). Expressions over constants are folded.
// Matrices are column-major in the registers unless declared row_major (as the effect
// runtime uploads them).
// ps_1_1 to ps_1_4: colours COLOR0/1 read from v0/v1; tex2D/texCUBE read an unmodified
// TEXCOORDn input with the sampler on stage n (the profiles' fixed pairing); other texcoord
// reads become texcoord/texcrd; 2 (ps_1_4: 6) temporaries, 8 constants within [-1, 1]
// (multiplications by 2, 4, 8 and their inverses become result shifts), the profiles'
// instruction sets and slot counts.
// Refuses, as errors with a position (X3001 unsupported construct, X3004 undeclared name,
// X3017 type mismatch, X3511 a loop that does not unroll, X4500 the target's limits):
// non-constant loop bounds, dynamic indexing, returns or breaks under a non-constant
// condition, asm blocks inside functions, what a profile cannot express (ps_1_x dependent
// reads, rcp/rsq/min/max in ps_1_x, ...). Warns (X3206) on implicit vector truncation.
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

enum class ShaderTarget { VS11, PS20, TX10, PS11, PS12, PS13, PS14 };

// True for ps_1_1 to ps_1_4.
inline bool IsPs1x(ShaderTarget t) {
  return t == ShaderTarget::PS11 || t == ShaderTarget::PS12 || t == ShaderTarget::PS13 || t == ShaderTarget::PS14;
}
// True for vs_1_1 and tx_1_0 (which runs as vs_1_1).
inline bool IsVertexTarget(ShaderTarget t) { return t == ShaderTarget::VS11 || t == ShaderTarget::TX10; }

// tx_1_0 code is this version token followed by a vs_1_1 program that reads the texel
// position from v0 and the texel size from v1 and writes the colour to oPos.
constexpr DWORD kTextureShaderVersion = 0x54580100;

// "vs_1_1", "ps_1_1" .. "ps_1_4", "ps_2_0", "tx_1_0" (letter case ignored); "vs_2_0" gives
// vs_1_1 code (the device's vertex interpreter runs vs_1_1). False for any other profile.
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
// `uniformArguments` (from `compile ps_2_0 f(3, true)`) bind, in order, to the function's
// uniform parameters; a uniform parameter without an argument is an error.
bool CompileFunction(const EffectFile& file, int function, ShaderTarget target,
                     CompiledShaderCode* out, std::vector<Diagnostic>* diagnostics,
                     const std::vector<const Expr*>& uniformArguments = {});

// Registers a parameter of this type takes (matrices: one per column, or per row when
// row-major; arrays: per element). 0 for objects and strings.
unsigned RegistersOf(const VariableDecl& variable);

}  // namespace effect
}  // namespace d3dx9
}  // namespace platform
