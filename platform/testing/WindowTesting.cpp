/*
 * Copies what a window's SDL renderer holds into a caller's vector, after checking that the window
 * exists and has a renderer.
 */
#include "platform/testing/WindowTesting.h"

#include <SDL2/SDL.h>

#include <mutex>

#include "platform/win32/UiInternal.h"

namespace platform {
namespace testing {

bool WindowPixels(HWND hwnd, std::vector<uint32_t>* pixels, int* width, int* height) {
  win32::WindowPtr w = win32::FindWindowObject(hwnd);
  if (!w) return false;
  std::lock_guard<std::mutex> lock(win32::UiMutex());
  if (!w->sdlWindow || !w->sdlRenderer) return false;
  int wi = 0, he = 0;
  if (SDL_GetRendererOutputSize(w->sdlRenderer, &wi, &he) != 0 || wi <= 0 || he <= 0) return false;
  pixels->assign(size_t(wi) * size_t(he), 0);
  // The pitch is four bytes per pixel without row padding, matching the vector's layout. If the
  // read fails, *pixels has already been resized and zeroed, but *width and *height are unchanged.
  if (SDL_RenderReadPixels(w->sdlRenderer, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels->data(), wi * 4) != 0)
    return false;
  *width = wi;
  *height = he;
  return true;
}

}  // namespace testing
}  // namespace platform
