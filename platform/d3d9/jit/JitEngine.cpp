#include "platform/d3d9/jit/JitEngine.h"

#include <llvm/ExecutionEngine/Orc/JITTargetMachineBuilder.h>
#include <llvm/ExecutionEngine/Orc/LLJIT.h>
#include <llvm/ExecutionEngine/Orc/ThreadSafeModule.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/Passes/PassBuilder.h>
#include <llvm/Support/TargetSelect.h>
#include <llvm/Target/TargetMachine.h>
#include <llvm/Transforms/Scalar/Sink.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/common/Hooks.h"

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

  std::mutex mutex;
  std::condition_variable wake, idle;
  std::deque<Job> queue;
  unsigned pending = 0;  // jobs being compiled
  bool stopping = false;
  std::thread worker;
  std::unique_ptr<llvm::TargetMachine> machine;
  std::unique_ptr<llvm::orc::LLJIT> jit;
  std::string cpu, features;
  unsigned next = 0;                               // compiling thread only
  std::unordered_map<std::string, void*> routines;  // null: refused or not compiled yet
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
      void* routine = Compile(job.build);
      const double seconds = ThreadSeconds() - start;
      lock.lock();
      JitGroupStats& s = stats[job.group];
      s.compileSeconds += seconds;
      ++(routine ? s.routines : s.refused);
      routines[job.key] = routine;
      --pending;
      if (Idle()) idle.notify_all();
    }
  }

  // On the compiling thread only.
  void* Compile(const Build& build) {
    if (!jit) return nullptr;
    auto ctx = std::make_unique<llvm::LLVMContext>();
    auto module = std::make_unique<llvm::Module>("routine", *ctx);
    module->setDataLayout(jit->getDataLayout());
    module->setTargetTriple(machine->getTargetTriple().str());
    const std::string name = "routine" + std::to_string(next++);
    if (!build(*ctx, *module, name)) return nullptr;
    for (llvm::Function& f : *module) {
      f.addFnAttr("target-cpu", cpu);
      f.addFnAttr("target-features", features);
    }
    Optimise(*module);
    if (llvm::Error e = jit->addIRModule(llvm::orc::ThreadSafeModule(std::move(module), std::move(ctx)))) {
      llvm::consumeError(std::move(e));
      return nullptr;
    }
    auto symbol = jit->lookup(name);
    if (!symbol) {
      llvm::consumeError(symbol.takeError());
      return nullptr;
    }
    return reinterpret_cast<void*>(static_cast<uintptr_t>(symbol->getAddress()));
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
  m_state->cpu = builder->getCPU();
  m_state->features = builder->getFeatures().getString();
  auto machine = builder->createTargetMachine();
  auto jit = llvm::orc::LLJITBuilder().setJITTargetMachineBuilder(*builder).create();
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
  auto found = s.routines.find(full);
  if (found == s.routines.end()) {
    if (s.stopping) return nullptr;
    s.routines.emplace(full, nullptr);
    auto at = s.queue.end();
    if (!later)
      at = std::find_if(s.queue.begin(), s.queue.end(), [](const State::Job& job) { return job.later; });
    s.queue.insert(at, State::Job{full, group, std::move(build), later});
    if (!s.worker.joinable()) s.worker = std::thread([&s] { s.Work(); });
    s.wake.notify_all();
  } else if (!wait) {
    return found->second;
  }
  if (!wait) return nullptr;
  s.idle.wait(lock, [&] { return s.Idle(); });
  return s.routines[full];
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

}  // namespace d3d9
}  // namespace platform
