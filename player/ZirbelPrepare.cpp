// Before a real-time run: the routines of every state the demo draws are made under the
// loading bar, so that no picture waits for the code generator.
//
// A start that has been made before finds the states in the demo's list beside the routines
// on disk (d3d9prepare.h): once the script has run, their routines are loaded from disk on the
// compiling threads, and the demo starts once they are there. The script runs once.
// A first start (no list, or one whose routines the disk no longer has all of) finds the
// states by stepping the timeline through its entries (every kStepMs of each from its start,
// and its last millisecond) with the device in prepare mode: the entities update and draw as
// in the demo, the draws queue their routines and draw no pixel (at most kPasses times). Then the
// player waits for the compiles, keeps the states' list, and puts back what the steps
// changed: the device's state values (a later part's states would otherwise meet an earlier
// part's draws) and the entities' history (particles and their random numbers, the ribbon,
// feedback, the plasma), which no entity can give back: the entities go and the script is
// replayed to make them anew, from the folder it started in, with what it does outside the
// entities (boxes, scene exports) passed over, since the first run did that already. The
// music's position (the steps seek it) goes back to the start. Each run of the player
// stores the list again when its demo drew a state the list lacks.
// Left out: a script that wrote errors (they would be written twice), a capture (its frames
// wait for nothing), a build or setting without the code generator, MV_PREPARE=0.
#include <windows.h>

#include <d3d9prepare.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "demosys/MVTimeLine.h"
#include "engine/core/mvcore.h"
#include "engine/particles/Rand15.h"
#include "framework/common/MVException.h"
#include "framework/common/MVLog.h"
#include "framework/io/MVIStream.h"
#include "framework/sound/MVMusicPlayer.h"
#include "player/LoadingBar.h"
#include "player/Zirbel.h"

namespace {

// A step of demo time: short enough that no state of a beat or a fade is passed over.
const int kStepMs = 100;
// Passes over the steps: a draw in prepare mode asks for both routines of its state, so the
// first pass finds every state the steps meet; a state first met in a later pass (one that
// follows from an entity's history, as the ribbon's) needs another. A pass that finds none
// ends the steps. The compiles run meanwhile.
const int kPasses = 3;

// A bound on the steps of one entry (an hour at kStepMs).
const int kMaxSteps = 36000;

// The bar counts kWaitShare of its messages for the wait on the compiles.
const unsigned int kWaitShare = 8;

using Morvek::Data::CMVMessage;
using Morvek::Data::CMVString;

// A first start that takes more than this says under the bar what it waits for.
const DWORD kQuietLoadMs = 1000;

// The bar's status: the routines made since the load began, of those known.
void SayProgress(CLoadingBar* pBar, DWORD dwLoadStart, const platform::D3D9RoutineCount& CBefore,
                 const platform::D3D9RoutineCount& CNow, bool bFromDisk) {
  if (timeGetTime() - dwLoadStart <= kQuietLoadMs) return;
  const unsigned int uKnown = CNow.uKnown > CBefore.uKnown ? CNow.uKnown - CBefore.uKnown : 0;
  const unsigned int uDone = std::min(uKnown, CNow.uDone > CBefore.uDone ? CNow.uDone - CBefore.uDone : 0);
  char szText[CLoadingBar::kStatusChars + 1];
  std::snprintf(szText, sizeof(szText), bFromDisk ? "Loading %u of %u routines" : "Compiling %u of %u routines",
                uDone, uKnown);
  pBar->SetStatus(szText);
}

struct CWaitProgress {
  CLoadingBar* m_pBar;
  unsigned int m_uStepsLeft;
  unsigned int m_uFirstDone;
  DWORD m_dwLoadStart;
  platform::D3D9RoutineCount m_CBefore;
  bool m_bFromDisk;
};

void OnWaitProgress(void* pContext, const platform::D3D9RoutineCount& CCount) {
  CWaitProgress* pProgress = static_cast<CWaitProgress*>(pContext);
  SayProgress(pProgress->m_pBar, pProgress->m_dwLoadStart, pProgress->m_CBefore, CCount, pProgress->m_bFromDisk);
  // The share of the compiles done since the wait began fills what the bar has left.
  const unsigned int uKnown = CCount.uKnown > pProgress->m_uFirstDone ? CCount.uKnown - pProgress->m_uFirstDone : 1;
  const unsigned int uDone = CCount.uDone > pProgress->m_uFirstDone ? CCount.uDone - pProgress->m_uFirstDone : 0;
  const unsigned int uDue = static_cast<unsigned int>(static_cast<unsigned long long>(kWaitShare) *
                                                      std::min(uDone, uKnown) / uKnown);
  while (pProgress->m_uStepsLeft > kWaitShare - uDue) {
    pProgress->m_pBar->Step();
    --pProgress->m_uStepsLeft;
  }
}

}  // namespace

bool CZirbel::WantsPreparedRoutines() const {
  const char* pszSetting = std::getenv("MV_PREPARE");
  if (pszSetting && std::strcmp(pszSetting, "0") == 0) return false;
  if (!platform::D3D9CompilesRoutines() || !m_CEngine.Get() || !m_pCurrentTimeLine) return false;
  // A capture draws every frame however long it takes: no picture of it stalls. The setting
  // 1 prepares there too (the frames are the same either way).
  return !m_bVideo || (pszSetting && std::strcmp(pszSetting, "1") == 0);
}

std::vector<int> CZirbel::PrepareSteps() {
  const int iEnd = m_pCurrentTimeLine->GetInterval().GetEnd();
  std::set<int> CTimes;
  // Only where an entry runs: nothing else draws.
  for (unsigned int s = 0; s < m_pCurrentTimeLine->GetSlotCount(); ++s) {
    Morvek::DemoSys::CMVTimeLine::Slot* pSlot = m_pCurrentTimeLine->GetSlot(s);
    for (unsigned int e = 0; e < pSlot->GetEntryCount(); ++e) {
      const Morvek::Time::CMVGenInterval<int>& CInterval = pSlot->GetEntry(e)->m_CInterval;
      const int iFrom = std::max(CInterval.GetStart(), 0), iTo = std::min(CInterval.GetEnd(), iEnd);
      if (iFrom >= iTo) continue;
      // A very long entry gets as many steps as kMaxSteps allows, spread over it.
      const long long llStep = std::max<long long>(kStepMs, (static_cast<long long>(iTo) - iFrom) / kMaxSteps + 1);
      for (long long t = iFrom; t < iTo; t += llStep) CTimes.insert(static_cast<int>(t));
      CTimes.insert(iTo - 1);
      if (CTimes.size() > 4 * static_cast<size_t>(kMaxSteps)) break;
    }
  }
  return std::vector<int>(CTimes.begin(), CTimes.end());
}

std::string CZirbel::DemoIdentity() {
  // The script's bytes and the size of the file it comes from (a pack holds the media too),
  // not its name, folder or time: the same demo copied or written anew is the same demo. A
  // list found for a demo that changed only serves less well: its states no longer drawn
  // cost a load, those it lacks are compiled when drawn and added.
  std::string CIdentity = std::string(m_szSourceKind) + '\n';
  struct stat CInfo;
  if (stat(m_szSourceName, &CInfo) == 0) CIdentity += std::to_string(CInfo.st_size) + '\n';
  Morvek::IO::IMVSeekableStream* pSeekable = dynamic_cast<Morvek::IO::IMVSeekableStream*>(m_pCommandStream);
  if (!pSeekable) return std::string();
  // A script that cannot be read again has no list (the replay will say what fails).
  try {
    pSeekable->Seek(0, 0);
    char abyChunk[4096];
    for (;;) {
      const int iRead = m_pCommandStream->Read(abyChunk, sizeof(abyChunk));
      if (iRead <= 0) break;
      CIdentity.append(abyChunk, static_cast<size_t>(iRead));
    }
    pSeekable->Seek(0, 0);
  } catch (const Morvek::Data::Exceptions::CMVException& e) {
    e.MarkLogged();
    return std::string();
  }
  return CIdentity;
}

void CZirbel::BeginPreparedRoutines() {
  m_CPrepare = CPrepareRecord();
  m_CPrepare.m_dwStart = timeGetTime();
  char szFolder[4096];
  m_CPrepare.m_CFolder = getcwd(szFolder, sizeof(szFolder)) ? szFolder : "";
  m_CPrepare.m_CBefore = platform::CountD3D9Routines();
}

void CZirbel::EndPreparedRoutines() {
  if (!m_CPrepare.m_bBegun) return;
  const unsigned int uKnown = platform::CountD3D9Routines().uKnown;
  if (m_CPrepare.m_uKnownAtStart > 0 && uKnown > m_CPrepare.m_uKnownAtStart)
    Morvek::IO::MVLogLine(Morvek::IO::MV_LOG_INFO,
                          Morvek::Data::MVFormat("%d routines were first asked for during the demo.",
                                                 static_cast<int>(uKnown - m_CPrepare.m_uKnownAtStart)));
  // States first drawn in the demo itself (a state the steps missed, or that the list
  // lacked): the next start has them too.
  if (platform::StoreD3D9StateList(m_CPrepare.m_CDemo))
    Morvek::IO::MVLogLine(Morvek::IO::MV_LOG_INFO, "The demo's state list was kept for its next start.");
}

bool CZirbel::PrepareRoutines() {
  vantor::Core* pCore = vantor::Core::GetInstance();
  IDirect3DDevice9* pDevice = pCore->GetDevice();
  if (!pDevice) return false;
  m_CPrepare.m_bBegun = true;
  const DWORD dwScript = timeGetTime();
  // Read once the script has run: the stream is the interpreter's until then.
  m_CPrepare.m_CDemo = DemoIdentity();
  m_CPrepare.m_uListed = m_CPrepare.m_CDemo.empty() ? 0 : platform::LoadD3D9StateList(m_CPrepare.m_CDemo);
  // A start made before: the list's routines were loading meanwhile; the demo starts once
  // they are there.
  if (m_CPrepare.m_uListed > 0) {
    CLoadingBar CBar;
    CBar.SetSpan(m_fLoadTo, 1.0f);
    CBar.Begin(kWaitShare);
    CWaitProgress CProgress{&CBar, kWaitShare, m_CPrepare.m_CBefore.uDone, m_CPrepare.m_dwStart, m_CPrepare.m_CBefore,
                            true};
    platform::WaitForD3D9Routines(&OnWaitProgress, &CProgress);
    for (; CProgress.m_uStepsLeft > 0; --CProgress.m_uStepsLeft) CBar.Step();
    if (platform::CountD3D9MissingRoutines() == 0) {
      ReportLoad(dwScript, dwScript, 0);
      return false;
    }
    Morvek::IO::MVLogLine(Morvek::IO::MV_LOG_INFO,
                          Morvek::Data::MVFormat("%d routines of the demo's state list were not on disk: the demo is "
                                                 "stepped to find its states.",
                                                 static_cast<int>(platform::CountD3D9MissingRoutines())));
  }
  // A script with errors would write them again when it is replayed.
  if (Morvek::IO::MVTaggedErrorLines() != m_uErrorLinesBefore ||
      Morvek::IO::MVDroppedErrorLines() != m_uDroppedLinesBefore) {
    Morvek::IO::MVLogLine(Morvek::IO::MV_LOG_DEBUG, "The routines are not prepared: the script wrote errors.");
    return false;
  }
  const std::vector<int> CSteps = PrepareSteps();
  if (CSteps.empty()) return false;
  const DWORD dwStart = timeGetTime();
  Morvek::Sound::CMVMusicPlayer& CMusic = Morvek::Sound::CMVMusicPlayer::GetInstance();
  MVMusicStop();
  CLoadingBar CBar;
  CBar.SetSpan(m_fLoadTo, 1.0f - kSecondLoadShare);
  CBar.Begin(static_cast<unsigned int>(kPasses * CSteps.size()) + kWaitShare);
  // The steps leave the states of the demo's last draws; its first frame starts from those
  // the load left.
  platform::SaveD3D9States(pDevice);
  int iPasses = 0;
  for (int iPass = 0; iPass < kPasses; ++iPass) {
    ++iPasses;
    const unsigned int uKnown = platform::CountD3D9Routines().uKnown;
    for (int t : CSteps) {
      // The window and ESC end the demo here as they do in its frames.
      if (m_CWindow.ProcessMessages() == 1 || (GetAsyncKeyState(VK_ESCAPE) && !m_bEditorMode)) m_bRunning = false;
      if (!m_bRunning) break;
      CMusic.SetPos(t);
      platform::SetD3D9Prepare(pDevice, true);
      pCore->MVBeginRender(true);
      m_pCurrentTimeLine->Update(false);
      pCore->MVEndRender(true);
      platform::SetD3D9Prepare(pDevice, false);
      SayProgress(&CBar, m_CPrepare.m_dwStart, m_CPrepare.m_CBefore, platform::CountD3D9Routines(), false);
      CBar.Step();
    }
    // A pass that asked for no new routine found every one (the cache had them): another
    // would find the same.
    if (platform::CountD3D9Routines().uKnown == uKnown) {
      for (size_t i = static_cast<size_t>(iPass + 1) * CSteps.size(); i < kPasses * CSteps.size(); ++i) CBar.Step();
      break;
    }
  }
  platform::SetD3D9Prepare(pDevice, false);
  // Ended meanwhile: nothing plays, so nothing waits for the compiles.
  if (!m_bRunning) return false;
  const DWORD dwStepped = timeGetTime();
  CWaitProgress CProgress{&CBar, kWaitShare, platform::CountD3D9Routines().uDone, m_CPrepare.m_dwStart,
                          m_CPrepare.m_CBefore, false};
  platform::WaitForD3D9Routines(&OnWaitProgress, &CProgress);
  for (; CProgress.m_uStepsLeft > 0; --CProgress.m_uStepsLeft) CBar.Step();
  Morvek::IO::MVLogLine(Morvek::IO::MV_LOG_INFO,
                        Morvek::Data::MVFormat("Prepared %d routines in %d steps of the demo (%d passes): %d ms "
                                               "stepping, %d ms waiting",
                                               static_cast<int>(platform::CountD3D9Routines().uKnown -
                                                                m_CPrepare.m_CBefore.uKnown),
                                               static_cast<int>(CSteps.size()), iPasses,
                                               static_cast<int>(dwStepped - dwStart),
                                               static_cast<int>(timeGetTime() - dwStepped)));
  ReportLoad(dwScript, dwStepped, static_cast<int>(dwStepped - dwStart));
  platform::StoreD3D9StateList(m_CPrepare.m_CDemo);
  // The entities go, with the history the steps gave them; the replay makes them again.
  // The script starts the tune again from the start, where the steps' last seek must not be.
  CMusic.SetPos(0);
  // What the script put into Run's complex (a controller attached to "$global") goes with the
  // rest: the replay attaches it anew, and the reset keeps that complex.
  if (m_pRunGlobal) TakeOverRunComplex(m_pRunGlobal);
  CMVMessage CReset;
  OnReset(CReset);
  platform::RestoreD3D9States(pDevice);
  pCore->MVInvalidateStateCache();
  vantor::SeedRand15(1);
  // The replay moves through the folders as the script did, from where it began.
  if (!m_CPrepare.m_CFolder.empty()) SetCurrentDirectoryA(m_CPrepare.m_CFolder.c_str());
  return true;
}

void CZirbel::ReportLoad(DWORD dwScriptEnd, DWORD dwStepsEnd, int iSteppingMs) {
  const platform::D3D9RoutineCount CNow = platform::CountD3D9Routines();
  m_CPrepare.m_uKnownAtStart = CNow.uKnown;
  const unsigned int uMade = CNow.uDone - m_CPrepare.m_CBefore.uDone;
  const unsigned int uLoaded = CNow.uLoaded - m_CPrepare.m_CBefore.uLoaded;
  const CMVString CLine = Morvek::Data::MVFormat(
      "Load: script %d ms, %d states found (%s), %d ms stepping, %d routines compiled and %d loaded from disk, "
      "%d ms waiting, %d ms in all",
      static_cast<int>(dwScriptEnd - m_CPrepare.m_dwStart), static_cast<int>(CNow.uKnown - m_CPrepare.m_CBefore.uKnown),
      m_CPrepare.m_uListed > 0 && iSteppingMs == 0 ? "from the list" : "by stepping", iSteppingMs,
      static_cast<int>(uMade - std::min(uMade, uLoaded)), static_cast<int>(uLoaded),
      static_cast<int>(timeGetTime() - dwStepsEnd), static_cast<int>(timeGetTime() - m_CPrepare.m_dwStart));
  Morvek::IO::MVLogLine(Morvek::IO::MV_LOG_INFO, CLine);
  OutputDebugStringA((CLine + "\n").c_str());
}

bool CZirbel::PassedOverInReplay(const CMVString& CCommand, unsigned int uArguments) {
  if (!m_bReplaying) return false;
  // What the script does outside the entities, done in its first run already: a box, a scene
  // written to a file.
  if (CCommand != "msg" && CCommand != "expsc") return false;
  for (unsigned int i = 0; i < uArguments && !m_CArguments.IsEmpty(); ++i) m_CArguments.Pop();
  return true;
}
