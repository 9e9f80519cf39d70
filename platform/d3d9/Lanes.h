// Float and integer lanes for the direct pixel path's routines, in two widths with one set of
// operations: lanes4 holds one 2x2 quad (SSE2), lanes8 two quads side by side (AVX2; its
// functions are compiled for AVX2 and may only run where the processor has it). A routine
// written once against these names computes every lane with the same IEEE operation in
// both widths, so both give the same bits.
// Lane order: quad q holds lanes 4q..4q+3, at (x + 2q, y), (x + 2q + 1, y), (x + 2q, y + 1),
// (x + 2q + 1, y + 1). Memory helpers read and write such lanes as whole rows of pixels.
// Only PixelDirect.cpp includes this header.
#pragma once

#include "platform/d3d9/Simd.h"

#if MV_D3D9_SSE2
#include <immintrin.h>

#include <cstdint>
#include <cstring>

// Every helper is inlined into its routine (a call would pass the lanes through memory).
#define MV_LANE static inline __attribute__((always_inline))

namespace platform {
namespace d3d9 {

namespace lanes4 {

constexpr int kQuads = 1;
constexpr int kLanes = 4;

struct F {
  __m128 v;
};
struct I {
  __m128i v;
};
// 64-bit integers, lanes 0-1 and 2-3 (the edge functions).
struct E {
  __m128i lo, hi;
};

MV_LANE F SplatF(float x) { return {_mm_set1_ps(x)}; }
MV_LANE I SplatI(int x) { return {_mm_set1_epi32(x)}; }
MV_LANE E Splat64(int64_t x) { return {_mm_set1_epi64x(x), _mm_set1_epi64x(x)}; }
// The same four values in every quad.
MV_LANE F QuadPattern(float a, float b, float c, float d) { return {_mm_setr_ps(a, b, c, d)}; }
MV_LANE I QuadPatternI(int a, int b, int c, int d) { return {_mm_setr_epi32(a, b, c, d)}; }
// One value per quad, in all of its lanes.
MV_LANE F PerQuad(const float* q) { return {_mm_set1_ps(q[0])}; }
MV_LANE I PerQuad(const int* q) { return {_mm_set1_epi32(q[0])}; }

MV_LANE F operator+(F a, F b) { return {_mm_add_ps(a.v, b.v)}; }
MV_LANE F operator-(F a, F b) { return {_mm_sub_ps(a.v, b.v)}; }
MV_LANE F operator*(F a, F b) { return {_mm_mul_ps(a.v, b.v)}; }
MV_LANE F operator/(F a, F b) { return {_mm_div_ps(a.v, b.v)}; }
MV_LANE F operator&(F a, F b) { return {_mm_and_ps(a.v, b.v)}; }
MV_LANE F operator|(F a, F b) { return {_mm_or_ps(a.v, b.v)}; }
// min and max as the processor gives them: b where either is NaN.
MV_LANE F Min(F a, F b) { return {_mm_min_ps(a.v, b.v)}; }
MV_LANE F Max(F a, F b) { return {_mm_max_ps(a.v, b.v)}; }
MV_LANE F AndNot(F mask, F b) { return {_mm_andnot_ps(mask.v, b.v)}; }
MV_LANE F Ordered(F a) { return {_mm_cmpord_ps(a.v, a.v)}; }
MV_LANE F Greater(F a, F b) { return {_mm_cmpgt_ps(a.v, b.v)}; }
MV_LANE F NotEqual(F a, F b) { return {_mm_cmpneq_ps(a.v, b.v)}; }
MV_LANE F Select(F mask, F a, F b) { return {_mm_or_ps(_mm_and_ps(mask.v, a.v), _mm_andnot_ps(mask.v, b.v))}; }
MV_LANE int Mask(F a) { return _mm_movemask_ps(a.v); }
MV_LANE I Trunc(F a) { return {_mm_cvttps_epi32(a.v)}; }
MV_LANE F ToFloat(I a) { return {_mm_cvtepi32_ps(a.v)}; }

MV_LANE I operator+(I a, I b) { return {_mm_add_epi32(a.v, b.v)}; }
MV_LANE I operator-(I a, I b) { return {_mm_sub_epi32(a.v, b.v)}; }
MV_LANE I operator&(I a, I b) { return {_mm_and_si128(a.v, b.v)}; }
MV_LANE I operator|(I a, I b) { return {_mm_or_si128(a.v, b.v)}; }
MV_LANE I AndNot(I mask, I b) { return {_mm_andnot_si128(mask.v, b.v)}; }
template <int kBits>
MV_LANE I Shr(I a) { return {_mm_srli_epi32(a.v, kBits)}; }
template <int kBits>
MV_LANE I Shl(I a) { return {_mm_slli_epi32(a.v, kBits)}; }
MV_LANE I Greater(I a, I b) { return {_mm_cmpgt_epi32(a.v, b.v)}; }
MV_LANE I Less(I a, I b) { return {_mm_cmplt_epi32(a.v, b.v)}; }
MV_LANE I Equal(I a, I b) { return {_mm_cmpeq_epi32(a.v, b.v)}; }
MV_LANE I Select(I mask, I a, I b) { return {_mm_or_si128(_mm_and_si128(mask.v, a.v), _mm_andnot_si128(mask.v, b.v))}; }
MV_LANE int Mask(I a) { return _mm_movemask_ps(_mm_castsi128_ps(a.v)); }
// The low 32 bits of each product (SSE2 multiplies pairs of lanes into 64 bits).
MV_LANE I MulLo(I a, I b) {
  const __m128i even = _mm_mul_epu32(a.v, b.v);
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a.v, 32), _mm_srli_epi64(b.v, 32));
  return {_mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                             _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)))};
}
// Each lane as two 16-bit halves: the low 16 bits of the halves' products, and a shift
// of each half.
MV_LANE I MulLo16(I a, I b) { return {_mm_mullo_epi16(a.v, b.v)}; }
template <int kBits>
MV_LANE I Shr16(I a) { return {_mm_srli_epi16(a.v, kBits)}; }
template <int kBits>
MV_LANE I ShrSigned(I a) { return {_mm_srai_epi32(a.v, kBits)}; }

MV_LANE F Load(const float* p) { return {_mm_loadu_ps(p)}; }
MV_LANE void Store(float* p, F a) { _mm_storeu_ps(p, a.v); }
MV_LANE void Store(int32_t* p, I a) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), a.v); }
MV_LANE I Load(const int32_t* p) { return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))}; }

// Lane k of each quad in all four of its lanes.
template <int k>
MV_LANE F QuadLane(F a) { return {_mm_shuffle_ps(a.v, a.v, k * 0x55)}; }
MV_LANE float FirstOfQuad(F a, int) { return _mm_cvtss_f32(a.v); }
// The lanes of quad `quad` from a, the others from b.
MV_LANE F TakeQuad(int, F a, F) { return a; }

MV_LANE E operator+(E a, E b) { return {_mm_add_epi64(a.lo, b.lo), _mm_add_epi64(a.hi, b.hi)}; }
MV_LANE E operator|(E a, E b) { return {_mm_or_si128(a.lo, b.lo), _mm_or_si128(a.hi, b.hi)}; }
MV_LANE E LoadE(const int64_t* p) {
  return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2))};
}
// Bit l set where lane l is negative.
MV_LANE int SignMask(E a) {
  return _mm_movemask_pd(_mm_castsi128_pd(a.lo)) | _mm_movemask_pd(_mm_castsi128_pd(a.hi)) << 2;
}

// The quad's 32-bit pixels: two of row `p`, two of the row below.
MV_LANE I LoadRows32(const BYTE* p, size_t pitch) {
  return {_mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + pitch)))};
}
// The lanes in `mask` of LoadRows32 (the others read 0); the pixels of the others are not read.
MV_LANE I LoadRows32Masked(const BYTE* p, size_t pitch, unsigned mask) {
  alignas(16) int32_t v[4] = {};
  for (int j = 0; j < 4; ++j)
    if (mask >> j & 1) std::memcpy(&v[j], p + size_t(j >> 1) * pitch + size_t(j & 1) * 4, 4);
  return Load(v);
}
MV_LANE void StoreRows32(BYTE* p, size_t pitch, I a) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), a.v);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p + pitch), _mm_unpackhi_epi64(a.v, a.v));
}
// 16-bit pixels (values below 65536 in the lanes).
MV_LANE I LoadRows16(const BYTE* p, size_t pitch) {
  int32_t a, b;
  std::memcpy(&a, p, 4);
  std::memcpy(&b, p + pitch, 4);
  return {_mm_unpacklo_epi16(_mm_unpacklo_epi32(_mm_cvtsi32_si128(a), _mm_cvtsi32_si128(b)), _mm_setzero_si128())};
}
MV_LANE void StoreRows16(BYTE* p, size_t pitch, I a) {
  const int32_t top = _mm_cvtsi128_si32(_mm_shufflelo_epi16(a.v, _MM_SHUFFLE(3, 3, 2, 0)));
  const int32_t bottom = _mm_cvtsi128_si32(_mm_srli_si128(_mm_shufflehi_epi16(a.v, _MM_SHUFFLE(3, 3, 2, 0)), 8));
  std::memcpy(p, &top, 4);
  std::memcpy(p + pitch, &bottom, 4);
}

// uint32_t(double(z) * max + 0.5) in every lane, for z in 0..1.
MV_LANE I Quantize(F z, double max) {
  const __m128d m = _mm_set1_pd(max), half = _mm_set1_pd(0.5);
  const __m128i lo = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(z.v), m), half));
  const __m128i hi = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(z.v, z.v)), m), half));
  return {_mm_unpacklo_epi64(lo, hi)};
}

// The 32-bit values at byte offsets from the quad's base.
MV_LANE I Gather(const BYTE* const* base, I offset) {
  alignas(16) int32_t at[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(at), offset.v);
  int32_t p[4];
  for (int l = 0; l < 4; ++l) std::memcpy(&p[l], base[0] + at[l], 4);
  return {_mm_setr_epi32(p[0], p[1], p[2], p[3])};
}
// Gather at `offset` (lo) and at offset + 4 (hi), with one 8-byte read a lane: both must
// lie inside the data.
MV_LANE void GatherPair(const BYTE* const* base, I offset, I* lo, I* hi) {
  alignas(16) int32_t at[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(at), offset.v);
  auto pair = [&](int l) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(base[0] + at[l])); };
  const __m128 ab = _mm_castsi128_ps(_mm_unpacklo_epi64(pair(0), pair(1)));
  const __m128 cd = _mm_castsi128_ps(_mm_unpacklo_epi64(pair(2), pair(3)));
  lo->v = _mm_castps_si128(_mm_shuffle_ps(ab, cd, _MM_SHUFFLE(2, 0, 2, 0)));
  hi->v = _mm_castps_si128(_mm_shuffle_ps(ab, cd, _MM_SHUFFLE(3, 1, 3, 1)));
}

}  // namespace lanes4

MV_D3D9_AVX2_BEGIN
namespace lanes8 {

constexpr int kQuads = 2;
constexpr int kLanes = 8;

struct F {
  __m256 v;
};
struct I {
  __m256i v;
};
// 64-bit integers, lanes 0-3 and 4-7.
struct E {
  __m256i lo, hi;
};

MV_LANE F SplatF(float x) { return {_mm256_set1_ps(x)}; }
MV_LANE I SplatI(int x) { return {_mm256_set1_epi32(x)}; }
MV_LANE E Splat64(int64_t x) { return {_mm256_set1_epi64x(x), _mm256_set1_epi64x(x)}; }
MV_LANE F QuadPattern(float a, float b, float c, float d) { return {_mm256_setr_ps(a, b, c, d, a, b, c, d)}; }
MV_LANE I QuadPatternI(int a, int b, int c, int d) { return {_mm256_setr_epi32(a, b, c, d, a, b, c, d)}; }
MV_LANE F PerQuad(const float* q) { return {_mm256_setr_ps(q[0], q[0], q[0], q[0], q[1], q[1], q[1], q[1])}; }
MV_LANE I PerQuad(const int* q) { return {_mm256_setr_epi32(q[0], q[0], q[0], q[0], q[1], q[1], q[1], q[1])}; }

MV_LANE F operator+(F a, F b) { return {_mm256_add_ps(a.v, b.v)}; }
MV_LANE F operator-(F a, F b) { return {_mm256_sub_ps(a.v, b.v)}; }
MV_LANE F operator*(F a, F b) { return {_mm256_mul_ps(a.v, b.v)}; }
MV_LANE F operator/(F a, F b) { return {_mm256_div_ps(a.v, b.v)}; }
MV_LANE F operator&(F a, F b) { return {_mm256_and_ps(a.v, b.v)}; }
MV_LANE F operator|(F a, F b) { return {_mm256_or_ps(a.v, b.v)}; }
MV_LANE F Min(F a, F b) { return {_mm256_min_ps(a.v, b.v)}; }
MV_LANE F Max(F a, F b) { return {_mm256_max_ps(a.v, b.v)}; }
MV_LANE F AndNot(F mask, F b) { return {_mm256_andnot_ps(mask.v, b.v)}; }
MV_LANE F Ordered(F a) { return {_mm256_cmp_ps(a.v, a.v, _CMP_ORD_Q)}; }
MV_LANE F Greater(F a, F b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_GT_OS)}; }
MV_LANE F NotEqual(F a, F b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_NEQ_UQ)}; }
MV_LANE F Select(F mask, F a, F b) { return {_mm256_blendv_ps(b.v, a.v, mask.v)}; }
MV_LANE int Mask(F a) { return _mm256_movemask_ps(a.v); }
MV_LANE I Trunc(F a) { return {_mm256_cvttps_epi32(a.v)}; }
MV_LANE F ToFloat(I a) { return {_mm256_cvtepi32_ps(a.v)}; }

MV_LANE I operator+(I a, I b) { return {_mm256_add_epi32(a.v, b.v)}; }
MV_LANE I operator-(I a, I b) { return {_mm256_sub_epi32(a.v, b.v)}; }
MV_LANE I operator&(I a, I b) { return {_mm256_and_si256(a.v, b.v)}; }
MV_LANE I operator|(I a, I b) { return {_mm256_or_si256(a.v, b.v)}; }
MV_LANE I AndNot(I mask, I b) { return {_mm256_andnot_si256(mask.v, b.v)}; }
template <int kBits>
MV_LANE I Shr(I a) { return {_mm256_srli_epi32(a.v, kBits)}; }
template <int kBits>
MV_LANE I Shl(I a) { return {_mm256_slli_epi32(a.v, kBits)}; }
MV_LANE I Greater(I a, I b) { return {_mm256_cmpgt_epi32(a.v, b.v)}; }
MV_LANE I Less(I a, I b) { return {_mm256_cmpgt_epi32(b.v, a.v)}; }
MV_LANE I Equal(I a, I b) { return {_mm256_cmpeq_epi32(a.v, b.v)}; }
MV_LANE I Select(I mask, I a, I b) { return {_mm256_blendv_epi8(b.v, a.v, mask.v)}; }
MV_LANE int Mask(I a) { return _mm256_movemask_ps(_mm256_castsi256_ps(a.v)); }
MV_LANE I MulLo(I a, I b) { return {_mm256_mullo_epi32(a.v, b.v)}; }
MV_LANE I MulLo16(I a, I b) { return {_mm256_mullo_epi16(a.v, b.v)}; }
template <int kBits>
MV_LANE I Shr16(I a) { return {_mm256_srli_epi16(a.v, kBits)}; }
template <int kBits>
MV_LANE I ShrSigned(I a) { return {_mm256_srai_epi32(a.v, kBits)}; }

MV_LANE F Load(const float* p) { return {_mm256_loadu_ps(p)}; }
MV_LANE void Store(float* p, F a) { _mm256_storeu_ps(p, a.v); }
MV_LANE void Store(int32_t* p, I a) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), a.v); }
MV_LANE I Load(const int32_t* p) { return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))}; }

template <int k>
MV_LANE F QuadLane(F a) { return {_mm256_permute_ps(a.v, k * 0x55)}; }
MV_LANE float FirstOfQuad(F a, int quad) {
  return _mm_cvtss_f32(quad ? _mm256_extractf128_ps(a.v, 1) : _mm256_castps256_ps128(a.v));
}
MV_LANE F TakeQuad(int quad, F a, F b) {
  return {quad ? _mm256_blend_ps(b.v, a.v, 0xF0) : _mm256_blend_ps(b.v, a.v, 0x0F)};
}

MV_LANE E operator+(E a, E b) { return {_mm256_add_epi64(a.lo, b.lo), _mm256_add_epi64(a.hi, b.hi)}; }
MV_LANE E operator|(E a, E b) { return {_mm256_or_si256(a.lo, b.lo), _mm256_or_si256(a.hi, b.hi)}; }
MV_LANE E LoadE(const int64_t* p) {
  return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 4))};
}
MV_LANE int SignMask(E a) {
  return _mm256_movemask_pd(_mm256_castsi256_pd(a.lo)) | _mm256_movemask_pd(_mm256_castsi256_pd(a.hi)) << 4;
}

// Two quads' 32-bit pixels: four of row `p`, four of the row below.
MV_LANE I LoadRows32(const BYTE* p, size_t pitch) {
  const __m128i top = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i bottom = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + pitch));
  return {_mm256_set_m128i(_mm_unpackhi_epi64(top, bottom), _mm_unpacklo_epi64(top, bottom))};
}
// Masked reads fault on no pixel left out, so a row may end at the surface's last byte.
MV_LANE I LoadRows32Masked(const BYTE* p, size_t pitch, unsigned mask) {
  const __m128i topBits = _mm_setr_epi32(1, 2, 16, 32), bottomBits = _mm_slli_epi32(topBits, 2);
  const __m128i m = _mm_set1_epi32(int(mask));
  const __m128i top = _mm_maskload_epi32(reinterpret_cast<const int*>(p),
                                         _mm_cmpeq_epi32(_mm_and_si128(m, topBits), topBits));
  const __m128i bottom = _mm_maskload_epi32(reinterpret_cast<const int*>(p + pitch),
                                            _mm_cmpeq_epi32(_mm_and_si128(m, bottomBits), bottomBits));
  return {_mm256_set_m128i(_mm_unpackhi_epi64(top, bottom), _mm_unpacklo_epi64(top, bottom))};
}
MV_LANE void StoreRows32(BYTE* p, size_t pitch, I a) {
  const __m128i lo = _mm256_castsi256_si128(a.v), hi = _mm256_extracti128_si256(a.v, 1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_unpacklo_epi64(lo, hi));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p + pitch), _mm_unpackhi_epi64(lo, hi));
}
MV_LANE I LoadRows16(const BYTE* p, size_t pitch) {
  const __m128i top = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  const __m128i bottom = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + pitch));
  return {_mm256_cvtepu16_epi32(_mm_unpacklo_epi32(top, bottom))};
}
MV_LANE void StoreRows16(BYTE* p, size_t pitch, I a) {
  const __m256i packed = _mm256_packus_epi32(a.v, a.v);  // values below 65536
  const __m128i rows = _mm_unpacklo_epi32(_mm256_castsi256_si128(packed), _mm256_extracti128_si256(packed, 1));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), rows);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p + pitch), _mm_srli_si128(rows, 8));
}

MV_LANE I Quantize(F z, double max) {
  const __m256d m = _mm256_set1_pd(max), half = _mm256_set1_pd(0.5);
  const __m128i lo = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(z.v)), m), half));
  const __m128i hi = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(z.v, 1)), m), half));
  return {_mm256_set_m128i(hi, lo)};
}

MV_LANE I Gather(const BYTE* const* base, I offset) {
  alignas(32) int32_t at[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(at), offset.v);
  int32_t p[8];
  for (int l = 0; l < 4; ++l) std::memcpy(&p[l], base[0] + at[l], 4);
  for (int l = 4; l < 8; ++l) std::memcpy(&p[l], base[1] + at[l], 4);
  return {_mm256_setr_epi32(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7])};
}
MV_LANE void GatherPair(const BYTE* const* base, I offset, I* lo, I* hi) {
  alignas(32) int32_t at[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(at), offset.v);
  auto pair = [&](int l) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(base[l >> 2] + at[l])); };
  // Each 128-bit half shuffles on its own: quad 0 in the low half, quad 1 in the high.
  const __m256 x = _mm256_castsi256_ps(
      _mm256_set_m128i(_mm_unpacklo_epi64(pair(4), pair(5)), _mm_unpacklo_epi64(pair(0), pair(1))));
  const __m256 y = _mm256_castsi256_ps(
      _mm256_set_m128i(_mm_unpacklo_epi64(pair(6), pair(7)), _mm_unpacklo_epi64(pair(2), pair(3))));
  lo->v = _mm256_castps_si256(_mm256_shuffle_ps(x, y, _MM_SHUFFLE(2, 0, 2, 0)));
  hi->v = _mm256_castps_si256(_mm256_shuffle_ps(x, y, _MM_SHUFFLE(3, 1, 3, 1)));
}

}  // namespace lanes8
MV_D3D9_AVX2_END

}  // namespace d3d9
}  // namespace platform

#undef MV_LANE

#endif  // MV_D3D9_SSE2
