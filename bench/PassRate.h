// How the pass benchmarks (passes, peer_passes) measure and print, so that the figures of our
// device and of the peer's are taken alike: batches of eight full-screen quads, each batch
// waited for, for at least a given processor time of the whole process (every thread), the
// median of five such measurements in Mpixels per processor second, printed as
// "<program> <pass>[ one thread]: <rate> Mpixels/processor-s" and again, all together, at the end.
#pragma once

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

constexpr int kPassWidth = 640, kPassHeight = 480, kQuadsPerBatch = 8;

inline double ProcessorSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// `batch` draws kQuadsPerBatch full-screen quads and waits until they are drawn.
template <class Batch>
double MedianPassRate(Batch batch, double minSeconds) {
  std::vector<double> rates;
  for (int m = 0; m < 5; ++m) {
    long quads = 0;
    const double start = ProcessorSeconds();
    double spent = 0;
    do {
      batch();
      quads += kQuadsPerBatch;
      spent = ProcessorSeconds() - start;
    } while (spent < minSeconds);
    rates.push_back(double(quads) * kPassWidth * kPassHeight / spent / 1e6);
  }
  std::sort(rates.begin(), rates.end());
  return rates[rates.size() / 2];
}

// Prints one figure at once and keeps its line for PrintPassRates.
inline void PrintPassRate(const char* program, const char* pass, bool oneThread, double rate,
                          std::vector<std::string>* lines) {
  char line[256];
  std::snprintf(line, sizeof line, "%s %s%s: %.2f Mpixels/processor-s\n", program, pass, oneThread ? " one thread" : "",
                rate);
  std::printf("%s", line);
  std::fflush(stdout);
  lines->push_back(line);
}

// The figures again at the end, together.
inline void PrintPassRates(const std::vector<std::string>& lines) {
  for (const std::string& l : lines) std::printf("%s", l.c_str());
}

}  // namespace bench
