// What a real (SDL) window shows, for tests of frame presentation: the pixels of the
// window's drawing surface after the last frame reached it. Only tests include it.
// False for a headless, unknown or destroyed window, or one no frame reached yet. Call it
// from the thread that created the window (SDL reads on that thread only).
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

namespace platform {
namespace testing {

// The window's client area as A8R8G8B8 values, row by row.
bool WindowPixels(HWND hwnd, std::vector<uint32_t>* pixels, int* width, int* height);

}  // namespace testing
}  // namespace platform
