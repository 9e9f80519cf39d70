// Timeline, keyframe and player-control commands.
// Arguments are popped in the order each handler lists them (the editor pushes the last one
// first). Errors go through ReportError; only the paths that say so leave arguments behind.
#include <windows.h>

#include <vector>

#include "demosys/MVComplex.h"
#include "demosys/MVController.h"
#include "demosys/MVKeyFrameable.h"
#include "demosys/MVTimeLine.h"
#include "framework/common/MVException.h"
#include "framework/common/MVLog.h"
#include "framework/io/MVStreamDispatcher.h"
#include "framework/sound/MVMusicPlayer.h"
#include "player/Zirbel.h"

using Morvek::Data::CMVMessage;
using Morvek::Data::CMVString;
using Morvek::Data::MVFormat;
using Morvek::DemoSys::CMVComplex;
using Morvek::DemoSys::CMVKeyFrameable;
using Morvek::DemoSys::IController;
using Morvek::DemoSys::IEntity;

namespace {

// The largest slot count "ssc" accepts: far beyond any demo, far below what would exhaust
// memory.
const int kMaxSlotCount = 65536;
// The most values one "gcv" samples (the editor asks for about one per pixel of its curve).
const unsigned int kMaxControllerSamples = 100000;

}  // namespace

void CZirbel::SelectTimeLine(int iIndex) {
  // The checked index throws "Index out of bounds" before anything changes.
  Morvek::DemoSys::CMVTimeLine* pTimeLine = m_CTimeLines[iIndex];
  m_pCurrentTimeLine = pTimeLine;
}

void CZirbel::OnQuit(CMVMessage&) { m_bRunning = false; }

void CZirbel::OnMessage(CMVMessage&) {
  // A failure here (no argument) is shown, never passed on: the command still answers "OK".
  try {
    CMVString CText;
    CText.Format("The message just sent was: '%s'", m_CArguments.Top().c_str());
    m_CMessageBox.Show(CMVString(""), CText, CMVString(""), 0);
    m_CArguments.Pop();
  } catch (const Morvek::Data::Exceptions::CMVException& e) {
    CMVString CText;
    CText.Format("msg failed: %s", e.What());
    m_CMessageBox.Show(CMVString(""), CText, CMVString(""), 0);
  }
}

void CZirbel::OnPush(CMVMessage& CMsg) { m_CArguments.Push(CMsg.m_CMsg); }

void CZirbel::OnNewSequencerItem(CMVMessage&) {
  if (!HasArguments(4, "Error sending sequencer-item info: not enough arguments!")) return;
  const int iSlot = TakeInt32Argument();
  const CMVString CComplex = TakeArgument();
  const int iStart = TakeInt32Argument();
  const int iEnd = TakeInt32Argument();
  Morvek::IO::MVLogLine(Morvek::IO::MV_LOG_DEBUG, MVFormat("Creating sequencer item: '%s' slot:%d start: %d end: %d",
                                                           CComplex.c_str(), iSlot, iStart, iEnd));
  CMVComplex* pComplex = GetComplexByName(CComplex);
  if (!pComplex) {
    ReportError(MVFormat("FAILED: Couldn't find complex '%s'", CComplex.c_str()));
    return;
  }
  const Morvek::Time::CMVGenInterval<int> CInterval(iStart, iEnd);
  const unsigned int uSlots = m_pCurrentTimeLine->GetSlotCount();
  if (iSlot < 0 || static_cast<unsigned int>(iSlot) >= uSlots) {
    m_CFailureDetail = MVFormat(": slot %d, the timeline has %d slots (ssc sets them)", iSlot, static_cast<int>(uSlots));
    throw Morvek::Data::Exceptions::CMVException("Index out of bounds");
  }
  m_pCurrentTimeLine->AddEntry(static_cast<unsigned int>(iSlot), CInterval, pComplex);
}

void CZirbel::OnUpdateSequencerItem(CMVMessage&) {
  if (!HasArguments(6, "Error updating sequencer-item info: not enough arguments!")) return;
  const unsigned int uSlot = static_cast<unsigned int>(TakeInt64ArgumentAs32());
  const unsigned int uIndex = static_cast<unsigned int>(TakeInt64ArgumentAs32());
  const unsigned int uNewSlot = static_cast<unsigned int>(TakeInt64ArgumentAs32());
  TakeArgument();
  const int iStart = TakeInt64ArgumentAs32();
  const int iEnd = TakeInt64ArgumentAs32();
  const Morvek::Time::CMVGenInterval<int> CInterval(iStart, iEnd);
  if (uSlot == uNewSlot)
    m_pCurrentTimeLine->UpdateEntry(uSlot, uIndex, CInterval);
  else
    m_pCurrentTimeLine->MoveEntry(uSlot, uIndex, uNewSlot, CInterval);
}

void CZirbel::OnEraseSequencerItem(CMVMessage&) {
  if (!HasArguments(2, "Error erasing sequencer-item info: not enough arguments!")) return;
  const unsigned int uSlot = static_cast<unsigned int>(TakeInt64ArgumentAs32());
  const unsigned int uIndex = static_cast<unsigned int>(TakeInt64ArgumentAs32());
  m_pCurrentTimeLine->RemoveEntry(uSlot, uIndex);
}

void CZirbel::OnSetSlotCount(CMVMessage&) {
  if (m_CArguments.IsEmpty()) {
    ReportError("Error setting slot count: not enough params.");
    return;
  }
  const int iCount = TakeInt64ArgumentAs32();
  // A negative count reads as four billion slots: refused before it exhausts memory.
  if (iCount < 0 || iCount > kMaxSlotCount) {
    ReportError(MVFormat("Error setting slot count: %d is not a valid count (0 to %d).", iCount, kMaxSlotCount));
    return;
  }
  m_pCurrentTimeLine->SetSlotCount(static_cast<unsigned int>(iCount));
}

void CZirbel::OnSetDemoLength(CMVMessage&) {
  const int iLength = TakeInt64ArgumentAs32();
  m_pCurrentTimeLine->GetInterval().SetLength(iLength);
}

void CZirbel::OnSetTime(CMVMessage&) {
  int iMs = TakeInt32Argument();
  // The music cannot seek before its start.
  if (iMs < 0) iMs = 0;
  m_pCurrentTimeLine->GetMusicPlayer()->SetPos(iMs);
}

void CZirbel::OnPlay(CMVMessage&) {
  m_pCurrentTimeLine->SetPaused(false);
  // Capture drives the clock itself; the timeline only notes that it runs.
  if (m_bVideo) return;
  Morvek::Sound::CMVMusicPlayer* pMusic = m_pCurrentTimeLine->GetMusicPlayer();
  if (!pMusic->m_bInitialised) pMusic->Init(GetForegroundWindow());
  pMusic->m_iLastResult = MVMusicPlay();
}

void CZirbel::OnPause(CMVMessage&) {
  m_pCurrentTimeLine->SetPaused(true);
  MVMusicStop();
}

void CZirbel::OnReset(CMVMessage&) {
  m_pCurrentTimeLine->Reset();
  // Every timeline forgets the complexes that go now, not only the current one.
  for (Morvek::DemoSys::CMVTimeLine* pTimeLine : m_CTimeLines)
    if (pTimeLine && pTimeLine != m_pCurrentTimeLine) pTimeLine->Reset();
  ForgetControllersFrom(1);
  if (m_CComplexes.Size() > 1)
    Morvek::DemoSys::DisconnectComplexes(m_CComplexes, std::vector<CMVComplex*>(m_CComplexes.begin() + 1, m_CComplexes.end()),
                                         EntityListeners());
  while (m_CComplexes.Size() > 1) {
    CMVComplex* pComplex = m_CComplexes.back();
    RemoveComplexAt(m_CComplexes.Size() - 1);
    if (!pComplex) continue;
    pComplex->DestroyEntities();
    delete pComplex;
  }
  // "$global" may have been renamed or deleted: then there is no "curtl" to reset.
  CMVComplex::CVertex* pGlobal = m_CComplexes.IsEmpty() || !m_CComplexes[0]
                                     ? nullptr
                                     : m_CComplexes[0]->GetVertexByName("$global");
  Morvek::DemoSys::IAnimatable* pAnimatable = pGlobal ? pGlobal->m_Data->GetAnimatable() : nullptr;
  if (pAnimatable) {
    if (Morvek::DemoSys::CMVParam* pParam = pAnimatable->GetParamBlock()->GetByName("curtl", false))
      pParam->m_pValue->FromString("0");
  }
  m_pCurrentTimeLine = m_CTimeLines[0];
  Morvek::DemoSys::CMVStreamDispatcher::GetInstance().Close();
  m_pSelectedEntity = nullptr;
  m_pSelectedAnimatable = nullptr;
}

void CZirbel::OnSetCurrentDirectory(CMVMessage&) {
  SetCurrentDirectoryA(TakeArgument().c_str());
}

void CZirbel::OnGetControllerValues(CMVMessage& CMsg) {
  if (!m_pReplyStream) return;
  m_bAutoReply = false;
  if (!HasArguments(5, "Error getting controller values: not enough arguments!")) return;
  const CMVString CEntity = TakeArgument();
  const CMVString CComplexName = TakeArgument();
  const unsigned int uFrom = static_cast<unsigned int>(TakeInt64ArgumentAs32());
  const unsigned int uTo = static_cast<unsigned int>(TakeInt64ArgumentAs32());
  const unsigned int uStep = static_cast<unsigned int>(TakeInt64ArgumentAs32());
  static CMVString s_CResult;
  s_CResult = "";
  CMVComplex* pComplex = GetComplexByName(CComplexName);
  if (!pComplex) {
    ReportError(MVFormat("FAILED. Couldn't find complex '%s'", CComplexName.c_str()));
    return;
  }
  // Sampling must end: a step of 0 never moves, and too many samples would take minutes.
  if (uFrom < uTo && (uStep == 0 || (uTo - uFrom - 1) / uStep + 1 > kMaxControllerSamples)) {
    ReportError(MVFormat("Error getting controller values: a step of %d gives no more than %d values from %d to %d!",
                         static_cast<int>(uStep), static_cast<int>(kMaxControllerSamples), static_cast<int>(uFrom),
                         static_cast<int>(uTo)));
    return;
  }
  // The named vertex first, then depth first what it reaches (the controllers driving it).
  std::vector<CMVComplex::CVertex*> CStack;
  if (CMVComplex::CVertex* pStart = pComplex->GetVertexByName(CEntity)) {
    std::vector<CMVComplex::CVertex*> CPending{pStart};
    while (!CPending.empty()) {
      CMVComplex::CVertex* pVertex = CPending.back();
      CPending.pop_back();
      bool bSeen = false;
      for (CMVComplex::CVertex* pKnown : CStack) bSeen = bSeen || pKnown == pVertex;
      if (bSeen) continue;
      CStack.push_back(pVertex);
      for (unsigned int i = pVertex->m_COutEdges.Size(); i-- > 0;) CPending.push_back(pVertex->m_COutEdges[i]->m_pTo);
    }
  }
  if (!CStack.empty()) {
    for (unsigned int t = uFrom; t < uTo;) {
      IController* pLast = nullptr;
      for (size_t i = CStack.size(); i-- > 0;) {
        IEntity* pEntity = CStack[i]->m_Data;
        if (!pEntity || !pEntity->IsController()) continue;
        IController* pController = static_cast<IController*>(pEntity);
        // An unattached controller has nothing to drive.
        if (!pController->GetTarget()) continue;
        const int iTime = static_cast<int>(t);
        pController->Execute(&iTime);
        pLast = pController;
      }
      if (pLast) {
        s_CResult += pLast->GetTarget()->ToString();
        s_CResult += ";";
      }
      if (uTo - t <= uStep) break;
      t += uStep;
    }
  }
  CMsg.SetText(s_CResult);
  SendMessage(CMsg);
}

void CZirbel::OnGetControllerKeyFrames(CMVMessage& CMsg) {
  if (!m_pReplyStream) return;
  m_bAutoReply = false;
  if (!HasArguments(2, "Error getting controller key frames: not enough arguments!")) return;
  const CMVString CEntity = TakeArgument();
  const CMVString CComplexName = TakeArgument();
  CMVKeyFrameable* pKeys = FindKeyFrameable(CComplexName, CEntity);
  if (!pKeys) return;
  static CMVString s_CResult;
  s_CResult = "";
  for (unsigned int i = 0; i < pKeys->GetCount(); ++i) {
    CMVKeyFrameable::KeyFrame* pKey = pKeys->GetKeyFrame(i);
    s_CResult += Morvek::Data::MVToString(pKey->key.GetValue());
    s_CResult += ";";
    s_CResult += pKey->value ? pKey->value->ToString() : "<N/A>";
    s_CResult += ";";
  }
  CMsg.SetText(s_CResult);
  SendMessage(CMsg);
}

void CZirbel::OnAddControllerKeyFrame(CMVMessage& CMsg) {
  m_bAutoReply = false;
  if (!HasArguments(4, "Error adding controller key frame: not enough arguments!")) return;
  const CMVString CEntity = TakeArgument();
  const CMVString CComplexName = TakeArgument();
  const int iTime = TakeInt32Argument();
  const CMVString CValue = TakeArgument();
  CMVKeyFrameable* pKeys = FindKeyFrameable(CComplexName, CEntity);
  if (!pKeys) return;
  try {
    pKeys->InsertKeyFrame(pKeys->CreateKeyFrame(iTime, CValue));
  } catch (const Morvek::Data::Exceptions::CMVException& e) {
    ReportError(CMVString(e.What()), pKeys->GetKeyFrameMaker() ? CMVString() : WhyNoKeyFrame(CComplexName, CEntity));
    e.MarkLogged();
    return;
  }
  if (m_pReplyStream) {
    CMsg.SetText("OK");
    SendMessage(CMsg);
  }
}

void CZirbel::OnUpdateControllerKeyFrame(CMVMessage&) {
  if (!HasArguments(5, "Error updating controller key frame: not enough arguments!")) return;
  const CMVString CEntity = TakeArgument();
  const CMVString CComplexName = TakeArgument();
  const int iIndex = TakeInt32Argument();
  const int iTime = TakeInt32Argument();
  const CMVString CValue = TakeArgument();
  CMVKeyFrameable* pKeys = FindKeyFrameable(CComplexName, CEntity);
  if (!pKeys) return;
  if (!HasKeyFrame(pKeys, iIndex)) return;
  try {
    const CMVKeyFrameable::KeyFrame CNewKey = pKeys->CreateKeyFrame(iTime, CValue);
    // Keys of one time are told apart by index only, so the key at the index is the one moved.
    pKeys->GetKeyFrame(static_cast<unsigned int>(iIndex))->value = CNewKey.value;
    pKeys->MoveKeyFrameAt(static_cast<unsigned int>(iIndex), iTime);
  } catch (const Morvek::Data::Exceptions::CMVException& e) {
    ReportError(CMVString(e.What()), pKeys->GetKeyFrameMaker() ? CMVString() : WhyNoKeyFrame(CComplexName, CEntity));
    e.MarkLogged();
  }
}

void CZirbel::OnDeleteControllerKeyFrame(CMVMessage&) {
  if (!HasArguments(3, "Error deleting controller key frame: not enough arguments!")) return;
  const CMVString CEntity = TakeArgument();
  const CMVString CComplexName = TakeArgument();
  const int iIndex = TakeInt32Argument();
  CMVKeyFrameable* pKeys = FindKeyFrameable(CComplexName, CEntity);
  if (!pKeys) return;
  if (!HasKeyFrame(pKeys, iIndex)) return;
  pKeys->RemoveKeyFrameAt(static_cast<unsigned int>(iIndex));
}
