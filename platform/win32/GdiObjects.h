// Internal to the layer: what other parts of it need from the GDI objects (the resource
// table making bitmaps of the program's images, the picture object drawing into a
// context, the window paints, the test-control API).
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {
namespace win32 {

// Pixels of the bitmap selected into a memory context. `bits` stays valid while that
// bitmap lives and stays selected.
struct DcSurface {
  uint8_t* bits = nullptr;
  int width = 0;
  int height = 0;
  int bitsPerPixel = 0;
  size_t stride = 0;
  bool topDown = true;
  uint8_t* Row(int y) const { return bits + stride * static_cast<size_t>(topDown ? y : height - 1 - y); }
};
bool GetDcSurface(HDC hdc, DcSurface* out);

// A name carried by a bitmap (the resource number it was loaded from), so that records of
// message boxes can tell which picture a box showed. Empty when there is none.
std::string BitmapTag(HANDLE bitmap);
void SetBitmapTag(HANDLE bitmap, const std::string& tag);

// The font file a GDI font was resolved to; empty for a handle that
// is no font.
std::string FontFileOf(HGDIOBJ font);

// A device context drawing into a 32-bit top-down bitmap of its own (window paints);
// DeleteDC frees both.
HDC CreateSurfaceDC(int width, int height);

}  // namespace win32
}  // namespace platform
