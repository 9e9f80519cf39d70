// Script files from arbitrary bytes, opened from the disk through the stream dispatcher as
// "-i FILE" opens them and read by the interpreter to their end, without a reply stream (the
// player of PlayerHarness.h: no engine, the test plug-in's entity types).
// The test plug-in's entities, built into this program (first: windows.h renames GetObject).
#include "tests/plugin/TestPlugin.cpp"

#include <cstddef>
#include <cstdint>

#include "framework/common/MVException.h"
#include "framework/common/MVSmartPtr.h"
#include "framework/io/MVStreamDispatcher.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/PlayerHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize) {
  if (uSize > 8192) return 0;
  fuzzsupport::QuietLog();
  const std::string CPath = fuzzsupport::ScratchFile("script.txt", pData, uSize);
  Morvek::DemoSys::CMVStreamDispatcher& CDispatcher = Morvek::DemoSys::CMVStreamDispatcher::GetInstance();
  CDispatcher.Init(nullptr, Morvek::DemoSys::CMVStreamDispatcher::MV_SOURCE_FILES, 0);
  Morvek::Common::CMVSmartPtr<Morvek::IO::IMVIStream<char>> CScript;
  try {
    CDispatcher.Open(CPath.c_str());
    CScript = CDispatcher.GetStream();
  } catch (const Morvek::Data::Exceptions::CMVException&) {
    // An empty file cannot be mapped: the player answers such a "-i" itself.
    return 0;
  }
  if (!CScript.Get()) return 0;
  fuzzsupport::CPlayerHarness CHarness;
  CHarness.Run(CScript.Get(), nullptr);
  return 0;
}
