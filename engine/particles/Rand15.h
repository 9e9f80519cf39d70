// The system's 15-bit random generator, as the smoke system's rand() calls assume it: the
// classic linear congruential step s := s x 214013 + 2531011 (32 bits, wrapping), each value
// (s >> 16) AND 0x7FFF, so values run from 0 to RAND15_MAX (32767) and the sequence is the same
// on every platform (the C library's rand() has another range here). One state per process,
// starting at 1 as an unseeded rand() does.
// Nothing fails. Threads: main thread only (the state is not locked).
#pragma once

namespace vantor {

enum { RAND15_MAX = 32767 };

// The next value, 0..32767.
int Rand15();
// Restarts the sequence from the state given (1 is the start state).
void SeedRand15(unsigned int uSeed);

}  // namespace vantor
