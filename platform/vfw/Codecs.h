// The compression manager's video codecs: what ICInfo lists and what AVIMakeCompressedStream
// opens, each a libavcodec encoder described by one row of the table (its pixel format,
// range, key-frame interval, slices, options and how quality maps onto its own scale), so
// that the encoder's set-up has no case of its own per codec.
// Handles: 24-bit bottom-up BI_RGB frames in, one packet out per frame (no delayed frames: no
//   B-frames, no look-ahead), so that every AVIStreamWrite writes its own frame's chunk and no
//   frame waits in the encoder at a file's end. Quality 0..10000 maps onto each codec's own
//   scale; ICQUALITY_DEFAULT (-1) takes the codec's default. A codec that takes even sizes
//   only encodes an odd width or height one column or row smaller (the last one left out),
//   as EncodedSize says.
// Refuses: a codec the table lacks or libavcodec cannot open, another input format; Open
//   returns false and nothing stays allocated.
// Threads: each encoder is its caller's alone; libavcodec's slice threads work inside Encode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace platform {
namespace vfw {

// How quality 0..10000 becomes the codec's own value: from `worst` at 0 to `best` at 10000.
enum class QualityScale {
  kNone,       // the codec takes no quality (lossless)
  kCrf,        // the "crf" option, to two decimals
  kQuantiser,  // a fixed quantiser, rounded to a whole number
};

enum class ColourRange { kUnspecified, kLimited, kFull };

struct CodecEntry {
  const char* fourcc;       // as in the stream header and biCompression
  const char* name;         // the short name users may give in place of the FOURCC
  const char* description;  // for the codec list
  const char* encoder;      // libavcodec's encoder, null for uncompressed frames
  int defaultQuality;       // the quality ICQUALITY_DEFAULT stands for
  bool lossless;
  const char* pixelFormat;   // the encoder's, by libavutil's name
  const char* scaledFormat;  // what the scaler writes into the frame (the same planes)
  ColourRange range;
  int gop;       // frames between key frames; 0 keeps the encoder's own
  int slices;    // 0 keeps the encoder's own
  int threads;   // slice threads: 0 one per processor (at most 16)
  int sizeStep;  // widths and heights the encoder takes are multiples of this
  const char* options;  // the encoder's further options, "key=value:key=value"
  QualityScale scale;
  double worst, best;  // the codec's value at quality 0 and at 10000
};

// Every codec of the table, uncompressed "DIB " first; *count receives their number.
const CodecEntry* CodecTable(int* count);
// The codecs that can be opened on this machine (uncompressed always), in table order.
std::vector<const CodecEntry*> AvailableCodecs();
// The entry whose FOURCC is `fourcc` (case ignored, a "DIB " in any case), else null.
const CodecEntry* FindCodec(uint32_t fourcc);
uint32_t FourccOf(const CodecEntry& entry);

class CodecEncoder {
 public:
  CodecEncoder();
  ~CodecEncoder();
  CodecEncoder(const CodecEncoder&) = delete;
  CodecEncoder& operator=(const CodecEncoder&) = delete;

  // Opens the encoder for frames of width x height at `rate` frames in `scale` seconds;
  // quality -1 or 0..10000.
  bool Open(const CodecEntry& entry, int width, int height, int quality, uint32_t scale, uint32_t rate);
  // The size frames of width x height are encoded at: the size itself, or cut down to the
  // codec's size step.
  static void EncodedSize(const CodecEntry& entry, int width, int height, int* encodedWidth, int* encodedHeight);
  // The private data a decoder needs beside the BITMAPINFOHEADER (may be empty).
  const std::vector<uint8_t>& Extradata() const { return m_Extradata; }
  // Encodes one frame of width x height x 3 bytes (B G R, rows bottom-up) into `out`;
  // *key says whether it decodes without the frames before it. False on an encoder error.
  bool Encode(const uint8_t* frame, std::vector<uint8_t>* out, bool* key);

 private:
  void Close();

  AVCodecContext* m_pContext;
  AVFrame* m_pFrame;
  AVFrame* m_pSource;  // the frame handed in, top-down in padded rows the scaler may overread
  AVPacket* m_pPacket;
  SwsContext* m_pScaler;
  int m_iWidth;  // of the frames handed in
  int m_iHeight;
  int64_t m_iPts;
  std::vector<uint8_t> m_Extradata;
};

}  // namespace vfw
}  // namespace platform
