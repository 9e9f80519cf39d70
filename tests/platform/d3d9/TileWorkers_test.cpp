// The tile threads: every tile of a run is drawn exactly once, by a worker number below the
// thread count, and a run can follow a run with another count; the thread count a draw uses.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/d3d9/Limits.h"
#include "platform/d3d9/TileWorkers.h"
#include "platform/testing/Testing.h"

namespace {

namespace pt = platform::testing;
using platform::d3d9::TileWorkers;

TEST(TileWorkers, RunsEveryTileOnceOnTheThreadsAsked) {
  TileWorkers workers;
  struct Case {
    int threads, tiles;
  };
  // Growing and shrinking counts on one pool, more threads than tiles, no tiles at all.
  const Case kCases[] = {{1, 5}, {8, 300}, {2, 40}, {8, 3}, {3, 0}, {5, 1000}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.threads << " threads, " << c.tiles << " tiles");
    std::vector<std::atomic<int>> runs(size_t(c.tiles));
    std::atomic<int> badWorker{0};
    workers.Run(c.threads, c.tiles, [&](int worker, int tile) {
      if (worker < 0 || worker >= c.threads) ++badWorker;
      ++runs[size_t(tile)];
    });
    for (int t = 0; t < c.tiles; ++t) EXPECT_EQ(1, runs[size_t(t)].load()) << "tile " << t;
    EXPECT_EQ(0, badWorker.load());
  }
}

TEST(TileWorkers, ThreadCountTakesAnInjectedValueWithinItsLimits) {
  pt::Scope scope;
  const int machine = platform::d3d9::RasterThreads();
  EXPECT_GE(machine, 1);
  struct Case {
    const char* value;
    int expected;  // 0: the machine's count
  };
  const Case kCases[] = {{"1", 1}, {"3", 3}, {"100000", platform::d3d9::kMaxRasterThreads},
                         {"0", 0}, {"-2", 0}, {"four", 0}, {"", 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value);
    pt::Inject("d3d9:threads", c.value);
    EXPECT_EQ(c.expected ? c.expected : machine, platform::d3d9::RasterThreads());
  }
}

}  // namespace
