#include "platform/d3d9/TileWorkers.h"

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/common/Hooks.h"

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

// How long a worker looks for the next run before it sleeps: a frame's flushes are mostly
// less than this apart (the caller sets up the next draw in between), and a sleeping worker
// is woken late into the next flush, the later the busier the machine. But a look costs
// processor time whether work comes or not, at every gap of every worker: 2 ms cost the
// demo 3-12% more processor time on all threads than 0.5 ms, for no more frames a second;
// 0.2 ms lost frames on a busy machine. Looking yields the processor, so a thread with work
// to do (the caller's) is never kept waiting by it.
constexpr std::chrono::microseconds kSpinTime(500);
constexpr int kChecksPerClockRead = 16;
constexpr int kSpinsBeforeYield = 4096;

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// Waits for `done` without sleeping: pausing at first, then giving the processor away.
template <typename Done>
void LookUntil(Done done) {
  for (int spins = 0; !done(); ++spins) {
    if (spins < kSpinsBeforeYield)
      CpuRelax();
    else
      std::this_thread::yield();
  }
}

int MachineThreads() {
  // The environment and the machine do not change while the program runs.
  static const int count = [] {
    const int fromEnv = ParseThreads(std::getenv("MV_D3D9_THREADS"));
    if (fromEnv) return fromEnv;
    const unsigned cores = std::thread::hardware_concurrency();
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

TileWorkers::~TileWorkers() {
  m_stop.store(true);
  { std::lock_guard<std::mutex> lock(m_mutex); }
  m_start.notify_all();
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

void TileWorkers::Notify(bool wake) {
  m_news.fetch_add(1);
  if (wake && m_sleeping.load() > 0) {
    // A worker between its last look at the counters and its wait holds the mutex.
    { std::lock_guard<std::mutex> lock(m_mutex); }
    m_start.notify_all();
  }
}

void TileWorkers::WaitForNews(unsigned seen) {
  LookUntil([&] { return m_news.load() != seen; });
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
  if (m_sleeping.load() > 0) {
    // A worker between its last look at the generation and its wait holds the mutex.
    { std::lock_guard<std::mutex> lock(m_mutex); }
    m_start.notify_all();
  }
  Work(0);
  // Every tile is taken: workers that join now find none, and none starts after this.
  m_open.store(false);
  // What is left is the last tiles of the others, a fraction of a run: looked for, not
  // slept.
  LookUntil([&] { return m_active.load() == 0; });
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
  unsigned seen = 0, newsSeen = 0;
  auto news = [&] { return m_stop.load() || m_generation.load() != seen || m_news.load() != newsSeen; };
  for (;;) {
    // Runs mostly follow each other closely (set-up, then the tiles, then the next draw):
    // looking for a while catches the next one without a sleep and a wake-up.
    const auto until = std::chrono::steady_clock::now() + kSpinTime;
    bool found = false;
    while (!found) {
      int check = 0;
      while (check < kChecksPerClockRead && !(found = news())) {
        std::this_thread::yield();
        ++check;
      }
      if (!found && std::chrono::steady_clock::now() >= until) break;
    }
    if (!found) {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_sleeping.fetch_add(1);
      m_start.wait(lock, news);
      m_sleeping.fetch_sub(1);
    }
    if (m_stop.load()) return;
    if (m_generation.load() == seen) {
      // Background news. The counter is read before each look, so news that comes during a
      // look that finds nothing brings the worker back.
      newsSeen = m_news.load();
      if (m_hasBackground)
        while (m_background(worker)) newsSeen = m_news.load();
      continue;
    }
    seen = m_generation.load();
    m_active.fetch_add(1);
    // The run is still open, so its job and shares stand until this worker leaves it.
    if (m_open.load() && worker < m_participants) Work(worker);
    m_active.fetch_sub(1);
  }
}

}  // namespace d3d9
}  // namespace platform
