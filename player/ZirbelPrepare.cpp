// Before a real-time run: the routines of every state the demo draws are compiled under the
// loading bar, so that no picture waits for the code generator.
//
// The timeline is stepped through its entries (every kStepMs of each from its start, and its
// last millisecond) with the device in prepare mode (d3d9prepare.h): the entities update and
// draw as in the demo, the draws queue their routines and draw no pixel (kPasses times). Then
// the player waits for the compiles and puts back what the steps changed: the device's state
// values (a later part's states would otherwise meet an earlier part's draws) and the
// entities' history (particles and their random numbers, the ribbon, feedback, the plasma),
// which no entity can give back: the entities go and the script runs again to make them anew.
// The music's position (the steps seek it) goes back to the start.
// Left out: a script that wrote errors (they would be written twice), a capture (its frames
// wait for nothing), a build or setting without the code generator, MV_PREPARE=0.
#include <windows.h>

#include <d3d9prepare.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "demosys/MVTimeLine.h"
#include "engine/core/mvcore.h"
#include "engine/particles/Rand15.h"
#include "framework/common/MVLog.h"
#include "framework/sound/MVMusicPlayer.h"
#include "player/LoadingBar.h"
#include "player/Zirbel.h"

namespace {

// A step of demo time: short enough that no state of a beat or a fade is passed over.
const int kStepMs = 100;
// Passes over the steps: a state's fastest routine is asked for once its first one is
// compiled (the second pass), and a state first met in the second pass (one that follows from
// an entity's history, as the ribbon's) gets its own in the third.
const int kPasses = 3;

// A bound on the steps of one entry (an hour at kStepMs).
const int kMaxSteps = 36000;

// The bar counts kWaitShare of its messages for the wait on the compiles.
const unsigned int kWaitShare = 8;

using Morvek::Data::CMVMessage;

struct CWaitProgress {
  CLoadingBar* m_pBar;
  unsigned int m_uStepsLeft;
  unsigned int m_uFirstDone;
};

void OnWaitProgress(void* pContext, const platform::D3D9RoutineCount& CCount) {
  CWaitProgress* pProgress = static_cast<CWaitProgress*>(pContext);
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

bool CZirbel::PrepareRoutines() {
  vantor::Core* pCore = vantor::Core::GetInstance();
  IDirect3DDevice9* pDevice = pCore->GetDevice();
  if (!pDevice) return false;
  // A script with errors would write them again when it runs a second time.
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
  CBar.SetSpan(kFirstLoadShare, 1.0f - kSecondLoadShare);
  CBar.Begin(static_cast<unsigned int>(kPasses * CSteps.size()) + kWaitShare);
  const platform::D3D9RoutineCount CBefore = platform::CountD3D9Routines();
  // The steps leave the states of the demo's last draws; its first frame starts from those
  // the load left.
  platform::SaveD3D9States(pDevice);
  for (int iPass = 0; iPass < kPasses; ++iPass) {
    if (iPass > 0) platform::WaitForD3D9Routines(nullptr, nullptr);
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
  CWaitProgress CProgress{&CBar, kWaitShare, platform::CountD3D9Routines().uDone};
  platform::WaitForD3D9Routines(&OnWaitProgress, &CProgress);
  while (CProgress.m_uStepsLeft > 0) {
    CBar.Step();
    --CProgress.m_uStepsLeft;
  }
  const platform::D3D9RoutineCount CAfter = platform::CountD3D9Routines();
  Morvek::IO::MVLogLine(Morvek::IO::MV_LOG_INFO,
                        Morvek::Data::MVFormat("Prepared %d routines in %d steps of the demo: %d ms stepping, %d ms "
                                               "waiting",
                                               static_cast<int>(CAfter.uKnown - CBefore.uKnown),
                                               static_cast<int>(CSteps.size()), static_cast<int>(dwStepped - dwStart),
                                               static_cast<int>(timeGetTime() - dwStepped)));
  // The entities go, with the history the steps gave them; the script makes them again.
  // The script starts the tune again from the start, where the steps' last seek must not be.
  CMusic.SetPos(0);
  CMVMessage CReset;
  OnReset(CReset);
  platform::RestoreD3D9States(pDevice);
  pCore->MVInvalidateStateCache();
  vantor::SeedRand15(1);
  return true;
}
