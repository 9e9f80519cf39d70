// Present without a hook: the back buffer reaches the device's window through the window
// layer (shown on a real SDL window, counted on a headless one); nothing waits headless.
#include <gtest/gtest.h>

#include <windows.h>

#include <d3d9.h>

#include <vector>

#include "platform/testing/D3D9Testing.h"
#include "platform/testing/Testing.h"
#include "platform/testing/UiTesting.h"
#include "platform/testing/WindowTesting.h"
#include "tests/support/DeviceFixture.h"

namespace {

namespace pt = platform::testing;

// Sends frames drawn with two Clear calls through Present and asks the window layer what arrived.
// Each test chooses the window mode first, then makes a window, then a device bound to it, because
// the later steps depend on the earlier ones. The first test compares the window's pixels with
// Expected; the second covers windows that hold no pixels, an override window and a device without
// a window. The fixture keeps the device between these steps, and TearDown releases it and
// restores headless mode.
class PresentWindow : public ::testing::Test {
 protected:
  // The scopes are members, so they are still alive here while the device and then its parent
  // object are released.
  void TearDown() override {
    if (device) device->Release();
    if (d3d) d3d->Release();
    pt::UseSdlWindows("");
    pt::ForceHeadlessWindows(true);
  }
  // Width and height mean the client area; AdjustWindowRect adds the frame around it. A second
  // call registers the same class name again, which fails, and the class from the first call
  // serves.
  HWND MakeWindow(int width, int height) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "PresentWindow";
    RegisterClassExA(&wc);
    RECT rc{0, 0, width, height};
    AdjustWindowRect(&rc, WS_OVERLAPPEDWINDOW, FALSE);
    HWND hwnd = CreateWindowExA(0, "PresentWindow", "frames", WS_OVERLAPPEDWINDOW, 0, 0, rc.right - rc.left,
                                rc.bottom - rc.top, nullptr, nullptr, nullptr, nullptr);
    if (hwnd) ShowWindow(hwnd, SW_SHOW);
    return hwnd;
  }
  void MakeDevice(HWND hwnd, UINT width, UINT height) {
    if (device) device->Release();
    if (d3d) d3d->Release();
    // Nulled before the next step can fail, or TearDown would release the old device a second
    // time.
    device = nullptr;
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(nullptr, d3d);
    D3DPRESENT_PARAMETERS p = mvtest::WindowedParameters(width, height);
    p.hDeviceWindow = hwnd;
    ASSERT_EQ(D3D_OK, d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device));
  }
  // A frame whose back buffer alpha is 0: the window must show it opaque.
  void DrawFrame() {
    ASSERT_EQ(D3D_OK, device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00336699u, 1.0f, 0));
    D3DRECT r = {2, 1, 6, 4};
    ASSERT_EQ(D3D_OK, device->Clear(1, &r, D3DCLEAR_TARGET, 0x10FF8000u, 1.0f, 0));
  }
  // Both colours carry alpha FF although DrawFrame clears with 00 and 10. The block is half open:
  // 4 by 3 pixels.
  static uint32_t Expected(int x, int y) { return x >= 2 && x < 6 && y >= 1 && y < 4 ? 0xFFFF8000u : 0xFF336699u; }

  pt::Scope scope;
  pt::D3D9Scope d3d9Scope;
  pt::UiScope ui;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;
};

TEST_F(PresentWindow, FramesReachARealWindowOpaque) {
  pt::ForceHeadlessWindows(false);
  // The second driver is tried only if the first is refused; the test skips when both are.
  if (!pt::UseSdlWindows("dummy") && !pt::UseSdlWindows("offscreen"))
    GTEST_SKIP() << "SDL has no display-free video driver here";
  HWND hwnd = MakeWindow(16, 12);
  ASSERT_NE(nullptr, hwnd);
  ASSERT_NO_FATAL_FAILURE(MakeDevice(hwnd, 16, 12));
  DrawFrame();
  ASSERT_EQ(D3D_OK, device->Present(nullptr, nullptr, nullptr, nullptr));
  int w = 0, h = 0;
  EXPECT_EQ(1u, pt::PresentedFrames(hwnd, &w, &h));
  EXPECT_EQ(16, w);
  EXPECT_EQ(12, h);
  std::vector<uint32_t> shown;
  ASSERT_TRUE(pt::WindowPixels(hwnd, &shown, &w, &h));
  ASSERT_EQ(16, w);
  ASSERT_EQ(12, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ASSERT_EQ(Expected(x, y), shown[size_t(y) * w + x]) << x << "," << y;
  DestroyWindow(hwnd);
  // A destroyed window does not fail the frame.
  EXPECT_EQ(D3D_OK, device->Present(nullptr, nullptr, nullptr, nullptr));
}

TEST_F(PresentWindow, HeadlessWindowsCountFramesAndWindowlessDevicesPresentToo) {
  pt::ForceHeadlessWindows(true);
  HWND hwnd = MakeWindow(8, 8);
  ASSERT_NE(nullptr, hwnd);
  ASSERT_NO_FATAL_FAILURE(MakeDevice(hwnd, 8, 8));
  DrawFrame();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(D3D_OK, device->Present(nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(3u, pt::PresentedFrames(hwnd));
  std::vector<uint32_t> shown;
  int w = 0, h = 0;
  EXPECT_FALSE(pt::WindowPixels(hwnd, &shown, &w, &h));
  // The override window takes the frame; a device without any window only counts it.
  HWND other = MakeWindow(8, 8);
  ASSERT_EQ(D3D_OK, device->Present(nullptr, nullptr, other, nullptr));
  EXPECT_EQ(1u, pt::PresentedFrames(other));
  EXPECT_EQ(3u, pt::PresentedFrames(hwnd));
  // This replaces the device, so the frame count below starts again and reads 1 rather than 5.
  ASSERT_NO_FATAL_FAILURE(MakeDevice(nullptr, 8, 8));
  DrawFrame();
  EXPECT_EQ(D3D_OK, device->Present(nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(1u, pt::FrameCount(device));
}

}  // namespace
