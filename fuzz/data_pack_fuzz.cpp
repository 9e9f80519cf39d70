// Whole program files with a data pack appended, from arbitrary bytes: the pack is found by
// its length field and marker, registered with the stream dispatcher, and every member the
// bundled demo names is opened and read through its stream, which must hand over exactly the
// member's bytes. A "script.txt" that has bytes is then read by the interpreter (the player of
// PlayerHarness.h), as the player reads its own pack.
// The test plug-in's entities, built into this program (first: windows.h renames GetObject).
#include "tests/plugin/TestPlugin.cpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/common/MVSmartPtr.h"
#include "framework/io/MVStreamDispatcher.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/PlayerHarness.h"

namespace {

using Morvek::DemoSys::CMVStreamDispatcher;

// Reads the stream to its end in reads of 1000 bytes; the bytes must be the dispatcher's.
void ReadWhole(CMVStreamDispatcher& CDispatcher, Morvek::IO::IMVIStream<char>* pStream) {
  const char* pExpected = CDispatcher.GetData();
  const int iExpected = CDispatcher.GetSize();
  if (iExpected < 0 || (iExpected > 0 && !pExpected)) __builtin_trap();
  std::vector<char> CBytes;
  char acChunk[1000];
  for (int iGuard = 0; pStream && iGuard <= iExpected / 1000 + 2; ++iGuard) {
    const int iRead = pStream->Read(acChunk, static_cast<int>(sizeof(acChunk)));
    if (iRead <= 0) break;
    CBytes.insert(CBytes.end(), acChunk, acChunk + iRead);
  }
  if (CBytes.size() != static_cast<size_t>(iExpected) ||
      (iExpected > 0 && std::memcmp(CBytes.data(), pExpected, CBytes.size()) != 0))
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize) {
  if (uSize > (4u << 20)) return 0;
  fuzzsupport::QuietLog();
  const char* pFile = reinterpret_cast<const char*>(pData);
  int iArchiveSize = 0;
  const char* pArchive = CMVStreamDispatcher::FindDataPack(pFile, static_cast<int>(uSize), &iArchiveSize);
  if (!pArchive) return 0;
  if (pArchive < pFile || iArchiveSize <= 0 || pArchive + iArchiveSize > pFile + uSize) __builtin_trap();
  CMVStreamDispatcher& CDispatcher = CMVStreamDispatcher::GetInstance();
  CDispatcher.Init(pArchive, CMVStreamDispatcher::MV_SOURCE_RAR_MEMORY, iArchiveSize);
  for (const char* pszName : {"cubes.vtr", "CUBE.TGA", "mandel.png", "glow.png", "spark.png", "tune.ogg", "no such"})
    ReadWhole(CDispatcher, CDispatcher.Open(pszName));
  CDispatcher.Open("script.txt");
  const bool bScript = CDispatcher.GetSize() > 0;
  Morvek::Common::CMVSmartPtr<Morvek::IO::IMVIStream<char>> CScript = CDispatcher.GetStream();
  if (bScript && CScript.Get()) {
    fuzzsupport::CPlayerHarness CHarness;
    CHarness.Run(CScript.Get(), nullptr);
  }
  CDispatcher.Init(nullptr, CMVStreamDispatcher::MV_SOURCE_FILES, 0);
  return 0;
}
