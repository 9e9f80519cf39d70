// The seam between the software device and the window layer: Present hands each presented
// back buffer to a hook when one is set (tests, or another consumer of frames). Without a
// hook Present shows the back buffer in its window through the window layer (as opaque
// A8R8G8B8, scaled to the client area; a headless window only counts the frame), and a
// device without a window only counts it. Recording keeps the image for read-back.
// The hook runs on the thread that calls Present, inside the call; the frame's pixels are
// valid only during the call. Set it before devices present; setting it is thread-safe.
#pragma once

#include <cstdint>

#include <d3d9types.h>

namespace platform {
namespace d3d9 {

struct PresentedFrame {
  HWND window;          // the override window, else the device window, else the focus window
  UINT width, height;
  D3DFORMAT format;     // the back-buffer format
  UINT pitch;           // bytes per row
  const BYTE* bits;
  const RECT* sourceRect;  // as given to Present (null: the whole back buffer)
  const RECT* destRect;
  uint64_t frameNumber;    // 1 for the first frame of the device
};

// Returns S_OK, or a failure Present reports (a lost window).
typedef HRESULT (*PresentHook)(void* context, const PresentedFrame& frame);
void SetPresentHook(PresentHook hook, void* context);

}  // namespace d3d9
}  // namespace platform
