// The AVI file functions over AviWriter: reference-counted file and stream objects.
//
// The compressed stream of a codec other than "DIB " encodes each frame written to it
// (platform/vfw/Codecs.h) and writes the packet to the raw stream, flagged as a key frame
// when it is one; its format is the codec's BITMAPINFOHEADER with the codec's private data.
//
// Test seams (platform/common/Hooks.h): the faults "AVIFileOpenA", "AVIFileCreateStreamA",
// "AVIMakeCompressedStream", "AVIStreamSetFormat" and "AVIStreamWrite" make the call fail with
// the injected code (or its usual failure code when the code is 0); "ICCompress" makes the
// encoding of a compressed stream's frame fail (AVIERR_COMPRESSOR unless a code is given). The injected value
// "AVIStreamWrite.bytesWritten" replaces the byte count each successful write reports, so that
// a caller's file-size rule can be tested without writing gigabytes.
// A write that fails because the file is gone (platform/vfw/AviWriter.h) sets the last error
// to ERROR_FILE_NOT_FOUND when it was deleted and ERROR_FILE_INVALID when it was moved.
#include <vfw.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/common/Hooks.h"
#include "platform/common/Paths.h"
#include "platform/vfw/AviFileInternal.h"
#include "platform/vfw/AviWriter.h"
#include "platform/vfw/Codecs.h"

namespace platform {
namespace vfw {

namespace {

// Callers copy these by their published sizes.
static_assert(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX must keep its 18 bytes");
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER must keep its 40 bytes");

std::atomic<int> g_initDepth{0};
std::atomic<int> g_liveFiles{0};
std::atomic<int> g_liveStreams{0};

const IID kIidUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// S_OK when no fault is due; otherwise the injected code, or `usual` for code 0.
HRESULT InjectedFailure(const char* function, HRESULT usual) {
  uint32_t code = 0;
  if (!platform::detail::TakeFault(function, &code)) return S_OK;
  return code ? static_cast<HRESULT>(code) : usual;
}

uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Only what the writer can store: uncompressed DIB frames and PCM sound.
bool FormatFits(uint32_t type, const uint8_t* f, LONG bytes) {
  if (type == streamtypeVIDEO) {
    if (bytes < 40) return false;
    const uint32_t size = U32(f);
    const int32_t width = static_cast<int32_t>(U32(f + 4));
    const int32_t height = static_cast<int32_t>(U32(f + 8));
    const uint16_t planes = U16(f + 12), bits = U16(f + 14);
    const uint32_t compression = U32(f + 16);
    return size >= 40 && size <= static_cast<uint32_t>(bytes) && width > 0 && height != 0 && planes == 1 &&
           compression == BI_RGB && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
  }
  if (bytes < 16) return false;
  const uint16_t tag = U16(f), channels = U16(f + 2), align = U16(f + 12), bits = U16(f + 14);
  const uint32_t rate = U32(f + 4), avg = U32(f + 8);
  return tag == WAVE_FORMAT_PCM && channels >= 1 && rate >= 1 && bits >= 8 && bits % 8 == 0 &&
         align == channels * bits / 8 && avg == rate * align;
}

bool Uncompressed(DWORD handler) {
  return handler == 0 || handler == mmioFOURCC('D', 'I', 'B', ' ') || handler == mmioFOURCC('d', 'i', 'b', ' ');
}

// The 24-bit bottom-up frames the codecs take.
bool CodecInput(const uint8_t* f, LONG bytes) {
  return bytes >= 40 && U32(f) >= 40 && static_cast<int32_t>(U32(f + 4)) > 0 && static_cast<int32_t>(U32(f + 8)) > 0 &&
         U16(f + 12) == 1 && U16(f + 14) == 24 && U32(f + 16) == BI_RGB;
}

template <class Base>
class RefCounted : public Base {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == kIidUnknown) {
      this->AddRef();
      *ppv = static_cast<IUnknown*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_uRefs; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --m_uRefs;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<ULONG> m_uRefs{1};
};

class CAVIFile : public RefCounted<IAVIFile> {
 public:
  CAVIFile() { ++g_liveFiles; }
  ~CAVIFile() override {
    // The last reference finalises the file; Release cannot report a late write error.
    m_Writer.Close();
    --g_liveFiles;
  }
  std::mutex m_Mutex;
  AviWriter m_Writer;
};

class CStreamBase : public RefCounted<IAVIStream> {
 public:
  CStreamBase() { ++g_liveStreams; }
  ~CStreamBase() override { --g_liveStreams; }
  virtual uint32_t Type() const = 0;
  virtual HRESULT SetFormat(const void* format, LONG bytes) = 0;
  // *stored: the bytes that went into the file.
  virtual HRESULT Write(const void* data, LONG bytes, LONG samples, LONG* stored) = 0;
};

class CAVIStream : public CStreamBase {
 public:
  CAVIStream(CAVIFile* file, int index, uint32_t type) : m_pFile(file), m_iIndex(index), m_uType(type) {
    m_pFile->AddRef();
  }
  ~CAVIStream() override { m_pFile->Release(); }
  uint32_t Type() const override { return m_uType; }
  HRESULT SetFormat(const void* format, LONG bytes) override {
    if (!format || bytes <= 0) return AVIERR_BADPARAM;
    if (!FormatFits(m_uType, static_cast<const uint8_t*>(format), bytes)) return AVIERR_BADFORMAT;
    std::lock_guard<std::mutex> lock(m_pFile->m_Mutex);
    return m_pFile->m_Writer.SetFormat(m_iIndex, format, static_cast<size_t>(bytes));
  }
  HRESULT Write(const void* data, LONG bytes, LONG samples, LONG* stored) override {
    *stored = bytes;
    return WriteChunk(data, bytes, samples, AviWriter::kKeyFrame);
  }
  // A compressor's output: its own format and handler, its own key frames.
  HRESULT SetCodecFormat(uint32_t handler, const void* format, LONG bytes) {
    std::lock_guard<std::mutex> lock(m_pFile->m_Mutex);
    const HRESULT hr = m_pFile->m_Writer.SetHandler(m_iIndex, handler);
    if (hr != AVIERR_OK) return hr;
    return m_pFile->m_Writer.SetFormat(m_iIndex, format, static_cast<size_t>(bytes));
  }
  void Rate(uint32_t* scale, uint32_t* rate) {
    std::lock_guard<std::mutex> lock(m_pFile->m_Mutex);
    m_pFile->m_Writer.Rate(m_iIndex, scale, rate);
  }
  HRESULT WriteChunk(const void* data, LONG bytes, LONG samples, uint32_t flags) {
    std::lock_guard<std::mutex> lock(m_pFile->m_Mutex);
    const HRESULT hr =
        m_pFile->m_Writer.Write(m_iIndex, data, static_cast<size_t>(bytes), static_cast<uint32_t>(samples), flags);
    // The last error says why a file that is gone failed its write.
    const AviWriter::Lost lost = m_pFile->m_Writer.LostFile();
    if (hr == AVIERR_FILEWRITE && lost != AviWriter::Lost::kNo)
      SetLastError(lost == AviWriter::Lost::kRemoved ? ERROR_FILE_NOT_FOUND : ERROR_FILE_INVALID);
    return hr;
  }

 private:
  CAVIFile* m_pFile;
  int m_iIndex;
  uint32_t m_uType;
};

// "DIB " passes frames through to the raw stream unchanged; any other codec encodes them.
class CCompressedStream : public CStreamBase {
 public:
  CCompressedStream(CAVIStream* source, const CodecEntry* codec, LONG quality)
      : m_pSource(source), m_pCodec(codec), m_lQuality(quality), m_iFrameBytes(0) {
    m_pSource->AddRef();
  }
  ~CCompressedStream() override { m_pSource->Release(); }
  uint32_t Type() const override { return m_pSource->Type(); }
  HRESULT SetFormat(const void* format, LONG bytes) override {
    if (!m_pCodec) return m_pSource->SetFormat(format, bytes);
    const uint8_t* f = static_cast<const uint8_t*>(format);
    if (!format || bytes <= 0) return AVIERR_BADPARAM;
    if (!CodecInput(f, bytes)) return AVIERR_BADFORMAT;
    const int width = static_cast<int32_t>(U32(f + 4)), height = static_cast<int32_t>(U32(f + 8));
    if (m_iFrameBytes != 0) return AVIERR_UNSUPPORTED;  // the encoder is made for one size
    uint32_t scale = 1, rate = 1;
    m_pSource->Rate(&scale, &rate);
    if (!m_Encoder.Open(*m_pCodec, width, height, m_lQuality, scale, rate)) return AVIERR_COMPRESSOR;
    // The codec's header at the size it encodes: biCompression names it, its private data
    // follows the 40 bytes.
    int encodedWidth = width, encodedHeight = height;
    CodecEncoder::EncodedSize(*m_pCodec, width, height, &encodedWidth, &encodedHeight);
    BITMAPINFOHEADER header;
    std::memcpy(&header, f, sizeof(header));
    header.biSize = sizeof(header);
    header.biWidth = encodedWidth;
    header.biHeight = encodedHeight;
    header.biCompression = FourccOf(*m_pCodec);
    header.biSizeImage = static_cast<DWORD>(encodedWidth) * encodedHeight * 3;
    std::string out(reinterpret_cast<const char*>(&header), sizeof(header));
    out.append(m_Encoder.Extradata().begin(), m_Encoder.Extradata().end());
    const HRESULT hr = m_pSource->SetCodecFormat(FourccOf(*m_pCodec), out.data(), static_cast<LONG>(out.size()));
    if (hr == AVIERR_OK) m_iFrameBytes = static_cast<LONG>(width) * height * 3;
    return hr;
  }
  HRESULT Write(const void* data, LONG bytes, LONG samples, LONG* stored) override {
    if (!m_pCodec) return m_pSource->Write(data, bytes, samples, stored);
    *stored = 0;
    if (m_iFrameBytes == 0) return AVIERR_BADFORMAT;
    if (samples != 1 || bytes != m_iFrameBytes) return AVIERR_BADSIZE;
    const HRESULT injected = InjectedFailure("ICCompress", AVIERR_COMPRESSOR);
    if (injected != S_OK) return injected;
    bool key = false;
    if (!m_Encoder.Encode(static_cast<const uint8_t*>(data), &m_Packet, &key)) return AVIERR_COMPRESSOR;
    const HRESULT hr = m_pSource->WriteChunk(m_Packet.data(), static_cast<LONG>(m_Packet.size()), 1,
                                             key ? AviWriter::kKeyFrame : 0);
    if (hr == AVIERR_OK) *stored = static_cast<LONG>(m_Packet.size());
    return hr;
  }

 private:
  CAVIStream* m_pSource;
  const CodecEntry* m_pCodec;  // null for "DIB "
  LONG m_lQuality;
  LONG m_iFrameBytes;  // one input frame, once the format is set
  CodecEncoder m_Encoder;
  std::vector<uint8_t> m_Packet;
};

CStreamBase* StreamOf(PAVISTREAM p) { return p ? dynamic_cast<CStreamBase*>(p) : nullptr; }

}  // namespace

int InitDepth() { return g_initDepth.load(); }
int LiveFiles() { return g_liveFiles.load(); }
int LiveStreams() { return g_liveStreams.load(); }

}  // namespace vfw
}  // namespace platform

using platform::vfw::AviStreamSetup;
using platform::vfw::CAVIFile;
using platform::vfw::CAVIStream;
using platform::vfw::CCompressedStream;
using platform::vfw::CStreamBase;
using platform::vfw::CodecEntry;

extern "C" {

void WINAPI AVIFileInit(void) { ++platform::vfw::g_initDepth; }

void WINAPI AVIFileExit(void) {
  int depth = platform::vfw::g_initDepth.load();
  while (depth > 0 && !platform::vfw::g_initDepth.compare_exchange_weak(depth, depth - 1)) {
  }
}

HRESULT WINAPI AVIFileOpenA(PAVIFILE* ppfile, LPCSTR szFile, UINT uMode, LPCLSID lpHandler) {
  if (!ppfile) return AVIERR_BADPARAM;
  *ppfile = nullptr;
  if (!szFile || !*szFile) return AVIERR_BADPARAM;
  HRESULT hr = platform::vfw::InjectedFailure("AVIFileOpenA", AVIERR_FILEOPEN);
  if (hr != S_OK) return hr;
  // Only new files are written; reading and editing are not offered.
  if (!(uMode & OF_CREATE) || !(uMode & (OF_WRITE | OF_READWRITE))) return AVIERR_UNSUPPORTED;
  CAVIFile* file = new CAVIFile;
  hr = file->m_Writer.Create(platform::detail::NativePath(szFile));
  if (hr != AVIERR_OK) {
    file->Release();
    return hr;
  }
  *ppfile = file;
  return AVIERR_OK;
}

ULONG WINAPI AVIFileRelease(PAVIFILE pfile) { return pfile ? pfile->Release() : 0; }

HRESULT WINAPI AVIFileCreateStreamA(PAVIFILE pfile, PAVISTREAM* ppavi, AVISTREAMINFOA* psi) {
  if (!ppavi) return AVIERR_BADPARAM;
  *ppavi = nullptr;
  CAVIFile* file = pfile ? dynamic_cast<CAVIFile*>(pfile) : nullptr;
  if (!file) return AVIERR_BADHANDLE;
  if (!psi) return AVIERR_BADPARAM;
  HRESULT hr = platform::vfw::InjectedFailure("AVIFileCreateStreamA", AVIERR_MEMORY);
  if (hr != S_OK) return hr;
  if (psi->fccType != streamtypeVIDEO && psi->fccType != streamtypeAUDIO) return AVIERR_UNSUPPORTED;
  AviStreamSetup setup;
  setup.type = psi->fccType;
  setup.handler = psi->fccHandler;
  setup.flags = psi->dwFlags;
  setup.priority = psi->wPriority;
  setup.language = psi->wLanguage;
  setup.scale = psi->dwScale;
  setup.rate = psi->dwRate;
  setup.start = psi->dwStart;
  setup.initialFrames = psi->dwInitialFrames;
  setup.suggestedBufferSize = psi->dwSuggestedBufferSize;
  setup.quality = psi->dwQuality;
  setup.sampleSize = psi->dwSampleSize;
  setup.frame[0] = psi->rcFrame.left;
  setup.frame[1] = psi->rcFrame.top;
  setup.frame[2] = psi->rcFrame.right;
  setup.frame[3] = psi->rcFrame.bottom;
  setup.name.assign(psi->szName, strnlen(psi->szName, sizeof(psi->szName)));
  int index = -1;
  {
    std::lock_guard<std::mutex> lock(file->m_Mutex);
    hr = file->m_Writer.AddStream(setup, &index);
  }
  if (hr != AVIERR_OK) return hr;
  *ppavi = new CAVIStream(file, index, psi->fccType);
  return AVIERR_OK;
}

HRESULT WINAPI AVIMakeCompressedStream(PAVISTREAM* ppsCompressed, PAVISTREAM ppsSource,
                                       AVICOMPRESSOPTIONS* lpOptions, CLSID* pclsidHandler) {
  if (!ppsCompressed) return AVIERR_BADPARAM;
  *ppsCompressed = nullptr;
  CStreamBase* source = platform::vfw::StreamOf(ppsSource);
  if (!source) return AVIERR_BADHANDLE;
  if (!lpOptions) return AVIERR_BADPARAM;
  HRESULT hr = platform::vfw::InjectedFailure("AVIMakeCompressedStream", AVIERR_NOCOMPRESSOR);
  if (hr != S_OK) return hr;
  if (source->Type() != streamtypeVIDEO) return AVIERR_UNSUPPORTED;
  if (lpOptions->fccType != 0 && lpOptions->fccType != streamtypeVIDEO) return AVIERR_BADPARAM;
  // A compressed stream of a compressed stream is not offered: the raw stream takes the chunks.
  CAVIStream* raw = dynamic_cast<CAVIStream*>(source);
  if (!raw) return AVIERR_UNSUPPORTED;
  const platform::vfw::CodecEntry* codec = nullptr;
  if (!platform::vfw::Uncompressed(lpOptions->fccHandler)) {
    // A codec this machine lacks is refused rather than quietly stored raw.
    codec = platform::vfw::FindCodec(lpOptions->fccHandler);
    bool available = false;
    for (const platform::vfw::CodecEntry* e : platform::vfw::AvailableCodecs()) available |= e == codec;
    if (!codec || !available) return AVIERR_NOCOMPRESSOR;
    if (static_cast<LONG>(lpOptions->dwQuality) < -1 || static_cast<LONG>(lpOptions->dwQuality) > ICQUALITY_HIGH)
      return AVIERR_BADPARAM;
  }
  *ppsCompressed = new CCompressedStream(raw, codec, static_cast<LONG>(lpOptions->dwQuality));
  return AVIERR_OK;
}

HRESULT WINAPI AVIStreamSetFormat(PAVISTREAM pavi, LONG lPos, LPVOID lpFormat, LONG cbFormat) {
  CStreamBase* stream = platform::vfw::StreamOf(pavi);
  if (!stream) return AVIERR_BADHANDLE;
  HRESULT hr = platform::vfw::InjectedFailure("AVIStreamSetFormat", AVIERR_BADFORMAT);
  if (hr != S_OK) return hr;
  if (lPos != 0) return AVIERR_UNSUPPORTED;  // no format changes within a stream
  return stream->SetFormat(lpFormat, cbFormat);
}

HRESULT WINAPI AVIStreamWrite(PAVISTREAM pavi, LONG lStart, LONG lSamples, LPVOID lpBuffer,
                              LONG cbBuffer, DWORD dwFlags, LONG* plSampWritten,
                              LONG* plBytesWritten) {
  if (plSampWritten) *plSampWritten = 0;
  if (plBytesWritten) *plBytesWritten = 0;
  CStreamBase* stream = platform::vfw::StreamOf(pavi);
  if (!stream) return AVIERR_BADHANDLE;
  if (lSamples < 0 || cbBuffer < 0 || (cbBuffer > 0 && !lpBuffer)) return AVIERR_BADPARAM;
  HRESULT hr = platform::vfw::InjectedFailure("AVIStreamWrite", AVIERR_FILEWRITE);
  if (hr != S_OK) return hr;
  LONG reported = 0;
  hr = stream->Write(lpBuffer, cbBuffer, lSamples, &reported);
  if (hr != AVIERR_OK) return hr;
  if (plSampWritten) *plSampWritten = lSamples;
  std::string injected;
  if (platform::detail::Lookup("AVIStreamWrite.bytesWritten", &injected))
    reported = static_cast<LONG>(std::strtol(injected.c_str(), nullptr, 0));
  if (plBytesWritten) *plBytesWritten = reported;
  return AVIERR_OK;
}

ULONG WINAPI AVIStreamRelease(PAVISTREAM pavi) { return pavi ? pavi->Release() : 0; }

}  // extern "C"
