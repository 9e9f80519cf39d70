// The processors the pools are sized by follow the affinity mask, not the machine.
#include <gtest/gtest.h>

#include <sched.h>

#include <vector>

#include "platform/common/Processors.h"

namespace {

TEST(UsableProcessors, FollowTheAffinityMask) {
  cpu_set_t saved;
  CPU_ZERO(&saved);
  ASSERT_EQ(0, ::sched_getaffinity(0, sizeof saved, &saved));
  EXPECT_EQ(unsigned(CPU_COUNT(&saved)), platform::UsableProcessors());
  std::vector<int> allowed;
  for (int i = 0; i < CPU_SETSIZE; ++i)
    if (CPU_ISSET(i, &saved)) allowed.push_back(i);
  if (allowed.size() < 3) GTEST_SKIP() << "fewer than three processors to choose two of";
  // Two of them, as `taskset -c` would give.
  for (size_t k : {size_t(1), allowed.size() - 1}) {
    cpu_set_t two;
    CPU_ZERO(&two);
    CPU_SET(allowed[0], &two);
    CPU_SET(allowed[k], &two);
    ASSERT_EQ(0, ::sched_setaffinity(0, sizeof two, &two));
    EXPECT_EQ(2u, platform::UsableProcessors());
  }
  ASSERT_EQ(0, ::sched_setaffinity(0, sizeof saved, &saved));
  EXPECT_EQ(allowed.size(), platform::UsableProcessors());
}

}  // namespace
