// The AVI file functions and their RIFF writer: the file's structure read back by a small
// RIFF walker of our own, ffprobe/ffmpeg reading what was written (skipped without ffprobe),
// failures, seams and the compressor choice.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <vfw.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/Testing.h"
#include "platform/testing/VfwTesting.h"
#include "tests/support/Dib.h"
#include "tests/support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;

// The tests lean on these sizes: a row of 64 * 3 = 192 bytes is already a multiple of 4, so DIB
// rows need no padding, and a frame is 64 * 48 * 3 = 9216 bytes. 25 divides 44100 and 1000000
// without remainder, giving 1764 sample frames and 40000 microseconds a frame.
const int kWidth = 64, kHeight = 48, kFrames = 8, kRate = 25;
const int kAudioPerFrame = 44100 / kRate;  // 1764 sample frames
const int kSilentFrames = 2;              // video frames written before the audio stream exists

using TempDir = CScratchDir;

// A path that cannot be opened gives an empty vector, not an error. Walk accepts an empty range,
// so a reader has to check the size or the number of chunks found before indexing.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Little-endian whatever the host's byte order. Each byte is widened to unsigned before the shift,
// so a high top byte cannot overflow a signed int. There is no bounds check: at + 3 must lie
// inside the buffer.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
// Four characters exactly, trailing blanks included, so a comparison needs "AVI " and not "AVI".
std::string Id(const std::vector<uint8_t>& b, size_t at) { return std::string(b.begin() + at, b.begin() + at + 4); }

// A chunk of the RIFF tree: `data` is the file offset of its payload (after the list type for
// lists), `size` the size field.
struct Chunk {
  // `type` stays empty for a plain chunk; only RIFF and LIST chunks carry one.
  std::string id, type;
  // `at` is the offset of the chunk's header. The end of a chunk is at + 8 + size for lists too;
  // data + size would overshoot a list by 4, as its size also counts the type word that `data` has
  // skipped.
  size_t at = 0, data = 0;
  uint32_t size = 0;
  std::vector<Chunk> kids;
  // Looks at direct children only and matches either the id or the list type. `nth` is counted
  // down on matches alone, because && stops at the first false half: Find("strl", 1) passes over
  // one strl and returns the second. The pointer goes into `kids` and lives as long as this tree
  // is unchanged.
  const Chunk* Find(const std::string& want, int nth = 0) const {
    for (const Chunk& k : kids)
      if ((k.id == want || k.type == want) && nth-- == 0) return &k;
    return nullptr;
  }
};

// Walks [begin, end) strictly: every size must fit its parent, odd sizes are padded.
bool Walk(const std::vector<uint8_t>& b, size_t begin, size_t end, std::vector<Chunk>* out) {
  size_t at = begin;
  while (at < end) {
    // A chunk header takes 8 bytes; this check comes first so that reading the id and size stays
    // inside the range and the subtraction below cannot wrap.
    if (end - at < 8) return false;
    Chunk c;
    c.at = at;
    c.id = Id(b, at);
    c.size = U32(b, at + 4);
    // Compares against the room left instead of adding to `at`, so a huge size field cannot wrap
    // round and pass.
    if (c.size > end - at - 8) return false;
    c.data = at + 8;
    if (c.id == "LIST" || c.id == "RIFF") {
      // The type word is part of the list's size, so a smaller size would have the type read out
      // of the following chunk.
      if (c.size < 4) return false;
      c.type = Id(b, at + 8);
      c.data = at + 12;
      // The movi list is recorded without its children; a caller who wants the frames walks its
      // range separately, as WalkWithMovi does. Other lists are walked to their own end, so a
      // child that overruns its list fails the whole walk.
      if (c.type != "movi" && !Walk(b, c.data, at + 8 + c.size, &c.kids)) return false;
    }
    out->push_back(c);
    // The pad byte is not in the size field: a chunk of 9217 bytes moves on by 8 + 9217 + 1 =
    // 9226.
    at += 8 + c.size + (c.size & 1);
  }
  // If the last chunk has an odd size and its pad byte is missing, `at` ends one past `end` and
  // the walk fails here.
  return at == end;
}

// The file's one RIFF chunk and the chunks of its movi list, each walked strictly.
bool WalkWithMovi(const std::vector<uint8_t>& b, std::vector<Chunk>* top, std::vector<Chunk>* chunks) {
  // Exactly one top-level chunk is demanded, which also turns away an empty file. On failure the
  // output vectors may hold the part walked so far.
  if (!Walk(b, 0, b.size(), top) || top->size() != 1) return false;
  const Chunk* movi = (*top)[0].Find("movi");
  // The start skips the type word, while the end is reckoned from the list's header, because the
  // size field counts from just behind itself.
  return movi && Walk(b, movi->data, movi->at + 8 + movi->size, chunks);
}

// The channels follow different slopes in x, y and frame, so swapped colours, flipped rows or a
// frame out of place all change values. Blue passes 255 in the last column (x = 63, frame 4: 256
// becomes 0); that does no harm, since writing and checking use the same function.
uint8_t Pixel(int frame, int x, int y, int channel) {  // top-down image, channel 0 = R
  switch (channel) {
    case 0: return static_cast<uint8_t>(x + y + frame * 16);
    case 1: return static_cast<uint8_t>(y * 5);
    default: return static_cast<uint8_t>(x * 4 + frame);
  }
}

std::vector<uint8_t> BottomUpBgr(int frame) {
  std::vector<uint8_t> f(kWidth * kHeight * 3);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      // A DIB of positive height stores its bottom row first: picture row 0 goes to stored row 47,
      // byte 47 * 192 = 9024.
      uint8_t* p = &f[((kHeight - 1 - y) * kWidth + x) * 3];
      // DIB pixels are stored blue, green, red, the reverse of Pixel's channel numbers.
      p[0] = Pixel(frame, x, y, 2);
      p[1] = Pixel(frame, x, y, 1);
      p[2] = Pixel(frame, x, y, 0);
    }
  return f;
}

// Two ramps of different slope and sign, so exchanged channels or a shifted start show up. The
// values are cut to 16 bits: 2520 * 13 = 32760 still fits, while index 2521 wraps to a negative
// sample.
int16_t Sample(int index, int channel) {
  return static_cast<int16_t>(channel == 0 ? index * 13 : -index * 7);
}

// The derived fields must agree with each other: 2 channels of 2 bytes make a block of 4, and
// 44100 blocks make 176400 bytes a second. cbSize stays 0, as no extra format bytes follow.
WAVEFORMATEX Pcm16Stereo() {
  WAVEFORMATEX w = {};
  w.wFormatTag = WAVE_FORMAT_PCM;
  w.nChannels = 2;
  w.nSamplesPerSec = 44100;
  w.nBlockAlign = 4;
  w.nAvgBytesPerSec = 44100 * 4;
  w.wBitsPerSample = 16;
  return w;
}

// The frame rate is dwRate / dwScale, here 25 / 1. A size of 0x0 gives an empty rectangle and a
// suggested buffer size of 0, which WriteCapture uses to test that the header is filled in later.
AVISTREAMINFOA VideoInfo(int w, int h) {
  AVISTREAMINFOA vi = {};
  vi.fccType = streamtypeVIDEO;
  vi.dwScale = 1;
  vi.dwRate = kRate;
  vi.dwSuggestedBufferSize = w * h * 3;
  vi.rcFrame = {0, 0, w, h};
  std::strcpy(vi.szName, "Video");
  return vi;
}

// What the capture does: a video stream through the "DIB " compressor, the audio stream from
// the first sound on, silence for the video already written, then frame and sound alternating.
// Returns the chunk ids in the order written; the audio sent goes to *audio.
std::vector<std::string> WriteCapture(const std::string& path, std::vector<int16_t>* audio,
                                      bool checkProvisionalHeader = false) {
  std::vector<std::string> order;
  AVIFileInit();
  PAVIFILE file = nullptr;
  EXPECT_EQ(AVIERR_OK, AVIFileOpenA(&file, path.c_str(), OF_CREATE | OF_WRITE, NULL));
  if (!file) return order;
  AVISTREAMINFOA vi = VideoInfo(0, 0);  // created before the frame size is known
  PAVISTREAM raw = nullptr, video = nullptr, sound = nullptr;
  // Streams are numbered in order of creation, so the video made here gets chunk ids starting "00"
  // and the sound made later "01".
  EXPECT_EQ(AVIERR_OK, AVIFileCreateStreamA(file, &raw, &vi));
  AVICOMPRESSOPTIONS opts = {};
  opts.fccType = streamtypeVIDEO;
  opts.fccHandler = mmioFOURCC('D', 'I', 'B', ' ');
  // From here on the format and the frames go to `video`, the stream made on top of `raw`; `raw`
  // is kept only to be released at the end.
  EXPECT_EQ(AVIERR_OK, AVIMakeCompressedStream(&video, raw, &opts, NULL));
  BITMAPINFOHEADER bih = testsupport::Dib24(kWidth, kHeight);
  EXPECT_EQ(AVIERR_OK, AVIStreamSetFormat(video, 0, &bih, sizeof(bih)));
  // Counts sample frames, not values or bytes. It serves both as the position of the next audio
  // write and as the index into Sample, so the ramp runs on without a break between slices.
  int audioFrames = 0;
  for (int f = 0; f < kFrames; ++f) {
    std::vector<uint8_t> frame = BottomUpBgr(f);
    // Starting at -1 shows whether the call really filled in both results.
    LONG samples = -1, bytes = -1;
    EXPECT_EQ(AVIERR_OK, AVIStreamWrite(video, f, 1, frame.data(), static_cast<LONG>(frame.size()), 0, &samples,
                                        &bytes));
    EXPECT_EQ(1, samples);
    EXPECT_EQ(static_cast<LONG>(frame.size()), bytes);
    order.push_back("00db");
    // Only frame 0 leaves here. After frame 1 the sound stream is made, so the order begins 00db
    // 00db 01wb 01wb 00db 01wb.
    if (f + 1 < kSilentFrames) continue;
    if (!sound) {
      AVISTREAMINFOA ai = {};
      ai.fccType = streamtypeAUDIO;
      ai.dwScale = 1;
      ai.dwRate = 44100;
      ai.dwSuggestedBufferSize = 44100 * 4;
      ai.dwSampleSize = 4;
      std::strcpy(ai.szName, "Audio");
      EXPECT_EQ(AVIERR_OK, AVIFileCreateStreamA(file, &sound, &ai));
      WAVEFORMATEX wfx = Pcm16Stereo();
      EXPECT_EQ(AVIERR_OK, AVIStreamSetFormat(sound, 0, &wfx, sizeof(wfx)));
      // Stereo values: 2 * 1764 * 2 = 7056. The write below takes the length in sample frames
      // (3528) and the buffer in bytes (14112), hence the halving and the doubling.
      std::vector<int16_t> silence(kSilentFrames * kAudioPerFrame * 2, 0);
      EXPECT_EQ(AVIERR_OK, AVIStreamWrite(sound, 0, static_cast<LONG>(silence.size() / 2), silence.data(),
                                          static_cast<LONG>(silence.size() * 2), 0, NULL, NULL));
      order.push_back("01wb");
      audio->insert(audio->end(), silence.begin(), silence.end());
      audioFrames += static_cast<int>(silence.size() / 2);
    }
    // The first slice starts at sample frame 3528, behind the silence. With seven slices the
    // stream ends up 15876 sample frames long.
    std::vector<int16_t> slice;
    for (int i = 0; i < kAudioPerFrame; ++i) {
      slice.push_back(Sample(audioFrames + i, 0));
      slice.push_back(Sample(audioFrames + i, 1));
    }
    EXPECT_EQ(AVIERR_OK, AVIStreamWrite(sound, audioFrames, kAudioPerFrame, slice.data(),
                                        static_cast<LONG>(slice.size() * 2), 0, NULL, NULL));
    order.push_back("01wb");
    audio->insert(audio->end(), slice.begin(), slice.end());
    audioFrames += kAudioPerFrame;
  }
  if (checkProvisionalHeader) {
    // Before the close the header already names both streams, so a capture cut short opens.
    std::vector<uint8_t> now = ReadAll(path);
    std::vector<Chunk> top;
    // The walk starts behind the 12 bytes of RIFF id, size and type, because the RIFF size is not
    // final until the close and a walk from 0 would fail on it. It has to end exactly at 8192,
    // where the movi list begins, so the filler in the header area must be a well-formed chunk as
    // well.
    EXPECT_TRUE(now.size() > 12 && Walk(now, 12, 8192, &top));
    EXPECT_FALSE(top.empty());
    if (!top.empty()) {
      // The first chunk behind the RIFF header is the hdrl list; a second strl in it is the sound
      // stream.
      EXPECT_TRUE(top[0].Find("strl", 1) != nullptr);
    }
  }
  // The streams hold the file open, so the index and final sizes are on disk only after these
  // releases; callers read the path afterwards. AVIFileExit comes last to balance the AVIFileInit
  // above.
  AVIStreamRelease(sound);
  AVIStreamRelease(video);
  AVIStreamRelease(raw);
  AVIFileRelease(file);
  AVIFileExit();
  return order;
}

TEST(AviWriter, WritesAWellFormedRiffWithAnIndex) {
  platform::testing::Scope scope;
  TempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  const std::string path = dir.Path() + "/capture.avi";
  std::vector<int16_t> audio;
  const std::vector<std::string> order = WriteCapture(path, &audio, /*checkProvisionalHeader=*/true);
  // WriteCapture has released its three streams and the file, so a count left above zero here
  // means a reference was leaked inside the library.
  EXPECT_EQ(0, platform::testing::LiveAviFiles());
  EXPECT_EQ(0, platform::testing::LiveAviStreams());
  EXPECT_EQ(0, platform::testing::AviInitDepth());

  const std::vector<uint8_t> b = ReadAll(path);
  ASSERT_GT(b.size(), 12u);
  std::vector<Chunk> top;
  ASSERT_TRUE(Walk(b, 0, b.size(), &top));
  ASSERT_EQ(1u, top.size());
  const Chunk& riff = top[0];
  EXPECT_EQ("RIFF", riff.id);
  EXPECT_EQ("AVI ", riff.type);
  // A chunk's size leaves out its own 8-byte header, so the RIFF chunk must span the rest of the
  // file.
  EXPECT_EQ(b.size() - 8, riff.size);

  const Chunk* hdrl = riff.Find("hdrl");
  ASSERT_TRUE(hdrl);
  const Chunk* avih = hdrl->Find("avih");
  ASSERT_TRUE(avih);
  ASSERT_EQ(56u, avih->size);
  EXPECT_EQ(40000u, U32(b, avih->data));  // microseconds per frame at 25 fps
  EXPECT_TRUE(U32(b, avih->data + 12) & AVIF_HASINDEX);
  EXPECT_EQ(uint32_t(kFrames), U32(b, avih->data + 16));
  EXPECT_EQ(2u, U32(b, avih->data + 24));
  EXPECT_EQ(uint32_t(kWidth), U32(b, avih->data + 32));
  EXPECT_EQ(uint32_t(kHeight), U32(b, avih->data + 36));

  // `length` is in the stream's own units: frames for video, sample frames for sound. `fmtBytes`
  // is the size of the format structure, 40 for BITMAPINFOHEADER and 18 for WAVEFORMATEX.
  struct StreamCase { const char* type; uint32_t scale, rate, length, sampleSize, fmtBytes; const char* name; };
  const StreamCase streams[] = {
      {"vids", 1, kRate, kFrames, 0, 40, "Video"},
      {"auds", 1, 44100, static_cast<uint32_t>(audio.size() / 2), 4, 18, "Audio"},
  };
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(streams[i].type);
    const Chunk* strl = hdrl->Find("strl", i);
    ASSERT_TRUE(strl);
    const Chunk* strh = strl->Find("strh");
    const Chunk* strf = strl->Find("strf");
    const Chunk* strn = strl->Find("strn");
    ASSERT_TRUE(strh && strf && strn);
    EXPECT_EQ(streams[i].type, Id(b, strh->data));
    EXPECT_EQ(streams[i].scale, U32(b, strh->data + 20));
    EXPECT_EQ(streams[i].rate, U32(b, strh->data + 24));
    EXPECT_EQ(streams[i].length, U32(b, strh->data + 32));
    EXPECT_EQ(streams[i].sampleSize, U32(b, strh->data + 44));
    EXPECT_EQ(streams[i].fmtBytes, strf->size);
    // Reads the name up to its terminating zero, so the terminator has to be stored in the strn
    // chunk.
    EXPECT_EQ(std::string(streams[i].name), std::string(reinterpret_cast<const char*>(&b[strn->data])));
  }
  // The video stream was made with a 0x0 rectangle; the header takes the frame size from the format.
  const Chunk* vstrh = hdrl->Find("strl", 0)->Find("strh");
  EXPECT_EQ(uint16_t(kWidth), U16(b, vstrh->data + 52));
  EXPECT_EQ(uint16_t(kHeight), U16(b, vstrh->data + 54));
  EXPECT_EQ(uint32_t(kWidth * kHeight * 3), U32(b, vstrh->data + 36));  // suggested buffer size
  const BITMAPINFOHEADER bih = testsupport::Dib24(kWidth, kHeight);
  EXPECT_EQ(0, std::memcmp(&bih, &b[hdrl->Find("strl", 0)->Find("strf")->data], 40));

  // movi holds the chunks in the order written; idx1 points at each of them.
  const Chunk* movi = riff.Find("movi");
  const Chunk* idx1 = riff.Find("idx1");
  ASSERT_TRUE(movi && idx1);
  std::vector<Chunk> chunks;
  ASSERT_TRUE(Walk(b, movi->data, movi->at + 8 + movi->size, &chunks));
  ASSERT_EQ(order.size(), chunks.size());
  // An index entry is 16 bytes: id, flags, offset and size, 4 bytes each.
  ASSERT_EQ(chunks.size() * 16, idx1->size);
  // Index offsets count from the word "movi" and not from the file's start. The first chunk is
  // therefore at 4, and the second, behind a 9216-byte frame and its header, at 4 + 8 + 9216 =
  // 9228.
  const size_t moviFourcc = movi->at + 8;
  for (size_t i = 0; i < chunks.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(order[i], chunks[i].id);
    const size_t e = idx1->data + i * 16;
    EXPECT_EQ(order[i], Id(b, e));
    EXPECT_EQ(uint32_t(AVIIF_KEYFRAME), U32(b, e + 4));
    EXPECT_EQ(chunks[i].at - moviFourcc, U32(b, e + 8));
    EXPECT_EQ(chunks[i].size, U32(b, e + 12));
  }
  const std::vector<uint8_t> frame2 = BottomUpBgr(2);
  EXPECT_EQ(0, std::memcmp(frame2.data(), &b[chunks[4].data], frame2.size()));  // 00db 00db 01wb 01wb 00db
}

// Inside single quotes the shell takes everything literally except the quote itself, which is
// written by closing, adding an escaped quote and opening again: it's becomes 'it'\''s'.
std::string Quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Collects standard output as raw bytes, since it may be pixels or samples. The exit status is
// dropped: a command that fails to start or run gives empty or short output, which the callers'
// size checks catch.
std::vector<uint8_t> RunCapture(const std::string& command) {
  std::vector<uint8_t> out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.insert(out.end(), buf, buf + n);
  pclose(p);
  return out;
}

bool HaveFfprobe() { return std::system("command -v ffprobe >/dev/null 2>&1 && command -v ffmpeg >/dev/null 2>&1") == 0; }

TEST(AviWriter, FfmpegReadsStreamsFramesAndSound) {
  if (!HaveFfprobe()) GTEST_SKIP() << "ffprobe/ffmpeg not installed";
  platform::testing::Scope scope;
  TempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  const std::string path = dir.Path() + "/it's a capture.avi";  // quoting is exercised too
  std::vector<int16_t> audio;
  WriteCapture(path, &audio);

  // p=0 leaves out the section name and nk=0 keeps the keys, so each stream is one line of
  // key=value fields joined by '|'. -count_frames makes ffprobe decode the stream, so
  // nb_read_frames is counted and not taken from the header.
  const std::vector<uint8_t> probe = RunCapture(
      "ffprobe -v error -count_frames -show_entries "
      "stream=codec_type,codec_name,pix_fmt,width,height,r_frame_rate,nb_read_frames,sample_rate,channels "
      "-of compact=p=0:nk=0 " + Quoted(path));
  std::istringstream lines(std::string(probe.begin(), probe.end()));
  std::vector<std::map<std::string, std::string>> streams;
  // A line such as codec_type=video|width=64 becomes one map. Looking fields up by key keeps the
  // checks below independent of the order in which ffprobe prints them.
  for (std::string line; std::getline(lines, line);) {
    std::map<std::string, std::string> fields;
    std::istringstream parts(line);
    for (std::string kv; std::getline(parts, kv, '|');) {
      const size_t eq = kv.find('=');
      if (eq != std::string::npos) fields[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    streams.push_back(fields);
  }
  ASSERT_EQ(2u, streams.size()) << std::string(probe.begin(), probe.end());
  EXPECT_EQ("video", streams[0]["codec_type"]);
  EXPECT_EQ("rawvideo", streams[0]["codec_name"]);
  EXPECT_EQ("bgr24", streams[0]["pix_fmt"]);
  EXPECT_EQ("64", streams[0]["width"]);
  EXPECT_EQ("48", streams[0]["height"]);
  EXPECT_EQ("25/1", streams[0]["r_frame_rate"]);
  EXPECT_EQ(std::to_string(kFrames), streams[0]["nb_read_frames"]);
  EXPECT_EQ("audio", streams[1]["codec_type"]);
  EXPECT_EQ("pcm_s16le", streams[1]["codec_name"]);
  EXPECT_EQ("44100", streams[1]["sample_rate"]);
  EXPECT_EQ("2", streams[1]["channels"]);

  const std::vector<uint8_t> rgb =
      RunCapture("ffmpeg -v error -i " + Quoted(path) + " -map 0:v -f rawvideo -pix_fmt rgb24 -");
  // Must stop the test on a mismatch, as the loops below index `rgb` by the expected 8 * 9216 =
  // 73728 bytes.
  ASSERT_EQ(size_t(kFrames * kWidth * kHeight * 3), rgb.size());
  // Mismatches are summed and reported once; a check per channel value could print thousands of
  // failures. An exact match is fair, since going from bgr24 to rgb24 only reorders bytes.
  int wrong = 0;
  for (int f = 0; f < kFrames; ++f)
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        for (int c = 0; c < 3; ++c)
          wrong += rgb[((f * kHeight + y) * kWidth + x) * 3 + c] != Pixel(f, x, y, c);
  EXPECT_EQ(0, wrong) << "pixels differing from the frames written (top row first, RGB)";

  const std::vector<uint8_t> pcm = RunCapture("ffmpeg -v error -i " + Quoted(path) + " -map 0:a -f s16le -");
  // audio holds 16-bit values, so it is doubled to give bytes: 31752 values make 63504 bytes.
  ASSERT_EQ(audio.size() * 2, pcm.size());
  EXPECT_EQ(0, std::memcmp(audio.data(), pcm.data(), pcm.size()));
}

// Windows names: '\' and the drive map to $HOME, existing directories match without case.
TEST(AviFile, DriveNamesLandBelowHome) {
  platform::testing::Scope scope;
  TempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  fs::create_directory(dir.Path() + "/tmp");
  const char* oldHome = std::getenv("HOME");
  // A copy is needed because setenv may invalidate the pointer that getenv returned.
  const std::string saved = oldHome ? oldHome : "";
  setenv("HOME", dir.Path().c_str(), 1);
  PAVIFILE file = nullptr;
  const HRESULT hr = AVIFileOpenA(&file, "c:\\TMP\\bla.01.avi", OF_CREATE | OF_WRITE, NULL);
  // Starts out non-null, so the check below proves that a failed open clears the handle.
  PAVIFILE missing = reinterpret_cast<PAVIFILE>(1);
  const HRESULT hrMissing = AVIFileOpenA(&missing, "c:\\nodir\\bla.01.avi", OF_CREATE | OF_WRITE, NULL);
  // Put back before the first ASSERT, which returns from the test on failure and would leave later
  // tests with a HOME inside a deleted directory.
  if (oldHome) setenv("HOME", saved.c_str(), 1); else unsetenv("HOME");
  ASSERT_EQ(AVIERR_OK, hr);
  AVIFileRelease(file);
  EXPECT_TRUE(fs::exists(dir.Path() + "/tmp/bla.01.avi"));
  EXPECT_EQ(AVIERR_FILEOPEN, hrMissing);  // a missing directory is not created
  EXPECT_EQ(nullptr, missing);
  EXPECT_FALSE(fs::exists(dir.Path() + "/nodir"));
}

// The fixed capture name is never written through a link: the open fails, the target stays.
TEST(AviFile, LinkAtTheNameIsRefused) {
  platform::testing::Scope scope;
  TempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  {
    // The braces close the stream, so that "keep" is on disk before the link is opened.
    std::ofstream target(dir.Path() + "/precious.txt");
    target << "keep";
  }
  fs::create_symlink(dir.Path() + "/precious.txt", dir.Path() + "/bla.01.avi");
  PAVIFILE f = reinterpret_cast<PAVIFILE>(1);
  EXPECT_EQ(AVIERR_FILEOPEN, AVIFileOpenA(&f, (dir.Path() + "/bla.01.avi").c_str(), OF_CREATE | OF_WRITE, NULL));
  EXPECT_EQ(nullptr, f);
  // Four bytes are the length of "keep"; an open that followed the link with OF_CREATE would have
  // cut the target to nothing.
  EXPECT_EQ(4u, fs::file_size(dir.Path() + "/precious.txt"));
}

// Opens a file with one raw video stream and releases both on leaving the scope, also when an
// ASSERT ends a test early. A constructor cannot use ASSERT, so it records failures with EXPECT
// and users check `raw` before going on.
struct Opened {
  explicit Opened(const std::string& path) {
    EXPECT_EQ(AVIERR_OK, AVIFileOpenA(&file, path.c_str(), OF_CREATE | OF_WRITE, NULL));
    AVISTREAMINFOA vi = VideoInfo(kWidth, kHeight);
    if (file) {
      EXPECT_EQ(AVIERR_OK, AVIFileCreateStreamA(file, &raw, &vi));
    }
  }
  // With these two references gone the file is finalised, so a test that reads the result back
  // puts the Opened in an inner block.
  ~Opened() {
    AVIStreamRelease(raw);
    AVIFileRelease(file);
  }
  PAVIFILE file = nullptr;
  PAVISTREAM raw = nullptr;
};

TEST(AviFile, RefusesWhatItCannotWrite) {
  platform::testing::Scope scope;
  TempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  {
    PAVIFILE f = reinterpret_cast<PAVIFILE>(1);
    EXPECT_EQ(AVIERR_UNSUPPORTED, AVIFileOpenA(&f, (dir.Path() + "/r.avi").c_str(), OF_READ, NULL));
    EXPECT_EQ(nullptr, f);
  }
  Opened o(dir.Path() + "/a.avi");
  ASSERT_TRUE(o.raw);
  std::vector<uint8_t> frame(kWidth * kHeight * 3, 7);
  // No format has been set on the stream yet, and frames are refused until one is.
  EXPECT_EQ(AVIERR_BADFORMAT, AVIStreamWrite(o.raw, 0, 1, frame.data(), LONG(frame.size()), 0, NULL, NULL));

  AVICOMPRESSOPTIONS opts = {};
  opts.fccType = streamtypeVIDEO;
  opts.fccHandler = mmioFOURCC('x', 'v', 'i', 'd');
  PAVISTREAM comp = reinterpret_cast<PAVISTREAM>(1);
  EXPECT_EQ(AVIERR_NOCOMPRESSOR, AVIMakeCompressedStream(&comp, o.raw, &opts, NULL));
  EXPECT_EQ(nullptr, comp);

  struct FormatCase { const char* what; LONG planes, bits, compression, height; HRESULT expected; };
  const FormatCase formats[] = {
      {"run-length coded", 1, 8, BI_RLE8, kHeight, AVIERR_BADFORMAT},
      {"two planes", 2, 24, BI_RGB, kHeight, AVIERR_BADFORMAT},
      {"no rows", 1, 24, BI_RGB, 0, AVIERR_BADFORMAT},
      {"top-down 32-bit", 1, 32, BI_RGB, -kHeight, AVIERR_OK},
      {"a different format once set", 1, 24, BI_RGB, kHeight, AVIERR_UNSUPPORTED},
      {"the same format again", 1, 32, BI_RGB, -kHeight, AVIERR_OK},
  };
  // The rows share one stream, so their order matters. The first three are refused and leave the
  // format unset; the fourth sets it; the fifth, valid by itself, then fails because it differs
  // from the format set; the sixth repeats that format and passes.
  for (const FormatCase& c : formats) {
    SCOPED_TRACE(c.what);
    BITMAPINFOHEADER bih = testsupport::Dib24(kWidth, c.height);
    bih.biPlanes = static_cast<WORD>(c.planes);
    bih.biBitCount = static_cast<WORD>(c.bits);
    bih.biCompression = c.compression;
    EXPECT_EQ(c.expected, AVIStreamSetFormat(o.raw, 0, &bih, sizeof(bih)));
  }
  AVISTREAMINFOA text = {};
  text.fccType = streamtypeTEXT;
  // A valid rate, so that the stream type is left as the reason for refusal.
  text.dwScale = text.dwRate = 1;
  PAVISTREAM s = reinterpret_cast<PAVISTREAM>(1);
  EXPECT_EQ(AVIERR_UNSUPPORTED, AVIFileCreateStreamA(o.file, &s, &text));
  EXPECT_EQ(nullptr, s);
  EXPECT_EQ(AVIERR_BADHANDLE, AVIStreamWrite(nullptr, 0, 1, frame.data(), 1, 0, NULL, NULL));
}

TEST(AviFile, InjectedFaultsFailTheirCall) {
  platform::testing::Scope scope;
  TempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  const std::string path = dir.Path() + "/f.avi";
  // Arms a failure for one call of the named function, returning the given code.
  platform::testing::FailNext("AVIFileOpenA", 1, static_cast<uint32_t>(AVIERR_FILEOPEN));
  PAVIFILE f = nullptr;
  EXPECT_EQ(AVIERR_FILEOPEN, AVIFileOpenA(&f, path.c_str(), OF_CREATE | OF_WRITE, NULL));
  EXPECT_EQ(nullptr, f);
  // The injected failure comes before anything is created on disk.
  EXPECT_FALSE(fs::exists(path));

  Opened o(path);  // the fault was used up
  ASSERT_TRUE(o.raw);
  AVICOMPRESSOPTIONS opts = {};
  opts.fccType = streamtypeVIDEO;
  opts.fccHandler = mmioFOURCC('D', 'I', 'B', ' ');
  BITMAPINFOHEADER bih = testsupport::Dib24(kWidth, kHeight);
  std::vector<uint8_t> frame(kWidth * kHeight * 3, 1);
  struct FaultCase { const char* function; uint32_t code; HRESULT expected; };
  // Code 0 leaves the choice of error to the function, hence AVIERR_MEMORY for one and
  // AVIERR_BADFORMAT for another; a non-zero code comes back as given.
  const FaultCase faults[] = {
      {"AVIFileCreateStreamA", 0, AVIERR_MEMORY},
      {"AVIMakeCompressedStream", static_cast<uint32_t>(AVIERR_UNSUPPORTED), AVIERR_UNSUPPORTED},
      {"AVIStreamSetFormat", 0, AVIERR_BADFORMAT},
      {"AVIStreamWrite", static_cast<uint32_t>(AVIERR_FILEWRITE), AVIERR_FILEWRITE},
  };
  for (const FaultCase& c : faults) {
    SCOPED_TRACE(c.function);
    platform::testing::FailNext(c.function, 1, c.code);
    PAVISTREAM out = nullptr;
    AVISTREAMINFOA ai = VideoInfo(kWidth, kHeight);
    LONG bytes = -1;
    const std::string fn = c.function;
    HRESULT hr = S_OK;
    if (fn == "AVIFileCreateStreamA") hr = AVIFileCreateStreamA(o.file, &out, &ai);
    if (fn == "AVIMakeCompressedStream") hr = AVIMakeCompressedStream(&out, o.raw, &opts, NULL);
    if (fn == "AVIStreamSetFormat") hr = AVIStreamSetFormat(o.raw, 0, &bih, sizeof(bih));
    if (fn == "AVIStreamWrite") {
      // A write without a format would fail for that reason and hide the injected one. The fault
      // armed above is for AVIStreamWrite alone, so this call goes through.
      ASSERT_EQ(AVIERR_OK, AVIStreamSetFormat(o.raw, 0, &bih, sizeof(bih)));
      hr = AVIStreamWrite(o.raw, 0, 1, frame.data(), LONG(frame.size()), 0, NULL, &bytes);
      // A failed write still sets the count, to 0; the -1 put in beforehand would show an
      // untouched result.
      EXPECT_EQ(0, bytes);
    }
    EXPECT_EQ(c.expected, hr);
    EXPECT_EQ(nullptr, out);
  }
  // The faults are used up and have left the stream working; the format set in the last row still
  // holds.
  EXPECT_EQ(AVIERR_OK, AVIStreamWrite(o.raw, 0, 1, frame.data(), LONG(frame.size()), 0, NULL, NULL));
}

// The byte count a write reports drives the caller's file split: a test may inflate it.
TEST(AviFile, ReportsBytesWrittenOrTheInjectedCount) {
  platform::testing::Scope scope;
  TempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  Opened o(dir.Path() + "/b.avi");
  ASSERT_TRUE(o.raw);
  BITMAPINFOHEADER bih = testsupport::Dib24(kWidth, kHeight);
  ASSERT_EQ(AVIERR_OK, AVIStreamSetFormat(o.raw, 0, &bih, sizeof(bih)));
  std::vector<uint8_t> frame(kWidth * kHeight * 3 + 1, 3);  // odd size: padded in the file
  LONG samples = 0, bytes = 0;
  ASSERT_EQ(AVIERR_OK, AVIStreamWrite(o.raw, 0, 1, frame.data(), LONG(frame.size()), 0, &samples, &bytes));
  EXPECT_EQ(1, samples);
  EXPECT_EQ(LONG(frame.size()), bytes);
  // The value is the decimal text of the count to report, 900 * 1024 * 1024. The frame itself is
  // written as usual.
  platform::testing::Inject("AVIStreamWrite.bytesWritten", "943718400");
  ASSERT_EQ(AVIERR_OK, AVIStreamWrite(o.raw, 1, 1, frame.data(), LONG(frame.size()), 0, &samples, &bytes));
  EXPECT_EQ(943718400, bytes);
  EXPECT_LT(fs::file_size(dir.Path() + "/b.avi"), 1u << 20);  // nothing of that size was written
}

// A file lives until its last stream is released, and is finalised only then.
TEST(AviFile, StreamsKeepTheFileOpenUntilReleased) {
  platform::testing::Scope scope;
  TempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  const std::string path = dir.Path() + "/k.avi";
  PAVIFILE file = nullptr;
  PAVISTREAM raw = nullptr;
  ASSERT_EQ(AVIERR_OK, AVIFileOpenA(&file, path.c_str(), OF_CREATE | OF_WRITE, NULL));
  AVISTREAMINFOA vi = VideoInfo(kWidth, kHeight);
  ASSERT_EQ(AVIERR_OK, AVIFileCreateStreamA(file, &raw, &vi));
  // Release returns the references left. `file` is not used again; the later calls reach the file
  // through `raw`.
  EXPECT_EQ(1u, AVIFileRelease(file));  // the stream still holds the file
  EXPECT_EQ(1, platform::testing::LiveAviFiles());
  BITMAPINFOHEADER bih = testsupport::Dib24(kWidth, kHeight);
  ASSERT_EQ(AVIERR_OK, AVIStreamSetFormat(raw, 0, &bih, sizeof(bih)));
  std::vector<uint8_t> frame(kWidth * kHeight * 3, 9);
  ASSERT_EQ(AVIERR_OK, AVIStreamWrite(raw, 0, 1, frame.data(), LONG(frame.size()), 0, NULL, NULL));
  EXPECT_EQ(0u, U32(ReadAll(path), 4));  // RIFF size still provisional
  AVIStreamRelease(raw);
  EXPECT_EQ(0, platform::testing::LiveAviFiles());
  const std::vector<uint8_t> b = ReadAll(path);
  EXPECT_EQ(b.size() - 8, U32(b, 4));
}

TEST(AviFile, UnwritableTargetFailsTheOpen) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  platform::testing::Scope scope;
  PAVIFILE f = nullptr;
  // /dev/full can be opened but fails on writing, so AVIERR_FILEWRITE instead of AVIERR_FILEOPEN
  // shows that the open call already writes the header.
  EXPECT_EQ(AVIERR_FILEWRITE, AVIFileOpenA(&f, "/dev/full", OF_CREATE | OF_WRITE, NULL));
  EXPECT_EQ(nullptr, f);
  EXPECT_EQ(0, platform::testing::LiveAviFiles());
}

// A disk that fills up mid-capture (here: a file size limit): a failed write leaves no partial
// chunk, and the file closes readable, with its index when that still fits, without otherwise.
TEST(AviWriter, FullDiskKeepsTheFramesThatFit) {
  platform::testing::Scope scope;
  TempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  struct rlimit saved;
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
  // Going over the file size limit raises SIGXFSZ, which by default ends the process. With the
  // signal ignored the write returns an error the writer can handle.
  void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  const uint64_t frameBytes = kWidth * kHeight * 3;
  // `slack` is the room left behind the third frame; `indexed` says whether the index is expected
  // to fit into it.
  struct FullCase { const char* what; uint64_t slack; bool indexed; };
  const FullCase cases[] = {{"the index still fits", 4096, true}, {"no room for the index", 20, false}};
  for (const FullCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.Path() + "/full" + std::to_string(c.slack) + ".avi";
    int written = 0;
    HRESULT failure = AVIERR_OK;
    {
      Opened o(path);
      ASSERT_TRUE(o.raw);
      BITMAPINFOHEADER bih = testsupport::Dib24(kWidth, kHeight);
      ASSERT_EQ(AVIERR_OK, AVIStreamSetFormat(o.raw, 0, &bih, sizeof(bih)));
      struct rlimit limit = saved;
      // Header area, movi list header and three chunks of 8 + 9216 bytes come to 8192 + 12 + 27672
      // = 35876. A fourth chunk needs 9224 more and fits neither slack. The index needs 8 + 3 * 16
      // = 56 bytes, which fits 4096 but not 20. Only the soft limit changes, so it can be raised
      // again.
      limit.rlim_cur = 8192 + 12 + 3 * (8 + frameBytes) + c.slack;
      ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limit));
      std::vector<uint8_t> frame(frameBytes, 0x5A);
      // The bound of 10 ends the loop should the limit never take effect.
      for (int i = 0; i < 10 && failure == AVIERR_OK; ++i) {
        failure = AVIStreamWrite(o.raw, i, 1, frame.data(), LONG(frame.size()), 0, NULL, NULL);
        if (failure == AVIERR_OK) ++written;
      }
    }  // closes the file under the limit
    // The limit applies to the whole process, so it is lifted once the file has been closed under
    // it.
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &saved));
    EXPECT_EQ(3, written);
    EXPECT_EQ(AVIERR_FILEWRITE, failure);
    const std::vector<uint8_t> b = ReadAll(path);
    std::vector<Chunk> top, chunks;
    ASSERT_TRUE(WalkWithMovi(b, &top, &chunks));
    EXPECT_EQ(3u, chunks.size());
    EXPECT_EQ(c.indexed, top[0].Find("idx1") != nullptr);
    const Chunk* avih = top[0].Find("hdrl")->Find("avih");
    // The header flag has to agree with the file: set with the index present, clear when it was
    // left out.
    EXPECT_EQ(c.indexed, (U32(b, avih->data + 12) & AVIF_HASINDEX) != 0);
    // The header counts the frames stored, without the one that failed.
    EXPECT_EQ(3u, U32(b, avih->data + 16));
  }
  signal(SIGXFSZ, oldHandler);
}

// A file whose folder is removed or moved while it is written fails its next write, with the
// last error saying which, and writes nothing more; a moved file closes whole where it went.
// A change of the working folder under a relative name moves nothing.
TEST(AviWriter, AFileGoneFailsItsNextWrite) {
  platform::testing::Scope scope;
  TempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  const std::string folder = dir.Path() + "/tmp", moved = dir.Path() + "/tmp.moved";
  // An `error` of 0 marks the case where writing is expected to go on undisturbed.
  struct GoneCase { const char* what; DWORD error; };
  const GoneCase cases[] = {{"removed", ERROR_FILE_NOT_FOUND}, {"moved", ERROR_FILE_INVALID}, {"cwd changed", 0}};
  const std::vector<uint8_t> frame(kWidth * kHeight * 3, 0x5A);
  for (const GoneCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string what = c.what;
    // Each case starts from a fresh folder, since the case before may have left one under either
    // name.
    fs::remove_all(folder);
    fs::remove_all(moved);
    fs::create_directory(folder);
    const fs::path before = fs::current_path();
    std::string name = folder + "/bla.01.avi";
    if (what == "cwd changed") {
      fs::current_path(folder);
      name = "bla.01.avi";
    }
    std::vector<HRESULT> results;
    DWORD error = 0;
    {
      Opened o(name);
      ASSERT_TRUE(o.raw);
      BITMAPINFOHEADER bih = testsupport::Dib24(kWidth, kHeight);
      ASSERT_EQ(AVIERR_OK, AVIStreamSetFormat(o.raw, 0, &bih, sizeof(bih)));
      for (int i = 0; i < 5; ++i) {
        // Two frames are written before the change, so the third write is the first that can
        // notice it.
        if (i == 2) {
          if (what == "removed") fs::remove_all(folder);
          if (what == "moved") fs::rename(folder, moved);
          if (what == "cwd changed") fs::current_path(before);
        }
        // Cleared before each write so that the code read afterwards belongs to this write and not
        // to an earlier call.
        SetLastError(0);
        results.push_back(AVIStreamWrite(o.raw, i, 1, const_cast<uint8_t*>(frame.data()), LONG(frame.size()), 0,
                                         NULL, NULL));
        // Read at once, before another call can change it; the writes after this one are checked
        // by their results alone.
        if (i == 2) error = GetLastError();
      }
    }
    fs::current_path(before);
    const HRESULT later = c.error ? AVIERR_FILEWRITE : AVIERR_OK;
    EXPECT_EQ((std::vector<HRESULT>{AVIERR_OK, AVIERR_OK, later, later, later}), results);
    EXPECT_EQ(c.error, error);
    if (what == "removed") continue;
    // The moved file is looked for in its new place and holds the two frames from before the move.
    // The one opened by relative name stays in the folder it was opened in, with all five.
    const std::vector<uint8_t> b = ReadAll((what == "moved" ? moved : folder) + "/bla.01.avi");
    std::vector<Chunk> top, chunks;
    ASSERT_TRUE(WalkWithMovi(b, &top, &chunks));
    EXPECT_EQ(what == "moved" ? 2u : 5u, chunks.size());
    EXPECT_NE(nullptr, top[0].Find("idx1"));
  }
}

TEST(ICCompressorChoose, AnswersUncompressedUnlessScripted) {
  platform::testing::Scope scope;
  struct ChoiceCase { const char* answer; BOOL ok; DWORD handler; LONG quality; };
  // An answer is a FOURCC, with ":" and a quality after it if wanted; without one the default
  // quality is set. On "cancel" the handler and quality keep the zeros they started with.
  const ChoiceCase cases[] = {
      {nullptr, TRUE, mmioFOURCC('D', 'I', 'B', ' '), ICQUALITY_DEFAULT},
      {"cancel", FALSE, 0, 0},
      {"MSVC:7500", TRUE, mmioFOURCC('M', 'S', 'V', 'C'), 7500},
      {"cvid", TRUE, mmioFOURCC('c', 'v', 'i', 'd'), ICQUALITY_DEFAULT},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.answer ? c.answer : "(no answer queued)");
    // Drops the records of the previous case, so the count of one below is for this call.
    platform::testing::ClearRecords();
    if (c.answer) platform::testing::QueueAnswer("compressor", c.answer);
    COMPVARS cv = {};
    cv.cbSize = 64;
    cv.dwFlags = ICMF_COMPVARS_VALID;
    cv.fccType = ICTYPE_VIDEO;
    EXPECT_EQ(c.ok, ICCompressorChoose(NULL, 0, NULL, NULL, &cv, NULL));
    EXPECT_EQ(c.handler, cv.fccHandler);
    EXPECT_EQ(c.quality, cv.lQ);
    EXPECT_EQ(DWORD(ICTYPE_VIDEO), cv.fccType);
    EXPECT_EQ(1u, platform::testing::Records("compressor").size());
    ICCompressorFree(&cv);
    EXPECT_EQ(nullptr, cv.hic);
  }
}

}  // namespace
