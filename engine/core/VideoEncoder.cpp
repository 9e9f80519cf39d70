/*
 * Writes frames and sound into a numbered series of AVI files through Video for Windows.
 * AddVideoFrame sets the stream format before the first frame, starts the next file when the
 * current one is full, and writes to the compressed stream. AddAudioSamples makes the audio stream
 * on first use, passes the samples through the resampler or a plain copy, and writes the result.
 * Both paths share the section, the file and one byte count in _sPrivate. A failed create, format
 * or write call ends in Fail, which closes the file and nulls its pointers, so later calls stop at
 * their null checks. SetSize has to precede the first frame and SetAudioFormat the first sound.
 */
#include "engine/core/VideoEncoder.h"

#include <vfw.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A file is closed and the next one opened once it holds this many bytes, which keeps every
// file below the 2 GB limit of RIFF readers with signed sizes.
const int kSplitBytes = 0x70800000;
// Sample frames per write of leading silence; for 16-bit stereo the zero buffer is then 4096
// bytes, however long the silence is.
const int kSilenceBlock = 1024;
const char kDefaultBaseName[] = "c:\\tmp\\bla.avi";

// Enters on construction, leaves on destruction: every exit of a guarded call leaves.
class CLock {
 public:
  // A critical section may be entered again by the thread that holds it, so guarded methods can
  // call each other, as AddVideoFrame does with CloseFile and OpenFile.
  explicit CLock(CRITICAL_SECTION* pSection) : m_pSection(pSection) { EnterCriticalSection(m_pSection); }
  ~CLock() { LeaveCriticalSection(m_pSection); }

 private:
  CRITICAL_SECTION* m_pSection;
};

// The lower bound also keeps zero out of the two divisions by a rate: the inverse output rate and
// the MulDiv in AddAudioSamples.
bool RateInRange(DWORD dwRate) { return dwRate >= 4000 && dwRate <= 48000; }

// The writer's byte counts add up without wrapping past the largest count.
int AddBytes(int iTotal, LONG lBytes) {
  // Summed in 64 bits and held at the maximum: 2147483000 + 1000 gives 2147483647. A negative
  // count adds nothing.
  const long long llSum = static_cast<long long>(iTotal) + (lBytes > 0 ? lBytes : 0);
  return llSum > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(llSum);
}

}  // namespace

// State of the file being written plus what has to outlive it: the base name, index, codec
// settings and last input format carry over to the next file.
struct AVIVideoEncoderVFW::_sPrivate {
  CRITICAL_SECTION m_CSection;
  PAVIFILE m_pFile;
  PAVISTREAM m_pVideo;
  PAVISTREAM m_pCompressed;
  PAVISTREAM m_pAudio;
  // What the caller's samples are in. It survives a split, so the next file's audio stream is made
  // from it.
  WAVEFORMATEX m_LastFormat;
  char m_szBaseName[MAX_PATH];
  int m_iFileIndex;
  DWORD m_dwCodec;
  LONG m_lQuality;
  // Bytes of both streams in the current file; OpenFile sets it back to 0.
  int m_iBytesWritten;
  bool m_bConverterAccepted;
  _sResampler m_CResampler;
  // What the current audio stream holds. It differs from m_LastFormat once the caller changes
  // format in mid-file.
  WAVEFORMATEX m_StreamFormat;
  BYTE* m_pConversion;
  int m_iConversionCapacity;  // sample frames of 8 bytes
  bool m_bFileOpen;
  // Stays true after a failure; it is the null m_pCompressed that then turns frames away.
  bool m_bVideoFormatSet;
  bool m_bAviInit;  // AVIFileInit not yet matched by AVIFileExit
  bool m_bFailed;   // the output stopped for good
  Fault m_eFault;
  char m_szOutputName[MAX_PATH + 16];  // the current file as the system names it
};

AVIVideoEncoderVFW::AVIVideoEncoderVFW(float fFrameRate, DWORD dwCodec, LONG lQuality)
    : m_iWidth(0),
      m_iHeight(0),
      m_iVideoFrames(0),
      m_iAudioFrames(0),
      m_iAudioBlockAlign(0),
      m_fFrameRate(fFrameRate),
      m_pPrivate(new _sPrivate()) {
  _sPrivate& P = *m_pPrivate;
  std::memset(&P.m_LastFormat, 0, sizeof(P.m_LastFormat));
  std::memset(&P.m_StreamFormat, 0, sizeof(P.m_StreamFormat));
  std::memset(&P.m_CResampler, 0, sizeof(P.m_CResampler));
  P.m_pFile = nullptr;
  P.m_pVideo = P.m_pCompressed = P.m_pAudio = nullptr;
  P.m_iFileIndex = 1;
  P.m_dwCodec = dwCodec;
  P.m_lQuality = lQuality;
  P.m_iBytesWritten = 0;
  P.m_bConverterAccepted = false;
  P.m_pConversion = nullptr;
  P.m_iConversionCapacity = 0;
  P.m_bFileOpen = false;
  P.m_bVideoFormatSet = false;
  P.m_bAviInit = false;
  P.m_bFailed = false;
  P.m_eFault = Fault::kNone;
  P.m_szOutputName[0] = '\0';

  // The base is the default name without its extension: scanning from the end, a '.' met
  // before any separator ends the name there.
  std::snprintf(P.m_szBaseName, sizeof(P.m_szBaseName), "%s", kDefaultBaseName);
  // The test reads i before the decrement, so index 0 is still visited and an empty name skips the
  // loop.
  for (size_t i = std::strlen(P.m_szBaseName); i-- > 0;) {
    const char c = P.m_szBaseName[i];
    if (c == '/' || c == '\\') break;
    if (c == '.') {
      // "c:\tmp\bla.avi" becomes "c:\tmp\bla", from which GetFileName makes "c:\tmp\bla.01.avi"
      // for index 1.
      P.m_szBaseName[i] = '\0';
      break;
    }
  }
  // Has to come before OpenFile, which enters the section.
  InitializeCriticalSection(&P.m_CSection);
  OpenFile();
}

// CloseFile still enters the section, so the section is deleted after it. If Fail has closed the
// file already, CloseFile returns at once.
AVIVideoEncoderVFW::~AVIVideoEncoderVFW() {
  CloseFile();
  DeleteCriticalSection(&m_pPrivate->m_CSection);
  delete m_pPrivate;
}

bool AVIVideoEncoderVFW::MakeOutputFolder(char* pszMade, int iSize) {
  char szFolder[MAX_PATH];
  std::snprintf(szFolder, sizeof(szFolder), "%s", kDefaultBaseName);
  char* pszSeparator = std::strrchr(szFolder, '\\');
  if (!pszSeparator) return false;
  *pszSeparator = '\0';
  // Creates the last folder of the path and no parent above it.
  if (!CreateDirectoryA(szFolder, nullptr)) return false;  // there already, or the file's creation says why
  const DWORD dwLength = GetFullPathNameA(szFolder, static_cast<DWORD>(iSize), pszMade, nullptr);
  // A result of iSize or more means the buffer was too small and holds no usable path, so the name
  // as written is returned instead.
  if (dwLength == 0 || dwLength >= static_cast<DWORD>(iSize))
    std::snprintf(pszMade, static_cast<size_t>(iSize), "%s", szFolder);
  return true;
}

const char* AVIVideoEncoderVFW::GetFileName(int iIndex, char* pszBuffer, int iSize) const {
  // Two digits are a minimum: index 1 gives "01", index 100 gives "100".
  std::snprintf(pszBuffer, static_cast<size_t>(iSize), "%s.%02d.avi", m_pPrivate->m_szBaseName, iIndex);
  return pszBuffer;
}

// Call it before the first frame: the stream format is set once per file, while AddVideoFrame
// takes its byte count from these fields at each write.
void AVIVideoEncoderVFW::SetSize(int iWidth, int iHeight) {
  // The first file's stream header was made before the size was known; the writer takes
  // the frame rectangle from the format when the header has none.
  m_iWidth = iWidth;
  m_iHeight = iHeight;
}

void AVIVideoEncoderVFW::OpenFile() {
  _sPrivate& P = *m_pPrivate;
  CLock CGuard(&P.m_CSection);
  AVIFileInit();
  P.m_bAviInit = true;
  P.m_iBytesWritten = 0;

  char szName[MAX_PATH + 16];
  GetFileName(P.m_iFileIndex, szName, sizeof(szName));
  // Reports name the file where it really is ("c:\" is a stand-in for the home directory).
  const DWORD dwLength = GetFullPathNameA(szName, sizeof(P.m_szOutputName), P.m_szOutputName, nullptr);
  if (dwLength == 0 || dwLength >= sizeof(P.m_szOutputName))
    std::snprintf(P.m_szOutputName, sizeof(P.m_szOutputName), "%s", szName);
  // OF_CREATE empties a file of the same name that is already there.
  bool bOk = AVIFileOpenA(&P.m_pFile, szName, OF_CREATE | OF_WRITE, nullptr) == AVIERR_OK;

  if (bOk) {
    AVISTREAMINFOA Info;
    std::memset(&Info, 0, sizeof(Info));
    Info.fccType = streamtypeVIDEO;
    Info.dwScale = 10000;
    // AVI states the rate as dwRate / dwScale. 29.97 frames per second becomes 299700 / 10000; the
    // added 0.5 rounds to nearest.
    Info.dwRate = static_cast<DWORD>(m_fFrameRate * 10000.0f + 0.5f);
    Info.dwSuggestedBufferSize = static_cast<DWORD>(m_iWidth * m_iHeight * 3);
    Info.rcFrame.left = 0;
    Info.rcFrame.top = 0;
    Info.rcFrame.right = m_iWidth;
    Info.rcFrame.bottom = m_iHeight;
    std::snprintf(Info.szName, sizeof(Info.szName), "%s", "Video");
    bOk = AVIFileCreateStreamA(P.m_pFile, &P.m_pVideo, &Info) == AVIERR_OK;
  }
  if (bOk) {
    AVICOMPRESSOPTIONS Options;
    std::memset(&Options, 0, sizeof(Options));
    Options.fccType = streamtypeVIDEO;
    Options.fccHandler = P.m_dwCodec ? P.m_dwCodec : mmioFOURCC('D', 'I', 'B', ' ');
    Options.dwQuality = static_cast<DWORD>(P.m_lQuality);
    // Data written to m_pCompressed passes through the codec into m_pVideo, which is why the
    // format and the frames go to m_pCompressed.
    bOk = AVIMakeCompressedStream(&P.m_pCompressed, P.m_pVideo, &Options, nullptr) == AVIERR_OK;
  }
  if (!bOk) {
    // What was made before the failure is released too, so nothing stays open.
    P.m_bFileOpen = true;
    Fail(Fault::kWrite);
    return;
  }
  P.m_bFileOpen = true;
}

void AVIVideoEncoderVFW::CloseFile() {
  _sPrivate& P = *m_pPrivate;
  CLock CGuard(&P.m_CSection);
  // Makes a second close harmless, such as the destructor's after Fail.
  if (!P.m_bFileOpen) return;
  // Streams go before the file they belong to, and the compressed stream before the one it wraps.
  if (P.m_pAudio) AVIStreamRelease(P.m_pAudio);
  P.m_pAudio = nullptr;
  if (P.m_pCompressed) AVIStreamRelease(P.m_pCompressed);
  P.m_pCompressed = nullptr;
  if (P.m_pVideo) AVIStreamRelease(P.m_pVideo);
  P.m_pVideo = nullptr;
  if (P.m_pFile) AVIFileRelease(P.m_pFile);
  P.m_pFile = nullptr;
  std::free(P.m_pConversion);
  P.m_pConversion = nullptr;
  // Has to fall to 0 with the buffer; otherwise AddAudioSamples would find enough room and write
  // through a null pointer.
  P.m_iConversionCapacity = 0;
  if (P.m_bAviInit) AVIFileExit();
  P.m_bAviInit = false;
  P.m_bFileOpen = false;
}

void AVIVideoEncoderVFW::Fail(Fault eFault) {
  CLock CGuard(&m_pPrivate->m_CSection);
  CloseFile();
  // The first fault is kept; a later one would hide why the output stopped.
  if (!m_pPrivate->m_bFailed) m_pPrivate->m_eFault = eFault;
  m_pPrivate->m_bFailed = true;
}

void AVIVideoEncoderVFW::FailWith(HRESULT hr) {
  // Read first, since the calls made while closing can change it. Callers clear it before their
  // AVI call, so an older error is not taken for this one.
  const DWORD dwError = GetLastError();
  if (hr == AVIERR_COMPRESSOR)
    Fail(Fault::kCodec);
  else if (hr == AVIERR_FILEWRITE && dwError == ERROR_FILE_NOT_FOUND)
    Fail(Fault::kRemoved);
  else if (hr == AVIERR_FILEWRITE && dwError == ERROR_FILE_INVALID)
    Fail(Fault::kMoved);
  else
    Fail(Fault::kWrite);
}

bool AVIVideoEncoderVFW::IsWriting() const { return !m_pPrivate->m_bFailed; }

VideoEncoder::Fault AVIVideoEncoderVFW::GetFault() const { return m_pPrivate->m_eFault; }

const char* AVIVideoEncoderVFW::GetOutputName() const { return m_pPrivate->m_szOutputName; }

void AVIVideoEncoderVFW::SetVideoFormat() {
  _sPrivate& P = *m_pPrivate;
  CLock CGuard(&P.m_CSection);
  // Null when OpenFile has just failed during a split.
  if (!P.m_pCompressed) return;
  BITMAPINFOHEADER Header;
  std::memset(&Header, 0, sizeof(Header));
  Header.biSize = sizeof(BITMAPINFOHEADER);
  Header.biWidth = m_iWidth;
  Header.biHeight = m_iHeight;  // positive: rows bottom-up
  Header.biPlanes = 1;
  Header.biBitCount = 24;
  Header.biCompression = BI_RGB;
  Header.biSizeImage = static_cast<DWORD>(m_iWidth * m_iHeight * 3);
  SetLastError(ERROR_SUCCESS);
  const HRESULT hr = AVIStreamSetFormat(P.m_pCompressed, 0, &Header, sizeof(Header));
  if (hr == AVIERR_OK) {
    P.m_bVideoFormatSet = true;
    // The count is also the write position, and a new stream begins at 0.
    m_iVideoFrames = 0;
  } else {
    FailWith(hr);
  }
}

void AVIVideoEncoderVFW::AddVideoFrame(const void* pFrame) {
  _sPrivate& P = *m_pPrivate;
  CLock CGuard(&P.m_CSection);
  // Without a size no format can be set, so frames that arrive before SetSize are dropped by the
  // next check.
  if (m_iVideoFrames == 0 && !P.m_bVideoFormatSet && m_iWidth != 0 && m_iHeight != 0) SetVideoFormat();
  if (!P.m_bVideoFormatSet || !P.m_pCompressed || !pFrame) return;

  // Tested before the write, so a frame lies wholly in one file. Sound adds to the count but does
  // not start a new file itself.
  if (P.m_iBytesWritten >= kSplitBytes) {
    // Has to be noted now, because CloseFile nulls m_pAudio.
    const bool bHadAudio = P.m_pAudio != nullptr;
    CloseFile();
    ++P.m_iFileIndex;
    OpenFile();
    SetVideoFormat();
    // Comes after SetVideoFormat has zeroed m_iVideoFrames, so no silence is put in front of the
    // sound in the new file.
    if (bHadAudio) CreateAudioStream(P.m_LastFormat);
    if (!P.m_pCompressed) return;
  }

  LONG lBytes = 0;
  SetLastError(ERROR_SUCCESS);
  const HRESULT hr = AVIStreamWrite(P.m_pCompressed, m_iVideoFrames, 1, const_cast<void*>(pFrame),
                                    m_iWidth * m_iHeight * 3, 0, nullptr, &lBytes);
  if (hr != AVIERR_OK) {
    // A full disk, a file gone or a codec failing: the file keeps what it holds; writing on
    // would only lose more frames after the first gap.
    FailWith(hr);
    return;
  }
  ++m_iVideoFrames;
  // The count uses the bytes reported by the write, which for a codec differ from the raw frame
  // size.
  P.m_iBytesWritten = AddBytes(P.m_iBytesWritten, lBytes);
}

bool AVIVideoEncoderVFW::PrepareResampler(_sResampler& CState, const WAVEFORMATEX& In, const WAVEFORMATEX& Out) {
  // A refused pair therefore leaves m_bValid false, and an accepted one starts with an empty
  // window and phase 0.
  std::memset(&CState, 0, sizeof(CState));
  const bool bAccepted = In.wFormatTag == WAVE_FORMAT_PCM && Out.wFormatTag == WAVE_FORMAT_PCM &&
                         (In.wBitsPerSample == 8 || In.wBitsPerSample == 16) && Out.wBitsPerSample == 16 &&
                         (In.nChannels == 1 || In.nChannels == 2) && Out.nChannels == 2 &&
                         RateInRange(In.nSamplesPerSec) && RateInRange(Out.nSamplesPerSec) &&
                         In.nBlockAlign == In.wBitsPerSample * In.nChannels / 8 && Out.nBlockAlign == 4 &&
                         In.cbSize == 0 && Out.cbSize == 0;
  if (!bAccepted) return false;
  CState.m_bValid = true;
  CState.m_bInput8Bit = In.wBitsPerSample == 8;
  CState.m_iInputChannels = In.nChannels;
  CState.m_iInputRate = static_cast<int>(In.nSamplesPerSec);
  CState.m_iOutputRate = static_cast<int>(Out.nSamplesPerSec);
  CState.m_bPassThrough = In.wBitsPerSample == 16 && In.nChannels == 2 && In.nSamplesPerSec == Out.nSamplesPerSec;
  // Phase counts in units of 1 / output rate of an input interval. Each output adds the input
  // rate; each time the phase reaches the output rate one input sample is taken in. From 22050 to
  // 44100 Hz the phases are 0 and 22050, two outputs per input.
  CState.m_iStep = CState.m_iInputRate;
  CState.m_iPhase = 0;
  CState.m_iPrimed = 0;
  CState.m_fInverseOutputRate = 1.0f / static_cast<float>(CState.m_iOutputRate);
  return true;
}

namespace {

float SampleAt(const AVIVideoEncoderVFW::_sResampler& CState, const BYTE* pInput, int iFrame, int iChannel) {
  const int iIndex = iFrame * CState.m_iInputChannels + iChannel;
  // 8-bit PCM is unsigned around 128: 0 becomes -32768, 128 becomes 0 and 255 becomes 32512.
  if (CState.m_bInput8Bit) return static_cast<float>((static_cast<int>(pInput[iIndex]) - 128) * 256);
  short sValue;
  // Copied bytewise because the caller's buffer need not be aligned for short.
  std::memcpy(&sValue, pInput + iIndex * 2, sizeof(sValue));
  return static_cast<float>(sValue);
}

// The Catmull-Rom segment from p1 to p2 at t in [0, 1).
float Cubic(const float* p, float t) {
  // t = 0 gives p[1] and t near 1 approaches p[2], so segments join. The curve can overshoot: {0,
  // 100, 100, 0} at 0.5 gives 112.5, hence the clamp in ToSample.
  const float a1 = 0.5f * (p[2] - p[0]);
  const float a2 = p[0] - 2.5f * p[1] + 2.0f * p[2] - 0.5f * p[3];
  const float a3 = 0.5f * (p[3] - p[0]) + 1.5f * (p[1] - p[2]);
  return p[1] + t * (a1 + t * (a2 + t * a3));
}

short ToSample(float fValue) {
  // Both limits are tested before the cast, as converting an out-of-range float to int is
  // undefined. In between, the fraction is cut towards zero.
  if (!(fValue > -32768.0f)) return -32768;  // also catches NaN
  if (fValue >= 32767.0f) return 32767;
  return static_cast<short>(static_cast<int>(fValue));
}

}  // namespace

// Works across calls: window, phase and priming count stay in CState, so a sound cut into several
// buffers continues without a seam.
int AVIVideoEncoderVFW::Resample(_sResampler& CState, const void* pInput, int iFrames, short* pOutput) {
  if (!CState.m_bValid || iFrames <= 0) return 0;
  const BYTE* pBytes = static_cast<const BYTE*>(pInput);
  const int iChannels = CState.m_iInputChannels;

  // Priming: each channel fills p1, p2 (with p0 mirrored before p1) and p3 from its own
  // first three samples; those frames give no output.
  int iFrame = 0;
  while (CState.m_iPrimed < 3 && iFrame < iFrames) {
    for (int ch = 0; ch < iChannels; ++ch) {
      float* w = CState.m_fWindow[ch];
      const float fSample = SampleAt(CState, pBytes, iFrame, ch);
      if (CState.m_iPrimed == 0) {
        w[1] = fSample;
      } else if (CState.m_iPrimed == 1) {
        w[2] = fSample;
        // Extends the line backwards: first samples 100 and 300 give -100.
        w[0] = 2.0f * w[1] - w[2];
      } else {
        w[3] = fSample;
      }
    }
    // Raised after the channel loop, so both channels fill the same window slot from one frame.
    ++CState.m_iPrimed;
    ++iFrame;
  }
  if (iFrame >= iFrames && CState.m_iPrimed < 3) return 0;

  const int iStart = iFrame;
  // Each channel starts from this phase; otherwise the second would begin where the first ended
  // and drift from it.
  const int iPhaseBefore = CState.m_iPhase;
  int iOutput = 0;
  for (int ch = 0; ch < iChannels; ++ch) {
    float* w = CState.m_fWindow[ch];
    int iPhase = iPhaseBefore;
    int iOut = 0;
    // Ends when the input is used up. An output still due at that point is given by the next call.
    for (int j = iStart; j < iFrames;) {
      if (iPhase < CState.m_iOutputRate) {
        pOutput[iOut * 2 + ch] = ToSample(Cubic(w, static_cast<float>(iPhase) * CState.m_fInverseOutputRate));
        ++iOut;
        iPhase += CState.m_iStep;
      } else {
        // From 44100 to 22050 Hz the phase goes 0, 44100, 22050, 0: one output, then two inputs
        // shifted in.
        iPhase -= CState.m_iOutputRate;
        w[0] = w[1];
        w[1] = w[2];
        w[2] = w[3];
        w[3] = SampleAt(CState, pBytes, j, ch);
        ++j;
      }
    }
    CState.m_iPhase = iPhase;
    if (ch == 0) iOutput = iOut;
  }
  // Mono filled just the left samples; the right ones are copied from them.
  if (iChannels == 1)
    for (int i = 0; i < iOutput; ++i) pOutput[i * 2 + 1] = pOutput[i * 2];
  return iOutput;
}

bool AVIVideoEncoderVFW::SetAudioFormat(const WAVEFORMATEX& Format) {
  _sPrivate& P = *m_pPrivate;
  P.m_LastFormat = Format;
  // A stream's format is fixed once made, so new input is converted to it. Without a stream the
  // pair is Format to itself, which passes for 16-bit stereo alone. Each call restarts the
  // priming.
  P.m_bConverterAccepted = PrepareResampler(P.m_CResampler, Format, P.m_pAudio ? P.m_StreamFormat : Format);
  return P.m_bConverterAccepted;
}

void AVIVideoEncoderVFW::GetAudioFormat(WAVEFORMATEX& Format) {
  if (m_pPrivate->m_pAudio)
    Format = m_pPrivate->m_LastFormat;
  else
    std::memset(&Format, 0, sizeof(Format));
}

void AVIVideoEncoderVFW::CreateAudioStream(const WAVEFORMATEX& Format) {
  _sPrivate& P = *m_pPrivate;
  CLock CGuard(&P.m_CSection);
  // m_pFile is null after a failure, so sound cannot revive a closed output.
  if (!P.m_pFile || P.m_pAudio) return;
  AVISTREAMINFOA Info;
  std::memset(&Info, 0, sizeof(Info));
  Info.fccType = streamtypeAUDIO;
  Info.dwScale = 1;
  Info.dwRate = Format.nSamplesPerSec;
  Info.dwSuggestedBufferSize = Format.nAvgBytesPerSec;
  Info.dwSampleSize = Format.nBlockAlign;
  std::snprintf(Info.szName, sizeof(Info.szName), "%s", "Audio");
  // AVIStreamSetFormat takes a non-const pointer, so it gets a copy.
  WAVEFORMATEX Copy = Format;
  SetLastError(ERROR_SUCCESS);
  HRESULT hr = AVIFileCreateStreamA(P.m_pFile, &P.m_pAudio, &Info);
  if (hr == AVIERR_OK) hr = AVIStreamSetFormat(P.m_pAudio, 0, &Copy, sizeof(Copy));
  if (hr != AVIERR_OK) {
    FailWith(hr);
    return;
  }
  m_iAudioFrames = 0;
  m_iAudioBlockAlign = Format.nBlockAlign;
  P.m_StreamFormat = Format;
  // The converter now writes into this stream (after a split the stream is made anew).
  P.m_bConverterAccepted = PrepareResampler(P.m_CResampler, P.m_LastFormat, P.m_StreamFormat);

  // Silence for the video already in the file, so sound and picture start together.
  const int iSilence = m_fFrameRate > 0.0f ? static_cast<int>(static_cast<double>(m_iVideoFrames) *
                                                               Format.nSamplesPerSec / m_fFrameRate)
                                           : 0;
  // 50 frames at 25 per second and 44100 Hz need 88200 sample frames: 86 full blocks and a last
  // one of 136.
  if (iSilence > 0 && Format.nBlockAlign > 0) {
    BYTE* pZeros = static_cast<BYTE*>(std::calloc(kSilenceBlock, Format.nBlockAlign));
    if (!pZeros) return;
    // AddAudioSamples finds m_pAudio set and does not come back here. A failed write nulls it,
    // which ends the loop.
    for (int iLeft = iSilence; iLeft > 0 && P.m_pAudio; iLeft -= kSilenceBlock)
      AddAudioSamples(pZeros, iLeft < kSilenceBlock ? iLeft : kSilenceBlock);
    std::free(pZeros);
  }
}

void AVIVideoEncoderVFW::AddAudioSamples(const void* pSamples, int iFrames) {
  _sPrivate& P = *m_pPrivate;
  CLock CGuard(&P.m_CSection);
  if (!P.m_pAudio) CreateAudioStream(P.m_LastFormat);
  if (!P.m_pAudio || !pSamples || iFrames <= 0) return;
  // Without a converter for this input its bytes cannot be made into the stream's format.
  _sResampler& R = P.m_CResampler;
  if (!R.m_bValid) return;

  // Two frames beyond the rounded ratio: a call may also give the output still pending from
  // the previous one.
  const int iRatio = MulDiv(iFrames + 4, R.m_iOutputRate, R.m_iInputRate);
  // MulDiv returns -1 when the result does not fit.
  if (iRatio < 0) return;
  // 1024 frames from 22050 to 44100 Hz give 2056 + 2 = 2058.
  const int iCapacity = iRatio + 2;
  if (P.m_iConversionCapacity < iCapacity) {
    BYTE* pGrown = static_cast<BYTE*>(std::realloc(P.m_pConversion, static_cast<size_t>(iCapacity) * 8));
    // The old buffer is still held by m_pConversion, so CloseFile can free it.
    if (!pGrown) return;
    P.m_pConversion = pGrown;
    P.m_iConversionCapacity = iCapacity;
  }
  int iOutput;
  if (R.m_bPassThrough) {
    std::memcpy(P.m_pConversion, pSamples, static_cast<size_t>(iFrames) * 4);
    iOutput = iFrames;
  } else {
    iOutput = Resample(R, pSamples, iFrames, reinterpret_cast<short*>(P.m_pConversion));
  }
  // Nothing to write yet, for example while the first three frames prime the window.
  if (iOutput <= 0) return;
  LONG lBytes = 0;
  SetLastError(ERROR_SUCCESS);
  const HRESULT hr = AVIStreamWrite(P.m_pAudio, m_iAudioFrames, iOutput, P.m_pConversion,
                                    iOutput * m_iAudioBlockAlign, 0, nullptr, &lBytes);
  if (hr != AVIERR_OK) {
    FailWith(hr);
    return;
  }
  // Position for the next write, in sample frames of the stream; it advances after a successful
  // write only.
  m_iAudioFrames += iOutput;
  P.m_iBytesWritten = AddBytes(P.m_iBytesWritten, lBytes);
}
