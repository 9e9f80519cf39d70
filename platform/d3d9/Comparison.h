// The D3DCMP_* comparison functions (alpha, depth and stencil tests), written once for every
// path that tests pixels: each function is one of three primitive tests of a against b (or a
// constant outcome), possibly negated. The general path applies it to one value, the direct
// kernels to vectors of lanes, the code generator to IR.
#pragma once

#include <d3d9types.h>

#include <cstdint>

namespace platform {
namespace d3d9 {

struct ComparisonForm {
  enum Test : unsigned char { kNever, kLess, kEqual, kGreater } test;
  bool negate;  // the outcome is the test's opposite (kNever negated: always)
};

// Unknown functions pass, as ALWAYS does.
constexpr ComparisonForm ComparisonFormOf(DWORD func) {
  switch (func) {
    case D3DCMP_NEVER: return {ComparisonForm::kNever, false};
    case D3DCMP_LESS: return {ComparisonForm::kLess, false};
    case D3DCMP_EQUAL: return {ComparisonForm::kEqual, false};
    case D3DCMP_LESSEQUAL: return {ComparisonForm::kGreater, true};
    case D3DCMP_GREATER: return {ComparisonForm::kGreater, false};
    case D3DCMP_NOTEQUAL: return {ComparisonForm::kEqual, true};
    case D3DCMP_GREATEREQUAL: return {ComparisonForm::kLess, true};
    default: return {ComparisonForm::kNever, true};
  }
}

// Compare(func, a, b) on unsigned values.
inline bool Compare(DWORD func, uint32_t a, uint32_t b) {
  const ComparisonForm f = ComparisonFormOf(func);
  const bool r = f.test == ComparisonForm::kLess ? a < b : f.test == ComparisonForm::kEqual ? a == b
               : f.test == ComparisonForm::kGreater ? a > b : false;
  return r != f.negate;
}

}  // namespace d3d9
}  // namespace platform
