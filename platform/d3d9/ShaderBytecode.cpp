#include "platform/d3d9/ShaderBytecode.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace platform {
namespace d3d9 {

namespace {

const DWORD kEndToken = 0x0000FFFF;
const size_t kScanLimit = 1u << 20;  // a bound for streams given without a length

const WORD kVS = kProfileVS11;
const WORD kPS13 = kProfilePS11 | kProfilePS12 | kProfilePS13;
const WORD kPS12Up13 = kProfilePS12 | kProfilePS13;
const WORD kPS1x = kPS13 | kProfilePS14;
const WORD kPS20 = kProfilePS20;
const WORD kPSAll = kPS1x | kPS20;
const WORD kAll = kVS | kPSAll;

const BYTE kA = kOpClassArith;
const BYTE kT = kOpClassTexture;
// The code generators lower every row today; an instruction added to the interpreter first
// takes kShaderInterpreted, and its shaders are drawn by the interpreter until they do.
const BYTE kC = kShaderCompiled;

// Slot counts follow the published per-instruction figures; they only bound the program.
// Declarations, phase and nop leave no op to run: their last column means nothing.
const ShaderOpcodeInfo kOpcodes[] = {
    {"nop", kOpNop, 0, 0, 0, 1, kA, kAll, kC},
    {"mov", kOpMov, 0, 1, 1, 1, kA, kAll, kC},
    {"add", kOpAdd, 0, 1, 2, 1, kA, kAll, kC},
    {"sub", kOpSub, 0, 1, 2, 1, kA, kAll, kC},
    {"mad", kOpMad, 0, 1, 3, 1, kA, kAll, kC},
    {"mul", kOpMul, 0, 1, 2, 1, kA, kAll, kC},
    {"rcp", kOpRcp, 0, 1, 1, 1, kA, kVS | kPS20, kC},
    {"rsq", kOpRsq, 0, 1, 1, 1, kA, kVS | kPS20, kC},
    {"dp3", kOpDp3, 0, 1, 2, 1, kA, kAll, kC},
    {"dp4", kOpDp4, 0, 1, 2, 1, kA, kVS | kPS12Up13 | kProfilePS14 | kPS20, kC},
    {"min", kOpMin, 0, 1, 2, 1, kA, kVS | kPS20, kC},
    {"max", kOpMax, 0, 1, 2, 1, kA, kVS | kPS20, kC},
    {"slt", kOpSlt, 0, 1, 2, 1, kA, kVS, kC},
    {"sge", kOpSge, 0, 1, 2, 1, kA, kVS, kC},
    {"exp", kOpExp, 0, 1, 1, 10, kA, kVS, kC},
    {"exp", kOpExp, 0, 1, 1, 1, kA, kPS20, kC},
    {"log", kOpLog, 0, 1, 1, 10, kA, kVS, kC},
    {"log", kOpLog, 0, 1, 1, 1, kA, kPS20, kC},
    {"lit", kOpLit, 0, 1, 1, 3, kA, kVS, kC},
    {"dst", kOpDst, 0, 1, 2, 1, kA, kVS, kC},
    {"lrp", kOpLrp, 0, 1, 3, 1, kA, kPS1x, kC},
    {"lrp", kOpLrp, 0, 1, 3, 2, kA, kPS20, kC},
    {"frc", kOpFrc, 0, 1, 1, 3, kA, kVS, kC},
    {"frc", kOpFrc, 0, 1, 1, 1, kA, kPS20, kC},
    {"m4x4", kOpM4x4, 0, 1, 2, 4, kA, kVS | kPS20, kC},
    {"m4x3", kOpM4x3, 0, 1, 2, 3, kA, kVS | kPS20, kC},
    {"m3x4", kOpM3x4, 0, 1, 2, 4, kA, kVS | kPS20, kC},
    {"m3x3", kOpM3x3, 0, 1, 2, 3, kA, kVS | kPS20, kC},
    {"m3x2", kOpM3x2, 0, 1, 2, 2, kA, kVS | kPS20, kC},
    {"dcl", kOpDcl, 0, 1, 0, 0, kOpClassDcl, kVS | kPS20, kC},
    {"pow", kOpPow, 0, 1, 2, 3, kA, kPS20, kC},
    {"crs", kOpCrs, 0, 1, 2, 2, kA, kPS20, kC},
    {"abs", kOpAbs, 0, 1, 1, 1, kA, kPS20, kC},
    {"nrm", kOpNrm, 0, 1, 1, 3, kA, kPS20, kC},
    {"sincos", kOpSinCos, 0, 1, 3, 8, kA, kPS20, kC},
    {"texcoord", kOpTexCoord, 0, 1, 0, 1, kT, kPS13, kC},
    {"texcrd", kOpTexCoord, 0, 1, 1, 1, kT, kProfilePS14, kC},
    {"texkill", kOpTexKill, 0, 1, 0, 1, kT, kPSAll, kC},
    {"tex", kOpTex, 0, 1, 0, 1, kT, kPS13, kC},
    {"texld", kOpTex, 0, 1, 1, 1, kT, kProfilePS14, kC},
    {"texld", kOpTex, 0, 1, 2, 1, kT, kPS20, kC},
    {"texldp", kOpTex, 1, 1, 2, 1, kT, kPS20, kC},
    {"texldb", kOpTex, 2, 1, 2, 1, kT, kPS20, kC},
    {"texbem", kOpTexBem, 0, 1, 1, 1, kT, kPS13, kC},
    {"texbeml", kOpTexBemL, 0, 1, 1, 1, kT, kPS13, kC},
    {"texreg2ar", kOpTexReg2AR, 0, 1, 1, 1, kT, kPS13, kC},
    {"texreg2gb", kOpTexReg2GB, 0, 1, 1, 1, kT, kPS13, kC},
    {"texm3x2pad", kOpTexM3x2Pad, 0, 1, 1, 1, kT, kPS13, kC},
    {"texm3x2tex", kOpTexM3x2Tex, 0, 1, 1, 1, kT, kPS13, kC},
    {"texm3x3pad", kOpTexM3x3Pad, 0, 1, 1, 1, kT, kPS13, kC},
    {"texm3x3tex", kOpTexM3x3Tex, 0, 1, 1, 1, kT, kPS13, kC},
    {"texm3x3spec", kOpTexM3x3Spec, 0, 1, 2, 1, kT, kPS13, kC},
    {"texm3x3vspec", kOpTexM3x3VSpec, 0, 1, 1, 1, kT, kPS13, kC},
    {"expp", kOpExpP, 0, 1, 1, 1, kA, kVS, kC},
    {"logp", kOpLogP, 0, 1, 1, 1, kA, kVS, kC},
    {"cnd", kOpCnd, 0, 1, 3, 1, kA, kPS1x, kC},
    {"def", kOpDef, 0, 1, 0, 0, kOpClassDef, kAll, kC},
    {"texreg2rgb", kOpTexReg2RGB, 0, 1, 1, 1, kT, kPS12Up13, kC},
    {"texdp3tex", kOpTexDp3Tex, 0, 1, 1, 1, kT, kPS12Up13, kC},
    {"texm3x2depth", kOpTexM3x2Depth, 0, 1, 1, 1, kT, kProfilePS13, kC},
    {"texdp3", kOpTexDp3, 0, 1, 1, 1, kT, kPS12Up13, kC},
    {"texm3x3", kOpTexM3x3, 0, 1, 1, 1, kT, kPS12Up13, kC},
    {"texdepth", kOpTexDepth, 0, 1, 0, 1, kT, kProfilePS14, kC},
    {"cmp", kOpCmp, 0, 1, 3, 1, kA, kPS12Up13 | kProfilePS14 | kPS20, kC},
    {"bem", kOpBem, 0, 1, 2, 2, kA, kProfilePS14, kC},
    {"dp2add", kOpDp2Add, 0, 1, 3, 1, kA, kPS20, kC},
    {"phase", kOpPhase, 0, 0, 0, 0, kOpClassPhase, kProfilePS14, kC},
};
static_assert(sizeof(kOpcodes) / sizeof(kOpcodes[0]) == 67, "opcode table rows");

// Register files per profile: how many of each type, and whether instructions may read or
// write them. vs_1_1 takes 256 constants, what a software vertex-processing device offers.
struct RegFile {
  WORD count;
  bool read;
  bool write;
};
const int kProfiles = 6;
struct RegEntry {
  BYTE type;
  RegFile file[kProfiles];  // vs11 ps11 ps12 ps13 ps14 ps20
};
const RegFile kNo = {0, false, false};
const RegEntry kRegisters[] = {
    {kShaderRegTemp, {{12, true, true}, {2, true, true}, {2, true, true}, {2, true, true},
                      {6, true, true}, {12, true, true}}},
    {kShaderRegInput, {{16, true, false}, {2, true, false}, {2, true, false}, {2, true, false},
                       {2, true, false}, {2, true, false}}},
    {kShaderRegConst, {{256, true, false}, {8, true, false}, {8, true, false}, {8, true, false},
                       {8, true, false}, {32, true, false}}},
    // a0 is written by mov and read only as a relative address; t# in pixel shaders.
    {kShaderRegAddr, {{1, false, true}, {4, true, true}, {4, true, true}, {4, true, true},
                      {6, true, false}, {8, true, false}}},
    {kShaderRegRastOut, {{3, false, true}, kNo, kNo, kNo, kNo, kNo}},
    {kShaderRegAttrOut, {{2, false, true}, kNo, kNo, kNo, kNo, kNo}},
    {kShaderRegTexCrdOut, {{8, false, true}, kNo, kNo, kNo, kNo, kNo}},
    {kShaderRegColorOut, {kNo, kNo, kNo, kNo, kNo, {4, false, true}}},
    {kShaderRegDepthOut, {kNo, kNo, kNo, kNo, kNo, {1, false, true}}},
    {kShaderRegSampler, {kNo, kNo, kNo, kNo, kNo, {16, true, false}}},
};
static_assert(sizeof(kRegisters) / sizeof(kRegisters[0]) == 10, "register file rows");

int ProfileIndex(WORD profile) {
  for (int i = 0; i < kProfiles; ++i)
    if (profile == (1 << i)) return i;
  return 0;
}

RegFile FileOf(WORD profile, BYTE type) {
  for (const RegEntry& e : kRegisters)
    if (e.type == type) return e.file[ProfileIndex(profile)];
  return kNo;
}

std::string Format(const char* fmt, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

std::string RegName(WORD profile, BYTE type, WORD index) {
  const bool vs = profile == kProfileVS11;
  switch (type) {
    case kShaderRegTemp: return Format("r%u", index);
    case kShaderRegInput: return Format("v%u", index);
    case kShaderRegConst: return Format("c%u", index);
    case kShaderRegAddr: return Format(vs ? "a%u" : "t%u", index);
    case kShaderRegRastOut:
      return index == 0 ? "oPos" : index == 1 ? "oFog" : index == 2 ? "oPts" : Format("oRast%u", index);
    case kShaderRegAttrOut: return Format("oD%u", index);
    case kShaderRegTexCrdOut: return Format("oT%u", index);
    case kShaderRegColorOut: return Format("oC%u", index);
    case kShaderRegDepthOut: return "oDepth";
    case kShaderRegSampler: return Format("s%u", index);
    default: return Format("register type %u #%u", type, index);
  }
}

BYTE TypeOf(DWORD token) { return BYTE(((token >> 28) & 7) | ((token >> 8) & 0x18)); }

bool DecodeDst(DWORD t, ShaderDstParam* d) {
  if (!(t & 0x80000000u) || (t & 0x0000E000u)) return false;  // relative/reserved bits
  d->type = TypeOf(t);
  d->index = WORD(t & 0x7FF);
  d->writeMask = BYTE((t >> 16) & 0xF);
  d->resultModifier = BYTE((t >> 20) & 0xF);
  const int shift = int((t >> 24) & 0xF);
  d->shift = static_cast<signed char>(shift >= 8 ? shift - 16 : shift);
  return true;
}

bool DecodeSrc(DWORD t, ShaderSrcParam* s) {
  if (!(t & 0x80000000u) || (t & 0x0000C000u)) return false;
  s->type = TypeOf(t);
  s->index = WORD(t & 0x7FF);
  s->relative = (t & 0x2000u) != 0;
  s->swizzle = BYTE((t >> 16) & 0xFF);
  s->modifier = BYTE((t >> 24) & 0xF);
  return true;
}

DWORD RegBits(BYTE type, WORD index) {
  return 0x80000000u | (DWORD(type & 7) << 28) | (DWORD(type & 0x18) << 8) | (index & 0x7FFu);
}

DWORD EncodeDst(const ShaderDstParam& d) {
  return RegBits(d.type, d.index) | (DWORD(d.writeMask & 0xF) << 16) |
         (DWORD(d.resultModifier & 0xF) << 20) | (DWORD(d.shift & 0xF) << 24);
}

DWORD EncodeSrc(const ShaderSrcParam& s) {
  return RegBits(s.type, s.index) | (s.relative ? 0x2000u : 0u) | (DWORD(s.swizzle) << 16) |
         (DWORD(s.modifier & 0xF) << 24);
}

}  // namespace

WORD ShaderProfileOf(DWORD v) {
  switch (v) {
    case 0xFFFE0101: return kProfileVS11;
    case 0xFFFF0101: return kProfilePS11;
    case 0xFFFF0102: return kProfilePS12;
    case 0xFFFF0103: return kProfilePS13;
    case 0xFFFF0104: return kProfilePS14;
    case 0xFFFF0200: return kProfilePS20;
    default: return 0;
  }
}

const ShaderOpcodeInfo* ShaderOpcodeRows(size_t* count) {
  *count = sizeof kOpcodes / sizeof kOpcodes[0];
  return kOpcodes;
}

const ShaderOpcodeInfo* FindShaderOpcode(const char* mnemonic, WORD profile) {
  for (const ShaderOpcodeInfo& op : kOpcodes)
    if ((op.profiles & profile) && std::strcmp(op.mnemonic, mnemonic) == 0) return &op;
  return nullptr;
}

const ShaderOpcodeInfo* FindShaderOpcode(WORD opcode, BYTE control, WORD profile) {
  for (const ShaderOpcodeInfo& op : kOpcodes)
    if ((op.profiles & profile) && op.opcode == opcode && op.control == control) return &op;
  return nullptr;
}

bool IsKnownShaderMnemonic(const char* mnemonic) {
  for (const ShaderOpcodeInfo& op : kOpcodes)
    if (std::strcmp(op.mnemonic, mnemonic) == 0) return true;
  return false;
}

bool DecodeShaderBytecode(const DWORD* tokens, size_t maxTokens, ShaderProgram* program,
                          size_t* lengthInTokens, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (!tokens) return fail("no bytecode");
  const size_t limit = maxTokens ? maxTokens : kScanLimit;
  if (limit < 2) return fail("bytecode too short");
  const WORD profile = ShaderProfileOf(tokens[0]);
  if (!profile) return fail(Format("unsupported shader version token %08x", tokens[0]));
  const bool sm2 = profile == kProfilePS20;
  ShaderProgram out;
  out.version = tokens[0];
  size_t i = 1;
  for (;;) {
    if (i >= limit) return fail("no end token");
    const DWORD t = tokens[i];
    if (t == kEndToken) break;
    const WORD op = WORD(t & 0xFFFF);
    if (op == kOpComment) {
      const size_t len = (t >> 16) & 0x7FFF;
      if (t & 0x80000000u) return fail(Format("malformed comment token at %zu", i));
      if (len > limit - i - 1) return fail("comment runs past the end");
      i += 1 + len;
      continue;
    }
    if (t & 0x80000000u)
      return fail(Format("parameter token where an instruction was expected at %zu", i));
    if (t & 0x30000000u) return fail(Format("predicated or reserved instruction bits at %zu", i));
    const BYTE control = BYTE((t >> 16) & 0xFF);
    const size_t lengthField = (t >> 24) & 0xF;
    const bool coissue = (t & 0x40000000u) != 0;
    if (op == kOpPhase && t != kOpPhase) return fail(Format("malformed phase token at %zu", i));
    const ShaderOpcodeInfo* info = FindShaderOpcode(op, control, profile);
    if (!info) return fail(Format("unknown opcode %u (control %u) at %zu", op, control, i));
    if (!sm2 && lengthField) return fail(Format("length field in a 1.x instruction at %zu", i));
    const size_t count = info->opClass == kOpClassDcl   ? 2
                         : info->opClass == kOpClassDef ? 5
                                                        : size_t(info->dstCount) + info->srcCount;
    if (sm2 && info->opClass != kOpClassPhase && lengthField != count)
      return fail(Format("%s at %zu has %zu parameter tokens, expected %zu", info->mnemonic, i,
                         lengthField, count));
    if (count > limit - i - 1) return fail(Format("%s at %zu is truncated", info->mnemonic, i));
    const DWORD* p = tokens + i + 1;
    ShaderInstruction ins;
    ins.info = info;
    ins.coissue = coissue;
    bool ok = true;
    if (info->opClass == kOpClassDcl) {
      const DWORD u = p[0];
      if (!(u & 0x80000000u) || (u & 0x07F0FFE0u)) ok = false;
      ins.usage = BYTE(u & 0x1F);
      ins.usageIndex = BYTE((u >> 16) & 0xF);
      ins.textureType = BYTE((u >> 27) & 0xF);
      ok = ok && DecodeDst(p[1], &ins.dst);
    } else if (info->opClass == kOpClassDef) {
      ok = DecodeDst(p[0], &ins.dst);
      for (int k = 0; k < 4; ++k) ins.values[k] = p[1 + k];
    } else {
      if (info->dstCount) ok = DecodeDst(p[0], &ins.dst);
      ins.srcCount = info->srcCount;
      for (int k = 0; ok && k < info->srcCount; ++k)
        ok = DecodeSrc(p[info->dstCount + k], &ins.src[k]);
    }
    if (!ok) return fail(Format("malformed parameter token of %s at %zu", info->mnemonic, i));
    out.instructions.push_back(ins);
    i += 1 + count;
  }
  if (lengthInTokens) *lengthInTokens = i + 1;
  if (program) *program = std::move(out);
  return true;
}

namespace {

// Walks a program once, applying the profile rules instruction by instruction.
class Checker {
 public:
  explicit Checker(const ShaderProgram& p) : m_program(p), m_profile(ShaderProfileOf(p.version)) {}

  bool Run(size_t* failed, std::string* error) {
    if (!m_profile) return Fail(m_program.instructions.size(), failed, error,
                                Format("unsupported shader version token %08x", m_program.version));
    for (const ShaderInstruction& ins : m_program.instructions)
      if (ins.info && ins.info->opcode == kOpPhase) m_hasPhase = true;
    for (size_t i = 0; i < m_program.instructions.size(); ++i) {
      std::string why;
      if (!Instruction(i, &why)) return Fail(i, failed, error, why);
    }
    std::string why;
    if (!Program(&why)) return Fail(m_program.instructions.size(), failed, error, why);
    return true;
  }

 private:
  static bool Fail(size_t index, size_t* failed, std::string* error, const std::string& why) {
    if (failed) *failed = index;
    if (error) *error = why;
    return false;
  }

  bool VS() const { return m_profile == kProfileVS11; }
  bool PS13() const { return (m_profile & kPS13) != 0; }
  bool PS14() const { return m_profile == kProfilePS14; }
  bool PS20() const { return m_profile == kProfilePS20; }

  std::string Name(BYTE type, WORD index) const { return RegName(m_profile, type, index); }

  bool Instruction(size_t i, std::string* why) {
    const ShaderInstruction& ins = m_program.instructions[i];
    const ShaderOpcodeInfo* info = ins.info;
    if (!info || !(info->profiles & m_profile)) {
      *why = Format("%s is not available in this shader version", info ? info->mnemonic : "(none)");
      return false;
    }
    const char* mn = info->mnemonic;
    if (ins.coissue && !CheckCoissue(i, why)) return false;
    switch (info->opClass) {
      case kOpClassDcl:
        if (m_seenCode) return Err(why, "dcl must come before the instructions");
        return CheckDcl(ins, why);
      case kOpClassDef:
        if (m_seenCode) return Err(why, "def must come before the instructions");
        if (ins.dst.type != kShaderRegConst || ins.dst.index >= FileOf(m_profile, kShaderRegConst).count)
          return Err(why, Format("def needs a constant register, not %s", Name(ins.dst.type, ins.dst.index).c_str()));
        if (ins.dst.writeMask != 0xF || ins.dst.resultModifier || ins.dst.shift)
          return Err(why, "def takes no write mask or modifier");
        return true;
      case kOpClassPhase:
        if (m_seenPhase) return Err(why, "only one phase instruction is allowed");
        if (ins.coissue) return Err(why, "phase cannot be co-issued");
        m_seenPhase = true;
        m_seenArith = false;
        m_texSlots = m_arithSlots = 0;
        m_seenCode = true;
        return true;
      case kOpClassTexture:
        if (!PS20() && m_seenArith) return Err(why, Format("%s after arithmetic instructions", mn));
        m_texSlots += info->slots;
        break;
      default:
        m_seenArith = true;
        if (!ins.coissue) m_arithSlots += info->slots;
        break;
    }
    m_seenCode = true;
    if (ins.srcCount != info->srcCount)
      return Err(why, Format("%s takes %u source operands", mn, info->srcCount));
    if (info->dstCount && !CheckDst(ins, why)) return false;
    for (int k = 0; k < ins.srcCount; ++k)
      if (!CheckSrc(ins, k, why)) return false;
    if (!CheckOperands(ins, why)) return false;
    if (!CheckReadPorts(ins, why)) return false;
    return CheckSlots(why);
  }

  static bool Err(std::string* why, const std::string& text) {
    *why = text;
    return false;
  }

  bool CheckCoissue(size_t i, std::string* why) const {
    const ShaderInstruction& ins = m_program.instructions[i];
    if (!(m_profile & kPS1x)) return Err(why, "co-issue exists only in ps_1_1 to ps_1_4");
    if (i == 0) return Err(why, "co-issue without a preceding instruction");
    const ShaderInstruction& prev = m_program.instructions[i - 1];
    if (ins.info->opClass != kOpClassArith || prev.info->opClass != kOpClassArith || prev.coissue ||
        !ins.info->dstCount || !prev.info->dstCount || ins.info->opcode == kOpNop)
      return Err(why, "only two arithmetic instructions can be co-issued");
    const BYTE a = prev.dst.writeMask, b = ins.dst.writeMask;
    const bool pair = (a == 8 && b && (b & 7) == b) || (b == 8 && a && (a & 7) == a);
    if (!pair) return Err(why, "co-issued instructions must write colour and alpha separately");
    return true;
  }

  bool CheckDcl(const ShaderInstruction& ins, std::string* why) {
    const ShaderDstParam& d = ins.dst;
    const RegFile f = FileOf(m_profile, d.type);
    const bool sampler = d.type == kShaderRegSampler;
    if (VS() ? d.type != kShaderRegInput
             : !(d.type == kShaderRegInput || d.type == kShaderRegTexture || sampler))
      return Err(why, Format("%s cannot be declared", Name(d.type, d.index).c_str()));
    if (d.index >= f.count) return Err(why, Format("%s does not exist", Name(d.type, d.index).c_str()));
    if (!d.writeMask || d.shift) return Err(why, "bad declaration mask or modifier");
    if (VS()) {
      if (ins.usage > 13 || ins.textureType || d.resultModifier)
        return Err(why, "bad vertex input declaration");
    } else if (sampler) {
      if (ins.textureType < 2 || ins.textureType > 4 || ins.usage || ins.usageIndex ||
          d.writeMask != 0xF || d.resultModifier)
        return Err(why, "a sampler declaration needs _2d, _cube or _volume");
    } else if (ins.usage || ins.usageIndex || ins.textureType || (d.resultModifier & ~6)) {
      return Err(why, "bad pixel input declaration");
    }
    unsigned& set = Declared(d.type);
    if (set & (1u << d.index)) return Err(why, Format("%s declared twice", Name(d.type, d.index).c_str()));
    set |= 1u << d.index;
    return true;
  }

  unsigned& Declared(BYTE type) {
    return type == kShaderRegInput ? m_declInput : type == kShaderRegSampler ? m_declSampler : m_declTexture;
  }

  bool CheckDst(const ShaderInstruction& ins, std::string* why) {
    const ShaderDstParam& d = ins.dst;
    const ShaderOpcodeInfo* info = ins.info;
    const RegFile f = FileOf(m_profile, d.type);
    const std::string name = Name(d.type, d.index);
    // texkill's operand is encoded as a destination but only read.
    const bool readOnly = info->opcode == kOpTexKill;
    if (readOnly ? !f.read : !f.write) return Err(why, Format("%s cannot be written", name.c_str()));
    if (d.index >= f.count) return Err(why, Format("%s does not exist in this version", name.c_str()));
    if (readOnly && PS20() && d.type == kShaderRegTexture && !(Declared(d.type) & (1u << d.index)))
      return Err(why, Format("%s is not declared", name.c_str()));
    if (!d.writeMask) return Err(why, "empty write mask");
    if (VS()) {
      if (d.resultModifier || d.shift) return Err(why, "vertex shaders take no result modifiers");
    } else if (PS20()) {
      if (d.shift) return Err(why, "ps_2_0 has no result shift");
      if (d.resultModifier & ~(kResultSaturate | kResultPartialPrecision))
        return Err(why, "bad result modifier");
      if (info->opClass == kOpClassTexture && (d.resultModifier & kResultSaturate))
        return Err(why, Format("%s cannot saturate", info->mnemonic));
    } else {
      if (d.resultModifier & ~kResultSaturate) return Err(why, "bad result modifier");
      const int maxShift = PS14() ? 3 : 2;
      if (d.shift > maxShift || d.shift < (PS14() ? -3 : -1))
        return Err(why, "result shift not available in this version");
      if (info->opClass == kOpClassTexture && (d.resultModifier || d.shift))
        return Err(why, Format("%s takes no result modifier", info->mnemonic));
    }
    const BYTE m = d.writeMask;
    if (VS()) {
      if (d.type == kShaderRegRastOut && d.index > 0 && m != 0xF && m != 1)
        return Err(why, Format("%s is a scalar output", name.c_str()));
      if (d.type == kShaderRegAddr && (info->opcode != kOpMov || m != 1))
        return Err(why, "a0 is written only by mov a0.x");
    } else if (PS13()) {
      if (info->opClass == kOpClassTexture ? m != 0xF : (m != 0xF && m != 7 && m != 8))
        return Err(why, "write mask must be .rgb, .a or none");
    } else if (info->opClass == kOpClassTexture) {
      const bool crd = PS14() && info->opcode == kOpTexCoord;
      if (crd ? (m != 0xF && m != 7 && m != 3) : m != 0xF)
        return Err(why, Format("bad write mask for %s", info->mnemonic));
    } else if (PS20() && d.type == kShaderRegDepthOut && m != 0xF && m != 1) {
      return Err(why, "oDepth is a scalar output");
    }
    if (d.type == kShaderRegRastOut && d.index == 0) m_wrotePos = true;
    if (d.type == kShaderRegColorOut && d.index == 0) m_wroteColor = true;
    return true;
  }

  bool CheckSrc(const ShaderInstruction& ins, int k, std::string* why) {
    const ShaderSrcParam& s = ins.src[k];
    const ShaderOpcodeInfo* info = ins.info;
    const RegFile f = FileOf(m_profile, s.type);
    const std::string name = Name(s.type, s.index);
    if (!f.read) return Err(why, Format("%s cannot be read", name.c_str()));
    if (s.index >= f.count) return Err(why, Format("%s does not exist in this version", name.c_str()));
    if (s.relative && !(VS() && s.type == kShaderRegConst))
      return Err(why, "relative addressing applies only to vertex shader constants");
    const BYTE mod = s.modifier;
    const bool texOp = info->opClass == kOpClassTexture;
    if (VS() || PS20()) {
      if (mod != kSrcModNone && mod != kSrcModNeg) return Err(why, "source modifier not available in this version");
    } else if (mod == kSrcModDz || mod == kSrcModDw) {
      if (!PS14() || !texOp) return Err(why, "_dz and _dw apply only to texld and texcrd sources");
      if (mod == kSrcModDz && (s.type != kShaderRegTemp || info->opcode != kOpTex || s.swizzle != 0xA4))
        return Err(why, "_dz needs texld with an r# source and .xyz");
      if (mod == kSrcModDw && (s.type != kShaderRegTexture || s.swizzle != 0xF4))
        return Err(why, "_dw needs a t# source and .xyw");
    } else if (mod > kSrcModComp && !(PS14() && (mod == kSrcModX2 || mod == kSrcModX2Neg))) {
      return Err(why, "source modifier not available in this version");
    }
    const BYTE sw = s.swizzle;
    if (PS13()) {
      if (texOp ? sw != 0xE4 : (sw != 0xE4 && sw != 0xFF && sw != 0xAA))
        return Err(why, "source swizzle not available in this version");
    } else if (PS14()) {
      if (texOp ? (sw != 0xE4 && sw != 0xA4 && sw != 0xF4)
                : (sw != 0xE4 && sw != 0x00 && sw != 0x55 && sw != 0xAA && sw != 0xFF))
        return Err(why, "source selector not available in ps_1_4");
    }
    if (s.type == kShaderRegSampler && !(texOp && k == 1))
      return Err(why, "samplers are read only by texld");
    if ((VS() && s.type == kShaderRegInput) ||
        (PS20() && (s.type == kShaderRegInput || s.type == kShaderRegTexture || s.type == kShaderRegSampler))) {
      if (!(Declared(s.type) & (1u << s.index))) return Err(why, Format("%s is not declared", name.c_str()));
    }
    return true;
  }

  // Operand kinds that the generic register rules do not cover.
  bool CheckOperands(const ShaderInstruction& ins, std::string* why) const {
    const ShaderOpcodeInfo* info = ins.info;
    const WORD op = info->opcode;
    const ShaderDstParam& d = ins.dst;
    if (PS13() && info->opClass == kOpClassTexture) {
      if (d.type != kShaderRegTexture) return Err(why, Format("%s writes a t# register", info->mnemonic));
      for (int k = 0; k < ins.srcCount; ++k) {
        const ShaderSrcParam& s = ins.src[k];
        if (k == 1) {
          if (s.type != kShaderRegConst) return Err(why, "texm3x3spec reads the eye ray from a constant");
          continue;
        }
        if (s.type != kShaderRegTexture || s.index >= d.index)
          return Err(why, Format("%s reads an earlier t# register", info->mnemonic));
        if (s.modifier != kSrcModNone && s.modifier != kSrcModSign)
          return Err(why, Format("%s takes only _bx2", info->mnemonic));
      }
      return true;
    }
    if (PS14()) {
      if (info->opClass == kOpClassTexture) {
        if (op == kOpTexKill) {
          if (d.type != kShaderRegTexture && d.type != kShaderRegTemp) return Err(why, "texkill needs t# or r#");
          return true;
        }
        if (d.type != kShaderRegTemp) return Err(why, Format("%s writes an r# register", info->mnemonic));
        if (op == kOpTexDepth) return d.index == 5 ? true : Err(why, "texdepth writes r5");
        const ShaderSrcParam& s = ins.src[0];
        if (op == kOpTexCoord && s.type != kShaderRegTexture) return Err(why, "texcrd reads a t# register");
        if (s.type != kShaderRegTexture && s.type != kShaderRegTemp) return Err(why, "texld reads t# or r#");
        if (s.type == kShaderRegTemp && !m_seenPhase) return Err(why, "texld reads r# only after phase");
        return true;
      }
      for (int k = 0; k < ins.srcCount; ++k) {
        if (ins.src[k].type == kShaderRegTexture) return Err(why, "t# registers are read only by texld and texcrd");
        if (ins.src[k].type == kShaderRegInput && m_hasPhase && !m_seenPhase)
          return Err(why, "v# registers are read only after phase");
      }
      return true;
    }
    if (PS20()) {
      if (op == kOpTexKill) {
        if (d.type != kShaderRegTexture && d.type != kShaderRegTemp) return Err(why, "texkill needs t# or r#");
      } else if (op == kOpTex) {
        if (d.type != kShaderRegTemp) return Err(why, Format("%s writes an r# register", info->mnemonic));
        const ShaderSrcParam& c = ins.src[0];
        const ShaderSrcParam& s = ins.src[1];
        if (c.type != kShaderRegTexture && c.type != kShaderRegTemp) return Err(why, "texld reads t# or r#");
        if (s.type != kShaderRegSampler || s.swizzle != 0xE4 || s.modifier)
          return Err(why, "texld needs a sampler as its second source");
      } else if (op == kOpSinCos) {
        if (ins.src[1].type != kShaderRegConst || ins.src[2].type != kShaderRegConst)
          return Err(why, "sincos reads its series constants from c# registers");
        if (d.writeMask & ~3) return Err(why, "sincos writes .x, .y or .xy");
      }
    }
    return true;
  }

  // vs_1_1 reads one constant and one input register per instruction; ps 1.x two constants.
  bool CheckReadPorts(const ShaderInstruction& ins, std::string* why) const {
    if (PS20()) return true;
    int consts = 0, inputs = 0;
    for (int k = 0; k < ins.srcCount; ++k) {
      const ShaderSrcParam& s = ins.src[k];
      bool seen = false;
      for (int j = 0; j < k; ++j)
        seen = seen || (ins.src[j].type == s.type && ins.src[j].index == s.index &&
                        ins.src[j].relative == s.relative);
      if (seen) continue;
      if (s.type == kShaderRegConst) ++consts;
      if (s.type == kShaderRegInput) ++inputs;
    }
    if (VS() && (consts > 1 || inputs > 1))
      return Err(why, "vs_1_1 reads at most one constant and one input register per instruction");
    if (!VS() && consts > 2) return Err(why, "at most two constant registers per instruction");
    return true;
  }

  bool CheckSlots(std::string* why) const {
    int tex = 32, arith = 64;
    if (VS()) tex = 0, arith = 128;
    if (PS13()) tex = 4, arith = 8;
    // Eight arithmetic instructions per phase; a program without phase gets both halves.
    if (PS14()) tex = 6, arith = m_hasPhase ? 8 : 16;
    if (VS() ? m_arithSlots > arith : (m_texSlots > tex || m_arithSlots > arith))
      return Err(why, "too many instructions for this version");
    return true;
  }

  bool Program(std::string* why) const {
    if (VS() && !m_wrotePos) return Err(why, "the vertex shader never writes oPos");
    if (PS20() && !m_wroteColor) return Err(why, "the pixel shader never writes oC0");
    return true;
  }

  const ShaderProgram& m_program;
  const WORD m_profile;
  bool m_hasPhase = false, m_seenPhase = false, m_seenArith = false, m_seenCode = false;
  bool m_wrotePos = false, m_wroteColor = false;
  int m_texSlots = 0, m_arithSlots = 0;
  unsigned m_declInput = 0, m_declTexture = 0, m_declSampler = 0;
};

}  // namespace

bool CheckShaderProgram(const ShaderProgram& program, size_t* failedInstruction, std::string* error) {
  return Checker(program).Run(failedInstruction, error);
}

std::vector<DWORD> EncodeShaderProgram(const ShaderProgram& program) {
  std::vector<DWORD> out;
  out.push_back(program.version);
  const bool sm2 = ((program.version >> 8) & 0xFF) >= 2;  // only 2.0 and later carry lengths
  for (const ShaderInstruction& ins : program.instructions) {
    const ShaderOpcodeInfo* info = ins.info;
    if (!info) continue;
    if (info->opClass == kOpClassPhase) {
      out.push_back(kOpPhase);
      continue;
    }
    std::vector<DWORD> params;
    if (info->opClass == kOpClassDcl) {
      params.push_back(0x80000000u | (ins.usage & 0x1Fu) | (DWORD(ins.usageIndex & 0xF) << 16) |
                       (DWORD(ins.textureType & 0xF) << 27));
      params.push_back(EncodeDst(ins.dst));
    } else if (info->opClass == kOpClassDef) {
      params.push_back(EncodeDst(ins.dst));
      params.insert(params.end(), ins.values, ins.values + 4);
    } else {
      if (info->dstCount) params.push_back(EncodeDst(ins.dst));
      for (int k = 0; k < ins.srcCount && k < 3; ++k) params.push_back(EncodeSrc(ins.src[k]));
    }
    DWORD token = info->opcode | (DWORD(info->control) << 16) | (ins.coissue ? 0x40000000u : 0u);
    if (sm2) token |= DWORD(params.size() & 0xF) << 24;
    out.push_back(token);
    out.insert(out.end(), params.begin(), params.end());
  }
  out.push_back(kEndToken);
  return out;
}

bool ValidateShaderBytecode(const DWORD* tokens, bool vertexShader, size_t maxTokens,
                            size_t* lengthInTokens, std::string* error) {
  if (tokens && maxTokens != 1 && (tokens[0] >> 16) != (vertexShader ? 0xFFFEu : 0xFFFFu)) {
    if (error) *error = "wrong shader kind in the version token";
    return false;
  }
  ShaderProgram program;
  size_t length = 0;
  if (!DecodeShaderBytecode(tokens, maxTokens, &program, &length, error)) return false;
  size_t failed = 0;
  std::string why;
  if (!CheckShaderProgram(program, &failed, &why)) {
    if (error) {
      *error = why;
      if (failed < program.instructions.size())
        *error = Format("instruction %zu (%s): ", failed + 1, program.instructions[failed].info->mnemonic) + why;
    }
    return false;
  }
  if (lengthInTokens) *lengthInTokens = length;
  return true;
}

}  // namespace d3d9
}  // namespace platform
