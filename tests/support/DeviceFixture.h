// A software Direct3D 9 device for tests: the default runtime, recording on, an 8x8
// A8R8G8B8 back buffer with a D24S8 automatic depth buffer (windowed, no window) unless
// the test asks for other present parameters. Released at the end of the test.
#pragma once

#include <gtest/gtest.h>

#include <d3d9.h>

#include "platform/testing/D3D9Testing.h"
#include "platform/testing/Testing.h"

namespace mvtest {

inline D3DPRESENT_PARAMETERS WindowedParameters(UINT width = 8, UINT height = 8,
                                                D3DFORMAT depth = D3DFMT_D24S8) {
  D3DPRESENT_PARAMETERS p = {};
  p.BackBufferWidth = width;
  p.BackBufferHeight = height;
  p.BackBufferFormat = D3DFMT_A8R8G8B8;
  p.SwapEffect = D3DSWAPEFFECT_DISCARD;
  p.Windowed = TRUE;
  p.EnableAutoDepthStencil = depth != D3DFMT_UNKNOWN;
  p.AutoDepthStencilFormat = depth;
  p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  return p;
}

class DeviceFixture : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(CreateDevice(WindowedParameters())); }
  void TearDown() override { ReleaseDevice(); }

  void CreateDevice(D3DPRESENT_PARAMETERS params,
                    DWORD flags = D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE) {
    ReleaseDevice();
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(nullptr, d3d);
    ASSERT_EQ(D3D_OK, d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, flags, &params, &device));
    ASSERT_EQ(D3D_OK, device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer));
  }
  void ReleaseDevice() {
    if (backBuffer) backBuffer->Release();
    if (device) device->Release();
    if (d3d) d3d->Release();
    backBuffer = nullptr;
    device = nullptr;
    d3d = nullptr;
  }

  platform::testing::Scope scope;
  platform::testing::D3D9Scope d3d9Scope;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;
  IDirect3DSurface9* backBuffer = nullptr;
};

}  // namespace mvtest
