// What the window, message-box and picture tests share: the log's channels caught in
// strings, the program's resources registered, headless windows, and a per-test reset.
//
// The tests never reset the layer's UI tables (platform::testing::ResetUi): that would drop
// the window class, which CMVWindow registers once per process, and every later window of
// the same run would fail. Each test cleans up its own windows instead, and reads the box
// records as what was added since its start.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "framework/common/MVLog.h"
#include "framework/common/MVSmartPtr.h"
#include "framework/common/MVSystemInfo.h"
#include "framework/io/MVOStream.h"
#include "platform/testing/Testing.h"
#include "platform/testing/UiTesting.h"
#include "resources/Resources.h"

namespace guitest {

inline std::string& DebugLog() {
  static std::string s_CText;
  return s_CText;
}
inline std::string& ErrorLog() {
  static std::string s_CText;
  return s_CText;
}

// Appends to a string that outlives the log, so the log may delete the stream at exit.
class CStringSink : public Morvek::IO::CMVOStream<char> {
 public:
  explicit CStringSink(std::string* pTarget) : m_pTarget(pTarget) {}
  void Close() override {}
  int Write(const char* pData, int iCount) override {
    if (iCount > 0) m_pTarget->append(pData, static_cast<size_t>(iCount));
    return iCount;
  }

 private:
  std::string* m_pTarget;
};

inline Morvek::Common::CMVSmartPtr<Morvek::IO::IMVOStream<char>> DebugSink() {
  return Morvek::Common::CMVSmartPtr<Morvek::IO::IMVOStream<char>>(new CStringSink(&DebugLog()));
}
inline Morvek::Common::CMVSmartPtr<Morvek::IO::IMVOStream<char>> ErrorSink() {
  return Morvek::Common::CMVSmartPtr<Morvek::IO::IMVOStream<char>>(new CStringSink(&ErrorLog()));
}

// The log's channels go to the strings above (set once per process, before any use).
inline void CaptureLog() {
  static const bool s_bDone = [] {
    // The strings first: they must outlive the log, which writes its end lines at exit.
    DebugLog();
    ErrorLog();
    Morvek::IO::CMVLog& CLog = Morvek::IO::CMVLog::GetInstance();
    CLog.SetErrorFactory(ErrorSink);
    CLog.EnableDebugFile();  // ends a debug channel that might be open already
    CLog.SetDebugFactory(DebugSink);
    CLog.SetInfoFactory(Morvek::IO::MVDiscardingFactory);
    return true;
  }();
  (void)s_bDone;
  DebugLog().clear();
  ErrorLog().clear();
}

inline bool EndsWith(const std::string& CText, const std::string& CEnd) {
  return CText.size() >= CEnd.size() && CText.compare(CText.size() - CEnd.size(), CEnd.size(), CEnd) == 0;
}

inline std::string SystemText(DWORD dwCode) {
  SetLastError(dwCode);
  return Morvek::Common::MVGetLastErrorString();
}

// Message boxes shown since the fixture began.
class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CaptureLog();
    ASSERT_TRUE(MVRegisterProgramResources());
    platform::testing::ForceHeadlessWindows(true);
    m_uBoxesBefore = platform::testing::MessageBoxes().size();
    m_uDialogsBefore = platform::testing::Dialogs().size();
  }
  void TearDown() override {
    platform::testing::SetKeyDown(VK_ESCAPE, false);
    GetAsyncKeyState(VK_ESCAPE);  // forget a press the test left behind
    // Quit requests and posts a test left behind must not reach the next test.
    MSG CMsg;
    while (PeekMessageA(&CMsg, nullptr, 0, 0, PM_REMOVE)) {
    }
  }

  std::vector<platform::testing::MessageBoxShown> NewBoxes() const {
    std::vector<platform::testing::MessageBoxShown> CAll = platform::testing::MessageBoxes();
    return std::vector<platform::testing::MessageBoxShown>(CAll.begin() + static_cast<std::ptrdiff_t>(m_uBoxesBefore),
                                                           CAll.end());
  }
  std::vector<platform::testing::DialogShown> NewDialogs() const {
    std::vector<platform::testing::DialogShown> CAll = platform::testing::Dialogs();
    return std::vector<platform::testing::DialogShown>(CAll.begin() + static_cast<std::ptrdiff_t>(m_uDialogsBefore),
                                                       CAll.end());
  }

  platform::testing::Scope m_CScope;
  size_t m_uBoxesBefore = 0;
  size_t m_uDialogsBefore = 0;
};

}  // namespace guitest
