// The thread build's suppressions (.ci/tsan.supp) pass over libavcodec's own accesses only:
// a race between two accesses of ours, one of them made in a function libavcodec called (as
// the encoder's threads call back into the capture), is still reported. Runs in the thread
// build alone, in a child started with the suppressions CI gives.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <string>
#include <thread>

namespace {

#ifdef MV_SANITIZED_THREAD
// libavcodec's plain executor: calls `func` on each of `count` jobs on the calling thread.
typedef int (*Executor)(void* context, int (*func)(void*, void*), void* arg, int* ret, int count, int size);

int g_shared = 0;

int WriteShared(void*, void* arg) {
  g_shared += *static_cast<int*>(arg);
  return 0;
}

void RaceThroughLibavcodec(Executor execute) {
  int one = 1;
  std::thread ours([] { g_shared += 2; });
  execute(nullptr, WriteShared, &one, nullptr, 1, sizeof one);
  ours.join();
  std::_Exit(0);
}
#endif

TEST(ThreadSanitizerRules, OurRacesUnderLibavcodecFramesAreReported) {
#ifndef MV_SANITIZED_THREAD
  GTEST_SKIP() << "the thread build's own check";
#else
  // Loaded with the capture's codecs.
  const auto execute = reinterpret_cast<Executor>(::dlsym(RTLD_DEFAULT, "avcodec_default_execute"));
  ASSERT_NE(nullptr, execute);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string rules = std::string(MV_PROJECT_FIXTURES) + "/../../.ci/tsan.supp";
  const char* saved = std::getenv("TSAN_OPTIONS");
  const std::string before = saved ? saved : "";
  ::setenv("TSAN_OPTIONS", ("halt_on_error=1 exitcode=66 suppressions=" + rules).c_str(), 1);
  EXPECT_EXIT(RaceThroughLibavcodec(execute), ::testing::ExitedWithCode(66), "ThreadSanitizer: data race");
  saved ? ::setenv("TSAN_OPTIONS", before.c_str(), 1) : ::unsetenv("TSAN_OPTIONS");
#endif
}

}  // namespace
