// A hold on a compiled routine (PixelJit.h, VertexJit.h): the routine cache of the code
// generator (jit/JitEngine.h) is bounded, and gives back its least recently used routines,
// but never one that anything holds. Whatever keeps a routine's address beyond the call
// that found it (a pixel or vertex processor between draws, a draw's copy queued for the
// draw threads) keeps its hold beside it; a copy of the hold is another hold.
// A find hands back the routine with its hold (JitRoutine), so the two never part.
// Threads: holds may be copied and dropped on any thread.
#pragma once

#include <cstddef>
#include <memory>

namespace platform {
namespace d3d9 {

typedef std::shared_ptr<const void> JitKeep;

// A routine of function type Fn as a find returns it: its code (null while it is being
// compiled, when the generator refused it, or in a build without the code generator) and
// the hold on that code (empty when the code is null).
template <typename Fn>
struct JitRoutine {
  Fn code = nullptr;
  JitKeep keep;
  explicit operator bool() const { return code != nullptr; }
};

// What the routine cache holds now (pixel and vertex routines alike): routines compiled,
// refused or queued, and the bytes it counts for them (their code's pages and keys);
// `mappedBytes`: the pages the code generator has mapped in all, cached or not.
struct JitCacheStats {
  unsigned routines = 0;
  size_t bytes = 0, mappedBytes = 0;
};
JitCacheStats JitCacheHeld();

}  // namespace d3d9
}  // namespace platform
