/*
 * Turns texture coordinates into RGBA floats in software. Bind captures a texture's level
 * pointers, sizes and sampler states, after which Sample4 picks a level of detail for a group of
 * up to four lanes, and SampleOne or SampleFlat choose levels and filter for each lane.
 * SampleLevel then addresses and blends texels through the reader suited to the format. Binding
 * has to come first and be repeated when the texture or its states change, because sampling works
 * from the captured copies. With nothing usable bound, Sample4 yields opaque black.
 */
#include "platform/d3d9/Sampler.h"

#include <cmath>
#include <cstring>

#include "platform/d3d9/Surface.h"
#include "platform/d3d9/Texture.h"

namespace platform {
namespace d3d9 {

namespace {

using sampling::Floor;
using sampling::kInv255;
using sampling::Tame;

// Face and face coordinates of a cube lookup, as Direct3D 9 lays out the faces.
void CubeFace(const float* d, int* face, float* u, float* v) {
  // The component of largest magnitude selects the face, x winning ties over y and y over z. The
  // other two are divided by it and moved from -1..1 to 0..1. For (2, 1, -1) the face is 0, sc = 1
  // and tc = -1, giving u = 0.75 and v = 0.25.
  const float x = Tame(d[0]), y = Tame(d[1]), z = Tame(d[2]);
  const float ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
  float sc, tc, ma;
  if (ax >= ay && ax >= az) {
    ma = ax;
    *face = x >= 0 ? 0 : 1;
    sc = x >= 0 ? -z : z;
    tc = -y;
  } else if (ay >= az) {
    ma = ay;
    *face = y >= 0 ? 2 : 3;
    sc = x;
    tc = y >= 0 ? z : -z;
  } else {
    ma = az;
    *face = z >= 0 ? 4 : 5;
    sc = z >= 0 ? x : -x;
    tc = -y;
  }
  // A zero direction has no major axis. The centre of the face already chosen is used, which
  // avoids dividing by zero.
  if (!(ma > 0.0f)) {
    *u = *v = 0.5f;
    return;
  }
  *u = 0.5f * (sc / ma + 1.0f);
  *v = 0.5f * (tc / ma + 1.0f);
}

// The first test matters: 0 & -1 is 0, so zero would otherwise pass as a power of two.
inline bool IsPow2(int n) { return n > 0 && (n & (n - 1)) == 0; }

inline float Unorm(unsigned v, unsigned max) { return static_cast<float>(v) / static_cast<float>(max); }
// Copying the bytes avoids an unaligned 16-bit load.
inline unsigned Load16(const BYTE* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// Texel readers of the uncompressed formats the content uses, each decoding as Formats does.
template <bool kAlpha>
void ReadA4R4G4B4(const BYTE* bits, unsigned pitch, int x, int y, float* o) {
  // Row and column are widened to size_t before multiplying, so the byte offset cannot wrap at 32
  // bits on a 64-bit build. The readers expect x and y already mapped into the level.
  const unsigned v = Load16(bits + size_t(y) * pitch + size_t(x) * 2);
  o[0] = Unorm((v >> 8) & 15, 15), o[1] = Unorm((v >> 4) & 15, 15), o[2] = Unorm(v & 15, 15);
  o[3] = kAlpha ? Unorm(v >> 12, 15) : 1.0f;
}
void ReadR5G6B5(const BYTE* bits, unsigned pitch, int x, int y, float* o) {
  // Each field is divided by its own maximum, 31 or 63, so a full field reads exactly 1: 0xF800
  // gives red 1, green 0 and blue 0.
  const unsigned v = Load16(bits + size_t(y) * pitch + size_t(x) * 2);
  o[0] = Unorm(v >> 11, 31), o[1] = Unorm((v >> 5) & 63, 63), o[2] = Unorm(v & 31, 31), o[3] = 1.0f;
}
template <bool kAlpha>
void ReadA1R5G5B5(const BYTE* bits, unsigned pitch, int x, int y, float* o) {
  const unsigned v = Load16(bits + size_t(y) * pitch + size_t(x) * 2);
  o[0] = Unorm((v >> 10) & 31, 31), o[1] = Unorm((v >> 5) & 31, 31), o[2] = Unorm(v & 31, 31);
  o[3] = kAlpha ? float(v >> 15) : 1.0f;
}
void ReadL8(const BYTE* bits, unsigned pitch, int x, int y, float* o) {
  const float l = Unorm(bits[size_t(y) * pitch + size_t(x)], 255);
  o[0] = o[1] = o[2] = l, o[3] = 1.0f;
}
void ReadA8(const BYTE* bits, unsigned pitch, int x, int y, float* o) {
  o[0] = o[1] = o[2] = 0.0f, o[3] = Unorm(bits[size_t(y) * pitch + size_t(x)], 255);
}
void ReadA8L8(const BYTE* bits, unsigned pitch, int x, int y, float* o) {
  const BYTE* p = bits + size_t(y) * pitch + size_t(x) * 2;
  const float l = Unorm(p[0], 255);
  o[0] = o[1] = o[2] = l, o[3] = Unorm(p[1], 255);
}

}  // namespace

// m_levels is zeroed first and set only once each level's surfaces have been found, so an early
// return leaves the sampler unbound instead of half described.
void TextureSampler::Bind(IDirect3DBaseTexture9* texture, const DWORD* states) {
  m_levels = 0;
  m_cube = false;
  CTextureLevels* t = texture ? AsTextureLevels(texture) : nullptr;
  if (!t || t->LevelCount() == 0) return;
  const CDirect3DSurface9* top = t->Level(0, 0);
  if (!top) return;
  const FormatInfo* info = FindFormat(top->Format());
  if (!info || info->depth) return;
  m_cube = t->FaceCount() == 6;
  m_format = top->Format();
  m_bytes = info->bytes;
  m_direct32 = m_format == D3DFMT_A8R8G8B8 || m_format == D3DFMT_X8R8G8B8;
  m_opaque = m_format == D3DFMT_X8R8G8B8;
  m_compressed = info->compressed;
  // The decoded-block cache is keyed by address alone. Clearing it here keeps texels from an
  // earlier binding from being returned when the same memory holds new contents or another format.
  m_blockAddress = nullptr;
  switch (m_format) {
    case D3DFMT_A4R4G4B4: m_reader = ReadA4R4G4B4<true>; break;
    case D3DFMT_X4R4G4B4: m_reader = ReadA4R4G4B4<false>; break;
    case D3DFMT_R5G6B5: m_reader = ReadR5G6B5; break;
    case D3DFMT_A1R5G5B5: m_reader = ReadA1R5G5B5<true>; break;
    case D3DFMT_X1R5G5B5: m_reader = ReadA1R5G5B5<false>; break;
    case D3DFMT_L8: m_reader = ReadL8; break;
    case D3DFMT_A8: m_reader = ReadA8; break;
    case D3DFMT_A8L8: m_reader = ReadA8L8; break;
    // A null reader sends Texel on to the block decoder or the general DecodePixel.
    default: m_reader = nullptr; break;
  }
  unsigned n = t->LevelCount() < kMaxMipLevels ? t->LevelCount() : kMaxMipLevels;
  for (unsigned l = 0; l < n; ++l) {
    Level& lv = m_level[l];
    for (UINT f = 0; f < 6; ++f) {
      // A texture with fewer than six faces repeats face 0 in the spare entries, so each bits slot
      // is filled.
      CDirect3DSurface9* s = t->Level(f < t->FaceCount() ? f : 0, l);
      if (!s) return;
      lv.bits[f] = s->RasterBits();
      lv.pitch = s->Pitch();
      lv.width = static_cast<int>(s->Width());
      lv.height = static_cast<int>(s->Height());
      // For a power-of-two size the mask wraps a coordinate with a single AND (size 8 gives 7); -1
      // marks sizes where that does not work.
      lv.maskX = IsPow2(lv.width) ? lv.width - 1 : -1;
      lv.maskY = IsPow2(lv.height) ? lv.height - 1 : -1;
    }
  }
  m_levels = n;
  m_addressU = states[D3DSAMP_ADDRESSU];
  m_addressV = states[D3DSAMP_ADDRESSV];
  m_mag = states[D3DSAMP_MAGFILTER];
  m_min = states[D3DSAMP_MINFILTER];
  m_mip = states[D3DSAMP_MIPFILTER];
  const Color4 b = ColorFromD3DCOLOR(states[D3DSAMP_BORDERCOLOR]);
  m_border[0] = b.r;
  m_border[1] = b.g;
  m_border[2] = b.b;
  m_border[3] = b.a;
  m_borderWord = states[D3DSAMP_BORDERCOLOR];
  float bias;
  // The state word holds the bit pattern of a float, so it is copied, not converted. A NaN or
  // infinite bias counts as 0.
  std::memcpy(&bias, &states[D3DSAMP_MIPMAPLODBIAS], 4);
  m_lodBias = std::isfinite(bias) ? bias : 0.0f;
  // This state is the index of the most detailed level allowed, so it becomes the base level. It
  // is held to the last one: with 4 levels, a state of 9 gives 3.
  m_maxLevel = states[D3DSAMP_MAXMIPLEVEL] < n ? states[D3DSAMP_MAXMIPLEVEL] : n - 1;
  // Magnification and minification pick the same reads, and no mip level is ever chosen:
  // the level of detail decides nothing.
  auto linear = [](DWORD f) { return f == D3DTEXF_LINEAR || f == D3DTEXF_ANISOTROPIC; };
  m_lodFree = linear(m_mag) == linear(m_min) && (m_mip == D3DTEXF_NONE || m_maxLevel == n - 1);
  m_flatFilter = linear(m_mag) ? DWORD(D3DTEXF_LINEAR) : DWORD(D3DTEXF_POINT);
}

// Compares start addresses of the captured faces and levels, so a pointer into the middle of a
// surface does not match. An unbound sampler matches nothing.
bool TextureSampler::Reads(const BYTE* bits) const {
  for (unsigned l = 0; l < m_levels; ++l)
    for (const BYTE* face : m_level[l].bits)
      if (face == bits) return true;
  return false;
}

// Maps *c into 0..size-1; false when the texel is the border colour.
bool TextureSampler::Address(int* c, int size, DWORD mode) const {
  int x = *c;
  switch (mode) {
    // The pattern repeats every 2 * size texels, its second half running backwards. With size 4, x
    // = 5 gives 7 - 5 = 2, and x = -1 becomes 7 and then 0.
    case D3DTADDRESS_MIRROR: {
      const int period = 2 * size;
      x %= period;
      if (x < 0) x += period;
      if (x >= size) x = period - 1 - x;
      break;
    }
    case D3DTADDRESS_CLAMP:
      x = x < 0 ? 0 : x >= size ? size - 1 : x;
      break;
    case D3DTADDRESS_BORDER:
      if (x < 0 || x >= size) return false;
      break;
    // Mirrors once about zero, then clamps: with size 4, -1 gives 0, -3 gives 2 and -9 gives 3.
    case D3DTADDRESS_MIRRORONCE:
      if (x < 0) x = -1 - x;
      if (x >= size) x = size - 1;
      break;
    default:  // WRAP and unknown values
      x %= size;
      // The C++ remainder takes the sign of the dividend, so -1 % 4 is -1 and needs the size added
      // to become 3.
      if (x < 0) x += size;
      break;
  }
  *c = x;
  return true;
}

bool TextureSampler::Addresses(const Level& lv, int* x, int* y) const {
  // Cube faces clamp: their edges meet other faces, not their own opposite edge.
  const DWORD au = m_cube ? DWORD(D3DTADDRESS_CLAMP) : m_addressU;
  const DWORD av = m_cube ? DWORD(D3DTADDRESS_CLAMP) : m_addressV;
  // When v fails, *x may already have been changed. Callers must then use the border colour and
  // ignore both coordinates.
  return Address(x, lv.width, au) && Address(y, lv.height, av);
}

// Cheapest decoder first: direct 32-bit, the per-format reader, compressed blocks, then the
// general DecodePixel. Addressing comes before all of them, as each indexes memory with the mapped
// coordinates.
void TextureSampler::Texel(int face, const Level& lv, int x, int y, float* out) const {
  if (!Addresses(lv, &x, &y)) {
    std::memcpy(out, m_border, sizeof m_border);
    return;
  }
  const BYTE* bits = lv.bits[face];
  if (m_direct32) {
    uint32_t p;
    std::memcpy(&p, bits + size_t(y) * lv.pitch + size_t(x) * 4, 4);
    out[0] = float((p >> 16) & 0xFF) * kInv255;
    out[1] = float((p >> 8) & 0xFF) * kInv255;
    out[2] = float(p & 0xFF) * kInv255;
    out[3] = m_opaque ? 1.0f : float(p >> 24) * kInv255;
    return;
  }
  if (m_reader) {
    m_reader(bits, lv.pitch, x, y, out);
    return;
  }
  if (m_compressed) {
    ReadBlockTexel(bits, lv.pitch, x, y, out);
    return;
  }
  Color4 c{0, 0, 0, 1};
  DecodePixel(m_format, bits + size_t(y) * lv.pitch + size_t(x) * m_bytes, &c);
  out[0] = c.r;
  out[1] = c.g;
  out[2] = c.b;
  out[3] = c.a;
}

// Valid only for the direct 32-bit formats, since it steps four bytes a texel. The border word
// keeps its own alpha even when the format is opaque; only stored texels get alpha forced to 255.
uint32_t TextureSampler::PackedTexel(int face, const Level& lv, int x, int y) const {
  if (!Addresses(lv, &x, &y)) return m_borderWord;
  uint32_t p;
  std::memcpy(&p, lv.bits[face] + size_t(y) * lv.pitch + size_t(x) * 4, 4);
  return m_opaque ? p | 0xFF000000u : p;
}

void TextureSampler::SampleLinear32(int face, const Level& lv, float fu, float fv, float* out) const {
  using sampling::LerpPairs;
  const int px = sampling::FixedPosition(fu), py = sampling::FixedPosition(fv);
  // The low eight bits are the blend weight in 1/256 and the rest the texel index. The shift
  // rounds down below zero too: -64 gives texel -1 with weight 192, three quarters of the way to
  // texel 0.
  const int x0 = px >> 8, y0 = py >> 8;
  const uint32_t wx = uint32_t(px) & 0xFF, wy = uint32_t(py) & 0xFF;
  const uint32_t t00 = PackedTexel(face, lv, x0, y0), t10 = PackedTexel(face, lv, x0 + 1, y0);
  const uint32_t t01 = PackedTexel(face, lv, x0, y0 + 1), t11 = PackedTexel(face, lv, x0 + 1, y0 + 1);
  // Keeps two 8-bit channels in separate 16-bit halves, leaving eight spare bits above each for
  // the weighted product, so two channels are blended per operation.
  const uint32_t m = 0x00FF00FFu;
  // Red and blue in one word, alpha and green in the other.
  const uint32_t rb = LerpPairs(LerpPairs(t00 & m, t10 & m, wx), LerpPairs(t01 & m, t11 & m, wx), wy);
  const uint32_t ag = LerpPairs(LerpPairs((t00 >> 8) & m, (t10 >> 8) & m, wx),
                                LerpPairs((t01 >> 8) & m, (t11 >> 8) & m, wx), wy);
  out[0] = float(rb >> 16) * kInv255;
  out[1] = float(ag & 0xFF) * kInv255;
  out[2] = float(rb & 0xFF) * kInv255;
  out[3] = float(ag >> 16) * kInv255;
}

// Here pitch is the bytes in a row of 4x4 blocks and m_bytes the size of one block. Texel (6, 9)
// lies in block column 1, row 2, at entry 1 * 4 + 2 = 6.
void TextureSampler::ReadBlockTexel(const BYTE* bits, unsigned pitch, int x, int y, float* out) const {
  const BYTE* block = bits + size_t(y / 4) * pitch + size_t(x / 4) * m_bytes;
  // Neighbouring reads often hit the same block, so the last one stays decoded. The cache changes
  // during a const call, so threads must not share a sampler for compressed textures. A block that
  // fails to decode becomes opaque black.
  if (block != m_blockAddress) {
    if (!DecodeBlock(m_format, block, m_block))
      for (D3DCOLOR& c : m_block) c = 0xFF000000u;
    m_blockAddress = block;
  }
  const Color4 c = ColorFromD3DCOLOR(m_block[(y % 4) * 4 + (x % 4)]);
  out[0] = c.r;
  out[1] = c.g;
  out[2] = c.b;
  out[3] = c.a;
}

void TextureSampler::SampleLevel(int face, int level, float u, float v, DWORD filter, float* out) const {
  const Level& lv = m_level[level];
  // Coordinates are scaled to texels of this level. Point filtering takes the floor, so 2.7 reads
  // texel 2.
  const float fu = Tame(u * float(lv.width)), fv = Tame(v * float(lv.height));
  if (filter != D3DTEXF_LINEAR && filter != D3DTEXF_ANISOTROPIC) {
    Texel(face, lv, static_cast<int>(Floor(fu)), static_cast<int>(Floor(fv)), out);
    return;
  }
  if (m_direct32) {
    SampleLinear32(face, lv, fu, fv, out);
    return;
  }
  // Texel centres sit at half-integers: the four around the sample point are blended.
  const float x = fu - 0.5f, y = fv - 0.5f;
  const float x0f = Floor(x), y0f = Floor(y);
  const float ax = x - x0f, ay = y - y0f;
  const int x0 = static_cast<int>(x0f), y0 = static_cast<int>(y0f);
  float t00[4], t10[4], t01[4], t11[4];
  Texel(face, lv, x0, y0, t00);
  Texel(face, lv, x0 + 1, y0, t10);
  Texel(face, lv, x0, y0 + 1, t01);
  Texel(face, lv, x0 + 1, y0 + 1, t11);
  for (int i = 0; i < 4; ++i) {
    const float top = t00[i] + (t10[i] - t00[i]) * ax;
    const float bottom = t01[i] + (t11[i] - t01[i]) * ax;
    out[i] = top + (bottom - top) * ay;
  }
}

void TextureSampler::SampleOne(const float* coord, float lod, float* out) const {
  int face = 0;
  float u = coord[0], v = coord[1];
  if (m_cube) CubeFace(coord, &face, &u, &v);
  const int base = static_cast<int>(m_maxLevel);
  // Written as a negation so a NaN also lands here. Zero or less means magnification, which reads
  // the base level with the magnification filter.
  if (!(lod > 0.0f)) {
    SampleLevel(face, base, u, v, m_mag, out);
    return;
  }
  const int last = static_cast<int>(m_levels) - 1;
  if (m_mip == D3DTEXF_NONE || base == last) {
    SampleLevel(face, base, u, v, m_min, out);
    return;
  }
  // Bounds the value before it is converted to int; the level is limited to the last one below.
  if (lod > 30.0f) lod = 30.0f;
  if (m_mip == D3DTEXF_LINEAR) {
    const float l = std::floor(lod);
    // The level of detail was measured in texels of the base level, so it counts levels from
    // there.
    const int l0 = base + static_cast<int>(l);
    // Ensures that level l0 + 1 exists for the blend. With base 0, a level of detail of 1.25 mixes
    // levels 1 and 2 with weight 0.25 on level 2.
    if (l0 >= last) {
      SampleLevel(face, last, u, v, m_min, out);
      return;
    }
    float a[4], b[4];
    SampleLevel(face, l0, u, v, m_min, a);
    SampleLevel(face, l0 + 1, u, v, m_min, b);
    const float t = lod - l;
    for (int i = 0; i < 4; ++i) out[i] = a[i] + (b[i] - a[i]) * t;
    return;
  }
  // Rounds to the nearest level: 1.4 picks one below the base and 1.5 picks two.
  int l = base + static_cast<int>(std::floor(lod + 0.5f));
  if (l > last) l = last;
  SampleLevel(face, l, u, v, m_min, out);
}

// The shortcut for m_lodFree: the base level with the one filter that magnification and
// minification share.
void TextureSampler::SampleFlat(const float* coord, float* out) const {
  int face = 0;
  float u = coord[0], v = coord[1];
  if (m_cube) CubeFace(coord, &face, &u, &v);
  SampleLevel(face, static_cast<int>(m_maxLevel), u, v, m_flatFilter, out);
}

void TextureSampler::Sample4(int count, bool quad, const float (*coords)[4], const float* lodBias,
                             float (*rgba)[4]) const {
  if (!m_levels) {
    for (int i = 0; i < count; ++i) {
      rgba[i][0] = rgba[i][1] = rgba[i][2] = 0.0f;
      rgba[i][3] = 1.0f;
    }
    return;
  }
  if (m_lodFree) {
    for (int i = 0; i < count; ++i) SampleFlat(coords[i], rgba[i]);
    return;
  }
  // Without a full quad there are no neighbours to measure, so this stands for magnification
  // unless a bias raises it above zero.
  float lod = -1.0f;
  if (quad && count == 4) {
    // Lanes 1 and 2 are the horizontal and vertical neighbours of lane 0; their differences, in
    // base-level texels, estimate the footprint for all four lanes.
    const Level& lv = m_level[m_maxLevel];
    float uv[4][2];
    for (int i = 0; i < 4; ++i) {
      if (m_cube) {
        int face;
        CubeFace(coords[i], &face, &uv[i][0], &uv[i][1]);
      } else {
        uv[i][0] = Tame(coords[i][0]);
        uv[i][1] = Tame(coords[i][1]);
      }
    }
    const float dux = (uv[1][0] - uv[0][0]) * lv.width, dvx = (uv[1][1] - uv[0][1]) * lv.height;
    const float duy = (uv[2][0] - uv[0][0]) * lv.width, dvy = (uv[2][1] - uv[0][1]) * lv.height;
    const float rho = std::fmax(dux * dux + dvx * dvx, duy * duy + dvy * dvy);
    // rho is a squared length, so half its logarithm is the level: a step of 4 texels gives rho =
    // 16 and level 2. Zero rho would have no finite logarithm, so a large negative value selects
    // magnification instead.
    lod = rho > 0.0f ? 0.5f * sampling::Log2(rho) : -100.0f;
  }
  for (int i = 0; i < count; ++i) {
    float l = lod + m_lodBias + (lodBias ? lodBias[i] : 0.0f);
    // Only a NaN differs from itself; it is treated as level 0.
    if (!(l == l)) l = 0.0f;
    SampleOne(coords[i], l, rgba[i]);
  }
}

// Hands out raw pointers to face 0 and to this sampler, so the description is good only while the
// sampler lives and stays bound to the same texture. Entries of level beyond levels are not
// written.
void TextureSampler::Describe(DirectTexture* out) const {
  auto linear = [](DWORD f) { return f == D3DTEXF_LINEAR || f == D3DTEXF_ANISOTROPIC; };
  for (unsigned l = 0; l < m_levels; ++l) {
    const Level& lv = m_level[l];
    out->level[l] = {lv.bits[0], int(lv.pitch), lv.width, lv.height, lv.maskX, lv.maskY};
  }
  out->levels = int(m_levels);
  out->base = int(m_maxLevel);
  out->opaque = m_opaque;
  out->magLinear = linear(m_mag);
  out->minLinear = linear(m_min);
  out->lodFree = m_lodFree;
  out->flatLinear = m_flatFilter == D3DTEXF_LINEAR;
  out->mip = m_mip;
  out->addressU = m_addressU;
  out->addressV = m_addressV;
  out->lodBias = m_lodBias;
  out->sampler = this;
}

// Reads face 0 and does not limit level, which the caller must keep below the bound level count.
void TextureSampler::SampleLevelAt(int level, float u, float v, bool linear, float* out) const {
  SampleLevel(0, level, u, v, linear ? DWORD(D3DTEXF_LINEAR) : DWORD(D3DTEXF_POINT), out);
}

void SamplerSet::Sample(int stage, ShaderTextureKind, int count, bool quad, const float (*coords)[4],
                        const float* lodBias, float (*rgba)[4]) {
  // A stage outside the set reads opaque black, like an unbound one. The texture kind is ignored
  // because the bound texture itself decides between flat and cube lookup.
  if (stage < 0 || stage >= int(kPixelSamplers)) {
    for (int i = 0; i < count; ++i) rgba[i][0] = rgba[i][1] = rgba[i][2] = 0.0f, rgba[i][3] = 1.0f;
    return;
  }
  m_stages[stage].Sample4(count, quad, coords, lodBias, rgba);
}

}  // namespace d3d9
}  // namespace platform
