// mvtone OUT SECONDS: writes an Ogg Vorbis tune of our own for the bundled demo: 44100 Hz
// stereo, a slow arpeggio of sines at about a quarter of full scale, quality 0.3.
// Exit status 0 on success, 1 with a message on standard error otherwise.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/pack/VorbisWriter.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mvtone OUT SECONDS\n");
    return 1;
  }
  const double seconds = std::atof(argv[2]);
  const int rate = 44100;
  if (seconds <= 0) {
    std::fprintf(stderr, "mvtone: cannot write %s\n", argv[1]);
    return 1;
  }
  const double notes[] = {220.0, 277.18, 329.63, 440.0};
  const double pi = 3.14159265358979323846;
  const mvpack::VorbisFormat format = {rate, 2, 0.3f, "zirbel demo tune", 7};
  const std::string tune =
      mvpack::EncodeVorbis(format, static_cast<long>(seconds * rate), [&](float** buffer, long first, long count) {
        for (long i = 0; i < count; ++i) {
          const double t = static_cast<double>(first + i) / rate;
          const double f = notes[static_cast<long>(t * 4.0) % 4];
          buffer[0][i] = static_cast<float>(0.25 * std::sin(2.0 * pi * f * t));
          buffer[1][i] = static_cast<float>(0.25 * std::sin(2.0 * pi * f * 1.5 * t));
        }
      });
  if (tune.empty()) {
    std::fprintf(stderr, "mvtone: the encoder refused the format\n");
    return 1;
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  bool ok = out && std::fwrite(tune.data(), 1, tune.size(), out) == tune.size();
  if (out) ok = std::fclose(out) == 0 && ok;
  if (!ok) {
    std::fprintf(stderr, "mvtone: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
