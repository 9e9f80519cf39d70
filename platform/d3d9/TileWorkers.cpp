#include "platform/d3d9/TileWorkers.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <string>

#include "platform/common/Hooks.h"
#include "platform/common/Processors.h"

namespace platform {
namespace d3d9 {

namespace {

int ParseThreads(const char* text) {
  if (!text || !*text) return 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (*end != '\0' || v < 1) return 0;
  return v > kMaxRasterThreads ? kMaxRasterThreads : int(v);
}

// How long a thread with nothing to do pauses before it sleeps. A worker's pause catches the
// next flush when the caller publishes draws in quick succession, but it costs processor
// time at every gap of every worker: a few microseconds. The caller's wait is the end of a
// flush's last tiles, which hold up its next draw: it pauses longer.
constexpr std::chrono::microseconds kWorkerSpin(4);
constexpr std::chrono::microseconds kCallerSpin(30);
constexpr int kPausesPerClockRead = 32;

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

static_assert(sizeof(std::atomic<unsigned>) == sizeof(int) && std::atomic<unsigned>::is_always_lock_free,
              "the futex reads the word as an int");

int* FutexAddress(std::atomic<unsigned>* word) { return reinterpret_cast<int*>(word); }

int MachineThreads() {
  // The environment and the machine do not change while the program runs.
  static const int count = [] {
    const int fromEnv = ParseThreads(std::getenv("MV_D3D9_THREADS"));
    if (fromEnv) return fromEnv;
    const unsigned cores = platform::UsableProcessors();
    return cores == 0 ? 1 : cores > unsigned(kMaxRasterThreads) ? kMaxRasterThreads : int(cores);
  }();
  return count;
}

}  // namespace

int RasterThreads() {
  std::string injected;
  if (detail::Lookup("d3d9:threads", &injected)) {
    const int v = ParseThreads(injected.c_str());
    if (v) return v;
  }
  return MachineThreads();
}

void WakeWord::Wait(unsigned ticket, std::chrono::nanoseconds spin) {
  if (m_word.load(std::memory_order_acquire) != ticket) return;
  const auto until = std::chrono::steady_clock::now() + spin;
  for (;;) {
    for (int k = 0; k < kPausesPerClockRead; ++k) {
      CpuRelax();
      if (m_word.load(std::memory_order_acquire) != ticket) return;
    }
    if (std::chrono::steady_clock::now() >= until) break;
  }
  // The count goes up before the kernel compares the word, and Notify changes the word
  // before it reads the count: either Notify sees a sleeper, or the kernel sees the change.
  m_sleepers.fetch_add(1);
  while (m_word.load() == ticket)
    syscall(SYS_futex, FutexAddress(&m_word), FUTEX_WAIT_PRIVATE, int(ticket), nullptr, nullptr, 0);
  m_sleepers.fetch_sub(1);
}

void WakeWord::Notify(int count) {
  // The news is visible before the count of waiters is read; a waiter counts itself before
  // it looks for the news: either it sees the news, or this sees the waiter.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (m_waiters.load() == 0) return;
  m_word.fetch_add(1);
  if (m_sleepers.load() > 0) syscall(SYS_futex, FutexAddress(&m_word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

TileWorkers::~TileWorkers() {
  m_stop.store(true);
  m_wake.Notify(INT_MAX);
  for (std::thread& t : m_threads) t.join();
}

void TileWorkers::SetBackground(Background work) {
  if (m_hasBackground) return;
  m_background = std::move(work);
  m_hasBackground = true;
}

void TileWorkers::Start(int threads) {
  while (int(m_threads.size()) < threads - 1) {
    const int worker = int(m_threads.size()) + 1;
    m_threads.emplace_back([this, worker] { Loop(worker); });
  }
}

void TileWorkers::Run(int threads, int tiles, const Job& job) {
  if (threads > tiles) threads = tiles;
  if (threads <= 1) {
    for (int t = 0; t < tiles; ++t) job(0, t);
    return;
  }
  Start(threads);
  m_job = &job;
  for (int p = 0; p < threads; ++p) {
    m_shares[p].next.store(int(int64_t(tiles) * p / threads), std::memory_order_relaxed);
    m_shares[p].end = int(int64_t(tiles) * (p + 1) / threads);
  }
  m_participants = threads;
  m_open.store(true);
  m_generation.fetch_add(1);
  m_wake.Notify(threads - 1);
  Work(0);
  // Every tile is taken: workers that join now find none, and none starts after this.
  m_open.store(false);
  for (;;) {
    const unsigned ticket = m_left.Begin();
    const bool done = m_active.load() == 0;
    if (!done) m_left.Wait(ticket, kCallerSpin);
    m_left.End();
    if (done) break;
  }
  m_job = nullptr;
}

void TileWorkers::Work(int worker) {
  const int n = m_participants;
  for (int k = 0; k < n; ++k) {
    Share& share = m_shares[(worker + k) % n];
    if (share.next.load(std::memory_order_relaxed) >= share.end) continue;
    for (int t = share.next.fetch_add(1, std::memory_order_relaxed); t < share.end;
         t = share.next.fetch_add(1, std::memory_order_relaxed))
      (*m_job)(worker, t);
  }
}

void TileWorkers::Loop(int worker) {
  unsigned seen = 0;
  for (;;) {
    // Counted as waiting before looking: news that comes during a look that finds nothing
    // ends the wait at once.
    const unsigned ticket = m_wake.Begin();
    if (m_stop.load()) {
      m_wake.End();
      return;
    }
    if (m_generation.load() != seen) {
      m_wake.End();
      seen = m_generation.load();
      m_active.fetch_add(1);
      // The run is still open, so its job and shares stand until this worker leaves it.
      if (m_open.load() && worker < m_participants) Work(worker);
      m_active.fetch_sub(1);
      m_left.Notify(1);
      continue;
    }
    bool did = false;
    if (m_hasBackground)
      while (m_background(worker)) did = true;
    if (!did) m_wake.Wait(ticket, kWorkerSpin);
    m_wake.End();
  }
}

void CallerWait(WakeWord& word, unsigned ticket) { word.Wait(ticket, kCallerSpin); }

}  // namespace d3d9
}  // namespace platform
