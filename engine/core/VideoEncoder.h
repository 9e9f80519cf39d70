// Frame and sound capture into AVI files. VideoEncoder is the abstract encoder;
// AVIVideoEncoderVFW writes through the AVI file functions (vfw.h): a video stream "Video"
// of 24-bit bottom-up DIB frames (compressed with the chosen codec, "DIB " when none) at the
// given frame rate, and, once the first sound arrives, an uncompressed PCM stream "Audio",
// preceded by silence for the video already written. Files are "<base>.NN.avi" from the base
// "c:\tmp\bla.avi" (a leading drive is the home directory); a file that has taken
// 1,887,436,800 bytes or more by the writer's own count is closed and the next index opened,
// both streams starting again at position 0.
// Sound given in another PCM format (8 or 16 bits, mono or stereo, 4000..48000 Hz) is
// resampled to 16-bit stereo with a 4-point cubic; 16-bit stereo at the stream's rate is
// copied as it is.
// Failures: a file that cannot be created, a stream that cannot be made or formatted, or a
//   write that fails (a full disk) closes the file with what it holds, readable; later frames
//   and sound are dropped, and IsWriting turns false with GetOutputName naming the file and
//   GetFault saying why (a failed write, the file deleted or moved while it was written, the
//   codec refusing the frames), so that the owner can report it. SetAudioFormat returns false
//   for a format the converter refuses. Nothing throws.
// Ownership: the encoder owns its file, streams and buffers; the destructor closes the file.
//   Frames and samples are copied; the caller keeps its buffers.
// Threads: AddVideoFrame, AddAudioSamples and the file's opening and closing take one
//   recursive critical section; SetSize, SetAudioFormat and GetAudioFormat take none.
#pragma once

#include <windows.h>
#include <mmsystem.h>

class VideoEncoder {
 public:
  enum class Fault {
    kNone,
    kWrite,    // a write failed: a full disk, most likely
    kRemoved,  // the file was deleted (or its folder removed) while it was written
    kMoved,    // the file (or a folder above it) was moved or renamed while it was written
    kCodec,    // the codec refused the frames
  };

  virtual ~VideoEncoder() {}
  virtual void SetSize(int iWidth, int iHeight) = 0;
  // One frame of width x height x 3 bytes, B G R, rows bottom-up without padding.
  virtual void AddVideoFrame(const void* pFrame) = 0;
  virtual bool SetAudioFormat(const WAVEFORMATEX& Format) = 0;
  virtual void GetAudioFormat(WAVEFORMATEX& Format) = 0;
  // iFrames sample frames in the format given to SetAudioFormat.
  virtual void AddAudioSamples(const void* pSamples, int iFrames) = 0;
  // False once the output has stopped for good; GetOutputName is the file concerned (as the
  // system names it), or the file being written.
  virtual bool IsWriting() const { return true; }
  virtual const char* GetOutputName() const { return ""; }
  // Why the output stopped; kNone while it is writing.
  virtual Fault GetFault() const { return Fault::kNone; }
};

class AVIVideoEncoderVFW : public VideoEncoder {
 public:
  // Opens the first file at once.
  AVIVideoEncoderVFW(float fFrameRate, DWORD dwCodec, LONG lQuality);
  ~AVIVideoEncoderVFW() override;

  void SetSize(int iWidth, int iHeight) override;
  void AddVideoFrame(const void* pFrame) override;
  bool SetAudioFormat(const WAVEFORMATEX& Format) override;
  // The format last given to SetAudioFormat once the audio stream exists, else 18 zero bytes.
  void GetAudioFormat(WAVEFORMATEX& Format) override;
  void AddAudioSamples(const void* pSamples, int iFrames) override;
  bool IsWriting() const override;
  const char* GetOutputName() const override;
  Fault GetFault() const override;

  // Makes the folder the files go into ("c:\tmp") when it is missing: true when it was made
  // now, its name as the system gives it in pszMade.
  static bool MakeOutputFolder(char* pszMade, int iSize);

  // The name of the file with the given index: "<base>.NN.avi".
  const char* GetFileName(int iIndex, char* pszBuffer, int iSize) const;

  struct _sResampler {
    bool m_bValid;
    bool m_bInput8Bit;
    int m_iInputChannels;
    int m_iInputRate;
    int m_iOutputRate;
    bool m_bPassThrough;
    int m_iPhase;
    int m_iStep;
    float m_fInverseOutputRate;
    int m_iPrimed;
    float m_fWindow[2][4];
  };
  struct _sPrivate;

  // Prepares the resampler from In to Out; true when the converter accepts the pair.
  static bool PrepareResampler(_sResampler& CState, const WAVEFORMATEX& In, const WAVEFORMATEX& Out);
  // Converts iFrames input sample frames into interleaved 16-bit stereo; returns the output
  // frames written (pOutput must hold MulDiv(iFrames + 4, out rate, in rate) frames).
  static int Resample(_sResampler& CState, const void* pInput, int iFrames, short* pOutput);

  int m_iWidth;
  int m_iHeight;
  int m_iVideoFrames;
  int m_iAudioFrames;
  int m_iAudioBlockAlign;
  float m_fFrameRate;
  _sPrivate* m_pPrivate;

 private:
  AVIVideoEncoderVFW(const AVIVideoEncoderVFW&) = delete;
  AVIVideoEncoderVFW& operator=(const AVIVideoEncoderVFW&) = delete;

  void OpenFile();
  void CloseFile();
  // Closes the file for good: nothing more is written to it or to a next one.
  void Fail(Fault eFault);
  // Fail with the fault a failed call's result (and the last error it left) stands for.
  void FailWith(HRESULT hr);
  void SetVideoFormat();
  void CreateAudioStream(const WAVEFORMATEX& Format);
};
