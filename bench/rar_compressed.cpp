// rar_compressed: extract every member of
// junrar-regular-unpack20.rar and junrar-audio-text-unpack20.rar from memory, repeated for at
// least one second. Figure: MB/s (10^6 bytes of unpacked output per second), the median of
// the repetitions.
#include <benchmark/benchmark.h>
#include <rarreader.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"

namespace {

struct Archive {
  std::vector<uint8_t> bytes;
  std::vector<std::string> members;
};

// Fills one Archive per fixture. The callback gets the address of a.members as its user pointer,
// so the archive must stay where it is until the listing has returned; it is moved into the result
// only after that.
std::vector<Archive> LoadArchives() {
  std::vector<Archive> archives;
  for (const char* name : {"junrar-regular-unpack20.rar", "junrar-audio-text-unpack20.rar"}) {
    std::ifstream in(std::string(MV_PROJECT_FIXTURES) + "/rar/" + name, std::ios::binary);
    Archive a;
    a.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    MVRarListMembers(
        a.bytes.data(), a.bytes.size(),
        [](const MVRarMemberInfo* info, void* user) {
          static_cast<std::vector<std::string>*>(user)->push_back(info->name);
        },
        &a.members);
    archives.push_back(std::move(a));
  }
  return archives;
}

void BM_RarCompressed(benchmark::State& state) {
  // Loaded on the first call and kept, so later repetitions reuse the bytes and reading the files
  // stays outside the timed loop.
  static const std::vector<Archive> archives = LoadArchives();
  int64_t bytes = 0;
  for (auto _ : state) {
    for (const Archive& a : archives)
      for (const std::string& member : a.members) {
        void* block = nullptr;
        size_t size = 0;
        // On success the block belongs to this loop, which gives it back with std::free. A failure
        // leaves both loops and the function, so no rate is set for that run.
        if (!MVRarExtract(a.bytes.data(), a.bytes.size(), member.c_str(), &block, &size)) {
          state.SkipWithError(("not extracted: " + member).c_str());
          return;
        }
        benchmark::DoNotOptimize(block);
        std::free(block);
        // Counts unpacked sizes, not archive sizes: two members unpacking to 300 and 700 bytes add
        // 1000 per iteration.
        bytes += static_cast<int64_t>(size);
      }
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_RarCompressed)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return bench::RunAndPrintRate(argc, argv, "rar_compressed"); }
