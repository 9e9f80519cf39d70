// Test-control API of the platform layer. Only tests and benchmarks include it; the
// product reaches the same state through platform/common/Hooks.h.
//
// Everything here is global to the process. Call Reset() between tests (the fixture
// platform::testing::Scope does it on construction and destruction).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform {
namespace testing {

// Restores the default: no faults, the real clock, no answers, no records, nothing injected.
void Reset();

// Fault injection: the next `count` calls of `function` (after `skip` successful ones) fail
// with `code`; count 0 makes every later call fail until ClearFaults.
void FailNext(const std::string& function, int count, uint32_t code, int skip = 0);
void ClearFaults();

// The manual clock. While it is on, timeGetTime, GetTickCount, QueryPerformanceCounter,
// Sleep and the sound play cursor read it. `sleepAdvances` makes Sleep advance the clock
// by its own duration instead of waiting for AdvanceClockMs (single-threaded loops).
void UseManualClock(bool on, bool sleepAdvances = false);
void SetSleepAdvancesClock(bool on);
void SetClockNanos(uint64_t nanos);
void AdvanceClockNanos(uint64_t nanos);
void AdvanceClockMs(uint64_t ms);
uint64_t ClockNanos();

// Scripted answers, consumed in order per kind (for example "msgbox", "dialog:144",
// "compressor").
void QueueAnswer(const std::string& kind, const std::string& answer);

// Events the layer recorded (message boxes shown, calls made), oldest first. Recording
// starts with the first Reset() or Records() call of the process.
std::vector<std::pair<std::string, std::string>> Records();
std::vector<std::string> Records(const std::string& kind);
void ClearRecords();

// Synthetic records read by the layer in place of the machine's own (system information,
// registry values); ClearInjected restores the machine's.
void Inject(const std::string& name, const std::string& value);
void ClearInjected();

// RAII reset around one test.
struct Scope {
  Scope() { Reset(); }
  ~Scope() { Reset(); }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
};

}  // namespace testing
}  // namespace platform
