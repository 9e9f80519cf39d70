// Timers over the layer's clock (real or manual): GetTickCount, timeGetTime, Sleep and
// the performance counter.
#include <mmsystem.h>
#include <windows.h>

#include "platform/common/Hooks.h"

namespace {
// The counter ticks in 100 ns steps, a frequency Windows reports on many machines.
const LONGLONG kCounterFrequency = 10000000;
}  // namespace

extern "C" {

DWORD WINAPI GetTickCount(void) {
  return static_cast<DWORD>(platform::detail::ClockNanos() / 1000000ull);
}

DWORD WINAPI timeGetTime(void) { return GetTickCount(); }

MMRESULT WINAPI timeBeginPeriod(UINT uPeriod) { return uPeriod == 0 ? TIMERR_NOCANDO : TIMERR_NOERROR; }

MMRESULT WINAPI timeEndPeriod(UINT uPeriod) { return uPeriod == 0 ? TIMERR_NOCANDO : TIMERR_NOERROR; }

void WINAPI Sleep(DWORD dwMilliseconds) {
  platform::detail::ClockSleep(static_cast<uint64_t>(dwMilliseconds) * 1000000ull);
}

BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency) {
  if (!lpFrequency) return FALSE;
  lpFrequency->QuadPart = kCounterFrequency;
  return TRUE;
}

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount) {
  if (!lpPerformanceCount) return FALSE;
  uint32_t code = 0;
  if (platform::detail::TakeFault("QueryPerformanceCounter", &code)) {
    SetLastError(code);
    return FALSE;
  }
  lpPerformanceCount->QuadPart = static_cast<LONGLONG>(platform::detail::ClockNanos() / 100ull);
  return TRUE;
}

}  // extern "C"
