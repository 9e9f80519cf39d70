// The compression manager's video codecs: what ICInfo lists and what AVIMakeCompressedStream
// opens, each a libavcodec encoder.
// Handles: 24-bit bottom-up BI_RGB frames in, one packet out per frame (no delayed frames: no
//   B-frames, no look-ahead), so that every AVIStreamWrite writes its own frame's chunk and no
//   frame waits in the encoder at a file's end. Quality 0..10000 maps onto each codec's own
//   scale; ICQUALITY_DEFAULT (-1) takes the codec's default.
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

struct CodecEntry {
  const char* fourcc;       // as in the stream header and biCompression
  const char* name;         // the short name users may give in place of the FOURCC
  const char* description;  // for the codec list
  const char* encoder;      // libavcodec's encoder, null for uncompressed frames
  int defaultQuality;       // the quality ICQUALITY_DEFAULT stands for
  bool lossless;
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

  // Opens the encoder for frames of width x height; quality -1 or 0..10000.
  bool Open(const CodecEntry& entry, int width, int height, int quality);
  // The private data a decoder needs beside the BITMAPINFOHEADER (may be empty).
  const std::vector<uint8_t>& Extradata() const { return m_Extradata; }
  // Encodes one frame of width x height x 3 bytes (B G R, rows bottom-up) into `out`;
  // *key says whether it decodes without the frames before it. False on an encoder error.
  bool Encode(const uint8_t* frame, std::vector<uint8_t>* out, bool* key);

 private:
  void Close();

  AVCodecContext* m_pContext;
  AVFrame* m_pFrame;
  AVPacket* m_pPacket;
  SwsContext* m_pScaler;
  int m_iWidth;
  int m_iHeight;
  int64_t m_iPts;
  std::vector<uint8_t> m_Extradata;
};

}  // namespace vfw
}  // namespace platform
