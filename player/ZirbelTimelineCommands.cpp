// Timeline, keyframe and player-control commands.
#include "player/Zirbel.h"

#include "framework/common/MVException.h"

using Morvek::Data::CMVMessage;
using Morvek::Data::CMVString;

namespace {
[[noreturn]] void NotImplemented() { throw Morvek::Data::Exceptions::CMVException("Not implemented"); }
}  // namespace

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

void CZirbel::OnNewSequencerItem(CMVMessage&) { NotImplemented(); }
void CZirbel::OnGetControllerValues(CMVMessage&) { NotImplemented(); }
void CZirbel::OnGetControllerKeyFrames(CMVMessage&) { NotImplemented(); }
void CZirbel::OnUpdateSequencerItem(CMVMessage&) { NotImplemented(); }
void CZirbel::OnEraseSequencerItem(CMVMessage&) { NotImplemented(); }
void CZirbel::OnAddControllerKeyFrame(CMVMessage&) { NotImplemented(); }
void CZirbel::OnUpdateControllerKeyFrame(CMVMessage&) { NotImplemented(); }
void CZirbel::OnPlay(CMVMessage&) { NotImplemented(); }
void CZirbel::OnPause(CMVMessage&) { NotImplemented(); }
void CZirbel::OnSetTime(CMVMessage&) { NotImplemented(); }
void CZirbel::OnReset(CMVMessage&) { NotImplemented(); }
void CZirbel::OnSetCurrentDirectory(CMVMessage&) { NotImplemented(); }
void CZirbel::OnDeleteControllerKeyFrame(CMVMessage&) { NotImplemented(); }
void CZirbel::OnSetDemoLength(CMVMessage&) { NotImplemented(); }
void CZirbel::OnSetSlotCount(CMVMessage&) { NotImplemented(); }
