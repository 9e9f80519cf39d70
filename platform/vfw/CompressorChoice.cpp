// The compressor choice without a dialog: the compressor the caller's valid variables already
// hold (fccHandler and lQ, as a dialog would start with them selected), else uncompressed
// frames ("DIB "), unless a test queued an answer of kind "compressor":
//   "cancel"          the user cancelled (FALSE, the variables untouched);
//   "XXXX"            the FOURCC XXXX (shorter codes are padded with spaces) at the default quality;
//   "XXXX:quality"    the same with lQ = quality.
// Each choice is recorded (kind "compressor", the answer given) so tests can see it was asked.
#include <vfw.h>

#include <cstdlib>
#include <cstring>
#include <vector>
#include <string>

#include "platform/common/Hooks.h"
#include "platform/vfw/Codecs.h"

extern "C" {

BOOL WINAPI ICCompressorChoose(HWND hwnd, UINT uiFlags, LPVOID pvIn, LPVOID lpData, PCOMPVARS pc,
                               LPSTR lpszTitle) {
  if (!pc) return FALSE;
  std::string answer = "DIB ";
  if ((pc->dwFlags & ICMF_COMPVARS_VALID) && pc->fccHandler != 0) {
    answer.clear();
    for (int i = 0; i < 4; ++i) answer += static_cast<char>((pc->fccHandler >> (8 * i)) & 0xFF);
    if (pc->lQ != ICQUALITY_DEFAULT) answer += ":" + std::to_string(pc->lQ);
  }
  platform::detail::TakeAnswer("compressor", &answer);
  platform::detail::Record("compressor", answer);
  if (answer == "cancel") return FALSE;

  LONG quality = ICQUALITY_DEFAULT;
  std::string code = answer;
  const size_t colon = answer.find(':');
  if (colon != std::string::npos) {
    code = answer.substr(0, colon);
    quality = static_cast<LONG>(std::strtol(answer.c_str() + colon + 1, nullptr, 10));
  }
  code.resize(4, ' ');
  pc->dwFlags |= ICMF_COMPVARS_VALID;
  if (pc->fccType == 0) pc->fccType = ICTYPE_VIDEO;
  pc->fccHandler = mmioFOURCC(code[0], code[1], code[2], code[3]);
  pc->lQ = quality;
  pc->hic = nullptr;  // no compressor is ever opened
  return TRUE;
}

void WINAPI ICCompressorFree(PCOMPVARS pc) {
  if (!pc) return;
  // Nothing was allocated by the choice; only the handle is cleared, as after a real free.
  pc->hic = nullptr;
}

BOOL WINAPI ICInfo(DWORD fccType, DWORD fccHandler, ICINFO* lpicinfo) {
  if (!lpicinfo || (fccType != ICTYPE_VIDEO && fccType != 0)) return FALSE;
  const std::vector<const platform::vfw::CodecEntry*> codecs = platform::vfw::AvailableCodecs();
  const platform::vfw::CodecEntry* found = nullptr;
  if (fccHandler < 256) {
    if (fccHandler < codecs.size()) found = codecs[fccHandler];
  } else {
    const platform::vfw::CodecEntry* wanted = platform::vfw::FindCodec(fccHandler);
    for (const platform::vfw::CodecEntry* e : codecs)
      if (e == wanted) found = e;
  }
  if (!found) return FALSE;
  std::memset(lpicinfo, 0, sizeof(*lpicinfo));
  lpicinfo->dwSize = sizeof(*lpicinfo);
  lpicinfo->fccType = ICTYPE_VIDEO;
  lpicinfo->fccHandler = platform::vfw::FourccOf(*found);
  auto copy = [](WCHAR* to, size_t capacity, const char* from) {
    size_t i = 0;
    for (; from[i] && i + 1 < capacity; ++i) to[i] = static_cast<WCHAR>(static_cast<unsigned char>(from[i]));
    to[i] = 0;
  };
  copy(lpicinfo->szName, 16, found->name);
  copy(lpicinfo->szDescription, 128, found->description);
  copy(lpicinfo->szDriver, 128, found->encoder ? "libavcodec" : "");
  return TRUE;
}

}  // extern "C"
