// LoadImageA over the program's resource table (resourcetable.h).
// Bitmaps (IMAGE_BITMAP) are RT_BITMAP resources holding a device-independent bitmap as
// Windows stores it (BITMAPINFOHEADER, colour table, bits; a leading BITMAPFILEHEADER is
// accepted too): 1, 4, 8, 24 and 32 bits per pixel, BI_RGB, bottom-up or top-down. The GDI
// subset has no palettes, so every bitmap becomes a 24-bit DIB section (32-bit stays 32-bit);
// a size other than 0 scales it to that size (nearest pixel). The bitmap carries its
// resource name as its tag (GdiObjects.h), so records of message boxes can tell which
// picture they showed.
// Icons and cursors (IMAGE_ICON, IMAGE_CURSOR) are RT_GROUP_ICON / RT_GROUP_CURSOR
// resources holding an icon file; nothing draws them, so the handle is a token that stays the
// same for one resource (DestroyIcon accepts it).
// Failure: NULL with GetLastError set: ERROR_RESOURCE_NAME_NOT_FOUND or
// ERROR_RESOURCE_TYPE_NOT_FOUND for a missing resource, ERROR_INVALID_DATA for bytes that are
// no bitmap or icon of the forms above, ERROR_INVALID_PARAMETER for other image types or
// flags (LR_LOADFROMFILE: the program loads files through its own streams). The fault
// "LoadImageA" makes it fail on demand.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/GdiObjects.h"
#include "platform/win32/Kernel.h"

namespace {

uint32_t Read32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t Read16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

bool Fail(DWORD code) {
  SetLastError(code);
  return false;
}

std::string TagOf(LPCSTR name) {
  if (IS_INTRESOURCE(name)) return std::to_string(static_cast<unsigned>(reinterpret_cast<uintptr_t>(name)));
  return name;
}

// Pixels of a device-independent bitmap, decoded to B, G, R (and A for 32 bits) rows from
// the top.
struct Decoded {
  int width = 0;
  int height = 0;
  int bytesPerPixel = 3;
  std::vector<unsigned char> pixels;  // top-down, tightly packed
};

bool DecodeDib(const unsigned char* data, size_t size, Decoded* out) {
  if (size >= 14 && data[0] == 'B' && data[1] == 'M') {
    // A whole .bmp file: the offset to the bits counts from the file's start.
    const uint32_t offBits = Read32(data + 10);
    data += 14;
    size -= 14;
    if (offBits < 14 || offBits - 14 > size) return Fail(ERROR_INVALID_DATA);
  }
  if (size < 40) return Fail(ERROR_INVALID_DATA);
  const uint32_t headerSize = Read32(data);
  const int32_t width = static_cast<int32_t>(Read32(data + 4));
  const int32_t rawHeight = static_cast<int32_t>(Read32(data + 8));
  const uint16_t planes = Read16(data + 12);
  const uint16_t bits = Read16(data + 14);
  const uint32_t compression = Read32(data + 16);
  uint32_t colours = Read32(data + 32);
  if (headerSize < 40 || headerSize > size || planes != 1 || compression != BI_RGB) return Fail(ERROR_INVALID_DATA);
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return Fail(ERROR_INVALID_DATA);
  // 16384 on a side, as the DIB sections of the GDI subset.
  const bool topDown = rawHeight < 0;
  const int64_t height = topDown ? -static_cast<int64_t>(rawHeight) : rawHeight;
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return Fail(ERROR_INVALID_DATA);
  if (bits <= 8) {
    if (colours == 0) colours = 1u << bits;
    if (colours > (1u << bits)) return Fail(ERROR_INVALID_DATA);
  } else {
    colours = 0;
  }
  const size_t paletteBytes = static_cast<size_t>(colours) * 4;
  if (paletteBytes > size - headerSize) return Fail(ERROR_INVALID_DATA);
  const unsigned char* palette = data + headerSize;
  const size_t stride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
  const size_t bitsOffset = headerSize + paletteBytes;
  if (stride * static_cast<size_t>(height) > size - bitsOffset) return Fail(ERROR_INVALID_DATA);
  const unsigned char* rows = data + bitsOffset;

  out->width = width;
  out->height = static_cast<int>(height);
  out->bytesPerPixel = bits == 32 ? 4 : 3;
  out->pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * out->bytesPerPixel, 0);
  for (int y = 0; y < out->height; ++y) {
    const unsigned char* src = rows + stride * static_cast<size_t>(topDown ? y : out->height - 1 - y);
    unsigned char* dst = out->pixels.data() + static_cast<size_t>(y) * width * out->bytesPerPixel;
    for (int x = 0; x < width; ++x, dst += out->bytesPerPixel) {
      if (bits >= 24) {
        memcpy(dst, src + static_cast<size_t>(x) * (bits / 8), bits / 8);
        continue;
      }
      const unsigned bitPos = static_cast<unsigned>(x) * bits;
      const unsigned byte = src[bitPos / 8];
      const unsigned index = (byte >> (8 - bits - bitPos % 8)) & ((1u << bits) - 1);
      // An index past the colour table reads as black, as GDI draws it.
      if (index < colours) memcpy(dst, palette + index * 4, 3);
    }
  }
  return true;
}

HBITMAP MakeBitmap(const Decoded& image, int cx, int cy) {
  const int width = cx > 0 ? cx : image.width;
  const int height = cy > 0 ? cy : image.height;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down, like the decoded rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = static_cast<WORD>(image.bytesPerPixel * 8);
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap) return nullptr;
  const size_t bpp = static_cast<size_t>(image.bytesPerPixel);
  const size_t stride = ((static_cast<size_t>(width) * bpp * 8 + 31) / 32) * 4;
  for (int y = 0; y < height; ++y) {
    const int sy = static_cast<int>(static_cast<int64_t>(y) * image.height / height);
    unsigned char* dst = static_cast<unsigned char*>(bits) + stride * static_cast<size_t>(y);
    for (int x = 0; x < width; ++x) {
      const int sx = static_cast<int>(static_cast<int64_t>(x) * image.width / width);
      memcpy(dst + static_cast<size_t>(x) * bpp,
             image.pixels.data() + (static_cast<size_t>(sy) * image.width + sx) * bpp, bpp);
    }
  }
  return bitmap;
}

// An icon or cursor file: reserved 0, type 1 (icon) or 2 (cursor), at least one entry, the
// directory inside the data.
bool ValidIconFile(const unsigned char* data, size_t size, uint16_t type) {
  if (size < 6 || Read16(data) != 0 || Read16(data + 2) != type) return false;
  const uint16_t count = Read16(data + 4);
  return count > 0 && 6 + static_cast<size_t>(count) * 16 <= size;
}

HANDLE IconToken(HRSRC resource) {
  static std::mutex* mutex = new std::mutex;
  static auto* tokens = new std::map<HRSRC, uintptr_t>;
  std::lock_guard<std::mutex> lock(*mutex);
  auto it = tokens->find(resource);
  if (it == tokens->end()) it = tokens->emplace(resource, 0x7D000000u + 4 * (tokens->size() + 1)).first;
  return reinterpret_cast<HANDLE>(it->second);
}

bool ResourceBytes(HINSTANCE instance, LPCSTR name, LPCSTR type, HRSRC* found, const unsigned char** data,
                   size_t* size) {
  HRSRC resource = FindResourceA(instance, name, type);
  if (!resource) return false;  // FindResourceA set the error
  HGLOBAL loaded = LoadResource(instance, resource);
  if (!loaded) return false;
  *data = static_cast<const unsigned char*>(LockResource(loaded));
  *size = SizeofResource(instance, resource);
  *found = resource;
  return *data != nullptr || Fail(ERROR_RESOURCE_DATA_NOT_FOUND);
}

}  // namespace

extern "C" {

HANDLE WINAPI LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT flags) {
  if (platform::win32::InjectedFailure("LoadImageA", ERROR_RESOURCE_NAME_NOT_FOUND)) return nullptr;
  if (!name || (flags & LR_LOADFROMFILE) || cx < 0 || cy < 0 || cx > 16384 || cy > 16384) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HRSRC resource = nullptr;
  const unsigned char* data = nullptr;
  size_t size = 0;
  switch (type) {
    case IMAGE_BITMAP: {
      if (!ResourceBytes(instance, name, RT_BITMAP, &resource, &data, &size)) return nullptr;
      Decoded image;
      if (!DecodeDib(data, size, &image)) return nullptr;
      HBITMAP bitmap = MakeBitmap(image, cx, cy);
      if (bitmap) platform::win32::SetBitmapTag(bitmap, TagOf(name));
      return bitmap;
    }
    case IMAGE_ICON:
    case IMAGE_CURSOR: {
      const bool icon = type == IMAGE_ICON;
      if (!ResourceBytes(instance, name, icon ? RT_GROUP_ICON : RT_GROUP_CURSOR, &resource, &data, &size))
        return nullptr;
      if (!ValidIconFile(data, size, icon ? 1 : 2)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
      }
      return IconToken(resource);
    }
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
}

}  // extern "C"
