// Tests of faults that unwind from the faulting instruction skip under clang: it takes
// -fnon-call-exceptions but treats functions without calls as unable to throw, so a fault
// there cannot unwind into the caller's handler; the project builds with g++.
#pragma once

#include <gtest/gtest.h>

#if defined(__clang__)
#define SKIP_WITHOUT_NON_CALL_EXCEPTIONS() GTEST_SKIP() << "needs -fnon-call-exceptions (g++)"
#else
#define SKIP_WITHOUT_NON_CALL_EXCEPTIONS() (void)0
#endif

// clang's __rdtsc is a builtin that cannot be defined again, so under clang it reads the
// processor and the tests that drive the time-stamp counter by the manual clock skip.
#if defined(__clang__)
#define SKIP_WITHOUT_INJECTABLE_RDTSC() GTEST_SKIP() << "__rdtsc is clang's builtin (g++)"
#else
#define SKIP_WITHOUT_INJECTABLE_RDTSC() (void)0
#endif
