// loading_bar: one redraw of the loading bar (the loading picture, the bar, a present) on a
// 640x480 engine device without a window, 50 times, on all threads (MV_D3D9_THREADS, else
// the machine's processors) and on one. Prints the median and the best milliseconds.
#include <d3d9.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "engine/core/D3DEnumeration.h"
#include "engine/core/mvcore.h"
#include "framework/common/MVException.h"
#include "platform/testing/Testing.h"
#include "player/LoadingBar.h"
#include "resources/Resources.h"
#include "tests/engine/core/CoreTestSupport.h"

namespace {

// Milliseconds of each redraw: a bar that has just begun draws at its first message.
std::vector<double> Redraws() {
  std::vector<double> ms;
  for (int i = 0; i < 50; ++i) {
    CLoadingBar CBar;
    CBar.Begin(158);
    const auto t0 = std::chrono::steady_clock::now();
    CBar.Step();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms;
}

}  // namespace

int main() {
  MVRegisterProgramResources();
  vantor::Core& CCore = *vantor::Core::GetInstance();
  vantor::D3DDeviceCombo CCombo;
  const vantor::D3DDisplaySettings CSettings = coretest::WindowedSettings(CCombo, 640, 480);
  if (FAILED(CCore.MVPREINIT(nullptr)) || FAILED(CCore.MVCreateDevice(nullptr, CSettings))) {
    std::fprintf(stderr, "loading_bar: no device\n");
    return 1;
  }
  std::vector<double> all;
  try {
    all = Redraws();
  } catch (const Morvek::Data::Exceptions::CMVException& e) {
    std::fprintf(stderr, "loading_bar: %s\n", e.What());
    return 1;
  }
  platform::testing::Inject("d3d9:threads", "1");
  const std::vector<double> one = Redraws();
  platform::testing::ClearInjected();
  CCore.MVRelease();
  std::printf("loading_bar one thread: %.3f ms (median)\n", one[one.size() / 2]);
  std::printf("loading_bar one thread: %.3f ms (best)\n", one.front());
  std::printf("loading_bar: %.3f ms (median)\n", all[all.size() / 2]);
  std::printf("loading_bar: %.3f ms (best)\n", all.front());
  return 0;
}
