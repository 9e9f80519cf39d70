/*
 * Advances one shared 32-bit state per call and returns its bits 16 to 30; state 1 yields 41
 * first.
 */
#include "engine/particles/Rand15.h"

#include <cstdint>

namespace vantor {

namespace {
uint32_t s_uRand15State = 1u;
}  // namespace

int Rand15() {
  s_uRand15State = s_uRand15State * 214013u + 2531011u;
  return static_cast<int>((s_uRand15State >> 16) & 0x7FFFu);
}

void SeedRand15(unsigned int uSeed) { s_uRand15State = uSeed; }

}  // namespace vantor
