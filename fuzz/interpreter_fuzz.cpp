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
#include <cstring>
#include <string>

#include "demosys/MVComplex.h"
#include "framework/io/MVIStream.h"
#include "framework/io/MVOStream.h"
#include "framework/net/MVMessage.h"
#include "player/GlobalModifier.h"
#include "platform/testing/Testing.h"
#include "platform/testing/UiTesting.h"
#include "player/Zirbel.h"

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

class CFeed : public Morvek::IO::CMVIStream<char> {
 public:
  explicit CFeed(std::string CBytes) : m_CBytes(std::move(CBytes)) { m_bEOS = m_CBytes.empty(); }
  void Open(const Morvek::Data::CMVString&) override {}
  void Close() override {}
  int Read(char* pBuffer, int iCount) override {
    size_t uCount = m_CBytes.size() - m_uPos;
    if (uCount > static_cast<size_t>(iCount)) uCount = static_cast<size_t>(iCount);
    std::memcpy(pBuffer, m_CBytes.data() + m_uPos, uCount);
    m_uPos += uCount;
    m_bEOS = m_uPos >= m_CBytes.size();
    return static_cast<int>(uCount);
  }

 private:
  std::string m_CBytes;
  size_t m_uPos = 0;
};

class CSink : public Morvek::IO::CMVOStream<char> {
 public:
  void Close() override {}
  int Write(const char*, int iCount) override { return iCount; }
};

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

  CSink CReplies;
  CGlobalModifier CGlobal;
  Morvek::DemoSys::CMVComplex CGlobalComplex;
  {
    CZirbel CPlayer;
    CGlobal.SetName("$global");
    CGlobal.m_pPlayer = &CPlayer;
    CGlobalComplex.SetName("__global__");
    CGlobalComplex.AddEntity(&CGlobal);
    CGlobalComplex.UpdateEvaluationOrder();
    CPlayer.m_CComplexes.push_back(&CGlobalComplex);
    CPlayer.m_CPlugins.clear();
    CZirbel::_sPluginInfo CPlugin;
    CPlugin.m_pFactory = GetPluginFactory();
    CPlugin.m_CFileName = "fuzz";
    CPlugin.m_CTypeNames.push_back("Test Modifier");
    CPlugin.m_CTypeNames.push_back("Test Controller");
    CPlayer.m_CPlugins.push_back(CPlugin);
    CPlayer.m_pReplyStream = &CReplies;
    CFeed CStream(CScript);
    CPlayer.m_pCommandStream = &CStream;
    CZirbel::Listen(&CPlayer);
    CPlayer.m_pCommandStream = nullptr;
    // Run's "__global__" is not the player's to delete; a "delen" may have taken "$global" out.
    if (!CPlayer.m_CComplexes.IsEmpty() && CPlayer.m_CComplexes[0] == &CGlobalComplex)
      CPlayer.m_CComplexes.erase(CPlayer.m_CComplexes.begin());
  }
  // Controllers attached to "$global" moved into "__global__", which only gives "$global" back.
  for (Morvek::DemoSys::CMVComplex::CVertex* pVertex : CGlobalComplex.GetVertices())
    if (pVertex->m_Data && pVertex->m_Data != &CGlobal) pVertex->m_Data->Release();
  // The boxes and records the layer keeps for tests would otherwise pile up over the run.
  platform::testing::Reset();
  platform::testing::ResetUi();
  return 0;
}
