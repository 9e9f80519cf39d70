// The compressor choice without a dialog: uncompressed frames ("DIB ") unless a test queued an
// answer of kind "compressor":
//   "cancel"          the user cancelled (FALSE, the variables untouched);
//   "XXXX"            the FOURCC XXXX (shorter codes are padded with spaces) at the default quality;
//   "XXXX:quality"    the same with lQ = quality.
// Each choice is recorded (kind "compressor", the answer given) so tests can see it was asked.
#include <vfw.h>

#include <cstdlib>
#include <string>

#include "platform/common/Hooks.h"

extern "C" {

BOOL WINAPI ICCompressorChoose(HWND hwnd, UINT uiFlags, LPVOID pvIn, LPVOID lpData, PCOMPVARS pc,
                               LPSTR lpszTitle) {
  if (!pc) return FALSE;
  std::string answer = "DIB ";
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

}  // extern "C"
