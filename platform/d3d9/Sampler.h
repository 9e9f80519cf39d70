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
// pixel path (PixelDirect.h) reads 32-bit 2D textures itself, from the DirectTexture a
// sampler describes, and gives the same values as Sample4, bit for bit.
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

// log2(1 + t) / t on [0, 1), least squares: with the exponent it gives log2 within 3e-7.
constexpr float kLog2Poly[8] = {1.44269276f, -0.721221566f, 0.479079038f,  -0.348693907f,
                                0.244570628f, -0.140472755f, 0.0537538305f, -0.00970810466f};

// log2 of a level of detail's rho (above 0, +inf included) without the library call, with
// these float operations in this order on every path: the exponent, plus the mantissa's
// fraction times its polynomial. Never above 0 below 1, so rho <= 1 always magnifies.
inline float Log2(float x) {
  uint32_t bits;
  std::memcpy(&bits, &x, 4);
  const float e = static_cast<float>(static_cast<int>(bits >> 23) - 127);
  const uint32_t mantissa = (bits & 0x007FFFFFu) | 0x3F800000u;
  float m;
  std::memcpy(&m, &mantissa, 4);
  const float t = m - 1.0f;
  float p = kLog2Poly[7];
  for (int i = 6; i >= 0; --i) p = p * t + kLog2Poly[i];
  const float r = e + p * t;
  return e < 0.0f && r > 0.0f ? 0.0f : r;
}

// The 32-bit formats' bilinear filter works on the texels' bytes in 8.8 fixed point, as the
// compiled and direct paths run it: the texel grid position (coordinate * size - 0.5) in
// 1/256ths, floored; its whole part the left (top) texel, its low 8 bits the weight of the
// right (bottom) one. A tamed coordinate times 256 is kept within +-2^30 for the int.
inline int FixedPosition(float tamed) {
  float s = tamed * 256.0f - 128.0f;
  s = s > 1073741824.0f ? 1073741824.0f : s < -1073741824.0f ? -1073741824.0f : s;
  return static_cast<int>(Floor(s));
}

// Two channels a word, in bits 0-7 and 16-23 (0x00FF00FF): a * (256 - w) + b * w in 1/256ths,
// rounded to nearest. No field overflows its 16 bits (at most 255 * 256 + 128), so the two
// stay apart in one 32-bit product or in two 16-bit lanes alike.
inline uint32_t LerpPairs(uint32_t a, uint32_t b, uint32_t w) {
  return ((a * (256 - w) + b * w + 0x00800080u) >> 8) & 0x00FF00FFu;
}

}  // namespace sampling

class CDirect3DSurface9;
class CTextureLevels;
class TextureSampler;

constexpr unsigned kMaxMipLevels = 16;

// A 32-bit 2D texture as the direct pixel path reads it, described once per draw.
struct DirectTexture {
  struct Level {
    const BYTE* bits;
    int pitch, width, height;
    int maskX, maskY;  // size - 1 for power-of-two sizes, else -1
  };
  Level level[kMaxMipLevels];
  int levels = 0;
  int base = 0;  // D3DSAMP_MAXMIPLEVEL: the largest level used
  bool opaque = false;  // X8R8G8B8: alpha reads 1
  bool magLinear = false, minLinear = false;
  bool lodFree = false;     // the level of detail cannot change the result
  bool flatLinear = false;  // the filter of a lodFree() sampler
  DWORD mip = D3DTEXF_NONE, addressU = D3DTADDRESS_WRAP, addressV = D3DTADDRESS_WRAP;
  float lodBias = 0.0f;
  // Reads the levels whose addressing the lanes do not serve, one lane at a time.
  const TextureSampler* sampler = nullptr;
};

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
  // A 2D sampler of an A8R8G8B8 or X8R8G8B8 texture, with any filters and mip levels.
  bool Direct2D32() const { return m_levels != 0 && m_direct32 && !m_cube; }
  // The levels and states of a Direct2D32() sampler as the direct path reads them.
  void Describe(DirectTexture* out) const;
  // D3DSAMP_BORDERCOLOR as BORDER addressing reads it (r, g, b, a), and as its word.
  const float* Border() const { return m_border; }
  uint32_t BorderWord() const { return m_borderWord; }
  // SampleLevel() of one lane on face 0 of level `level`, point or linear.
  void SampleLevelAt(int level, float u, float v, bool linear, float* rgba) const;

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
  // A 32-bit format's texel as its A8R8G8B8 word (alpha 255 for X8R8G8B8, the border colour's
  // word where BORDER addressing leaves the level).
  uint32_t PackedTexel(int face, const Level& lv, int x, int y) const;
  void SampleLinear32(int face, const Level& lv, float fu, float fv, float* out) const;
  bool Address(int* c, int size, DWORD mode) const;
  // Maps (*x, *y) into the level by the sampler's addressing; false for the border colour.
  bool Addresses(const Level& lv, int* x, int* y) const;
  void ReadBlockTexel(const BYTE* bits, unsigned pitch, int x, int y, float* out) const;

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
  uint32_t m_borderWord = 0;  // D3DSAMP_BORDERCOLOR
  float m_lodBias = 0.0f;
  unsigned m_maxLevel = 0;  // D3DSAMP_MAXMIPLEVEL: the largest level used
  TexelReader m_reader = nullptr;  // uncompressed formats other than the two direct ones
  bool m_compressed = false;
  bool m_lodFree = false;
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

}  // namespace d3d9
}  // namespace platform
