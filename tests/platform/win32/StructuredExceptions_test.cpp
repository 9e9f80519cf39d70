// The structured-exception translator of the layer (signals) and the pure-call hook.
#include <eh.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <thread>

#include "tests/support/NonCallExceptions.h"

namespace {

struct Fault {
  unsigned int uCode;
  uintptr_t uAddress;
  DWORD dwParameters;
  ULONG_PTR uWrite;
  ULONG_PTR uDataAddress;
};

void ThrowFault(unsigned int uCode, EXCEPTION_POINTERS* pPointers) {
  const EXCEPTION_RECORD* pRecord = pPointers->ExceptionRecord;
  throw Fault{uCode, reinterpret_cast<uintptr_t>(pRecord->ExceptionAddress), pRecord->NumberParameters,
              pRecord->ExceptionInformation[0], pRecord->ExceptionInformation[1]};
}

__attribute__((noinline, no_sanitize("undefined"))) void NullWrite() {
  volatile int* volatile p = nullptr;
  *p = 1;
}
__attribute__((noinline, no_sanitize("undefined"))) void NullRead() {
  volatile int* volatile p = reinterpret_cast<int*>(16);
  (void)*p;
}
__attribute__((noinline, no_sanitize("undefined"))) void DivideByZero() {
  volatile int zero = 0, one = 1;
  volatile int r = one / zero;
  (void)r;
}
__attribute__((noinline)) void IllegalInstruction() { __asm__ volatile("ud2"); }
__attribute__((noinline)) void Breakpoint() { __asm__ volatile("int3"); }

// Recursion through a function pointer: each level is a real call, which may throw.
int Recurse(int iDepth);
int (*volatile g_pfnRecurse)(int) = &Recurse;
__attribute__((noinline)) int Recurse(int iDepth) {
  volatile char abyFrame[512];
  abyFrame[0] = static_cast<char>(iDepth);
  return g_pfnRecurse(iDepth + 1) + abyFrame[0];
}
void Overflow() { g_pfnRecurse(0); }

Fault Provoke(void (*pfn)()) {
  try {
    pfn();
  } catch (const Fault& f) {
    return f;
  }
  return Fault{0, 0, 0, 0, 0};
}

// Installs the test translator for the calling thread and removes it afterwards.
struct TranslatorScope {
  TranslatorScope() { m_pfnPrevious = _set_se_translator(&ThrowFault); }
  ~TranslatorScope() { _set_se_translator(m_pfnPrevious); }
  _se_translator_function m_pfnPrevious;
};

}  // namespace

TEST(SeTranslator, FaultsArriveWithTheirWin32Codes) {
  SKIP_WITHOUT_NON_CALL_EXCEPTIONS();
  struct Case { const char* name; void (*pfn)(); unsigned int code; };
  const Case kCases[] = {
      {"null write", &NullWrite, EXCEPTION_ACCESS_VIOLATION},
      {"read of page 0", &NullRead, EXCEPTION_ACCESS_VIOLATION},
      {"integer division by zero", &DivideByZero, EXCEPTION_INT_DIVIDE_BY_ZERO},
      {"ud2", &IllegalInstruction, EXCEPTION_ILLEGAL_INSTRUCTION},
      {"int3", &Breakpoint, EXCEPTION_BREAKPOINT},
  };
  std::thread worker([&] {
    TranslatorScope scope;
    for (int round = 0; round < 2; ++round) {  // every signal fires again after a throw
      for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const Fault f = Provoke(c.pfn);
        EXPECT_EQ(c.code, f.uCode);
        EXPECT_NE(0u, f.uAddress);
      }
    }
    const Fault write = Provoke(&NullWrite);
    EXPECT_EQ(2u, write.dwParameters);
    EXPECT_EQ(1u, write.uWrite);
    EXPECT_EQ(0u, write.uDataAddress);
    const Fault read = Provoke(&NullRead);
    EXPECT_EQ(0u, read.uWrite);
    EXPECT_EQ(16u, read.uDataAddress);
  });
  worker.join();
}

// Best effort, as on the original platform: reported while the call chain can throw.
TEST(SeTranslator, StackOverflowIsReported) {
  SKIP_WITHOUT_NON_CALL_EXCEPTIONS();
  std::thread worker([] {
    TranslatorScope scope;
    for (int round = 0; round < 2; ++round) {
      const Fault f = Provoke(&Overflow);
      EXPECT_EQ(static_cast<unsigned int>(EXCEPTION_STACK_OVERFLOW), f.uCode);
    }
    EXPECT_EQ(static_cast<unsigned int>(EXCEPTION_ACCESS_VIOLATION), Provoke(&NullWrite).uCode);
  });
  worker.join();
}

TEST(SeTranslator, IsPerThread) {
  TranslatorScope scope;
  _se_translator_function pfnSeen = reinterpret_cast<_se_translator_function>(1);
  std::thread other([&] { pfnSeen = _set_se_translator(nullptr); });
  other.join();
  EXPECT_EQ(nullptr, pfnSeen);
  EXPECT_EQ(&ThrowFault, _set_se_translator(&ThrowFault));
}

TEST(SeTranslatorDeathTest, ThreadWithoutTranslatorKeepsTheDefaultAction) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        TranslatorScope scope;  // handlers installed, but not for the faulting thread
        std::thread bare([] { NullWrite(); });
        bare.join();
      },
      ::testing::KilledBySignal(SIGSEGV), "");
}

namespace {
// A call to 1.0f taken as an address: the unwinder of the translated fault cannot read the
// code there either.
__attribute__((noinline)) void CallFloatAsAddress() {
  void (*volatile pfn)() = reinterpret_cast<void (*)()>(static_cast<uintptr_t>(0x3f800000));
  pfn();
}

void FaultingTranslator(unsigned int, EXCEPTION_POINTERS*) { NullWrite(); }
}  // namespace

// A fault the translation meets again (in the unwinder, or in the translator beyond the one
// a debugger's breakpoint makes) ends the process with a line on standard error instead of
// translating it once more, for ever. The alarm turns a loop into a failure. Under clang the
// translator's own fault cannot unwind as g++'s code does, so the test runs in the g++ builds.
TEST(SeTranslatorDeathTest, AFaultWhileTranslatingEndsTheProcessWithAMessage) {
  SKIP_WITHOUT_NON_CALL_EXCEPTIONS();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        alarm(60);
        TranslatorScope scope;
        CallFloatAsAddress();
      },
      ::testing::KilledBySignal(SIGSEGV),
      "fatal: SIGSEGV at 0x[0-9a-f]+ while a translated fault was being unwound; the process ends");
  EXPECT_EXIT(
      {
        alarm(60);
        _set_se_translator(&FaultingTranslator);
        NullRead();
      },
      ::testing::KilledBySignal(SIGSEGV), "fatal: SIGSEGV at 0x[0-9a-f]+ inside the fault translator again");
}

// Not in an anonymous namespace: there the compiler knows every class of the hierarchy and
// turns the call into one of the only non-pure target.
namespace purecall_test {
struct PureCall {};
void ThrowPureCall() { throw PureCall(); }

struct CBase {
  CBase() { CallLater(); }
  virtual ~CBase() {}
  virtual void Do() = 0;
  // Inside the constructor the call is pure; through a volatile pointer the compiler cannot
  // see that and drop it.
  void CallLater() {
    CBase* volatile pSelf = this;
    pSelf->Do();
  }
};
struct CDerived : CBase {
  void Do() override {}
};
}  // namespace purecall_test
using namespace purecall_test;

TEST(PurecallHandler, PureCallReachesTheHandler) {
  _purecall_handler pfnPrevious = _set_purecall_handler(&ThrowPureCall);
  EXPECT_EQ(&ThrowPureCall, _get_purecall_handler());
  EXPECT_THROW({ CDerived d; }, PureCall);
  _set_purecall_handler(pfnPrevious);
}
