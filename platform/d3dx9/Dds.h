// DDS reader of the D3DX layer (stb_image reads no DDS). Internal to platform/d3dx9.
// Handles 2D textures and cube maps (all six faces or some; absent faces are reported as
// absent), A8R8G8B8, X8R8G8B8, R8G8B8, L8 and DXT1/3/5, with their mip chains.
// Checks the magic, the header sizes, the dimensions (at most kMaxDdsSize a side), the mip
// count against the full chain, and that every level of every face lies inside the data.
// Pure function over caller-owned memory; the result points into that memory.
#pragma once

#include <d3d9.h>

#include <cstddef>
#include <vector>

namespace platform {
namespace d3dx9 {

constexpr unsigned kMaxDdsSize = 8192;

struct DdsLevel {
  const BYTE* data = nullptr;
  size_t rowBytes = 0;  // bytes of one row of pixels or blocks in the file
  unsigned rows = 0;    // rows of pixels or of blocks
  unsigned width = 0, height = 0;
};

struct DdsImage {
  unsigned width = 0, height = 0, levels = 0;
  D3DFORMAT format = D3DFMT_UNKNOWN;
  bool cube = false;
  bool facePresent[6] = {false, false, false, false, false, false};
  // [face][level]; 2D images have one face.
  std::vector<std::vector<DdsLevel>> faces;
};

bool IsDds(const void* data, size_t size);
// False for anything that is not a complete, supported DDS file.
bool ReadDds(const void* data, size_t size, DdsImage* out);
// The levels of a full mip chain for a w x h top level, down to 1 x 1.
unsigned FullMipChain(unsigned w, unsigned h);

}  // namespace d3dx9
}  // namespace platform
