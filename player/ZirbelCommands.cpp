// Command interpreter and editor protocol: the command table, the replies, the argument
// helpers every handler takes its arguments with, Listen and Dispatch.
#include <windows.h>

#include <mmsystem.h>

#include <cstdio>
#include <string>
#include <vector>

#include "framework/Data/MVObject.h"
#include "framework/Data/Serialization/MVSerializationContext.h"
#include "framework/common/MVEHTranslator.h"
#include "framework/common/MVException.h"
#include "framework/common/MVLog.h"
#include "framework/Data/Serialization/MVContextHandlers.h"
#include "framework/io/MVUtilityStreams.h"
#include "framework/net/MVServer.h"
#include "player/CommandSyntax.h"
#include "player/EditorLock.h"
#include "player/LoadingBar.h"
#include "player/Zirbel.h"

using Morvek::Data::CMVMessage;
using Morvek::Data::CMVString;
using Morvek::Data::MVFormat;
using Morvek::Data::Exceptions::CMVException;
using Morvek::IO::MV_LOG_DEBUG;
using Morvek::IO::MV_LOG_ERROR;
using Morvek::IO::MVLogLine;

namespace {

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

#define ZIRBEL_COMMAND_ROW(name, handler, arguments, numbers, flags) {{name, arguments, numbers, flags}, &CZirbel::handler},
const CZirbel::_sCommand CZirbel::s_CCommands[] = {ZIRBEL_COMMANDS(ZIRBEL_COMMAND_ROW)};
#undef ZIRBEL_COMMAND_ROW

void CZirbel::SayErrorCount() const {
  const unsigned int uErrors = m_uMistakes;
  if (uErrors == 0) return;
  const std::string CLines = m_CScriptMap.Summary();
  // A log that could not be opened (another player in the folder holds it) kept none or only
  // some of their lines: the count is then all the run says of them.
  const unsigned int uLines = Morvek::IO::MVTaggedErrorLines() - m_uErrorLinesBefore;
  const unsigned int uDropped = Morvek::IO::MVDroppedErrorLines() - m_uDroppedLinesBefore;
  const std::string CWhere = uDropped == 0         ? ", see Error.log"
                             : uDropped >= uLines ? std::string("; Error.log could not be opened, so they are not in it")
                                                  : "; Error.log could not be opened for " + std::to_string(uDropped) +
                                                        " of their " + std::to_string(uLines) +
                                                        " lines, see it for the others";
  std::fprintf(stderr, "%u error%s %s%s%s\n", uErrors, uErrors == 1 ? "" : "s",
               m_pReplyStream ? "in the editor's commands" : "while loading",
               CLines.empty() ? "" : (" (" + CLines + ")").c_str(), CWhere.c_str());
}

void CZirbel::BuildCommandTable() {
  for (unsigned int i = 0; i < zirbel::kCommandCount; ++i) {
    CMVString CName(s_CCommands[i].m_CSyntax.m_pszName);
    if (!m_CCommands.Contains(CName)) m_CCommands[CName] = static_cast<int>(i);
  }
}

void CZirbel::SendMessage(CMVMessage& CMsg) {
  if (!m_pReplyStream || !m_CContext.Get()) return;
  CMsg.WriteTo(m_pReplyStream, m_CContext.Get());
}

void CZirbel::SendText(int iType, const CMVString& CText) {
  if (!m_pReplyStream) return;
  CMVMessage CMsg;
  CMsg.SetType(iType);
  CMsg.SetText(CText);
  SendMessage(CMsg);
}

void CZirbel::ReportError(const CMVString& CText, const CMVString& CLogDetail) {
  MVLogLine(MV_LOG_ERROR, CText + CLogDetail);
  SendText(2, CText);
  m_bAutoReply = false;
}

void CZirbel::ReportCaught(const CMVException& e) {
  ReportError(CMVString(e.What()));
  e.MarkLogged();
}

bool CZirbel::HasArguments(unsigned int uCount, const char* pszError) {
  if (m_CArguments.Size() >= uCount) return true;
  ReportError(pszError);
  return false;
}

CMVString CZirbel::TakeArgument() {
  CMVString CValue = m_CArguments.Top();
  m_CArguments.Pop();
  return CValue;
}

namespace {
// The two readings of a number argument; the check of a command's numbers logs the one its
// handler takes.
int ReadInt32(const char* pszText) {
  Morvek::Data::CMVObject<int, int> CValue;
  CValue.FromString(pszText);
  return CValue.GetValue();
}

int ReadInt64As32(const char* pszText) {
  Morvek::Data::CMVObject<__int64, __int64> CValue;
  CValue.FromString(pszText);
  return static_cast<int>(static_cast<uint32_t>(CValue.GetValue()));
}
}  // namespace

int CZirbel::TakeInt32Argument() { return ReadInt32(TakeArgument().c_str()); }

int CZirbel::TakeInt64ArgumentAs32() { return ReadInt64As32(TakeArgument().c_str()); }

void CZirbel::CheckNumberArguments(const zirbel::_sCommandSyntax& CSyntax) {
  // Too few arguments: the handler says so in its own words.
  if (m_CArguments.Size() < CSyntax.m_uArguments) return;
  // The command's arguments are taken off to be read and put back as they were, refused or not.
  std::vector<CMVString> CTaken;
  for (unsigned int i = 0; i < CSyntax.m_uArguments; ++i) CTaken.push_back(TakeArgument());
  struct PutBack {
    Morvek::Data::CMVStack<CMVString>& CStack;
    std::vector<CMVString>& CTaken;
    ~PutBack() {
      for (size_t i = CTaken.size(); i-- > 0;) CStack.Push(CTaken[i]);
    }
  } CPutBack{m_CArguments, CTaken};
  std::vector<CMVString> CLines;
  for (unsigned int i = 0; i < CSyntax.m_uArguments; ++i) {
    if (!(CSyntax.m_uNumbers & (1u << i))) continue;
    const Morvek::Data::_sNumberText CRead =
        Morvek::Data::MVSplitNumberText(Morvek::Data::MV_NUMBER_WHOLE, CTaken[i].c_str());
    if (CRead.m_CDropped.empty()) continue;
    const int iRead = (CSyntax.m_uFlags & zirbel::kWideNumbers) ? ReadInt64As32(CTaken[i].c_str())
                                                                 : ReadInt32(CTaken[i].c_str());
    CLines.push_back(MVFormat("%s: argument %d '%s' is read as %d ('%s' is dropped)", CSyntax.m_pszName,
                              static_cast<int>(i + 1), CTaken[i].c_str(), iRead, CRead.m_CDropped.c_str()));
  }
  for (const CMVString& CLine : CLines) MVLogLine(MV_LOG_ERROR, CLine);
}

namespace {

// Where the next message starts: the position of a script, the bytes read of a link.
int StreamPosition(Morvek::IO::IMVIStream<char>* pStream, Morvek::IO::IMVSeekableStream* pSeekable) {
  return pSeekable ? pSeekable->GetPosition() : pStream->GetBytesRead();
}

// The arguments a handler took: the top entries of the stack as it was before the handler.
std::vector<CMVString> TakenArguments(Morvek::Data::CMVStack<CMVString> CBefore, unsigned int uAfter) {
  std::vector<CMVString> CTaken;
  while (CBefore.Size() > uAfter) {
    CTaken.push_back(CBefore.Top());
    CBefore.Pop();
  }
  return CTaken;
}

}  // namespace

DWORD WINAPI CZirbel::Listen(LPVOID pParameter) {
  CZirbel* pThis = static_cast<CZirbel*>(pParameter);
  Morvek::IO::CMVOMultiStream<char> CReplies;
  if (pThis->m_pReplyStream) CReplies.m_CTargets.push_back(pThis->m_pReplyStream);
  CMVMessage CMsg;

  Morvek::IO::IMVSeekableStream* pSeekable = dynamic_cast<Morvek::IO::IMVSeekableStream*>(pThis->m_pCommandStream);
  Morvek::IO::CMVIOServerSocketStream* pLink = dynamic_cast<Morvek::IO::CMVIOServerSocketStream*>(pThis->m_pCommandStream);
  CLoadingBar CBar;
  if (pSeekable) {
    pThis->m_bScriptRunning = true;
    unsigned int uSeparators = CountSeparators(pThis->m_pCommandStream);
    pSeekable->Seek(0, 0);
    CBar.SetSpan(pThis->m_fLoadFrom, pThis->m_fLoadTo);
    CBar.Begin(uSeparators / 3);
  }
  // Frames drawn beside an editor meet a failing modifier without ending the player.
  if (pThis->m_pReplyStream) pThis->m_CFrameFaults.Register();
  Morvek::Data::Exceptions::CMVEHTranslator::GetInstance().Install();

  DWORD dwResult = 0;
  unsigned int uMessage = 0;
  int iMessageStart = 0;
  try {
    while (pThis->m_bRunning) {
      if (pThis->m_pCommandStream->IsEOS()) {
        MVLogLine(MV_LOG_DEBUG, "Listener thread going down due to EOS.");
        break;
      }
      iMessageStart = StreamPosition(pThis->m_pCommandStream, pSeekable);
      ++uMessage;
      pThis->m_uMessage = uMessage;
      // Every error line of this message, whoever writes it, names the message and its byte.
      // Formatted in place: made for every message, a string of its own was most of what
      // a short command cost.
      char szTag[64];
      std::snprintf(szTag, sizeof(szTag), " (message %d at byte %d)", static_cast<int>(uMessage), iMessageStart);
      Morvek::IO::MVSetErrorLineTag(szTag, pThis->m_CScriptMap.Place(uMessage, iMessageStart).c_str());
      const unsigned int uErrorsBefore = Morvek::IO::MVTaggedErrorLines();
      pThis->m_bFollowOn = false;
      CMVString CRefusal;
      try {
        CMsg.Deserialize(pThis->m_pCommandStream, pThis->m_CContext.Get());
      } catch (const Morvek::Data::Serialization::CMVBufferOverflowException& e) {
        // The rest of the message is skipped already: refuse it and go on with the next.
        CRefusal = e.What();
        e.MarkLogged();
      }
      if (pLink && pLink->ConnectionEnded()) {
        // What a client that left sent of its last message is dropped, and the next client
        // starts with nothing of it.
        pLink->StartNextConnection();
        continue;
      }
      if (pThis->m_bDebug) MVLogLine(MV_LOG_DEBUG, "Processing '" + CMsg.m_CMsg + "'");
      if (pSeekable) CBar.Step();

      CEditorLock CLock(pThis->TakesEditorLock());
      if (!CRefusal.IsEmpty()) {
        pThis->m_CMessageBox.Show(CMVString(""), CRefusal, CMVString(""));
        MVLogLine(MV_LOG_ERROR, "Message refused: " + CRefusal);
        // An error of type 2 whatever was sent: in the sent message's own type the refusal
        // would read as that type's success (an argument's "OK" is type 3 too).
        CMsg.SetType(2);
        CMVString CText;
        CText.Format("FAILED: %s", CRefusal.c_str());
        CMsg.SetText(CText);
      } else if (pThis->IsMalformed(CMsg)) {
        // A script's message of no known type is damaged: said like a damaged pack, then passed.
        CMVString CText;
        CText.Format("Unknown message type '%d' msg: %s", static_cast<int>(CMsg.m_byType), CMsg.m_CMsg.c_str());
        MVLogLine(MV_LOG_ERROR, CText);
        if (!pThis->m_pReplyStream)
          pThis->m_CMessageBox.Show(CMVString("Zirbel.W32"),
                                    MVFormat("%s (message %d at byte %d)", CText.c_str(), static_cast<int>(uMessage),
                                             iMessageStart),
                                    CMVString("The script is damaged: this message is passed over."), 2);
      } else {
        pThis->Dispatch(CMsg);
      }
      CLock.Release();
      // One mistake however many lines it wrote; a follow-on of an earlier one is none.
      if (Morvek::IO::MVTaggedErrorLines() != uErrorsBefore && !pThis->m_bFollowOn) {
        pThis->m_CScriptMap.NoteError(uMessage);
        ++pThis->m_uMistakes;
      }

      if (pThis->m_pReplyStream) {
        if (!pThis->m_bAutoReply)
          pThis->m_bAutoReply = true;
        else
          CMsg.WriteTo(&CReplies, pThis->m_CContext.Get());
      }
    }
  } catch (const CMVException& e) {
    // A shutdown closes the socket under a blocked read on purpose: no box for that.
    if (pThis->m_bRunning) {
      // Where it gave up, so that a damaged script can be found and mended.
      CMVString CText;
      CText.Format("%s (message %d at byte %d)", e.What(), static_cast<int>(uMessage), iMessageStart);
      MVLogLine(MV_LOG_ERROR, CMVString("The commands stopped: ") + e.What());
      pThis->m_CScriptMap.NoteError(uMessage);
      ++pThis->m_uMistakes;
      e.MarkLogged();
      pThis->m_CMessageBox.Show(CMVString("Zirbel.W32"), CText,
                                CMVString("Listening thread has been terminated due to an exception."), 2);
      dwResult = 1;
    }
  }
  Morvek::IO::MVSetErrorLineTag(CMVString(""));
  // The program file stays mapped: the dispatcher reads the data pack from it until the end.
  pThis->m_bScriptRunning = false;
  return dwResult;
}

bool CZirbel::IsMalformed(const CMVMessage& CMsg) const {
  if (CMsg.m_byType >= 1 && CMsg.m_byType <= 3) return false;
  // Over the link the message is echoed as it came (Dispatch); its size says whether it was empty.
  if (m_pReplyStream) return false;
  // In a script every size but the first reads as 0 (the NUL before it): only a message with
  // nothing in it is the empty one at the end.
  return CMsg.m_iSize != 0 || CMsg.m_byType != 0 || !CMsg.m_CMsg.IsEmpty();
}

void CZirbel::Dispatch(CMVMessage& CMsg) {
  switch (CMsg.m_byType) {
    case 1: {
      Morvek::Data::CMVMap<CMVString, int>::Iterator it = m_CCommands.Find(CMsg.m_CMsg);
      if (it == m_CCommands.End()) {
        CMVString CText;
        CText.Format("Unrecognized command '%o'", static_cast<const Morvek::Data::IObject*>(&CMsg.m_CMsg));
        CMsg.SetText(CText);
        break;
      }
      const _sCommand& CRow = s_CCommands[it->value];
      const CMVString CCommand(CMsg.m_CMsg);
      if (PassedOverInReplay(CCommand, CRow.m_CSyntax.m_uArguments)) {
        CMsg.SetText(CMVString("OK"));
        break;
      }
      // Only while a frame has left an entity out: the arguments decide whom a command touches.
      const bool bFaults = !m_CFrameFaults.IsEmpty();
      Morvek::Data::CMVStack<CMVString> CArgumentsBefore;
      if (bFaults) CArgumentsBefore = m_CArguments;
      const int iWrittenBefore = m_pReplyStream ? m_pReplyStream->GetBytesWritten() : 0;
      const unsigned int uRecordsBefore = m_CFrameFaults.RecordCount();
      try {
        m_CFailureDetail = "";
        if (CRow.m_CSyntax.m_uFlags & zirbel::kRefusesNoNumber) CheckNumberArguments(CRow.m_CSyntax);
        (this->*(CRow.m_pfnHandler))(CMsg);
        CMsg.SetText(CMVString("OK"));
      } catch (const CMVException& e) {
        m_CMessageBox.Show(CMVString(""), CMVString(e.What()), CMVString(""));
        m_bAutoReply = true;
        CMVString CText;
        CText.Format("FAILED: %s", e.What());
        CMsg.SetText(CText);
        // The reply keeps the text as it is; the line says what the text leaves out.
        MVLogLine(MV_LOG_ERROR, CCommand + " failed: '" + e.What() + "'" + m_CFailureDetail);
        e.MarkLogged();
        break;
      }
      if (CRow.m_CSyntax.m_uFlags & zirbel::kAnswersWithFrameFaults) {
        // The frame just drawn is this command's work: what failed in it is its answer.
        const CMVString CFrameReport = m_CFrameFaults.TakeReportsSince(uRecordsBefore);
        if (!CFrameReport.IsEmpty()) {
          CMVString CText;
          CText.Format("FAILED: %s", CFrameReport.c_str());
          CMsg.SetText(CText);
        }
        break;
      }
      if (!bFaults) break;
      // The parameter commands act on the selected entity without naming it.
      const bool bUsesSelection = (CRow.m_CSyntax.m_uFlags & zirbel::kActsOnSelection) != 0;
      const CMVString CReport = m_CFrameFaults.Touch(TakenArguments(CArgumentsBefore, m_CArguments.Size()),
                                                     bUsesSelection ? m_pSelectedEntity : nullptr);
      // The report takes the place of a plain "OK" only: a command's own answer is never lost.
      const bool bAnsweredItself =
          !m_bAutoReply || (m_pReplyStream && m_pReplyStream->GetBytesWritten() != iWrittenBefore);
      if (!CReport.IsEmpty() && !bAnsweredItself) {
        CMVString CText;
        CText.Format("FAILED: %s", CReport.c_str());
        CMsg.SetText(CText);
      }
      break;
    }
    case 2:
      // Shown by the script's first run; its replay makes entities only.
      if (!m_bReplaying) m_CMessageBox.Show(CMVString("Message"), CMsg.m_CMsg);
      CMsg.SetText(CMVString("OK"));
      break;
    case 3:
      m_CArguments.Push(CMsg.m_CMsg);
      CMsg.SetText(CMVString("OK"));
      break;
    default:
      // An empty message (the end of a script, a NUL after its last message) is passed over.
      if (CMsg.m_iSize != 0)
        MVLogLine(MV_LOG_ERROR,
                  MVFormat("Unknown message type '%d' msg: %s", static_cast<int>(CMsg.m_byType), CMsg.m_CMsg.c_str()));
      break;
  }
}
