// Exceptions and the structured-exception translator.
#include "framework/common/MVException.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "framework/common/MVEHTranslator.h"
#include "framework/common/MVString.h"
#include "platform/testing/Testing.h"
#include "platform/testing/Win32Testing.h"
#include "tests/support/NonCallExceptions.h"

using Morvek::Data::CMVString;
using Morvek::Data::Exceptions::CMVEHTranslator;
using Morvek::Data::Exceptions::CMVException;
using Morvek::Data::Exceptions::CMVFileNotFoundException;
using Morvek::Data::Exceptions::CMVStructuredException;
using Morvek::Data::Exceptions::MVSetErrorLogWriter;

namespace {

std::string g_CErrorLog;
void CaptureWriter(const char* pData, unsigned int uLength) { g_CErrorLog.append(pData, uLength); }

// Installs the capturing writer for one test.
struct ErrorLogCapture {
  ErrorLogCapture() {
    g_CErrorLog.clear();
    m_pfnPrevious = MVSetErrorLogWriter(&CaptureWriter);
  }
  ~ErrorLogCapture() { MVSetErrorLogWriter(m_pfnPrevious); }
  Morvek::Data::Exceptions::MVErrorLogWriter m_pfnPrevious;
};

}  // namespace

TEST(CMVException, ConstructorTexts) {
  EXPECT_STREQ("An exception of type 'Generic MV-Exception' has been thrown!", CMVException().What());
  EXPECT_STREQ("Generic MV-Exception", CMVException("x").GetTypeName());
  EXPECT_STREQ("from a string", CMVException(CMVString("from a string")).What());
  CMVFileNotFoundException notFound(CMVString("demo\\tex.jpg"), CMVString("The system cannot find the file."));
  EXPECT_STREQ("The system cannot find the file. Filename: 'demo\\tex.jpg'", notFound.What());
  EXPECT_STREQ("file not found exception", notFound.GetTypeName());
  EXPECT_STREQ("demo\\tex.jpg", notFound.GetFileName().c_str());
  CMVFileNotFoundException copy(notFound);
  EXPECT_STREQ(notFound.What(), copy.What());
  EXPECT_NE(notFound.What(), copy.What());  // each owns its text
}

TEST(CMVException, DestructionWritesTheMessageLine) {
  ErrorLogCapture capture;
  try {
    throw CMVException("first");
  } catch (const CMVException& e) {
    EXPECT_STREQ("first", e.What());
  }
  EXPECT_EQ("first\r\n", g_CErrorLog);
  g_CErrorLog.clear();
  { CMVException empty(""); }
  EXPECT_EQ("\r\n", g_CErrorLog);
  g_CErrorLog.clear();
  {
    CMVException a("twice");
    CMVException b(a);
    CMVException c("other");
    c = a;  // Assign: the message only
    EXPECT_STREQ("twice", c.What());
  }
  EXPECT_EQ("twice\r\ntwice\r\ntwice\r\n", g_CErrorLog);
}

namespace {
int g_iNestedWrites = 0;
void ThrowingWriter(const char*, unsigned int) {
  ++g_iNestedWrites;
  // The log's file cannot be opened: its own exception dies inside this destructor.
  throw CMVFileNotFoundException(CMVString("Error.log"), CMVString("sharing violation"));
}
}  // namespace

TEST(CMVException, AFailingWriterNeitherEscapesNorRecurses) {
  g_iNestedWrites = 0;
  Morvek::Data::Exceptions::MVErrorLogWriter pfnPrevious = MVSetErrorLogWriter(&ThrowingWriter);
  EXPECT_NO_FATAL_FAILURE({ CMVException e("lost"); });
  MVSetErrorLogWriter(pfnPrevious);
  EXPECT_EQ(1, g_iNestedWrites);
}

TEST(CMVStructuredException, TextsFromTheCodeTable) {
  struct CodeCase { uint32_t code; const char* name; };
  const CodeCase kCases[] = {{0xC0000005u, "access violation"}, {0xC0000094u, "integer divide by zero"},
                             {0xC0000090u, "invalid operation"}, {0xC00000FDu, "stack overflow"},
                             {0x80000003u, "breakpoint"}, {0x12345678u, "<unkown>"}};
  for (const CodeCase& c : kCases) {
    SCOPED_TRACE(c.name);
    EXCEPTION_RECORD record = {};
    record.ExceptionCode = c.code;
    record.ExceptionAddress = reinterpret_cast<void*>(0x401a2bu);
    CONTEXT context = {};
    EXCEPTION_POINTERS pointers = {&record, &context};
    CMVStructuredException e(&pointers);
    const std::string expected = std::string("A Win32 structured exception has occurred at address 0x401a2b: '") +
                                 c.name + "' (0x" + Morvek::Data::MVFormat("%x", c.code).c_str() + ")";
    EXPECT_EQ(expected, e.What());
    EXPECT_EQ(c.code, e.GetExceptionCode());
    EXPECT_EQ(0x401a2bu, e.GetExceptionAddress());
  }
}

namespace {

__attribute__((noinline, no_sanitize("undefined"))) void WriteThroughNull() {
  volatile int* volatile pNull = nullptr;
  *pNull = 1;
}

__attribute__((noinline, no_sanitize("undefined"))) void DivideByZero() {
  volatile int iZero = 0;
  volatile int iOne = 1;
  volatile int iResult = iOne / iZero;  // kept: an unused quotient could be dropped
  (void)iResult;
}

// Runs pfn on a new thread that installed the translator; returns the caught text.
std::string CaughtOnTranslatedThread(void (*pfn)()) {
  std::string CText = "<nothing caught>";
  std::thread worker([&] {
    CMVEHTranslator::GetInstance().Install();
    for (int round = 0; round < 3; ++round) {  // the handler re-arms after each fault
      try {
        pfn();
      } catch (const CMVException& e) {
        CText = e.What();
      }
    }
  });
  worker.join();
  return CText;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

TEST(CMVEHTranslator, NullWriteBecomesAccessViolation) {
  SKIP_WITHOUT_NON_CALL_EXCEPTIONS();
  const std::string CText = CaughtOnTranslatedThread([] { WriteThroughNull(); });
  EXPECT_EQ(0u, CText.find("A Win32 structured exception has occurred at address 0x")) << CText;
  EXPECT_TRUE(EndsWith(CText, ": 'access violation' (0xc0000005)")) << CText;
}

TEST(CMVEHTranslator, IntegerDivisionByZeroIsCaught) {
  SKIP_WITHOUT_NON_CALL_EXCEPTIONS();
  const std::string CText = CaughtOnTranslatedThread([] { DivideByZero(); });
  EXPECT_TRUE(EndsWith(CText, ": 'integer divide by zero' (0xc0000094)")) << CText;
}

// A child traced by this test, as by a debugger: its null write stops it first with the fault's
// signal (handed on, as a debugger passes a fault to the program), then at the translator's
// breakpoint (swallowed, as a debugger continues); after that the child catches the fault.
TEST(CMVEHTranslator, StopsATracingDebuggerAtTheFaultThenThrowsIt) {
  SKIP_WITHOUT_NON_CALL_EXCEPTIONS();
  const pid_t child = fork();
  ASSERT_NE(-1, child);
  if (child == 0) {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(3);
    raise(SIGSTOP);
    CMVEHTranslator::GetInstance().Install();
    int iStatus = 2;  // nothing caught
    try {
      WriteThroughNull();
    } catch (const CMVException& e) {
      iStatus = EndsWith(e.What(), ": 'access violation' (0xc0000005)") ? 0 : 1;
    }
    _exit(iStatus);
  }
  std::vector<int> stops;
  int iStatus = 0;
  while (waitpid(child, &iStatus, 0) == child && WIFSTOPPED(iStatus) && stops.size() < 8) {
    const int iSignal = WSTOPSIG(iStatus);
    stops.push_back(iSignal);
    const bool bHandOn = iSignal == SIGSEGV || iSignal == SIGBUS;
    ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(bHandOn ? iSignal : 0)));
  }
  if (!WIFEXITED(iStatus) && !WIFSIGNALED(iStatus)) {
    kill(child, SIGKILL);
    waitpid(child, &iStatus, 0);
  }
  ASSERT_TRUE(WIFEXITED(iStatus)) << "child status " << iStatus;
  if (WEXITSTATUS(iStatus) == 3) GTEST_SKIP() << "this system lets no process trace its child";
  EXPECT_EQ(0, WEXITSTATUS(iStatus)) << "1: another exception caught, 2: none";
  ASSERT_EQ(3u, stops.size());
  EXPECT_EQ(SIGSTOP, stops[0]);
  EXPECT_EQ(SIGSEGV, stops[1]);
  EXPECT_EQ(SIGTRAP, stops[2]);
}

// A debugger that hands the breakpoint on to the thread (here: none to take it) gets it back
// as the exception caught, once, instead of another stop. A translator that stops at its own
// breakpoint again never ends, so the case runs in a child that an alarm ends; the child
// sends the caught text back through a pipe.
TEST(CMVEHTranslator, ABreakpointNoDebuggerTakesIsTranslated) {
  SKIP_WITHOUT_NON_CALL_EXCEPTIONS();
  platform::testing::Scope CScope;
  platform::testing::InjectDebuggerPresent(true);
  int aiPipe[2];
  ASSERT_EQ(0, pipe(aiPipe));
  const pid_t child = fork();
  ASSERT_NE(-1, child);
  if (child == 0) {
    close(aiPipe[0]);
    alarm(60);
    const std::string CText = CaughtOnTranslatedThread([] { WriteThroughNull(); });
    const ssize_t iWritten = write(aiPipe[1], CText.data(), CText.size());
    _exit(iWritten == static_cast<ssize_t>(CText.size()) ? 0 : 1);
  }
  close(aiPipe[1]);
  std::string CText;
  char acBuffer[256];
  for (ssize_t iRead; (iRead = read(aiPipe[0], acBuffer, sizeof(acBuffer))) > 0;) CText.append(acBuffer, iRead);
  close(aiPipe[0]);
  int iStatus = 0;
  ASSERT_EQ(child, waitpid(child, &iStatus, 0));
  ASSERT_FALSE(WIFSIGNALED(iStatus) && WTERMSIG(iStatus) == SIGALRM)
      << "the breakpoint was never translated: the translator stopped at it again and again";
  ASSERT_TRUE(WIFEXITED(iStatus)) << "the child ended by signal " << WTERMSIG(iStatus)
                                  << (WTERMSIG(iStatus) == SIGTRAP ? ": the translator's breakpoint was not translated" : "");
  EXPECT_TRUE(EndsWith(CText, ": 'breakpoint' (0x80000003)")) << CText;
}

TEST(CMVEHTranslator, IsOneSingleton) {
  EXPECT_EQ(&CMVEHTranslator::GetInstance(), &CMVEHTranslator::GetInstance());
}
