#include "platform/d3d9/jit/JitEngine.h"

#include <llvm/ExecutionEngine/Orc/JITTargetMachineBuilder.h>
#include <llvm/ExecutionEngine/Orc/LLJIT.h>
#include <llvm/ExecutionEngine/Orc/RTDyldObjectLinkingLayer.h>
#include <llvm/ExecutionEngine/Orc/ThreadSafeModule.h>
#include <llvm/ExecutionEngine/SectionMemoryManager.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/Passes/PassBuilder.h>
#include <llvm/Support/TargetSelect.h>
#include <llvm/Target/TargetMachine.h>
#include <llvm/Transforms/Scalar/Sink.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/common/Hooks.h"
#include "platform/d3d9/jit/JitPerf.h"
#include "platform/d3d9/jit/VectorLevel.h"

namespace platform {
namespace d3d9 {

namespace {

JitMode Parse(const std::string& mode) {
  return mode == "off" || mode == "0" ? kJitOff : mode == "wait" ? kJitWaiting : kJitQueued;
}

double ThreadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The routine cache's bound. A routine's code takes a few pages: the bundled demo's 38
// routines hold 0.4 MB (about 11 KB each, a wide span routine the most), so 16 MB keeps
// every state of a demo forty times its size, and an editor that sends a new program every
// few seconds (each `def` constant it changes is a new program) stops growing there. The
// count bounds the refused programs, which hold no code but their keys. Tests inject
// "d3d9:jit-cache" = bytes.
struct CacheBound {
  size_t bytes, routines;
};
constexpr CacheBound kCacheBound = {size_t(16) << 20, 2048};

CacheBound Bound() {
  CacheBound b = kCacheBound;
  std::string injected;
  if (detail::Lookup("d3d9:jit-cache", &injected)) b.bytes = size_t(std::stoull(injected));
  return b;
}

// Pages mapped for code and data on this thread (a routine is linked on the thread that
// looks it up), and those the JIT holds in all.
thread_local size_t t_mappedBytes = 0;
std::atomic<size_t> g_mappedBytes{0};

// LLVM's own page mapping, counted.
class CountingMapper : public llvm::SectionMemoryManager::MemoryMapper {
 public:
  llvm::sys::MemoryBlock allocateMappedMemory(llvm::SectionMemoryManager::AllocationPurpose, size_t bytes,
                                              const llvm::sys::MemoryBlock* near, unsigned flags,
                                              std::error_code& error) override {
    llvm::sys::MemoryBlock b = llvm::sys::Memory::allocateMappedMemory(bytes, near, flags, error);
    t_mappedBytes += b.allocatedSize();
    g_mappedBytes += b.allocatedSize();
    return b;
  }
  std::error_code protectMappedMemory(const llvm::sys::MemoryBlock& block, unsigned flags) override {
    return llvm::sys::Memory::protectMappedMemory(block, flags);
  }
  std::error_code releaseMappedMemory(llvm::sys::MemoryBlock& block) override {
    g_mappedBytes -= block.allocatedSize();
    return llvm::sys::Memory::releaseMappedMemory(block);
  }
};

// A routine's memory manager (one per linked object, freed with the routine's tracker).
struct MapperMember {
  CountingMapper mapper;
};
class RoutineMemory : private MapperMember, public llvm::SectionMemoryManager {
 public:
  RoutineMemory() : llvm::SectionMemoryManager(&mapper) {}
};

// The hold on the routine the thread's last find returned (TakeJitKeep).
thread_local JitKeep t_found;

}  // namespace

JitMode CurrentJitMode() {
  static const JitMode environment = [] {
    const char* v = std::getenv("MV_D3D9_JIT");
    return v ? Parse(v) : kJitQueued;
  }();
  std::string mode;
  if (detail::Lookup("d3d9:jit", &mode)) return Parse(mode);
  return environment;
}

// A routine not yet compiled is queued for the compiling thread and the reference draws
// meanwhile (the bytes are the same), so first uses never wait on LLVM; tests ask for
// compiles on the spot. Routines that replace the reference compile before those that only
// replace other compiled code (`later`), so a new state leaves the reference soonest.
struct JitEngine::State {
  struct Job {
    std::string key;
    char group;
    Build build;
    bool later;
  };
  // A cached routine: queued (not `done`), refused (done, no code) or compiled. `keep` is
  // the cache's own hold on the code; a use count of 1 means nothing else holds it.
  struct Entry {
    std::string key;
    bool done = false;
    void* code = nullptr;
    JitKeep keep;
    llvm::orc::ResourceTrackerSP tracker;
    size_t bytes = 0;  // the code's pages and the key
  };
  typedef std::list<Entry> Entries;

  std::mutex mutex;
  std::condition_variable wake, idle;
  std::deque<Job> queue;
  unsigned pending = 0;  // jobs being compiled
  bool stopping = false;
  std::thread worker;
  std::unique_ptr<llvm::TargetMachine> machine;
  std::unique_ptr<llvm::orc::LLJIT> jit;
  std::string cpu, features;
  unsigned next = 0;  // compiling thread only
  Entries recent;     // most recently found first
  std::unordered_map<std::string, Entries::iterator> routines;
  size_t heldBytes = 0;
  std::map<char, JitGroupStats> stats;

  bool Idle() const { return (queue.empty() || stopping) && pending == 0; }

  // At exit, before LLVM's own statics go: the compile under way finishes, the queued ones
  // are dropped and the thread is joined, so no compile runs while the process tears LLVM
  // down and no thread is left behind. The code stays: draws still queued on a device's
  // threads may run it until the device goes, and finds made from now on answer null (the
  // reference draws). An exit on the compiling thread itself (a fatal LLVM error) cannot
  // join it and leaves it to the process's end.
  void Stop() {
    std::unique_lock<std::mutex> lock(mutex);
    stopping = true;
    queue.clear();
    wake.notify_all();
    if (!worker.joinable()) return;
    if (worker.get_id() == std::this_thread::get_id()) {
      worker.detach();
      return;
    }
    lock.unlock();
    worker.join();
  }

  void Work() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wake.wait(lock, [&] { return !queue.empty() || stopping; });
      if (stopping) return;
      Job job = std::move(queue.front());
      queue.pop_front();
      ++pending;
      lock.unlock();
      const double start = ThreadSeconds();
      Compiled routine = Compile(job);
      const double seconds = ThreadSeconds() - start;
      lock.lock();
      JitGroupStats& s = stats[job.group];
      s.compileSeconds += seconds;
      ++(routine.code ? s.routines : s.refused);
      Entry& e = *routines.at(job.key);
      e.done = true;
      e.code = routine.code;
      if (e.code) e.keep = JitKeep(e.code, [](const void*) {});
      e.tracker = std::move(routine.tracker);
      e.bytes = routine.bytes + e.key.size();
      heldBytes += e.bytes;
      std::vector<llvm::orc::ResourceTrackerSP> gone;
      Evict(&e, &gone);
      if (!gone.empty()) {
        lock.unlock();
        for (llvm::orc::ResourceTrackerSP& t : gone)
          if (llvm::Error error = t->remove()) llvm::consumeError(std::move(error));
        lock.lock();
      }
      --pending;
      if (Idle()) idle.notify_all();
    }
  }

  // While the cache holds more than its bound, the least recently found routines that
  // nothing holds go, but for those queued and `fresh`, which a waiting find is yet to
  // take (their code is given back by the caller, outside the lock, through the trackers
  // in `gone`). Under the lock: no find can hand out a hold of a routine meanwhile.
  void Evict(const Entry* fresh, std::vector<llvm::orc::ResourceTrackerSP>* gone) {
    const CacheBound bound = Bound();
    auto at = recent.end();
    while ((heldBytes > bound.bytes || routines.size() > bound.routines) && at != recent.begin()) {
      --at;
      if (!at->done || &*at == fresh || at->keep.use_count() > 1) continue;
      heldBytes -= at->bytes;
      if (at->tracker) gone->push_back(std::move(at->tracker));
      routines.erase(at->key);
      at = recent.erase(at);
    }
  }

  struct Compiled {
    void* code = nullptr;
    llvm::orc::ResourceTrackerSP tracker;
    size_t bytes = 0;
  };

  // On the compiling thread only.
  Compiled Compile(const Job& job) {
    Compiled out;
    if (!jit) return out;
    auto ctx = std::make_unique<llvm::LLVMContext>();
    auto module = std::make_unique<llvm::Module>("routine", *ctx);
    module->setDataLayout(jit->getDataLayout());
    module->setTargetTriple(machine->getTargetTriple().str());
    const std::string name = "routine" + std::to_string(next++);
    if (!job.build(*ctx, *module, name)) return out;
    for (llvm::Function& f : *module) {
      f.addFnAttr("target-cpu", cpu);
      f.addFnAttr("target-features", features);
    }
    Optimise(*module);
    // Each routine's code has a tracker of its own, so that it can be given back alone.
    llvm::orc::ResourceTrackerSP tracker = jit->getMainJITDylib().createResourceTracker();
    const size_t mapped = t_mappedBytes;
    NamePerfRoutine(name, job.group, job.key, job.later);
    if (llvm::Error e = jit->addIRModule(tracker, llvm::orc::ThreadSafeModule(std::move(module), std::move(ctx)))) {
      llvm::consumeError(std::move(e));
      return out;
    }
    auto symbol = jit->lookup(name);
    if (!symbol) {
      llvm::consumeError(symbol.takeError());
      if (llvm::Error e = tracker->remove()) llvm::consumeError(std::move(e));
      return out;
    }
    out.code = reinterpret_cast<void*>(static_cast<uintptr_t>(symbol->getAddress()));
    out.tracker = std::move(tracker);
    out.bytes = t_mappedBytes - mapped;  // linked on this thread, in the lookup
    return out;
  }

  void Optimise(llvm::Module& module) {
    llvm::LoopAnalysisManager lam;
    llvm::FunctionAnalysisManager fam;
    llvm::CGSCCAnalysisManager cgam;
    llvm::ModuleAnalysisManager mam;
    llvm::PassBuilder pb(machine.get());
    pb.registerModuleAnalyses(mam);
    pb.registerCGSCCAnalyses(cgam);
    pb.registerFunctionAnalyses(fam);
    pb.registerLoopAnalyses(lam);
    pb.crossRegisterProxies(lam, fam, cgam, mam);
    // O1: the generated code is vector code already, its work in place; O2's further passes
    // (GVN, SLP vectorising, more rounds of combining) drew no pass faster, as measured,
    // and made the demo's compiles 10-15% longer.
    llvm::ModulePassManager mpm = pb.buildPerModuleDefaultPipeline(llvm::OptimizationLevel::O1);
    // Values made early and used late (a shader's texels, read before its arithmetic) move to
    // their uses, so what stays live across the reads is packed, not unpacked to floats.
    mpm.addPass(llvm::createModuleToFunctionPassAdaptor(llvm::SinkingPass()));
    mpm.run(module, mam);
  }
};

JitEngine& JitEngine::Instance() {
  static JitEngine* engine = new JitEngine();  // lives as long as the code it made
  return *engine;
}

JitEngine::JitEngine() : m_state(new State()) {
  llvm::InitializeNativeTarget();
  llvm::InitializeNativeTargetAsmPrinter();
  auto builder = llvm::orc::JITTargetMachineBuilder::detectHost();
  if (!builder) {
    llvm::consumeError(builder.takeError());
    return;
  }
  // Separate multiplies and adds round as the reference's do.
  builder->getOptions().AllowFPOpFusion = llvm::FPOpFusion::Strict;
  builder->setFeatures(LimitFeatures(builder->getFeatures().getString(), ChosenVectors().level));
  m_state->cpu = builder->getCPU();
  m_state->features = builder->getFeatures().getString();
  auto machine = builder->createTargetMachine();
  auto jit = llvm::orc::LLJITBuilder()
                 .setJITTargetMachineBuilder(*builder)
                 .setObjectLinkingLayerCreator([](llvm::orc::ExecutionSession& session, const llvm::Triple&) {
                   auto layer = std::make_unique<llvm::orc::RTDyldObjectLinkingLayer>(
                       session, [] { return std::make_unique<RoutineMemory>(); });
                   if (llvm::JITEventListener* perf = PerfListener()) layer->registerJITEventListener(*perf);
                   return layer;
                 })
                 .create();
  if (!machine || !jit) {
    if (!machine) llvm::consumeError(machine.takeError());
    if (!jit) llvm::consumeError(jit.takeError());
    return;
  }
  m_state->machine = std::move(*machine);
  m_state->jit = std::move(*jit);
  std::atexit([] { Instance().m_state->Stop(); });
}

void* JitEngine::Find(char group, const std::string& key, Build build, bool wait, bool later) {
  State& s = *m_state;
  const std::string full = group + key;
  std::unique_lock<std::mutex> lock(s.mutex);
  t_found.reset();
  auto found = s.routines.find(full);
  if (found == s.routines.end()) {
    if (s.stopping) return nullptr;
    s.recent.emplace_front();
    s.recent.front().key = full;
    found = s.routines.emplace(full, s.recent.begin()).first;
    auto at = s.queue.end();
    if (!later)
      at = std::find_if(s.queue.begin(), s.queue.end(), [](const State::Job& job) { return job.later; });
    s.queue.insert(at, State::Job{full, group, std::move(build), later});
    if (!s.worker.joinable()) s.worker = std::thread([&s] { s.Work(); });
    s.wake.notify_all();
    if (!wait) return nullptr;
  } else {
    s.recent.splice(s.recent.begin(), s.recent, found->second);
  }
  if (wait) {
    s.idle.wait(lock, [&] { return s.Idle(); });
    // Gone only when the process is stopping (a queued routine is never evicted).
    found = s.routines.find(full);
    if (found == s.routines.end()) return nullptr;
  }
  t_found = found->second->keep;
  return found->second->code;
}

void JitEngine::Wait() {
  State& s = *m_state;
  std::unique_lock<std::mutex> lock(s.mutex);
  s.idle.wait(lock, [&] { return s.Idle(); });
}

JitGroupStats JitEngine::Stats(char group) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  return m_state->stats[group];
}

JitCacheStats JitEngine::Held() {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  JitCacheStats held;
  held.routines = unsigned(m_state->routines.size());
  held.bytes = m_state->heldBytes;
  held.mappedBytes = g_mappedBytes.load();
  return held;
}

JitKeep TakeJitKeep() { return std::move(t_found); }

JitCacheStats JitCacheHeld() { return JitEngine::Instance().Held(); }

}  // namespace d3d9
}  // namespace platform
