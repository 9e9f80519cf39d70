// rar_stored: extract a 16 MiB member of pseudo-random bytes (fixed
// seed) from a RAR 2.0 archive with stored members, held in memory. Figure: MB/s (10^6
// bytes of member per second), the median of the repetitions.
#include <benchmark/benchmark.h>
#include <rarreader.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/BenchSupport.h"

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

}  // namespace

int main(int argc, char** argv) { return bench::RunAndPrintRate(argc, argv, "rar_stored"); }
