// Tests that run a draw through the compiled code and through the reference paths.
#pragma once

#include <gtest/gtest.h>

#include <d3d9.h>

#include <vector>

#include "platform/testing/D3D9Testing.h"
#include "platform/testing/Testing.h"

namespace mvtest {

// Whether the build has the code generator `enabled` asks about, whatever MV_D3D9_JIT says:
// the tests choose each draw's path.
inline bool JitBuilt(bool (*enabled)()) {
  platform::testing::Inject("d3d9:jit", "wait");
  const bool on = enabled();
  platform::testing::ClearInjected();
  return on;
}

// Clears `target` and runs `draw` in a scene twice, compiled and on the reference paths; the
// two pictures must hold the same pixels. Returns the share of the pixels the draw changed.
template <class Draw>
double SamePixelsCompiledAndNot(IDirect3DDevice9* device, IDirect3DSurface9* target, Draw draw) {
  const D3DCOLOR clear = 0x00203040;
  std::vector<platform::testing::Image> pictures;
  for (const char* mode : {"wait", "off"}) {
    platform::testing::Inject("d3d9:jit", mode);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, clear, 1.0f, 0);
    EXPECT_EQ(D3D_OK, device->BeginScene());
    draw();
    device->EndScene();
    pictures.push_back(platform::testing::ReadSurface(target));
    platform::testing::ClearInjected();
  }
  if (pictures[0].pixels.size() != pictures[1].pixels.size()) {
    ADD_FAILURE() << "the pictures differ in size";
    return 0;
  }
  size_t drawn = 0;
  for (size_t i = 0; i < pictures[0].pixels.size(); ++i) {
    if (pictures[1].pixels[i] != pictures[0].pixels[i]) {
      ADD_FAILURE() << "pixel " << i << ": compiled " << std::hex << pictures[0].pixels[i] << ", reference "
                    << pictures[1].pixels[i];
      return 0;
    }
    drawn += (pictures[0].pixels[i] & 0xFFFFFF) != (clear & 0xFFFFFF);
  }
  return pictures[0].pixels.empty() ? 0 : double(drawn) / double(pictures[0].pixels.size());
}

}  // namespace mvtest
