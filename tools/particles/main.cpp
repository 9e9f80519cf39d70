// mvparticles OUTDIR: writes the media of the bundled demo's particle section into OUTDIR:
//   pdot.tga    16 x 16 white dot whose alpha falls off from the centre (sparks, fountain);
//   pdrop.tga   8 x 8 opaque white (rain drops take the rain's colour);
//   psplash.tga 16 x 16 white ring (splashes);
//   psmoke.tga  16 x 16 lavender puff (the smoke's colour comes from its texture);
//   zirbel.VPOS the smoke's target points: one set, the letter Z drawn as three strokes in
//               the z = 0 plane, 160 units across (the smoke scatters its targets by up
//               to 7.5 units, which a letter this size keeps readable).
// The textures are uncompressed 32-bit TGA files (top-left origin); the target file is a count
// (int32) followed by x, y, z (float32) per point, little-endian.
// Exit status 0 on success, 1 with a message on standard error.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Pixel {
  unsigned char r, g, b, a;
};

// An image of the given size, each pixel from its centre's distance to the image's centre in
// pixels.
std::string Tga(int iSize, const std::function<Pixel(float)>& PixelAt) {
  std::string CBytes(18, '\0');
  CBytes[2] = 2;  // uncompressed true colour
  CBytes[12] = static_cast<char>(iSize);
  CBytes[14] = static_cast<char>(iSize);
  CBytes[16] = 32;
  CBytes[17] = static_cast<char>(0x28);  // 8 alpha bits, top-left origin
  const float fCentre = static_cast<float>(iSize) / 2.0f;
  for (int y = 0; y < iSize; ++y)
    for (int x = 0; x < iSize; ++x) {
      const float dx = static_cast<float>(x) + 0.5f - fCentre, dy = static_cast<float>(y) + 0.5f - fCentre;
      const Pixel P = PixelAt(std::sqrt(dx * dx + dy * dy));
      CBytes += static_cast<char>(P.b);
      CBytes += static_cast<char>(P.g);
      CBytes += static_cast<char>(P.r);
      CBytes += static_cast<char>(P.a);
    }
  return CBytes;
}

unsigned char Alpha(float f) { return static_cast<unsigned char>(f <= 0.0f ? 0 : f >= 1.0f ? 255 : f * 255.0f); }

template <class T>
void Put(std::string& CBytes, T value) {
  char acBytes[sizeof(T)];
  std::memcpy(acBytes, &value, sizeof(T));
  CBytes.append(acBytes, sizeof(T));
}

std::string TargetFile() {
  // Top bar, the diagonal back to the lower left, the bottom bar.
  const float kStrokes[3][4] = {{-80, 80, 80, 80}, {80, 80, -80, -80}, {-80, -80, 80, -80}};
  const int kPerStroke = 100;
  std::string CBytes;
  Put<int32_t>(CBytes, 3 * kPerStroke);
  for (const auto& S : kStrokes)
    for (int i = 0; i < kPerStroke; ++i) {
      const float t = static_cast<float>(i) / static_cast<float>(kPerStroke - 1);
      Put<float>(CBytes, S[0] + (S[2] - S[0]) * t);
      Put<float>(CBytes, S[1] + (S[3] - S[1]) * t);
      Put<float>(CBytes, 0.0f);
    }
  return CBytes;
}

bool Write(const std::string& CPath, const std::string& CBytes) {
  std::ofstream COut(CPath, std::ios::binary);
  COut.write(CBytes.data(), static_cast<std::streamsize>(CBytes.size()));
  if (COut) return true;
  std::fprintf(stderr, "mvparticles: could not write '%s'\n", CPath.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    return 1;
  }
  const std::string CDir = std::string(argv[1]) + "/";
  const auto Dot = [](float d) { return Pixel{255, 255, 255, Alpha(1.0f - d / 8.0f)}; };
  const auto Opaque = [](float) { return Pixel{255, 255, 255, 255}; };
  const auto Ring = [](float d) { return Pixel{255, 255, 255, Alpha(1.0f - std::fabs(d - 5.5f) / 2.0f)}; };
  const auto Puff = [](float d) { return Pixel{190, 160, 255, Alpha(1.2f - d / 7.0f)}; };
  const bool bOk = Write(CDir + "pdot.tga", Tga(16, Dot)) && Write(CDir + "pdrop.tga", Tga(8, Opaque)) &&
                   Write(CDir + "psplash.tga", Tga(16, Ring)) && Write(CDir + "psmoke.tga", Tga(16, Puff)) &&
                   Write(CDir + "zirbel.VPOS", TargetFile());
  return bOk ? 0 : 1;
}
