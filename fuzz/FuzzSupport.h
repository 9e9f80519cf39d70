// What the fuzz programs share: a log that keeps nothing, the process Core on an 8x8 software
// device with the built-in shaders, a data pack of stored members in memory that the stream
// dispatcher reads from, scratch files, and a byte reader that takes its choices from the input.
// Everything is built on first use and kept for the whole run.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/D3DEnumeration.h"
#include "engine/core/ShaderManager.h"
#include "engine/core/mvcore.h"
#include "framework/common/MVLog.h"
#include "framework/io/MVMemoryStreams.h"
#include "framework/io/MVStreamDispatcher.h"
#include "tools/pack/RarStoredWriter.h"

namespace fuzzsupport {

// Once per run: the three channels discard what they are given, also a channel that was
// opened before (an exception destroyed earlier opens the error channel on Error.log).
inline void QuietLog() {
  static const bool s_bDone = [] {
    Morvek::IO::CMVLog& CLog = Morvek::IO::CMVLog::GetInstance();
    CLog.SetErrorFactory(&Morvek::IO::MVDiscardingFactory, true);
    CLog.SetDebugFactory(&Morvek::IO::MVDiscardingFactory, true);
    CLog.SetInfoFactory(&Morvek::IO::MVDiscardingFactory, true);
    return true;
  }();
  (void)s_bDone;
}

// A file of the project (MV_FUZZ_ROOT is the source folder), empty when it cannot be read.
inline std::string ProjectFile(const std::string& CPath) {
  std::ifstream CIn(std::string(MV_FUZZ_ROOT) + "/" + CPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(CIn), std::istreambuf_iterator<char>());
}

// The Core on the software device and the built-in shaders; false when the device fails.
inline bool StartDevice(UINT uWidth = 8, UINT uHeight = 8) {
  static const bool s_bReady = [uWidth, uHeight] {
    QuietLog();
    vantor::Core* pCore = vantor::Core::GetInstance();
    if (FAILED(pCore->MVPREINIT(nullptr))) return false;
    static vantor::D3DDeviceCombo s_Combo;
    const vantor::D3DDisplaySettings CSettings = vantor::WindowedSettings(s_Combo, uWidth, uHeight);
    pCore->SetAspect(static_cast<float>(uWidth) / static_cast<float>(uHeight));
    if (FAILED(pCore->MVCreateDevice(nullptr, CSettings))) return false;
    vantor::ShaderManager::Init(vantor::ShaderManager::GetShaderMap(), pCore);
    return true;
  }();
  return s_bReady;
}

// Called at the end of an input, when everything that held a range of the Core's vertex pool
// is gone: the pool hands ranges out for good, so over a run it would keep every input's ranges
// and each growth would copy all of them.
inline void ForgetVertexRanges() { vantor::Core::GetInstance()->GetVertexBufferCore().Reset(); }

// The dispatcher reads from a stored archive of these members (and nothing from the disk);
// the archive stays until the next call.
inline void UsePack(const std::vector<std::pair<std::string, std::string>>& CMembers) {
  static std::vector<uint8_t> s_CPack;
  mvpack::RarStoredWriter CWriter;
  for (const auto& CMember : CMembers) CWriter.Add(CMember.first, CMember.second);
  s_CPack = CWriter.Build();
  Morvek::DemoSys::CMVStreamDispatcher::GetInstance().Init(reinterpret_cast<const char*>(s_CPack.data()), 2,
                                                           static_cast<int>(s_CPack.size()));
}

// A folder of this process's own under the temporary folder, made on first use.
inline const std::string& ScratchFolder() {
  static const std::string s_CFolder = [] {
    char szTemplate[] = "/tmp/mvfuzz.XXXXXX";
    const char* pszFolder = mkdtemp(szTemplate);
    return std::string(pszFolder ? pszFolder : "/tmp");
  }();
  return s_CFolder;
}

// Writes the bytes to the scratch file of that name; returns its path.
inline std::string ScratchFile(const std::string& CName, const uint8_t* pData, size_t uSize) {
  const std::string CPath = ScratchFolder() + "/" + CName;
  std::ofstream COut(CPath, std::ios::binary | std::ios::trunc);
  COut.write(reinterpret_cast<const char*>(pData), static_cast<std::streamsize>(uSize));
  return CPath;
}

// An input stream over a copy of the bytes (the stream frees the copy).
inline Morvek::IO::CMVIMStream<char>* MemoryStream(const void* pData, size_t uSize) {
  char* pCopy = static_cast<char*>(std::malloc(uSize ? uSize : 1));
  if (uSize) std::memcpy(pCopy, pData, uSize);
  return new Morvek::IO::CMVIMStream<char>(pCopy, static_cast<int>(uSize));
}

}  // namespace fuzzsupport
