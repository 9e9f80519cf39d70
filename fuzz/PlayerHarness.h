// A player without an engine for the fuzz programs that feed commands: "__global__" with
// "$global", the test plug-in's entity types (TestPlugin.cpp is compiled into the program that
// includes this, before it: windows.h renames GetObject), and no command that starts the
// engine or the music, changes the process's directory or writes files ("loadplugins",
// "initengine", "df", "play", "setcurdir", "expsc" are unknown to it), so every run is
// headless and bounded. The log keeps nothing (every program of a fuzz run shares one folder,
// and a log that grows without end is not what is tested here). Run reads one command
// stream through the interpreter; the player and what it made live until the harness goes.
#pragma once

#include <cstring>
#include <string>

#include "demosys/MVComplex.h"
#include "fuzz/FuzzSupport.h"
#include "framework/io/MVIStream.h"
#include "framework/io/MVOStream.h"
#include "platform/testing/Testing.h"
#include "platform/testing/UiTesting.h"
#include "player/GlobalModifier.h"
#include "player/Zirbel.h"
#include "tests/support/ZirbelTestAccess.h"

namespace fuzzsupport {

// Bytes fed in reads of at most a given size; the end of the bytes is the end of the stream,
// or, with bBreak, a failed read as when a connection breaks.
class CFeed : public Morvek::IO::CMVIStream<char> {
 public:
  CFeed(std::string CBytes, size_t uMaxRead = ~size_t(0), bool bBreak = false)
      : m_CBytes(std::move(CBytes)), m_uMaxRead(uMaxRead ? uMaxRead : 1), m_bBreak(bBreak) {
    m_bEOS = m_CBytes.empty() && !bBreak;
  }
  void Open(const Morvek::Data::CMVString&) override {}
  void Close() override {}
  int Read(char* pBuffer, int iCount) override {
    if (iCount <= 0) return 0;
    if (m_uPos >= m_CBytes.size() && m_bBreak) throw Morvek::Data::Exceptions::CMVException("Connection broken");
    size_t uCount = std::min(m_CBytes.size() - m_uPos, std::min(static_cast<size_t>(iCount), m_uMaxRead));
    std::memcpy(pBuffer, m_CBytes.data() + m_uPos, uCount);
    m_uPos += uCount;
    m_bEOS = m_uPos >= m_CBytes.size() && !m_bBreak;
    return static_cast<int>(uCount);
  }

 private:
  std::string m_CBytes;
  size_t m_uPos = 0;
  size_t m_uMaxRead;
  bool m_bBreak;
};

// Takes every reply; with a limit, writes fail after that many, as to an editor that left.
class CReplySink : public Morvek::IO::CMVOStream<char> {
 public:
  explicit CReplySink(int iLimit = -1) : m_iLeft(iLimit) {}
  void Close() override {}
  int Write(const char*, int iCount) override {
    if (m_iLeft == 0) throw Morvek::Data::Exceptions::CMVException("Connection broken");
    if (m_iLeft > 0) --m_iLeft;
    return iCount;
  }

 private:
  int m_iLeft;
};

class CPlayerHarness {
 public:
  CPlayerHarness() : m_pPlayer((QuietLog(), new CZirbel())) {
    m_CGlobal.SetName("$global");
    m_CGlobal.m_pPlayer = m_pPlayer;
    m_CGlobalComplex.SetName("__global__");
    m_CGlobalComplex.AddEntity(&m_CGlobal);
    m_CGlobalComplex.UpdateEvaluationOrder();
    CZirbelTestAccess::AddRunComplex(*m_pPlayer, &m_CGlobalComplex);
    CZirbelTestAccess::ForgetPlugins(*m_pPlayer);
    CZirbelTestAccess::AddPlugin(*m_pPlayer, GetPluginFactory(), "fuzz", {"Test Modifier", "Test Controller"});
    for (const char* pszName : {"loadplugins", "initengine", "df", "play", "setcurdir", "expsc"})
      CZirbelTestAccess::RemoveCommand(*m_pPlayer, pszName);
  }
  ~CPlayerHarness() {
    // Run's "__global__" is not the player's to delete; a "delen" may have taken "$global" out.
    CZirbelTestAccess::RemoveComplex(*m_pPlayer, &m_CGlobalComplex);
    delete m_pPlayer;
    // Controllers attached to "$global" moved into "__global__", which only gives "$global" back.
    for (Morvek::DemoSys::CMVComplex::CVertex* pVertex : m_CGlobalComplex.GetVertices())
      if (pVertex->m_Data && pVertex->m_Data != &m_CGlobal) pVertex->m_Data->Release();
    // The boxes and records the layer keeps for tests would otherwise pile up over the run.
    platform::testing::Reset();
    platform::testing::ResetUi();
  }

  // Reads the stream to its end (or until the listener gives up), replies to pReplies.
  void Run(Morvek::IO::IMVIStream<char>* pCommands, Morvek::IO::IMVOStream<char>* pReplies) {
    CZirbelTestAccess::UseReplyStream(*m_pPlayer, pReplies);
    CZirbelTestAccess::UseCommandStream(*m_pPlayer, pCommands);
    CZirbelTestAccess::SetRunning(*m_pPlayer, true);
    CZirbel::Listen(m_pPlayer);
    CZirbelTestAccess::UseCommandStream(*m_pPlayer, nullptr);
    CZirbelTestAccess::UseReplyStream(*m_pPlayer, nullptr);
  }

  CZirbel* Player() { return m_pPlayer; }

 private:
  CGlobalModifier m_CGlobal;
  Morvek::DemoSys::CMVComplex m_CGlobalComplex;
  CZirbel* m_pPlayer;
};

}  // namespace fuzzsupport
