/*
 * Writes the process-wide state that steers the layer under test: faults, manual clock, scripted
 * answers, recorded events and injected values. It all lives in the one object State() returns.
 * The containers are touched under its mutex, while the flags and the clock value are atomics that
 * can be read without it. Changes to the clock also notify clockMoved, so that threads waiting on
 * it look at the time again.
 */
#include "platform/testing/Testing.h"

#include "platform/common/HooksState.h"

namespace platform {
namespace testing {

using detail::State;

void Reset() {
  State().recording.store(true, std::memory_order_release);
  ClearFaults();
  // The default argument also turns sleepAdvances off. manualNanos keeps its value, so a test that
  // needs a known start time calls SetClockNanos.
  UseManualClock(false);
  auto& s = State();
  {
    // The lock covers just this block because ClearFaults, UseManualClock and ClearInjected lock
    // the same non-recursive mutex; calling them while holding it would deadlock.
    std::lock_guard<std::mutex> lock(s.mutex);
    s.answers.clear();
    s.records.clear();
  }
  ClearInjected();
}

void FailNext(const std::string& function, int count, uint32_t code, int skip) {
  auto& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  detail::Fault f;
  f.skip = skip;
  f.count = count;
  f.code = code;
  // Replaces an earlier fault for the same function, including whatever was left of its counts.
  s.faults[function] = f;
  // Set after the entry is stored and still under the lock, so a thread that sees the flag and
  // then locks finds the fault.
  s.anyFault.store(true, std::memory_order_release);
}

void ClearFaults() {
  auto& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.faults.clear();
  s.anyFault.store(false, std::memory_order_release);
}

void UseManualClock(bool on, bool sleepAdvances) {
  auto& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.sleepAdvances = sleepAdvances;
  s.manualClock.store(on, std::memory_order_release);
  s.clockMoved.notify_all();
}

void SetSleepAdvancesClock(bool on) {
  auto& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.sleepAdvances = on;
}

void SetClockNanos(uint64_t nanos) {
  auto& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.manualNanos.store(nanos);
  s.clockMoved.notify_all();
}

void AdvanceClockNanos(uint64_t nanos) {
  auto& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.manualNanos.fetch_add(nanos);
  s.clockMoved.notify_all();
}

// One millisecond is 1,000,000 ns: 16 ms moves the clock by 16,000,000.
void AdvanceClockMs(uint64_t ms) { AdvanceClockNanos(ms * 1000000ull); }

uint64_t ClockNanos() { return State().manualNanos.load(); }

void QueueAnswer(const std::string& kind, const std::string& answer) {
  auto& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.answers[kind].push_back(answer);
}

std::vector<std::pair<std::string, std::string>> Records() {
  auto& s = State();
  s.recording.store(true, std::memory_order_release);
  std::lock_guard<std::mutex> lock(s.mutex);
  // The copy is made before the lock is released, so the caller's list does not change as new
  // events arrive.
  return s.records;
}

std::vector<std::string> Records(const std::string& kind) {
  auto& s = State();
  s.recording.store(true, std::memory_order_release);
  std::lock_guard<std::mutex> lock(s.mutex);
  std::vector<std::string> out;
  for (const auto& r : s.records)
    if (r.first == kind) out.push_back(r.second);
  return out;
}

void ClearRecords() {
  auto& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.records.clear();
}

void Inject(const std::string& name, const std::string& value) {
  auto& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.injected[name] = value;
  // anyRecord belongs to the injected values, not to the events in `records`; ClearRecords leaves
  // it alone.
  s.anyRecord.store(true, std::memory_order_release);
}

void ClearInjected() {
  auto& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.injected.clear();
  s.anyRecord.store(false, std::memory_order_release);
}

}  // namespace testing
}  // namespace platform
