// rar_stored (design/benchmarks.md): extract a 16 MiB member of pseudo-random bytes (fixed
// seed) from a RAR 2.0 archive with stored members, held in memory. Figure: MB/s (10^6
// bytes of member per second), the median of the repetitions.
#include <benchmark/benchmark.h>
#include <rarreader.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tests/support/RarStoredWriter.h"

namespace {

constexpr size_t kMemberSize = 16u << 20;

const std::vector<uint8_t>& Archive() {
  static const std::vector<uint8_t> archive = [] {
    std::vector<uint8_t> member(kMemberSize);
    uint64_t s = 0x9E3779B97F4A7C15ull;  // xorshift64, fixed seed
    for (uint8_t& b : member) {
      s ^= s << 13;
      s ^= s >> 7;
      s ^= s << 17;
      b = static_cast<uint8_t>(s >> 32);
    }
    return testsupport::RarStoredWriter()
        .Add("readme.txt", "a small member before the big one\r\n")
        .Add("data\\random.bin", member)
        .Build();
  }();
  return archive;
}

void BM_RarStored(benchmark::State& state) {
  const std::vector<uint8_t>& archive = Archive();
  for (auto _ : state) {
    void* block = nullptr;
    size_t size = 0;
    if (!MVRarExtract(archive.data(), archive.size(), "DATA/RANDOM.BIN", &block, &size)) {
      state.SkipWithError("member not extracted");
      break;
    }
    benchmark::DoNotOptimize(block);
    std::free(block);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kMemberSize);
}
BENCHMARK(BM_RarStored)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();

// Keeps the console table and collects MB/s of every repetition.
class Reporter : public benchmark::ConsoleReporter {
 public:
  // No colours: the figure line must start clean for whoever reads the log.
  Reporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        auto it = run.counters.find("bytes_per_second");
        if (it != run.counters.end()) rates.push_back(it->second.value / 1e6);
      }
    ConsoleReporter::ReportRuns(runs);
  }
  std::vector<double> rates;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (reporter.rates.empty()) return 1;
  std::sort(reporter.rates.begin(), reporter.rates.end());
  std::printf("rar_stored: %.1f MB/s\n", reporter.rates[reporter.rates.size() / 2]);
  return 0;
}
