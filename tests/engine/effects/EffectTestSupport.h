// Shared by the effect tests: the engine fixture and a writer of tiny 24-bit BMP files.
#pragma once

#include <cstdint>
#include <string>

#include "tests/engine/scene/EngineTestSupport.h"

namespace enginetest {

// A bottom-up 24-bit BMP of one colour (0xRRGGBB).
inline std::string Bmp24(int iWidth, int iHeight, uint32_t uColour) {
  const int iRow = (iWidth * 3 + 3) & ~3;
  const uint32_t uPixels = static_cast<uint32_t>(iRow * iHeight);
  std::string CBytes;
  auto Put = [&CBytes](uint32_t u, int iBytes) {
    for (int i = 0; i < iBytes; ++i) CBytes.push_back(static_cast<char>(u >> (8 * i)));
  };
  CBytes += "BM";
  Put(54 + uPixels, 4);
  Put(0, 4);
  Put(54, 4);
  Put(40, 4);
  Put(static_cast<uint32_t>(iWidth), 4);
  Put(static_cast<uint32_t>(iHeight), 4);
  Put(1, 2);
  Put(24, 2);
  Put(0, 4);
  Put(uPixels, 4);
  Put(2835, 4);
  Put(2835, 4);
  Put(0, 4);
  Put(0, 4);
  for (int y = 0; y < iHeight; ++y) {
    for (int x = 0; x < iWidth; ++x) Put(uColour, 3);
    for (int i = iWidth * 3; i < iRow; ++i) CBytes.push_back('\0');
  }
  return CBytes;
}

}  // namespace enginetest
