// ps_1_1 .. ps_1_4 back end of the HLSL compiler: rewrites the generic virtual program into
// what those profiles can express, then hands it to LowerProgram.
// - Samples: ps_1_1..1_3 `tex tN` (the result is read from tN); ps_1_4 `texld rN, tN` with
//   the result precoloured to rN. Both read coordinate set N with stage N.
// - Texture coordinates read as values: `texcoord tN` (1.1-1.3) or `texcrd r, tN` (1.4).
// - Texture instructions go first, as the profiles require (they read only inputs).
// - mul by 2, 4, 8 (or 1/2, 1/4, 1/8) becomes a result shift, since constants are clamped
//   to [-1, 1] in these profiles.
// - The colour output is r0: the value written to it is precoloured to r0.
#include <algorithm>
#include <cmath>

#include "platform/d3dx9/effect/HlslCompilerInternal.h"

namespace platform {
namespace d3dx9 {
namespace effect {
namespace hlsl {

using namespace d3d9;

namespace {

bool IsMnemonic(const VInstr& v, const char* m) { return std::string(v.mnemonic) == m; }

// The shift for multiplying by `k`, or 0 when there is none.
signed char ShiftFor(float k, bool ps14) {
  const struct { float k; signed char shift; } kShifts[] = {
      {2, 1}, {4, 2}, {8, 3}, {0.5f, -1}, {0.25f, -2}, {0.125f, -3}};
  for (const auto& s : kShifts)
    if (k == s.k && (ps14 || (s.shift != 3 && s.shift != -3))) return s.shift;
  return 0;
}

// The rewrite of one program. The stages run per instruction in the order the profiles
// need: texture reads are routed first (they decide which registers a source names), then
// shifts, masks and swizzles, each seeing what the stage before left.
class Ps1Lowering {
 public:
  Ps1Lowering(const EffectFile& file, VirtualProgram& p, SourcePos pos, std::vector<Diagnostic>* diagnostics)
      : m_file(file), m_p(p), m_pos(pos), m_diagnostics(diagnostics), m_ps14(p.target == ShaderTarget::PS14) {}

  bool Run() {
    m_p.precolored.assign(size_t(m_p.vtemps), -1);
    FindSamples();
    for (VInstr v : m_p.code) {
      if (IsMnemonic(v, "texld")) {
        SelectSample(v);
        continue;
      }
      if (!RouteTextureReads(v)) return false;
      ShiftForPowerOfTwo(v);
      WidenMask(v);
      LegalizeSwizzles(v);
      m_arith.push_back(v);
    }
    AssignColourOutput();
    OrderTextureInstructions();
    m_p.code = m_texture;
    m_p.code.insert(m_p.code.end(), m_arith.begin(), m_arith.end());
    return true;
  }

 private:
  bool FailAt(SourcePos at, const std::string& why) {
    m_diagnostics->push_back(MakeDiagnostic(m_file, Severity::Error, 3001, at.line > 0 ? at : m_pos, why));
    return false;
  }

  // Which stages are sampled and into which vtemp; how often each vtemp is written.
  void FindSamples() {
    for (const VInstr& v : m_p.code)
      if (IsMnemonic(v, "texld")) {
        const int stage = v.src[0].index;
        m_sampled[size_t(stage)] = true;
        m_sampledInto[size_t(stage)] = v.dst.index;
      }
    m_writes.assign(size_t(m_p.vtemps) + 16, 0);
    m_splat.assign(size_t(m_p.vtemps) + 16, false);
    for (const VInstr& v : m_p.code)
      if (v.dst.type == kVTemp) ++m_writes[size_t(v.dst.index)];
  }

  // ps_1_1..1_3 `tex tN` (the result is read from tN); ps_1_4 `texld rN, tN` with the result
  // precoloured to rN.
  void SelectSample(const VInstr& v) {
    const int stage = v.src[0].index;
    VInstr t = v;
    if (m_ps14) {
      t.srcCount = 1;  // texld rN, tN
      if (m_p.precolored[size_t(v.dst.index)] < 0) m_p.precolored[size_t(v.dst.index)] = stage;
    } else {
      t.mnemonic = "tex";
      t.srcCount = 0;
      t.dst.type = kShaderRegTexture;
      t.dst.index = stage;
    }
    m_texture.push_back(t);
  }

  // Sources that read a sample read its t register (1.1-1.3); sources that read a texture
  // coordinate as a value read it through `texcoord tN` (1.1-1.3) or a `texcrd` copy (1.4).
  bool RouteTextureReads(VInstr& v) {
    for (int k = 0; k < v.srcCount; ++k) {
      Operand& s = v.src[k];
      if (s.type == kVTemp && !m_ps14) {
        for (int stage = 0; stage < 8; ++stage)
          if (m_sampledInto[size_t(stage)] == s.index) {
            s.type = kShaderRegTexture, s.index = stage;
            break;
          }
        continue;
      }
      if (s.type != kShaderRegTexture) continue;
      const int set = s.index;
      if (!m_ps14) {
        if (m_sampled[size_t(set)])
          return FailAt(v.pos, "ps_1_1 to ps_1_3 cannot both sample and read TEXCOORD" + std::to_string(set));
        if (!m_coordRead[size_t(set)]) {
          VInstr c;
          c.mnemonic = "texcoord";
          c.dst.type = kShaderRegTexture;
          c.dst.index = set;
          c.mask = 0xF;
          c.pos = v.pos;
          m_texture.push_back(c);
          m_coordRead[size_t(set)] = true;
        }
        continue;
      }
      if (m_coordTemp[size_t(set)] < 0) {
        VInstr c;
        c.mnemonic = "texcrd";
        c.dst.type = kVTemp;
        c.dst.index = m_p.vtemps++;
        m_p.precolored.push_back(-1);
        c.mask = 0x7;
        c.srcCount = 1;
        c.src[0].type = kShaderRegTexture;
        c.src[0].index = set;
        c.pos = v.pos;
        m_texture.push_back(c);
        m_coordTemp[size_t(set)] = c.dst.index;
      }
      s.type = kVTemp;
      s.index = m_coordTemp[size_t(set)];
    }
    return true;
  }

  // x * 2^k: a shift instead of a constant outside [-1, 1].
  void ShiftForPowerOfTwo(VInstr& v) {
    if (!IsMnemonic(v, "mul") || v.srcCount != 2) return;
    for (int k = 0; k < 2; ++k) {
      const Operand& c = v.src[k];
      if (c.type != kVLiteral) continue;
      const float* at = &m_p.literals[size_t(c.index) * 4];
      float value = at[c.comp[0]] * (c.neg ? -1.0f : 1.0f);
      bool same = true;
      for (int i = 0; i < 4; ++i)
        if (v.mask & (1 << i)) same = same && at[c.comp[i]] * (c.neg ? -1.0f : 1.0f) == value;
      const signed char shift = same ? ShiftFor(std::fabs(value), m_ps14) : 0;
      if (!shift) continue;
      v.mnemonic = "mov";
      v.shift = shift;
      v.src[0] = v.src[1 - k];
      if (value < 0) v.src[0].neg = !v.src[0].neg;
      v.srcCount = 1;
      break;
    }
  }

  // Masks: the profiles write .rgb, .a or everything. A value written once may take more
  // channels than it needs; a scalar computed from replicated sources fills them all and is
  // then read with the identity swizzle.
  void WidenMask(VInstr& v) {
    if (v.dst.type == kVTemp && m_writes[size_t(v.dst.index)] == 1 && v.mask != 0x8) {
      bool scalar = (v.mask & (v.mask - 1)) == 0;
      for (int k = 0; k < v.srcCount && scalar; ++k) {
        const Operand& o = v.src[k];
        if (o.type == kVTemp && m_splat[size_t(o.index)]) continue;
        for (int c = 1; c < 4; ++c) scalar = scalar && o.comp[c] == o.comp[0];
      }
      if (scalar) {
        m_splat[size_t(v.dst.index)] = true;
        v.mask = 0xF;
      } else {
        v.mask = (v.mask & ~0x7) ? 0xF : 0x7;
      }
    }
    for (int k = 0; k < v.srcCount; ++k) {
      Operand& o = v.src[k];
      if (o.type == kVTemp && m_splat[size_t(o.index)])
        for (int c = 0; c < 4; ++c) o.comp[c] = BYTE(c);
    }
  }

  // Swizzles: the profiles take identity or a replicated channel only. Channels the
  // instruction does not use are free; literals are laid out as the swizzle asks.
  void LegalizeSwizzles(VInstr& v) {
    const BYTE used = IsMnemonic(v, "dp3") ? 0x7 : IsMnemonic(v, "dp4") ? 0xF : v.mask;
    for (int k = 0; k < v.srcCount; ++k) {
      Operand& o = v.src[k];
      if (o.type == kVLiteral) {
        float values[4];
        for (int c = 0; c < 4; ++c) values[c] = m_p.literals[size_t(o.index) * 4 + o.comp[(used & (1 << c)) ? c : 0]];
        bool identity = true;
        for (int c = 0; c < 4; ++c) identity = identity && o.comp[c] == c;
        if (!identity) {
          o.index = int(m_p.literals.size() / 4);
          m_p.literals.insert(m_p.literals.end(), values, values + 4);
          for (int c = 0; c < 4; ++c) o.comp[c] = BYTE(c);
        }
        o.n = 4;
        continue;
      }
      BYTE channel = 0xFF;
      bool replicate = true, identity = true;
      for (int c = 0; c < 4; ++c) {
        if (!(used & (1 << c))) continue;
        identity = identity && o.comp[c] == c;
        if (channel == 0xFF) channel = o.comp[c];
        replicate = replicate && o.comp[c] == channel;
      }
      for (int c = 0; c < 4; ++c) o.comp[c] = identity ? BYTE(c) : replicate ? channel : o.comp[c];
      o.n = 4;
      if (!m_ps14 && !identity && replicate && channel < 3) SpreadChannel(v, o, channel);
    }
  }

  // ps_1_1..1_3 replicate only alpha: dp3 with a unit vector spreads the channel, and the
  // source reads the result instead.
  void SpreadChannel(const VInstr& v, Operand& o, BYTE channel) {
    VInstr spread;
    spread.mnemonic = "dp3";
    spread.dst.type = kVTemp;
    spread.dst.index = m_p.vtemps++;
    m_p.precolored.push_back(-1);
    spread.mask = 0xF;
    spread.srcCount = 2;
    spread.src[0] = o;
    spread.src[0].neg = false;
    for (int c = 0; c < 4; ++c) spread.src[0].comp[c] = BYTE(c);
    spread.src[1].type = kVLiteral;
    spread.src[1].index = int(m_p.literals.size() / 4);
    for (int c = 0; c < 4; ++c) m_p.literals.push_back(c == channel ? 1.0f : 0.0f);
    spread.pos = v.pos;
    m_arith.push_back(spread);
    const bool neg = o.neg;
    o = spread.dst;
    o.neg = neg;
    o.n = 4;
  }

  // The colour: the value moved to oC0 takes r0 when nothing else needs r0 meanwhile;
  // otherwise the move writes r0 itself.
  void AssignColourOutput() {
    std::vector<int> reads(size_t(m_p.vtemps) + 8, 0);
    for (const VInstr& v : m_arith)
      for (int k = 0; k < v.srcCount; ++k)
        if (v.src[k].type == kVTemp) ++reads[size_t(v.src[k].index)];
    for (size_t i = 0; i < m_arith.size(); ++i) {
      VInstr& v = m_arith[i];
      if (v.dst.type != kShaderRegColorOut) continue;
      const Operand& src = v.src[0];
      bool identity = IsMnemonic(v, "mov") && !v.saturate && !v.shift && src.type == kVTemp && !src.neg &&
                      reads[size_t(src.index)] == 1 && m_p.precolored[size_t(src.index)] < 0;
      for (int c = 0; c < 4 && identity; ++c)
        if (v.mask & (1 << c)) identity = src.comp[c] == c;
      if (identity) {
        m_p.precolored[size_t(src.index)] = 0;
        m_arith.erase(m_arith.begin() + long(i));
        --i;
        continue;
      }
      v.dst.type = kVTemp;
      v.dst.index = m_p.vtemps++;
      m_p.precolored.push_back(0);
    }
  }

  // Texture instructions go first, as the profiles require (they read only inputs).
  void OrderTextureInstructions() {
    if (m_ps14) {
      // texld in ps_1_4 writes the full register; texcrd copies live in the others.
      std::stable_sort(m_texture.begin(), m_texture.end(), [](const VInstr& a, const VInstr& b) {
        return IsMnemonic(a, "texcrd") < IsMnemonic(b, "texcrd");
      });
    } else {
      std::stable_sort(m_texture.begin(), m_texture.end(),
                       [](const VInstr& a, const VInstr& b) { return a.dst.index < b.dst.index; });
    }
  }

  const EffectFile& m_file;
  VirtualProgram& m_p;
  const SourcePos m_pos;
  std::vector<Diagnostic>* m_diagnostics;
  const bool m_ps14;
  std::vector<VInstr> m_texture, m_arith;
  std::vector<int> m_sampledInto = std::vector<int>(8, -1);  // stage -> the vtemp holding its sample
  std::vector<bool> m_sampled = std::vector<bool>(8, false);
  std::vector<bool> m_coordRead = std::vector<bool>(8, false);
  std::vector<int> m_coordTemp = std::vector<int>(8, -1);  // ps_1_4: the texcrd copy of a coordinate set
  std::vector<int> m_writes;                                 // per vtemp
  std::vector<bool> m_splat;  // per vtemp: a scalar that fills every channel
};

}  // namespace

bool LowerPs1Program(const EffectFile& file, VirtualProgram& p, SourcePos pos, CompiledShaderCode* out,
                     std::vector<Diagnostic>* diagnostics) {
  Ps1Lowering lowering(file, p, pos, diagnostics);
  if (!lowering.Run()) return false;
  return LowerProgram(file, p, pos, out, diagnostics);
}

}  // namespace hlsl
}  // namespace effect
}  // namespace d3dx9
}  // namespace platform
