// The seams through which the software Direct3D device shows frames in a window.
// PresentToWindow copies an A8R8G8B8 image (rows `pitch` bytes apart) into the window's
// SDL2 surface, scaled to the client area, when the window has a display; headless it only
// counts the frame (the test-control API reads the count and the last size). An unknown or
// destroyed window, null pixels or an empty size are ignored. Call it from the thread that
// created the window (SDL renders on that thread only).
#pragma once

#include <windows.h>

namespace platform {
namespace win32 {

void PresentToWindow(HWND hwnd, const void* pixelsA8R8G8B8, int width, int height, int pitch);

// True when the window is a real SDL2 window on a display.
bool WindowHasDisplay(HWND hwnd);

// A full-screen device takes the window over, as Direct3D does: the window is shown and
// covers the whole display (SDL's desktop full screen; frames keep their shape there, with
// black bars). Headless only the window's state changes. Top-level windows only; call it
// from the thread that created the window.
void ShowFullScreen(HWND hwnd);

}  // namespace win32
}  // namespace platform
