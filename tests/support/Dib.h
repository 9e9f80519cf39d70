// The header of an uncompressed 24-bit bottom-up frame, as the capture writes its frames.
#pragma once

#include <vfw.h>

namespace testsupport {

inline BITMAPINFOHEADER Dib24(int w, int h) {
  BITMAPINFOHEADER b = {};
  b.biSize = sizeof(b);
  b.biWidth = w;
  b.biHeight = h;
  b.biPlanes = 1;
  b.biBitCount = 24;
  b.biCompression = BI_RGB;
  b.biSizeImage = w * h * 3;
  return b;
}

}  // namespace testsupport
