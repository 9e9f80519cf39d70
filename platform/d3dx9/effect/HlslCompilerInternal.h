// Internals of the HLSL compiler, shared by its front half (the Compiler of
// HlslCompilerFront.h: expressions and statements into virtual instructions), the ps_1_x
// back end (HlslCompilerPs1.cpp) and HlslCompilerLower.cpp (registers, encoding, checks).
// Values are immutable once emitted: an assignment rebinds a variable to a new value and a
// partial write copies into fresh storage, so aliasing between variables cannot occur.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/d3d9/ShaderBytecode.h"
#include "platform/d3dx9/effect/HlslCompiler.h"

namespace platform {
namespace d3dx9 {
namespace effect {
namespace hlsl {

// Virtual register kinds beside the real register types.
enum : BYTE { kVTemp = 200, kVParam = 201, kVLiteral = 202 };

struct Operand {
  BYTE type = kVTemp;
  int index = 0;   // vtemp id, variable index, literal register, or real register number
  int offset = 0;  // kVParam: register within the parameter
  BYTE comp[4] = {0, 1, 2, 3};
  int n = 4;  // components the value has
  bool neg = false;
};

struct Value {
  enum Kind { Void, Vec, Mat, Struct, Sampler } kind = Void;
  int rows = 1, cols = 1;  // Vec: cols components
  Operand op;
  std::vector<Operand> lines;  // Mat: columns (R components each) or rows (C components)
  bool columns = true;
  std::string structName;
  std::vector<std::pair<std::string, Value>> members;
  int variable = -1;  // Sampler: the parameter
  bool cube = false;
};

struct VInstr {
  const char* mnemonic = "mov";
  Operand dst;
  BYTE mask = 0xF;
  bool saturate = false;
  signed char shift = 0;  // ps 1.x result shift (_x2 1, _x4 2, _x8 3, _d2 -1, ...)
  int srcCount = 0;
  Operand src[3];
  SourcePos pos;  // the expression it came from, for errors found while lowering
};

struct InputDecl {
  BYTE type;  // kShaderRegInput or kShaderRegTexture
  int index;
  BYTE usage, usageIndex;
};

// What the front half hands the back half.
struct VirtualProgram {
  ShaderTarget target = ShaderTarget::VS11;
  std::vector<VInstr> code;
  int vtemps = 0;
  std::vector<float> literals;  // 4 per literal register
  std::vector<bool> paramUsed;  // per EffectFile variable
  std::vector<int> samplers;    // variables in s# order
  std::vector<bool> samplerCube;
  std::vector<InputDecl> inputs;
  std::vector<int> precolored;  // per vtemp: the r# it must take, or -1 (filled by back ends)
};

// Thrown after a diagnostic was recorded.
struct CompileError {};

// Registers, def constants, read ports, encoding and the profile check. Records X4500 on
// failure (at the failing instruction's position, else at `pos`).
bool LowerProgram(const EffectFile& file, VirtualProgram& program, SourcePos pos,
                  CompiledShaderCode* out, std::vector<Diagnostic>* diagnostics);

// The ps_1_1 .. ps_1_4 back end (HlslCompilerPs1.cpp): instruction selection for the
// profiles' fixed texture pairing, shifts, r0 as the colour output, then LowerProgram.
bool LowerPs1Program(const EffectFile& file, VirtualProgram& program, SourcePos pos,
                     CompiledShaderCode* out, std::vector<Diagnostic>* diagnostics);

Diagnostic MakeDiagnostic(const EffectFile& file, Severity severity, int code, SourcePos pos,
                          const std::string& message);

}  // namespace hlsl
}  // namespace effect
}  // namespace d3dx9
}  // namespace platform
