// Direct3D 9 shader assembler: text to token stream for vs_1_1, ps_1_1 to ps_1_4 and ps_2_0.
// It turns engine/core/shaders/*.vsh and *.psh into the generated headers at build time,
// and tests assemble text with it at run time. Mnemonics,
// operand layouts and every profile rule come from platform/d3d9/ShaderBytecode (the same
// table and checks the device validates with), so what assembles also validates. The logic
// is platform/d3dx9/effect/ShaderAssembler (shared with effect asm blocks); this is its
// entry point for the tool and the tests.
//
// Accepted syntax, one statement per line:
//   - The first statement is the version: vs_1_1, ps_1_1, ps_1_2, ps_1_3, ps_1_4, ps_2_0
//     (also written vs.1.1). Other versions are refused.
//   - Comments: ';' or '//' to the end of the line, and /* ... */.
//   - Instructions: lower-case mnemonic, then operands separated by commas. Result
//     modifiers follow the mnemonic: _sat, _pp, _x2, _x4, _x8, _d2, _d4, _d8 (in any order,
//     e.g. mul_x2_sat, add_sat_pp). A leading '+' co-issues with the previous instruction
//     (ps 1.x). "phase" separates the ps_1_4 phases.
//   - dcl: vs_1_1 dcl_<usage>[n] v# with the usages position, blendweight, blendindices,
//     normal, psize, texcoord, tangent, binormal, tessfactor, positiont, color, fog, depth,
//     sample; ps_2_0 dcl t#/v# (optionally _pp, _centroid, with a mask) and dcl_2d,
//     dcl_cube, dcl_volume s#.
//   - def c#, x, y, z, w: decimal values (exponents allowed), stored as the nearest single.
//   - Registers: r# v# c# a0 oPos oFog oPts oD# oT# (vs); r# v# c# t# s# oC# oDepth (ps);
//     register names ignore case. Relative constants: c[a0.x], c[a0.x + n], c[n + a0.x].
//   - Destinations take a write mask of xyzw or rgba letters in order (.xz, .rgb, .a).
//     oFog and oPts are always written with the full mask, as the reference assembler does.
//   - Sources: optional '-' or '1-' prefix, then the register, then an optional modifier
//     _bx2, _bias, _x2, _dz, _dw, then an optional swizzle of 1-4 letters (.x, .xy, .wzyx);
//     a short swizzle repeats its last letter.
// Output order: every dcl, then every def, then the other instructions, each group in
// source order. No comment tokens are emitted.
// Failure: false, no tokens, and an error "line N: message"; never throws on bad input.
// No shared state; safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace shasm {

// Assembles `source`. On success *tokens holds the stream from the version token to the
// end token. On failure *tokens is empty, *error (when not null) holds "line N: message"
// and *errorLine (when not null) the line number (1-based; 0 when no line applies).
bool Assemble(const std::string& source, std::vector<uint32_t>* tokens, std::string* error,
              int* errorLine = nullptr);

}  // namespace shasm
