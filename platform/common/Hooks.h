// Seams between the platform layer and its test-control API (platform/testing/Testing.h).
// Internal to the layer: only platform/ sources and platform/testing include it.
//
// In the player nothing sets these, so each costs one branch on an atomic flag.
// Every function is safe to call from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace platform {
namespace detail {

// Fault injection. Returns true when the next call of `function` is to fail, and then
// stores the code the test chose in *code (when code is not null).
bool TakeFault(const char* function, uint32_t* code);

// The clock every timer of the layer reads: the monotonic clock, or the manual clock
// while a test drives it. Nanoseconds since an arbitrary start.
uint64_t ClockNanos();
bool ManualClockOn();
// Waits `nanos` on the layer's clock. On the manual clock it returns once a test has
// advanced the clock that far (or at once when the test asked sleeps to advance it),
// or when the manual clock is switched off.
void ClockSleep(uint64_t nanos);

// Scripted answers (dialogs, compressor choice): returns true and the answer when a test
// queued one for `kind`.
bool TakeAnswer(const std::string& kind, std::string* answer);

// Records an event (a message box shown, a call made) for tests to read back. Kept only
// once a test has used the test-control API; in the player it costs one branch.
void Record(const std::string& kind, const std::string& text);

// A synthetic record injected by a test (system records, registry values); false when none.
bool Lookup(const std::string& name, std::string* value);

}  // namespace detail
}  // namespace platform
