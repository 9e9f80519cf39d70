// One Ogg Vorbis encoder (libvorbisenc, VBR) for the build's tune maker and the tests' tones.
// The caller's source fills each block of samples, one float array per channel, values in
// -1..1. Gives the whole file's bytes, or an empty string when the encoder refuses the format.
#pragma once

#include <functional>
#include <string>

namespace mvpack {

// Fills frames [first, first + count) of every channel: channels[c][i] is frame first + i.
typedef std::function<void(float** channels, long first, long count)> SampleSource;

struct VorbisFormat {
  int rate;
  int channels;
  float quality;      // libvorbisenc's VBR quality, -0.1..1
  const char* title;  // the TITLE comment
  int serial;         // the Ogg stream's serial number
};

std::string EncodeVorbis(const VorbisFormat& format, long frames, const SampleSource& source);

}  // namespace mvpack
