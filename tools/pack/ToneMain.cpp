// mvtone OUT SECONDS: writes the bundled demo's tune, Ogg Vorbis at 44100 Hz stereo, quality
// 0.1: a piece of our own at 120 beats a minute in 4/4 (a beat is 500 ms, a bar 2000 ms, so
// the demo's beat-synch controllers count 4 beats in 2000 ms), made of synthesised drums, bass,
// pads and an arpeggio. Its parts change every 4 bars (8 s), the sections of the demo:
//   bars  0- 3  kick and pad            bars 16-19  break: pad and arpeggio, no drums
//   bars  4- 7  + hi-hats               bars 20-23  build: kick back, snare roll
//   bars  8-15  + snare, bass, arpeggio bars 24-31  peak: everything, a lead on top
//   bars 32-35  outro: pad and kick thin out
// A longer tune plays the drive and peak parts again; every tune fades out over its last bar.
// The samples are the same on every run (the noise comes from a fixed-seed generator).
// Exit status 0 on success, 1 with a message on standard error otherwise.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/pack/VorbisWriter.h"

namespace {

const int kRate = 44100;
const double kPi = 3.14159265358979323846;
const double kBeat = 0.5;  // seconds
const double kBar = 4 * kBeat;

// What plays in a bar.
struct Part {
  bool bKick, bHats, bSnare, bRoll, bBass, bArp, bLead, bPad;
};

const Part kIntro = {true, false, false, false, false, false, false, true};
const Part kHats = {true, true, false, false, false, false, false, true};
const Part kDrive = {true, true, true, false, true, true, false, true};
const Part kBreak = {false, false, false, false, false, true, false, true};
const Part kBuild = {true, true, false, true, true, false, false, true};
const Part kPeak = {true, true, true, false, true, true, true, true};
const Part kOutro = {true, false, false, false, false, false, false, true};

const Part& PartOf(int iBar) {
  if (iBar < 4) return kIntro;
  if (iBar < 8) return kHats;
  if (iBar < 16) return kDrive;
  if (iBar < 20) return kBreak;
  if (iBar < 24) return kBuild;
  if (iBar < 32) return kPeak;
  if (iBar < 36) return kOutro;
  return ((iBar - 36) / 8) % 2 ? kPeak : kDrive;
}

// The chord of a bar as three MIDI notes: A minor, F, C, G; the peak turns to F, G, A minor,
// E minor.
const int kVerse[4][3] = {{57, 60, 64}, {53, 57, 60}, {48, 52, 55}, {55, 59, 62}};
const int kPeakChords[4][3] = {{53, 57, 60}, {55, 59, 62}, {57, 60, 64}, {52, 55, 59}};

const int* ChordOf(int iBar) {
  const bool bPeak = &PartOf(iBar) == &kPeak;
  return bPeak ? kPeakChords[iBar % 4] : kVerse[iBar % 4];
}

double Frequency(double dNote) { return 440.0 * std::pow(2.0, (dNote - 69.0) / 12.0); }

// A fixed-seed generator for the drums' noise.
struct Noise {
  unsigned int s = 0x2545F491u;
  double Next() {
    s = s * 1664525u + 1013904223u;
    return static_cast<double>(s >> 8) / 8388608.0 - 1.0;
  }
};

// One-pole low-pass filter.
struct LowPass {
  double y = 0.0;
  double Step(double x, double a) { return y += a * (x - y); }
};

double Saw(double dPhase) { return 2.0 * (dPhase - std::floor(dPhase + 0.5)); }
double Triangle(double dPhase) { return 1.0 - 4.0 * std::fabs(dPhase - std::floor(dPhase + 0.5)); }

void Render(std::vector<float>& CLeft, std::vector<float>& CRight, long lFrames) {
  CLeft.assign(static_cast<size_t>(lFrames), 0.0f);
  CRight.assign(static_cast<size_t>(lFrames), 0.0f);
  Noise CNoise;
  LowPass CHat, CSnare, CBass, CPadL, CPadR;
  double dPadPhase[3][2] = {{0, 0}, {0, 0}, {0, 0}};
  double dBassPhase = 0.0, dArpPhase = 0.0, dLeadPhase = 0.0, dKickPhase = 0.0;
  const double dEnd = static_cast<double>(lFrames) / kRate;
  for (long i = 0; i < lFrames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const int iBar = static_cast<int>(t / kBar);
    const Part& P = PartOf(iBar);
    const int* pChord = ChordOf(iBar);
    const double tBeat = std::fmod(t, kBeat);          // time since the beat
    const int iBeat = static_cast<int>(std::fmod(t, kBar) / kBeat);
    const double tEighth = std::fmod(t, kBeat / 2);
    const int iEighth = static_cast<int>(std::fmod(t, kBar) / (kBeat / 2));
    const double tSixteenth = std::fmod(t, kBeat / 4);
    const int iSixteenth = static_cast<int>(std::fmod(t, kBar) / (kBeat / 4));
    double l = 0.0, r = 0.0;

    if (P.bKick) {
      // A sine falling from 150 Hz to 45 Hz, on every beat.
      const double f = 45.0 + 105.0 * std::exp(-tBeat * 30.0);
      dKickPhase = tBeat < 1.0 / kRate ? 0.0 : dKickPhase + f / kRate;
      const double k = std::sin(2.0 * kPi * dKickPhase) * std::exp(-tBeat * 7.0) * 0.9;
      l += k;
      r += k;
    }
    const double n = CNoise.Next();
    if (P.bHats) {
      // High-passed noise on the off-beat eighths.
      const double h = n - CHat.Step(n, 0.3);
      const double e = (iEighth % 2) ? std::exp(-tEighth * 60.0) * 0.35 : std::exp(-tEighth * 90.0) * 0.12;
      l += h * e * 0.8;
      r += h * e;
    }
    const double dSnareNoise = CSnare.Step(n, 0.5);
    if (P.bSnare && (iBeat == 1 || iBeat == 3)) {
      const double e = std::exp(-tBeat * 18.0);
      const double s = (dSnareNoise * 0.8 + 0.3 * std::sin(2.0 * kPi * 185.0 * tBeat)) * e * 0.5;
      l += s;
      r += s;
    }
    if (P.bRoll) {
      // Sixteenths that swell over the four bars of the build.
      const double dSwell = std::fmod(t, 4 * kBar) / (4 * kBar);
      const double s = dSnareNoise * std::exp(-tSixteenth * 40.0) * (0.1 + 0.4 * dSwell);
      l += s;
      r += s;
    }
    if (P.bBass) {
      // The chord's root an octave down, in eighths, through a low-pass that opens on each note.
      const double f = Frequency(pChord[0] - 24);
      dBassPhase += f / kRate;
      const double dEnv = std::exp(-tEighth * 6.0);
      const double b = CBass.Step(Saw(dBassPhase), 0.04 + 0.2 * dEnv) * (0.35 + 0.25 * dEnv);
      l += b;
      r += b;
    }
    if (P.bPad) {
      // The chord on detuned saws, left and right apart, softened.
      double pl = 0.0, pr = 0.0;
      for (int k = 0; k < 3; ++k) {
        const double f = Frequency(pChord[k]);
        dPadPhase[k][0] += f * 0.997 / kRate;
        dPadPhase[k][1] += f * 1.003 / kRate;
        pl += Saw(dPadPhase[k][0]);
        pr += Saw(dPadPhase[k][1]);
      }
      // Alone in the break, the pad comes forward.
      const double dSwell = (0.6 + 0.4 * std::sin(2.0 * kPi * t / (2 * kBar))) * (P.bKick ? 1.0 : 2.0);
      l += CPadL.Step(pl, 0.03) * 0.12 * dSwell;
      r += CPadR.Step(pr, 0.03) * 0.12 * dSwell;
    }
    if (P.bArp) {
      // The chord's notes up and down in sixteenths, an octave up, on a triangle.
      static const int kOrder[4] = {0, 1, 2, 1};
      const double f = Frequency(pChord[kOrder[iSixteenth % 4]] + 12 + ((iSixteenth / 8) % 2) * 12);
      dArpPhase += f / kRate;
      const double a = Triangle(dArpPhase) * std::exp(-tSixteenth * 14.0) * (P.bKick ? 0.22 : 0.35);
      l += a * (0.6 + 0.4 * ((iSixteenth % 2) ? 1.0 : 0.0));
      r += a * (0.6 + 0.4 * ((iSixteenth % 2) ? 0.0 : 1.0));
    }
    if (P.bLead) {
      // A slow line on the chord's top note, a quarter note each, two octaves up.
      static const int kSteps[8] = {0, 2, 0, -1, 0, 2, 3, 2};
      const double f = Frequency(pChord[2] + 12 + kSteps[(iBar * 4 + iBeat) % 8]);
      dLeadPhase += f / kRate;
      const double v = 0.5 * (Saw(dLeadPhase) + Triangle(dLeadPhase * 1.005));
      const double a = v * (0.12 + 0.06 * std::exp(-tBeat * 4.0));
      l += a;
      r += a;
    }
    // The last bar fades out.
    const double dFade = t > dEnd - kBar ? (dEnd - t) / kBar : 1.0;
    CLeft[static_cast<size_t>(i)] = static_cast<float>(std::tanh(l * 0.8) * dFade);
    CRight[static_cast<size_t>(i)] = static_cast<float>(std::tanh(r * 0.8) * dFade);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mvtone OUT SECONDS\n");
    return 1;
  }
  const double seconds = std::atof(argv[2]);
  if (seconds <= 0) {
    std::fprintf(stderr, "mvtone: cannot write %s\n", argv[1]);
    return 1;
  }
  const long frames = static_cast<long>(seconds * kRate);
  std::vector<float> left, right;
  Render(left, right, frames);
  const mvpack::VorbisFormat format = {kRate, 2, 0.1f, "zirbel demo tune", 7};
  const std::string tune = mvpack::EncodeVorbis(format, frames, [&](float** buffer, long first, long count) {
    for (long i = 0; i < count; ++i) {
      buffer[0][i] = left[static_cast<size_t>(first + i)];
      buffer[1][i] = right[static_cast<size_t>(first + i)];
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
