// The compression manager's codecs through the AVI file functions: ICInfo's list, the files
// each codec writes as ffprobe and ffmpeg read them (FOURCC, frame count, key frames where the
// index says, pixels against the frames written), quality, refusals and an encoder failing
// part way. Skipped without ffprobe/ffmpeg.
#include <gtest/gtest.h>
#include <vfw.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/Testing.h"
#include "platform/vfw/Codecs.h"
#include "tests/support/Dib.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/Shell.h"

// A namespace of its own: the unity build compiles this file beside AviFile_test.cpp.
namespace codecs_test {

const int kWidth = 160, kHeight = 96, kFrames = 30;

bool HaveFfmpeg() { return std::system("command -v ffprobe >/dev/null 2>&1 && command -v ffmpeg >/dev/null 2>&1") == 0; }

std::string FourccText(DWORD code) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>((code >> (8 * i)) & 0xFF);
  return s;
}

// Frame f, top row first, B G R: smooth gradients under a bright square with soft edges that
// moves, as rendered pictures are; a lossy codec keeps them well (4:2:0 chroma would blur a
// hard coloured edge by itself), a lossless one has every value to keep.
std::vector<uint8_t> TopDown(int f, int width = kWidth, int height = kHeight) {
  std::vector<uint8_t> px(size_t(width) * height * 3);
  auto ramp = [](int d) { return d <= 0 ? 0.0 : d >= 12 ? 1.0 : d / 12.0; };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &px[(size_t(y) * width + x) * 3];
      const int left = 10 + 3 * f;
      const double a = std::min(std::min(ramp(x - left), ramp(left + 40 - x)), std::min(ramp(y - 16), ramp(56 - y)));
      const double back[3] = {double(60 + x / 2 + f), double(50 + y), double(70 + (x + y) / 4 + 2 * f)};
      const double square[3] = {210, 200, 170};
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(back[c] + (square[c] - back[c]) * a + 0.5);
    }
  return px;
}

std::vector<uint8_t> BottomUp(int f, int width = kWidth, int height = kHeight) {
  const std::vector<uint8_t> top = TopDown(f, width, height);
  std::vector<uint8_t> out(top.size());
  const size_t row = size_t(width) * 3;
  for (int y = 0; y < height; ++y) std::memcpy(&out[(height - 1 - y) * row], &top[y * row], row);
  return out;
}

// What one capture through a compressed stream gave back.
struct Written {
  HRESULT make = E_FAIL, format = E_FAIL;
  std::vector<HRESULT> writes;
  std::vector<LONG> bytes;
};

// Writes `frames` frames of width x height at `rate` a second (and the sound of each beside
// it, 16-bit stereo) through the codec.
Written Capture(const std::string& path, DWORD codec, LONG quality, int frames, int width = kWidth,
                int height = kHeight, DWORD rate = 30) {
  Written w;
  PAVIFILE file = nullptr;
  if (AVIFileOpenA(&file, path.c_str(), OF_CREATE | OF_WRITE, NULL) != AVIERR_OK) return w;
  AVISTREAMINFOA vi = {};
  vi.fccType = streamtypeVIDEO;
  vi.dwScale = 1;
  vi.dwRate = rate;
  std::snprintf(vi.szName, sizeof(vi.szName), "Video");
  PAVISTREAM raw = nullptr, comp = nullptr, audio = nullptr;
  AVIFileCreateStreamA(file, &raw, &vi);
  AVICOMPRESSOPTIONS opts = {};
  opts.fccType = streamtypeVIDEO;
  opts.fccHandler = codec;
  opts.dwQuality = static_cast<DWORD>(quality);
  w.make = AVIMakeCompressedStream(&comp, raw, &opts, NULL);
  if (comp) {
    BITMAPINFOHEADER h = testsupport::Dib24(width, height);
    w.format = AVIStreamSetFormat(comp, 0, &h, sizeof(h));
    AVISTREAMINFOA ai = {};
    ai.fccType = streamtypeAUDIO;
    ai.dwScale = 1;
    ai.dwRate = 44100;
    ai.dwSampleSize = 4;
    AVIFileCreateStreamA(file, &audio, &ai);
    WAVEFORMATEX wf = {WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
    AVIStreamSetFormat(audio, 0, &wf, sizeof(wf));
    const int samples = static_cast<int>(44100 / rate);
    std::vector<int16_t> sound(samples * 2, 100);
    for (int f = 0; f < frames; ++f) {
      std::vector<uint8_t> frame = BottomUp(f, width, height);
      LONG bytes = 0;
      w.writes.push_back(
          AVIStreamWrite(comp, f, 1, frame.data(), LONG(frame.size()), 0, NULL, &bytes));
      w.bytes.push_back(bytes);
      AVIStreamWrite(audio, f * samples, samples, sound.data(), LONG(sound.size() * 2), 0, NULL, NULL);
    }
  }
  AVIStreamRelease(audio);
  AVIStreamRelease(comp);
  AVIStreamRelease(raw);
  AVIFileRelease(file);
  return w;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// The key-frame flag of each video chunk ("00dc"/"00db") in the file's idx1, in order.
std::vector<bool> IndexKeys(const std::vector<uint8_t>& b) {
  std::vector<bool> keys;
  for (size_t at = 12; at + 8 <= b.size();) {
    const std::string id(b.begin() + at, b.begin() + at + 4);
    const uint32_t size = U32(b, at + 4);
    if (id == "LIST") {
      at += 12;  // into the list
      continue;
    }
    if (id == "idx1") {
      for (size_t e = at + 8; e + 16 <= at + 8 + size; e += 16)
        if (b[e] == '0' && b[e + 1] == '0') keys.push_back(U32(b, e + 4) & AVIIF_KEYFRAME);
      break;
    }
    at += 8 + size + (size & 1);
  }
  return keys;
}

// The chunks of the movi list in file order, each with its offset from the list's "movi"
// (as idx1 counts), and the idx1 entries.
struct MoviChunk {
  std::string id;
  uint32_t offset = 0;
  std::vector<uint8_t> data;
};
struct IndexEntry {
  std::string id;
  uint32_t flags = 0, offset = 0, size = 0;
};
void ReadMovi(const std::vector<uint8_t>& b, std::vector<MoviChunk>* chunks, std::vector<IndexEntry>* index) {
  size_t movi = 0;
  for (size_t at = 12; at + 12 <= b.size();) {
    const std::string id(b.begin() + at, b.begin() + at + 4);
    const uint32_t size = U32(b, at + 4);
    if (id == "LIST" && std::string(b.begin() + at + 8, b.begin() + at + 12) == "movi") {
      movi = at + 8;
      for (size_t c = at + 12; c + 8 <= at + 8 + size;) {
        const uint32_t n = U32(b, c + 4);
        chunks->push_back({std::string(b.begin() + c, b.begin() + c + 4), uint32_t(c - movi),
                           std::vector<uint8_t>(b.begin() + c + 8, b.begin() + c + 8 + n)});
        c += 8 + n + (n & 1);
      }
    }
    if (id == "idx1")
      for (size_t e = at + 8; e + 16 <= at + 8 + size; e += 16)
        index->push_back({std::string(b.begin() + e, b.begin() + e + 4), U32(b, e + 4), U32(b, e + 8), U32(b, e + 12)});
    at += 8 + size + (size & 1);
  }
}

// Fields of ffprobe's compact lines, one map per line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

// The file's frames as ffmpeg decodes them, B G R, top row first. ffmpeg's fast YUV to RGB
// conversion alone would cost some 5 dB: the reader converts accurately, so that the codec is
// what is measured.
std::string DecodedBgr(const std::string& path) {
  return testsupport::RunText("ffmpeg -v error -i " + testsupport::ShellQuoted(path) +
                              " -map 0:v -sws_flags bicubic+accurate_rnd+full_chroma_int -f rawvideo -pix_fmt bgr24 -");
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += double(int(a[i]) - int(b[i])) * (int(a[i]) - int(b[i]));
  const double mse = sum / double(a.size());
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

DWORD Fcc(const char* s) { return mmioFOURCC(s[0], s[1], s[2], s[3]); }

TEST(ICInfo, ListsUncompressedFirstThenTheCodecs) {
  std::vector<std::string> listed;
  ICINFO info;
  for (DWORD i = 0; ICInfo(ICTYPE_VIDEO, i, &info); ++i) {
    listed.push_back(FourccText(info.fccHandler));
    EXPECT_EQ(DWORD(ICTYPE_VIDEO), info.fccType);
    EXPECT_NE(0, info.szName[0]);
  }
  const std::vector<std::string> expected = {"DIB ", "FFV1", "H264", "MJPG"};
  EXPECT_EQ(expected, listed);
  // By FOURCC, in any case; an unknown one is not there.
  EXPECT_TRUE(ICInfo(ICTYPE_VIDEO, Fcc("h264"), &info));
  EXPECT_EQ(Fcc("H264"), info.fccHandler);
  EXPECT_FALSE(ICInfo(ICTYPE_VIDEO, Fcc("xvid"), &info));
  EXPECT_FALSE(ICInfo(ICTYPE_AUDIO, 0, &info));
}

// The README's capture text names the codecs `-codec list` gives: the table's rows, in order.
TEST(ICInfo, TheReadmeNamesEveryCodecOfTheTable) {
  std::ifstream in(std::string(MV_PROJECT_FIXTURES) + "/../../README.md");
  const std::string readme((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string opening = "`-codec list` names the codecs there are:";
  const size_t at = readme.find(opening);
  ASSERT_NE(std::string::npos, at) << "the README's capture text lists the codecs after: " << opening;
  const size_t end = readme.find(" through libavcodec.", at);
  ASSERT_NE(std::string::npos, end);
  std::vector<std::string> named;
  for (size_t open = readme.find('`', at + opening.size()); open < end; open = readme.find('`', open + 1)) {
    const size_t close = readme.find('`', open + 1);
    named.push_back(readme.substr(open + 1, close - open - 1));
    open = close;
  }
  int count = 0;
  const platform::vfw::CodecEntry* table = platform::vfw::CodecTable(&count);
  std::vector<std::string> rows;
  for (int i = 0; i < count; ++i) rows.push_back(table[i].fourcc);
  EXPECT_EQ(rows, named);
}

// Each codec: the stream header and format name it, ffmpeg decodes every frame, the index flags
// exactly the frames ffprobe calls key frames (the first among them), and the pictures match
// the frames written: byte for byte for the lossless codec, within a PSNR otherwise.
struct CodecCase {
  const char* fourcc;
  const char* codecName;  // ffprobe's
  double minPsnr;         // 99: lossless
};
const CodecCase kCodecCases[] = {
    {"FFV1", "ffv1", 99.0},
    {"H264", "h264", 42.0},  // measured 46.8 dB
    {"MJPG", "mjpeg", 40.0},  // measured 47.0 dB
};

TEST(CompressedStream, FfmpegReadsEachCodec) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffprobe/ffmpeg not installed";
  platform::testing::Scope scope;
  CScratchDir dir;
  std::vector<uint8_t> written;
  for (int f = 0; f < kFrames; ++f) {
    const std::vector<uint8_t> top = TopDown(f);
    written.insert(written.end(), top.begin(), top.end());
  }
  for (const CodecCase& c : kCodecCases) {
    SCOPED_TRACE(c.fourcc);
    const std::string path = dir / (std::string(c.fourcc) + ".avi");
    const Written w = Capture(path, Fcc(c.fourcc), ICQUALITY_DEFAULT, kFrames);
    ASSERT_EQ(AVIERR_OK, w.make);
    ASSERT_EQ(AVIERR_OK, w.format);
    for (size_t i = 0; i < w.writes.size(); ++i) {
      EXPECT_EQ(AVIERR_OK, w.writes[i]);
      EXPECT_GT(w.bytes[i], 0);  // the encoded size, not the frame's
      EXPECT_LT(w.bytes[i], kWidth * kHeight * 3);
    }
    const std::string probe = testsupport::RunText(
        "ffprobe -v error -select_streams v -count_frames -show_entries "
        "stream=codec_name,codec_tag_string,width,height,nb_read_frames -of compact=p=0:nk=1 " + testsupport::ShellQuoted(path));
    EXPECT_EQ(std::string(c.codecName) + "|" + c.fourcc + "|160|96|" + std::to_string(kFrames) + "\n", probe);

    const std::vector<std::string> packets =
        Lines(testsupport::RunText("ffprobe -v error -select_streams v -show_entries packet=flags -of csv=p=0 " + testsupport::ShellQuoted(path)));
    const std::vector<bool> index = IndexKeys(ReadAll(path));
    ASSERT_EQ(size_t(kFrames), packets.size());
    ASSERT_EQ(size_t(kFrames), index.size());
    EXPECT_TRUE(index[0]);
    for (int f = 0; f < kFrames; ++f) EXPECT_EQ(packets[f][0] == 'K', bool(index[f])) << "frame " << f;

    const std::string decoded = DecodedBgr(path);
    ASSERT_EQ(written.size(), decoded.size());
    const std::vector<uint8_t> got(decoded.begin(), decoded.end());
    if (c.minPsnr >= 99.0)
      EXPECT_TRUE(got == written) << "a lossless codec gives the frames back byte for byte";
    else
      EXPECT_GE(Psnr(got, written), c.minPsnr);
  }
}

// A codec's frames are "00dc" chunks (the uncompressed "00db" is for DIB frames alone), and
// the index names each chunk by its own id, offset and size. Each MJPEG frame is one whole
// JPEG image, from its start marker to its end marker, without the restart markers over which
// ffmpeg's probe of the file reports the first frame's end missing: ffmpeg reads the file
// without a word.
TEST(CompressedStream, CodecFramesAreDcChunksAndMjpegFramesWholeImages) {
  platform::testing::Scope scope;
  CScratchDir dir;
  for (const char* fourcc : {"FFV1", "H264", "MJPG"}) {
    SCOPED_TRACE(fourcc);
    const std::string path = dir / (std::string(fourcc) + ".avi");
    ASSERT_EQ(AVIERR_OK, Capture(path, Fcc(fourcc), ICQUALITY_DEFAULT, 4).format);
    std::vector<MoviChunk> chunks;
    std::vector<IndexEntry> index;
    ReadMovi(ReadAll(path), &chunks, &index);
    ASSERT_EQ(8u, chunks.size());  // a frame and its sound, four times
    ASSERT_EQ(chunks.size(), index.size());
    for (size_t i = 0; i < chunks.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(i % 2 ? "01wb" : "00dc", chunks[i].id);
      EXPECT_EQ(chunks[i].id, index[i].id);
      EXPECT_EQ(chunks[i].offset, index[i].offset);
      EXPECT_EQ(chunks[i].data.size(), index[i].size);
      const std::vector<uint8_t>& d = chunks[i].data;
      if (std::string(fourcc) != "MJPG" || i % 2 || d.size() < 4) continue;
      EXPECT_EQ(0xFF, d[0]);
      EXPECT_EQ(0xD8, d[1]);
      EXPECT_EQ(0xFF, d[d.size() - 2]);
      EXPECT_EQ(0xD9, d[d.size() - 1]);
      for (size_t k = 0; k + 1 < d.size(); ++k) {
        const bool restart = d[k] == 0xFF && (d[k + 1] == 0xDD || (d[k + 1] >= 0xD0 && d[k + 1] <= 0xD7));
        EXPECT_FALSE(restart) << "restart marker at " << k;
      }
    }
    if (HaveFfmpeg()) {
      // The sound's channel layout, which a PCM format does not give, is guessed: not ours.
      std::string said;
      for (const std::string& line :
           Lines(testsupport::RunText("ffmpeg -v warning -i " + testsupport::ShellQuoted(path) + " -f null - 2>&1")))
        if (line.rfind("Guessed Channel Layout", 0) != 0) said += line + "\n";
      EXPECT_EQ("", said);
    }
  }
}

// H.264 takes even sizes only: an odd width and height are encoded one column and one row
// smaller, the picture's last column and bottom row left out; codecs that take any size keep
// it. The stream's timing is the stream's own rate, in the H.264 stream too.
TEST(CompressedStream, OddSizesAndTheRateReachTheCodec) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffprobe/ffmpeg not installed";
  platform::testing::Scope scope;
  CScratchDir dir;
  struct SizeCase {
    const char* fourcc;
    int width, height, encodedWidth, encodedHeight;
    double minPsnr;  // 99: lossless
  };
  const SizeCase kCases[] = {
      {"H264", 161, 97, 160, 96, 42.0},
      {"H264", 160, 97, 160, 96, 42.0},
      {"FFV1", 161, 97, 161, 97, 99.0},
      {"MJPG", 161, 97, 161, 97, 40.0},
  };
  const int frames = 6;
  for (const SizeCase& c : kCases) {
    SCOPED_TRACE(std::string(c.fourcc) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
    const std::string path = dir / "odd.avi";
    const Written w = Capture(path, Fcc(c.fourcc), ICQUALITY_DEFAULT, frames, c.width, c.height, 25);
    ASSERT_EQ(AVIERR_OK, w.format);
    for (HRESULT hr : w.writes) EXPECT_EQ(AVIERR_OK, hr);
    const std::string probe = testsupport::RunText("ffprobe -v error -select_streams v -show_entries stream=width,height "
                                                   "-of csv=p=0 " + testsupport::ShellQuoted(path));
    EXPECT_EQ(std::to_string(c.encodedWidth) + "," + std::to_string(c.encodedHeight) + "\n", probe);
    std::vector<uint8_t> expected;
    for (int f = 0; f < frames; ++f) {
      const std::vector<uint8_t> top = TopDown(f, c.width, c.height);
      for (int y = 0; y < c.encodedHeight; ++y)
        expected.insert(expected.end(), top.begin() + size_t(y) * c.width * 3,
                        top.begin() + (size_t(y) * c.width + c.encodedWidth) * 3);
    }
    const std::string decoded = DecodedBgr(path);
    ASSERT_EQ(expected.size(), decoded.size());
    const std::vector<uint8_t> got(decoded.begin(), decoded.end());
    if (c.minPsnr >= 99.0)
      EXPECT_TRUE(got == expected);
    else
      EXPECT_GE(Psnr(got, expected), c.minPsnr);
    if (std::string(c.fourcc) == "H264") {
      // The elementary stream alone: its rate is what the encoder was told.
      const std::string rate = testsupport::RunText("ffmpeg -v error -i " + testsupport::ShellQuoted(path) +
                                                    " -map 0:v -c copy -f h264 - | ffprobe -v error -show_entries "
                                                    "stream=r_frame_rate -of csv=p=0 -");
      EXPECT_EQ("25/1\n", rate);
    }
  }
}

// Quality 0 and 10000 are the ends of each lossy codec's scale: the best is the largest file.
TEST(CompressedStream, HigherQualityWritesMore) {
  platform::testing::Scope scope;
  CScratchDir dir;
  for (const char* fourcc : {"H264", "MJPG"}) {
    SCOPED_TRACE(fourcc);
    long total[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
      const Written w = Capture(dir / "q.avi", Fcc(fourcc), i == 0 ? 0 : 10000, 6);
      ASSERT_EQ(AVIERR_OK, w.make);
      for (LONG b : w.bytes) total[i] += b;
    }
    EXPECT_LT(total[0], total[1]) << total[0] << " bytes at 0, " << total[1] << " at 10000";
  }
}

TEST(CompressedStream, RefusesWhatNoCodecTakes) {
  platform::testing::Scope scope;
  CScratchDir dir;
  EXPECT_EQ(AVIERR_NOCOMPRESSOR, Capture(dir / "a.avi", Fcc("xvid"), ICQUALITY_DEFAULT, 0).make);
  EXPECT_EQ(AVIERR_BADPARAM, Capture(dir / "a.avi", Fcc("H264"), 10001, 0).make);
  EXPECT_EQ(AVIERR_BADPARAM, Capture(dir / "a.avi", Fcc("H264"), -2, 0).make);

  // Codecs take 24-bit bottom-up frames of one size only.
  PAVIFILE file = nullptr;
  ASSERT_EQ(AVIERR_OK, AVIFileOpenA(&file, (dir / "b.avi").c_str(), OF_CREATE | OF_WRITE, NULL));
  AVISTREAMINFOA vi = {};
  vi.fccType = streamtypeVIDEO;
  vi.dwScale = vi.dwRate = 1;
  PAVISTREAM raw = nullptr, comp = nullptr;
  ASSERT_EQ(AVIERR_OK, AVIFileCreateStreamA(file, &raw, &vi));
  AVICOMPRESSOPTIONS opts = {};
  opts.fccHandler = Fcc("FFV1");
  opts.dwQuality = static_cast<DWORD>(ICQUALITY_DEFAULT);
  ASSERT_EQ(AVIERR_OK, AVIMakeCompressedStream(&comp, raw, &opts, NULL));
  std::vector<uint8_t> frame = BottomUp(0);
  EXPECT_EQ(AVIERR_BADFORMAT, AVIStreamWrite(comp, 0, 1, frame.data(), LONG(frame.size()), 0, NULL, NULL));
  BITMAPINFOHEADER h = testsupport::Dib24(kWidth, kHeight);
  h.biBitCount = 32;
  EXPECT_EQ(AVIERR_BADFORMAT, AVIStreamSetFormat(comp, 0, &h, sizeof(h)));
  h = testsupport::Dib24(kWidth, kHeight);
  ASSERT_EQ(AVIERR_OK, AVIStreamSetFormat(comp, 0, &h, sizeof(h)));
  EXPECT_EQ(AVIERR_BADSIZE, AVIStreamWrite(comp, 0, 1, frame.data(), LONG(frame.size() - 3), 0, NULL, NULL));
  AVIStreamRelease(comp);
  AVIStreamRelease(raw);
  AVIFileRelease(file);
}

// An encoder that fails part way fails that write and leaves the frames before it playable.
TEST(CompressedStream, EncoderFailureKeepsTheFramesBefore) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffprobe/ffmpeg not installed";
  platform::testing::Scope scope;
  CScratchDir dir;
  platform::testing::FailNext("ICCompress", 1, 0, 5);  // the sixth frame
  const Written w = Capture(dir / "f.avi", Fcc("H264"), ICQUALITY_DEFAULT, 8);
  ASSERT_EQ(8u, w.writes.size());
  for (int f = 0; f < 8; ++f) EXPECT_EQ(f == 5 ? AVIERR_COMPRESSOR : AVIERR_OK, w.writes[f]) << f;
  EXPECT_EQ(0, w.bytes[5]);
  const std::string probe =
      testsupport::RunText("ffprobe -v error -select_streams v -count_frames -show_entries stream=nb_read_frames -of csv=p=0 " +
          testsupport::ShellQuoted(dir / "f.avi"));
  EXPECT_EQ("7\n", probe);  // the failed frame is missing, the others decode
}

}  // namespace codecs_test
