// Processor instructions the system asks for: cpuid and the time-stamp counter, with the
// compiler-intrinsic names. Declarations only (platform/win32/SystemInfo.cpp).
//
// __cpuid(info, leaf) fills info[0..3] with EAX, EBX, ECX, EDX of the leaf (sub-leaf 0).
//   Injected leaves (platform::testing::Inject("cpuid.<leaf in lower-case hex>",
//   "<eax> <ebx> <ecx> <edx>"), numbers in C notation, e.g. "cpuid.80000000") replace the
//   processor's answer for that leaf; leaves not injected come from the processor.
//   Injected failure "__cpuid": the call executes an illegal instruction, as a processor
//   without cpuid does; the structured-exception translator (when installed) reports it as
//   EXCEPTION_ILLEGAL_INSTRUCTION, otherwise the process dies of SIGILL.
// __rdtsc() reads the time-stamp counter. While the manual clock of the test-control API runs,
//   it derives from that clock instead: ticks = clock nanoseconds x rate / 10^9, with the rate
//   from the injected record "rdtsc.hz" (decimal, default 1000000000).
// Do not include together with the compiler's own <cpuid.h> or <x86intrin.h>: their
//   __cpuid is a macro of five arguments and their __rdtsc is inlined (and so not injectable).
// Any thread may call.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif
void __cpuid(int cpuInfo[4], int function_id);
#ifdef __cplusplus
}
#endif
unsigned long long __rdtsc(void);
