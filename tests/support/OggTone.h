// Test helper: Ogg Vorbis files made with libvorbisenc, for the music player's tests and
// benchmark. A tone is a sine of the given frequency (the second channel a fifth above),
// at about half of full scale, encoded at quality 0.4.
#pragma once

#include <string>

namespace testsupport {

std::string MakeOggTone(int rate, int channels, double seconds, double frequency = 440.0);

// Noise from a fixed 15-bit generator, at about a third of full scale: no stretch of it looks
// like another, so a slice of it tells where in the tune it came from.
std::string MakeOggNoise(int rate, int channels, double seconds);

// Decodes a whole Ogg Vorbis file from memory with vorbisfile (16-bit signed little-endian,
// interleaved), as a reference for what the player streams. Empty when it is not Ogg.
std::string DecodeOgg(const std::string& ogg);

}  // namespace testsupport
