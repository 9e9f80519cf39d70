// The layer's timers follow the manual clock of the test-control API.
#include <gtest/gtest.h>
#include <mmsystem.h>
#include <windows.h>

#include <atomic>
#include <thread>

#include "platform/testing/Testing.h"

namespace {

// The three timers are views of one nanosecond clock, so setting it once must move them together.
// 5,000,000,000 ns divided by 1,000,000 gives the 5000 ms expected below.
TEST(Timers, FollowTheManualClock) {
  platform::testing::Scope scope;
  platform::testing::UseManualClock(true);
  platform::testing::SetClockNanos(5000000000ull);
  EXPECT_EQ(5000u, timeGetTime());
  EXPECT_EQ(5000u, GetTickCount());
  LARGE_INTEGER f, c;
  ASSERT_TRUE(QueryPerformanceFrequency(&f));
  ASSERT_TRUE(QueryPerformanceCounter(&c));
  // Comparing through the reported frequency keeps the check independent of the tick rate: five
  // seconds are five times f ticks.
  EXPECT_EQ(5 * f.QuadPart, c.QuadPart);
  platform::testing::AdvanceClockMs(250);
  EXPECT_EQ(5250u, timeGetTime());
}

TEST(Timers, SleepWaitsForTheClockOrAdvancesIt) {
  platform::testing::Scope scope;
  platform::testing::UseManualClock(true, /*sleepAdvances=*/true);
  platform::testing::SetClockNanos(0);
  Sleep(40);
  EXPECT_EQ(40u, timeGetTime());

  platform::testing::SetSleepAdvancesClock(false);
  // Atomic because the loop below polls it while the sleeper runs; before and after are plain and
  // are read after the join.
  std::atomic<bool> done{false};
  DWORD before = 0, after = 0;
  std::thread sleeper([&] {
    before = timeGetTime();
    Sleep(100);
    after = timeGetTime();
    done = true;
  });
  // The sleeper may start after several advances, so the clock keeps moving until it reports done.
  for (int i = 0; i < 100000 && !done; ++i) {
    platform::testing::AdvanceClockMs(10);
    std::this_thread::yield();
  }
  sleeper.join();
  EXPECT_GE(after - before, 100u);  // woke only once the clock had moved by 100 ms
}

TEST(Timers, InjectedFaultFailsTheCounter) {
  platform::testing::Scope scope;
  // With skip 1 and count 1, the first call passes, the second fails with error 5 and the third
  // passes.
  platform::testing::FailNext("QueryPerformanceCounter", 1, 5, /*skip=*/1);
  LARGE_INTEGER c;
  EXPECT_TRUE(QueryPerformanceCounter(&c));
  EXPECT_FALSE(QueryPerformanceCounter(&c));
  EXPECT_EQ(5u, GetLastError());
  EXPECT_TRUE(QueryPerformanceCounter(&c));
}

}  // namespace
