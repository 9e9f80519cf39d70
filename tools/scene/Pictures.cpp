#include "tools/scene/Pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace demopictures {

namespace {

const float kPi = 3.14159265358979f;

struct Rgba {
  float r, g, b, a;
};

typedef std::function<Rgba(float u, float v)> Painter;

float Clamp01(float f) { return f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f; }
float Smooth(float e0, float e1, float x) {
  const float t = Clamp01((x - e0) / (e1 - e0));
  return t * t * (3.0f - 2.0f * t);
}
float Mix(float a, float b, float t) { return a + (b - a) * t; }
Rgba Mix(const Rgba& a, const Rgba& b, float t) {
  return {Mix(a.r, b.r, t), Mix(a.g, b.g, t), Mix(a.b, b.b, t), Mix(a.a, b.a, t)};
}

// A smooth hash-free value noise on a 64-cell lattice, periodic in u and v.
float Lattice(int i, int j) {
  unsigned int h = static_cast<unsigned int>(i & 63) * 374761393u + static_cast<unsigned int>(j & 63) * 668265263u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return static_cast<float>((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}

float Noise(float u, float v, int iCells) {
  const float x = u * static_cast<float>(iCells), y = v * static_cast<float>(iCells);
  const int i = static_cast<int>(std::floor(x)), j = static_cast<int>(std::floor(y));
  const float fx = Smooth(0.0f, 1.0f, x - static_cast<float>(i)), fy = Smooth(0.0f, 1.0f, y - static_cast<float>(j));
  const int n = iCells;
  const float a = Lattice(i % n, j % n), b = Lattice((i + 1) % n, j % n), c = Lattice(i % n, (j + 1) % n),
              d = Lattice((i + 1) % n, (j + 1) % n);
  return Mix(Mix(a, b, fx), Mix(c, d, fx), fy);
}

float Fractal(float u, float v) { return 0.5f * Noise(u, v, 4) + 0.3f * Noise(u, v, 8) + 0.2f * Noise(u, v, 16); }

bool Write(const std::string& CPath, int w, int h, const Painter& Paint) {
  std::vector<unsigned char> CPixels(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Rgba C = Paint((static_cast<float>(x) + 0.5f) / static_cast<float>(w),
                           (static_cast<float>(y) + 0.5f) / static_cast<float>(h));
      unsigned char* p = &CPixels[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4];
      p[0] = static_cast<unsigned char>(Clamp01(C.r) * 255.0f + 0.5f);
      p[1] = static_cast<unsigned char>(Clamp01(C.g) * 255.0f + 0.5f);
      p[2] = static_cast<unsigned char>(Clamp01(C.b) * 255.0f + 0.5f);
      p[3] = static_cast<unsigned char>(Clamp01(C.a) * 255.0f + 0.5f);
    }
  if (stbi_write_png(CPath.c_str(), w, h, 4, CPixels.data(), w * 4)) return true;
  std::fprintf(stderr, "mvscene_tool: could not write '%s'\n", CPath.c_str());
  return false;
}

// Night-blue slate tiles with glowing violet joints, 4 x 4 tiles per repeat.
Rgba Tiles(float u, float v) {
  const float fu = std::fmod(u * 4.0f, 1.0f), fv = std::fmod(v * 4.0f, 1.0f);
  const float d = std::min(std::min(fu, 1.0f - fu), std::min(fv, 1.0f - fv));
  const float fJoint = 1.0f - Smooth(0.0f, 0.06f, d);
  const float n = Fractal(u, v);
  const Rgba Slate = {0.07f + 0.06f * n, 0.08f + 0.06f * n, 0.2f + 0.12f * n, 1.0f};
  return Mix(Slate, Rgba{0.62f, 0.4f, 1.0f, 1.0f}, fJoint);
}

// Pale pearl bands around the orb with bright rings, over a fine grain: nearly white, so that
// the colour its material is given (lavender, amber, violet) is the colour it shows.
Rgba Orb(float u, float v) {
  const float fBand = 0.5f + 0.5f * std::sin(v * kPi * 10.0f + 2.0f * std::sin(u * kPi * 4.0f));
  const float fRing = Smooth(0.92f, 1.0f, fBand);
  const float n = Fractal(u, v);
  Rgba C = Mix(Rgba{0.93f, 0.9f, 0.92f, 1.0f}, Rgba{0.78f, 0.76f, 0.8f, 1.0f}, fBand);
  C = Mix(C, Rgba{1.0f, 1.0f, 1.0f, 1.0f}, fRing * 0.8f);
  return {C.r * (0.85f + 0.2f * n), C.g * (0.85f + 0.2f * n), C.b * (0.85f + 0.2f * n), 1.0f};
}

// The overlays' glowing disc: a white-hot core in a warm amber glow that fades to nothing at the
// picture's inscribed circle, with a faint ring; its alpha carries the fall-off, so the
// picture's corners and edges are fully transparent. An overlay's colour tints it.
Rgba Glow(float u, float v) {
  const float d = 2.0f * std::sqrt((u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f));
  const float fCore = std::exp(-(d / 0.22f) * (d / 0.22f));
  const float fHalo = (1.0f - Smooth(0.0f, 0.95f, d)) * (1.0f - Smooth(0.0f, 0.95f, d));
  const float fRing = 0.3f * std::exp(-((d - 0.7f) / 0.05f) * ((d - 0.7f) / 0.05f)) * (1.0f - Smooth(0.9f, 0.95f, d));
  const Rgba C = Mix(Rgba{1.0f, 0.69f, 0.25f, 1.0f}, Rgba{1.0f, 0.97f, 0.9f, 1.0f}, std::min(1.0f, fCore + fRing));
  return {C.r, C.g, C.b, Clamp01(0.9f * fHalo + 0.1f * fCore + fRing)};
}

// Brushed indigo steel with amber edges.
Rgba Pillar(float u, float v) {
  const float fEdge = 1.0f - Smooth(0.0f, 0.12f, std::min(u, 1.0f - u));
  const float fStreak = Noise(u * 0.1f, v, 32);
  const Rgba Steel = {0.2f + 0.15f * fStreak, 0.2f + 0.15f * fStreak, 0.5f + 0.2f * fStreak, 1.0f};
  return Mix(Steel, Rgba{1.0f, 0.69f, 0.25f, 1.0f}, fEdge);
}

// The ribbon's skin: amber across the band with a bright seam, banded along it.
Rgba Ribbon(float u, float v) {
  const float fSeam = 1.0f - Smooth(0.0f, 0.25f, std::fabs(v - 0.5f));
  const float fBand = 0.75f + 0.25f * std::cos(u * 2.0f * kPi * 4.0f);
  const Rgba Amber = {1.0f * fBand, 0.69f * fBand, 0.25f * fBand, 1.0f};
  return Mix(Amber, Rgba{1.0f, 0.95f, 0.85f, 1.0f}, fSeam * 0.8f);
}

// The fractal's colours along u: night blue, indigo, violet, lavender, an amber flare and back
// to night blue, so that a colour index that wraps runs through them without a seam.
Rgba Palette(float u, float) {
  static const Rgba kStops[] = {{0.04f, 0.05f, 0.16f, 1.0f}, {0.17f, 0.18f, 0.56f, 1.0f}, {0.48f, 0.29f, 0.84f, 1.0f},
                                {0.78f, 0.72f, 1.0f, 1.0f},  {1.0f, 0.69f, 0.25f, 1.0f},  {0.48f, 0.29f, 0.84f, 1.0f},
                                {0.04f, 0.05f, 0.16f, 1.0f}};
  const int kSpans = static_cast<int>(sizeof(kStops) / sizeof(kStops[0])) - 1;
  const float f = u * static_cast<float>(kSpans);
  const int i = std::min(kSpans - 1, static_cast<int>(f));
  return Mix(kStops[i], kStops[i + 1], Smooth(0.0f, 1.0f, f - static_cast<float>(i)));
}

// The animation's frames: a violet ring around a faint core whose radius grows frame by frame,
// so that flipping them one a beat sends a ripple out from the middle on every beat.
Rgba Ripple(float u, float v, int iFrame) {
  const float d = 2.0f * std::sqrt((u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f));
  const float r = 0.2f + 0.22f * static_cast<float>(iFrame), w = 0.05f + 0.02f * static_cast<float>(iFrame);
  const float fRing = std::exp(-((d - r) / w) * ((d - r) / w)) * (1.0f - Smooth(0.92f, 0.98f, d));
  const float fCore = 0.25f * std::exp(-(d / 0.2f) * (d / 0.2f));
  const Rgba C = Mix(Rgba{0.48f, 0.29f, 0.84f, 1.0f}, Rgba{0.85f, 0.8f, 1.0f, 1.0f}, fRing * 0.5f);
  return {C.r, C.g, C.b, Clamp01(fRing * (1.0f - 0.18f * static_cast<float>(iFrame)) + fCore)};
}
Rgba Ripple0(float u, float v) { return Ripple(u, v, 0); }
Rgba Ripple1(float u, float v) { return Ripple(u, v, 1); }
Rgba Ripple2(float u, float v) { return Ripple(u, v, 2); }
Rgba Ripple3(float u, float v) { return Ripple(u, v, 3); }

// Letters of 5 x 7 cells, a row a string from the top ('#' lit), for the cards' words.
struct Glyph {
  char c;
  const char* apszRows[7];
};
const Glyph kGlyphs[] = {
    {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
    {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'I', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "#####"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'N', {"#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'Z', {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"}},
};

bool Lit(char c, int x, int y) {
  if (x < 0 || x >= 5 || y < 0 || y >= 7) return false;
  for (const Glyph& G : kGlyphs)
    if (G.c == c) return G.apszRows[y][x] == '#';
  return false;
}

// A card: the word in lavender letters with soft edges over an amber glow, centred, on a
// transparent ground (its alpha carries the letters, so an overlay lays it over anything).
// Each letter is 5 x 7 cells with a cell between letters; the word fills the card's middle.
Rgba Card(const char* pszWord, float u, float v) {
  const int iLetters = static_cast<int>(std::strlen(pszWord));
  const float fCells = static_cast<float>(6 * iLetters - 1);
  // Cells square on a 4:1 card, with room around the word.
  const float fCell = std::min(0.84f / fCells, 0.7f / (7.0f * 4.0f));
  const float x = (u - 0.5f) / fCell + 0.5f * fCells, y = (v - 0.5f) / (fCell * 4.0f) + 3.5f;
  float fNear = 9.0f;  // the distance in cells to the nearest lit cell
  for (int i = static_cast<int>(std::floor(x)) - 2; i <= static_cast<int>(std::floor(x)) + 2; ++i)
    for (int j = static_cast<int>(std::floor(y)) - 2; j <= static_cast<int>(std::floor(y)) + 2; ++j) {
      if (i < 0 || i >= 6 * iLetters || i % 6 == 5 || !Lit(pszWord[i / 6], i % 6, j)) continue;
      const float dx = std::max(0.0f, std::max(static_cast<float>(i) - x, x - static_cast<float>(i + 1)));
      const float dy = std::max(0.0f, std::max(static_cast<float>(j) - y, y - static_cast<float>(j + 1)));
      fNear = std::min(fNear, std::sqrt(dx * dx + dy * dy));
    }
  const float fInk = 1.0f - Smooth(0.0f, 0.12f, fNear);
  const float fGlow = 0.5f * std::exp(-(fNear / 0.9f) * (fNear / 0.9f));
  const Rgba C = Mix(Rgba{1.0f, 0.69f, 0.25f, 1.0f}, Rgba{0.85f, 0.8f, 1.0f, 1.0f}, fInk);
  return {C.r, C.g, C.b, Clamp01(fInk + fGlow * (1.0f - fInk))};
}
Rgba TitleCard(float u, float v) { return Card("ZIRBEL", u, v); }
Rgba EndCard(float u, float v) { return Card("THE END", u, v); }

struct Picture {
  const char* pszName;
  int iWidth, iHeight;
  Rgba (*pfnPaint)(float, float);
};

const Picture kPictures[] = {
    {"tiles.png", 128, 128, &Tiles},
    {"orb.png", 256, 128, &Orb},
    {"pillar.png", 64, 128, &Pillar},
    {"ribbon.png", 64, 64, &Ribbon},
    {"glow.png", 256, 256, &Glow},
    {"palette.png", 256, 1, &Palette},
    {"ripple0.png", 256, 256, &Ripple0},
    {"ripple1.png", 256, 256, &Ripple1},
    {"ripple2.png", 256, 256, &Ripple2},
    {"ripple3.png", 256, 256, &Ripple3},
    {"title.png", 512, 128, &TitleCard},
    {"end.png", 512, 128, &EndCard},
};

}  // namespace

const std::vector<std::string>& PictureNames() {
  static const std::vector<std::string> s_CNames = [] {
    std::vector<std::string> CNames;
    for (const Picture& P : kPictures) CNames.push_back(P.pszName);
    return CNames;
  }();
  return s_CNames;
}

bool WritePictures(const std::string& CFolder) {
  for (const Picture& P : kPictures)
    if (!Write(CFolder + "/" + P.pszName, P.iWidth, P.iHeight, P.pfnPaint)) return false;
  return true;
}

}  // namespace demopictures
