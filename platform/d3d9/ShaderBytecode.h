// Direct3D 9 shader bytecode: the opcode table, the decoder, the encoder and the validator
// for vs_1_1, ps_1_1 to ps_1_4 and ps_2_0, the profiles the engine's shaders and effects use.
// One opcode table serves the device (validation on shader creation), the interpreter
// (decoded instruction lists) and the assembler (tools/shasm: mnemonic lookup, the same
// rule checks, the encoder).
// Handles: version, comment, end and phase tokens; every opcode of the five profiles with
//   its per-version operand layout (ps_1_1 `tex t0` has no source, ps_1_4 `texld` one,
//   ps_2_0 `texld` two); dcl and def; co-issue; result and source modifiers.
// Refuses (validation): other versions (vs_2_0 and up, ps_2_x, ps_3_0), unknown opcodes,
//   wrong parameter counts, register types or indices the profile lacks, modifiers, masks
//   and swizzles the profile does not allow, misplaced dcl/texture/phase instructions,
//   undeclared inputs, read-port and instruction-slot limits, a stream without end token.
// Failure: false and a one-line reason; outputs other than the reason are unspecified.
// Pure functions over caller-owned memory; safe on any thread.
#pragma once

#include <windef.h>

#include <cstddef>
#include <string>
#include <vector>

namespace platform {
namespace d3d9 {

// Register types (the 5-bit field of parameter tokens).
enum ShaderRegisterType : BYTE {
  kShaderRegTemp = 0,
  kShaderRegInput = 1,
  kShaderRegConst = 2,
  kShaderRegAddr = 3,  // a0 in vertex shaders
  kShaderRegTexture = 3,  // t# in pixel shaders
  kShaderRegRastOut = 4,  // oPos 0, oFog 1, oPts 2
  kShaderRegAttrOut = 5,  // oD#
  kShaderRegTexCrdOut = 6,  // oT#
  kShaderRegConstInt = 7,
  kShaderRegColorOut = 8,  // oC#
  kShaderRegDepthOut = 9,  // oDepth
  kShaderRegSampler = 10,
  kShaderRegCount = 20,
};

enum ShaderOpcode : WORD {
  kOpNop = 0, kOpMov = 1, kOpAdd = 2, kOpSub = 3, kOpMad = 4, kOpMul = 5, kOpRcp = 6,
  kOpRsq = 7, kOpDp3 = 8, kOpDp4 = 9, kOpMin = 10, kOpMax = 11, kOpSlt = 12, kOpSge = 13,
  kOpExp = 14, kOpLog = 15, kOpLit = 16, kOpDst = 17, kOpLrp = 18, kOpFrc = 19,
  kOpM4x4 = 20, kOpM4x3 = 21, kOpM3x4 = 22, kOpM3x3 = 23, kOpM3x2 = 24, kOpDcl = 31,
  kOpPow = 32, kOpCrs = 33, kOpAbs = 35, kOpNrm = 36, kOpSinCos = 37,
  kOpTexCoord = 64, kOpTexKill = 65, kOpTex = 66, kOpTexBem = 67, kOpTexBemL = 68,
  kOpTexReg2AR = 69, kOpTexReg2GB = 70, kOpTexM3x2Pad = 71, kOpTexM3x2Tex = 72,
  kOpTexM3x3Pad = 73, kOpTexM3x3Tex = 74, kOpTexM3x3Spec = 76, kOpTexM3x3VSpec = 77,
  kOpExpP = 78, kOpLogP = 79, kOpCnd = 80, kOpDef = 81, kOpTexReg2RGB = 82,
  kOpTexDp3Tex = 83, kOpTexM3x2Depth = 84, kOpTexDp3 = 85, kOpTexM3x3 = 86,
  kOpTexDepth = 87, kOpCmp = 88, kOpBem = 89, kOpDp2Add = 90,
  kOpPhase = 0xFFFD, kOpComment = 0xFFFE, kOpEnd = 0xFFFF,
};

// Source modifiers (bits 24-27 of a source token).
enum ShaderSrcModifier : BYTE {
  kSrcModNone = 0, kSrcModNeg = 1, kSrcModBias = 2, kSrcModBiasNeg = 3, kSrcModSign = 4,
  kSrcModSignNeg = 5, kSrcModComp = 6, kSrcModX2 = 7, kSrcModX2Neg = 8, kSrcModDz = 9,
  kSrcModDw = 10, kSrcModAbs = 11, kSrcModAbsNeg = 12, kSrcModNot = 13,
};

// Result modifier bits (bits 20-23 of a destination token).
enum : BYTE { kResultSaturate = 1, kResultPartialPrecision = 2, kResultCentroid = 4 };

// Profiles as bits, for the version masks of the opcode table.
enum ShaderProfile : WORD {
  kProfileVS11 = 1 << 0,
  kProfilePS11 = 1 << 1,
  kProfilePS12 = 1 << 2,
  kProfilePS13 = 1 << 3,
  kProfilePS14 = 1 << 4,
  kProfilePS20 = 1 << 5,
};

// The profile bit of a version token; 0 for versions this layer does not handle.
WORD ShaderProfileOf(DWORD versionToken);

enum ShaderOpClass : BYTE {
  kOpClassArith,    // arithmetic, counted against the arithmetic slots
  kOpClassTexture,  // texture addressing/sampling (ps), counted against the texture slots
  kOpClassDcl,
  kOpClassDef,
  kOpClassPhase,
};

// Who runs an instruction: the interpreter always; the code generators (jit/) only the
// rows marked compiled, and they refuse a shader holding any other (the interpreter draws it).
enum ShaderCodegen : BYTE {
  kShaderInterpreted,  // the interpreter alone
  kShaderCompiled,     // the interpreter and the code generators
};

// One row of the opcode table: an opcode (with its control bits) as it exists in a set of
// profiles. Opcodes whose operands differ between profiles have one row per layout.
struct ShaderOpcodeInfo {
  const char* mnemonic;
  WORD opcode;
  BYTE control;   // bits 16-23 of the instruction token (texldp 1, texldb 2)
  BYTE dstCount;  // 0 or 1
  BYTE srcCount;  // 0 to 3
  BYTE slots;     // instruction slots the instruction takes
  BYTE opClass;   // ShaderOpClass
  WORD profiles;  // ShaderProfile bits
  BYTE codegen;   // ShaderCodegen
};

// The whole table, *count rows.
const ShaderOpcodeInfo* ShaderOpcodeRows(size_t* count);
// The row for a mnemonic (lower case, without modifiers) in a profile; null when none.
const ShaderOpcodeInfo* FindShaderOpcode(const char* mnemonic, WORD profile);
// The row for an opcode and control value in a profile; null when none.
const ShaderOpcodeInfo* FindShaderOpcode(WORD opcode, BYTE control, WORD profile);
// True when the mnemonic names an opcode of some profile (for "not in this profile" errors).
bool IsKnownShaderMnemonic(const char* mnemonic);

struct ShaderDstParam {
  BYTE type = 0;
  WORD index = 0;
  BYTE writeMask = 0xF;     // bit 0 x .. bit 3 w
  BYTE resultModifier = 0;  // kResult* bits
  signed char shift = 0;    // ps 1.x result shift: 1 _x2, 2 _x4, 3 _x8, -1 _d2, -2 _d4, -3 _d8
};

struct ShaderSrcParam {
  BYTE type = 0;
  WORD index = 0;
  BYTE swizzle = 0xE4;  // 2 bits per channel, x in bits 0-1
  BYTE modifier = kSrcModNone;
  bool relative = false;  // vs_1_1 c[a0.x + index]
};

// One decoded instruction. `info` is never null in a decoded or checked program.
struct ShaderInstruction {
  const ShaderOpcodeInfo* info = nullptr;
  bool coissue = false;
  ShaderDstParam dst;  // when info->dstCount is 1 (dcl and def included)
  BYTE srcCount = 0;
  ShaderSrcParam src[3];
  BYTE usage = 0, usageIndex = 0, textureType = 0;  // dcl
  DWORD values[4] = {0, 0, 0, 0};                   // def: raw IEEE single bits
};

struct ShaderProgram {
  DWORD version = 0;
  std::vector<ShaderInstruction> instructions;  // phase included; comments dropped
};

// Splits a token stream into instructions. Checks the version (one of the five profiles),
// the instruction and parameter token shapes, known opcodes with their parameter counts,
// the ps_2_0 length field, comments and the end token. `maxTokens` bounds the scan
// (0: no bound beyond the end token). Does not apply the profile rules (CheckShaderProgram).
bool DecodeShaderBytecode(const DWORD* tokens, size_t maxTokens, ShaderProgram* program,
                          size_t* lengthInTokens, std::string* error);

// The profile rules: register types and indices, modifiers, masks, swizzles, operand kinds
// per opcode, instruction order (dcl first, texture before arithmetic, phase), declared
// inputs, co-issue pairs, read ports and slot limits. On failure *failedInstruction (when
// not null) receives the index of the offending instruction (instructions.size() for a
// rule about the whole program).
bool CheckShaderProgram(const ShaderProgram& program, size_t* failedInstruction,
                        std::string* error);

// The token stream of a program (no comments), end token included. The program is taken
// as it stands; check it first.
std::vector<DWORD> EncodeShaderProgram(const ShaderProgram& program);

// True when `tokens` is a valid shader of the given kind: decoded and checked as above.
// On success *lengthInTokens (when not null) receives the number of DWORDs including the
// end token; on failure *error (when not null) says why.
bool ValidateShaderBytecode(const DWORD* tokens, bool vertexShader, size_t maxTokens,
                            size_t* lengthInTokens, std::string* error);

}  // namespace d3d9
}  // namespace platform
