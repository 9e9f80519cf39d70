// In-process harness of the editor tests: a player whose interpreter reads the editor's
// messages from memory (a stream that cannot seek, like the editor's socket) and writes its
// replies into a capture, with "__global__" and "$global" as Run builds them. The plug-in list
// starts empty (the built-in plug-in is tested with its own code) and the plug-in directory is
// the test plug-in's.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "demosys/MVComplex.h"
#include "framework/common/MVLog.h"
#include "framework/io/MVIStream.h"
#include "player/GlobalModifier.h"
#include "player/Zirbel.h"
#include "tests/support/CaptureStream.h"
#include "tests/support/ZirbelTestAccess.h"

namespace editortest {

// Messages as the editor writes them: "<size>;<type>;<text>;".
inline int DigitsOf(long long value) { return static_cast<int>(std::to_string(value).size()); }
inline std::string Encode(int iType, const std::string& CText) {
  return std::to_string(Morvek::Data::CMVMessage::ComputeSize(static_cast<unsigned int>(CText.size()), iType)) + ";" +
         std::to_string(iType) + ";" + CText + ";";
}
inline std::string Arg(const std::string& CText) { return Encode(3, CText); }
inline std::string Cmd(const std::string& CName) { return Encode(1, CName); }
// A command with its arguments in the order the handler pops them (the last is pushed first).
inline std::string Command(const std::string& CName, std::initializer_list<std::string> CArgs = {}) {
  std::string CBytes;
  std::vector<std::string> CList(CArgs);
  for (size_t i = CList.size(); i-- > 0;) CBytes += Arg(CList[i]);
  return CBytes + Cmd(CName);
}

struct Reply {
  int m_iType;
  std::string m_CText;
  bool operator==(const Reply& other) const { return m_iType == other.m_iType && m_CText == other.m_CText; }
};
inline std::ostream& operator<<(std::ostream& os, const Reply& CReply) {
  return os << "{" << CReply.m_iType << ", \"" << CReply.m_CText << "\"}";
}
// The replies a run caused, in the order they were sent.
typedef std::vector<Reply> Replies;

// Splits the player's output by the size fields (texts sent to the editor may hold ";").
inline std::vector<Reply> ParseReplies(const std::string& CBytes) {
  std::vector<Reply> CReplies;
  size_t uPos = 0;
  while (uPos < CBytes.size()) {
    const size_t uSize = CBytes.find(';', uPos);
    const size_t uType = uSize == std::string::npos ? uSize : CBytes.find(';', uSize + 1);
    if (uType == std::string::npos) {
      ADD_FAILURE() << "unterminated reply at " << uPos;
      break;
    }
    const long long iSize = std::stoll(CBytes.substr(uPos, uSize - uPos));
    const int iType = std::stoi(CBytes.substr(uSize + 1, uType - uSize - 1));
    const long long iLength = iSize - DigitsOf(iSize) - DigitsOf(iType);
    const size_t uText = uType + 1;
    if (iLength < 0 || uText + static_cast<size_t>(iLength) >= CBytes.size() ||
        CBytes[uText + static_cast<size_t>(iLength)] != ';') {
      ADD_FAILURE() << "reply size " << iSize << " does not fit its text at " << uPos;
      break;
    }
    CReplies.push_back({iType, CBytes.substr(uText, static_cast<size_t>(iLength))});
    uPos = uText + static_cast<size_t>(iLength) + 1;
  }
  return CReplies;
}

// Bytes from memory, read like a socket: no seeking, the end reported once all is read.
class CFeedStream : public Morvek::IO::CMVIStream<char> {
 public:
  explicit CFeedStream(std::string CBytes) : m_CBytes(std::move(CBytes)) { m_bEOS = m_CBytes.empty(); }
  void Open(const Morvek::Data::CMVString&) override {}
  void Close() override {}
  int Read(char* pBuffer, int iCount) override {
    const size_t uCount = std::min(static_cast<size_t>(iCount), m_CBytes.size() - m_uPos);
    std::memcpy(pBuffer, m_CBytes.data() + m_uPos, uCount);
    m_uPos += uCount;
    m_iBytesRead += static_cast<int>(uCount);
    m_bEOS = m_uPos >= m_CBytes.size();
    return static_cast<int>(uCount);
  }

 private:
  std::string m_CBytes;
  size_t m_uPos = 0;
};

// Keeps what the log's error channel receives while the harness lives. The log keeps its
// stream until exit and writes its last lines then, so the text is never destroyed.
inline std::string& ErrorLogText() {
  static std::string* s_pText = new std::string();
  return *s_pText;
}
class CErrorSink : public Morvek::IO::CMVOStream<char> {
 public:
  void Close() override {}
  int Write(const char* pData, int iCount) override {
    ErrorLogText().append(pData, static_cast<size_t>(iCount));
    return iCount;
  }
};
inline Morvek::Common::CMVSmartPtr<Morvek::IO::IMVOStream<char>> ErrorSinkFactory() {
  return Morvek::Common::CMVSmartPtr<Morvek::IO::IMVOStream<char>>(new CErrorSink());
}

inline std::string PluginDir(const char* pszName) { return std::string(MV_TEST_PLUGIN_ROOT) + "/" + pszName; }

class CEditorHarness {
 public:
  explicit CEditorHarness(bool bReplies = true) {
    m_CGlobal.SetName("$global");
    m_CGlobal.m_pPlayer = &m_CPlayer;
    m_CGlobalComplex.SetName("__global__");
    m_CGlobalComplex.AddEntity(&m_CGlobal);
    m_CGlobalComplex.UpdateEvaluationOrder();
    CZirbelTestAccess::AddRunComplex(m_CPlayer, &m_CGlobalComplex);
    CZirbelTestAccess::ForgetPlugins(m_CPlayer);
    CZirbelTestAccess::SetPluginDirectory(m_CPlayer, PluginDir("good"));
    if (bReplies) CZirbelTestAccess::UseReplyStream(m_CPlayer, &m_CReplies);
    ErrorLogText().clear();
    m_pfnOldErrorFactory = Morvek::IO::CMVLog::GetInstance().SetErrorFactory(&ErrorSinkFactory);
  }
  ~CEditorHarness() {
    // As Run does before it returns: "__global__" is not the player's to delete.
    CZirbelTestAccess::RemoveComplex(m_CPlayer, &m_CGlobalComplex);
    Morvek::IO::CMVLog::GetInstance().SetErrorFactory(m_pfnOldErrorFactory);
  }

  // Runs the messages through the interpreter; the replies they caused.
  std::vector<Reply> Run(const std::string& CBytes) {
    CFeedStream CFeed(CBytes);
    CZirbelTestAccess::UseCommandStream(m_CPlayer, &CFeed);
    CZirbelTestAccess::SetRunning(m_CPlayer, true);
    const size_t uBefore = m_CReplies.m_CBytes.size();
    CZirbel::Listen(&m_CPlayer);
    CZirbelTestAccess::UseCommandStream(m_CPlayer, nullptr);
    return ParseReplies(m_CReplies.m_CBytes.substr(uBefore));
  }
  // The replies of a command after its arguments' "OK"s (which are checked).
  std::vector<Reply> Do(const std::string& CName, std::initializer_list<std::string> CArgs = {}) {
    std::vector<Reply> CReplies = Run(Command(CName, CArgs));
    size_t uArgs = CArgs.size();
    for (size_t i = 0; i < uArgs && i < CReplies.size(); ++i)
      EXPECT_EQ((Reply{3, "OK"}), CReplies[i]) << "argument " << i << " of " << CName;
    if (CReplies.size() < uArgs) return {};
    return std::vector<Reply>(CReplies.begin() + static_cast<long>(uArgs), CReplies.end());
  }
  // Loads the test plug-in without showing its report.
  void LoadTestPlugin() {
    Morvek::IO::IMVOStream<char>* pReplies = CZirbelTestAccess::UseReplyStream(m_CPlayer, nullptr);
    m_CPlayer.LoadPlugins();
    CZirbelTestAccess::UseReplyStream(m_CPlayer, pReplies);
  }
  Morvek::DemoSys::CMVComplex* Complex(const char* pszName) { return m_CPlayer.GetComplexByName(pszName); }
  unsigned int ArgumentCount() { return CZirbelTestAccess::ArgumentCount(m_CPlayer); }

  // Declared so that the player goes first and the replies last.
  CCaptureStream m_CReplies;
  CGlobalModifier m_CGlobal;
  Morvek::DemoSys::CMVComplex m_CGlobalComplex;
  CZirbel m_CPlayer;

 private:
  Morvek::IO::MVLogStreamFactory m_pfnOldErrorFactory;
};

}  // namespace editortest
