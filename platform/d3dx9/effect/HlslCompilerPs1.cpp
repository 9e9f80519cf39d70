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

}  // namespace

bool LowerPs1Program(const EffectFile& file, VirtualProgram& p, SourcePos pos, CompiledShaderCode* out,
                     std::vector<Diagnostic>* diagnostics) {
  auto failAt = [&](SourcePos at, const std::string& why) {
    diagnostics->push_back(MakeDiagnostic(file, Severity::Error, 3001, at.line > 0 ? at : pos, why));
    return false;
  };
  const bool ps14 = p.target == ShaderTarget::PS14;
  std::vector<VInstr> texture, arith;
  std::vector<int> sampledInto(8, -1);  // stage -> the vtemp holding its sample
  std::vector<bool> sampled(8, false), coordRead(8, false);
  std::vector<int> coordTemp(8, -1);    // ps_1_4: the texcrd copy of a coordinate set
  p.precolored.assign(size_t(p.vtemps), -1);

  for (const VInstr& v : p.code)
    if (IsMnemonic(v, "texld")) {
      const int stage = v.src[0].index;
      sampled[size_t(stage)] = true;
      sampledInto[size_t(stage)] = v.dst.index;
    }
  std::vector<int> writes(size_t(p.vtemps) + 16, 0);
  std::vector<bool> splat(size_t(p.vtemps) + 16, false);
  for (const VInstr& v : p.code)
    if (v.dst.type == kVTemp) ++writes[size_t(v.dst.index)];
  for (VInstr v : p.code) {
    if (IsMnemonic(v, "texld")) {
      const int stage = v.src[0].index;
      VInstr t = v;
      if (ps14) {
        t.srcCount = 1;  // texld rN, tN
        if (p.precolored[size_t(v.dst.index)] < 0) p.precolored[size_t(v.dst.index)] = stage;
      } else {
        t.mnemonic = "tex";
        t.srcCount = 0;
        t.dst.type = kShaderRegTexture;
        t.dst.index = stage;
      }
      texture.push_back(t);
      continue;
    }
    for (int k = 0; k < v.srcCount; ++k) {
      Operand& s = v.src[k];
      if (s.type == kVTemp && !ps14) {
        // Reads of a sample read its t register.
        for (int stage = 0; stage < 8; ++stage)
          if (sampledInto[size_t(stage)] == s.index) {
            s.type = kShaderRegTexture, s.index = stage;
            break;
          }
        continue;
      }
      if (s.type != kShaderRegTexture) continue;
      const int set = s.index;
      if (!ps14) {
        if (sampled[size_t(set)])
          return failAt(v.pos, "ps_1_1 to ps_1_3 cannot both sample and read TEXCOORD" + std::to_string(set));
        if (!coordRead[size_t(set)]) {
          VInstr c;
          c.mnemonic = "texcoord";
          c.dst.type = kShaderRegTexture;
          c.dst.index = set;
          c.mask = 0xF;
          c.pos = v.pos;
          texture.push_back(c);
          coordRead[size_t(set)] = true;
        }
        continue;
      }
      if (coordTemp[size_t(set)] < 0) {
        VInstr c;
        c.mnemonic = "texcrd";
        c.dst.type = kVTemp;
        c.dst.index = p.vtemps++;
        p.precolored.push_back(-1);
        c.mask = 0x7;
        c.srcCount = 1;
        c.src[0].type = kShaderRegTexture;
        c.src[0].index = set;
        c.pos = v.pos;
        texture.push_back(c);
        coordTemp[size_t(set)] = c.dst.index;
      }
      s.type = kVTemp;
      s.index = coordTemp[size_t(set)];
    }
    // x * 2^k: a shift instead of a constant outside [-1, 1].
    if (IsMnemonic(v, "mul") && v.srcCount == 2) {
      for (int k = 0; k < 2; ++k) {
        const Operand& c = v.src[k];
        if (c.type != kVLiteral) continue;
        const float* at = &p.literals[size_t(c.index) * 4];
        float value = at[c.comp[0]] * (c.neg ? -1.0f : 1.0f);
        bool same = true;
        for (int i = 0; i < 4; ++i)
          if (v.mask & (1 << i)) same = same && at[c.comp[i]] * (c.neg ? -1.0f : 1.0f) == value;
        const signed char shift = same ? ShiftFor(std::fabs(value), ps14) : 0;
        if (!shift) continue;
        v.mnemonic = "mov";
        v.shift = shift;
        v.src[0] = v.src[1 - k];
        if (value < 0) v.src[0].neg = !v.src[0].neg;
        v.srcCount = 1;
        break;
      }
    }
    // Masks: the profiles write .rgb, .a or everything. A value written once may take
    // more channels than it needs; a scalar computed from replicated sources fills them all
    // and is then read with the identity swizzle.
    if (v.dst.type == kVTemp && writes[size_t(v.dst.index)] == 1 && v.mask != 0x8) {
      bool scalar = (v.mask & (v.mask - 1)) == 0;
      for (int k = 0; k < v.srcCount && scalar; ++k) {
        const Operand& o = v.src[k];
        if (o.type == kVTemp && splat[size_t(o.index)]) continue;
        for (int c = 1; c < 4; ++c) scalar = scalar && o.comp[c] == o.comp[0];
      }
      if (scalar) {
        splat[size_t(v.dst.index)] = true;
        v.mask = 0xF;
      } else {
        v.mask = (v.mask & ~0x7) ? 0xF : 0x7;
      }
    }
    for (int k = 0; k < v.srcCount; ++k) {
      Operand& o = v.src[k];
      if (o.type == kVTemp && splat[size_t(o.index)])
        for (int c = 0; c < 4; ++c) o.comp[c] = BYTE(c);
    }
    // Swizzles: the profiles take identity or a replicated channel only. Channels the
    // instruction does not use are free; literals are laid out as the swizzle asks.
    const BYTE used = IsMnemonic(v, "dp3") ? 0x7 : IsMnemonic(v, "dp4") ? 0xF : v.mask;
    for (int k = 0; k < v.srcCount; ++k) {
      Operand& o = v.src[k];
      if (o.type == kVLiteral) {
        float values[4];
        for (int c = 0; c < 4; ++c) values[c] = p.literals[size_t(o.index) * 4 + o.comp[(used & (1 << c)) ? c : 0]];
        bool identity = true;
        for (int c = 0; c < 4; ++c) identity = identity && o.comp[c] == c;
        if (!identity) {
          o.index = int(p.literals.size() / 4);
          p.literals.insert(p.literals.end(), values, values + 4);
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
      if (!ps14 && !identity && replicate && channel < 3) {
        // ps_1_1..1_3 replicate only alpha: dp3 with a unit vector spreads the channel.
        VInstr spread;
        spread.mnemonic = "dp3";
        spread.dst.type = kVTemp;
        spread.dst.index = p.vtemps++;
        p.precolored.push_back(-1);
        spread.mask = 0xF;
        spread.srcCount = 2;
        spread.src[0] = o;
        spread.src[0].neg = false;
        for (int c = 0; c < 4; ++c) spread.src[0].comp[c] = BYTE(c);
        spread.src[1].type = kVLiteral;
        spread.src[1].index = int(p.literals.size() / 4);
        for (int c = 0; c < 4; ++c) p.literals.push_back(c == channel ? 1.0f : 0.0f);
        spread.pos = v.pos;
        arith.push_back(spread);
        const bool neg = o.neg;
        o = spread.dst;
        o.neg = neg;
        o.n = 4;
      }
    }
    arith.push_back(v);
  }
  // The colour: the value moved to oC0 takes r0 when nothing else needs r0 meanwhile;
  // otherwise the move writes r0 itself.
  std::vector<int> reads(size_t(p.vtemps) + 8, 0);
  for (const VInstr& v : arith)
    for (int k = 0; k < v.srcCount; ++k)
      if (v.src[k].type == kVTemp) ++reads[size_t(v.src[k].index)];
  for (size_t i = 0; i < arith.size(); ++i) {
    VInstr& v = arith[i];
    if (v.dst.type != kShaderRegColorOut) continue;
    const Operand& src = v.src[0];
    bool identity = IsMnemonic(v, "mov") && !v.saturate && !v.shift && src.type == kVTemp && !src.neg &&
                    reads[size_t(src.index)] == 1 && p.precolored[size_t(src.index)] < 0;
    for (int c = 0; c < 4 && identity; ++c)
      if (v.mask & (1 << c)) identity = src.comp[c] == c;
    if (identity) {
      p.precolored[size_t(src.index)] = 0;
      arith.erase(arith.begin() + long(i));
      --i;
      continue;
    }
    v.dst.type = kVTemp;
    v.dst.index = p.vtemps++;
    p.precolored.push_back(0);
  }
  if (ps14) {
    // texld in ps_1_4 writes the full register; texcrd copies live in the others.
    std::stable_sort(texture.begin(), texture.end(), [](const VInstr& a, const VInstr& b) {
      return IsMnemonic(a, "texcrd") < IsMnemonic(b, "texcrd");
    });
  } else {
    std::stable_sort(texture.begin(), texture.end(),
                     [](const VInstr& a, const VInstr& b) { return a.dst.index < b.dst.index; });
  }
  p.code = texture;
  p.code.insert(p.code.end(), arith.begin(), arith.end());
  return LowerProgram(file, p, pos, out, diagnostics);
}

}  // namespace hlsl
}  // namespace effect
}  // namespace d3dx9
}  // namespace platform
