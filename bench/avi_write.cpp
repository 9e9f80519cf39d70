// avi_write: write 300 uncompressed 640x480 frames and their 16-bit stereo sound to an AVI file,
// through the AVI file functions the way the capture calls them (24-bit bottom-up frames through
// the "DIB " compressor, 44.1 kHz sound at 60 frames per second, one sound slice per frame).
// The file goes to a temporary directory (TMPDIR or /tmp) and is removed afterwards.
// Prints "avi_write: <frames per second> frames/s".
#include <benchmark/benchmark.h>
#include <vfw.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const int kWidth = 640, kHeight = 480, kFrames = 300, kFps = 60, kSampleRate = 44100;
const int kSamplesPerFrame = kSampleRate / kFps;  // 735

double g_framesPerSecond = 0;

std::string MakeTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/avi_write_XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  return mkdtemp(buf.data()) ? std::string(buf.data()) : std::string();
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& frame, const std::vector<int16_t>& sound) {
  AVIFileInit();
  PAVIFILE file = nullptr;
  PAVISTREAM raw = nullptr, video = nullptr, audio = nullptr;
  bool ok = AVIFileOpenA(&file, path.c_str(), OF_CREATE | OF_WRITE, NULL) == AVIERR_OK;
  AVISTREAMINFOA vi = {};
  vi.fccType = streamtypeVIDEO;
  vi.dwScale = 10000;
  vi.dwRate = kFps * 10000;
  vi.dwSuggestedBufferSize = kWidth * kHeight * 3;
  vi.rcFrame = {0, 0, kWidth, kHeight};
  std::strcpy(vi.szName, "Video");
  ok = ok && AVIFileCreateStreamA(file, &raw, &vi) == AVIERR_OK;
  AVICOMPRESSOPTIONS opts = {};
  opts.fccType = streamtypeVIDEO;
  opts.fccHandler = mmioFOURCC('D', 'I', 'B', ' ');
  ok = ok && AVIMakeCompressedStream(&video, raw, &opts, NULL) == AVIERR_OK;
  BITMAPINFOHEADER bih = {};
  bih.biSize = 40;
  bih.biWidth = kWidth;
  bih.biHeight = kHeight;
  bih.biPlanes = 1;
  bih.biBitCount = 24;
  bih.biCompression = BI_RGB;
  bih.biSizeImage = kWidth * kHeight * 3;
  ok = ok && AVIStreamSetFormat(video, 0, &bih, sizeof(bih)) == AVIERR_OK;
  AVISTREAMINFOA ai = {};
  ai.fccType = streamtypeAUDIO;
  ai.dwScale = 1;
  ai.dwRate = kSampleRate;
  ai.dwSuggestedBufferSize = kSampleRate * 4;
  ai.dwSampleSize = 4;
  std::strcpy(ai.szName, "Audio");
  ok = ok && AVIFileCreateStreamA(file, &audio, &ai) == AVIERR_OK;
  WAVEFORMATEX wfx = {WAVE_FORMAT_PCM, 2, kSampleRate, kSampleRate * 4, 4, 16, 0};
  ok = ok && AVIStreamSetFormat(audio, 0, &wfx, sizeof(wfx)) == AVIERR_OK;
  for (int f = 0; ok && f < kFrames; ++f) {
    LONG bytes = 0;
    ok = AVIStreamWrite(video, f, 1, const_cast<uint8_t*>(frame.data()), LONG(frame.size()), 0, NULL, &bytes) ==
             AVIERR_OK &&
         AVIStreamWrite(audio, f * kSamplesPerFrame, kSamplesPerFrame, const_cast<int16_t*>(sound.data()),
                        LONG(sound.size() * 2), 0, NULL, &bytes) == AVIERR_OK;
  }
  AVIStreamRelease(audio);
  AVIStreamRelease(video);
  AVIStreamRelease(raw);
  AVIFileRelease(file);
  AVIFileExit();
  return ok;
}

void BM_AviWrite(benchmark::State& state) {
  const std::string dir = MakeTempDir();
  if (dir.empty()) {
    state.SkipWithError("no temporary directory");
    return;
  }
  const std::string path = dir + "/capture.00.avi";
  std::vector<uint8_t> frame(kWidth * kHeight * 3);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7 + (i >> 11));
  std::vector<int16_t> sound(kSamplesPerFrame * 2);
  for (size_t i = 0; i < sound.size(); ++i) sound[i] = static_cast<int16_t>(i * 97);
  double seconds = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!WriteFile(path, frame, sound)) {
      state.SkipWithError("writing the AVI file failed");
      break;
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    frames += kFrames;
    state.PauseTiming();  // removing the file is not part of the workload
    std::filesystem::remove(path);
    state.ResumeTiming();
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  if (seconds > 0) g_framesPerSecond = frames / seconds;
}
BENCHMARK(BM_AviWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("avi_write: %.1f frames/s\n", g_framesPerSecond);
  return 0;
}
