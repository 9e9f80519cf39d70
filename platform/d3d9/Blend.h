// The D3DBLEND factors and D3DBLENDOP operations, decoded once for every path that blends:
// a factor is a term (zero, one, the source, the destination, the blend factor, or the
// saturated source alpha), read from the channel blended or from alpha, maybe inverted
// (1 - x); an operation adds, subtracts either way, or takes the smaller or larger value,
// the last two ignoring the factors. The general path applies a form to floats, the direct
// kernels choose their routine by it, the code generator lowers it to IR; all of them get
// the same numbers from it (the same float operations, in the same order).
#pragma once

#include <d3d9types.h>

#include <cmath>

namespace platform {
namespace d3d9 {

struct BlendFactorForm {
  enum Term : unsigned char { kZero, kOne, kSource, kDest, kConstant, kSourceAlphaSat } term = kOne;
  bool alpha = false;   // read the alpha channel, not the channel blended
  bool invert = false;  // 1 - the value
  bool operator==(const BlendFactorForm& o) const { return term == o.term && alpha == o.alpha && invert == o.invert; }
};

// The blend of one group of channels (colour, or alpha): result = op(s * src, d * dst).
struct BlendForm {
  BlendFactorForm src, dst;
  enum Op : unsigned char { kAdd, kSubtract, kRevSubtract, kMin, kMax } op = kAdd;
  bool operator==(const BlendForm& o) const { return src == o.src && dst == o.dst && op == o.op; }
  bool operator!=(const BlendForm& o) const { return !(*this == o); }
  // MIN and MAX ignore the factors.
  bool UsesFactors() const { return op != kMin && op != kMax; }
};

// A D3DBLEND value as the colour channels (alpha false) or the alpha channel read it.
// Unknown values read one; BOTH* values read as their source halves (BlendFormOf resolves the
// pair). SRCALPHASAT on alpha reads one.
constexpr BlendFactorForm BlendFactorFormOf(DWORD f, bool alpha) {
  using F = BlendFactorForm;
  switch (f) {
    case D3DBLEND_ZERO: return {F::kZero, false, false};
    case D3DBLEND_ONE: return {F::kOne, false, false};
    case D3DBLEND_SRCCOLOR: return {F::kSource, false, false};
    case D3DBLEND_INVSRCCOLOR: return {F::kSource, false, true};
    case D3DBLEND_SRCALPHA: return {F::kSource, true, false};
    case D3DBLEND_INVSRCALPHA: return {F::kSource, true, true};
    case D3DBLEND_DESTALPHA: return {F::kDest, true, false};
    case D3DBLEND_INVDESTALPHA: return {F::kDest, true, true};
    case D3DBLEND_DESTCOLOR: return {F::kDest, false, false};
    case D3DBLEND_INVDESTCOLOR: return {F::kDest, false, true};
    case D3DBLEND_SRCALPHASAT: return alpha ? F{F::kOne, false, false} : F{F::kSourceAlphaSat, false, false};
    case D3DBLEND_BOTHSRCALPHA: return {F::kSource, true, false};
    case D3DBLEND_BOTHINVSRCALPHA: return {F::kSource, true, true};
    case D3DBLEND_BLENDFACTOR: return {F::kConstant, false, false};
    case D3DBLEND_INVBLENDFACTOR: return {F::kConstant, false, true};
    default: return {F::kOne, false, false};
  }
}

// The blend of one channel group from its render states. BOTHSRCALPHA and BOTHINVSRCALPHA
// as the source factor set the destination factor too (to the source's inverse); unknown
// operations add.
constexpr BlendForm BlendFormOf(DWORD src, DWORD dst, DWORD op, bool alpha) {
  BlendForm f{};
  if (src == D3DBLEND_BOTHSRCALPHA) dst = D3DBLEND_INVSRCALPHA;
  else if (src == D3DBLEND_BOTHINVSRCALPHA) dst = D3DBLEND_SRCALPHA;
  f.src = BlendFactorFormOf(src, alpha);
  f.dst = BlendFactorFormOf(dst, alpha);
  f.op = op == D3DBLENDOP_SUBTRACT      ? BlendForm::kSubtract
         : op == D3DBLENDOP_REVSUBTRACT ? BlendForm::kRevSubtract
         : op == D3DBLENDOP_MIN         ? BlendForm::kMin
         : op == D3DBLENDOP_MAX         ? BlendForm::kMax
                                        : BlendForm::kAdd;
  return f;
}

// A factor's value for channel c of source s and destination d (saturated, 0..1), blend
// factor k.
inline float BlendFactor(const BlendFactorForm& f, int c, const float* s, const float* d, const float* k) {
  const int at = f.alpha ? 3 : c;
  float v;
  switch (f.term) {
    case BlendFactorForm::kZero: return 0.0f;
    case BlendFactorForm::kOne: return 1.0f;
    case BlendFactorForm::kSource: v = s[at]; break;
    case BlendFactorForm::kDest: v = d[at]; break;
    case BlendFactorForm::kConstant: v = k[at]; break;
    default: return std::fmin(s[3], 1.0f - d[3]);  // kSourceAlphaSat
  }
  return f.invert ? 1.0f - v : v;
}

// Channel c blended.
inline float BlendChannel(const BlendForm& f, int c, const float* s, const float* d, const float* k) {
  switch (f.op) {
    case BlendForm::kMin: return std::fmin(s[c], d[c]);
    case BlendForm::kMax: return std::fmax(s[c], d[c]);
    default: break;
  }
  const float a = s[c] * BlendFactor(f.src, c, s, d, k), b = d[c] * BlendFactor(f.dst, c, s, d, k);
  return f.op == BlendForm::kSubtract ? a - b : f.op == BlendForm::kRevSubtract ? b - a : a + b;
}

}  // namespace d3d9
}  // namespace platform
