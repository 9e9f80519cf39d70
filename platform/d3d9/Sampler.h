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
// Ownership: the sampler keeps raw pointers to the texture's surfaces; the device's binding
// holds the reference for the draw. Threads: one draw at a time per sampler.
#pragma once

#include <d3d9.h>

#include "platform/d3d9/Formats.h"
#include "platform/d3d9/Limits.h"
#include "platform/d3d9/ShaderInterpreter.h"

namespace platform {
namespace d3d9 {

class CDirect3DSurface9;
class CTextureLevels;

constexpr unsigned kMaxMipLevels = 16;

class TextureSampler {
 public:
  // `states` are the slot's D3DSAMP_* values (kSamplerStateCount of them).
  void Bind(IDirect3DBaseTexture9* texture, const DWORD* states);
  bool IsBound() const { return m_levels != 0; }
  bool IsCube() const { return m_cube; }
  // Four lanes; `quad` lanes form a 2x2 quad (x, y), (x+1, y), (x, y+1), (x+1, y+1) whose
  // differences give the level of detail; otherwise level 0 with the magnification filter
  // (or the base level's minification filter when `lodBias` pushes it above 0).
  // Coordinates: (u, v) for 2D textures, a direction (x, y, z) for cube textures.
  void Sample4(int count, bool quad, const float (*coords)[4], const float* lodBias, float (*rgba)[4]) const;

 private:
  struct Level {
    const BYTE* bits[6];
    unsigned pitch;
    int width, height;
  };
  void SampleOne(const float* coord, float lod, float* out) const;
  void SampleLevel(int face, int level, float u, float v, DWORD filter, float* out) const;
  void Texel(int face, const Level& lv, int x, int y, float* out) const;
  bool Address(int* c, int size, DWORD mode) const;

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
