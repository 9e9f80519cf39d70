// Structured exceptions over POSIX signals: one process-wide handler per fault signal, a
// per-thread translator pointer, and an alternate stack per thread that installs one, so
// that a stack overflow still has a stack to be reported on.
#include <eh.h>
#include <windows.h>

#include <pthread.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>

extern "C" void __asan_unpoison_memory_region(void const volatile* pAddress, size_t uSize)
    __attribute__((weak));

namespace {

const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP};
const size_t kAltStackSize = 256 * 1024;  // room for the unwinder (and sanitizer frames)
const uintptr_t kStackOverflowSlack = 64 * 1024;

struct sigaction g_OldActions[NSIG];
std::once_flag g_InstallOnce;

// Read by the signal handler: plain values, no constructors or destructors.
thread_local _se_translator_function t_pfnTranslator = nullptr;
thread_local uintptr_t t_uStackLow = 0;
thread_local uintptr_t t_uStackHigh = 0;
thread_local uintptr_t t_uAltStackLow = 0;  // the alternate stack this layer gave the thread

// Owns the thread's alternate stack; releases it when the thread ends.
struct CAltStack {
  void* pMemory = nullptr;
  ~CAltStack() {
    if (!pMemory) return;
    stack_t disable;
    std::memset(&disable, 0, sizeof(disable));
    disable.ss_flags = SS_DISABLE;
    sigaltstack(&disable, nullptr);
    t_uAltStackLow = 0;
    std::free(pMemory);
  }
};
thread_local CAltStack t_AltStack;

DWORD CodeOf(int iSignal, const siginfo_t* pInfo) {
  switch (iSignal) {
    case SIGSEGV: {
      const uintptr_t uAddress = reinterpret_cast<uintptr_t>(pInfo->si_addr);
      // A fault just below (or at the very bottom of) the thread's stack is its guard.
      if (t_uStackLow && uAddress + kStackOverflowSlack >= t_uStackLow &&
          uAddress < t_uStackLow + kStackOverflowSlack)
        return EXCEPTION_STACK_OVERFLOW;
      return EXCEPTION_ACCESS_VIOLATION;
    }
    case SIGBUS:
      return pInfo->si_code == BUS_ADRALN ? EXCEPTION_DATATYPE_MISALIGNMENT : EXCEPTION_IN_PAGE_ERROR;
    case SIGFPE:
      switch (pInfo->si_code) {
        case FPE_INTDIV: return EXCEPTION_INT_DIVIDE_BY_ZERO;
        case FPE_INTOVF: return EXCEPTION_INT_OVERFLOW;
        case FPE_FLTDIV: return EXCEPTION_FLT_DIVIDE_BY_ZERO;
        case FPE_FLTOVF: return EXCEPTION_FLT_OVERFLOW;
        case FPE_FLTUND: return EXCEPTION_FLT_UNDERFLOW;
        case FPE_FLTRES: return EXCEPTION_FLT_INEXACT_RESULT;
        case FPE_FLTSUB: return EXCEPTION_ARRAY_BOUNDS_EXCEEDED;
        default: return EXCEPTION_FLT_INVALID_OPERATION;
      }
    case SIGILL:
      return (pInfo->si_code == ILL_PRVOPC || pInfo->si_code == ILL_PRVREG) ? EXCEPTION_PRIV_INSTRUCTION
                                                                           : EXCEPTION_ILLEGAL_INSTRUCTION;
    case SIGTRAP:
      return pInfo->si_code == TRAP_TRACE ? EXCEPTION_SINGLE_STEP : EXCEPTION_BREAKPOINT;
  }
  return 0;
}

// The action the signal had before us: another handler, or the default.
void PassOn(int iSignal, siginfo_t* pInfo, void* pContext) {
  const struct sigaction& old = g_OldActions[iSignal];
  if ((old.sa_flags & SA_SIGINFO) && old.sa_sigaction) {
    old.sa_sigaction(iSignal, pInfo, pContext);
    return;
  }
  if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN) {
    old.sa_handler(iSignal);
    return;
  }
  // Default action: a fault happens again when the instruction is retried; a signal that
  // was sent is sent again, and arrives once this handler returns.
  signal(iSignal, SIG_DFL);
  if (pInfo->si_code <= 0) raise(iSignal);
}

// Writes the number in hex into the buffer's end; the start of its digits.
char* HexInto(char* pEnd, uintptr_t uValue) {
  char* p = pEnd;
  do {
    *--p = "0123456789abcdef"[uValue & 15];
    uValue >>= 4;
  } while (uValue);
  *--p = 'x';
  *--p = '0';
  return p;
}

// A fault that a translation cannot take: said on standard error (only async-signal-safe
// calls), then the process ends by the signal's default action.
[[noreturn]] void EndProcess(int iSignal, const char* pszWhy, uintptr_t uAddress) {
  char szAddress[2 + 2 * sizeof(uintptr_t) + 1];
  const char* pszAddress = HexInto(szAddress + sizeof(szAddress), uAddress);
  const char* pszSignal = iSignal == SIGSEGV ? "SIGSEGV"
                          : iSignal == SIGBUS ? "SIGBUS"
                          : iSignal == SIGFPE ? "SIGFPE"
                          : iSignal == SIGILL ? "SIGILL"
                                              : "SIGTRAP";
  const char* const kParts[] = {"fatal: ", pszSignal, " at ", pszAddress, " ", pszWhy,
                                "; the process ends\n"};
  for (const char* pszPart : kParts) {
    const size_t uLength = pszPart == pszAddress ? static_cast<size_t>(szAddress + sizeof(szAddress) - pszAddress)
                                                 : std::strlen(pszPart);
    const ssize_t iIgnored = write(2, pszPart, uLength);
    (void)iIgnored;
  }
  signal(iSignal, SIG_DFL);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, iSignal);
  pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(iSignal);
  _exit(128 + iSignal);
}

// The translated fault of this thread whose exception may still be on its way: the count of
// exceptions in flight on the thread before its throw. While that exception unwinds, the count
// stays above it; once caught, it is back.
thread_local bool t_bTranslated = false;
thread_local int t_iInFlightBefore = 0;
// Faults taken on the alternate stack, inside this handler or the translator, since the
// thread's last fault outside it.
thread_local int t_iNested = 0;

// Whether the interrupted code ran on the thread's alternate signal stack.
bool OnSignalStack(uintptr_t uSp) {
  stack_t current;
  if (!uSp || sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE)) return false;
  const uintptr_t uLow = reinterpret_cast<uintptr_t>(current.ss_sp);
  return uSp >= uLow && uSp < uLow + current.ss_size;
}

void OnFault(int iSignal, siginfo_t* pInfo, void* pContext) {
  const _se_translator_function pfnTranslator = t_pfnTranslator;
  // Signals sent by kill/raise are not faults of this thread.
  if (!pfnTranslator || pInfo->si_code <= 0) {
    PassOn(iSignal, pInfo, pContext);
    return;
  }
  ucontext_t* pUContext = static_cast<ucontext_t*>(pContext);
  // A fault while a translated one unwinds (the unwinder reading a frame the first fault
  // left, a clean-up of that unwinding) is not translated: its throw would meet the same fault
  // again, for ever. Inside the translator one fault is (a breakpoint it stops at under a
  // debugger comes back to be translated); a second one there would repeat without end.
#if defined(__x86_64__)
  const uintptr_t uFaultPc = static_cast<uintptr_t>(pUContext->uc_mcontext.gregs[REG_RIP]);
  const uintptr_t uInterruptedSp = static_cast<uintptr_t>(pUContext->uc_mcontext.gregs[REG_RSP]);
  const bool bWrite = (pUContext->uc_mcontext.gregs[REG_ERR] & 2) != 0;
#else
  const uintptr_t uFaultPc = reinterpret_cast<uintptr_t>(pInfo->si_addr);
  const uintptr_t uInterruptedSp = 0;
  const bool bWrite = false;
  (void)pUContext;
#endif
  if (t_bTranslated && std::uncaught_exceptions() > t_iInFlightBefore)
    EndProcess(iSignal, "while a translated fault was being unwound", uFaultPc);
  if (!OnSignalStack(uInterruptedSp))
    t_iNested = 0;
  else if (++t_iNested > 1)
    EndProcess(iSignal, "inside the fault translator again", uFaultPc);
#if defined(__x86_64__)
  // Under AddressSanitizer, handler frames that an earlier throw unwound left their red
  // zones poisoned below this frame on the alternate stack; clear that dead area.
  if (__asan_unpoison_memory_region && t_uAltStackLow) {
    uintptr_t uSp;
    __asm__ volatile("mov %%rsp, %0" : "=r"(uSp));
    if (uSp > t_uAltStackLow && uSp <= t_uAltStackLow + kAltStackSize)
      __asan_unpoison_memory_region(reinterpret_cast<void*>(t_uAltStackLow), uSp - t_uAltStackLow);
  }
#endif

  EXCEPTION_RECORD record;
  std::memset(&record, 0, sizeof(record));
  CONTEXT context;
  std::memset(&context, 0, sizeof(context));
  record.ExceptionCode = CodeOf(iSignal, pInfo);
  record.ExceptionAddress = reinterpret_cast<PVOID>(uFaultPc);
  if (iSignal == SIGSEGV || iSignal == SIGBUS) {
    record.NumberParameters = 2;
    record.ExceptionInformation[0] = bWrite ? 1 : 0;
    record.ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(pInfo->si_addr);
  }
  EXCEPTION_POINTERS pointers = {&record, &context};

  // Under AddressSanitizer the frames the exception unwinds keep their poisoned red zones
  // (the runtime's own clean-up looks at the alternate stack); clear them as it would.
  if (__asan_unpoison_memory_region && uInterruptedSp && t_uStackHigh > uInterruptedSp)
    __asan_unpoison_memory_region(reinterpret_cast<void*>(uInterruptedSp), t_uStackHigh - uInterruptedSp);

  // The throw never returns through sigreturn, so the kernel would keep the signal blocked
  // and the thread's next fault would kill the process.
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, iSignal);
  pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);

  t_bTranslated = true;
  t_iInFlightBefore = std::uncaught_exceptions();
  pfnTranslator(record.ExceptionCode, &pointers);
  t_bTranslated = false;
  PassOn(iSignal, pInfo, pContext);
}

void InstallHandlers() {
  for (int iSignal : kSignals) {
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_sigaction = &OnFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(iSignal, &action, &g_OldActions[iSignal]);
  }
}

void PrepareThread() {
  if (!t_uStackLow) {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      void* pStack = nullptr;
      size_t uSize = 0;
      if (pthread_attr_getstack(&attr, &pStack, &uSize) == 0) {
        t_uStackLow = reinterpret_cast<uintptr_t>(pStack);
        t_uStackHigh = t_uStackLow + uSize;
      }
      pthread_attr_destroy(&attr);
    }
  }
  stack_t current;
  if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;  // has one
  if (!t_AltStack.pMemory) t_AltStack.pMemory = std::malloc(kAltStackSize);
  if (!t_AltStack.pMemory) return;
  stack_t alt;
  std::memset(&alt, 0, sizeof(alt));
  alt.ss_sp = t_AltStack.pMemory;
  alt.ss_size = kAltStackSize;
  if (sigaltstack(&alt, nullptr) == 0) t_uAltStackLow = reinterpret_cast<uintptr_t>(t_AltStack.pMemory);
}

std::atomic<_purecall_handler> g_pfnPurecall{nullptr};

}  // namespace

_se_translator_function _set_se_translator(_se_translator_function pfnTranslator) {
  if (pfnTranslator) {
    std::call_once(g_InstallOnce, &InstallHandlers);
    PrepareThread();
  }
  const _se_translator_function pfnPrevious = t_pfnTranslator;
  t_pfnTranslator = pfnTranslator;
  return pfnPrevious;
}

_purecall_handler _set_purecall_handler(_purecall_handler pfnHandler) { return g_pfnPurecall.exchange(pfnHandler); }
_purecall_handler _get_purecall_handler(void) { return g_pfnPurecall.load(); }

// Replaces the C++ runtime's hook: every call of a pure virtual function lands here.
extern "C" __attribute__((noreturn)) void __cxa_pure_virtual() {
  const _purecall_handler pfnHandler = g_pfnPurecall.load();
  if (pfnHandler) pfnHandler();
  static const char kMessage[] = "pure virtual method called\n";
  const ssize_t iIgnored = write(2, kMessage, sizeof(kMessage) - 1);
  (void)iIgnored;
  std::terminate();
}
