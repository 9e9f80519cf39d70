// The built programs: zirbel-demo plays its bundled demo to the end of its timeline and exits
// with status 0 without a display, and with "-video" writes the demo's pictures and sound; the
// plain player says what it lacks; the programs run alone, wherever they are copied.
// Named after the program zirbel-demo, not a source: it runs the built programs as a whole
// (the player, the bundled demo's script and media, the pack appended to the program file),
// which no single source holds.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <numeric>
#include <string>
#include <vector>

#include "framework/io/MVStreamDispatcher.h"
#include "plugins/PluginFactory.h"
#include "tests/player/editor_harness.h"
#include "tests/support/OggTone.h"
#include "tests/support/ScratchDir.h"

namespace {

struct Outcome {
  int iStatus;
  std::string CErrors;   // standard error
  std::string CErrorLog; // the error log's lines between its start and end lines
};

// One read for the whole file: the programs carry every library, and a byte-wise read of them
// takes a minute under the sanitizers.
std::string ReadAll(const std::string& CPath) {
  std::ifstream in(CPath, std::ios::binary | std::ios::ate);
  if (!in) return "";
  std::string CBytes(static_cast<size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(&CBytes[0], static_cast<std::streamsize>(CBytes.size()));
  return CBytes;
}

// Runs a copy of the program in the scratch folder, which is also its home (where "-video"
// writes); the copy keeps runs of other tests from holding the same program file open.
Outcome RunProgram(const std::string& CProgram, const std::string& CArguments, const CScratchDir& CDir) {
  const std::string CStderr = CDir / "stderr.txt";
  const std::string CCopy = CDir / std::filesystem::path(CProgram).filename().string();
  // Copied beside and renamed over: a program that has just ended can still hold its file
  // busy for writing for a moment, while a rename only replaces the name.
  std::filesystem::copy_file(CProgram, CCopy + ".new", std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(CCopy + ".new", std::filesystem::perms::owner_all);
  std::filesystem::rename(CCopy + ".new", CCopy);
  const std::string CCommand = "cd '" + CDir.Path() + "' && HOME='" + CDir.Path() +
                               "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 900 '" + CCopy + "' " +
                               CArguments + " 2>'" + CStderr + "' >/dev/null";
  const int iRaw = std::system(CCommand.c_str());
  Outcome COutcome{WIFEXITED(iRaw) ? WEXITSTATUS(iRaw) : -1, ReadAll(CStderr), ""};
  std::istringstream CLog(ReadAll(CDir / "Error.log"));
  for (std::string CLine; std::getline(CLog, CLine);)
    if (!CLine.empty() && CLine != "\r" && CLine.rfind("*** ", 0) != 0) COutcome.CErrorLog += CLine + "\n";
  return COutcome;
}

Outcome RunProgram(const std::string& CProgram, const std::string& CArguments) {
  CScratchDir CDir;
  return RunProgram(CProgram, CArguments, CDir);
}

const std::string& DemoProgram() {
  static const std::string s_CPath = std::string(MV_BUILD_DIR) + "/bin/zirbel-demo";
  return s_CPath;
}

// Its script runs without an error and the terminal stays quiet. Without a sound device
// standard error and Info.log say once that the demo runs on the clock.
TEST(ZirbelDemo, PlaysToItsEndWithStatusZero) {
  CScratchDir CDir;
  const Outcome COutcome = RunProgram(DemoProgram(), "-w", CDir);
  EXPECT_EQ(0, COutcome.iStatus);
  EXPECT_EQ("", COutcome.CErrorLog);
  // A quiet terminal: only the missing sound device is said, once.
  EXPECT_EQ("No sound device: the music is not heard, and the demo runs on the system clock.\n", COutcome.CErrors);
  const std::string CInfo = ReadAll(CDir / "Info.log");
  const std::string CLine = "No sound device: the music is not heard, and the demo runs on the system clock.\r\n";
  const size_t uAt = CInfo.find(CLine);
  EXPECT_NE(std::string::npos, uAt) << CInfo;
  EXPECT_EQ(std::string::npos, CInfo.find(CLine, uAt + 1)) << CInfo;
}

// "-video" where the folder the capture goes to cannot be made (a file "tmp" is in the home):
// the start stops with the engine's status, and the box and Error.log name the file.
TEST(ZirbelDemo, VideoWithoutItsFolderStopsTheStart) {
  CScratchDir CDir;  // the home
  { std::ofstream(CDir / "tmp") << "not a folder"; }
  const Outcome COutcome = RunProgram(DemoProgram(), "-w -video", CDir);
  EXPECT_EQ(3, COutcome.iStatus);
  const std::string CText = "Could not create the capture file '" + (CDir / "tmp/bla.01.avi") + "'";
  EXPECT_NE(std::string::npos, COutcome.CErrors.find("msgbox: Error at init: " + CText)) << COutcome.CErrors;
  EXPECT_NE(std::string::npos, COutcome.CErrorLog.find(CText)) << COutcome.CErrorLog;
}

// The capture of a 320x240 "-video" run: its files (a new one every 1.8 GB) and their frame
// counts.
struct Capture {
  std::vector<std::string> CFiles;
  std::vector<long> CFrames;
  long Total() const { return std::accumulate(CFrames.begin(), CFrames.end(), 0L); }
};

Capture Probe(const CScratchDir& CDir, int iWantedWidth = 320, int iWantedHeight = 240) {
  Capture C;
  for (int i = 1;; ++i) {
    char szName[32];
    std::snprintf(szName, sizeof(szName), "tmp/bla.%02d.avi", i);
    const std::string CAvi = CDir / szName;
    if (!std::filesystem::exists(CAvi)) break;
    const std::string CProbe = CDir / "probe.txt";
    if (std::system(("ffprobe -v error -select_streams v -show_entries stream=width,height,nb_frames -of csv=p=0 '" +
                     CAvi + "' > '" + CProbe + "'").c_str()) != 0)
      break;
    int iWidth = 0, iHeight = 0;
    long lFrames = 0;
    if (std::sscanf(ReadAll(CProbe).c_str(), "%d,%d,%ld", &iWidth, &iHeight, &lFrames) != 3 ||
        iWidth != iWantedWidth || iHeight != iWantedHeight)
      break;
    C.CFiles.push_back(CAvi);
    C.CFrames.push_back(lFrames);
  }
  return C;
}

// The frame shown at dSeconds of the demo (60 frames a second over the capture's files),
// decoded by ffmpeg as RGB bytes; empty when it fails.
std::string DecodeFrame(const Capture& C, double dSeconds, const CScratchDir& CDir) {
  long lFrame = static_cast<long>(dSeconds * 60.0);
  for (size_t i = 0; i < C.CFiles.size(); ++i) {
    if (lFrame >= C.CFrames[i]) {
      lFrame -= C.CFrames[i];
      continue;
    }
    const std::string CRaw = CDir / "frame.rgb";
    const std::string CCommand = "ffmpeg -v error -y -ss " + std::to_string(static_cast<double>(lFrame) / 60.0) +
                                 " -i '" + C.CFiles[i] + "' -frames:v 1 -f rawvideo -pix_fmt rgb24 '" + CRaw + "'";
    if (std::system(CCommand.c_str()) != 0) return "";
    return ReadAll(CRaw);
  }
  return "";
}

// Shares of a frame's pixels in the colour classes the sections are told apart by: the
// palette's violet (its indigo and lavender too), its amber, the ribbon's warm glow, black,
// and the particles' colours.
struct Census {
  double dViolet, dAmber, dWarm, dBlack;
  // Amber sparks, lavender smoke, lavender rain; violet light in the frame's top quarter, where
  // the wipe's and the animation's scenes show only the night sky.
  double dSparks, dSmoke, dRain, dSkyViolet;
};

// CFrame: RGB bytes of a 320x240 frame.
Census Count(const std::string& CFrame) {
  const int kWidth = 320;
  Census C = {0, 0, 0, 0, 0, 0, 0, 0};
  const size_t uPixels = CFrame.size() / 3;
  auto Channel = [&](size_t uPixel, int iChannel) { return static_cast<unsigned char>(CFrame[3 * uPixel + iChannel]); };
  for (size_t i = 0; i < uPixels; ++i) {
    const int r = Channel(i, 0), g = Channel(i, 1), b = Channel(i, 2);
    const size_t x = i % kWidth, y = i / kWidth;
    C.dViolet += b > 110 && b > r + 30 && b > g + 50;
    C.dAmber += r > 90 && r > g + 20 && r > b + 40;
    C.dWarm += r > 170 && r > g + 40 && b < 120;
    C.dBlack += r < 16 && g < 16 && b < 16;
    C.dSparks += r > 200 && r > g + 25 && g > b + 60 && g > 130;
    C.dSmoke += b > 150 && b > g + 40 && g > 120 && r > 120;
    C.dSkyViolet += y < 60 && b > 90 && b > r + 20;
    // A drop is a bright lavender streak one or two pixels wide: the stage's violet is as
    // bright only in wide bands, and its grid lines are dimmer.
    C.dRain += b >= 230 && r > 140 && b - g >= 30 && x >= 2 && x + 2 < static_cast<size_t>(kWidth) &&
               Channel(i - 2, 2) < 200 && Channel(i + 2, 2) < 200;
  }
  for (double* p : {&C.dViolet, &C.dAmber, &C.dWarm, &C.dBlack, &C.dSparks, &C.dSmoke, &C.dRain, &C.dSkyViolet})
    *p /= static_cast<double>(uPixels ? uPixels : 1);
  return C;
}

bool NoRain(const Census& c) { return c.dRain < 0.001; }

// The whole capture's sound, every file in turn, as 16-bit stereo samples decoded by ffmpeg;
// empty when a decode fails.
std::string CaptureSound(const Capture& C, const CScratchDir& CDir) {
  std::string CPcm;
  const std::string CRaw = CDir / "sound.raw";
  for (const std::string& CFile : C.CFiles) {
    if (std::system(("ffmpeg -v error -y -i '" + CFile + "' -vn -f s16le -ac 2 -ar 44100 '" + CRaw + "'").c_str()) != 0)
      return "";
    CPcm += ReadAll(CRaw);
  }
  return CPcm;
}

// The mean brightness of every frame of the capture, scaled down to 80x60 grey by ffmpeg;
// empty when a decode fails.
std::vector<double> FrameBrightness(const Capture& C, const CScratchDir& CDir) {
  const size_t kFrame = 80 * 60;
  std::vector<double> CMeans;
  const std::string CRaw = CDir / "grey.raw";
  for (const std::string& CFile : C.CFiles) {
    if (std::system(("ffmpeg -v error -y -i '" + CFile + "' -vf scale=80:60 -f rawvideo -pix_fmt gray '" + CRaw + "'").c_str()) != 0)
      return {};
    const std::string CGrey = ReadAll(CRaw);
    for (size_t uAt = 0; uAt + kFrame <= CGrey.size(); uAt += kFrame) {
      double dSum = 0;
      for (size_t i = uAt; i < uAt + kFrame; ++i) dSum += static_cast<unsigned char>(CGrey[i]);
      CMeans.push_back(dSum / kFrame);
    }
  }
  return CMeans;
}

// The frame of the beat (0 to 29: at 120 beats a minute and 60 frames a second a beat is 30
// frames, the first beginning with frame 0) at which a series of per-frame values rises most,
// summed over the beats of frames uFirst to uEnd, and that rise over the mean rise of the
// other 29.
struct BeatRise {
  int iFrame;
  double dContrast;
};

BeatRise RiseOnTheBeat(const std::vector<double>& CSeries, size_t uFirst, size_t uEnd) {
  double dRise[30] = {};
  for (size_t f = std::max<size_t>(uFirst, 1); f < uEnd && f < CSeries.size(); ++f)
    dRise[f % 30] += std::max(0.0, CSeries[f] - CSeries[f - 1]);
  const int iBest = static_cast<int>(std::max_element(dRise, dRise + 30) - dRise);
  const double dOthers = (std::accumulate(dRise, dRise + 30, 0.0) - dRise[iBest]) / 29.0;
  return {iBest, dOthers > 0 ? dRise[iBest] / dOthers : 1e9};
}

// 16-bit stereo samples as floats of the left channel.
std::vector<float> LeftChannel(const std::string& CPcm) {
  std::vector<float> CLeft(CPcm.size() / 4);
  for (size_t i = 0; i < CLeft.size(); ++i) {
    int16_t s;
    std::memcpy(&s, CPcm.data() + 4 * i, 2);
    CLeft[i] = s;
  }
  return CLeft;
}

// The best normalised correlation of CPiece with CTune at an offset within uSlack samples of
// uAt.
double BestCorrelation(const std::vector<float>& CPiece, const std::vector<float>& CTune, size_t uAt,
                       size_t uSlack) {
  double dBest = -1.0;
  for (size_t uOffset = uAt > uSlack ? uAt - uSlack : 0; uOffset <= uAt + uSlack; uOffset += 1) {
    if (uOffset + CPiece.size() > CTune.size()) break;
    double dXY = 0, dXX = 0, dYY = 0;
    for (size_t i = 0; i < CPiece.size(); ++i) {
      const double x = CPiece[i], y = CTune[uOffset + i];
      dXY += x * y;
      dXX += x * x;
      dYY += y * y;
    }
    if (dXX > 0 && dYY > 0) dBest = std::max(dBest, dXY / std::sqrt(dXX * dYY));
  }
  return dBest;
}

// "-video": every frame of the 72-second demo at 60 frames per second with its sound. One
// picture property per section, then the sound against the tune's own decode and the
// pictures' flashes against the sound's beat.
TEST(ZirbelDemo, VideoFramesShowTheDemo) {
#ifdef MV_SANITIZED_ADDRESS
  // 4320 frames of the software device take far too long under the sanitizers; the normal
  // build runs this.
  GTEST_SKIP() << "too slow under AddressSanitizer";
#endif
  CScratchDir CDir;
  std::filesystem::create_directories(CDir / "tmp");
  // At 320x240: the full-screen effects cost the software device a quarter of their time at
  // the demo's 640x480, so the run stays well inside the test's time.
  const Outcome COutcome = RunProgram(DemoProgram(), "-w -dim 320 240 -video", CDir);
  ASSERT_EQ(0, COutcome.iStatus);
  EXPECT_EQ("", COutcome.CErrorLog);
  const Capture C = Probe(CDir);
  ASSERT_FALSE(C.CFiles.empty());
  // 72 s at 60 frames per second; the capture clock adds 1000/60 ms in float steps, whose
  // rounding may leave it a little short of the end: one frame more then.
  EXPECT_TRUE(C.Total() == 4320 || C.Total() == 4321) << C.Total();

  struct Section {
    double dSeconds;
    const char* pszWhat;
    bool (*pfnShows)(const Census&);
  };
  const Section kSections[] = {
      {0.25, "the fade-in from black", [](const Census& c) { return c.dBlack > 0.8 && c.dViolet < 0.001; }},
      {4.0, "the stage: the violet floor grid and the amber orb, no rain",
       [](const Census& c) { return c.dViolet > 0.03 && c.dAmber > 0.005 && NoRain(c); }},
      {12.0, "the close camera: the ring fills the view, no rain",
       [](const Census& c) { return c.dViolet > 0.1 && NoRain(c); }},
      {23.5, "particles: sparks, rain and smoke",
       [](const Census& c) { return c.dSparks > 0.0003 && c.dRain > 0.004 && c.dSmoke > 0.02; }},
      {28.0, "the ribbon through the fractal, which fills the frame",
       [](const Census& c) { return c.dBlack < 0.05 && c.dViolet > 0.01 && c.dWarm > 0.003; }},
      {36.0, "the cubes' trails fill the view, no rain",
       [](const Census& c) { return c.dViolet > 0.15 && c.dBlack < 0.5 && NoRain(c); }},
      {44.0, "the fractal alone: its violet and amber over the whole frame",
       [](const Census& c) { return c.dBlack < 0.01 && c.dViolet > 0.2 && c.dAmber > 0.02; }},
      {50.0, "the mixer's wipe from the stage to the cross", [](const Census& c) { return c.dViolet > 0.01 && c.dBlack < 0.6; }},
      {55.75, "the animation's widest ripple reaches the sky above the cross",
       [](const Census& c) { return c.dSkyViolet > 0.01; }},
      // At its full amount every pixel lies on the duotone: the black sky becomes its indigo end
      // and the bright core its amber end, and nothing violet is left.
      {61.0, "the graded gyroscope at its full amount: indigo to amber, no violet or black left",
       [](const Census& c) { return c.dViolet < 0.001 && c.dBlack < 0.01 && c.dAmber > 0.02; }},
      {68.0, "the cubes on black, no rain", [](const Census& c) { return c.dViolet > 0.05 && c.dBlack > 0.4 && NoRain(c); }},
      {71.8, "the frame faded out with the tune", [](const Census& c) { return c.dViolet < 0.001 && c.dAmber < 0.001; }},
  };
  for (const Section& S : kSections) {
    SCOPED_TRACE(S.pszWhat);
    const Census CFrame = Count(DecodeFrame(C, S.dSeconds, CDir));
    EXPECT_TRUE(S.pfnShows(CFrame)) << "violet " << CFrame.dViolet << " amber " << CFrame.dAmber << " warm "
                                     << CFrame.dWarm << " black " << CFrame.dBlack << " sparks " << CFrame.dSparks
                                     << " smoke " << CFrame.dSmoke << " rain " << CFrame.dRain << " sky violet "
                                     << CFrame.dSkyViolet;
  }

  // The sound is the tune from its start to its end: every second of the whole capture's
  // sound matches the tune's own decode at the very same place.
  const std::vector<float> CSound = LeftChannel(CaptureSound(C, CDir));
  const std::vector<float> CTune = LeftChannel(testsupport::DecodeOgg(ReadAll(std::string(MV_BUILD_DIR) + "/demo/tune.ogg")));
  ASSERT_GE(CSound.size(), 44100u * 72);
  ASSERT_GE(CTune.size(), 44100u * 72);
  std::string CMismatched;
  for (size_t uSecond = 0; uSecond < 72; ++uSecond) {
    const std::vector<float> CPiece(CSound.begin() + uSecond * 44100, CSound.begin() + (uSecond + 1) * 44100);
    if (BestCorrelation(CPiece, CTune, uSecond * 44100, 0) < 0.99) CMismatched += " " + std::to_string(uSecond);
  }
  EXPECT_EQ("", CMismatched) << "seconds whose sound is not the tune's";

  // The pictures keep time with the sound over the whole capture: where they flash on the
  // beat (the ring glows on every beat from 0 to 16 s, after the fade-in's first bar; the discs
  // flash from 48 to 52 s), the
  // frames brighten most on the frame of the beat where the sound's kick comes in, and the
  // kick comes in on the tune's beat.
  const std::vector<double> CBrightness = FrameBrightness(C, CDir);
  ASSERT_GE(CBrightness.size(), 4320u);
  std::vector<double> CLoudness(CSound.size() / 735);  // 735 samples a frame
  for (size_t f = 0; f < CLoudness.size(); ++f) {
    double dSum = 0;
    for (size_t i = f * 735; i < (f + 1) * 735; ++i) dSum += static_cast<double>(CSound[i]) * CSound[i];
    CLoudness[f] = dSum / 735;
  }
  struct FlashingPart {
    int iFrom, iTo;  // seconds
    const char* pszWhat;
  };
  const FlashingPart kFlashingParts[] = {
      {2, 8, "the ring's glow, wide shot"}, {8, 16, "the ring's glow, close"}, {48, 52, "the discs"}};
  for (const FlashingPart& P : kFlashingParts) {
    SCOPED_TRACE(P.pszWhat);
    const BeatRise CKick = RiseOnTheBeat(CLoudness, P.iFrom * 60, P.iTo * 60);
    const BeatRise CFlash = RiseOnTheBeat(CBrightness, P.iFrom * 60, P.iTo * 60);
    EXPECT_EQ(0, CKick.iFrame);
    EXPECT_GT(CFlash.dContrast, 10.0) << "no flash on the beat at frame " << CFlash.iFrame;
    const int iApart = std::abs(CFlash.iFrame - CKick.iFrame);
    EXPECT_LE(std::min(iApart, 30 - iApart), 1) << "flash at frame " << CFlash.iFrame << " of the beat, kick at "
                                                 << CKick.iFrame;
  }
}

// A stretch of the demo for a frame test: the readable script with only the timeline entries
// of the named complexes, moved back by iSectionMs together with those complexes' keyframes,
// the demo ending at iEndMs, and CExtra's commands before the tune starts. The sections begin
// on whole multiples of 8 s, the period of every beat, sine and scene loop of the script, so
// the stretch looks as it does in the demo; the complexes left out show what is asked alone.
struct Stretch {
  int iSectionMs, iEndMs;
  std::vector<std::string> CComplexes;
  std::string CExtra;
};

std::string StretchScript(const Stretch& S) {
  std::istringstream CIn(ReadAll(std::string(MV_SOURCE_DIR) + "/demo/script.src"));
  std::vector<std::string> CLines;
  for (std::string CLine; std::getline(CIn, CLine);) CLines.push_back(CLine);
  // The tune starts with the script's last selection of it.
  size_t uTuneStart = CLines.size();
  for (size_t i = 0; i < CLines.size(); ++i)
    if (CLines[i] == "selectentity music tune") uTuneStart = i;
  const auto Kept = [&](const std::string& CComplex) {
    return std::find(S.CComplexes.begin(), S.CComplexes.end(), CComplex) != S.CComplexes.end();
  };
  const auto Moved = [&](const std::string& CMs) { return std::to_string(std::stoi(CMs) - S.iSectionMs); };
  std::string CScript;
  for (size_t i = 0; i < CLines.size(); ++i) {
    if (i == uTuneStart) CScript += S.CExtra;
    std::istringstream CWords(CLines[i]);
    std::vector<std::string> W{std::istream_iterator<std::string>(CWords), std::istream_iterator<std::string>()};
    std::string CLine = CLines[i];
    if (!W.empty() && W[0] == "nsi" && W.size() == 5) {
      if (!Kept(W[2])) continue;
      CLine = "nsi " + W[1] + " " + W[2] + " " + Moved(W[3]) + " " + Moved(W[4]);
    } else if (!W.empty() && W[0] == "ackf" && W.size() == 5 && Kept(W[2])) {
      CLine = "ackf " + W[1] + " " + W[2] + " " + Moved(W[3]) + " " + W[4];
    } else if (!W.empty() && W[0] == "setdemolength") {
      CLine = "setdemolength " + std::to_string(S.iEndMs - S.iSectionMs);
    }
    CScript += CLine + "\n";
  }
  return CScript;
}

// The stretch played at 320x240 (or the size given) with "-video" in CDir, beside copies of the
// demo's media (not its script and the script's line map: mvscript has just written the
// stretch's own).
Capture CaptureStretch(const Stretch& S, const CScratchDir& CDir, const std::string& CCodec = "", int iWidth = 320,
                       int iHeight = 240) {
  CDir.Write("script.src", StretchScript(S));
  const std::string CTool = std::string(MV_BUILD_DIR) + "/tools/mvscript";
  if (std::system(("'" + CTool + "' '" + (CDir / "script.src") + "' '" + (CDir / "script.txt") + "'").c_str()) != 0)
    return Capture();
  for (const auto& CEntry : std::filesystem::directory_iterator(std::string(MV_BUILD_DIR) + "/demo"))
    if (CEntry.is_regular_file() && CEntry.path().filename().string().rfind("script.txt", 0) != 0)
      std::filesystem::copy_file(CEntry.path(), CDir / CEntry.path().filename().string());
  std::filesystem::create_directories(CDir / "tmp");
  const Outcome COutcome =
      RunProgram(DemoProgram(),
                 "-w -dim " + std::to_string(iWidth) + " " + std::to_string(iHeight) + " -video " + CCodec +
                     " -i FILE script.txt",
                 CDir);
  if (COutcome.iStatus != 0 || !COutcome.CErrorLog.empty()) {
    ADD_FAILURE() << "status " << COutcome.iStatus << "\n" << COutcome.CErrorLog;
    return Capture();
  }
  return Probe(CDir, iWidth, iHeight);
}

// A decoded 320x240 frame, its pixels as (r, g, b).
struct Picture {
  static const int kWidth = 320, kHeight = 240;
  std::string CRgb;
  bool Whole() const { return CRgb.size() == 3u * kWidth * kHeight; }
  template <class Visit>  // Visit(x, y, r, g, b)
  void ForEach(const Visit& V) const {
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(CRgb.data()) + 3 * (y * kWidth + x);
        V(x, y, p[0], p[1], p[2]);
      }
  }
};

// The frame at dSeconds of the demo in a stretch captured from S's section.
Picture StretchFrame(const Capture& C, const Stretch& S, double dSeconds, const CScratchDir& CDir) {
  return Picture{DecodeFrame(C, dSeconds - S.iSectionMs / 1000.0, CDir)};
}

// The section captures play seconds of the demo on the software device: under the sanitizers
// they take minutes each, and the normal build runs them.
#if defined(MV_SANITIZED_ADDRESS) || defined(MV_SANITIZED_THREAD)
#define SKIP_SECTION_CAPTURE_UNDER_SANITIZERS() GTEST_SKIP() << "too slow under the sanitizers"
#else
#define SKIP_SECTION_CAPTURE_UNDER_SANITIZERS() (void)0
#endif

// The overlays' discs, each section's alone on black: every lit pixel belongs to the disc
// whose expected centre is nearest; each disc shows, whole (no lit pixel on the frame's edge),
// with its centroid at the expected centre (fractions of the frame from its top left corner).
TEST(ZirbelDemo, DiscsSitWhereTheirSectionsPlaceThem) {
  SKIP_SECTION_CAPTURE_UNDER_SANITIZERS();
  struct Centre {
    double x, y;
  };
  struct DiscCase {
    const char* pszWhat;
    Stretch S;
    double dSeconds;
    std::vector<Centre> CCentres;
  };
  const DiscCase kCases[] = {
      {"the radial blur's disc", {32000, 33100, {"rays"}, ""}, 33.0, {{0.5, 0.5}}},
      // Just after the second disc's beat, while the first, a quarter beat ahead, is half faded.
      {"the two discs flashing on the beat", {48000, 48400, {"flash", "flash2"}, ""}, 48.27, {{0.2, 0.75}, {0.8, 0.75}}},
      {"the sharp disc over the blur", {56000, 56600, {"chooser"}, ""}, 56.5, {{0.5, 0.5}}},
      {"the farewell disc", {64000, 64600, {"fade"}, ""}, 64.5, {{0.5, 0.525}}},
  };
  for (const DiscCase& D : kCases) {
    SCOPED_TRACE(D.pszWhat);
    CScratchDir CDir;
    const Capture C = CaptureStretch(D.S, CDir);
    const Picture P = StretchFrame(C, D.S, D.dSeconds, CDir);
    EXPECT_TRUE(P.Whole());
    struct Sum {
      double x = 0, y = 0, n = 0;
      int iOnEdge = 0;
    };
    std::vector<Sum> CSums(D.CCentres.size());
    P.ForEach([&](int x, int y, int r, int g, int b) {
      if (std::max({r, g, b}) < 48) return;
      const double fx = (x + 0.5) / Picture::kWidth, fy = (y + 0.5) / Picture::kHeight;
      size_t uNearest = 0;
      for (size_t i = 1; i < D.CCentres.size(); ++i)
        if (std::hypot(fx - D.CCentres[i].x, fy - D.CCentres[i].y) <
            std::hypot(fx - D.CCentres[uNearest].x, fy - D.CCentres[uNearest].y))
          uNearest = i;
      Sum& CSum = CSums[uNearest];
      CSum.x += fx;
      CSum.y += fy;
      CSum.n += 1;
      CSum.iOnEdge += x == 0 || y == 0 || x == Picture::kWidth - 1 || y == Picture::kHeight - 1;
    });
    for (size_t i = 0; i < D.CCentres.size(); ++i) {
      SCOPED_TRACE(i);
      const Sum& CSum = CSums[i];
      EXPECT_GT(CSum.n, 0.01 * Picture::kWidth * Picture::kHeight);
      if (CSum.n == 0) continue;
      EXPECT_NEAR(D.CCentres[i].x, CSum.x / CSum.n, 0.03);
      EXPECT_NEAR(D.CCentres[i].y, CSum.y / CSum.n, 0.03);
      EXPECT_EQ(0, CSum.iOnEdge);
    }
  }
}

// The smoke of the particle section, seen with the turning cross alone, where the letter hangs
// above the cross (the upper 45% of the frame, clear of the puffs just leaving the arm): in a
// 3 x 3 grid over the lavender smoke's extent (paler than the violet fountain) each cell of a
// Z (both bars, the diagonal's middle) is half again as dense as either cell beside the
// diagonal, and the letter is a good part of the frame. Late in the scene's 4-second loop, when the letter is fullest.
TEST(ZirbelDemo, SmokeFormsTheLetterZ) {
  SKIP_SECTION_CAPTURE_UNDER_SANITIZERS();
  const Stretch S{16000, 19600, {"spin"}, ""};
  CScratchDir CDir;
  const Capture C = CaptureStretch(S, CDir);
  for (double dSeconds : {18.5, 19.5}) {
    SCOPED_TRACE(dSeconds);
    const Picture P = StretchFrame(C, S, dSeconds, CDir);
    ASSERT_TRUE(P.Whole());
    std::vector<int> CXs, CYs;
    P.ForEach([&](int x, int y, int r, int g, int b) {
      if (y < Picture::kHeight * 45 / 100 && b > 150 && b > g + 40 && g > 120 && r > 120) {
        CXs.push_back(x);
        CYs.push_back(y);
      }
    });
    ASSERT_GT(CXs.size(), 500u);
    // The extent without the few puffs that stray furthest.
    const auto Bounds = [](std::vector<int> CValues) {
      std::sort(CValues.begin(), CValues.end());
      return std::make_pair(CValues[CValues.size() / 50], CValues[CValues.size() - 1 - CValues.size() / 50]);
    };
    const std::pair<int, int> X = Bounds(CXs), Y = Bounds(CYs);
    EXPECT_GT(X.second - X.first, Picture::kWidth / 5);
    EXPECT_GT(Y.second - Y.first, Picture::kHeight / 4);
    double adCells[3][3] = {};
    for (size_t i = 0; i < CXs.size(); ++i) {
      if (CXs[i] < X.first || CXs[i] > X.second || CYs[i] < Y.first || CYs[i] > Y.second) continue;
      const int iColumn = std::min(2, 3 * (CXs[i] - X.first) / (X.second - X.first + 1));
      const int iRow = std::min(2, 3 * (CYs[i] - Y.first) / (Y.second - Y.first + 1));
      adCells[iRow][iColumn] += 1;
    }
    const double dEmpty = std::max(adCells[1][0], adCells[1][2]);
    for (const auto& Cell : {std::make_pair(0, 0), std::make_pair(0, 1), std::make_pair(0, 2), std::make_pair(1, 1),
                             std::make_pair(2, 0), std::make_pair(2, 1), std::make_pair(2, 2)}) {
      SCOPED_TRACE(testing::Message() << "cell " << Cell.first << "," << Cell.second);
      EXPECT_GT(adCells[Cell.first][Cell.second], 1.5 * dEmpty);
    }
  }
}

// The cubes of the outro, their scene drawn into a target cleared to mid grey and shown as it
// is (the grade with no amount): through a whole turn of the first cube no face of either is
// black, so none reads as a hole in the black of the section, while the cubes cover a good part
// of the frame.
TEST(ZirbelDemo, OutroCubesShowNoBlackFace) {
  SKIP_SECTION_CAPTURE_UNDER_SANITIZERS();
  const Stretch S{64000, 68100,
                  {"grey"},
                  "createmodifier Scene greycubes\nrenamecplx greycubes grey\nselectentity greycubes grey\n"
                  "setparam FileName cubes.vtr\nsetparam \"Loop Playback\" true\n"
                  "createmodifier RenderTexture greytex\nselectentity greytex \"Complex 0\"\n"
                  "setparam Width 320\nsetparam Height 240\nsetparam Clear-Color 4286611584\n"
                  "conmods greycubes grey 0 greytex \"Complex 0\" 0\n"
                  "createmodifier \"Effects\\Post Processing\" greyview\n"
                  "conmods greytex grey 0 greyview \"Complex 0\" 0\nrenamecplx greyview grey\n"
                  "selectentity greyview grey\nsetparam Filename grade.fx\nsetparam Amount 0\n"
                  "nsi 1 grey 0 8000\n"};
  CScratchDir CDir;
  const Capture C = CaptureStretch(S, CDir);
  for (double dSeconds = 64.25; dSeconds < 68.0; dSeconds += 0.5) {
    SCOPED_TRACE(dSeconds);
    const Picture P = StretchFrame(C, S, dSeconds, CDir);
    ASSERT_TRUE(P.Whole());
    const Census CShares = Count(P.CRgb);
    EXPECT_GT(CShares.dViolet, 0.08);
    double dBlack = 0;
    P.ForEach([&](int, int, int r, int g, int b) { dBlack += std::max({r, g, b}) < 24; });
    EXPECT_LT(dBlack / (Picture::kWidth * Picture::kHeight), 0.002);
  }
}

// What the demo draws through render textures is as sharp as the picture at 1280x720: the
// stage the wipe starts from, drawn into its texture, keeps edges of one pixel (the orb and
// the ring against the black sky: neighbours in a row apart by more than 80 grey levels; a
// 320x240 texture stretched to the frame gives none, its steps spread over four pixels).
TEST(ZirbelDemo, RenderTexturesAreSharpAt1280x720) {
  SKIP_SECTION_CAPTURE_UNDER_SANITIZERS();
  const Stretch S{48000, 48300, {"wipe"}, ""};
  CScratchDir CDir;
  const Capture C = CaptureStretch(S, CDir, "-codec ffv1", 1280, 720);
  ASSERT_FALSE(C.CFiles.empty());
  const std::string CRgb = DecodeFrame(C, 0.2, CDir);
  ASSERT_EQ(3u * 1280 * 720, CRgb.size());
  const auto Grey = [&](size_t i) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(CRgb.data()) + 3 * i;
    return (299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000;
  };
  int iSharp = 0;
  for (size_t y = 0; y < 720; ++y)
    for (size_t x = 0; x + 1 < 1280; ++x) iSharp += std::abs(Grey(y * 1280 + x + 1) - Grey(y * 1280 + x)) > 80;
  EXPECT_GT(iSharp, 500);
}

// The glare lies over the ribbon's whole phrase: a beat after the phrase begins, the ribbon's
// light is already spread by it (lit pixels at least twice as many as the ribbon alone lights),
// and added to the picture: the ribbon's highlights are no dimmer than alone (a blurred copy
// laid over the picture in its place softened them).
TEST(ZirbelDemo, GlareSpreadsTheRibbonsLightFromThePhrasesStart) {
  SKIP_SECTION_CAPTURE_UNDER_SANITIZERS();
  struct Light {
    double dLit = 0;  // the share of pixels not black
    int iPeak = 0;    // the brightest channel of the frame
  };
  const auto Measure = [](const std::vector<std::string>& CComplexes) {
    const Stretch S{24000, 25100, CComplexes, ""};
    CScratchDir CDir;
    const Capture C = CaptureStretch(S, CDir);
    const Picture P = StretchFrame(C, S, 25.0, CDir);
    EXPECT_TRUE(P.Whole());
    Light L;
    P.ForEach([&](int, int, int r, int g, int b) {
      L.dLit += std::max({r, g, b}) >= 3;
      L.iPeak = std::max({L.iPeak, r, g, b});
    });
    L.dLit /= Picture::kWidth * Picture::kHeight;
    return L;
  };
  const Light CAlone = Measure({"ribbon"}), CGlared = Measure({"ribbon", "shimmer"});
  EXPECT_GT(CAlone.dLit, 0.004);  // the ribbon shows
  EXPECT_GT(CGlared.dLit, 2 * CAlone.dLit);
  EXPECT_GE(CGlared.iPeak, CAlone.iPeak);
}

// The orb of the lit stage, seen by the close camera: its colour goes from amber at 8 s to
// violet at 16 s: by the end the amber is gone and the violet (the ring's too) has grown by a
// good part of the frame.
TEST(ZirbelDemo, StageOrbTurnsFromAmberToViolet) {
  SKIP_SECTION_CAPTURE_UNDER_SANITIZERS();
  const Stretch S{8000, 15600, {"lit"}, ""};
  CScratchDir CDir;
  const Capture C = CaptureStretch(S, CDir);
  const Picture CAmber = StretchFrame(C, S, 8.5, CDir), CViolet = StretchFrame(C, S, 15.5, CDir);
  ASSERT_TRUE(CAmber.Whole());
  ASSERT_TRUE(CViolet.Whole());
  const Census CEarly = Count(CAmber.CRgb), CLate = Count(CViolet.CRgb);
  EXPECT_GT(CEarly.dAmber, 0.05);
  EXPECT_LT(CLate.dAmber, 0.01);
  EXPECT_GT(CLate.dViolet, CEarly.dViolet + 0.08);
}

// The bundled demo shows every built-in entity type: each row of the type table is created by
// the script with the command of its list ("createcontroller" for controllers), and "$GLOBAL"
// is selected; the script makes no type the table lacks.
TEST(ZirbelDemo, ScriptUsesEveryBuiltInEntityType) {
  const auto Lower = [](std::string C) {
    std::transform(C.begin(), C.end(), C.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return C;
  };
  std::set<std::string> CMade;  // "m:" or "c:" and the type name in lower case
  std::istringstream CIn(ReadAll(std::string(MV_SOURCE_DIR) + "/demo/script.src"));
  for (std::string CLine; std::getline(CIn, CLine);) {
    std::istringstream CWords(CLine);
    std::string CCommand, CType;
    CWords >> CCommand >> std::ws;
    if (CWords.peek() == '"') {
      CWords.get();
      std::getline(CWords, CType, '"');
    } else {
      CWords >> CType;
    }
    if (CCommand == "createmodifier") CMade.insert("m:" + Lower(CType));
    if (CCommand == "createcontroller") CMade.insert("c:" + Lower(CType));
    if (CCommand == "selectentity" && Lower(CType) == "$global") CMade.insert("m:$global");
  }
  unsigned int uRows = 0;
  const CPluginFactory::_sTypeRow* pRows = CPluginFactory::GetTypeTable(&uRows);
  EXPECT_EQ(40u, uRows);
  std::set<std::string> CTable;
  for (unsigned int i = 0; i < uRows; ++i)
    CTable.insert(std::string(pRows[i].bController ? "c:" : "m:") + Lower(pRows[i].pszTypeName));
  std::string CMissing, CUnknown;
  for (const std::string& CType : CTable)
    if (!CMade.count(CType)) CMissing += " '" + CType + "'";
  for (const std::string& CType : CMade)
    if (!CTable.count(CType)) CUnknown += " '" + CType + "'";
  EXPECT_EQ("", CMissing) << "types the demo does not make";
  EXPECT_EQ("", CUnknown) << "types the demo makes that the table lacks";
}

// The demo carries a pack the dispatcher accepts; the plain player carries none.
// Every frame's bytes, one line each, as ffmpeg's frame checksums give them; empty when the
// decode fails.
std::vector<std::string> FrameChecksums(const Capture& C, const CScratchDir& CDir) {
  std::vector<std::string> CSums;
  const std::string CList = CDir / "frames.md5";
  for (const std::string& CFile : C.CFiles) {
    if (std::system(("ffmpeg -v error -y -i '" + CFile + "' -map 0:v -f framemd5 '" + CList + "'").c_str()) != 0)
      return {};
    std::istringstream CLines(ReadAll(CList));
    for (std::string CLine; std::getline(CLines, CLine);)
      if (!CLine.empty() && CLine[0] != '#') CSums.push_back(CLine.substr(CLine.rfind(',') + 1));
  }
  return CSums;
}

// The routines compiled ahead of a run (MV_PREPARE=1 has a capture do it too) change no
// frame: a stretch with the histories the steps would leave (particles and the smoke's random
// numbers, the ribbon under its glare) comes out the same, byte for byte, as without.
TEST(ZirbelDemo, PreparedRoutinesChangeNoFrame) {
  SKIP_SECTION_CAPTURE_UNDER_SANITIZERS();
  const Stretch S{16000, 32000, {"tune", "spin", "weather", "ribbon", "shimmer"}, ""};
  std::vector<std::string> CSums[2];
  for (int iPrepared = 0; iPrepared < 2; ++iPrepared) {
    CScratchDir CDir;
    setenv("MV_PREPARE", iPrepared ? "1" : "0", 1);
    const Capture C = CaptureStretch(S, CDir, "-codec ffv1");
    unsetenv("MV_PREPARE");
    CSums[iPrepared] = FrameChecksums(C, CDir);
    if (iPrepared) {
      EXPECT_NE(std::string::npos, ReadAll(CDir / "Info.log").find("Prepared ")) << "nothing prepared";
    }
  }
  // 16 s at 60 frames a second, or one frame more (the capture clock's float steps).
  ASSERT_GE(CSums[0].size(), 960u);
  ASSERT_EQ(CSums[0].size(), CSums[1].size());
  std::string CDiffering;
  for (size_t f = 0; f < CSums[0].size(); ++f)
    if (CSums[0][f] != CSums[1][f]) CDiffering += " " + std::to_string(f);
  EXPECT_EQ("", CDiffering) << "frames that differ";
}

// With the routines prepared (MV_PREPARE=1) what the script does outside its entities happens
// once: one box for its "msg", its relative "setcurdir" moves once (the media one folder down
// are found; a second move would land in the empty folder below them), its "expsc" writes
// where the script was, its loads' log lines are written once. The start steps the demo; the
// next one finds the states in the demo's list beside the routines and steps nothing, and the
// script's effects again happen once.
TEST(ZirbelDemo, ScriptEffectsHappenOnceWhenPrepared) {
  SKIP_SECTION_CAPTURE_UNDER_SANITIZERS();
  CScratchDir CDir;
  const Stretch S{0, 1000, {"tune", "lit"}, "msg \"hello once\"\nexpsc stage lit out.vtr False\n"};
  CDir.Write("script.src", "setcurdir media\n" + StretchScript(S));
  const std::string CTool = std::string(MV_BUILD_DIR) + "/tools/mvscript";
  ASSERT_EQ(0, std::system(("'" + CTool + "' '" + (CDir / "script.src") + "' '" + (CDir / "script.txt") + "'").c_str()));
  std::filesystem::create_directories(CDir / "media/media");
  for (const auto& CEntry : std::filesystem::directory_iterator(std::string(MV_BUILD_DIR) + "/demo"))
    if (CEntry.is_regular_file() && CEntry.path().filename().string().rfind("script.txt", 0) != 0)
      std::filesystem::copy_file(CEntry.path(), CDir / ("media/" + CEntry.path().filename().string()));
  std::filesystem::create_directories(CDir / "tmp");
  const char* pszCache = std::getenv("MV_D3D9_JIT_CACHE");
  const std::string CCacheBefore = pszCache ? pszCache : "";
  setenv("MV_D3D9_JIT_CACHE", (CDir / "routines").c_str(), 1);
  setenv("MV_PREPARE", "1", 1);
  const char* const kStarts[] = {"by stepping", "from the list"};
  size_t uInfoAt = 0;
  std::vector<size_t> CLoadLines;
  for (const char* pszStart : kStarts) {
    SCOPED_TRACE(pszStart);
    std::filesystem::remove(CDir / "media/out.vtr");
    const Outcome COutcome = RunProgram(DemoProgram(), "-w -dim 320 240 -video -i FILE script.txt", CDir);
    EXPECT_EQ(0, COutcome.iStatus);
    EXPECT_EQ("", COutcome.CErrorLog);
    size_t uBoxes = 0;
    for (size_t uAt = COutcome.CErrors.find("hello once"); uAt != std::string::npos;
         uAt = COutcome.CErrors.find("hello once", uAt + 1))
      ++uBoxes;
    EXPECT_EQ(1u, uBoxes) << COutcome.CErrors;
    EXPECT_TRUE(std::filesystem::exists(CDir / "media/out.vtr"));
    EXPECT_FALSE(std::filesystem::exists(CDir / "media/media/out.vtr"));
    EXPECT_FALSE(std::filesystem::exists(CDir / "out.vtr"));
    const std::string CInfo = ReadAll(CDir / "Info.log").substr(uInfoAt);
    uInfoAt += CInfo.size();
    EXPECT_NE(std::string::npos, CInfo.find(std::string("states found (") + pszStart)) << CInfo;
    // The lines the scenes' loads write, once each: as many after the steps' replay as
    // without one.
    size_t uLines = 0;
    for (size_t uAt = CInfo.find("No clone information"); uAt != std::string::npos;
         uAt = CInfo.find("No clone information", uAt + 1))
      ++uLines;
    CLoadLines.push_back(uLines);
  }
  ASSERT_EQ(2u, CLoadLines.size());
  EXPECT_GT(CLoadLines[1], 0u);
  EXPECT_EQ(CLoadLines[1], CLoadLines[0]);
  unsetenv("MV_PREPARE");
  if (pszCache)
    setenv("MV_D3D9_JIT_CACHE", CCacheBefore.c_str(), 1);
  else
    unsetenv("MV_D3D9_JIT_CACHE");
}

TEST(ZirbelDemo, ProgramFilesCarryTheirPacks) {
  for (const char* pszName : {"zirbel", "zirbel-demo"}) {
    SCOPED_TRACE(pszName);
    const std::string CFile = ReadAll(std::string(MV_BUILD_DIR) + "/bin/" + pszName);
    int iSize = 0;
    const char* pPack = Morvek::DemoSys::CMVStreamDispatcher::FindDataPack(CFile.data(), static_cast<int>(CFile.size()), &iSize);
    EXPECT_EQ(std::string(pszName) == "zirbel-demo", pPack != nullptr);
  }
}

// Without a pack and without "-i" the plain player says what is missing and how to give a
// demo (the usage box), and ends with status 2; an unknown option ends with the usage and 1.
TEST(ZirbelDemo, PlainPlayerSaysWhatIsMissing) {
  const std::string CPlayer = std::string(MV_BUILD_DIR) + "/bin/zirbel";
  const Outcome COutcome = RunProgram(CPlayer, "");
  EXPECT_EQ(2, COutcome.iStatus);
  EXPECT_NE(std::string::npos, COutcome.CErrors.find(": There is no demo to play")) << COutcome.CErrors;
  EXPECT_NE(std::string::npos, COutcome.CErrors.find("msgbox: Demosystem options: Usage: ")) << COutcome.CErrors;
  EXPECT_NE(std::string::npos, COutcome.CErrorLog.find("There is no demo to play")) << COutcome.CErrorLog;
  EXPECT_EQ(1, RunProgram(CPlayer, "-h").iStatus);
  const Outcome CUnknown = RunProgram(DemoProgram(), "-w --window");
  EXPECT_EQ(1, CUnknown.iStatus);
  EXPECT_NE(std::string::npos, CUnknown.CErrors.find("Unknown option '--window'.")) << CUnknown.CErrors;
}

// The shipped programs are single files: no project library is needed at run time and no run
// path leads back into the build folder. A copy alone in a scratch folder runs a script that
// makes an entity of a plug-in from that folder's Plugins, so the plug-in shares the
// program's factories and type registry.
TEST(ZirbelDemo, ProgramRunsAloneAndLoadsAPlugin) {
  for (const char* pszName : {"zirbel", "zirbel-demo"}) {
    SCOPED_TRACE(pszName);
    CScratchDir CDir;
    const std::string CDynamic = CDir / "dynamic.txt";
    ASSERT_EQ(0, std::system(("readelf -d '" + std::string(MV_BUILD_DIR) + "/bin/" + pszName + "' > '" + CDynamic +
                              "'").c_str()));
    const std::string CEntries = ReadAll(CDynamic);
    EXPECT_EQ(std::string::npos, CEntries.find("PATH")) << CEntries;  // neither RPATH nor RUNPATH
    for (const char* pszLibrary : {"libplatform", "libframework", "libdemosys", "libengine", "libplugins", "libplayer"})
      EXPECT_EQ(std::string::npos, CEntries.find(std::string("[") + pszLibrary + ".so")) << pszLibrary;
  }
  CScratchDir CDir;
  std::filesystem::create_directories(CDir / "Plugins");
  std::filesystem::copy_file(std::string(MV_TEST_PLUGIN_ROOT) + "/good/editor_test_plugin.so",
                             CDir / "Plugins/editor_test_plugin.so");
  CDir.Write("script.txt", editortest::Command("createmodifier", {"Test Modifier", "m"}) + editortest::Command("quit"));
  const Outcome COutcome = RunProgram(DemoProgram(), "-w -i FILE script.txt", CDir);
  EXPECT_EQ(0, COutcome.iStatus);
  EXPECT_EQ("", COutcome.CErrorLog);
  EXPECT_EQ(std::string::npos, COutcome.CErrors.find("msgbox")) << COutcome.CErrors;
  // Without the plug-in the same script reports the missing factory: the check above means it.
  std::filesystem::remove(CDir / "Plugins/editor_test_plugin.so");
  const Outcome CWithout = RunProgram(DemoProgram(), "-w -i FILE script.txt", CDir);
  EXPECT_NE(std::string::npos, CWithout.CErrorLog.find("Error finding factory for modifier 'm'")) << CWithout.CErrorLog;
}

// Two runs of one program file at once: the program only reads its own file, so the second
// run plays as the first does.
TEST(ZirbelDemo, TwoRunsOfOneProgramFilePlayAtOnce) {
#ifdef MV_SANITIZED_ADDRESS
  // Two whole runs of the demo side by side take minutes under the sanitizers, and what this
  // checks is the sharing of the program file; the normal build runs it.
  GTEST_SKIP() << "too slow under AddressSanitizer";
#endif
  CScratchDir CDir;
  const std::string CCopy = CDir / "zirbel-demo";
  std::filesystem::copy_file(DemoProgram(), CCopy);
  std::string CCommand;
  for (const char* pszRun : {"a", "b"}) {
    std::filesystem::create_directories(CDir / pszRun);
    const std::string CRun = CDir / pszRun;
    CCommand += "(cd '" + CRun + "' && HOME='" + CRun + "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 900 '" +
                CCopy + "' -w >/dev/null 2>&1; echo $? > status.txt) & ";
  }
  ASSERT_EQ(0, std::system((CCommand + "wait").c_str()));
  for (const char* pszRun : {"a", "b"}) {
    SCOPED_TRACE(pszRun);
    EXPECT_EQ("0\n", CDir.Read(std::string(pszRun) + "/status.txt"));
    const std::string CLog = CDir.Read(std::string(pszRun) + "/Error.log");
    std::istringstream CLines(CLog);
    for (std::string CLine; std::getline(CLines, CLine);)
      EXPECT_TRUE(CLine.empty() || CLine == "\r" || CLine.rfind("*** ", 0) == 0) << CLine;
  }
}

}  // namespace
