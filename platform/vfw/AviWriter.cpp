/*
 * Keeps the RIFF headers in a fixed block at the front of the file and appends chunks behind it. A
 * caller goes through Create, AddStream, an optional SetHandler, SetFormat, then Write for each
 * chunk, and Close. The end of the movi data, m_uMoviEnd, ties these together: the descriptor's
 * file position stands there between calls, so chunks go out with writev, while headers and index
 * use pwrite, which leaves that position alone. BuildHeaders regenerates the whole block from the
 * stream table each time, so methods change the table first and undo the change if the rewrite
 * fails.
 */
#include "platform/vfw/AviWriter.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vfw.h>

#include <cstring>

namespace platform {
namespace vfw {

namespace {

const uint32_t kAvihBytes = 56;
const uint32_t kStrhBytes = 56;
// Points at the 'movi' identifier itself, 8192 + 8 = 8200, past the LIST identifier and its size.
// The first chunk starts at 8204 and is therefore indexed with offset 4.
const uint32_t kMoviFourccOffset = AviWriter::kHeaderBytes + 8;  // idx1 offsets count from here

// ReadU32 and Bytes assemble integers byte by byte, but EndChunk and Write memcpy them, which
// gives the little-endian order of RIFF only on such a host.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "chunk sizes are copied in host order");

uint32_t Fourcc(const char* s) { return mmioFOURCC(s[0], s[1], s[2], s[3]); }

// Rounds up to the next even number: 5 becomes 6 and 6 stays 6.
uint32_t Even(uint64_t n) { return static_cast<uint32_t>((n + 1) & ~uint64_t(1)); }

// The worst case must fit the fixed header area, with room left for the JUNK chunk header.
constexpr uint64_t kWorstHeader = 12 + (12 + 8 + kAvihBytes) +
                                  AviWriter::kMaxStreams *
                                      (12 + (8 + kStrhBytes) + (8 + AviWriter::kMaxFormatBytes) + (8 + 64)) +
                                  8;
// With four streams the sum is 12 + 76 + 4 * 1220 + 8 = 4976 bytes. A new header chunk or a larger
// limit has to be added to the sum above, because BuildHeaders relies on it when it fills the area
// up.
static_assert(kWorstHeader <= AviWriter::kHeaderBytes, "the AVI header area is too small");

// Appends little-endian values to a vector it does not own, which must outlive it. Chunks are
// tracked by offset rather than by pointer, since growing the vector may move its storage.
class Bytes {
 public:
  explicit Bytes(std::vector<uint8_t>* out) : m_pOut(out) {}
  void U8(uint8_t v) { m_pOut->push_back(v); }
  void U16(uint32_t v) {
    U8(v & 0xFF);
    U8((v >> 8) & 0xFF);
  }
  void U32(uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  void Id(const char* s) { U32(Fourcc(s)); }
  void Raw(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    m_pOut->insert(m_pOut->end(), b, b + n);
  }
  void PadEven() {
    if (m_pOut->size() & 1) U8(0);
  }
  size_t Size() const { return m_pOut->size(); }
  // Starts a chunk or list; EndChunk fills in its size.
  size_t BeginChunk(const char* id) {
    // The returned offset is that of the chunk's data, just after the size field, which is why
    // EndChunk patches the four bytes before it. Chunks nest as long as the inner one is ended
    // first.
    Id(id);
    U32(0);
    return m_pOut->size();
  }
  void EndChunk(size_t start) {
    // The size is taken before padding, so an odd chunk records its true length while the next one
    // still starts at an even offset.
    const uint32_t size = static_cast<uint32_t>(m_pOut->size() - start);
    std::memcpy(m_pOut->data() + start - 4, &size, 4);
    PadEven();
  }

 private:
  std::vector<uint8_t>* m_pOut;
};

uint32_t ReadU32(const std::vector<uint8_t>& v, size_t at) {
  // A format too short to hold the field reads as 0, so callers need no length check of their own.
  if (v.size() < at + 4) return 0;
  return uint32_t(v[at]) | uint32_t(v[at + 1]) << 8 | uint32_t(v[at + 2]) << 16 | uint32_t(v[at + 3]) << 24;
}

}  // namespace

AviWriter::AviWriter() : m_iFd(-1), m_Device(0), m_Inode(0), m_eLost(Lost::kNo), m_uMoviEnd(0) {}

// The result of Close is dropped here; a caller that needs to know whether the file was finished
// calls Close itself first.
AviWriter::~AviWriter() { Close(); }

bool AviWriter::HasFormat(int stream) const {
  return stream >= 0 && stream < StreamCount() && !m_Streams[stream].format.empty();
}

bool AviWriter::Rate(int stream, uint32_t* scale, uint32_t* rate) const {
  if (stream < 0 || stream >= StreamCount()) return false;
  *scale = m_Streams[stream].setup.scale;
  *rate = m_Streams[stream].setup.rate;
  return true;
}

uint32_t AviWriter::StreamType(int stream) const {
  return stream >= 0 && stream < StreamCount() ? m_Streams[stream].setup.type : 0;
}

HRESULT AviWriter::Create(const std::string& path) {
  if (IsOpen()) return AVIERR_BADHANDLE;
  // Captures go to a fixed name, truncated: a link planted there must not make the capture
  // overwrite the file it points to.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return errno == ENOMEM ? AVIERR_MEMORY : AVIERR_FILEOPEN;
  m_iFd = fd;
  m_strPath = path;
  // If the working folder cannot be read, the relative path is kept as given.
  if (path.empty() || path[0] != '/') {
    char cwd[4096];
    if (::getcwd(cwd, sizeof(cwd))) m_strPath = std::string(cwd) + "/" + path;
  }
  struct stat opened;
  // A device of 0 marks a file whose identity could not be read, and CheckFile then reports no
  // loss for it.
  m_Device = ::fstat(fd, &opened) == 0 ? opened.st_dev : 0;
  m_Inode = m_Device ? opened.st_ino : 0;
  m_eLost = Lost::kNo;
  m_Streams.clear();
  m_Index.clear();
  m_uMoviEnd = kMoviFourccOffset + 4;
  HRESULT hr = WriteHeaders(false);
  // WriteHeaders does not move the file position, so it is set here to 8204, where the first Write
  // appends.
  if (hr == AVIERR_OK && ::lseek(m_iFd, static_cast<off_t>(m_uMoviEnd), SEEK_SET) < 0) hr = AVIERR_FILEWRITE;
  if (hr != AVIERR_OK) {
    // A file we could not even start is not left behind as a broken AVI.
    struct stat st;
    // Asked before the descriptor is closed, so that only a regular file is unlinked and a device
    // node opened by path stays.
    const bool regular = ::fstat(m_iFd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(m_iFd);
    m_iFd = -1;
    if (regular) ::unlink(path.c_str());
  }
  return hr;
}

HRESULT AviWriter::AddStream(const AviStreamSetup& setup, int* index) {
  if (!IsOpen()) return AVIERR_BADHANDLE;
  if (StreamCount() >= kMaxStreams) return AVIERR_UNSUPPORTED;
  const char* suffix = nullptr;
  if (setup.type == streamtypeVIDEO) suffix = "db";
  if (setup.type == streamtypeAUDIO) suffix = "wb";
  // BuildHeaders divides by both scale and rate, so neither may be zero once the stream is in the
  // table.
  if (!suffix || setup.scale == 0 || setup.rate == 0) return AVIERR_BADPARAM;
  Stream s;
  s.setup = setup;
  // With its terminating null the name takes at most 64 bytes, the amount counted in kWorstHeader.
  if (s.setup.name.size() > 63) s.setup.name.resize(63);
  const int n = StreamCount();
  // The identifier starts with the stream number in two digits: an audio stream added second gets
  // 01wb.
  const char id[4] = {char('0' + n / 10), char('0' + n % 10), suffix[0], suffix[1]};
  s.chunkId = Fourcc(id);
  // Added before the headers are written because BuildHeaders reads the table; removed again below
  // if that fails.
  m_Streams.push_back(s);
  const HRESULT hr = WriteHeaders(false);
  if (hr != AVIERR_OK) {
    m_Streams.pop_back();
    return hr;
  }
  if (index) *index = n;
  return AVIERR_OK;
}

HRESULT AviWriter::SetFormat(int stream, const void* format, size_t bytes) {
  if (!IsOpen() || stream < 0 || stream >= StreamCount()) return AVIERR_BADHANDLE;
  if (!format || bytes == 0) return AVIERR_BADPARAM;
  if (bytes > kMaxFormatBytes) return AVIERR_BADSIZE;
  Stream& s = m_Streams[stream];
  const uint8_t* p = static_cast<const uint8_t*>(format);
  if (!s.format.empty()) {
    // Format changes within a stream are not written; the same format again is harmless.
    return s.format.size() == bytes && std::memcmp(s.format.data(), p, bytes) == 0 ? AVIERR_OK
                                                                                   : AVIERR_UNSUPPORTED;
  }
  s.format.assign(p, p + bytes);
  const uint32_t chunkId = s.chunkId;
  // The compression field is the four bytes at offset 16 of a BITMAPINFOHEADER, hence the minimum
  // of 20. A shorter video format keeps the ##db identifier from AddStream.
  if (s.setup.type == streamtypeVIDEO && bytes >= 20) {
    // ##dc for a codec's frames, ##db for uncompressed ones (BI_RGB, BI_BITFIELDS).
    const uint32_t compression = ReadU32(s.format, 16);
    // The first character sits in the lowest byte, so the mask keeps the two stream digits and
    // only the two letters are replaced: 00db becomes 00dc.
    s.chunkId = (s.chunkId & 0xFFFFu) | (compression == BI_RGB || compression == BI_BITFIELDS
                                             ? uint32_t('d') << 16 | uint32_t('b') << 24
                                             : uint32_t('d') << 16 | uint32_t('c') << 24);
  }
  const HRESULT hr = WriteHeaders(false);
  if (hr != AVIERR_OK) {
    s.format.clear();
    s.chunkId = chunkId;
  }
  return hr;
}

HRESULT AviWriter::SetHandler(int stream, uint32_t handler) {
  if (!IsOpen() || stream < 0 || stream >= StreamCount()) return AVIERR_BADHANDLE;
  // SetFormat accepts a format once, so its header rewrite is what carries the handler to disk; a
  // later change would have no such rewrite to rely on.
  if (!m_Streams[stream].format.empty()) return AVIERR_UNSUPPORTED;
  m_Streams[stream].setup.handler = handler;
  return AVIERR_OK;  // written with the format
}

HRESULT AviWriter::Write(int stream, const void* data, size_t bytes, uint32_t samples, uint32_t flags) {
  if (!IsOpen() || stream < 0 || stream >= StreamCount()) return AVIERR_BADHANDLE;
  if (bytes > 0 && !data) return AVIERR_BADPARAM;
  Stream& s = m_Streams[stream];
  if (s.format.empty()) return AVIERR_BADFORMAT;
  // Writes into a file that is gone would be lost without a word.
  if (CheckFile() != Lost::kNo) return AVIERR_FILEWRITE;
  // An 8-byte chunk header plus padded data: a first chunk of 5 bytes ends at 8204 + 8 + 6 = 8218.
  const uint64_t chunkEnd = m_uMoviEnd + 8 + Even(bytes);
  // Reserves room for the index including this chunk's entry, 16 bytes each after an 8-byte
  // header, so that the index Close adds also stays within the limit.
  const uint64_t indexBytes = 8 + (m_Index.size() + 1) * 16ull;
  if (chunkEnd + indexBytes > kMaxFileBytes) return AVIERR_FILEWRITE;

  uint8_t header[8];
  const uint32_t size = static_cast<uint32_t>(bytes);
  std::memcpy(header, &s.chunkId, 4);
  std::memcpy(header + 4, &size, 4);
  const uint8_t pad = 0;
  // The pad byte is sent only for odd sizes and is not counted in the size field.
  if (!WriteAll(header, 8, data, bytes, &pad, bytes & 1)) {
    // Cut a partial chunk off again, so that what is in the file stays readable.
    if (::ftruncate(m_iFd, static_cast<off_t>(m_uMoviEnd)) == 0)
      ::lseek(m_iFd, static_cast<off_t>(m_uMoviEnd), SEEK_SET);
    return AVIERR_FILEWRITE;
  }
  // The index, end offset and stream totals change only after the whole chunk is written, so a
  // failed write leaves them describing the earlier chunks. After the 5-byte chunk above, the next
  // entry gets offset 8218 - 8200 = 18.
  m_Index.push_back({s.chunkId, flags,
                     static_cast<uint32_t>(m_uMoviEnd - kMoviFourccOffset), size});
  m_uMoviEnd = chunkEnd;
  s.length += samples;
  if (size > s.maxChunk) s.maxChunk = size;
  return AVIERR_OK;
}

HRESULT AviWriter::Close() {
  // Makes a second call, or the destructor after an explicit Close, do nothing.
  if (!IsOpen()) return AVIERR_OK;
  HRESULT hr = AVIERR_OK;
  std::vector<uint8_t> index;
  Bytes b(&index);
  const size_t start = b.BeginChunk("idx1");
  for (const IndexEntry& e : m_Index) {
    b.U32(e.id);
    b.U32(e.flags);
    b.U32(e.offset);
    b.U32(e.size);
  }
  b.EndChunk(start);
  // A short write counts as failure too, since an index is used whole or not at all.
  bool indexed = ::pwrite(m_iFd, index.data(), index.size(), static_cast<off_t>(m_uMoviEnd)) ==
                 static_cast<ssize_t>(index.size());
  if (!indexed) {
    // A full disk: keep the chunks that made it and finish the file without an index,
    // which players read by walking the movi list.
    // A partial index left behind by a failed truncate lies beyond the RIFF size: ignored.
    hr = AVIERR_FILEWRITE;
    if (::ftruncate(m_iFd, static_cast<off_t>(m_uMoviEnd)) != 0) hr = AVIERR_FILEWRITE;
  }
  // Runs even when the index failed: the sizes then end at the movi data and the index flag is
  // cleared.
  const HRESULT headers = WriteHeaders(true, indexed);
  if (hr == AVIERR_OK) hr = headers;
  // Some file systems report a delayed write error only at close. An earlier error takes
  // precedence, and the descriptor is given up either way.
  if (::close(m_iFd) != 0 && hr == AVIERR_OK) hr = AVIERR_FILEWRITE;
  m_iFd = -1;
  return hr;
}

AviWriter::Lost AviWriter::CheckFile() {
  // A loss is permanent for this file: moving it back to its path does not resume writing.
  if (m_eLost != Lost::kNo || m_Device == 0) return m_eLost;
  struct stat open, named;
  // The link count is tested first, because a deleted file also fails the path comparison and
  // would be reported as moved. Another file put in its place has a different inode and counts as
  // moved.
  if (::fstat(m_iFd, &open) == 0 && open.st_nlink == 0)
    m_eLost = Lost::kRemoved;
  else if (::stat(m_strPath.c_str(), &named) != 0 || named.st_dev != m_Device || named.st_ino != m_Inode)
    m_eLost = Lost::kMoved;
  return m_eLost;
}

bool AviWriter::WriteAll(const void* a, size_t na, const void* b, size_t nb, const void* c, size_t nc) {
  iovec parts[3] = {{const_cast<void*>(a), na}, {const_cast<void*>(b), nb}, {const_cast<void*>(c), nc}};
  iovec* next = parts;
  int count = 3;
  while (count > 0) {
    // Empty parts are skipped up front, so that a zero return from writev can be treated as a
    // failure below.
    if (next->iov_len == 0) {
      ++next;
      --count;
      continue;
    }
    const ssize_t n = ::writev(m_iFd, next, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    size_t done = static_cast<size_t>(n);
    // Steps over the parts written in full, then trims the one cut short. With parts of 8 and 100
    // bytes and 50 written, the first is passed and the second resumes at byte 42 with 58 left.
    while (count > 0 && done >= next->iov_len) {
      done -= next->iov_len;
      ++next;
      --count;
    }
    if (count > 0) {
      next->iov_base = static_cast<uint8_t*>(next->iov_base) + done;
      next->iov_len -= done;
    }
  }
  return true;
}

HRESULT AviWriter::WriteHeaders(bool final, bool indexed) {
  const std::vector<uint8_t> headers = BuildHeaders(final, indexed);
  size_t done = 0;
  while (done < headers.size()) {
    const ssize_t n = ::pwrite(m_iFd, headers.data() + done, headers.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    // Zero progress is an error as well; otherwise the loop could repeat forever.
    if (n <= 0) return AVIERR_FILEWRITE;
    done += static_cast<size_t>(n);
  }
  return AVIERR_OK;
}

std::vector<uint8_t> AviWriter::BuildHeaders(bool final, bool indexed) const {
  std::vector<uint8_t> out;
  out.reserve(kHeaderBytes + 12);
  Bytes b(&out);
  // With one 5-byte chunk, the movi data ends at 8218 and a 24-byte index follows, giving 8242.
  // The RIFF size leaves out its own first 8 bytes and becomes 8234.
  const uint64_t fileEnd = !final ? 0 : indexed ? m_uMoviEnd + 8 + m_Index.size() * 16ull : m_uMoviEnd;
  b.Id("RIFF");
  b.U32(final ? static_cast<uint32_t>(fileEnd - 8) : 0);
  b.Id("AVI ");

  // The first video stream gives the frame rate, the frame count and the frame size.
  const Stream* video = nullptr;
  for (const Stream& s : m_Streams)
    if (s.setup.type == streamtypeVIDEO) {
      video = &s;
      break;
    }
  // The frame rectangle from the format when the stream was created before its size was
  // known (the capture opens its first file before the frame size is set).
  auto frameOf = [](const Stream& s, int32_t rect[4]) {
    std::memcpy(rect, s.setup.frame, sizeof(s.setup.frame));
    // An empty or inverted rectangle counts as unknown, and width and height are then read from
    // offsets 4 and 8 of the bitmap header. A negative height means top-down rows, so its sign is
    // dropped.
    if (s.setup.type == streamtypeVIDEO && (rect[2] <= rect[0] || rect[3] <= rect[1]) && s.format.size() >= 12) {
      const int32_t w = static_cast<int32_t>(ReadU32(s.format, 4));
      const int32_t h = static_cast<int32_t>(ReadU32(s.format, 8));
      rect[0] = rect[1] = 0;
      rect[2] = w;
      rect[3] = h < 0 ? -h : h;
    }
  };
  uint32_t maxChunk = 0;
  uint64_t bytesPerSec = 0;
  for (const Stream& s : m_Streams) {
    // The non-audio data rate is an upper estimate that treats each frame as being as large as the
    // largest chunk so far.
    if (s.maxChunk > maxChunk) maxChunk = s.maxChunk;
    if (s.setup.type == streamtypeAUDIO)
      bytesPerSec += ReadU32(s.format, 8);  // nAvgBytesPerSec
    else
      bytesPerSec += uint64_t(s.maxChunk) * s.setup.rate / s.setup.scale;
  }

  const size_t hdrl = b.BeginChunk("LIST");
  b.Id("hdrl");
  const size_t avih = b.BeginChunk("avih");
  int32_t videoRect[4] = {0, 0, 0, 0};
  if (video) frameOf(*video, videoRect);
  // Half the divisor is added to round to nearest: 60 frames per second gives 16667 rather than
  // 16666.
  b.U32(video ? static_cast<uint32_t>((1000000ull * video->setup.scale + video->setup.rate / 2) / video->setup.rate)
              : 0);                                                  // dwMicroSecPerFrame
  b.U32(bytesPerSec > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(bytesPerSec));  // dwMaxBytesPerSec
  b.U32(0);                                                          // dwPaddingGranularity
  b.U32((indexed ? AVIF_HASINDEX : 0) | (m_Streams.size() > 1 ? AVIF_ISINTERLEAVED : 0));
  b.U32(video ? video->length : 0);  // dwTotalFrames
  b.U32(0);                          // dwInitialFrames
  b.U32(static_cast<uint32_t>(m_Streams.size()));
  b.U32(maxChunk);
  b.U32(static_cast<uint32_t>(videoRect[2] - videoRect[0]));
  b.U32(static_cast<uint32_t>(videoRect[3] - videoRect[1]));
  for (int i = 0; i < 4; ++i) b.U32(0);
  b.EndChunk(avih);

  for (const Stream& s : m_Streams) {
    const size_t strl = b.BeginChunk("LIST");
    b.Id("strl");
    const size_t strh = b.BeginChunk("strh");
    int32_t rect[4];
    frameOf(s, rect);
    b.U32(s.setup.type);
    b.U32(s.setup.handler);
    b.U32(s.setup.flags);
    b.U16(s.setup.priority);
    b.U16(s.setup.language);
    b.U32(s.setup.initialFrames);
    b.U32(s.setup.scale);
    b.U32(s.setup.rate);
    b.U32(s.setup.start);
    b.U32(s.length);
    // Raised to the largest chunk written, so a reader that allocates this much can hold any chunk
    // of the stream.
    b.U32(s.maxChunk > s.setup.suggestedBufferSize ? s.maxChunk : s.setup.suggestedBufferSize);
    b.U32(s.setup.quality);
    b.U32(s.setup.sampleSize);
    for (int k = 0; k < 4; ++k) b.U16(static_cast<uint16_t>(rect[k]));
    b.EndChunk(strh);
    if (!s.format.empty()) {
      const size_t strf = b.BeginChunk("strf");
      b.Raw(s.format.data(), s.format.size());
      b.EndChunk(strf);
    }
    if (!s.setup.name.empty()) {
      const size_t strn = b.BeginChunk("strn");
      b.Raw(s.setup.name.c_str(), s.setup.name.size() + 1);
      b.EndChunk(strn);
    }
    b.EndChunk(strl);
  }
  b.EndChunk(hdrl);

  const size_t junk = b.BeginChunk("JUNK");
  // Zeros fill the rest of the header area, which keeps the movi list at 8192 whatever the streams
  // need. One video stream with a 40-byte format and no name puts the JUNK data at 220, leaving
  // 7972 bytes.
  out.resize(kHeaderBytes, 0);
  b.EndChunk(junk);

  b.Id("LIST");
  // The list size counts from the 'movi' identifier, so one 5-byte chunk gives 4 + 14 = 18.
  b.U32(final ? static_cast<uint32_t>(m_uMoviEnd - kMoviFourccOffset) : 0);
  b.Id("movi");
  return out;
}

}  // namespace vfw
}  // namespace platform
