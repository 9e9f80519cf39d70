// Translation of a checked shader program into the interpreter's internal form.
#include "platform/d3d9/ShaderInterpreter.h"

#include <cmath>
#include <cstring>

#include "platform/d3d9/ShaderInterpreterInternal.h"

namespace platform {
namespace d3d9 {

struct CompiledShaderParts;

namespace {

const WORD kPS13Bits = kProfilePS11 | kProfilePS12 | kProfilePS13;
const WORD kPS1xBits = kPS13Bits | kProfilePS14;
const int kMaxConstants = 256;

// Rows read by the matrix macros from their second source.
int MatrixRows(WORD opcode) {
  switch (opcode) {
    case kOpM4x4: case kOpM3x4: return 4;
    case kOpM4x3: case kOpM3x3: return 3;
    case kOpM3x2: return 2;
    default: return 1;
  }
}

bool IsSampling(WORD opcode) {
  switch (opcode) {
    case kOpTex: case kOpTexBem: case kOpTexBemL: case kOpTexReg2AR: case kOpTexReg2GB:
    case kOpTexReg2RGB: case kOpTexM3x2Tex: case kOpTexM3x3Tex: case kOpTexM3x3Spec:
    case kOpTexM3x3VSpec: case kOpTexDp3Tex:
      return true;
    default:
      return false;
  }
}

class Translator {
 public:
  Translator(WORD profile, std::string* error) : m_profile(profile), m_error(error) {}

  bool VS() const { return m_profile == kProfileVS11; }
  bool PS13() const { return (m_profile & kPS13Bits) != 0; }
  bool PS14() const { return m_profile == kProfilePS14; }
  bool PS1x() const { return (m_profile & kPS1xBits) != 0; }
  bool PS20() const { return m_profile == kProfilePS20; }

  bool Fail(const char* why) {
    if (m_error) *m_error = why;
    return false;
  }

  // The slot of a register that an instruction writes, or that a non-constant source reads.
  bool Slot(BYTE type, WORD index, uint16_t* slot, int rows = 1) {
    int base = -1, count = 0;
    switch (type) {
      case kShaderRegTemp: base = kSlotR, count = 12; break;
      case kShaderRegInput: base = kSlotV, count = VS() ? 16 : 2; break;
      case kShaderRegAddr:  // a0 in vertex shaders, t# in pixel shaders
        if (VS()) base = kSlotA0, count = 1;
        else if (PS13()) base = kSlotT, count = 8;
        else base = kSlotTc, count = 8;
        break;
      case kShaderRegRastOut:
        if (VS()) base = kSlotOPos, count = 3;  // oPos, oFog, oPts are consecutive slots
        break;
      case kShaderRegAttrOut: if (VS()) base = kSlotOD, count = 2; break;
      case kShaderRegTexCrdOut: if (VS()) base = kSlotOT, count = 8; break;
      case kShaderRegColorOut: if (!VS()) base = kSlotOC, count = 4; break;
      case kShaderRegDepthOut: if (!VS()) base = kSlotODepth, count = 1; break;
      default: break;
    }
    if (base < 0 || index + rows > count) return Fail("a register the interpreter cannot address");
    *slot = uint16_t(base + index);
    return true;
  }

  bool Source(const ShaderSrcParam& s, ShaderOperand* o, int rows) {
    o->modifier = s.modifier;
    for (int c = 0; c < 4; ++c) o->swizzle[c] = (s.swizzle >> (2 * c)) & 3;
    o->identity = s.swizzle == 0xE4;
    if (s.type == kShaderRegConst) {
      if (s.index >= kMaxConstants) return Fail("constant register out of range");
      o->file = kFileConst;
      o->index = s.index;
      o->relative = s.relative;
      o->clampConst = PS1x();
      return true;
    }
    if (s.relative) return Fail("relative addressing of a register other than c#");
    o->file = kFileSlot;
    if (s.type == kShaderRegInput) m_inputsRead |= 1u << s.index;
    return Slot(s.type, s.index, &o->index, rows);
  }

  bool Translate(const ShaderProgram& program, CompiledShaderParts* out);

 private:
  WORD m_profile;
  std::string* m_error;
  unsigned m_inputsRead = 0;
};

}  // namespace

// What a translation produces; kept apart from CompiledShader until it succeeds.
struct CompiledShaderParts {
  std::vector<ShaderInterpreterOp> ops;
  std::vector<ShaderInputDecl> inputDecls;
  std::vector<float> defs;
  std::vector<short> defIndex = std::vector<short>(kMaxConstants, -1);
  unsigned inputsRead = 0, outputsWritten = 0, samplersUsed = 0;
  bool writesDepth = false, usesTexKill = false;
};

namespace {

bool Translator::Translate(const ShaderProgram& program, CompiledShaderParts* out) {
  BYTE samplerKind[16] = {};
  int padRun = 0, lastPad = -1;
  const float range = PS13() ? 1.0f : PS14() ? 8.0f : 0.0f;
  for (const ShaderInstruction& ins : program.instructions) {
    const ShaderOpcodeInfo* info = ins.info;
    if (!info) return Fail("an instruction without an opcode");
    const WORD opcode = info->opcode;
    if (info->opClass == kOpClassDcl) {
      if (ins.dst.type == kShaderRegSampler && ins.dst.index < 16)
        samplerKind[ins.dst.index] = ins.textureType;
      if (VS() && ins.dst.type == kShaderRegInput)
        out->inputDecls.push_back({BYTE(ins.dst.index), ins.usage, ins.usageIndex});
      continue;
    }
    if (info->opClass == kOpClassDef) {
      if (ins.dst.index >= kMaxConstants) return Fail("def of a register out of range");
      short& slot = out->defIndex[ins.dst.index];
      if (slot < 0) {
        slot = short(out->defs.size() / 4);
        out->defs.resize(out->defs.size() + 4);
      }
      float* v = &out->defs[size_t(slot) * 4];
      for (int c = 0; c < 4; ++c) std::memcpy(&v[c], &ins.values[c], sizeof(float));
      continue;
    }
    if (info->opClass == kOpClassPhase || opcode == kOpNop) continue;

    ShaderInterpreterOp op;
    op.opcode = opcode;
    op.control = info->control;
    op.texture = info->opClass == kOpClassTexture;
    op.srcCount = ins.srcCount;
    const ShaderDstParam& d = ins.dst;
    op.mask = d.writeMask;
    op.saturate = (d.resultModifier & kResultSaturate) != 0;
    op.scale = std::ldexp(1.0f, d.shift);
    op.range = range;
    op.regIndex = BYTE(d.index);
    op.stage = BYTE(d.index);

    if (ins.coissue) {
      if (out->ops.empty() || out->ops.back().texture) return Fail("co-issue without a partner");
      out->ops.back().pairNext = true;
    }

    const bool pad = opcode == kOpTexM3x2Pad || opcode == kOpTexM3x3Pad;
    if (op.texture && PS13()) {
      // Texture ops of ps_1_1..1_3 write t#; their sources are earlier t# values (and the
      // eye constant of texm3x3spec). The coordinate set read is the destination's own.
      if (!Slot(d.type, d.index, &op.dst)) return false;
      for (int k = 0; k < ins.srcCount; ++k)
        if (!Source(ins.src[k], &op.src[k], 1)) return false;
      if (opcode == kOpTexKill) out->usesTexKill = true;
      if (opcode == kOpTexM3x2Depth) out->writesDepth = true;
      if (pad) {
        if (padRun > 0 && lastPad + 1 != d.index) return Fail("texture matrix rows must be consecutive registers");
        op.pad = BYTE(padRun++);
        lastPad = d.index;
      } else {
        const int need = (opcode == kOpTexM3x2Tex || opcode == kOpTexM3x2Depth) ? 1
                         : (opcode == kOpTexM3x3Tex || opcode == kOpTexM3x3Spec ||
                            opcode == kOpTexM3x3VSpec || opcode == kOpTexM3x3) ? 2 : 0;
        if (need && (padRun != need || lastPad + 1 != d.index))
          return Fail("a texture matrix instruction without its pad rows");
        padRun = 0;
      }
      if (IsSampling(opcode)) out->samplersUsed |= 1u << op.stage;
    } else if (op.texture) {
      padRun = 0;
      if (opcode == kOpTexKill) {
        // The operand is encoded as a destination but only read.
        out->usesTexKill = true;
        ShaderSrcParam s;
        s.type = d.type;
        s.index = d.index;
        if (!Source(s, &op.src[0], 1)) return false;
        op.srcCount = 1;
      } else if (opcode == kOpTexDepth) {
        out->writesDepth = true;
        if (!Slot(d.type, d.index, &op.dst)) return false;
      } else {
        if (!Slot(d.type, d.index, &op.dst)) return false;
        if (ins.srcCount < 1 || !Source(ins.src[0], &op.src[0], 1)) return false;
        op.srcCount = 1;
        if (opcode == kOpTex) {
          if (PS20()) {
            if (ins.srcCount < 2 || ins.src[1].index >= 16) return Fail("texld without a sampler");
            op.stage = BYTE(ins.src[1].index);
            op.kind = samplerKind[op.stage] ? samplerKind[op.stage] : BYTE(kShaderTexture2D);
          }
          out->samplersUsed |= 1u << op.stage;
        }
      }
    } else {
      padRun = 0;
      if (info->dstCount && !Slot(d.type, d.index, &op.dst)) return false;
      const int rows = MatrixRows(opcode);
      for (int k = 0; k < ins.srcCount && k < 3; ++k)
        if (!Source(ins.src[k], &op.src[k], k == 1 ? rows : 1)) return false;
      // ps_1_1..1_3 cnd always tests r0.a.
      if (opcode == kOpCnd && PS13()) {
        for (int c = 0; c < 4; ++c) op.src[0].swizzle[c] = 3;
        op.src[0].identity = false;
      }
      if (d.type == kShaderRegDepthOut) out->writesDepth = true;
    }

    if (info->dstCount && opcode != kOpTexKill) {
      if (VS()) {
        switch (d.type) {
          case kShaderRegRastOut: out->outputsWritten |= 1u << d.index; break;
          case kShaderRegAttrOut: out->outputsWritten |= kShaderOutColor0 << d.index; break;
          case kShaderRegTexCrdOut: out->outputsWritten |= kShaderOutTexCoord0 << d.index; break;
          default: break;
        }
      } else if (PS20() && d.type == kShaderRegColorOut) {
        out->outputsWritten |= 1u << d.index;
      } else if (PS1x() && d.type == kShaderRegTemp && d.index == 0) {
        out->outputsWritten |= 1u;
      }
    }
    out->ops.push_back(op);
  }
  if (!out->ops.empty() && out->ops.back().pairNext) return Fail("co-issue without a partner");
  out->inputsRead = m_inputsRead;
  return true;
}

}  // namespace

CompiledShader::CompiledShader() = default;
CompiledShader::~CompiledShader() = default;
CompiledShader::CompiledShader(const CompiledShader&) = default;
CompiledShader& CompiledShader::operator=(const CompiledShader&) = default;

void CompiledShader::Clear() {
  m_profile = 0;
  m_inputsRead = m_outputsWritten = m_samplersUsed = 0;
  m_writesDepth = m_usesTexKill = false;
  m_ops.clear();
  m_inputDecls.clear();
  m_defs.clear();
  m_defIndex.clear();
}

bool CompiledShader::Compile(const ShaderProgram& program, std::string* error) {
  Clear();
  std::string why;
  size_t failed = 0;
  if (!CheckShaderProgram(program, &failed, &why)) {
    if (error) *error = why;
    return false;
  }
  const WORD profile = ShaderProfileOf(program.version);
  if (!profile) {
    if (error) *error = "unsupported shader version";
    return false;
  }
  CompiledShaderParts parts;
  Translator translator(profile, error);
  if (!translator.Translate(program, &parts)) return false;
  m_profile = profile;
  m_ops = std::move(parts.ops);
  m_inputDecls = std::move(parts.inputDecls);
  m_defs = std::move(parts.defs);
  m_defIndex = std::move(parts.defIndex);
  m_inputsRead = parts.inputsRead;
  m_outputsWritten = parts.outputsWritten;
  m_samplersUsed = parts.samplersUsed;
  m_writesDepth = parts.writesDepth;
  m_usesTexKill = parts.usesTexKill;
  return true;
}

bool CompiledShader::CompileTokens(const DWORD* tokens, size_t maxTokens, std::string* error) {
  Clear();
  ShaderProgram program;
  if (!DecodeShaderBytecode(tokens, maxTokens, &program, nullptr, error)) return false;
  return Compile(program, error);
}

}  // namespace d3d9
}  // namespace platform
