/*
 * Converts single pixels, 4x4 compressed blocks and depth-stencil values between their stored bits
 * and numbers, and answers size questions about formats. A constant table holds each format's
 * traits, and the size helpers work from a row of it. The codecs switch on the format themselves,
 * and ReadTexel joins the two: the row gives the address, then the block or the pixel decoder
 * runs. Colours pass as Color4 with channels from 0 to 1. A codec returns false for a format it
 * does not handle and leaves its output untouched. Nothing is remembered between calls, so threads
 * working on separate memory need no lock.
 */
#include "platform/d3d9/Formats.h"

#include <cmath>
#include <cstring>

#include "platform/d3d9/Limits.h"

namespace platform {
namespace d3d9 {

namespace {

// name, bytes, compressed, depth, depth bits, stencil bits, render target, texture
const FormatInfo kFormats[] = {
    {D3DFMT_R8G8B8, "R8G8B8", 3, false, false, 0, 0, false, true},
    {D3DFMT_A8R8G8B8, "A8R8G8B8", 4, false, false, 0, 0, true, true},
    {D3DFMT_X8R8G8B8, "X8R8G8B8", 4, false, false, 0, 0, true, true},
    {D3DFMT_R5G6B5, "R5G6B5", 2, false, false, 0, 0, true, true},
    {D3DFMT_X1R5G5B5, "X1R5G5B5", 2, false, false, 0, 0, true, true},
    {D3DFMT_A1R5G5B5, "A1R5G5B5", 2, false, false, 0, 0, true, true},
    {D3DFMT_A4R4G4B4, "A4R4G4B4", 2, false, false, 0, 0, false, true},
    {D3DFMT_R3G3B2, "R3G3B2", 1, false, false, 0, 0, false, true},
    {D3DFMT_A8, "A8", 1, false, false, 0, 0, false, true},
    {D3DFMT_A8R3G3B2, "A8R3G3B2", 2, false, false, 0, 0, false, true},
    {D3DFMT_X4R4G4B4, "X4R4G4B4", 2, false, false, 0, 0, false, true},
    {D3DFMT_A2B10G10R10, "A2B10G10R10", 4, false, false, 0, 0, false, true},
    {D3DFMT_A8B8G8R8, "A8B8G8R8", 4, false, false, 0, 0, false, true},
    {D3DFMT_X8B8G8R8, "X8B8G8R8", 4, false, false, 0, 0, false, true},
    {D3DFMT_A2R10G10B10, "A2R10G10B10", 4, false, false, 0, 0, true, true},
    {D3DFMT_L8, "L8", 1, false, false, 0, 0, false, true},
    {D3DFMT_A8L8, "A8L8", 2, false, false, 0, 0, false, true},
    {D3DFMT_DXT1, "DXT1", 8, true, false, 0, 0, false, true},
    {D3DFMT_DXT2, "DXT2", 16, true, false, 0, 0, false, true},
    {D3DFMT_DXT3, "DXT3", 16, true, false, 0, 0, false, true},
    {D3DFMT_DXT4, "DXT4", 16, true, false, 0, 0, false, true},
    {D3DFMT_DXT5, "DXT5", 16, true, false, 0, 0, false, true},
    {D3DFMT_D16_LOCKABLE, "D16_LOCKABLE", 2, false, true, 16, 0, false, true},
    {D3DFMT_D32, "D32", 4, false, true, 32, 0, false, true},
    {D3DFMT_D15S1, "D15S1", 2, false, true, 15, 1, false, true},
    {D3DFMT_D24S8, "D24S8", 4, false, true, 24, 8, false, true},
    {D3DFMT_D24X8, "D24X8", 4, false, true, 24, 0, false, true},
    {D3DFMT_D24X4S4, "D24X4S4", 4, false, true, 24, 4, false, true},
    {D3DFMT_D16, "D16", 2, false, true, 16, 0, false, true},
};
// Stops the build when a row is added or dropped without changing the count. A new row alone gives
// a format sizes and a name; its pixels convert only once the codec switches have a case for it.
static_assert(sizeof(kFormats) / sizeof(kFormats[0]) == 29, "format table");

// Rounds v x 255 (a float product) half away from zero, as lround would, without the call.
// The product f lies in (0, 255]. For f >= 2^-21 the double sum f + 0.5 is exact (its bits
// run from 2^7 down to f's last, at least 2^-44: 52 places), so truncating it is floor(f + 0.5);
// below that the sum is under 1 and truncates to 0, as f < 0.5 rounds.
inline BYTE ToUnorm8(float v) {
  // Written as a negated test so that NaN, which fails every comparison, ends up as 0 along with
  // zero and negatives.
  if (!(v > 0.0f)) return 0;
  // Keeps the product at or below 255, so the cast to BYTE cannot wrap.
  if (v >= 1.0f) return 255;
  const float f = v * 255.0f;
  return static_cast<BYTE>(static_cast<int>(static_cast<double>(f) + 0.5));
}
// The general form of ToUnorm8 for other channel widths, rounding half away from zero: 0.5 in 5
// bits is 15.5, stored as 16. It serves up to 24 bits, where the maximum 16777215 is still exact
// in a float; a shift by 32 would be undefined, so D32 does its own arithmetic.
inline DWORD ToUnorm(float v, unsigned bits) {
  const float maxv = static_cast<float>((1u << bits) - 1);
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return static_cast<DWORD>(maxv);
  return static_cast<DWORD>(std::lround(v * maxv));
}
// Divides by the largest code rather than by a power of two, so full scale gives exactly 1: 31 in
// 5 bits is 31/31. The caller must mask v to `bits` first, or the result exceeds 1.
inline float FromUnorm(DWORD v, unsigned bits) {
  return static_cast<float>(v) / static_cast<float>((1u << bits) - 1);
}
// The copy through memcpy lets p have any alignment, which a cast to DWORD* would not. The value
// takes the processor's byte order, little-endian on Windows, and the shifts in the codecs count
// on that.
inline DWORD Load32(const BYTE* p) {
  DWORD v;
  std::memcpy(&v, p, 4);
  return v;
}
inline WORD Load16(const BYTE* p) {
  WORD v;
  std::memcpy(&v, p, 2);
  return v;
}
inline void Store32(BYTE* p, DWORD v) { std::memcpy(p, &v, 4); }
inline void Store16(BYTE* p, WORD v) { std::memcpy(p, &v, 2); }

// Widens to 8 bits by repeating the top bits at the bottom, so both ends of the range are reached:
// red 31 gives 248 | 7 = 255, where a plain shift would stop at 248. Red 16 gives 128 | 4 = 132.
void Decode565(WORD c, BYTE* r, BYTE* g, BYTE* b) {
  const unsigned r5 = (c >> 11) & 31, g6 = (c >> 5) & 63, b5 = c & 31;
  *r = static_cast<BYTE>((r5 << 3) | (r5 >> 2));
  *g = static_cast<BYTE>((g6 << 2) | (g6 >> 4));
  *b = static_cast<BYTE>((b5 << 3) | (b5 >> 2));
}

// Builds a palette of four colours from the two 565 endpoints, then looks up each of the 16 texels
// in it. Reads 8 bytes at p and writes out row by row, four texels to a row.
void DecodeColorBlock(const BYTE* p, bool dxt1, D3DCOLOR out[16]) {
  const WORD c0 = Load16(p), c1 = Load16(p + 2);
  BYTE r[4], g[4], b[4], a[4] = {255, 255, 255, 255};
  Decode565(c0, &r[0], &g[0], &b[0]);
  Decode565(c1, &r[1], &g[1], &b[1]);
  // In DXT1 the order of the endpoints picks the mode: c0 above c1 means four opaque colours,
  // otherwise (equal ones included) three and a transparent black. The other formats carry their
  // own alpha, so their colour blocks use four colours whatever the order.
  if (!dxt1 || c0 > c1) {
    for (int i = 0; i < 2; ++i) {
      // Entry 2 lies a third of the way from the first endpoint to the second, entry 3 two thirds.
      // With reds 255 and 0 they come to 510 / 3 = 170 and 255 / 3 = 85. The division truncates.
      const int w0 = i == 0 ? 2 : 1, w1 = 3 - w0;
      r[2 + i] = static_cast<BYTE>((w0 * r[0] + w1 * r[1]) / 3);
      g[2 + i] = static_cast<BYTE>((w0 * g[0] + w1 * g[1]) / 3);
      b[2 + i] = static_cast<BYTE>((w0 * b[0] + w1 * b[1]) / 3);
    }
  } else {
    r[2] = static_cast<BYTE>((r[0] + r[1]) / 2);
    g[2] = static_cast<BYTE>((g[0] + g[1]) / 2);
    b[2] = static_cast<BYTE>((b[0] + b[1]) / 2);
    r[3] = g[3] = b[3] = 0;
    // The single place where a colour block yields alpha 0; the other palette entries stay at 255.
    a[3] = 0;
  }
  // Two bits per texel, the first texel in the lowest: texel 5 (second row, second column) takes
  // bits 10 and 11.
  const DWORD bits = Load32(p + 4);
  for (int i = 0; i < 16; ++i) {
    const unsigned k = (bits >> (2 * i)) & 3;
    out[i] = (DWORD(a[k]) << 24) | (DWORD(r[k]) << 16) | (DWORD(g[k]) << 8) | b[k];
  }
}

}  // namespace

// A linear search, null for a format outside the table. The pointer refers to the constant table,
// so it stays valid for the whole run and nobody frees it.
const FormatInfo* FindFormat(D3DFORMAT format) {
  for (const FormatInfo& f : kFormats)
    if (f.format == format) return &f;
  return nullptr;
}

const char* FormatName(D3DFORMAT format) {
  // These four have no row in the table, being no pixel formats, so they are named before the
  // lookup. The result is never null and points to static text, which suits it for messages.
  switch (format) {
    case D3DFMT_UNKNOWN: return "UNKNOWN";
    case D3DFMT_INDEX16: return "INDEX16";
    case D3DFMT_INDEX32: return "INDEX32";
    case D3DFMT_VERTEXDATA: return "VERTEXDATA";
    default: break;
  }
  const FormatInfo* f = FindFormat(format);
  return f ? f->name : "unsupported";
}

unsigned PackedRowBytes(const FormatInfo& info, unsigned width) {
  // For compressed formats `bytes` counts a whole 4x4 block, and a partial block takes full space:
  // a DXT1 row 5 wide is 2 blocks, 16 bytes.
  if (info.compressed) return ((width + 3) / 4) * info.bytes;
  return width * info.bytes;
}

// The distance between rows in memory, which for uncompressed formats exceeds the pixel bytes:
// R8G8B8 at width 5 packs into 15, rounds up to 16 and then gains kPitchPadding. Code that walks
// rows must step by this and not by PackedRowBytes. Rows of blocks are left packed.
unsigned RowPitch(const FormatInfo& info, unsigned width) {
  const unsigned packed = PackedRowBytes(info, width);
  if (info.compressed) return packed;
  return ((packed + 3) & ~3u) + kPitchPadding;
}

// Counts rows of blocks for compressed formats, the unit their pitch steps by: height 6 gives 2,
// height 1 gives 1.
unsigned RowCount(const FormatInfo& info, unsigned height) {
  return info.compressed ? (height + 3) / 4 : height;
}

Color4 ColorFromD3DCOLOR(D3DCOLOR c) {
  return Color4{FromUnorm((c >> 16) & 0xFF, 8), FromUnorm((c >> 8) & 0xFF, 8), FromUnorm(c & 0xFF, 8),
                FromUnorm(c >> 24, 8)};
}

// Channels outside 0 to 1 are clamped and NaN becomes 0. A colour made by ColorFromD3DCOLOR comes
// back unchanged, as the float error is far below half a step.
D3DCOLOR D3DCOLORFromColor(const Color4& c) {
  return (DWORD(ToUnorm8(c.a)) << 24) | (DWORD(ToUnorm8(c.r)) << 16) | (DWORD(ToUnorm8(c.g)) << 8) |
         ToUnorm8(c.b);
}

// Missing channels get fixed values: alpha 1 where the format stores none, equal colour channels
// for luminance, black for A8. Compressed and depth formats end in the default case.
bool DecodePixel(D3DFORMAT format, const BYTE* p, Color4* o) {
  switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: {
      *o = ColorFromD3DCOLOR(Load32(p));
      // The X byte may hold anything, so its value is replaced to make the pixel opaque.
      if (format == D3DFMT_X8R8G8B8) o->a = 1.0f;
      return true;
    }
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8: {
      const DWORD v = Load32(p);
      *o = Color4{FromUnorm(v & 0xFF, 8), FromUnorm((v >> 8) & 0xFF, 8), FromUnorm((v >> 16) & 0xFF, 8),
                  format == D3DFMT_X8B8G8R8 ? 1.0f : FromUnorm(v >> 24, 8)};
      return true;
    }
    // Blue comes first in memory, the same order as the low three bytes of A8R8G8B8.
    case D3DFMT_R8G8B8:
      *o = Color4{FromUnorm(p[2], 8), FromUnorm(p[1], 8), FromUnorm(p[0], 8), 1.0f};
      return true;
    case D3DFMT_R5G6B5: {
      const WORD v = Load16(p);
      *o = Color4{FromUnorm(v >> 11, 5), FromUnorm((v >> 5) & 63, 6), FromUnorm(v & 31, 5), 1.0f};
      return true;
    }
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: {
      const WORD v = Load16(p);
      *o = Color4{FromUnorm((v >> 10) & 31, 5), FromUnorm((v >> 5) & 31, 5), FromUnorm(v & 31, 5),
                  format == D3DFMT_A1R5G5B5 ? float(v >> 15) : 1.0f};
      return true;
    }
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4: {
      const WORD v = Load16(p);
      *o = Color4{FromUnorm((v >> 8) & 15, 4), FromUnorm((v >> 4) & 15, 4), FromUnorm(v & 15, 4),
                  format == D3DFMT_A4R4G4B4 ? FromUnorm(v >> 12, 4) : 1.0f};
      return true;
    }
    case D3DFMT_R3G3B2:
      *o = Color4{FromUnorm(p[0] >> 5, 3), FromUnorm((p[0] >> 2) & 7, 3), FromUnorm(p[0] & 3, 2), 1.0f};
      return true;
    case D3DFMT_A8R3G3B2: {
      const WORD v = Load16(p);
      *o = Color4{FromUnorm((v >> 5) & 7, 3), FromUnorm((v >> 2) & 7, 3), FromUnorm(v & 3, 2),
                  FromUnorm(v >> 8, 8)};
      return true;
    }
    case D3DFMT_A8:
      *o = Color4{0.0f, 0.0f, 0.0f, FromUnorm(p[0], 8)};
      return true;
    case D3DFMT_L8: {
      const float l = FromUnorm(p[0], 8);
      *o = Color4{l, l, l, 1.0f};
      return true;
    }
    case D3DFMT_A8L8: {
      const float l = FromUnorm(p[0], 8);
      *o = Color4{l, l, l, FromUnorm(p[1], 8)};
      return true;
    }
    // Differs from A2B10G10R10 below only in which end holds red: here it is bits 20 to 29, there
    // bits 0 to 9. Two alpha bits give just 0, 1/3, 2/3 and 1.
    case D3DFMT_A2R10G10B10: {
      const DWORD v = Load32(p);
      *o = Color4{FromUnorm((v >> 20) & 1023, 10), FromUnorm((v >> 10) & 1023, 10), FromUnorm(v & 1023, 10),
                  FromUnorm(v >> 30, 2)};
      return true;
    }
    case D3DFMT_A2B10G10R10: {
      const DWORD v = Load32(p);
      *o = Color4{FromUnorm(v & 1023, 10), FromUnorm((v >> 10) & 1023, 10), FromUnorm((v >> 20) & 1023, 10),
                  FromUnorm(v >> 30, 2)};
      return true;
    }
    default:
      return false;
  }
}

// The inverse of DecodePixel, writing exactly the format's byte count at p. Channels are clamped
// by ToUnorm and ToUnorm8, so none can spill into its neighbour's bits when they are joined.
bool EncodePixel(D3DFORMAT format, const Color4& c, BYTE* p) {
  switch (format) {
    case D3DFMT_A8R8G8B8:
      Store32(p, D3DCOLORFromColor(c));
      return true;
    case D3DFMT_X8R8G8B8:
      // Unused alpha bits are written as ones here and in the other X formats, so the bytes do not
      // depend on c.a.
      Store32(p, D3DCOLORFromColor(c) | 0xFF000000u);
      return true;
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8:
      Store32(p, DWORD(ToUnorm8(c.r)) | (DWORD(ToUnorm8(c.g)) << 8) | (DWORD(ToUnorm8(c.b)) << 16) |
                     (format == D3DFMT_X8B8G8R8 ? 0xFF000000u : DWORD(ToUnorm8(c.a)) << 24));
      return true;
    case D3DFMT_R8G8B8:
      p[0] = ToUnorm8(c.b);
      p[1] = ToUnorm8(c.g);
      p[2] = ToUnorm8(c.r);
      return true;
    case D3DFMT_R5G6B5:
      // For example (1, 0.5, 0) becomes 31, 32 and 0, which join to 0xFC00.
      Store16(p, static_cast<WORD>((ToUnorm(c.r, 5) << 11) | (ToUnorm(c.g, 6) << 5) | ToUnorm(c.b, 5)));
      return true;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: {
      // One bit of alpha means a threshold: 0.5 and above rounds to 1, anything less to 0.
      const DWORD a = format == D3DFMT_X1R5G5B5 ? 1 : ToUnorm(c.a, 1);
      Store16(p, static_cast<WORD>((a << 15) | (ToUnorm(c.r, 5) << 10) | (ToUnorm(c.g, 5) << 5) | ToUnorm(c.b, 5)));
      return true;
    }
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4: {
      const DWORD a = format == D3DFMT_X4R4G4B4 ? 15 : ToUnorm(c.a, 4);
      Store16(p, static_cast<WORD>((a << 12) | (ToUnorm(c.r, 4) << 8) | (ToUnorm(c.g, 4) << 4) | ToUnorm(c.b, 4)));
      return true;
    }
    case D3DFMT_R3G3B2:
      p[0] = static_cast<BYTE>((ToUnorm(c.r, 3) << 5) | (ToUnorm(c.g, 3) << 2) | ToUnorm(c.b, 2));
      return true;
    case D3DFMT_A8R3G3B2:
      Store16(p, static_cast<WORD>((ToUnorm(c.a, 8) << 8) | (ToUnorm(c.r, 3) << 5) | (ToUnorm(c.g, 3) << 2) |
                                   ToUnorm(c.b, 2)));
      return true;
    case D3DFMT_A8:
      p[0] = ToUnorm8(c.a);
      return true;
    case D3DFMT_L8:
      // Luminance from the red channel: greyscale data keeps its value through a round trip.
      p[0] = ToUnorm8(c.r);
      return true;
    case D3DFMT_A8L8:
      p[0] = ToUnorm8(c.r);
      p[1] = ToUnorm8(c.a);
      return true;
    case D3DFMT_A2R10G10B10:
      Store32(p, (ToUnorm(c.a, 2) << 30) | (ToUnorm(c.r, 10) << 20) | (ToUnorm(c.g, 10) << 10) | ToUnorm(c.b, 10));
      return true;
    case D3DFMT_A2B10G10R10:
      Store32(p, (ToUnorm(c.a, 2) << 30) | (ToUnorm(c.b, 10) << 20) | (ToUnorm(c.g, 10) << 10) | ToUnorm(c.r, 10));
      return true;
    default:
      return false;
  }
}

// Expands one block into 16 colours, row by row. DXT1 blocks have 8 bytes; the others have 16,
// alpha in the first half and colour in the second, hence p + 8. DXT2 and DXT4 decode just like
// DXT3 and DXT5: their premultiplied colour is returned as stored.
bool DecodeBlock(D3DFORMAT format, const BYTE* p, D3DCOLOR out[16]) {
  switch (format) {
    case D3DFMT_DXT1:
      DecodeColorBlock(p, true, out);
      return true;
    case D3DFMT_DXT2:
    case D3DFMT_DXT3: {
      DecodeColorBlock(p + 8, false, out);
      for (int i = 0; i < 16; ++i) {
        // Two texels share a byte, the even one in the low half. Multiplying by 17 stretches 4
        // bits to 8 exactly: 15 becomes 255 and 8 becomes 136.
        const unsigned a4 = (p[i / 2] >> ((i & 1) * 4)) & 15;
        out[i] = (out[i] & 0x00FFFFFFu) | (DWORD(a4 * 17) << 24);
      }
      return true;
    }
    case D3DFMT_DXT4:
    case D3DFMT_DXT5: {
      DecodeColorBlock(p + 8, false, out);
      unsigned a[8];
      a[0] = p[0];
      a[1] = p[1];
      // The order of the two alphas picks the ramp. With the first larger, six steps lie between
      // them: 255 and 0 give 218 for entry 2. Otherwise four steps lie between them and the last
      // two entries are fixed at 0 and 255: 0 and 255 give 51, 102, 153 and 204.
      if (a[0] > a[1]) {
        for (int i = 1; i <= 6; ++i) a[1 + i] = ((7 - i) * a[0] + i * a[1]) / 7;
      } else {
        for (int i = 1; i <= 4; ++i) a[1 + i] = ((5 - i) * a[0] + i * a[1]) / 5;
        a[6] = 0;
        a[7] = 255;
      }
      uint64_t bits = 0;
      // The 16 indices of 3 bits fill 48 bits and cross byte borders (texel 5 uses bits 15 to 17),
      // so they are gathered into one integer. Going byte by byte takes just these six and leaves
      // out the colour data that follows.
      for (int i = 0; i < 6; ++i) bits |= uint64_t(p[2 + i]) << (8 * i);
      for (int i = 0; i < 16; ++i) {
        const unsigned k = (bits >> (3 * i)) & 7;
        out[i] = (out[i] & 0x00FFFFFFu) | (DWORD(a[k]) << 24);
      }
      return true;
    }
    default:
      return false;
  }
}

// Reads one texel of a surface whose rows are `pitch` bytes apart; x and y must lie inside it.
// Depth formats are refused.
bool ReadTexel(D3DFORMAT format, const BYTE* bits, unsigned pitch, unsigned x, unsigned y, Color4* out) {
  const FormatInfo* info = FindFormat(format);
  if (!info || info->depth) return false;
  if (info->compressed) {
    D3DCOLOR block[16];
    // For compressed formats pitch spans a row of blocks, and the whole block is decoded for one
    // texel. In DXT1, (5, 6) lies in the block at pitch + 8 and is entry 2 * 4 + 1 = 9 of it.
    if (!DecodeBlock(format, bits + size_t(y / 4) * pitch + size_t(x / 4) * info->bytes, block)) return false;
    *out = ColorFromD3DCOLOR(block[(y % 4) * 4 + (x % 4)]);
    return true;
  }
  return DecodePixel(format, bits + size_t(y) * pitch + size_t(x) * info->bytes, out);
}

// Writes depth, stencil or both in place, keeping the bits of the part not asked for. A stencil
// write to a format without stencil still returns true and changes nothing.
bool EncodeDepthStencil(D3DFORMAT format, float z, DWORD stencil, bool writeDepth, bool writeStencil, BYTE* p) {
  // NaN and negative depths become 0 here, which the D32 case needs because it does not go through
  // ToUnorm.
  if (!(z > 0.0f)) z = 0.0f;
  if (z > 1.0f) z = 1.0f;
  switch (format) {
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE:
      if (writeDepth) Store16(p, static_cast<WORD>(ToUnorm(z, 16)));
      return true;
    case D3DFMT_D15S1: {
      // Depth and stencil share the word, so it is loaded first and each write replaces its own
      // bits: stencil in bit 0, depth in the 15 above.
      WORD v = Load16(p);
      if (writeDepth) v = static_cast<WORD>((v & 1u) | (ToUnorm(z, 15) << 1));
      if (writeStencil) v = static_cast<WORD>((v & ~1u) | (stencil & 1u));
      Store16(p, v);
      return true;
    }
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_D24X4S4: {
      DWORD v = Load32(p);
      // Depth takes the upper 24 bits in all three formats. The low byte survives a depth write,
      // the unused bits of D24X8 included.
      if (writeDepth) v = (v & 0xFFu) | (ToUnorm(z, 24) << 8);
      if (writeStencil && format == D3DFMT_D24S8) v = (v & ~0xFFu) | (stencil & 0xFFu);
      // Four stencil bits only; bits 4 to 7 keep what they held.
      if (writeStencil && format == D3DFMT_D24X4S4) v = (v & ~0xFu) | (stencil & 0xFu);
      Store32(p, v);
      return true;
    }
    case D3DFMT_D32:
      // A float cannot hold 32 significant bits, so the scaling is done in double. llround is
      // needed because long has 32 bits on Windows and z = 1 gives 4294967295, beyond its range.
      if (writeDepth) Store32(p, static_cast<DWORD>(std::llround(double(z) * 4294967295.0)));
      return true;
    default:
      return false;
  }
}

// Either output pointer may be null when the caller wants one value only. Formats without stencil
// report 0.
bool DecodeDepthStencil(D3DFORMAT format, const BYTE* p, float* z, DWORD* stencil) {
  DWORD s = 0;
  float d = 0.0f;
  switch (format) {
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE:
      d = FromUnorm(Load16(p), 16);
      break;
    case D3DFMT_D15S1: {
      const WORD v = Load16(p);
      d = FromUnorm(v >> 1, 15);
      s = v & 1u;
      break;
    }
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_D24X4S4: {
      const DWORD v = Load32(p);
      d = FromUnorm(v >> 8, 24);
      s = format == D3DFMT_D24S8 ? (v & 0xFFu) : format == D3DFMT_D24X4S4 ? (v & 0xFu) : 0u;
      break;
    }
    case D3DFMT_D32:
      // Divided in double so the stored value is not rounded to a float's 24 bits before the
      // division.
      d = static_cast<float>(double(Load32(p)) / 4294967295.0);
      break;
    default:
      return false;
  }
  if (z) *z = d;
  if (stencil) *stencil = s;
  return true;
}

// Narrower than the table's render targets: A8R8G8B8 and A1R5G5B5 can be drawn to but are not
// accepted here.
bool IsDisplayFormat(D3DFORMAT format) {
  return format == D3DFMT_X8R8G8B8 || format == D3DFMT_R5G6B5 || format == D3DFMT_X1R5G5B5 ||
         format == D3DFMT_A2R10G10B10;
}

}  // namespace d3d9
}  // namespace platform
