// Feeds the command interpreter a stream of editor messages made from the input: each byte
// below 0x80 picks a command, each other byte starts an argument of up to 63 input bytes
// (";" among them splits the message, as a careless editor would). The player has a reply
// stream, "__global__" with "$global" and the test plug-in's entity types, and no engine:
// commands that start the engine or the music, change the process's directory or write files
// are left out, so every run is headless and bounded. Each input gets a fresh player.
// The test plug-in's entities, built into this program (first: windows.h renames GetObject).
#include "tests/plugin/TestPlugin.cpp"

#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/net/MVMessage.h"
#include "fuzz/PlayerHarness.h"

namespace {

const char* const kCommands[] = {
    "quit",     "msg",          "push",       "getplugins", "createmodifier", "conmods",       "slots",  "osi",
    "nsi",      "createcontroller", "attachcontroller", "selectentity", "getparam", "setparam", "gcv",   "gckf",
    "usi",      "esi",          "ackf",       "uckf",       "pause",          "st",            "reset",  "dckf",
    "delcon",   "renamecplx",   "setdemolength", "renameentity", "ssc",     "gvs",             "delen",  "nosuch",
};
const char* const kWords[] = {"Test Modifier", "Test Controller", "Complex 0", "Complex 1", "Complex 2", "__global__",
                              "$global",       "Speed",           "Count",     "Enabled",   "0",         "1",
                              "1000",          "250",             "-1",        "true"};

std::string Message(int iType, const std::string& CText) {
  return std::to_string(Morvek::Data::CMVMessage::ComputeSize(static_cast<unsigned int>(CText.size()), iType)) + ";" +
         std::to_string(iType) + ";" + CText + ";";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize) {
  if (uSize > 4096) return 0;
  std::string CScript;
  for (size_t i = 0; i < uSize;) {
    const uint8_t byte = pData[i++];
    if (byte < 0x80) {
      CScript += Message(1, kCommands[byte % (sizeof(kCommands) / sizeof(kCommands[0]))]);
    } else if (byte < 0xC0) {
      CScript += Message(3, kWords[byte % (sizeof(kWords) / sizeof(kWords[0]))]);
    } else {
      const size_t uLength = byte & 0x3F;
      std::string CText(reinterpret_cast<const char*>(pData + i), std::min(uLength, uSize - i));
      i += CText.size();
      CScript += Message(3, CText);
    }
  }

  fuzzsupport::CReplySink CReplies;
  fuzzsupport::CFeed CStream(CScript);
  fuzzsupport::CPlayerHarness CHarness;
  CHarness.Run(&CStream, &CReplies);
  return 0;
}
