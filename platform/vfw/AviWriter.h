// RIFF AVI writer behind the AVI file functions (platform/include/vfw.h).
//
// Layout: RIFF 'AVI ' { LIST hdrl { avih, LIST strl { strh, strf, strn }... }, JUNK up to a
// fixed header area, LIST movi { ##db / ##dc / ##wb chunks in the order written }, idx1 }:
// a video stream whose format is compressed writes ##dc chunks, an uncompressed one ##db.
// The header area has a fixed size, so streams may be added after chunks were written (the
// audio stream arrives with the first sound). Headers are rewritten whenever a stream or
// format changes, with zero RIFF/movi sizes, so that a capture cut short still opens in
// players; Close() writes the index and the final sizes and lengths.
// Each chunk's index flags come with it (AVIIF_KEYFRAME for uncompressed frames, PCM and a
// codec's key frames). Chunks are padded to even sizes.
// The file is checked before each chunk: once it is no longer linked (deleted, or its folder
// removed) or no longer at its path (it or a folder above it moved or renamed), nothing more
// is written and Write fails with AVIERR_FILEWRITE, Lost() saying which.
// Refuses: more than kMaxStreams streams, formats over kMaxFormatBytes, a format change, a
//   write before the format, and a file that would pass kMaxFileBytes; each leaves the file
//   as it was. Failures are AVIERR_* codes.
// Not thread-safe: the owner serialises calls.
#pragma once

#include <windows.h>

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {
namespace vfw {

// What a stream header says; the AVISTREAMINFOA fields the file keeps.
struct AviStreamSetup {
  uint32_t type = 0;     // 'vids' or 'auds'
  uint32_t handler = 0;  // FOURCC of the codec
  uint32_t flags = 0;
  uint16_t priority = 0;
  uint16_t language = 0;
  uint32_t scale = 1;
  uint32_t rate = 1;
  uint32_t start = 0;
  uint32_t initialFrames = 0;
  uint32_t suggestedBufferSize = 0;
  uint32_t quality = 0;
  uint32_t sampleSize = 0;
  int32_t frame[4] = {0, 0, 0, 0};  // left, top, right, bottom
  std::string name;                 // at most 63 characters are kept
};

class AviWriter {
 public:
  static const int kMaxStreams = 4;
  // A BITMAPINFOHEADER with a full 256-entry palette.
  static const size_t kMaxFormatBytes = 40 + 256 * 4;
  // Stays below 2 GiB so that readers with signed 32-bit sizes read every byte.
  static const uint64_t kMaxFileBytes = 0x7FFFFFFFull;
  // Offset of the movi list: room for kMaxStreams streams with the largest formats.
  static const uint32_t kHeaderBytes = 8192;
  static const uint32_t kKeyFrame = 0x10;  // AVIIF_KEYFRAME

  AviWriter();
  ~AviWriter();  // closes (and finalises) an open file
  AviWriter(const AviWriter&) = delete;
  AviWriter& operator=(const AviWriter&) = delete;

  // Creates or truncates the file at the native path `path`; a symbolic link there is
  // refused (AVIERR_FILEOPEN), never followed.
  HRESULT Create(const std::string& path);
  HRESULT AddStream(const AviStreamSetup& setup, int* index);
  HRESULT SetFormat(int stream, const void* format, size_t bytes);
  // The codec named in the stream header; before the stream's format is set.
  HRESULT SetHandler(int stream, uint32_t handler);
  enum class Lost { kNo, kRemoved, kMoved };

  // Appends one chunk holding `samples` samples of the stream, indexed with `flags`.
  HRESULT Write(int stream, const void* data, size_t bytes, uint32_t samples, uint32_t flags = kKeyFrame);
  // Writes the index and the final headers and closes the file; AVIERR_OK when all of it
  // reached the disk. When the index does not fit (disk full) the file ends after movi,
  // readable without it, and AVIERR_FILEWRITE is returned. Safe to call twice.
  HRESULT Close();

  bool IsOpen() const { return m_iFd >= 0; }
  int StreamCount() const { return static_cast<int>(m_Streams.size()); }
  bool HasFormat(int stream) const;
  // The stream's rate: `rate` samples in `scale` seconds; false for no such stream.
  bool Rate(int stream, uint32_t* scale, uint32_t* rate) const;
  Lost LostFile() const { return m_eLost; }
  uint32_t StreamType(int stream) const;
  // Bytes in the file so far (headers and chunks, the index that Close() adds excluded).
  uint64_t FileBytes() const { return m_uMoviEnd; }

 private:
  struct Stream {
    AviStreamSetup setup;
    std::vector<uint8_t> format;
    uint32_t length = 0;    // samples written
    uint32_t maxChunk = 0;  // largest chunk's data size
    uint32_t chunkId = 0;   // '00db', '00dc', '01wb', ...
  };
  struct IndexEntry {
    uint32_t id, flags, offset, size;
  };

  // Provisional headers have zero RIFF/movi sizes; final ones say whether idx1 follows movi.
  std::vector<uint8_t> BuildHeaders(bool final, bool indexed) const;
  HRESULT WriteHeaders(bool final, bool indexed = true);
  bool WriteAll(const void* a, size_t na, const void* b, size_t nb, const void* c, size_t nc);
  // Lost::kNo while the open file is still linked at its path.
  Lost CheckFile();

  int m_iFd;
  std::string m_strPath;  // absolute, so that a change of the working folder is no move
  dev_t m_Device;
  ino_t m_Inode;
  Lost m_eLost;
  std::vector<Stream> m_Streams;
  std::vector<IndexEntry> m_Index;
  uint64_t m_uMoviEnd;  // where the next chunk goes
};

}  // namespace vfw
}  // namespace platform
