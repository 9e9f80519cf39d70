/*
 * Parses a DDS file held in memory into faces and mip levels whose data pointers lead straight
 * into the caller's bytes, so those must outlive the result. ReadDds checks the header, maps its
 * pixel format to a D3DFORMAT, then walks the payload face by face, largest level first, advancing
 * a single offset. It fills a local image and assigns *out only at the end, so a failed read
 * leaves the caller's image as it was.
 */
#include "platform/d3dx9/Dds.h"

#include <cstring>

namespace platform {
namespace d3dx9 {
namespace {

constexpr DWORD kMagic = 0x20534444;  // "DDS "
constexpr DWORD kHeaderSize = 124;
constexpr DWORD kPixelFormatSize = 32;
constexpr DWORD kFlagMipCount = 0x20000;
constexpr DWORD kPfAlphaPixels = 0x1, kPfFourCC = 0x4, kPfRgb = 0x40, kPfLuminance = 0x20000;
constexpr DWORD kCaps2Cubemap = 0x200;
constexpr DWORD kCaps2FaceBits[6] = {0x400, 0x800, 0x1000, 0x2000, 0x4000, 0x8000};

// Built byte by byte, so p needs no alignment and the file's little-endian order holds on any
// host.
DWORD ReadU32(const BYTE* p) { return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24; }

constexpr DWORD FourCC(char a, char b, char c, char d) {
  return DWORD(BYTE(a)) | DWORD(BYTE(b)) << 8 | DWORD(BYTE(c)) << 16 | DWORD(BYTE(d)) << 24;
}

// The FourCC flag is tested first and settles the result, so the masks count only without it. A
// 32-bit RGB layout lacking the alpha flag or the top-byte alpha mask becomes X8R8G8B8.
D3DFORMAT PixelFormatOf(const BYTE* pf) {
  DWORD flags = ReadU32(pf + 4), fourcc = ReadU32(pf + 8), bits = ReadU32(pf + 12);
  DWORD r = ReadU32(pf + 16), g = ReadU32(pf + 20), b = ReadU32(pf + 24), a = ReadU32(pf + 28);
  if (flags & kPfFourCC) {
    if (fourcc == FourCC('D', 'X', 'T', '1')) return D3DFMT_DXT1;
    if (fourcc == FourCC('D', 'X', 'T', '3')) return D3DFMT_DXT3;
    if (fourcc == FourCC('D', 'X', 'T', '5')) return D3DFMT_DXT5;
    // Some writers store the D3DFORMAT number itself in the FourCC field.
    if (fourcc == D3DFMT_A8R8G8B8 || fourcc == D3DFMT_X8R8G8B8) return D3DFORMAT(fourcc);
    return D3DFMT_UNKNOWN;
  }
  if (flags & kPfRgb) {
    if (bits == 32 && r == 0xFF0000 && g == 0xFF00 && b == 0xFF)
      return (flags & kPfAlphaPixels) && a == 0xFF000000u ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    if (bits == 24 && r == 0xFF0000 && g == 0xFF00 && b == 0xFF) return D3DFMT_R8G8B8;
    return D3DFMT_UNKNOWN;
  }
  if ((flags & kPfLuminance) && bits == 8 && !(flags & kPfAlphaPixels)) return D3DFMT_L8;
  return D3DFMT_UNKNOWN;
}

bool Compressed(D3DFORMAT f) { return f == D3DFMT_DXT1 || f == D3DFMT_DXT3 || f == D3DFMT_DXT5; }

// Bytes per 4x4 block for the DXT formats, per pixel for the others.
unsigned BytesPer(D3DFORMAT f) {
  switch (f) {
    case D3DFMT_DXT1: return 8;
    case D3DFMT_DXT3:
    case D3DFMT_DXT5: return 16;
    case D3DFMT_R8G8B8: return 3;
    case D3DFMT_L8: return 1;
    default: return 4;
  }
}

}  // namespace

// Counts levels down to 1x1, each side halving and stopping at 1: 8x2, 4x1, 2x1, 1x1 gives 4.
unsigned FullMipChain(unsigned w, unsigned h) {
  unsigned n = 1;
  while (w > 1 || h > 1) {
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
    ++n;
  }
  return n;
}

bool IsDds(const void* data, size_t size) {
  return data && size >= 4 && ReadU32(static_cast<const BYTE*>(data)) == kMagic;
}

bool ReadDds(const void* data, size_t size, DdsImage* out) {
  if (!IsDds(data, size) || size < 4 + kHeaderSize) return false;
  const BYTE* base = static_cast<const BYTE*>(data);
  const BYTE* h = base + 4;
  if (ReadU32(h) != kHeaderSize || ReadU32(h + 72) != kPixelFormatSize) return false;
  DWORD flags = ReadU32(h + 4);
  DdsImage img;
  img.height = ReadU32(h + 8);
  img.width = ReadU32(h + 12);
  DWORD mips = ReadU32(h + 24);
  DWORD caps2 = ReadU32(h + 108);
  if (img.width == 0 || img.height == 0 || img.width > kMaxDdsSize || img.height > kMaxDdsSize) return false;
  img.format = PixelFormatOf(h + 72);
  if (img.format == D3DFMT_UNKNOWN) return false;
  // DX10 extension headers carry formats this reader does not handle.
  unsigned full = FullMipChain(img.width, img.height);
  // The count is used only when its flag is set and it is nonzero; otherwise there is one level.
  img.levels = (flags & kFlagMipCount) && mips > 0 ? mips : 1;
  if (img.levels > full) return false;
  img.cube = (caps2 & kCaps2Cubemap) != 0;
  unsigned faceCount = 1;
  if (img.cube) {
    if (img.width != img.height) return false;
    faceCount = 0;
    for (int f = 0; f < 6; ++f) {
      img.facePresent[f] = (caps2 & kCaps2FaceBits[f]) != 0;
      faceCount += img.facePresent[f];
    }
    if (faceCount == 0) return false;
  } else {
    img.facePresent[0] = true;
  }
  const bool compressed = Compressed(img.format);
  const unsigned bytes = BytesPer(img.format);
  size_t offset = 4 + kHeaderSize;
  // A cube keeps six entries so the index stays the face number; an absent face is left empty and
  // takes no bytes in the file.
  img.faces.assign(img.cube ? 6 : 1, {});
  for (unsigned f = 0; f < img.faces.size(); ++f) {
    if (!img.facePresent[f]) continue;
    unsigned w = img.width, hh = img.height;
    for (unsigned l = 0; l < img.levels; ++l) {
      DdsLevel lv;
      lv.width = w;
      lv.height = hh;
      // Partial blocks round up: a 10x10 DXT1 level has 3 blocks of 8 bytes per row and 3 rows, 72
      // bytes in all.
      lv.rowBytes = size_t(compressed ? (w + 3) / 4 : w) * bytes;
      lv.rows = compressed ? (hh + 3) / 4 : hh;
      size_t levelBytes = lv.rowBytes * lv.rows;
      // Testing the offset first keeps the subtraction from wrapping.
      if (offset > size || levelBytes > size - offset) return false;
      lv.data = base + offset;
      offset += levelBytes;
      img.faces[f].push_back(lv);
      w = w > 1 ? w / 2 : 1;
      hh = hh > 1 ? hh / 2 : 1;
    }
  }
  *out = std::move(img);
  return true;
}

}  // namespace d3dx9
}  // namespace platform
