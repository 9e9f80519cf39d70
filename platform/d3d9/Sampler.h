// Texture sampling of the software device: 2D and cube textures of every colour format the
// device stores (A8R8G8B8 and X8R8G8B8 read directly, the others decoded through Formats,
// DXT1 to DXT5 included), point and linear filters for magnification and minification,
// point and linear mip filters with the level of detail taken from the derivatives across
// a 2x2 quad, and WRAP, MIRROR, CLAMP, BORDER and MIRRORONCE addressing.
//
// One TextureSampler per stage: Bind() takes the bound texture and the stage's sampler
// states once per draw; Sample() then reads four lanes at a time. An unbound stage (or a
// texture of a kind the lookup does not serve) samples (0, 0, 0, 1), as Direct3D 9 does.
// Non-finite coordinates read texel (0, 0) of the chosen level rather than failing.
// Bind() also picks the texel reader for the format once, and notes when the level of detail
// cannot change the result (one filter for both directions and no mip filter in effect), so
// that the quad's derivatives are skipped; results are the same either way. The direct
// pixel path reads 32-bit 2D textures four lanes at a time (SSE2), the level of detail once
// per quad, and two mip levels in eight lanes where the processor has AVX2: the same values
// as Sample4, bit for bit.
// Ownership: the sampler keeps raw pointers to the texture's surfaces; the device's binding
// holds the reference for the draw. Threads: one draw at a time per sampler.
#pragma once

#include <d3d9.h>

#include <cstdint>
#include <cstring>

#include "platform/d3d9/Formats.h"
#include "platform/d3d9/Limits.h"
#include "platform/d3d9/Simd.h"
#include "platform/d3d9/ShaderInterpreter.h"

namespace platform {
namespace d3d9 {

namespace sampling {

constexpr float kInv255 = 1.0f / 255.0f;

// Keeps coordinates where floor() and the int conversion stay defined.
inline float Tame(float x) {
  if (!(x == x)) return 0.0f;
  if (x > 16777216.0f) return 16777216.0f;
  if (x < -16777216.0f) return -16777216.0f;
  return x;
}

// floor() for the tamed range (|x| <= 2^24 + 1), without the library call.
inline float Floor(float x) {
  const float t = static_cast<float>(static_cast<int>(x));
  return t > x ? t - 1.0f : t;
}

}  // namespace sampling

class CDirect3DSurface9;
class CTextureLevels;

constexpr unsigned kMaxMipLevels = 16;

class TextureSampler {
 public:
  // `states` are the slot's D3DSAMP_* values (kSamplerStateCount of them).
  void Bind(IDirect3DBaseTexture9* texture, const DWORD* states);
  bool IsBound() const { return m_levels != 0; }
  // True when a level (or face) of the bound texture is the surface whose pixels start at `bits`.
  bool Reads(const BYTE* bits) const;
  bool IsCube() const { return m_cube; }
  // Four lanes; `quad` lanes form a 2x2 quad (x, y), (x+1, y), (x, y+1), (x+1, y+1) whose
  // differences give the level of detail; otherwise level 0 with the magnification filter
  // (or the base level's minification filter when `lodBias` pushes it above 0).
  // Coordinates: (u, v) for 2D textures, a direction (x, y, z) for cube textures.
  void Sample4(int count, bool quad, const float (*coords)[4], const float* lodBias, float (*rgba)[4]) const;
  // True when the level of detail cannot change what Sample4 returns: SampleFlat() then
  // gives the same result for one lane.
  bool LodFree() const { return m_lodFree; }
  // One lane of a LodFree() sampler (a 2D (u, v) or a cube direction), as Sample4 gives it.
  void SampleFlat(const float* coord, float* rgba) const;
  // A LodFree() 2D sampler of an A8R8G8B8 or X8R8G8B8 texture.
  bool Flat32() const { return m_flat32; }
  // A 2D sampler of an A8R8G8B8 or X8R8G8B8 texture, with any filters and mip levels.
  bool Direct2D32() const { return m_levels != 0 && m_direct32 && !m_cube; }
#if MV_D3D9_SSE2
  // Four lanes of a Flat32() sampler, one register per channel (red, green, blue, alpha),
  // as Sample4 gives them.
  inline void SampleFlat32x4(__m128 u, __m128 v, __m128* rgba) const __attribute__((always_inline));
  // The four lanes of a 2x2 quad of a Direct2D32() sampler, as Sample4 gives them: the level
  // of detail comes from the quad's differences, so the mip levels are chosen once per quad.
  void SampleQuad32x4(__m128 u, __m128 v, __m128* rgba) const;
#endif

 private:
  struct Level {
    const BYTE* bits[6];
    unsigned pitch;
    int width, height;
    int maskX, maskY;  // size - 1 for power-of-two sizes, else -1
  };
  typedef void (*TexelReader)(const BYTE* bits, unsigned pitch, int x, int y, float* out);
  void SampleOne(const float* coord, float lod, float* out) const;
  void SampleLevel(int face, int level, float u, float v, DWORD filter, float* out) const;
  void Texel(int face, const Level& lv, int x, int y, float* out) const;
  bool Address(int* c, int size, DWORD mode) const;
  void ReadBlockTexel(const BYTE* bits, unsigned pitch, int x, int y, float* out) const;
#if MV_D3D9_SSE2
  inline void SampleLevel32x4(int level, bool linear, __m128 u, __m128 v, __m128* rgba) const
      __attribute__((always_inline));
  bool SampleTwoLevels32x8(int level, bool linear, __m128 u, __m128 v, __m128* a, __m128* b) const;
#endif

  Level m_level[kMaxMipLevels];
  unsigned m_levels = 0;
  bool m_cube = false;
  D3DFORMAT m_format = D3DFMT_UNKNOWN;
  unsigned m_bytes = 0;
  bool m_direct32 = false;  // A8R8G8B8 or X8R8G8B8
  bool m_opaque = false;    // X8R8G8B8: alpha reads 1
  DWORD m_addressU = D3DTADDRESS_WRAP, m_addressV = D3DTADDRESS_WRAP;
  DWORD m_mag = D3DTEXF_POINT, m_min = D3DTEXF_POINT, m_mip = D3DTEXF_NONE;
  float m_border[4] = {0, 0, 0, 0};
  float m_lodBias = 0.0f;
  unsigned m_maxLevel = 0;  // D3DSAMP_MAXMIPLEVEL: the largest level used
  TexelReader m_reader = nullptr;  // uncompressed formats other than the two direct ones
  bool m_compressed = false;
  bool m_lodFree = false, m_flat32 = false;
  bool m_avx2 = false;  // linear mip filtering of a 32-bit 2D texture reads two levels in eight lanes
  DWORD m_flatFilter = D3DTEXF_POINT;
  // The last DXT block decoded: neighbouring texels mostly share it.
  mutable const BYTE* m_blockAddress = nullptr;
  mutable D3DCOLOR m_block[16];
};

// The samplers of one draw, serving the fixed-function stages and the pixel shader.
class SamplerSet : public IShaderSampler {
 public:
  TextureSampler& Stage(int i) { return m_stages[i]; }
  const TextureSampler& Stage(int i) const { return m_stages[i]; }
  void Sample(int stage, ShaderTextureKind kind, int count, bool quad, const float (*coords)[4],
              const float* lodBias, float (*rgba)[4]) override;

 private:
  TextureSampler m_stages[kPixelSamplers];
};

#if MV_D3D9_SSE2
namespace sampling {

// Tame() on four lanes: NaN to 0, then the clamp to +-2^24.
inline __m128 Tame4(__m128 x) {
  const __m128 ordered = _mm_cmpord_ps(x, x);
  const __m128 limit = _mm_set1_ps(16777216.0f);
  const __m128 clamped = _mm_min_ps(_mm_max_ps(x, _mm_sub_ps(_mm_setzero_ps(), limit)), limit);
  return _mm_and_ps(ordered, clamped);
}

// Floor() on four lanes.
inline __m128 Floor4(__m128 x) {
  const __m128 t = _mm_cvtepi32_ps(_mm_cvttps_epi32(x));
  return _mm_sub_ps(t, _mm_and_ps(_mm_cmpgt_ps(t, x), _mm_set1_ps(1.0f)));
}

// WRAP by mask or CLAMP on four lanes; false for the other modes.
inline bool Wrap4(__m128i* c, int size, int mask, DWORD mode) {
  if (mode == D3DTADDRESS_WRAP && mask >= 0) {
    *c = _mm_and_si128(*c, _mm_set1_epi32(mask));
    return true;
  }
  if (mode == D3DTADDRESS_CLAMP) {
    const __m128i zero = _mm_setzero_si128(), last = _mm_set1_epi32(size - 1);
    __m128i x = _mm_andnot_si128(_mm_cmplt_epi32(*c, zero), *c);
    const __m128i over = _mm_cmpgt_epi32(x, last);
    *c = _mm_or_si128(_mm_and_si128(over, last), _mm_andnot_si128(over, x));
    return true;
  }
  return false;
}

}  // namespace sampling

inline void TextureSampler::SampleFlat32x4(__m128 u, __m128 v, __m128* out) const {
  SampleLevel32x4(int(m_maxLevel), m_flatFilter == D3DTEXF_LINEAR, u, v, out);
}

// Four lanes of SampleLevel() on one level of a 32-bit texture, in the same steps.
inline void TextureSampler::SampleLevel32x4(int level, bool linear, __m128 u, __m128 v, __m128* out) const {
  using namespace sampling;
  const Level& lv = m_level[level];
  const BYTE* bits = lv.bits[0];
  const __m128 fu = Tame4(_mm_mul_ps(u, _mm_set1_ps(float(lv.width))));
  const __m128 fv = Tame4(_mm_mul_ps(v, _mm_set1_ps(float(lv.height))));
  const __m128 half = _mm_set1_ps(0.5f);
  const __m128 x = linear ? _mm_sub_ps(fu, half) : fu, y = linear ? _mm_sub_ps(fv, half) : fv;
  const __m128 x0f = Floor4(x), y0f = Floor4(y);
  __m128i xs[2], ys[2];
  xs[0] = _mm_cvttps_epi32(x0f);
  ys[0] = _mm_cvttps_epi32(y0f);
  xs[1] = _mm_add_epi32(xs[0], _mm_set1_epi32(1));
  ys[1] = _mm_add_epi32(ys[0], _mm_set1_epi32(1));
  const int taps = linear ? 2 : 1;
  bool simple = true;
  for (int i = 0; i < taps; ++i) {
    simple = simple && Wrap4(&xs[i], lv.width, lv.maskX, m_addressU);
    simple = simple && Wrap4(&ys[i], lv.height, lv.maskY, m_addressV);
  }
  if (!simple) {
    // Mirror and border addressing: one lane at a time.
    alignas(16) float us[4], vs[4], lanes[4][4];
    _mm_store_ps(us, u);
    _mm_store_ps(vs, v);
    const DWORD filter = linear ? DWORD(D3DTEXF_LINEAR) : DWORD(D3DTEXF_POINT);
    for (int l = 0; l < 4; ++l) SampleLevel(0, level, us[l], vs[l], filter, lanes[l]);
    for (int c = 0; c < 4; ++c) out[c] = _mm_setr_ps(lanes[0][c], lanes[1][c], lanes[2][c], lanes[3][c]);
    return;
  }
  // Byte offsets y * pitch + x * 4 (they fit 32 bits: levels are far smaller than 4 GiB).
  const __m128i pitch4 = _mm_set1_epi32(int(lv.pitch));
  __m128i rows[2];
  for (int i = 0; i < taps; ++i) {
    const __m128i even = _mm_mul_epu32(ys[i], pitch4);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(ys[i], 32), pitch4);
    rows[i] = _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                                 _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
    xs[i] = _mm_slli_epi32(xs[i], 2);
  }
  auto fetch = [&](int tx, int ty) {
    alignas(16) uint32_t offset[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(offset), _mm_add_epi32(rows[ty], xs[tx]));
    uint32_t p[4];
    for (int l = 0; l < 4; ++l) std::memcpy(&p[l], bits + offset[l], 4);
    return _mm_setr_epi32(int(p[0]), int(p[1]), int(p[2]), int(p[3]));
  };
  const __m128i byteMask = _mm_set1_epi32(0xFF);
  const __m128 scale = _mm_set1_ps(kInv255);
  auto channels = [&](__m128i t, __m128* c) {
    c[0] = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(t, 16), byteMask)), scale);
    c[1] = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(t, 8), byteMask)), scale);
    c[2] = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(t, byteMask)), scale);
    c[3] = m_opaque ? _mm_set1_ps(1.0f) : _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(t, 24)), scale);
  };
  if (!linear) {
    channels(fetch(0, 0), out);
    return;
  }
  const __m128 ax = _mm_sub_ps(x, x0f), ay = _mm_sub_ps(y, y0f);
  __m128 t00[4], t10[4], t01[4], t11[4];
  channels(fetch(0, 0), t00);
  channels(fetch(1, 0), t10);
  channels(fetch(0, 1), t01);
  channels(fetch(1, 1), t11);
  for (int c = 0; c < 4; ++c) {
    const __m128 top = _mm_add_ps(t00[c], _mm_mul_ps(_mm_sub_ps(t10[c], t00[c]), ax));
    const __m128 bottom = _mm_add_ps(t01[c], _mm_mul_ps(_mm_sub_ps(t11[c], t01[c]), ax));
    out[c] = _mm_add_ps(top, _mm_mul_ps(_mm_sub_ps(bottom, top), ay));
  }
}
#endif

}  // namespace d3d9
}  // namespace platform
