// music_refill: decode and refill the music buffer for 60 s of a
// stereo 44.1 kHz tune on the manual clock. Each iteration plays the whole tune: the clock
// moves in the streaming thread's 250 ms periods and each period's refill runs on this
// thread, as the thread would run it. Figure: % of one core at real time (the processor time the
// 60 s take, over 60 s), the median of the repetitions.
#include <benchmark/benchmark.h>
#include <dsound.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/sound/MVMusicPlayer.h"
#include "framework/sound/MVMusicPlayerInternal.h"
#include "platform/testing/Testing.h"
#include "tests/support/OggTone.h"

namespace {

constexpr int kSeconds = 60;
constexpr int kPeriodMs = 250;

const std::string& Tune() {
  static const std::string tune = testsupport::MakeOggTone(44100, 2, kSeconds);
  return tune;
}

void BM_MusicRefill(benchmark::State& state) {
  const std::string& tune = Tune();
  platform::testing::Reset();
  platform::testing::UseManualClock(true);
  platform::testing::Inject("dsound.backend", "clock");
  if (MVMusicInit(nullptr) != 0 || MVMusicOpen("tune.ogg", tune.data(), static_cast<int>(tune.size())) != 0) {
    state.SkipWithError("the music player did not start");
    return;
  }
  IDirectSoundBuffer8* pBuffer = MVMusicGetBuffer();
  for (auto _ : state) {
    MVMusicSetPosition(0);
    pBuffer->Play(0, 0, DSBPLAY_LOOPING);
    for (int ms = 0; ms < kSeconds * 1000; ms += kPeriodMs) {
      platform::testing::AdvanceClockMs(kPeriodMs);
      MVMusicRefill();
    }
    pBuffer->Stop();
  }
  state.counters["tune_s"] = kSeconds;
  MVMusicShutDown();
  platform::testing::Reset();
}
BENCHMARK(BM_MusicRefill)->Unit(benchmark::kMillisecond)->Repetitions(5);

class Reporter : public benchmark::ConsoleReporter {
 public:
  Reporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        // Processor seconds per iteration, over the tune's 60 s (CPU time, not wall time:
        // the machine is shared).
        loads.push_back(run.GetAdjustedCPUTime() / 1e3 / kSeconds * 100.0);
    ConsoleReporter::ReportRuns(runs);
  }
  std::vector<double> loads;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (reporter.loads.empty()) return 1;
  std::sort(reporter.loads.begin(), reporter.loads.end());
  std::printf("music_refill: %.3f %% of one core at real time\n", reporter.loads[reporter.loads.size() / 2]);
  return 0;
}
