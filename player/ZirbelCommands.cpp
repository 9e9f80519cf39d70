// Command interpreter and editor protocol.
#include <windows.h>

#include <mmsystem.h>

#include "framework/Data/Serialization/MVSerializationContext.h"
#include "framework/common/MVEHTranslator.h"
#include "framework/common/MVException.h"
#include "framework/common/MVLog.h"
#include "framework/io/MVUtilityStreams.h"
#include "player/LoadingBar.h"
#include "player/Zirbel.h"

using Morvek::Data::CMVMessage;
using Morvek::Data::CMVString;
using Morvek::Data::Exceptions::CMVException;
using Morvek::IO::CMVLog;

namespace {

struct _sCommand {
  const char* m_pszName;
  CZirbel::Handler m_pfnHandler;
};

// Table order is the command index the editor relies on.
const _sCommand kCommands[] = {
    {"quit", &CZirbel::OnQuit},
    {"msg", &CZirbel::OnMessage},
    {"push", &CZirbel::OnPush},
    {"loadplugins", &CZirbel::OnLoadPlugins},
    {"initengine", &CZirbel::OnInitEngine},
    {"getplugins", &CZirbel::OnGetPlugins},
    {"createmodifier", &CZirbel::OnCreateModifier},
    {"conmods", &CZirbel::OnConnectModifiers},
    {"slots", &CZirbel::OnGetSlots},
    {"osi", &CZirbel::OnGetOutputSlotInfo},
    {"nsi", &CZirbel::OnNewSequencerItem},
    {"df", &CZirbel::OnDrawFrame},
    {"createcontroller", &CZirbel::OnCreateController},
    {"attachcontroller", &CZirbel::OnAttachController},
    {"selectentity", &CZirbel::OnSelectEntity},
    {"getparam", &CZirbel::OnGetParam},
    {"setparam", &CZirbel::OnSetParam},
    {"gcv", &CZirbel::OnGetControllerValues},
    {"gckf", &CZirbel::OnGetControllerKeyFrames},
    {"usi", &CZirbel::OnUpdateSequencerItem},
    {"esi", &CZirbel::OnEraseSequencerItem},
    {"ackf", &CZirbel::OnAddControllerKeyFrame},
    {"uckf", &CZirbel::OnUpdateControllerKeyFrame},
    {"play", &CZirbel::OnPlay},
    {"pause", &CZirbel::OnPause},
    {"st", &CZirbel::OnSetTime},
    {"reset", &CZirbel::OnReset},
    {"setcurdir", &CZirbel::OnSetCurrentDirectory},
    {"dckf", &CZirbel::OnDeleteControllerKeyFrame},
    {"delcon", &CZirbel::OnDeleteConnection},
    {"renamecplx", &CZirbel::OnRenameComplex},
    {"setdemolength", &CZirbel::OnSetDemoLength},
    {"renameentity", &CZirbel::OnRenameEntity},
    {"ssc", &CZirbel::OnSetSlotCount},
    {"gvs", &CZirbel::OnGetValueSet},
    {"delen", &CZirbel::OnDeleteEntity},
    {"expsc", &CZirbel::OnExportScene},
};
static_assert(sizeof(kCommands) / sizeof(kCommands[0]) == CZirbel::kCommandCount, "37 commands");

// Holds the editor-mode section for one message, and always gives it back (also when the
// handler throws something the interpreter does not catch).
class CEditorLock {
 public:
  explicit CEditorLock(bool bTake) : m_bHeld(bTake) {
    if (m_bHeld) EnterCriticalSection(&g_CEditorModeSection);
  }
  ~CEditorLock() { Release(); }
  void Release() {
    if (m_bHeld) LeaveCriticalSection(&g_CEditorModeSection);
    m_bHeld = false;
  }

 private:
  bool m_bHeld;
};

unsigned int CountSeparators(Morvek::IO::IMVIStream<char>* pStream) {
  unsigned int uCount = 0;
  char abyChunk[4096];
  for (;;) {
    int iRead = pStream->Read(abyChunk, sizeof(abyChunk));
    if (iRead <= 0) break;
    for (int i = 0; i < iRead; ++i)
      if (abyChunk[i] == ';') ++uCount;
  }
  return uCount;
}

}  // namespace

void CZirbel::BuildCommandTable() {
  for (const _sCommand& CCommand : kCommands) {
    CMVString CName(CCommand.m_pszName);
    if (!m_CCommands.Contains(CName)) m_CCommands[CName] = static_cast<int>(m_CCommands.Size());
  }
  for (const _sCommand& CCommand : kCommands) m_CHandlers.push_back(CCommand.m_pfnHandler);
}

void CZirbel::SendMessage(CMVMessage& CMsg) {
  if (!m_pReplyStream || !m_CContext.Get()) return;
  CMsg.Serialize(m_pReplyStream, m_CContext.Get());
}

void CZirbel::SendText(int iType, const CMVString& CText) {
  if (!m_pReplyStream) return;
  CMVMessage CMsg;
  CMsg.SetType(iType);
  CMsg.SetText(CText);
  SendMessage(CMsg);
}

void CZirbel::ReportError(const CMVString& CText) {
  *CMVLog::GetInstance().GetErrorStream() << CText << "\r\n";
  SendText(2, CText);
  m_bAutoReply = false;
}

DWORD WINAPI CZirbel::Listen(LPVOID pParameter) {
  CZirbel* pThis = static_cast<CZirbel*>(pParameter);
  CMVLog& CLog = CMVLog::GetInstance();
  Morvek::IO::CMVOMultiStream<char> CReplies;
  if (pThis->m_pReplyStream) CReplies.m_CTargets.push_back(pThis->m_pReplyStream);
  CMVMessage CMsg;

  Morvek::IO::IMVSeekableStream* pSeekable = dynamic_cast<Morvek::IO::IMVSeekableStream*>(pThis->m_pCommandStream);
  CLoadingBar CBar;
  if (pSeekable) {
    pThis->m_bScriptRunning = true;
    unsigned int uSeparators = CountSeparators(pThis->m_pCommandStream);
    pSeekable->Seek(0, 0);
    CBar.Begin(uSeparators / 3);
  }
  Morvek::Data::Exceptions::CMVEHTranslator::GetInstance().Install();

  try {
    while (pThis->m_bRunning) {
      if (pThis->m_pCommandStream->IsEOS()) {
        *CLog.GetDebugStream() << "Listener thread going down due to EOS." << "\r\n";
        break;
      }
      CMsg.Deserialize(pThis->m_pCommandStream, pThis->m_CContext.Get());
      if (pThis->m_bDebug) *CLog.GetDebugStream() << "Processing '" << CMsg.m_CMsg << "'" << "\r\n";
      if (pSeekable) CBar.Step();

      CEditorLock CLock(pThis->m_bEditorMode);
      switch (CMsg.m_byType) {
        case 1: {
          Morvek::Data::CMVMap<CMVString, int>::Iterator it = pThis->m_CCommands.Find(CMsg.m_CMsg);
          if (it == pThis->m_CCommands.End()) {
            CMVString CText;
            CText.Format("Unrecognized command '%o'", static_cast<const Morvek::Data::IObject*>(&CMsg.m_CMsg));
            CMsg.SetText(CText);
            break;
          }
          const CMVString CCommand(CMsg.m_CMsg);
          try {
            (pThis->*(pThis->m_CHandlers[it->value]))(CMsg);
            CMsg.SetText(CMVString("OK"));
          } catch (const CMVException& e) {
            pThis->m_CMessageBox.Show(CMVString(""), CMVString(e.What()), CMVString(""));
            pThis->m_bAutoReply = true;
            CMVString CText;
            CText.Format("FAILED: %s", e.What());
            CMsg.SetText(CText);
            *CLog.GetErrorStream() << CCommand << " failed: '" << e.What() << "'" << "\r\n";
          }
          break;
        }
        case 2:
          pThis->m_CMessageBox.Show(CMVString("Message"), CMsg.m_CMsg);
          CMsg.SetText(CMVString("OK"));
          break;
        case 3:
          pThis->m_CArguments.Push(CMsg.m_CMsg);
          CMsg.SetText(CMVString("OK"));
          break;
        default:
          if (CMsg.m_iSize != 0)
            *CLog.GetErrorStream() << "Unknown message type '" << static_cast<int>(CMsg.m_byType)
                                   << "' msg: " << CMsg.m_CMsg << "\r\n";
          break;
      }
      CLock.Release();

      if (pThis->m_pReplyStream) {
        if (!pThis->m_bAutoReply)
          pThis->m_bAutoReply = true;
        else
          CMsg.Serialize(&CReplies, pThis->m_CContext.Get());
      }
    }
  } catch (const CMVException& e) {
    // A shutdown closes the socket under a blocked read on purpose: no box for that.
    if (pThis->m_bRunning)
      pThis->m_CMessageBox.Show(CMVString("Zirbel.W32"), CMVString(e.What()),
                                CMVString("Listening thread has been terminated due to an exception."), 2);
  }
  // The program file stays mapped: the dispatcher reads the data pack from it until the end.
  pThis->m_bScriptRunning = false;
  return 0;
}
