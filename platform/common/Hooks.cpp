#include "platform/common/Hooks.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/common/HooksState.h"

namespace platform {
namespace detail {

HookState& State() {
  // Never destroyed: threads and exit-time destructors may still reach the hooks.
  static HookState* state = new HookState;
  return *state;
}

bool TakeFault(const char* function, uint32_t* code) {
  HookState& s = State();
  if (!s.anyFault.load(std::memory_order_acquire)) return false;
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.faults.find(function);
  if (it == s.faults.end()) return false;
  if (it->second.skip > 0) {
    --it->second.skip;
    return false;
  }
  if (code) *code = it->second.code;
  if (it->second.count > 0 && --it->second.count == 0) s.faults.erase(it);
  if (s.faults.empty()) s.anyFault.store(false, std::memory_order_release);
  return true;
}

uint64_t ClockNanos() {
  HookState& s = State();
  if (s.manualClock.load(std::memory_order_acquire)) return s.manualNanos.load(std::memory_order_acquire);
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

bool ManualClockOn() { return State().manualClock.load(std::memory_order_acquire); }

void ClockSleep(uint64_t nanos) {
  HookState& s = State();
  if (!s.manualClock.load(std::memory_order_acquire)) {
    std::this_thread::sleep_for(std::chrono::nanoseconds(nanos));
    return;
  }
  std::unique_lock<std::mutex> lock(s.mutex);
  if (s.sleepAdvances) {
    s.manualNanos.fetch_add(nanos);
    s.clockMoved.notify_all();
    return;
  }
  const uint64_t deadline = s.manualNanos.load() + nanos;
  s.clockMoved.wait(lock, [&] { return !s.manualClock.load() || s.manualNanos.load() >= deadline; });
}

bool TakeAnswer(const std::string& kind, std::string* answer) {
  HookState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.answers.find(kind);
  if (it == s.answers.end() || it->second.empty()) return false;
  if (answer) *answer = it->second.front();
  it->second.pop_front();
  return true;
}

void Record(const std::string& kind, const std::string& text) {
  HookState& s = State();
  if (!s.recording.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(s.mutex);
  s.records.push_back({kind, text});
}

bool Lookup(const std::string& name, std::string* value) {
  HookState& s = State();
  if (!s.anyRecord.load(std::memory_order_acquire)) return false;
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.injected.find(name);
  if (it == s.injected.end()) return false;
  if (value) *value = it->second;
  return true;
}

}  // namespace detail
}  // namespace platform
