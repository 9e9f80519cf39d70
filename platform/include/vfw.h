// Video for Windows subset: the AVI file functions and the compressor choice, over the
// layer's own RIFF AVI writer (platform/vfw/AviWriter.h). Our own text, declarations only.
//
// Handles: writing new AVI files (OF_CREATE | OF_WRITE) with up to four streams of type
//   "vids" (uncompressed DIB frames) and "auds" (PCM); an idx1 index; headers finalised when
//   the last reference to the file is released. File names take '\' or '/' and a leading
//   drive ("c:\tmp\x.avi" is $HOME/tmp/x.avi); missing directories are not created.
// Codecs (the compression manager): uncompressed "DIB ", lossless "FFV1", "H264" and "MJPG",
//   the last three where libavcodec has their encoders; ICInfo lists those there are. A
//   compressed stream takes 24-bit bottom-up BI_RGB frames, writes one chunk per frame,
//   indexes the codec's key frames (AVIIF_KEYFRAME) and only those, and reports the encoded
//   bytes as written. Quality is 0..10000 or ICQUALITY_DEFAULT, the codec's own default.
// Refuses: reading or editing files (AVIERR_UNSUPPORTED), other stream types, a codec that is
//   not there (AVIMakeCompressedStream returns AVIERR_NOCOMPRESSOR) or a quality out of range
//   (AVIERR_BADPARAM), a frame the codec fails on (AVIERR_COMPRESSOR), writes before the
//   stream's format is set (AVIERR_BADFORMAT), a format change once set, and a file that
//   would outgrow 2 GiB (AVIERR_FILEWRITE).
// Writes always append; the start position of AVIStreamWrite is not used.
// On failure every out-pointer is set to NULL and nothing is created that needs releasing.
// A write that fails (disk full: AVIERR_FILEWRITE) leaves no partial chunk; the file still
//   closes readable, without its index when that no longer fits. A file deleted (or its
//   folder removed) or moved while it is written fails its next write with AVIERR_FILEWRITE
//   and the last error ERROR_FILE_NOT_FOUND or ERROR_FILE_INVALID; nothing more is written.
// A compressed stream encodes an odd width or height one smaller where its codec takes even
//   sizes only (H.264), leaving the last column or row out; its format says the size encoded.
// The compressor choice never shows a dialog: it answers with the compressor the variables
//   hold when they are valid and name one (fccHandler, lQ), else "DIB " (uncompressed),
//   unless a test scripted another answer.
// Objects are reference counted; one file and its streams may be used from one thread at a
//   time (each file serialises its own calls); different files are independent.
#pragma once

#include "mmsystem.h"
#include "windows.h"

// The published HRESULTs of the AVI file functions: MAKE_HRESULT(1, FACILITY_ITF, 0x4000 + n).
#define MAKE_AVIERR(error) MAKE_HRESULT(1, 4, 0x4000 + (error))
#define AVIERR_OK 0L
#define AVIERR_UNSUPPORTED MAKE_AVIERR(101)
#define AVIERR_BADFORMAT MAKE_AVIERR(102)
#define AVIERR_MEMORY MAKE_AVIERR(103)
#define AVIERR_INTERNAL MAKE_AVIERR(104)
#define AVIERR_BADFLAGS MAKE_AVIERR(105)
#define AVIERR_BADPARAM MAKE_AVIERR(106)
#define AVIERR_BADSIZE MAKE_AVIERR(107)
#define AVIERR_BADHANDLE MAKE_AVIERR(108)
#define AVIERR_FILEREAD MAKE_AVIERR(109)
#define AVIERR_FILEWRITE MAKE_AVIERR(110)
#define AVIERR_FILEOPEN MAKE_AVIERR(111)
#define AVIERR_COMPRESSOR MAKE_AVIERR(112)
#define AVIERR_NOCOMPRESSOR MAKE_AVIERR(113)
#define AVIERR_READONLY MAKE_AVIERR(114)
#define AVIERR_NODATA MAKE_AVIERR(115)
#define AVIERR_BUFFERTOOSMALL MAKE_AVIERR(116)
#define AVIERR_CANTCOMPRESS MAKE_AVIERR(117)
#define AVIERR_USERABORT MAKE_AVIERR(198)
#define AVIERR_ERROR MAKE_AVIERR(199)

// File open modes (OpenFile flags).
#ifndef OF_READ
#define OF_READ 0x00000000
#define OF_WRITE 0x00000001
#define OF_READWRITE 0x00000002
#define OF_SHARE_EXCLUSIVE 0x00000010
#define OF_SHARE_DENY_WRITE 0x00000020
#define OF_CREATE 0x00001000
#endif

typedef CLSID* LPCLSID;  // a repeated typedef of the same type is harmless in C++

#define streamtypeVIDEO mmioFOURCC('v', 'i', 'd', 's')
#define streamtypeAUDIO mmioFOURCC('a', 'u', 'd', 's')
#define streamtypeMIDI mmioFOURCC('m', 'i', 'd', 's')
#define streamtypeTEXT mmioFOURCC('t', 'x', 't', 's')

#define AVIIF_LIST 0x00000001L
#define AVIIF_KEYFRAME 0x00000010L

// AVI main header flags.
#define AVIF_HASINDEX 0x00000010
#define AVIF_MUSTUSEINDEX 0x00000020
#define AVIF_ISINTERLEAVED 0x00000100

typedef struct _AVISTREAMINFOA {
  DWORD fccType;
  DWORD fccHandler;
  DWORD dwFlags;
  DWORD dwCaps;
  WORD wPriority;
  WORD wLanguage;
  DWORD dwScale;
  DWORD dwRate;  // dwRate / dwScale = samples per second
  DWORD dwStart;
  DWORD dwLength;
  DWORD dwInitialFrames;
  DWORD dwSuggestedBufferSize;
  DWORD dwQuality;
  DWORD dwSampleSize;
  RECT rcFrame;
  DWORD dwEditCount;
  DWORD dwFormatChangeCount;
  CHAR szName[64];
} AVISTREAMINFOA, *LPAVISTREAMINFOA, *PAVISTREAMINFOA;

#define AVICOMPRESSF_INTERLEAVE 0x00000001
#define AVICOMPRESSF_DATARATE 0x00000002
#define AVICOMPRESSF_KEYFRAMES 0x00000004
#define AVICOMPRESSF_VALID 0x00000008

typedef struct {
  DWORD fccType;
  DWORD fccHandler;
  DWORD dwKeyFrameEvery;
  DWORD dwQuality;
  DWORD dwBytesPerSecond;
  DWORD dwFlags;
  LPVOID lpFormat;
  DWORD cbFormat;
  LPVOID lpParms;
  DWORD cbParms;
  DWORD dwInterleaveEvery;
} AVICOMPRESSOPTIONS, *LPAVICOMPRESSOPTIONS;

#ifdef __cplusplus
// The file and stream objects. Only their reference counting is public: every operation
// goes through the AVIFile and AVIStream functions below.
struct IAVIFile : public IUnknown {};
struct IAVIStream : public IUnknown {};
typedef IAVIFile* PAVIFILE;
typedef IAVIStream* PAVISTREAM;
#endif

// Installable compressors: the list of them and the choice of one are offered.
MV_DECLARE_HANDLE(HIC);
#define ICTYPE_VIDEO mmioFOURCC('v', 'i', 'd', 'c')
#define ICTYPE_AUDIO mmioFOURCC('a', 'u', 'd', 'c')
#define ICQUALITY_LOW 0
#define ICQUALITY_HIGH 10000
#define ICQUALITY_DEFAULT -1
#define ICMF_CHOOSE_KEYFRAME 0x0001
#define ICMF_CHOOSE_DATARATE 0x0002
#define ICMF_CHOOSE_PREVIEW 0x0004
#define ICMF_CHOOSE_ALLCOMPRESSORS 0x0008
#define ICMF_COMPVARS_VALID 0x00000001

typedef struct {
  LONG cbSize;
  DWORD dwFlags;
  HIC hic;
  DWORD fccType;
  DWORD fccHandler;
  LPBITMAPINFO lpbiIn;
  LPBITMAPINFO lpbiOut;
  LPVOID lpBitsOut;
  LPVOID lpBitsPrev;
  LONG lFrame;
  LONG lKey;
  LONG lDataRate;
  LONG lQ;
  LONG lKeyCount;
  LPVOID lpState;
  LONG cbState;
} COMPVARS, *PCOMPVARS;

// What ICInfo tells of one compressor.
typedef struct {
  DWORD dwSize;
  DWORD fccType;
  DWORD fccHandler;
  DWORD dwFlags;
  DWORD dwVersion;
  DWORD dwVersionICM;
  WCHAR szName[16];
  WCHAR szDescription[128];
  WCHAR szDriver[128];
} ICINFO;

#ifdef __cplusplus
extern "C" {

void WINAPI AVIFileInit(void);
void WINAPI AVIFileExit(void);
HRESULT WINAPI AVIFileOpenA(PAVIFILE* ppfile, LPCSTR szFile, UINT uMode, LPCLSID lpHandler);
ULONG WINAPI AVIFileRelease(PAVIFILE pfile);
HRESULT WINAPI AVIFileCreateStreamA(PAVIFILE pfile, PAVISTREAM* ppavi, AVISTREAMINFOA* psi);
HRESULT WINAPI AVIMakeCompressedStream(PAVISTREAM* ppsCompressed, PAVISTREAM ppsSource,
                                       AVICOMPRESSOPTIONS* lpOptions, CLSID* pclsidHandler);
HRESULT WINAPI AVIStreamSetFormat(PAVISTREAM pavi, LONG lPos, LPVOID lpFormat, LONG cbFormat);
HRESULT WINAPI AVIStreamWrite(PAVISTREAM pavi, LONG lStart, LONG lSamples, LPVOID lpBuffer,
                              LONG cbBuffer, DWORD dwFlags, LONG* plSampWritten,
                              LONG* plBytesWritten);
ULONG WINAPI AVIStreamRelease(PAVISTREAM pavi);

// FALSE when the user cancelled; TRUE with pc->fccHandler (and lQ) filled in otherwise.
BOOL WINAPI ICCompressorChoose(HWND hwnd, UINT uiFlags, LPVOID pvIn, LPVOID lpData, PCOMPVARS pc,
                               LPSTR lpszTitle);
void WINAPI ICCompressorFree(PCOMPVARS pc);
// The compressor of type fccType with the FOURCC fccHandler, or, for fccHandler 0, 1, 2...
// below 256, the compressor of that place in the list; FALSE when there is none.
BOOL WINAPI ICInfo(DWORD fccType, DWORD fccHandler, ICINFO* lpicinfo);

}  // extern "C"
#endif
