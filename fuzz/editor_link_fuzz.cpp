// The editor link from arbitrary bytes: the listener reads the editor's bytes in reads of at
// most 1 + (first byte & 63) bytes, as a socket hands them over, and answers every message.
// The rest of the input is the traffic of successive editors: a 0x04 byte ends one
// connection (the stream ends), a 0x05 byte breaks it (the next read fails); each connection
// gets a listener of its own on the same player, as a later editor does. The second byte,
// when below 0xFF, is how many replies each editor takes before its side fails (an editor
// gone with replies unread). A "quit" ends the player: later traffic is not read.
// The test plug-in's entities, built into this program (first: windows.h renames GetObject).
#include "tests/plugin/TestPlugin.cpp"

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/PlayerHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize) {
  if (uSize < 2 || uSize > 8192) return 0;
  const size_t uMaxRead = 1 + (pData[0] & 63);
  const int iReplyLimit = pData[1] == 0xFF ? -1 : pData[1];
  fuzzsupport::CPlayerHarness CHarness;
  size_t uAt = 2;
  for (int iConnection = 0; iConnection < 8 && uAt <= uSize; ++iConnection) {
    size_t uEnd = uAt;
    while (uEnd < uSize && pData[uEnd] != 0x04 && pData[uEnd] != 0x05) ++uEnd;
    const bool bBreak = uEnd < uSize && pData[uEnd] == 0x05;
    fuzzsupport::CFeed CStream(std::string(reinterpret_cast<const char*>(pData + uAt), uEnd - uAt), uMaxRead, bBreak);
    fuzzsupport::CReplySink CReplies(iReplyLimit);
    CHarness.Run(&CStream, &CReplies);
    if (!CZirbelTestAccess::IsRunning(*CHarness.Player())) break;
    uAt = uEnd + 1;
  }
  return 0;
}
