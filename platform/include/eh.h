// The runtime's exception hooks: the per-thread structured-exception translator and the
// pure-virtual-call handler. Our own text, declarations only.
//
// _set_se_translator: the calling thread's faults (access violation, integer division by
// zero, illegal or privileged instruction, bus error, breakpoint, stack overflow, best
// effort) are handed to the translator, on the faulting thread, from the fault's signal
// handler running on the thread's own alternate stack, with the Win32 exception code and
// an EXCEPTION_POINTERS (code, instruction address; for access violations the read/write
// flag and the faulting address as the two parameters; no register state). The pointers are
// valid only during the call. The translator is expected to throw a C++ exception; that
// unwinds from the faulting instruction (all code is built with -fnon-call-exceptions). A
// translator that returns gets the signal's default action. Threads that never set a
// translator (or set null) keep the default action too. Returns the thread's previous one.
//
// _set_purecall_handler: a call of a pure virtual function calls the handler, which may
// throw; without one (or when it returns) the program ends as the runtime ends it.
#pragma once

struct _EXCEPTION_POINTERS;

typedef void (*_se_translator_function)(unsigned int uCode, struct _EXCEPTION_POINTERS* pPointers);
_se_translator_function _set_se_translator(_se_translator_function pfnTranslator);

typedef void (*_purecall_handler)(void);
_purecall_handler _set_purecall_handler(_purecall_handler pfnHandler);
_purecall_handler _get_purecall_handler(void);
