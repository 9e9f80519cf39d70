// How the pass benchmarks (passes, peer_passes) measure and print, so that the figures of our
// device and of the peer's are taken alike: batches of eight full-screen quads, each batch
// waited for, for at least a given processor time of the whole process (every thread), the
// median of five such measurements in Mpixels per processor second, printed as
// "<program> <pass>[ one thread]: <rate> Mpixels/processor-s" and again, all together, at the end.
// With --picture DIR both programs instead draw each pass once and write its picture
// (WritePicture), for a test to hold the two programs' passes together.
#pragma once

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace bench {

constexpr int kPassWidth = 640, kPassHeight = 480, kQuadsPerBatch = 8;
// The fade pass's parameters: a picture part dimmed, part flashed.
constexpr float kFadeLevel = 0.75f, kFadeFlash = 0.25f;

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

// Whether the command line's `words` choose the pass `name` of `passes` (each with a name):
// without words every pass; a word that is a pass's whole name chooses that pass alone, any
// other word every pass whose name holds it.
template <class Passes>
bool Chosen(const char* name, const std::vector<const char*>& words, const Passes& passes) {
  if (words.empty()) return true;
  for (const char* w : words) {
    const bool whole = std::any_of(std::begin(passes), std::end(passes),
                                   [&](const auto& p) { return std::strcmp(p.name, w) == 0; });
    if (whole ? std::strcmp(name, w) == 0 : std::strstr(name, w) != nullptr) return true;
  }
  return false;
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

// Writes a pass's picture to DIR/<pass, its spaces as '_'>.bgra: kPassWidth x kPassHeight
// pixels of bytes B, G, R, A, the top row first. `rows` holds the first row in memory, each
// `pitch` bytes after the one before (`bottomUp`: the first row in memory is the bottom one).
// False, with a message, when the file cannot be written.
inline bool WritePicture(const std::string& dir, const char* pass, const unsigned char* rows, long pitch,
                         bool bottomUp) {
  std::string name = pass;
  std::replace(name.begin(), name.end(), ' ', '_');
  const std::string path = dir + "/" + name + ".bgra";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  bool ok = f != nullptr;
  for (int y = 0; ok && y < kPassHeight; ++y) {
    const unsigned char* row = rows + (bottomUp ? kPassHeight - 1 - y : y) * pitch;
    ok = std::fwrite(row, 4, kPassWidth, f) == size_t(kPassWidth);
  }
  if (f && std::fclose(f) != 0) ok = false;
  if (!ok) std::fprintf(stderr, "%s cannot be written\n", path.c_str());
  return ok;
}

}  // namespace bench
