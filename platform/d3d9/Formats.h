// Pixel formats of the software device: sizes and layouts, and texel decode and encode
// (colour formats, DXT1 to DXT5 blocks, depth-stencil formats). Pure functions.
#pragma once

#include <d3d9types.h>

namespace platform {
namespace d3d9 {

struct FormatInfo {
  D3DFORMAT format;
  const char* name;
  unsigned bytes;  // per pixel, or per 4x4 block for compressed formats
  bool compressed;
  bool depth;
  unsigned depthBits;
  unsigned stencilBits;
  bool renderTarget;  // usable as a colour render target
  bool texture;       // usable as a texture (or depth surface, for depth formats)
};

// The table entry of `format`, or null for formats the device does not store.
const FormatInfo* FindFormat(D3DFORMAT format);
const char* FormatName(D3DFORMAT format);

// Bytes of one row of pixels (or of blocks) as the device lays it out: the packed size
// rounded to 4 bytes, plus padding for uncompressed formats (Limits.h kPitchPadding).
unsigned RowPitch(const FormatInfo& info, unsigned width);
// Rows of storage: the height, or the number of block rows.
unsigned RowCount(const FormatInfo& info, unsigned height);
// Bytes of the packed pixels of one row (without padding).
unsigned PackedRowBytes(const FormatInfo& info, unsigned width);

struct Color4 {
  float r, g, b, a;
};

Color4 ColorFromD3DCOLOR(D3DCOLOR c);
// Rounds to nearest and clamps to 0..1 per channel.
D3DCOLOR D3DCOLORFromColor(const Color4& c);

// Decode or encode one pixel of an uncompressed colour format; false for other formats.
// Formats without alpha decode alpha as 1; L8 decodes to grey.
bool DecodePixel(D3DFORMAT format, const BYTE* src, Color4* out);
bool EncodePixel(D3DFORMAT format, const Color4& c, BYTE* dst);

// One 4x4 block of DXT1..DXT5 to 16 A8R8G8B8 texels, row by row.
bool DecodeBlock(D3DFORMAT format, const BYTE* block, D3DCOLOR out[16]);

// Reads the pixel at (x, y) of surface memory in any colour format the device stores
// (compressed included).
bool ReadTexel(D3DFORMAT format, const BYTE* bits, unsigned pitch, unsigned x, unsigned y, Color4* out);

// Depth-stencil pixels: z in 0..1. Writes only the parts asked for.
bool EncodeDepthStencil(D3DFORMAT format, float z, DWORD stencil, bool writeDepth, bool writeStencil, BYTE* dst);
bool DecodeDepthStencil(D3DFORMAT format, const BYTE* src, float* z, DWORD* stencil);

bool IsDisplayFormat(D3DFORMAT format);

}  // namespace d3d9
}  // namespace platform
