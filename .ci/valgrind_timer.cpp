// Preloaded under valgrind only. libhwy (loaded with libavcodec) measures its timer at load
// with RDTSCP when CPUID reports it; valgrind's emulated CPUID reports it on hosts that lack
// it (virtual machines among them), and the instruction then faults before main. This takes
// the measurement's place; nothing of ours uses that timer.
#include <cstdint>

namespace hwy {
namespace platform {
uint64_t TimerResolution() { return 1; }
}  // namespace platform
}  // namespace hwy
