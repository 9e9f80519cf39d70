#include "tests/support/OggTone.h"

#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tools/pack/VorbisWriter.h"

namespace testsupport {

namespace {

struct Source {
  const std::string* data;
  size_t position;
};

size_t ReadSource(void* out, size_t size, size_t count, void* user) {
  Source& s = *static_cast<Source*>(user);
  size_t n = size * count;
  if (n > s.data->size() - s.position) n = s.data->size() - s.position;
  std::memcpy(out, s.data->data() + s.position, n);
  s.position += n;
  return n;
}

int SeekSource(void* user, ogg_int64_t offset, int whence) {
  Source& s = *static_cast<Source*>(user);
  long long base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<long long>(s.position)
                                                                 : static_cast<long long>(s.data->size());
  const long long target = base + offset;
  if (target < 0 || target > static_cast<long long>(s.data->size())) return -1;
  s.position = static_cast<size_t>(target);
  return 0;
}

long TellSource(void* user) { return static_cast<long>(static_cast<Source*>(user)->position); }

}  // namespace

std::string MakeOggTone(int rate, int channels, double seconds, double frequency) {
  const double pi = 3.14159265358979323846;
  const mvpack::VorbisFormat format = {rate, channels, 0.4f, "test tone", 1};
  return mvpack::EncodeVorbis(format, static_cast<long>(seconds * rate), [&](float** buffer, long first, long count) {
    for (long i = 0; i < count; ++i)
      for (int c = 0; c < channels; ++c)
        buffer[c][i] = static_cast<float>(0.5 * std::sin(2 * pi * frequency * (c ? 1.5 : 1.0) * (first + i) / rate));
  });
}

std::string MakeOggNoise(int rate, int channels, double seconds) {
  const mvpack::VorbisFormat format = {rate, channels, 0.4f, "test noise", 1};
  uint32_t state = 12345;
  return mvpack::EncodeVorbis(format, static_cast<long>(seconds * rate), [&](float** buffer, long, long count) {
    for (long i = 0; i < count; ++i)
      for (int c = 0; c < channels; ++c) {
        state = state * 214013u + 2531011u;
        buffer[c][i] = static_cast<float>(((state >> 16) & 0x7FFF) / 32767.0 - 0.5) * 0.6f;
      }
  });
}

std::string DecodeOgg(const std::string& ogg) {
  Source source = {&ogg, 0};
  OggVorbis_File vf;
  const ov_callbacks callbacks = {ReadSource, SeekSource, nullptr, TellSource};
  std::string pcm;
  if (ov_open_callbacks(&source, &vf, nullptr, 0, callbacks) < 0) return pcm;
  char buffer[4096];
  int bitstream = 0;
  for (int errors = 0; errors < 16;) {
    const long n = ov_read(&vf, buffer, sizeof(buffer), 0, 2, 1, &bitstream);
    if (n == 0) break;
    if (n < 0) {
      ++errors;
      continue;
    }
    errors = 0;
    pcm.append(buffer, static_cast<size_t>(n));
  }
  ov_clear(&vf);
  return pcm;
}

}  // namespace testsupport
