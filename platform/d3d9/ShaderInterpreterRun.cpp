// Execution of the interpreter's internal form: every op runs across the lanes of a batch
// (up to kShaderMaxLanes) before the next, so that texture ops can hand the sampler a
// whole 2x2 quad.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/d3d9/ShaderInterpreter.h"
#include "platform/d3d9/ShaderInterpreterInternal.h"

namespace platform {
namespace d3d9 {

namespace {

const float kZero[4] = {0, 0, 0, 0};
const float kInf = std::numeric_limits<float>::infinity();

// One lane's whole register file, indexed [slot][component]. Consecutive slots are contiguous in
// memory, which lets the run functions copy several registers with one memcpy.
typedef float LaneBlock[kSlotCount][4];

// State shared by the ops of one run. The pointers are borrowed and hold for the whole run, while
// count, quad and killed belong to the current group of lanes and are set again for each group.
struct Context {
  LaneBlock* lanes;
  int count;
  const float (*constants)[4];
  unsigned constantCount;
  const float* defs;
  // Indexed by constant register: a value of 0 or more selects a group of four floats in defs, a
  // negative one means the register has no def.
  const short* defIndex;
  const ShaderPixelParams* params;
  IShaderSampler* sampler;
  bool quad;
  // Only ever set to true while a group executes. A killed lane keeps running, so it still
  // supplies its coordinates to the sampler.
  bool killed[kShaderMaxLanes];
};

// NaN saturates to 0, as the clamp to [0, 1] of the hardware does.
inline float Sat(float v) { return !(v > 0.0f) ? 0.0f : (v > 1.0f ? 1.0f : v); }
// Limits v to [-r, r]. Both comparisons are false for NaN, so NaN passes through, unlike in Sat.
inline float Clamp(float v, float r) { return v < -r ? -r : (v > r ? r : v); }
inline float Dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline float Dot4(const float* a, const float* b) { return Dot3(a, b) + a[3] * b[3]; }

// Looks a constant up in a fixed order: def value, then caller constant, then zero. The range test
// must come first because index is used directly in defIndex.
const float* ConstantAt(const Context& c, long index) {
  if (index < 0 || index >= 256) return kZero;
  const short d = c.defIndex[index];
  if (d >= 0) return c.defs + size_t(d) * 4;
  if (unsigned(index) < c.constantCount) return c.constants[index];
  return kZero;
}

// Changes an already swizzled copy of the source in place; the register itself keeps its value.
void ApplyModifier(const ShaderOperand& o, float* v) {
  // The clamp must precede the modifier. A constant of 3 with the bias modifier gives 1 - 0.5 =
  // 0.5, whereas clamping afterwards would give 1.
  if (o.clampConst)
    for (int k = 0; k < 4; ++k) v[k] = Clamp(v[k], 1.0f);
  switch (o.modifier) {
    case kSrcModNone: break;
    case kSrcModNeg: for (int k = 0; k < 4; ++k) v[k] = -v[k]; break;
    case kSrcModBias: for (int k = 0; k < 4; ++k) v[k] = v[k] - 0.5f; break;
    case kSrcModBiasNeg: for (int k = 0; k < 4; ++k) v[k] = -(v[k] - 0.5f); break;
    // Maps [0, 1] to [-1, 1]: 0.75 becomes 0.5 and 0.25 becomes -0.5.
    case kSrcModSign: for (int k = 0; k < 4; ++k) v[k] = 2.0f * (v[k] - 0.5f); break;
    case kSrcModSignNeg: for (int k = 0; k < 4; ++k) v[k] = -2.0f * (v[k] - 0.5f); break;
    case kSrcModComp: for (int k = 0; k < 4; ++k) v[k] = 1.0f - v[k]; break;
    case kSrcModX2: for (int k = 0; k < 4; ++k) v[k] = 2.0f * v[k]; break;
    case kSrcModX2Neg: for (int k = 0; k < 4; ++k) v[k] = -2.0f * v[k]; break;
    case kSrcModDz:
    case kSrcModDw: {
      // The divisor is copied out first because components 2 and 3 are then overwritten with 1.
      // With the z form, (4, 6, 2, 5) becomes (2, 3, 1, 1). A zero divisor is not caught, so the
      // result may be infinite or NaN.
      const float q = v[o.modifier == kSrcModDz ? 2 : 3];
      v[0] /= q;
      v[1] /= q;
      v[2] = v[3] = 1.0f;
      break;
    }
    case kSrcModAbs: for (int k = 0; k < 4; ++k) v[k] = std::fabs(v[k]); break;
    case kSrcModAbsNeg: for (int k = 0; k < 4; ++k) v[k] = -std::fabs(v[k]); break;
    default: break;
  }
}

// Reads a source (row `row` of a matrix operand) with its swizzle and modifier.
inline void Fetch(const ShaderOperand& o, const Context& c, int lane, int row, float out[4]) {
  const float* p;
  if (o.file == kFileSlot) {
    // The rows of a matrix operand sit in consecutive registers, so row is simply added to the
    // slot; other operands pass row 0.
    p = c.lanes[lane][o.index + row];
  } else if (o.relative) {
    // a0 holds a floored value; out-of-range (or non-finite) addresses read zero.
    const float at = c.lanes[lane][kSlotA0][0] + float(o.index + row);
    // The range is tested while the address is still a float, since converting NaN or a huge value
    // to long is undefined. NaN fails both comparisons and reads zero. With a0 = -2, index 5 and
    // row 0, this reads c3.
    p = (at >= 0.0f && at < 256.0f) ? ConstantAt(c, long(at)) : kZero;
  } else {
    p = ConstantAt(c, long(o.index) + row);
  }
  if (o.identity) {
    std::memcpy(out, p, sizeof(float) * 4);
  } else {
    out[0] = p[o.swizzle[0]];
    out[1] = p[o.swizzle[1]];
    out[2] = p[o.swizzle[2]];
    out[3] = p[o.swizzle[3]];
  }
  if (o.modifier != kSrcModNone || o.clampConst) ApplyModifier(o, out);
}

// Writes one lane's result through the mask, leaving unmasked components as they were. The order
// is shift, saturate, range: 0.75 with scale 2 becomes 1.5, which saturates to 1.
void Store(const ShaderInterpreterOp& op, float* d, const float r[4]) {
  for (int k = 0; k < 4; ++k) {
    if (!(op.mask & (1 << k))) continue;
    float v = r[k] * op.scale;
    if (op.saturate) v = Sat(v);
    if (op.range != 0.0f) v = Clamp(v, op.range);
    d[k] = v;
  }
  // The address register is floored towards minus infinity, so -1.5 becomes -2, not -1. Doing it
  // on the write lets Fetch use the slot without rounding again.
  if (op.dst == kSlotA0) d[0] = std::floor(d[0]);
}

void StoreLanes(const ShaderInterpreterOp& op, const Context& c, const float (*res)[4]) {
  // Fast path for plain writes. It excludes a0 because that slot needs the floor that Store
  // applies.
  if (op.scale == 1.0f && !op.saturate && op.range == 0.0f && op.dst != kSlotA0) {
    const BYTE m = op.mask;
    for (int l = 0; l < c.count; ++l) {
      float* d = c.lanes[l][op.dst];
      if (m & 1) d[0] = res[l][0];
      if (m & 2) d[1] = res[l][1];
      if (m & 4) d[2] = res[l][2];
      if (m & 8) d[3] = res[l][3];
    }
    return;
  }
  for (int l = 0; l < c.count; ++l) Store(op, c.lanes[l][op.dst], res[l]);
}

inline void Splat(float r[4], float v) { r[0] = r[1] = r[2] = r[3] = v; }

// The zero test also matches -0, so both zeros give +inf, where a plain division would give -inf
// for -0. An input of 1 returns exactly 1.
float Rcp(float f) { return f == 1.0f ? 1.0f : f == 0.0f ? kInf : 1.0f / f; }
float Rsq(float f) {
  const float v = std::fabs(f);
  return v == 1.0f ? 1.0f : v == 0.0f ? kInf : 1.0f / std::sqrt(v);
}
// Takes the logarithm of the magnitude, so -8 gives 3. Zero gives the lowest finite float instead
// of -inf.
float Log2(float f) {
  const float v = std::fabs(f);
  return v == 0.0f ? -FLT_MAX : std::log2(v);
}

// Reads a source for every lane; a constant without relative addressing is read once.
void FetchLanes(const ShaderOperand& o, const Context& c, int row, float (*out)[4]) {
  // Such a constant is the same for the whole batch, so swizzle and modifier are applied once and
  // the result is copied. A relative read cannot take this path because each lane has its own a0.
  if (o.file == kFileConst && !o.relative) {
    Fetch(o, c, 0, row, out[0]);
    for (int l = 1; l < c.count; ++l) std::memcpy(out[l], out[0], sizeof(float) * 4);
    return;
  }
  if (o.file == kFileSlot && o.identity && o.modifier == kSrcModNone) {
    const int slot = o.index + row;
    for (int l = 0; l < c.count; ++l) std::memcpy(out[l], c.lanes[l][slot], sizeof(float) * 4);
    return;
  }
  for (int l = 0; l < c.count; ++l) Fetch(o, c, l, row, out[l]);
}

// One body per lane, with a, b, s the sources and r the result of the lane.
#define EACH_LANE(...)                                                          \
  for (int l = 0; l < n; ++l) {                                                 \
    float* r = res[l];                                                          \
    const float* a = A[l];                                                      \
    const float* b = B[l];                                                      \
    const float* s = S[l];                                                      \
    (void)a, (void)b, (void)s;                                                  \
    __VA_ARGS__                                                                 \
  }

// Computes an arithmetic op for every lane of the batch into res (not yet written back).
void Arith(const ShaderInterpreterOp& op, const Context& c, float (*res)[4]) {
  float A[kShaderMaxLanes][4], B[kShaderMaxLanes][4], S[kShaderMaxLanes][4];
  const int n = c.count;
  const WORD opcode = op.opcode;
  // Relies on the five matrix opcodes being contiguous in the enum, from kOpM4x4 to kOpM3x2.
  const bool matrix = opcode >= kOpM4x4 && opcode <= kOpM3x2;
  if (op.srcCount > 0) FetchLanes(op.src[0], c, 0, A);
  // A matrix's second source is fetched row by row in its own case below, so it is skipped here.
  if (op.srcCount > 1 && !matrix) FetchLanes(op.src[1], c, 0, B);
  if (op.srcCount > 2) FetchLanes(op.src[2], c, 0, S);
  // Ops that fill only some components (lit, bem, sincos, matrices) rely on the others being zero
  // here, because the write mask may still select them.
  std::memset(res, 0, sizeof(float) * 4 * size_t(n));
  switch (opcode) {
    case kOpMov: EACH_LANE(std::memcpy(r, a, sizeof(float) * 4);) break;
    case kOpAdd: EACH_LANE(for (int k = 0; k < 4; ++k) r[k] = a[k] + b[k];) break;
    case kOpSub: EACH_LANE(for (int k = 0; k < 4; ++k) r[k] = a[k] - b[k];) break;
    case kOpMul: EACH_LANE(for (int k = 0; k < 4; ++k) r[k] = a[k] * b[k];) break;
    case kOpMad: EACH_LANE(for (int k = 0; k < 4; ++k) r[k] = a[k] * b[k] + s[k];) break;
    // A comparison with NaN is false, so min and max both return b when either source is NaN.
    case kOpMin: EACH_LANE(for (int k = 0; k < 4; ++k) r[k] = a[k] < b[k] ? a[k] : b[k];) break;
    case kOpMax: EACH_LANE(for (int k = 0; k < 4; ++k) r[k] = a[k] >= b[k] ? a[k] : b[k];) break;
    case kOpSlt: EACH_LANE(for (int k = 0; k < 4; ++k) r[k] = a[k] < b[k] ? 1.0f : 0.0f;) break;
    case kOpSge: EACH_LANE(for (int k = 0; k < 4; ++k) r[k] = a[k] >= b[k] ? 1.0f : 0.0f;) break;
    case kOpDp3: EACH_LANE(Splat(r, Dot3(a, b));) break;
    case kOpDp4: EACH_LANE(Splat(r, Dot4(a, b));) break;
    case kOpRcp: EACH_LANE(Splat(r, Rcp(a[3]));) break;
    case kOpRsq: EACH_LANE(Splat(r, Rsq(a[3]));) break;
    case kOpExp: EACH_LANE(Splat(r, std::exp2(a[3]));) break;
    case kOpLog: EACH_LANE(Splat(r, Log2(a[3]));) break;
    case kOpExpP:
      // For w = 2.5 this gives 4 (2 to the floor), 0.5 (the fraction), about 5.657 (the full
      // power) and 1.
      EACH_LANE(const float w = a[3], f = std::floor(w); r[0] = std::exp2(f); r[1] = w - f;
                r[2] = std::exp2(w); r[3] = 1.0f;)
      break;
    case kOpLogP:
      EACH_LANE(const float v = std::fabs(a[3]);
                if (v == 0.0f) {
                  r[0] = r[1] = r[2] = -FLT_MAX;
                } else {
                  // Splits the value into exponent and mantissa: 10 gives exponent 3, mantissa 10
                  // / 8 = 1.25 and a full logarithm of about 3.32.
                  const float lg = std::log2(v), e = std::floor(lg);
                  r[0] = e;
                  r[1] = v / std::exp2(e);
                  r[2] = lg;
                } r[3] = 1.0f;)
      break;
    case kOpLit:
      // The specular term in r[2] is computed only when both a[0] and a[1] are positive; otherwise
      // it keeps the zero from the memset. The exponent is limited on both sides before the power
      // is taken.
      EACH_LANE(const float power = Clamp(a[3], 127.9961f); r[0] = r[3] = 1.0f;
                if (a[0] > 0.0f) {
                  r[1] = a[0];
                  if (a[1] > 0.0f) r[2] = std::pow(a[1], power);
                })
      break;
    case kOpDst: EACH_LANE(r[0] = 1.0f; r[1] = a[1] * b[1]; r[2] = a[2]; r[3] = b[3];) break;
    case kOpFrc: EACH_LANE(for (int k = 0; k < 4; ++k) r[k] = a[k] - std::floor(a[k]);) break;
    case kOpM4x4: case kOpM4x3: case kOpM3x4: case kOpM3x3: case kOpM3x2: {
      // The first digit of the name picks a four- or three-component dot product, the second the
      // number of rows. Kept apart, these give m4x3 three Dot4 rows and m3x4 four Dot3 rows.
      const bool four = opcode == kOpM4x4 || opcode == kOpM4x3;
      const int rows = opcode == kOpM3x2 ? 2 : (opcode == kOpM4x4 || opcode == kOpM3x4) ? 4 : 3;
      for (int k = 0; k < rows; ++k) {
        // Row k feeds only component k, so a masked-out component needs no fetch. Results stay in
        // res until the caller stores them, so a destination that is also a source cannot disturb
        // later rows.
        if (!(op.mask & (1 << k))) continue;
        FetchLanes(op.src[1], c, k, B);
        EACH_LANE(r[k] = four ? Dot4(a, b) : Dot3(a, b);)
      }
      break;
    }
    // Blends from s towards b: with a = 0.25, b = 8 and s = 4 the result is 0.25 * 4 + 4 = 5.
    case kOpLrp: EACH_LANE(for (int k = 0; k < 4; ++k) r[k] = a[k] * (b[k] - s[k]) + s[k];) break;
    case kOpCnd: EACH_LANE(for (int k = 0; k < 4; ++k) r[k] = a[k] > 0.5f ? b[k] : s[k];) break;
    case kOpCmp: EACH_LANE(for (int k = 0; k < 4; ++k) r[k] = a[k] >= 0.0f ? b[k] : s[k];) break;
    case kOpBem: {
      // The matrix belongs to the stage numbered like the destination register. Elements are
      // stored 00, 01, 10, 11, so the first output uses m[0] and m[2], the second m[1] and m[3].
      const float* m = c.params->bumpEnv[op.regIndex & 7];
      EACH_LANE(r[0] = a[0] + m[0] * b[0] + m[2] * b[1]; r[1] = a[1] + m[1] * b[0] + m[3] * b[1];)
      break;
    }
    case kOpDp2Add: EACH_LANE(Splat(r, a[0] * b[0] + a[1] * b[1] + s[0]);) break;
    case kOpNrm:
      EACH_LANE(const float inv = Rsq(Dot3(a, a)); for (int k = 0; k < 4; ++k) r[k] = a[k] * inv;)
      break;
    case kOpPow: EACH_LANE(Splat(r, std::pow(std::fabs(a[3]), b[3]));) break;
    case kOpCrs:
      EACH_LANE(r[0] = a[1] * b[2] - a[2] * b[1]; r[1] = a[2] * b[0] - a[0] * b[2];
                r[2] = a[0] * b[1] - a[1] * b[0];)
      break;
    case kOpAbs: EACH_LANE(for (int k = 0; k < 4; ++k) r[k] = std::fabs(a[k]);) break;
    case kOpSinCos: EACH_LANE(r[0] = std::cos(a[3]); r[1] = std::sin(a[3]);) break;
    default: break;  // every row of the opcode table has its case (the opcode tests run each)
  }
}

#undef EACH_LANE

// Makes one sampler call for the whole group, so the sampler sees all four lanes of a quad
// together. Without a sampler the lanes read zero.
void Sample(const ShaderInterpreterOp& op, Context& c, const float (*coords)[4],
            const float* bias, float (*rgba)[4]) {
  if (c.sampler) {
    c.sampler->Sample(op.stage, ShaderTextureKind(op.kind), c.count, c.quad, coords, bias, rgba);
  } else {
    std::memset(rgba, 0, sizeof(float) * 4 * size_t(c.count));
  }
}

// The reflection of the eye vector about the normal, for texm3x3spec and texm3x3vspec.
void Reflect(const float n[3], const float e[3], float out[4]) {
  // Dividing by the squared length means the normal need not be unit length. For n = (0, 0, 2) and
  // e = (1, 0, 1), f is 2 * 2 / 4 = 1 and the result is (-1, 0, 1). A zero normal skips the
  // division and gives -e.
  const float nn = Dot3(n, n);
  const float f = nn != 0.0f ? 2.0f * Dot3(n, e) / nn : 0.0f;
  for (int k = 0; k < 3; ++k) out[k] = f * n[k] - e[k];
  out[3] = 1.0f;
}

// Runs one texture op for the group and writes its own results, unlike Arith. It works in three
// parts: kill and depth ops that return early, the register-sourced reads of ps_1_4 and ps_2_0,
// and the stage-addressed ops of ps_1_1 to ps_1_3.
void Texture(const ShaderInterpreterOp& op, Context& c, WORD profile) {
  float coords[kShaderMaxLanes][4] = {};
  float rgba[kShaderMaxLanes][4] = {};
  float bias[kShaderMaxLanes] = {};
  const int n = c.count;
  const int reg = op.regIndex & 7;
  const bool ps13 = (profile & (kProfilePS11 | kProfilePS12 | kProfilePS13)) != 0;
  const WORD opcode = op.opcode;

  if (opcode == kOpTexKill) {
    // Only ps_2_0 honours the write mask; the ps 1.x profiles test x, y and z and ignore w.
    const BYTE mask = profile == kProfilePS20 ? op.mask : 7;
    for (int l = 0; l < n; ++l) {
      float v[4];
      // In ps_1_1 to ps_1_3 the test uses the interpolated coordinate set of that number, not the
      // t register, which may already hold a sampled colour.
      if (ps13) std::memcpy(v, c.lanes[l][kSlotTc + reg], sizeof v);
      else Fetch(op.src[0], c, l, 0, v);
      for (int k = 0; k < 4; ++k)
        if ((mask & (1 << k)) && v[k] < 0.0f) c.killed[l] = true;
    }
    return;
  }
  if (opcode == kOpTexDepth) {
    for (int l = 0; l < n; ++l) {
      const float* r5 = c.lanes[l][op.dst];
      // A zero divisor gives the far depth of 1 instead of infinity or NaN; other quotients are
      // saturated to [0, 1].
      c.lanes[l][kSlotODepth][0] = r5[1] == 0.0f ? 1.0f : Sat(r5[0] / r5[1]);
    }
    return;
  }
  if (!ps13) {
    // ps_1_4 texld/texcrd and ps_2_0 texld/texldp/texldb.
    for (int l = 0; l < n; ++l) Fetch(op.src[0], c, l, 0, coords[l]);
    if (opcode == kOpTexCoord) {
      for (int l = 0; l < n; ++l) {
        // With the _dz or _dw modifier, ApplyModifier has already set w to 1, so only the
        // unmodified case needs it here.
        if (op.src[0].modifier == kSrcModNone) coords[l][3] = 1.0f;
        Store(op, c.lanes[l][op.dst], coords[l]);
      }
      return;
    }
    if (op.control == 1) {
      // Only x, y and z are divided; w must stay intact while the loop still uses it as divisor.
      for (int l = 0; l < n; ++l)
        for (int k = 0; k < 3; ++k) coords[l][k] /= coords[l][3];
    }
    if (op.control == 2)
      for (int l = 0; l < n; ++l) bias[l] = coords[l][3];
    Sample(op, c, coords, op.control == 2 ? bias : nullptr, rgba);
    for (int l = 0; l < n; ++l) Store(op, c.lanes[l][op.dst], rgba[l]);
    return;
  }

  // ps_1_1..1_3: the coordinate set is the destination's; sources are earlier t# values.
  const float* bump = c.params->bumpEnv[reg];
  // Both flags depend on the opcode alone, so each lane sets them alike and the tests after the
  // loop hold for the whole group.
  bool sample = true, write = true;
  for (int l = 0; l < n; ++l) {
    const float* tc = c.lanes[l][kSlotTc + reg];
    float* pad = c.lanes[l][kSlotPad];
    float* out = coords[l];
    float m[4] = {0, 0, 0, 0};
    if (op.srcCount > 0) Fetch(op.src[0], c, l, 0, m);
    switch (opcode) {
      case kOpTex:
        std::memcpy(out, tc, sizeof(float) * 4);
        // Bit reg selects this stage: a value of 4 projects stage 2 only. The coordinate (2, 4, 0,
        // 2) then becomes (1, 2, 0, 2).
        if ((c.params->projectedStages >> reg) & 1)
          for (int k = 0; k < 3; ++k) out[k] /= out[3];
        break;
      case kOpTexCoord:
        out[0] = Sat(tc[0]), out[1] = Sat(tc[1]), out[2] = Sat(tc[2]), out[3] = 1.0f;
        sample = false;
        break;
      case kOpTexBem:
      case kOpTexBemL:
        // Offsets the stage's own coordinates by the earlier texture value times the 2x2 matrix.
        // With a matrix of (0.5, 0, 0, 0.5), m = (0.2, -0.4) and tc = (0.3, 0.6), the result is
        // (0.4, 0.4).
        out[0] = tc[0] + bump[0] * m[0] + bump[2] * m[1];
        out[1] = tc[1] + bump[1] * m[0] + bump[3] * m[1];
        out[3] = 1.0f;
        break;
      case kOpTexReg2AR: out[0] = m[3], out[1] = m[0], out[3] = 1.0f; break;
      case kOpTexReg2GB: out[0] = m[1], out[1] = m[2], out[3] = 1.0f; break;
      case kOpTexReg2RGB: out[0] = m[0], out[1] = m[1], out[2] = m[2], out[3] = 1.0f; break;
      case kOpTexM3x2Pad:
      case kOpTexM3x3Pad:
        // The row result waits in the lane's pad slot until the closing instruction of the
        // sequence reads it. Nothing is sampled or written to the destination, so the pads must
        // run before that instruction.
        pad[op.pad & 1] = Dot3(tc, m);
        sample = write = false;
        break;
      case kOpTexM3x2Tex: out[0] = pad[0], out[1] = Dot3(tc, m), out[3] = 1.0f; break;
      case kOpTexM3x2Depth: {
        const float z = pad[0], w = Dot3(tc, m);
        c.lanes[l][kSlotODepth][0] = w == 0.0f ? 1.0f : z / w;
        sample = write = false;
        break;
      }
      case kOpTexM3x3Tex:
      case kOpTexM3x3:
        // The two stored pad rows and this instruction's own row form the full matrix product. The
        // plain texm3x3 stores that vector itself; the Tex form samples with it.
        out[0] = pad[0], out[1] = pad[1], out[2] = Dot3(tc, m), out[3] = 1.0f;
        if (opcode == kOpTexM3x3) sample = false;
        break;
      case kOpTexM3x3Spec:
      case kOpTexM3x3VSpec: {
        const float normal[3] = {pad[0], pad[1], Dot3(tc, m)};
        float eye[4];
        if (opcode == kOpTexM3x3Spec) {
          Fetch(op.src[1], c, l, 0, eye);
        } else {
          // The eye vector travels in the .w of the three coordinate sets.
          eye[0] = c.lanes[l][kSlotTc + reg - 2][3];
          eye[1] = c.lanes[l][kSlotTc + reg - 1][3];
          eye[2] = tc[3];
        }
        Reflect(normal, eye, out);
        break;
      }
      case kOpTexDp3Tex: out[0] = Dot3(tc, m), out[3] = 1.0f; break;
      case kOpTexDp3: Splat(out, Dot3(tc, m)); sample = false; break;
      default: sample = write = false; break;  // every texture row of the table has its case
    }
  }
  if (!write) return;
  if (!sample) {
    for (int l = 0; l < n; ++l) Store(op, c.lanes[l][op.dst], coords[l]);
    return;
  }
  Sample(op, c, coords, nullptr, rgba);
  for (int l = 0; l < n; ++l) {
    if (opcode == kOpTexBemL) {
      float m[4];
      // The source is fetched again because the loop above kept only the coordinates. It must
      // happen before this lane's Store, which changes the destination register.
      Fetch(op.src[0], c, l, 0, m);
      // The third source component scales the colour: 0.5 with a scale of 2 and an offset of 0.25
      // gives 1.25. Alpha is left alone.
      const float lum = m[2] * bump[4] + bump[5];
      for (int k = 0; k < 3; ++k) rgba[l][k] *= lum;
    }
    Store(op, c.lanes[l][op.dst], rgba[l]);
  }
}

// Runs the ops in program order, each across the group before the next begins. Arithmetic ops
// compute into a local buffer and are stored afterwards, while texture ops store their own
// results.
void Execute(const std::vector<ShaderInterpreterOp>& ops, Context& c, WORD profile) {
  const size_t count = ops.size();
  for (size_t i = 0; i < count; ++i) {
    const ShaderInterpreterOp& op = ops[i];
    if (op.texture) {
      Texture(op, c, profile);
      continue;
    }
    float r1[kShaderMaxLanes][4];
    Arith(op, c, r1);
    if (op.pairNext && i + 1 < count) {
      // Co-issued: both halves read the registers as they were before the pair.
      const ShaderInterpreterOp& next = ops[++i];
      float r2[kShaderMaxLanes][4];
      Arith(next, c, r2);
      StoreLanes(op, c, r1);
      StoreLanes(next, c, r2);
      continue;
    }
    StoreLanes(op, c, r1);
  }
}

// Registers a run starts from: temporaries, texture registers and outputs are zero.
void ResetLanes(LaneBlock* lanes, int count) {
  for (int l = 0; l < count; ++l) {
    std::memset(lanes[l][kSlotR], 0, sizeof(float) * 4 * 12);
    std::memset(lanes[l][kSlotT], 0, sizeof(float) * 4 * 8);
    std::memset(lanes[l][kSlotOC], 0, sizeof(float) * 4 * (kSlotCount - kSlotOC));
  }
}

}  // namespace

void CompiledShader::RunVertices(const ShaderVertexInput* inputs, int count,
                                 const float (*constants)[4], unsigned constantCount,
                                 ShaderVertexOutput* outputs) const {
  LaneBlock lanes[kShaderMaxLanes];
  Context c = {};
  c.lanes = lanes;
  c.constants = constants;
  // A null array counts as no constants, so ConstantAt never dereferences it. Larger counts are
  // cut to the 256 registers it can address.
  c.constantCount = constants ? (constantCount > 256 ? 256 : constantCount) : 0;
  c.defs = m_defs.data();
  c.defIndex = m_defIndex.empty() ? nullptr : m_defIndex.data();
  // Default parameters, so that c.params is not null in a vertex run.
  ShaderPixelParams none;
  c.params = &none;
  for (int base = 0; base < count; base += kShaderMaxLanes) {
    const int n = count - base < kShaderMaxLanes ? count - base : kShaderMaxLanes;
    c.count = n;
    // An empty shader or a pixel shader produces zeroed outputs and executes nothing.
    if (!IsVertexShader()) {
      std::memset(static_cast<void*>(outputs + base), 0, sizeof(ShaderVertexOutput) * size_t(n));
      continue;
    }
    ResetLanes(lanes, n);
    for (int l = 0; l < n; ++l)
      for (int v = 0; v < 16; ++v)
        if ((m_inputsRead >> v) & 1) std::memcpy(lanes[l][kSlotV + v], inputs[base + l].v[v], sizeof(float) * 4);
    Execute(m_ops, c, m_profile);
    for (int l = 0; l < n; ++l) {
      ShaderVertexOutput& o = outputs[base + l];
      std::memcpy(o.position, lanes[l][kSlotOPos], sizeof o.position);
      // Copies two registers at once, as the slots of oD0 and oD1 are adjacent; the next line does
      // the same for the eight oT registers.
      std::memcpy(o.color, lanes[l][kSlotOD], sizeof o.color);
      std::memcpy(o.texCoord, lanes[l][kSlotOT], sizeof o.texCoord);
      o.fog = lanes[l][kSlotOFog][0];
      o.pointSize = lanes[l][kSlotOPts][0];
    }
  }
}

void CompiledShader::RunPixels(const ShaderPixelInput* inputs, int count, bool quad,
                               const ShaderPixelParams& params, IShaderSampler* sampler,
                               ShaderPixelOutput* outputs) const {
  LaneBlock lanes[kShaderMaxLanes];
  Context c = {};
  c.lanes = lanes;
  c.constants = params.constants;
  c.constantCount = params.constants ? (params.constantCount > 256 ? 256 : params.constantCount) : 0;
  c.defs = m_defs.data();
  c.defIndex = m_defIndex.empty() ? nullptr : m_defIndex.data();
  c.params = &params;
  c.sampler = sampler;
  for (int base = 0; base < count; base += kShaderMaxLanes) {
    // The last group may be partial: 10 pixels run as groups of 4, 4 and 2.
    const int n = count - base < kShaderMaxLanes ? count - base : kShaderMaxLanes;
    c.count = n;
    // A partial group cannot form a 2x2 quad, so the sampler is not told to take derivatives
    // across it.
    c.quad = quad && n == kShaderMaxLanes;
    if (!IsValid() || IsVertexShader()) {
      std::memset(static_cast<void*>(outputs + base), 0, sizeof(ShaderPixelOutput) * size_t(n));
      continue;
    }
    ResetLanes(lanes, n);
    for (int l = 0; l < n; ++l) {
      const ShaderPixelInput& in = inputs[base + l];
      std::memcpy(lanes[l][kSlotV], in.color, sizeof in.color);
      std::memcpy(lanes[l][kSlotTc], in.texCoord, sizeof in.texCoord);
      // The context is reused between groups, so a kill from the previous group must be cleared
      // here.
      c.killed[l] = false;
    }
    Execute(m_ops, c, m_profile);
    const bool ps20 = m_profile == kProfilePS20;
    for (int l = 0; l < n; ++l) {
      ShaderPixelOutput& o = outputs[base + l];
      std::memset(o.color, 0, sizeof o.color);
      if (ps20) std::memcpy(o.color, lanes[l][kSlotOC], sizeof o.color);
      else std::memcpy(o.color[0], lanes[l][kSlotR], sizeof o.color[0]);
      // The depth slot starts at zero for each group, so it is used only when the shader writes
      // depth; otherwise the interpolated depth passes through unchanged.
      o.depth = m_writesDepth ? lanes[l][kSlotODepth][0] : inputs[base + l].depth;
      o.killed = c.killed[l];
    }
  }
}

}  // namespace d3d9
}  // namespace platform
