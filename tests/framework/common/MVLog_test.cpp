// Log: channels opened on first use, start and end lines with the local time, the debug
// switch, the exceptions' lines, a log that is gone, cannot open its file or write to it,
// the line writers, two threads.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "framework/common/MVException.h"
#include "framework/common/MVLog.h"
#include "platform/testing/Testing.h"
#include "platform/testing/Win32Testing.h"
#include "tests/support/ScratchDir.h"

namespace {

using Morvek::Common::CMVSmartPtr;
using Morvek::Data::CMVString;
using Morvek::Data::Exceptions::CMVException;
using Morvek::Data::Exceptions::CMVFileNotFoundException;
using Morvek::IO::CMVLog;
using Morvek::IO::CMVOStream;
using Morvek::IO::IMVOStream;
using Morvek::IO::operator<<;

const char kStart[] = "*** Starting log at 12/14/2026 2:5:9 PM***\r\n";
const char kEnd[] = "*** End of log at 12/14/2026 2:5:9 PM***\r\n\r\n";

// Sinks that outlive the streams the log deletes: every write lands in one text, tagged.
std::string g_CSinks;
template <char cTag>
class CSinkStream : public CMVOStream<char> {
 public:
  void Close() override {}
  int Write(const char* pData, int iCount) override {
    g_CSinks += cTag;
    g_CSinks.append(pData, static_cast<size_t>(iCount));
    return iCount;
  }
};
template <char cTag>
CMVSmartPtr<IMVOStream<char>> SinkFactory() {
  return CMVSmartPtr<IMVOStream<char>>(new CSinkStream<cTag>());
}

class CMVLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::InjectLocalTime(2026, 12, 14, 14, 5, 9);
    g_CSinks.clear();
  }
  platform::testing::Scope m_CScope;
  CScratchDir m_CDir{true};  // the log files go to the current directory
};

TEST(MVFormatLogTimeStamp, MonthDayYearHourModuloTwelveUnpadded) {
  struct Case {
    WORD wYear, wMonth, wDay, wHour, wMinute, wSecond;
    const char* pszStamp;
  };
  const Case kCases[] = {
      {2026, 12, 14, 14, 5, 9, "12/14/2026 2:5:9 PM"},
      {2027, 3, 1, 12, 30, 5, "3/1/2027 0:30:5 PM"},  // noon shows hour 0
      {2027, 3, 1, 0, 0, 0, "3/1/2027 0:0:0 AM"},
      {2026, 12, 31, 23, 59, 59, "12/31/2026 11:59:59 PM"},  // the longest: 22 characters
      {2026, 1, 2, 11, 7, 8, "1/2/2026 11:7:8 AM"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszStamp);
    SYSTEMTIME CTime = {};
    CTime.wYear = c.wYear, CTime.wMonth = c.wMonth, CTime.wDay = c.wDay;
    CTime.wHour = c.wHour, CTime.wMinute = c.wMinute, CTime.wSecond = c.wSecond;
    EXPECT_STREQ(c.pszStamp, Morvek::IO::MVFormatLogTimeStamp(CTime).c_str());
  }
}

TEST_F(CMVLogTest, FilesAppendPerRunAndUnusedChannelsLeaveNone) {
  for (int iRun = 0; iRun < 2; ++iRun) {
    CMVLog CLog;
    *CLog.GetInfoStream() << "run " << iRun << "\r\n";
    CLog.GetDebugStream()->Write("discarded\r\n", 11);
  }
  EXPECT_EQ(std::string(kStart) + "run 0\r\n" + kEnd + kStart + "run 1\r\n" + kEnd, m_CDir.Read("Info.log"));
  EXPECT_FALSE(m_CDir.Exists("Error.log"));
  EXPECT_FALSE(m_CDir.Exists("Debug.log"));
}

TEST_F(CMVLogTest, ChannelsCloseInTheOrderInfoDebugError) {
  {
    CMVLog CLog;
    CLog.SetErrorFactory(&SinkFactory<'E'>);
    CLog.SetDebugFactory(&SinkFactory<'D'>);
    CLog.SetInfoFactory(&SinkFactory<'I'>);
    CLog.GetErrorStream();
    CLog.GetInfoStream();
    CLog.GetDebugStream();
    g_CSinks.clear();
  }
  // Each piece of the line is its own write: the tag shows which channel received it.
  const std::string CEnd = "*** End of log at \?12/14/2026 2:5:9 PM?***?\r\n?\r\n";
  std::string CExpected;
  for (char cTag : {'I', 'D', 'E'}) {
    std::string CLine = CEnd;
    for (char& c : CLine)
      if (c == '?') c = cTag;
    CExpected += cTag + CLine;
  }
  EXPECT_EQ(CExpected, g_CSinks);
}

TEST_F(CMVLogTest, DebugFileStartsAfterTheSwitchAndEarlierLinesAreLost) {
  {
    CMVLog CLog;
    CLog.GetDebugStream()->Write("before\r\n", 8);
    CLog.EnableDebugFile();  // the discarding channel ends (its end line goes nowhere)
    CLog.EnableDebugFile();  // not used in between: no line at all
    EXPECT_FALSE(m_CDir.Exists("Debug.log"));
    *CLog.GetDebugStream() << "after" << "\r\n";
    CLog.EnableDebugFile();  // used: ends Debug.log; the factory stays the file's
    *CLog.GetDebugStream() << "again" << "\r\n";
  }
  EXPECT_EQ(std::string(kStart) + "after\r\n" + kEnd + kStart + "again\r\n" + kEnd, m_CDir.Read("Debug.log"));
}

TEST_F(CMVLogTest, ExceptionsWriteTheirTextWhileTheLogLivesAndNothingAfter) {
  // What this log no longer takes goes to the process log: here into a sink.
  CMVLog::GetInstance().SetErrorFactory(&SinkFactory<'P'>, true);
  {
    CMVLog CLog;
    try {
      throw CMVException("Unrecognized command 'x'");
    } catch (const CMVException&) {
    }
  }
  const std::string CExpected = std::string(kStart) + "Unrecognized command 'x'\r\n" + kEnd;
  EXPECT_EQ(CExpected, m_CDir.Read("Error.log"));
  // The log is gone: an exception made now does not touch it.
  g_CSinks.clear();
  try {
    throw CMVException("ShutDown failed: Error 0x1");
  } catch (const CMVException&) {
  }
  EXPECT_EQ(CExpected, m_CDir.Read("Error.log"));
  EXPECT_NE(std::string::npos, g_CSinks.find("PShutDown failed: Error 0x1\r\n")) << g_CSinks;
  // The sink's text dies before the process log, which writes its end line at exit.
  CMVLog::GetInstance().SetErrorFactory(&Morvek::IO::MVDiscardingFactory, true);
}

// A thread's tag ends each of its error lines, exceptions' among them, and is counted; other
// threads' lines and the other channels are left alone; an exception its catcher marked as
// logged writes nothing.
TEST_F(CMVLogTest, ATagNamesTheThreadsErrorLinesAndAMarkedExceptionWritesNone) {
  using Morvek::IO::MVLogLine;
  CMVLog& CLog = CMVLog::GetInstance();
  const Morvek::IO::MVLogStreamFactory pfnError = CLog.SetErrorFactory(&SinkFactory<'E'>, true);
  const Morvek::IO::MVLogStreamFactory pfnInfo = CLog.SetInfoFactory(&SinkFactory<'I'>, true);
  CLog.GetErrorStream();
  CLog.GetInfoStream();
  g_CSinks.clear();
  const unsigned int uBefore = Morvek::IO::MVTaggedErrorLines();
  Morvek::IO::MVSetErrorLineTag(CMVString(" (message 3 at byte 40)"));
  MVLogLine(Morvek::IO::MV_LOG_ERROR, "Error: one");
  MVLogLine(Morvek::IO::MV_LOG_INFO, "info");
  try {
    throw CMVException("two");
  } catch (const CMVException&) {
  }
  try {
    throw CMVException("said by its catcher");
  } catch (const CMVException& e) {
    e.MarkLogged();
  }
  std::thread([] { MVLogLine(Morvek::IO::MV_LOG_ERROR, "other thread"); }).join();
  Morvek::IO::MVSetErrorLineTag(CMVString(""));
  MVLogLine(Morvek::IO::MV_LOG_ERROR, "untagged");
  EXPECT_EQ(2u, Morvek::IO::MVTaggedErrorLines() - uBefore);
  EXPECT_EQ("EError: one (message 3 at byte 40)\r\nIinfo\r\nEtwo (message 3 at byte 40)\r\nEother thread\r\nEuntagged\r\n",
            g_CSinks);
  CLog.SetErrorFactory(pfnError, true);
  CLog.SetInfoFactory(pfnInfo, true);
}

// A prefix with the tag starts each tagged line once, also a line written in pieces; a line
// the error channel drops, its file held by another program, is counted all the same.
TEST_F(CMVLogTest, APrefixStartsEachTaggedLineAndDroppedLinesStillCount) {
  CMVLog& CLog = CMVLog::GetInstance();
  const Morvek::IO::MVLogStreamFactory pfnError = CLog.SetErrorFactory(&SinkFactory<'E'>, true);
  CLog.GetErrorStream();
  g_CSinks.clear();
  const unsigned int uBefore = Morvek::IO::MVTaggedErrorLines();
  Morvek::IO::MVSetErrorLineTag(CMVString(" (message 3 at byte 40)"), CMVString("hello.src:7: "));
  Morvek::IO::MVLogLine(Morvek::IO::MV_LOG_ERROR, "one");
  *CLog.GetErrorStream() << "Handle '" << "x" << "' can not be used!" << "\r\n";
  Morvek::IO::MVSetErrorLineTag(CMVString(""));
  EXPECT_EQ("Ehello.src:7: one (message 3 at byte 40)\r\nEhello.src:7: Handle 'ExE' can not be used!E (message 3 at byte 40)\r\n",
            g_CSinks);
  CLog.SetErrorFactory(pfnError, true);

  // Another player in this folder holds the file: said in plain words, the line counted.
  const unsigned int uDroppedBefore = Morvek::IO::MVDroppedErrorLines();
  HANDLE hHeld = CreateFileA("Error.log", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, hHeld);
  {
    CMVLog COther;
    ::testing::internal::CaptureStderr();
    Morvek::IO::MVSetErrorLineTag(CMVString(" (message 4 at byte 50)"));
    *COther.GetErrorStream() << "lost" << "\r\n";
    Morvek::IO::MVSetErrorLineTag(CMVString(""));
    EXPECT_EQ("Cannot write the log: 'Error.log' is kept open by another program (another player started in this "
              "folder?), and only one may write it. Going on without it.\n",
              ::testing::internal::GetCapturedStderr());
  }
  CloseHandle(hHeld);
  EXPECT_EQ(3u, Morvek::IO::MVTaggedErrorLines() - uBefore);
  EXPECT_EQ(1u, Morvek::IO::MVDroppedErrorLines() - uDroppedBefore);
}

// A log that cannot be written says so once on standard error and otherwise goes on as if
// nothing happened: no exception reaches the caller, lines are dropped, and a later use of
// the channel opens the file once it can.
TEST_F(CMVLogTest, AFileThatCannotBeOpenedIsReportedOnceAndTriedAgain) {
  ASSERT_EQ(0, ::mkdir((m_CDir / "Error.log").c_str(), 0700));  // a directory cannot be opened
  CMVLog CLog;
  ::testing::internal::CaptureStderr();
  try {
    throw CMVException("lost line");  // its destructor cannot open the file: no crash
  } catch (const CMVException&) {
  }
  EXPECT_NO_THROW(*CLog.GetErrorStream() << "lost too" << "\r\n");
  const std::string CWarnings = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(1u, static_cast<size_t>(std::count(CWarnings.begin(), CWarnings.end(), '\n'))) << CWarnings;
  EXPECT_NE(std::string::npos, CWarnings.find("Cannot write the log: ")) << CWarnings;
  EXPECT_NE(std::string::npos, CWarnings.find("Filename: 'Error.log'")) << CWarnings;
  ASSERT_EQ(0, ::rmdir((m_CDir / "Error.log").c_str()));
  *CLog.GetErrorStream() << "kept" << "\r\n";
  EXPECT_EQ(std::string(kStart) + "kept\r\n", m_CDir.Read("Error.log"));
}

// A log file name that is a planted symbolic link is refused, not followed: the file it
// points to keeps what it holds.
TEST_F(CMVLogTest, ALinkInPlaceOfALogFileIsRefused) {
  m_CDir.Write("victim", "keep");
  for (const char* pszLog : {"Error.log", "Info.log", "Debug.log"}) {
    SCOPED_TRACE(pszLog);
    ASSERT_EQ(0, ::symlink((m_CDir / "victim").c_str(), (m_CDir / pszLog).c_str()));
  }
  ::testing::internal::CaptureStderr();
  {
    CMVLog CLog;
    CLog.EnableDebugFile();
    *CLog.GetErrorStream() << "e" << "\r\n";
    *CLog.GetInfoStream() << "i" << "\r\n";
    *CLog.GetDebugStream() << "d" << "\r\n";
  }
  const std::string CWarnings = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ("keep", m_CDir.Read("victim"));
  EXPECT_NE(std::string::npos, CWarnings.find("The file cannot be accessed by the system.")) << CWarnings;
}

// The logs stay in the folder they were pinned to when the current directory moves.
TEST_F(CMVLogTest, LogFilesStayInTheirFolderWhenTheCurrentDirectoryMoves) {
  ASSERT_EQ(0, ::mkdir((m_CDir / "elsewhere").c_str(), 0700));
  Morvek::IO::MVSetLogFolder(CMVString(m_CDir.Path().c_str()));
  ASSERT_EQ(0, ::chdir((m_CDir / "elsewhere").c_str()));
  {
    CMVLog CLog;
    *CLog.GetErrorStream() << "e" << "\r\n";
    *CLog.GetInfoStream() << "i" << "\r\n";
  }
  Morvek::IO::MVSetLogFolder(CMVString());
  ASSERT_EQ(0, ::chdir(m_CDir.Path().c_str()));
  EXPECT_EQ(std::string(kStart) + "e\r\n" + kEnd, m_CDir.Read("Error.log"));
  EXPECT_EQ(std::string(kStart) + "i\r\n" + kEnd, m_CDir.Read("Info.log"));
  EXPECT_FALSE(m_CDir.Exists("elsewhere/Error.log"));
  EXPECT_FALSE(m_CDir.Exists("elsewhere/Info.log"));
}

// A channel that cannot be opened (another player holds Debug.log) is said once in the error
// channel, however many lines it drops, and again only after it opened.
TEST_F(CMVLogTest, AChannelThatCannotBeOpenedIsSaidOnceInTheErrorChannel) {
  ASSERT_EQ(0, ::mkdir((m_CDir / "Debug.log").c_str(), 0700));
  CMVLog CLog;
  CLog.SetErrorFactory(&SinkFactory<'E'>);
  CLog.EnableDebugFile();
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 5; ++i) *CLog.GetDebugStream() << "line " << i << "\r\n";
  ::testing::internal::GetCapturedStderr();
  const std::string CLine = "ECannot open a log: Access is denied. Filename: 'Debug.log'\r\n";
  EXPECT_NE(std::string::npos, g_CSinks.find(CLine)) << g_CSinks;
  EXPECT_EQ(g_CSinks.find("Filename: 'Debug.log'"), g_CSinks.rfind("Filename: 'Debug.log'")) << g_CSinks;
  // Once it opens, a later failure is said again.
  ASSERT_EQ(0, ::rmdir((m_CDir / "Debug.log").c_str()));
  *CLog.GetDebugStream() << "kept" << "\r\n";
  EXPECT_EQ(std::string(kStart) + "kept\r\n", m_CDir.Read("Debug.log"));
}

// A stream whose writes fail as on a full disk.
class CFullDiskStream : public CMVOStream<char> {
 public:
  void Close() override {}
  int Write(const char*, int) override { throw CMVException("Error writing to file 'Info.log' : 'No space left on device'"); }
};
CMVSmartPtr<IMVOStream<char>> FullDiskFactory() { return CMVSmartPtr<IMVOStream<char>>(new CFullDiskStream()); }

TEST_F(CMVLogTest, AWriteThatFailsIsDroppedAndReportedOnce) {
  CMVLog CLog;
  CLog.SetInfoFactory(&FullDiskFactory);
  CLog.SetErrorFactory(&SinkFactory<'E'>);
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) EXPECT_NO_THROW(*CLog.GetInfoStream() << "line " << i << "\r\n");
  const std::string CWarnings = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ("Cannot write the log: Error writing to file 'Info.log' : 'No space left on device'. Going on without it.\n",
            CWarnings);
  // Each failed write is an error of its own, and the error channel still works.
  EXPECT_NE(std::string::npos, g_CSinks.find("EError writing to file 'Info.log'")) << g_CSinks;
}

// A stream that fails in a way the log's channels do not catch themselves.
class CBrokenStream : public CMVOStream<char> {
 public:
  void Close() override {}
  int Write(const char*, int) override { throw std::runtime_error("broken stream"); }
};
CMVSmartPtr<IMVOStream<char>> BrokenFactory() { return CMVSmartPtr<IMVOStream<char>>(new CBrokenStream()); }

// The line writers put each text on its own channel of the process log in one write (the
// tag appears once per text), MVLogLine with "\r\n", MVLogText as given; an empty text
// writes nothing, and whatever the channel's stream throws stays inside the writer.
TEST_F(CMVLogTest, LineWritersWriteEachTextInOnePieceAndNeverThrow) {
  using Morvek::IO::MVLogLine;
  using Morvek::IO::MVLogText;
  CMVLog& CLog = CMVLog::GetInstance();
  const Morvek::IO::MVLogStreamFactory pfnError = CLog.SetErrorFactory(&SinkFactory<'E'>, true);
  const Morvek::IO::MVLogStreamFactory pfnDebug = CLog.SetDebugFactory(&SinkFactory<'D'>, true);
  const Morvek::IO::MVLogStreamFactory pfnInfo = CLog.SetInfoFactory(&SinkFactory<'I'>, true);
  CLog.GetErrorStream();  // the start lines are not what this test looks at
  CLog.GetDebugStream();
  CLog.GetInfoStream();
  g_CSinks.clear();
  MVLogLine(Morvek::IO::MV_LOG_ERROR, "draw failed");
  MVLogText(Morvek::IO::MV_LOG_DEBUG, "as given\n");
  MVLogLine(Morvek::IO::MV_LOG_INFO, "");
  MVLogText(Morvek::IO::MV_LOG_INFO, "");
  MVLogText(Morvek::IO::MV_LOG_INFO, CMVString("part"));
  EXPECT_EQ("Edraw failed\r\nDas given\nI\r\nIpart", g_CSinks);

  CLog.SetErrorFactory(&BrokenFactory, true);
  EXPECT_NO_THROW(MVLogLine(Morvek::IO::MV_LOG_ERROR, "lost"));
  EXPECT_NO_THROW(MVLogText(Morvek::IO::MV_LOG_ERROR, "lost\r\n"));

  CLog.SetErrorFactory(pfnError, true);
  CLog.SetDebugFactory(pfnDebug, true);
  CLog.SetInfoFactory(pfnInfo, true);
}

// The process log, in a process of its own: the first exception of the run creates
// "Error.log" with its start line although nothing used the log before, and an exception
// that dies after the log was destroyed at exit writes nothing (no second start line).
const char kChildDir[] = "MV_LOG_PROCESS_TEST_DIR";  // the parent's folder, for the child
struct CLateException {
  ~CLateException() {
    try {
      throw CMVException("after the log");
    } catch (const CMVException&) {
    }
  }
};

TEST(CMVLogProcessDeathTest, TheFirstExceptionStartsErrorLogAndNoneWritesOnceItIsGone) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: no log built yet
  std::unique_ptr<CScratchDir> pDir;
  if (!std::getenv(kChildDir)) {
    pDir.reset(new CScratchDir());
    ::setenv(kChildDir, pDir->Path().c_str(), 1);
  }
  EXPECT_EXIT(
      {
        if (::chdir(std::getenv(kChildDir)) != 0) std::exit(2);
        static CLateException s_CLate;  // built before the log, so destroyed after it
        try {
          throw CMVException("first failure");
        } catch (const CMVException&) {
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  ::unsetenv(kChildDir);
  ASSERT_TRUE(pDir);
  const std::string CLog = pDir->Read("Error.log");
  const size_t uLine = CLog.find("***\r\nfirst failure\r\n*** End of log at ");
  EXPECT_EQ(0u, CLog.find("*** Starting log at ")) << CLog;
  EXPECT_NE(std::string::npos, uLine) << CLog;
  EXPECT_EQ(std::string::npos, CLog.find("after the log")) << CLog;
  EXPECT_EQ(CLog.rfind("*** Starting log at "), 0u) << CLog;
  EXPECT_EQ("***\r\n\r\n", CLog.substr(CLog.size() < 7 ? 0 : CLog.size() - 7)) << CLog;
}

TEST_F(CMVLogTest, TwoThreadsLoggingAtOnceLoseNothing) {
  const int kLines = 2000;
  {
    CMVLog CLog;
    auto Writer = [&CLog](char cName) {
      for (int i = 0; i < kLines; ++i) {
        const std::string CLine = std::string(1, cName) + std::to_string(i) + "\r\n";
        CLog.GetInfoStream()->Write(CLine.data(), static_cast<int>(CLine.size()));
        if (i % 100 == 0) {
          try {
            throw CMVException(CMVString(std::string(1, cName).c_str()));
          } catch (const CMVException&) {
          }
        }
      }
    };
    std::thread CA(Writer, 'A'), CB(Writer, 'B');
    CA.join();
    CB.join();
  }
  const std::string CInfo = m_CDir.Read("Info.log");
  ASSERT_EQ(0u, CInfo.find(kStart));
  std::vector<int> CNext = {0, 0};
  size_t uPos = sizeof(kStart) - 1;
  while (uPos < CInfo.size() && CInfo[uPos] != '*') {
    const size_t uEnd = CInfo.find("\r\n", uPos);
    ASSERT_NE(std::string::npos, uEnd);
    const std::string CLine = CInfo.substr(uPos, uEnd - uPos);
    ASSERT_TRUE(CLine[0] == 'A' || CLine[0] == 'B') << CLine;
    int& iNext = CNext[CLine[0] - 'A'];
    ASSERT_EQ(std::to_string(iNext), CLine.substr(1)) << "torn or lost line";
    ++iNext;
    uPos = uEnd + 2;
  }
  EXPECT_EQ(kLines, CNext[0]);
  EXPECT_EQ(kLines, CNext[1]);
  EXPECT_EQ(kEnd, CInfo.substr(uPos));
  const std::string CError = m_CDir.Read("Error.log");
  std::string CErrorLines = CError.substr(sizeof(kStart) - 1, CError.size() - (sizeof(kStart) - 1) - (sizeof(kEnd) - 1));
  int iA = 0, iB = 0;
  for (size_t i = 0; i < CErrorLines.size(); i += 3) {
    ASSERT_EQ("\r\n", CErrorLines.substr(i + 1, 2));  // every exception's line whole
    (CErrorLines[i] == 'A' ? iA : iB)++;
  }
  EXPECT_EQ(kLines / 100, iA);
  EXPECT_EQ(kLines / 100, iB);
}

}  // namespace
