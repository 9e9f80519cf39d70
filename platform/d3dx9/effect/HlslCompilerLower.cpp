// Back half of the HLSL compiler. LowerProgram runs its passes in order: dead code, literal
// compaction, constant layout, read-port fixes (vs_1_1), temporary registers, encoding and
// the profile check; each pass that fails records X4500 and ends the lowering.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>

#include "platform/d3dx9/effect/HlslCompilerInternal.h"

namespace platform {
namespace d3dx9 {
namespace effect {
namespace hlsl {

using namespace d3d9;

namespace {

bool IsConst(const Operand& o) { return o.type == kVParam || o.type == kVLiteral; }

// vs_1_1 reads one constant and one input register per instruction: copy the others first.
void FixReadPorts(VirtualProgram& p) {
  std::vector<VInstr> out;
  for (VInstr ins : p.code) {
    for (int pass = 0; pass < 2; ++pass) {
      std::tuple<int, int, int> first{-1, -1, -1};
      bool have = false;
      for (int k = 0; k < ins.srcCount; ++k) {
        Operand& s = ins.src[k];
        bool kind = pass == 0 ? IsConst(s) : s.type == kShaderRegInput;
        if (!kind) continue;
        std::tuple<int, int, int> key{s.type, s.index, s.offset};
        if (!have) {
          first = key;
          have = true;
          continue;
        }
        if (key == first) continue;
        VInstr mov;
        mov.mnemonic = "mov";
        mov.dst.type = kVTemp;
        mov.dst.index = p.vtemps++;
        mov.mask = 0xF;
        mov.srcCount = 1;
        mov.src[0] = s;
        for (int i = 0; i < 4; ++i) mov.src[0].comp[i] = BYTE(i);
        mov.src[0].n = 4;
        mov.src[0].neg = false;
        out.push_back(mov);
        // Every later source reading the same register reads the copy too.
        for (int j = k + 1; j < ins.srcCount; ++j) {
          Operand& t = ins.src[j];
          if (t.type == s.type && t.index == s.index && t.offset == s.offset) t.type = kVTemp, t.index = mov.dst.index, t.offset = 0;
        }
        s.type = kVTemp;
        s.index = mov.dst.index;
        s.offset = 0;
      }
    }
    out.push_back(ins);
  }
  p.code.swap(out);
}

BYTE Swizzle(const Operand& o) {
  BYTE sw = 0;
  for (int i = 0; i < 4; ++i) sw |= BYTE((o.comp[std::min(i, std::max(o.n, 1) - 1)] & 3) << (2 * i));
  return sw;
}

// Where the target's limits and version token come from.
struct TargetLimits {
  WORD profile = kProfilePS20;
  DWORD version = 0xFFFF0200u;
  unsigned constants = 32;
  int temps = 12;
  bool vs = false;
  bool ps1 = false;
};

TargetLimits LimitsOf(ShaderTarget target) {
  TargetLimits l;
  l.vs = IsVertexTarget(target);
  l.ps1 = IsPs1x(target);
  switch (target) {
    case ShaderTarget::VS11: case ShaderTarget::TX10: l.profile = kProfileVS11, l.version = 0xFFFE0101u; break;
    case ShaderTarget::PS11: l.profile = kProfilePS11, l.version = 0xFFFF0101u; break;
    case ShaderTarget::PS12: l.profile = kProfilePS12, l.version = 0xFFFF0102u; break;
    case ShaderTarget::PS13: l.profile = kProfilePS13, l.version = 0xFFFF0103u; break;
    case ShaderTarget::PS14: l.profile = kProfilePS14, l.version = 0xFFFF0104u; break;
    default: break;
  }
  l.constants = l.vs ? 256 : l.ps1 ? 8 : 32;
  l.temps = l.vs || target == ShaderTarget::PS20 ? 12 : target == ShaderTarget::PS14 ? 6 : 2;
  return l;
}

// Records the X4500 diagnostic of a failed pass, at the failing instruction's position when
// it has one, else at the function's.
struct Reporter {
  const EffectFile& file;
  SourcePos pos;
  std::vector<Diagnostic>* diagnostics;

  bool FailAt(SourcePos at, const std::string& why) const {
    diagnostics->push_back(MakeDiagnostic(file, Severity::Error, 4500, at.line > 0 ? at : pos, why));
    return false;
  }
  bool Fail(const std::string& why) const { return FailAt(pos, why); }
};

// Drops instructions whose results nobody reads (folding and fused selects leave some),
// until none is left: a dropped instruction may have been the last reader of another.
void RemoveDeadCode(VirtualProgram& p) {
  for (bool changed = true; changed;) {
    changed = false;
    std::vector<bool> read(size_t(p.vtemps), false);
    for (size_t t = 0; t < p.precolored.size() && t < read.size(); ++t) read[t] = p.precolored[t] >= 0;  // outputs
    for (const VInstr& ins : p.code) {
      for (int k = 0; k < ins.srcCount; ++k)
        if (ins.src[k].type == kVTemp) read[size_t(ins.src[k].index)] = true;
      // texkill's operand is encoded as a destination but read.
      if (std::strcmp(ins.mnemonic, "texkill") == 0 && ins.dst.type == kVTemp) read[size_t(ins.dst.index)] = true;
    }
    std::vector<VInstr> kept;
    for (const VInstr& ins : p.code) {
      if (ins.dst.type == kVTemp && !read[size_t(ins.dst.index)] && std::strcmp(ins.mnemonic, "texkill") != 0) {
        changed = true;
        continue;
      }
      kept.push_back(ins);
    }
    p.code.swap(kept);
  }
}

// Keeps only the literal registers still read (folding leaves others behind), renumbered in
// the order of first use. ps 1.x clamps constants to [-1, 1], so a literal outside fails.
bool CompactLiterals(VirtualProgram& p, bool ps1, const Reporter& report) {
  std::vector<int> renumber(p.literals.size() / 4, -1);
  std::vector<float> kept;
  for (VInstr& ins : p.code)
    for (int k = 0; k < ins.srcCount; ++k) {
      Operand& o = ins.src[k];
      if (o.type != kVLiteral) continue;
      if (renumber[size_t(o.index)] < 0) {
        renumber[size_t(o.index)] = int(kept.size() / 4);
        kept.insert(kept.end(), p.literals.begin() + o.index * 4, p.literals.begin() + o.index * 4 + 4);
        if (ps1)
          for (int c = 0; c < 4; ++c)
            if (std::fabs(kept[kept.size() - 4 + size_t(c)]) > 1.0f)
              return report.FailAt(ins.pos, "ps_1_x constants must lie within [-1, 1] (" +
                                                std::to_string(kept[kept.size() - 4 + size_t(c)]) + ")");
      }
      o.index = renumber[size_t(o.index)];
    }
  p.literals.swap(kept);
  return true;
}

// The constant registers: the parameters read, in declaration order, then the literals.
struct ConstantLayout {
  std::vector<int> paramBase;  // per EffectFile variable: its first register, -1 unread
  std::vector<ConstantBinding> bindings;
  unsigned literalBase = 0;
  unsigned literalRegs = 0;
};

bool LayOutConstants(const EffectFile& file, const VirtualProgram& p, const TargetLimits& limits,
                     const Reporter& report, ConstantLayout* layout) {
  layout->paramBase.assign(file.variables.size(), -1);
  unsigned next = 0;
  for (size_t i = 0; i < file.variables.size(); ++i) {
    if (!p.paramUsed[i]) continue;
    ConstantBinding b;
    b.variable = int(i);
    b.reg = next;
    b.count = RegistersOf(file.variables[i]);
    layout->paramBase[i] = int(next);
    next += b.count;
    layout->bindings.push_back(b);
  }
  layout->literalBase = next;
  layout->literalRegs = unsigned(p.literals.size() / 4);
  if (layout->literalBase + layout->literalRegs > limits.constants)
    return report.Fail("too many constants for this target (" +
                       std::to_string(layout->literalBase + layout->literalRegs) + ")");
  return true;
}

// Gives every vtemp a real register. The code is straight-line, so a live range is first to
// last mention; precoloured vtemps (outputs, ps_1_4 samples) keep the register they name.
bool AllocateTemporaries(VirtualProgram& p, int tempLimit, const Reporter& report, std::vector<int>* physOut) {
  std::vector<int> first(size_t(p.vtemps), -1), last(size_t(p.vtemps), -1);
  auto mention = [&](const Operand& o, int at) {
    if (o.type != kVTemp) return;
    if (first[size_t(o.index)] < 0) first[size_t(o.index)] = at;
    last[size_t(o.index)] = at;
  };
  for (size_t i = 0; i < p.code.size(); ++i) {
    for (int k = 0; k < p.code[i].srcCount; ++k) mention(p.code[i].src[k], int(i));
    mention(p.code[i].dst, int(i));
  }
  std::vector<int>& phys = *physOut;
  phys.assign(size_t(p.vtemps), -1);
  std::vector<int> owner(size_t(tempLimit), -1);
  p.precolored.resize(size_t(p.vtemps), -1);
  for (int t = 0; t < p.vtemps; ++t)
    if (p.precolored[size_t(t)] >= 0) {
      if (p.precolored[size_t(t)] >= tempLimit)
        return report.Fail("the shader needs more temporary registers than the target has");
      phys[size_t(t)] = p.precolored[size_t(t)];
    }
  // A register is free for vtemp t only when no precoloured value lives there meanwhile.
  // An instruction reads its sources before it writes: a value read for the last time may
  // share its register with the value the instruction starts.
  auto writesAt = [&](int at, int t) { return p.code[size_t(at)].dst.type == kVTemp && p.code[size_t(at)].dst.index == t; };
  auto clashes = [&](int reg, int t) {
    for (int u = 0; u < p.vtemps; ++u) {
      if (u == t || p.precolored[size_t(u)] != reg || first[size_t(u)] < 0) continue;
      if (first[size_t(u)] == last[size_t(t)] && !writesAt(last[size_t(t)], t)) continue;
      if (first[size_t(u)] <= last[size_t(t)] && first[size_t(t)] <= last[size_t(u)]) return true;
    }
    return false;
  };
  for (size_t i = 0; i < p.code.size(); ++i) {
    for (int r = 0; r < tempLimit; ++r) {
      const int o = owner[size_t(r)];
      if (o >= 0 && (last[size_t(o)] < int(i) || (last[size_t(o)] == int(i) && !writesAt(int(i), o))))
        owner[size_t(r)] = -1;
    }
    auto take = [&](const Operand& o) {
      if (o.type != kVTemp || phys[size_t(o.index)] >= 0) return true;
      for (int r = 0; r < tempLimit; ++r)
        if (owner[size_t(r)] < 0 && !clashes(r, o.index)) {
          owner[size_t(r)] = o.index;
          phys[size_t(o.index)] = r;
          return true;
        }
      return false;
    };
    for (int r = 0; r < tempLimit; ++r)
      for (int k = -1; k < p.code[i].srcCount; ++k) {
        const Operand& o = k < 0 ? p.code[i].dst : p.code[i].src[k];
        if (o.type == kVTemp && p.precolored[size_t(o.index)] == r) owner[size_t(r)] = o.index;
      }
    bool ok = take(p.code[i].dst);
    for (int k = 0; k < p.code[i].srcCount; ++k) ok = ok && take(p.code[i].src[k]);
    if (!ok)
      return report.FailAt(p.code[i].pos,
                           "the shader needs more than " + std::to_string(tempLimit) + " temporary registers");
  }
  return true;
}

// The program in real registers: declarations (none in ps 1.x), def constants, then the
// instructions. Fails on an instruction the target's profile does not have.
bool Encode(const VirtualProgram& p, const TargetLimits& limits, const ConstantLayout& layout,
            const std::vector<int>& phys, const Reporter& report, ShaderProgram* program) {
  auto mapType = [&](const Operand& o, BYTE* type, WORD* index) {
    switch (o.type) {
      case kVTemp: *type = kShaderRegTemp, *index = WORD(phys[size_t(o.index)]); break;
      case kVParam: *type = kShaderRegConst, *index = WORD(layout.paramBase[size_t(o.index)] + o.offset); break;
      case kVLiteral: *type = kShaderRegConst, *index = WORD(layout.literalBase + unsigned(o.index)); break;
      default: *type = o.type, *index = WORD(o.index); break;
    }
  };
  program->version = limits.version;
  auto op = [&](const char* mn) { return FindShaderOpcode(mn, limits.profile); };
  for (const InputDecl& d : p.inputs) {
    if (limits.ps1) break;  // ps 1.x declares nothing
    ShaderInstruction ins;
    ins.info = op("dcl");
    ins.dst.type = d.type;
    ins.dst.index = WORD(d.index);
    ins.dst.writeMask = 0xF;
    if (limits.vs) ins.usage = d.usage, ins.usageIndex = d.usageIndex;
    program->instructions.push_back(ins);
  }
  for (size_t s = 0; s < p.samplers.size() && !limits.ps1; ++s) {
    ShaderInstruction ins;
    ins.info = op("dcl");
    ins.dst.type = kShaderRegSampler;
    ins.dst.index = WORD(s);
    ins.dst.writeMask = 0xF;
    ins.textureType = p.samplerCube[s] ? 3 : 2;
    program->instructions.push_back(ins);
  }
  for (unsigned k = 0; k < layout.literalRegs; ++k) {
    ShaderInstruction ins;
    ins.info = op("def");
    ins.dst.type = kShaderRegConst;
    ins.dst.index = WORD(layout.literalBase + k);
    std::memcpy(ins.values, &p.literals[k * 4], sizeof ins.values);
    program->instructions.push_back(ins);
  }
  for (const VInstr& v : p.code) {
    ShaderInstruction ins;
    ins.info = op(v.mnemonic);
    if (!ins.info) return report.FailAt(v.pos, std::string(v.mnemonic) + " is not available in this target");
    mapType(v.dst, &ins.dst.type, &ins.dst.index);
    ins.dst.writeMask = v.mask;
    ins.dst.resultModifier = v.saturate ? kResultSaturate : 0;
    ins.dst.shift = v.shift;
    ins.srcCount = BYTE(v.srcCount);
    for (int k = 0; k < v.srcCount; ++k) {
      mapType(v.src[k], &ins.src[k].type, &ins.src[k].index);
      ins.src[k].swizzle = v.src[k].type == kShaderRegSampler ? 0xE4 : Swizzle(v.src[k]);
      ins.src[k].modifier = v.src[k].neg ? kSrcModNeg : kSrcModNone;
    }
    program->instructions.push_back(ins);
  }
  return true;
}

// The profile check of the device's own validator, so that a shader the device would refuse
// fails here, at the instruction that breaks it.
bool CheckAgainstTarget(const ShaderProgram& program, const VirtualProgram& p, const Reporter& report) {
  size_t failed = 0;
  std::string why;
  if (CheckShaderProgram(program, &failed, &why)) return true;
  const size_t header = program.instructions.size() - p.code.size();
  SourcePos at = failed >= header && failed - header < p.code.size() ? p.code[failed - header].pos : report.pos;
  return report.FailAt(at, "the compiled shader exceeds the target: " + why);
}

void WriteCode(const VirtualProgram& p, const ShaderProgram& program, const ConstantLayout& layout,
               CompiledShaderCode* out) {
  out->target = p.target;
  out->tokens.clear();
  if (p.target == ShaderTarget::TX10) out->tokens.push_back(kTextureShaderVersion);
  std::vector<DWORD> tokens = EncodeShaderProgram(program);
  out->tokens.insert(out->tokens.end(), tokens.begin(), tokens.end());
  out->constants = layout.bindings;
  out->samplers.clear();
  for (size_t s = 0; s < p.samplers.size(); ++s)
    if (p.samplers[s] >= 0) out->samplers.push_back({p.samplers[s], unsigned(s)});
}

}  // namespace

bool LowerProgram(const EffectFile& file, VirtualProgram& p, SourcePos pos, CompiledShaderCode* out,
                  std::vector<Diagnostic>* diagnostics) {
  const Reporter report{file, pos, diagnostics};
  const TargetLimits limits = LimitsOf(p.target);
  RemoveDeadCode(p);
  if (!CompactLiterals(p, limits.ps1, report)) return false;
  ConstantLayout layout;
  if (!LayOutConstants(file, p, limits, report, &layout)) return false;
  if (limits.vs) FixReadPorts(p);
  std::vector<int> phys;
  if (!AllocateTemporaries(p, limits.temps, report, &phys)) return false;
  ShaderProgram program;
  if (!Encode(p, limits, layout, phys, report, &program)) return false;
  if (!CheckAgainstTarget(program, p, report)) return false;
  WriteCode(p, program, layout, out);
  return true;
}

}  // namespace hlsl
}  // namespace effect
}  // namespace d3dx9
}  // namespace platform
