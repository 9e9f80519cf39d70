// The process's code generator back end, shared by the pixel and vertex generators: one
// LLVM JIT (strict IEEE: no contraction into fused multiply-add, so compiled float work
// rounds as the reference's does), compiling threads (MV_D3D9_JIT_THREADS, default one
// fewer than the processors, at most 8) serving one queue, and the routines cached by a key
// string. A generator hands Find a callback that fills a module with one function of the
// given name; the engine optimises it for the host processor, links it and caches its
// address (null when the callback refused).
// Each routine's object code is also kept on disk (JitDiskCache.h) under a hash of its key
// and of what else its code depends on (instruction set, processor features, LLVM, this
// library's build): a later run links the stored object and skips the callback and LLVM's
// optimiser. The function's name is derived from that hash, so a stored object never
// takes another routine's name; functions of this program the code calls are named
// imports (JitImport), since they lie elsewhere in the next run. A disk that fails costs
// one line on standard error and the routines are compiled as without it.
// The cache is bounded (kCacheBound in JitEngine.cpp: the bytes of the routines' code and
// keys, and their number): past it, the least recently found routines go, their code
// given back, but never one that is queued or held (JitKeep.h: Find returns the code with
// its hold); a routine gone is compiled anew when found again.
// At exit the compiling threads are stopped and joined; the code stays.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/d3d9/JitKeep.h"

namespace llvm {
class FunctionType;
class LLVMContext;
class Module;
class Value;
}  // namespace llvm

namespace platform {
namespace d3d9 {

// How the environment (MV_D3D9_JIT) or a test ("d3d9:jit") switches the generated code:
// off (0) draws by the reference alone, queued (the default) draws by the reference until
// a routine is compiled, waiting has every draw wait for its routine.
enum JitMode { kJitOff, kJitQueued, kJitWaiting };
JitMode CurrentJitMode();

// Routines of one group (each generator keeps to its own) compiled so far.
struct JitGroupStats {
  unsigned routines = 0, refused = 0;
  unsigned loaded = 0;        // of the routines, those whose code came from disk
  double compileSeconds = 0;  // processor seconds on the compiling threads (loads too)
  double longestSeconds = 0;  // of them, the longest routine's
};

// A function of this program that routines call, under `name`: routines stored on disk are
// linked into later runs, where the function lies at another address. Registered by a
// static object beside the function (before any compile: the engine defines the names when
// it starts).
struct JitImport {
  JitImport(const char* name, const void* address);
};

// The callee of `type` at `address` for a call built into `module`: the import of that
// address by its name, else the address itself, which binds the routine to this process
// (it is then not stored on disk).
llvm::Value* JitCallee(llvm::Module& module, const void* address, llvm::FunctionType* type);

class JitEngine {
 public:
  // Builds the function `name` into `module` (its data layout and target already set);
  // false when the work holds something the generator does not compile. Runs on a
  // compiling thread, so it owns copies of whatever it reads.
  typedef std::function<bool(llvm::LLVMContext& ctx, llvm::Module& module, const std::string& name)> Build;

  static JitEngine& Instance();

  // The routine for `key` in `group`: compiled or refused before, its code (of type Fn) and
  // the hold on it, or null; not yet seen, `build` is queued and the answer is null,
  // unless `wait`, which returns once the queue has run. `later`: the caller draws by other compiled code meanwhile, so
  // the compile waits behind every one that is not `later` (a thread takes it only when
  // none of those is queued).
  template <typename Fn>
  JitRoutine<Fn> Find(char group, const std::string& key, Build build, bool wait, bool later = false) {
    JitRoutine<Fn> found;
    found.keep = FindHeld(group, key, std::move(build), wait, later);
    found.code = reinterpret_cast<Fn>(const_cast<void*>(found.keep.get()));
    return found;
  }

  // Returns once every queued compile has finished.
  void Wait();

  // Queues a load from disk of each routine of `keys` (group and key, as Made gives them)
  // not known yet; the count queued. A routine without a usable entry on disk is forgotten
  // again (Missing counts it), and the first draw that asks for it queues its compile.
  unsigned Load(const std::vector<std::string>& keys);
  // The routines made so far (compiled or loaded) whose code can be kept on disk: their
  // group and key, in the order they were made.
  std::vector<std::string> Made();
  unsigned Missing();
  // The stats of every group together.
  JitGroupStats Total();
  // What the code depends on beside the keys (empty without a code generator).
  std::string CodeFingerprint() const;

  JitGroupStats Stats(char group);
  // Wall seconds so far during which a compile was queued or under way.
  double BusySeconds();
  JitCacheStats Held();

 private:
  JitEngine();
  // The hold on the routine, which points at its code (empty: none).
  JitKeep FindHeld(char group, const std::string& key, Build build, bool wait, bool later);
  struct State;
  State* m_state;
};

}  // namespace d3d9
}  // namespace platform
