#include "platform/common/Processors.h"

#include <sched.h>

#include <cerrno>

#include <thread>

namespace platform {

unsigned UsableProcessors() {
  // A mask as wide as the kernel's: the fixed cpu_set_t holds 1,024 processors.
  for (int width = CPU_SETSIZE; width <= (1 << 16); width *= 4) {
    cpu_set_t* set = CPU_ALLOC(width);
    if (!set) break;
    const size_t bytes = CPU_ALLOC_SIZE(width);
    CPU_ZERO_S(bytes, set);
    const bool read = ::sched_getaffinity(0, bytes, set) == 0;
    const int error = errno;
    const int count = read ? CPU_COUNT_S(bytes, set) : 0;
    CPU_FREE(set);
    if (count > 0) return unsigned(count);
    if (read || error != EINVAL) break;  // EINVAL: the kernel's mask is wider than this one
  }
  const unsigned machine = std::thread::hardware_concurrency();
  return machine ? machine : 1;
}

}  // namespace platform
