// The state behind Hooks.h, shared with the test-control API. Internal to the layer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace platform {
namespace detail {

struct Fault {
  int skip = 0;       // calls that still succeed before the first failure
  int count = 0;      // failures left; 0 means every call from now on
  uint32_t code = 0;  // the error the failing call reports
};

struct HookState {
  std::mutex mutex;
  std::condition_variable clockMoved;
  std::atomic<bool> anyFault{false};
  std::map<std::string, Fault> faults;
  std::atomic<bool> manualClock{false};
  std::atomic<uint64_t> manualNanos{0};
  bool sleepAdvances = false;
  std::map<std::string, std::deque<std::string>> answers;
  // Records are kept only once a test has touched the API, so the player never grows them.
  std::atomic<bool> recording{false};
  std::vector<std::pair<std::string, std::string>> records;
  std::atomic<bool> anyRecord{false};
  std::map<std::string, std::string> injected;
};

HookState& State();

}  // namespace detail
}  // namespace platform
