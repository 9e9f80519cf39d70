#include "platform/d3d9/jit/JitEngine.h"

#include <llvm/ExecutionEngine/Orc/JITTargetMachineBuilder.h>
#include <llvm/ExecutionEngine/Orc/LLJIT.h>
#include <llvm/ExecutionEngine/Orc/RTDyldObjectLinkingLayer.h>
#include <llvm/ExecutionEngine/Orc/ThreadSafeModule.h>
#include <llvm/ExecutionEngine/SectionMemoryManager.h>
#include <llvm/Config/llvm-config.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/IR/Module.h>
#include <llvm/Passes/PassBuilder.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/SHA1.h>
#include <llvm/Support/TargetSelect.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/Target/TargetMachine.h>
#include <llvm/Transforms/Scalar/Sink.h>

#include <elf.h>
#include <link.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/common/Hooks.h"
#include "platform/common/Processors.h"
#include "platform/d3d9/jit/JitDiskCache.h"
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

// The compiling threads: MV_D3D9_JIT_THREADS, else one fewer than the processors (the
// program's own thread draws meanwhile), at most 8: the bundled demo's 78 routines take about
// 5 processor seconds (the longest 0.2 s), under a second on 8 threads, and more would only
// crowd the draw threads.
unsigned CompileThreads() {
  static const unsigned count = [] {
    const unsigned cores = platform::UsableProcessors();
    const unsigned fallback = cores <= 2 ? 1 : cores - 1 > 8 ? 8 : cores - 1;
    const char* v = std::getenv("MV_D3D9_JIT_THREADS");
    if (!v) return fallback;
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(v, &end, 10);
    if (!*v || *end || errno || n < 1 || n > 64) {
      std::fprintf(stderr, "MV_D3D9_JIT_THREADS=%s is no number from 1 to 64: %u compiling threads are used\n", v,
                   fallback);
      return fallback;
    }
    return unsigned(n);
  }();
  return count;
}

// The functions routines call, by name (JitImport).
struct Imports {
  std::mutex mutex;
  std::vector<std::pair<std::string, const void*>> list;
};
Imports& TheImports() {
  static Imports* imports = new Imports();  // registered from other files' static objects
  return *imports;
}

const JitImport kPowf("powf", reinterpret_cast<const void*>(static_cast<float (*)(float, float)>(::powf)));
const JitImport kSinf("sinf", reinterpret_cast<const void*>(static_cast<float (*)(float)>(::sinf)));
const JitImport kCosf("cosf", reinterpret_cast<const void*>(static_cast<float (*)(float)>(::cosf)));

// Named metadata marking a module that holds an address of this process.
const char kProcessBound[] = "mv.process-bound";

// The library this code is in, by its build id (or, built without one, its file's size and
// time): a rebuilt code generator may make other code for the same key, so its routines on
// disk are not taken.
std::string LibraryBuild() {
  struct Search {
    uintptr_t address;
    std::string id;
  } search{reinterpret_cast<uintptr_t>(&LibraryBuild), ""};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) -> int {
        Search& s = *static_cast<Search*>(data);
        bool mine = false;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& p = info->dlpi_phdr[i];
          const uintptr_t at = info->dlpi_addr + p.p_vaddr;
          if (p.p_type == PT_LOAD && s.address >= at && s.address < at + p.p_memsz) mine = true;
        }
        if (!mine) return 0;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& p = info->dlpi_phdr[i];
          if (p.p_type != PT_NOTE) continue;
          const char* at = reinterpret_cast<const char*>(info->dlpi_addr + p.p_vaddr);
          const char* end = at + p.p_memsz;
          while (at + sizeof(ElfW(Nhdr)) <= end) {
            const ElfW(Nhdr)* n = reinterpret_cast<const ElfW(Nhdr)*>(at);
            const char* name = at + sizeof *n;
            const char* desc = name + ((n->n_namesz + 3) & ~3u);
            if (desc + n->n_descsz > end) break;
            if (n->n_type == NT_GNU_BUILD_ID && n->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
              static const char digits[] = "0123456789abcdef";
              for (const char* d = desc; d < desc + n->n_descsz; ++d)
                s.id += digits[(unsigned char)*d >> 4], s.id += digits[*d & 15];
              return 1;
            }
            at = desc + ((n->n_descsz + 3) & ~3u);
          }
        }
        const std::string path = info->dlpi_name && *info->dlpi_name ? info->dlpi_name : "/proc/self/exe";
        struct stat st;
        if (::stat(path.c_str(), &st) == 0)
          s.id = "file " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                 std::to_string(st.st_mtim.tv_nsec);
        return 1;
      },
      &search);
  return search.id;
}

std::string Hex(llvm::StringRef bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) out += digits[c >> 4], out += digits[c & 15];
  return out;
}

// The routine's object code from its optimised module, as the JIT's own compile makes it.
bool Emit(llvm::Module& module, llvm::TargetMachine& machine, std::string* object) {
  llvm::SmallVector<char, 0> buffer;
  {
    llvm::raw_svector_ostream stream(buffer);
    llvm::legacy::PassManager passes;
    llvm::MCContext* mc = nullptr;
    if (machine.addPassesToEmitMC(passes, mc, stream)) return false;
    passes.run(module);
  }
  object->assign(buffer.begin(), buffer.end());
  return true;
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

// A routine not yet compiled is queued for the compiling threads and the reference draws
// meanwhile (the bytes are the same), so first uses never wait on LLVM; tests ask for
// compiles on the spot. Routines that replace the reference compile before those that only
// replace other compiled code (`later`), so a new state leaves the reference soonest.
// The threads are our own, not LLJIT's compile threads: those would run only the step from
// IR to object of the modules handed to the JIT, while a routine's IR build and its
// optimisation come before that, a routine found on disk skips all three, and our queue
// keeps its order (the threads emit the object themselves, for the disk).
// Each job has its own LLVM context; each worker its own target machine (optimising and
// emitting use it, and it is not safe to share); the JIT links objects from any thread.
struct JitEngine::State {
  struct Job {
    std::string key;
    char group;
    Build build;  // empty: the routine is only loaded from disk (Load)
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
    std::string symbol;
    size_t bytes = 0;  // the code's pages and the key
  };
  typedef std::list<Entry> Entries;

  std::mutex mutex;
  std::condition_variable wake, idle, removed;
  std::deque<Job> queue;
  unsigned pending = 0;  // jobs being compiled
  bool stopping = false;
  std::vector<std::thread> workers;
  llvm::orc::JITTargetMachineBuilder builder{llvm::Triple()};
  std::unique_ptr<llvm::orc::LLJIT> jit;
  std::string cpu, features;
  std::string fingerprint;  // what the code depends on beside its key (Fingerprint)
  Entries recent;           // most recently found first
  std::unordered_map<std::string, Entries::iterator> routines;
  // Symbols of evicted routines whose code is being given back: the same key compiled anew
  // defines the same symbol, which the JIT refuses while the old one is there.
  std::multiset<std::string> removing;
  size_t heldBytes = 0;
  std::map<char, JitGroupStats> stats;
  // Wall time while a compile was queued or under way.
  bool busy = false;
  std::chrono::steady_clock::time_point busyFrom;
  double busySeconds = 0;
  std::mutex diskMutex;
  std::shared_ptr<JitDiskCache> disk;
  // The keys of the routines compiled or loaded with code that can be stored, in the order
  // they were made (Made), and the loads that found no entry on disk.
  std::vector<std::string> madeKeys;
  unsigned missing = 0;

  bool Idle() const { return (queue.empty() || stopping) && pending == 0; }

  // At exit, before LLVM's own statics go: the compiles under way finish, the queued ones
  // are dropped and the threads are joined, so no compile runs while the process tears LLVM
  // down and no thread is left behind. The code stays: draws still queued on a device's
  // threads may run it until the device goes, and finds made from now on answer null (the
  // reference draws). An exit on a compiling thread itself (a fatal LLVM error) cannot
  // join that one and leaves it to the process's end.
  void Stop() {
    std::unique_lock<std::mutex> lock(mutex);
    stopping = true;
    queue.clear();
    wake.notify_all();
    removed.notify_all();
    std::vector<std::thread> threads = std::move(workers);
    workers.clear();
    lock.unlock();
    for (std::thread& t : threads) {
      if (t.get_id() == std::this_thread::get_id())
        t.detach();
      else
        t.join();
    }
  }

  // The routine's fingerprint (everything its code depends on) and, from its hash, the name
  // of its entry on disk; the symbol of its function is the same name, so that code loaded
  // from disk never takes the name of another routine of this process.
  std::pair<std::string, std::string> Fingerprint(const std::string& key) const {
    std::pair<std::string, std::string> out;
    out.first = fingerprint + "key " + key;
    const std::array<uint8_t, 20> hash = llvm::SHA1::hash(
        llvm::ArrayRef<uint8_t>(reinterpret_cast<const uint8_t*>(out.first.data()), out.first.size()));
    out.second = Hex(llvm::StringRef(reinterpret_cast<const char*>(hash.data()), 16));
    return out;
  }

  std::shared_ptr<JitDiskCache> Disk() {
    const std::string folder = JitDiskFolder();
    if (folder.empty()) return nullptr;
    const uint64_t bound = JitDiskBound();
    std::lock_guard<std::mutex> lock(diskMutex);
    if (!disk || disk->Folder() != folder || disk->Bound() != bound) disk = std::make_shared<JitDiskCache>(folder, bound);
    return disk;
  }

  void Work() {
    std::unique_lock<std::mutex> lock(mutex);
    llvm::orc::JITTargetMachineBuilder made = builder;
    lock.unlock();
    std::unique_ptr<llvm::TargetMachine> machine;
    if (jit) {
      auto created = made.createTargetMachine();
      if (created)
        machine = std::move(*created);
      else
        llvm::consumeError(created.takeError());
    }
    lock.lock();
    for (;;) {
      wake.wait(lock, [&] { return !queue.empty() || stopping; });
      if (stopping) return;
      Job job = std::move(queue.front());
      queue.pop_front();
      ++pending;
      const std::pair<std::string, std::string> named = Fingerprint(job.key);
      const std::string symbol = "mv_" + named.second;
      removed.wait(lock, [&] { return removing.count(symbol) == 0 || stopping; });
      lock.unlock();
      const double start = ThreadSeconds();
      Compiled routine = machine ? Compile(job, named.first, named.second, symbol, *machine) : Compiled();
      const double seconds = ThreadSeconds() - start;
      lock.lock();
      if (!job.build && !routine.code) {
        // A load that found nothing usable on disk: forgotten, so that the first draw that
        // asks for the routine queues its compile.
        ++missing;
        auto at = routines.find(job.key);
        recent.erase(at->second);
        routines.erase(at);
        --pending;
        if (Idle()) {
          if (busy) busySeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - busyFrom).count();
          busy = false;
          idle.notify_all();
        }
        continue;
      }
      if (routine.storable) madeKeys.push_back(job.key);
      JitGroupStats& s = stats[job.group];
      s.compileSeconds += seconds;
      s.longestSeconds = std::max(s.longestSeconds, seconds);
      ++(routine.code ? s.routines : s.refused);
      if (routine.loaded) ++s.loaded;
      Entry& e = *routines.at(job.key);
      e.done = true;
      e.code = routine.code;
      if (e.code) e.keep = JitKeep(e.code, [](const void*) {});
      e.tracker = std::move(routine.tracker);
      e.symbol = symbol;
      e.bytes = routine.bytes + e.key.size();
      heldBytes += e.bytes;
      std::vector<std::pair<llvm::orc::ResourceTrackerSP, std::string>> gone;
      Evict(&e, &gone);
      if (!gone.empty()) {
        lock.unlock();
        for (auto& t : gone)
          if (llvm::Error error = t.first->remove()) llvm::consumeError(std::move(error));
        lock.lock();
        for (auto& t : gone) removing.erase(removing.find(t.second));
        removed.notify_all();
      }
      --pending;
      if (Idle()) {
        if (busy) busySeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - busyFrom).count();
        busy = false;
        idle.notify_all();
      }
    }
  }

  // While the cache holds more than its bound, the least recently found routines that
  // nothing holds go, but for those queued and `fresh`, which a waiting find is yet to
  // take (their code is given back by the caller, outside the lock, through the trackers
  // in `gone`; their symbols stay in `removing` until then). Under the lock: no find can
  // hand out a hold of a routine meanwhile.
  void Evict(const Entry* fresh, std::vector<std::pair<llvm::orc::ResourceTrackerSP, std::string>>* gone) {
    const CacheBound bound = Bound();
    auto at = recent.end();
    while ((heldBytes > bound.bytes || routines.size() > bound.routines) && at != recent.begin()) {
      --at;
      if (!at->done || &*at == fresh || at->keep.use_count() > 1) continue;
      heldBytes -= at->bytes;
      if (at->tracker) {
        removing.insert(at->symbol);
        gone->emplace_back(std::move(at->tracker), at->symbol);
      }
      routines.erase(at->key);
      at = recent.erase(at);
    }
  }

  struct Compiled {
    void* code = nullptr;
    llvm::orc::ResourceTrackerSP tracker;
    size_t bytes = 0;
    bool loaded = false;    // from disk
    bool storable = false;  // its object holds no address of this process
  };

  // On a compiling thread. The routine's object comes from disk when an entry matches, else
  // from its IR, built and optimised here (and is then stored, unless it holds addresses of
  // this process); either way the JIT links the object.
  Compiled Compile(const Job& job, const std::string& print, const std::string& entry, const std::string& symbol,
                   llvm::TargetMachine& machine) {
    Compiled out;
    const std::shared_ptr<JitDiskCache> disk = Disk();
    std::string object;
    for (int attempt = 0; attempt < 2; ++attempt) {
      out.loaded = attempt == 0 && disk && disk->Load(entry, print, &object);
      if (!out.loaded && !job.build) return out;
      if (!out.loaded) {
        auto ctx = std::make_unique<llvm::LLVMContext>();
        auto module = std::make_unique<llvm::Module>("routine", *ctx);
        module->setDataLayout(jit->getDataLayout());
        module->setTargetTriple(machine.getTargetTriple().str());
        if (!job.build(*ctx, *module, symbol)) return out;
        for (llvm::Function& f : *module) {
          f.addFnAttr("target-cpu", cpu);
          f.addFnAttr("target-features", features);
        }
        Optimise(*module, machine);
        if (!Emit(*module, machine, &object)) return out;
        std::string why;
        out.storable = !module->getNamedMetadata(kProcessBound);
        if (disk && out.storable && !disk->Store(entry, print, object, &why)) ReportJitDiskFailure(why);
      } else {
        out.storable = true;
      }
      // Each routine's code has a tracker of its own, so that it can be given back alone.
      llvm::orc::ResourceTrackerSP tracker = jit->getMainJITDylib().createResourceTracker();
      const size_t mapped = t_mappedBytes;
      NamePerfRoutine(symbol, job.group, job.key, job.later);
      if (llvm::Error e = jit->addObjectFile(tracker, llvm::MemoryBuffer::getMemBufferCopy(object, symbol))) {
        llvm::consumeError(std::move(e));
        if (llvm::Error r = tracker->remove()) llvm::consumeError(std::move(r));
        if (out.loaded) continue;  // an entry that does not link is compiled anew
        return out;
      }
      auto found = jit->lookup(symbol);
      if (!found) {
        llvm::consumeError(found.takeError());
        if (llvm::Error e = tracker->remove()) llvm::consumeError(std::move(e));
        if (out.loaded) continue;
        return out;
      }
      out.code = reinterpret_cast<void*>(static_cast<uintptr_t>(found->getAddress()));
      out.tracker = std::move(tracker);
      out.bytes = t_mappedBytes - mapped;  // linked on this thread, in the lookup
      return out;
    }
    out.loaded = false;
    return out;
  }

  void Optimise(llvm::Module& module, llvm::TargetMachine& machine) {
    llvm::LoopAnalysisManager lam;
    llvm::FunctionAnalysisManager fam;
    llvm::CGSCCAnalysisManager cgam;
    llvm::ModuleAnalysisManager mam;
    llvm::PassBuilder pb(&machine);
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
  const VectorChoice& vectors = ChosenVectors();
  builder->setFeatures(LimitFeatures(builder->getFeatures().getString(), vectors.level));
  m_state->cpu = builder->getCPU();
  m_state->features = builder->getFeatures().getString();
  m_state->builder = *builder;
  auto jit = llvm::orc::LLJITBuilder()
                 .setJITTargetMachineBuilder(*builder)
                 .setObjectLinkingLayerCreator([](llvm::orc::ExecutionSession& session, const llvm::Triple&) {
                   auto layer = std::make_unique<llvm::orc::RTDyldObjectLinkingLayer>(
                       session, [] { return std::make_unique<RoutineMemory>(); });
                   if (llvm::JITEventListener* perf = PerfListener()) layer->registerJITEventListener(*perf);
                   return layer;
                 })
                 .create();
  if (!jit) {
    llvm::consumeError(jit.takeError());
    return;
  }
  // The imports, each under its own name (registered by now: by static objects).
  llvm::orc::SymbolMap imports;
  {
    Imports& all = TheImports();
    std::lock_guard<std::mutex> lock(all.mutex);
    for (const auto& i : all.list)
      imports[(*jit)->mangleAndIntern("mv." + i.first)] = llvm::JITEvaluatedSymbol(
          llvm::pointerToJITTargetAddress(i.second), llvm::JITSymbolFlags::Exported | llvm::JITSymbolFlags::Callable);
  }
  if (llvm::Error e = (*jit)->getMainJITDylib().define(llvm::orc::absoluteSymbols(std::move(imports)))) {
    llvm::consumeError(std::move(e));
    return;
  }
  // What the code depends on beside its key: the instruction set it is made for, the
  // compiler and the generators that make it, and the entries' layout.
  m_state->fingerprint = std::string("vectors ") + vectors.name + "\ncpu " + m_state->cpu + "\nfeatures " +
                         m_state->features + "\nllvm " LLVM_VERSION_STRING "\nformat " +
                         std::to_string(kJitDiskFormat) + "\nbuild " + LibraryBuild() + "\n";
  m_state->jit = std::move(*jit);
  std::atexit([] { Instance().m_state->Stop(); });
}

JitKeep JitEngine::FindHeld(char group, const std::string& key, Build build, bool wait, bool later) {
  State& s = *m_state;
  const std::string full = group + key;
  std::unique_lock<std::mutex> lock(s.mutex);
  auto found = s.routines.find(full);
  if (found == s.routines.end()) {
    if (s.stopping) return JitKeep();
    s.recent.emplace_front();
    s.recent.front().key = full;
    found = s.routines.emplace(full, s.recent.begin()).first;
    auto at = s.queue.end();
    if (!later)
      at = std::find_if(s.queue.begin(), s.queue.end(), [](const State::Job& job) { return job.later; });
    s.queue.insert(at, State::Job{full, group, std::move(build), later});
    if (!s.busy) s.busy = true, s.busyFrom = std::chrono::steady_clock::now();
    if (s.workers.empty())
      for (unsigned i = CompileThreads(); i; --i) s.workers.emplace_back([&s] { s.Work(); });
    s.wake.notify_one();
    if (!wait) return JitKeep();
  } else {
    s.recent.splice(s.recent.begin(), s.recent, found->second);
  }
  if (wait) {
    s.idle.wait(lock, [&] { return s.Idle(); });
    // Gone only when the process is stopping (a queued routine is never evicted).
    found = s.routines.find(full);
    if (found == s.routines.end()) return JitKeep();
  }
  return found->second->keep;
}

unsigned JitEngine::Load(const std::vector<std::string>& keys) {
  State& s = *m_state;
  if (!s.jit) return 0;
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.stopping) return 0;
  unsigned queued = 0;
  for (const std::string& full : keys) {
    if (full.empty() || s.routines.count(full)) continue;
    s.recent.emplace_front();
    s.recent.front().key = full;
    s.routines.emplace(full, s.recent.begin());
    // Behind every compile a draw waits for: a load is quick, but a draw asked first.
    s.queue.push_back(State::Job{full, full[0], Build(), true});
    ++queued;
  }
  if (!queued) return 0;
  if (!s.busy) s.busy = true, s.busyFrom = std::chrono::steady_clock::now();
  if (s.workers.empty())
    for (unsigned i = CompileThreads(); i; --i) s.workers.emplace_back([&s] { s.Work(); });
  s.wake.notify_all();
  return queued;
}

std::vector<std::string> JitEngine::Made() {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  return m_state->madeKeys;
}

unsigned JitEngine::Missing() {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  return m_state->missing;
}

JitGroupStats JitEngine::Total() {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  JitGroupStats total;
  for (const auto& group : m_state->stats) {
    const JitGroupStats& s = group.second;
    total.routines += s.routines, total.refused += s.refused, total.loaded += s.loaded;
    total.compileSeconds += s.compileSeconds;
    total.longestSeconds = std::max(total.longestSeconds, s.longestSeconds);
  }
  return total;
}

std::string JitEngine::CodeFingerprint() const { return m_state->fingerprint; }

void JitEngine::Wait() {
  State& s = *m_state;
  std::unique_lock<std::mutex> lock(s.mutex);
  s.idle.wait(lock, [&] { return s.Idle(); });
}

JitGroupStats JitEngine::Stats(char group) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  return m_state->stats[group];
}

double JitEngine::BusySeconds() {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  if (!m_state->busy) return m_state->busySeconds;
  return m_state->busySeconds +
         std::chrono::duration<double>(std::chrono::steady_clock::now() - m_state->busyFrom).count();
}

JitCacheStats JitEngine::Held() {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  JitCacheStats held;
  held.routines = unsigned(m_state->routines.size());
  held.bytes = m_state->heldBytes;
  held.mappedBytes = g_mappedBytes.load();
  return held;
}

JitImport::JitImport(const char* name, const void* address) {
  Imports& all = TheImports();
  std::lock_guard<std::mutex> lock(all.mutex);
  all.list.emplace_back(name, address);
}

llvm::Value* JitCallee(llvm::Module& module, const void* address, llvm::FunctionType* type) {
  {
    Imports& all = TheImports();
    std::lock_guard<std::mutex> lock(all.mutex);
    for (const auto& i : all.list)
      if (i.second == address) return module.getOrInsertFunction("mv." + i.first, type).getCallee();
  }
  module.getOrInsertNamedMetadata(kProcessBound);
  return llvm::ConstantExpr::getIntToPtr(
      llvm::ConstantInt::get(llvm::Type::getInt64Ty(module.getContext()), uint64_t(reinterpret_cast<uintptr_t>(address))),
      type->getPointerTo());
}

JitCacheStats JitCacheHeld() { return JitEngine::Instance().Held(); }

}  // namespace d3d9
}  // namespace platform
