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
// is woken late into the next flush, the later the busier the machine. Looking yields the
// processor, so a thread with work to do (the caller's) is never kept waiting by it.
constexpr std::chrono::microseconds kSpinTime(2000);
constexpr int kChecksPerClockRead = 16;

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
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_start.notify_all();
  for (std::thread& t : m_threads) t.join();
}

void TileWorkers::Run(int threads, int tiles, const Job& job) {
  if (threads > tiles) threads = tiles;
  if (threads <= 1) {
    for (int t = 0; t < tiles; ++t) job(0, t);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    while (int(m_threads.size()) < threads - 1) {
      const int worker = int(m_threads.size()) + 1;
      m_threads.emplace_back([this, worker] { Loop(worker); });
    }
    m_job = &job;
    for (int p = 0; p < threads; ++p) {
      m_shares[p].next.store(int(int64_t(tiles) * p / threads), std::memory_order_relaxed);
      m_shares[p].end = int(int64_t(tiles) * (p + 1) / threads);
    }
    m_participants = threads;
    m_open = true;
    m_generation.fetch_add(1, std::memory_order_release);
  }
  m_start.notify_all();
  Work(0);
  // Every tile is taken: workers that join now would find none.
  std::unique_lock<std::mutex> lock(m_mutex);
  m_open = false;
  m_done.wait(lock, [this] { return m_active == 0; });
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
    // Runs mostly follow each other closely (set-up, then the tiles, then the next draw):
    // looking for a while catches the next one without a sleep and a wake-up.
    const auto until = std::chrono::steady_clock::now() + kSpinTime;
    for (;;) {
      int check = 0;
      while (check < kChecksPerClockRead && m_generation.load(std::memory_order_acquire) == seen) {
        std::this_thread::yield();
        ++check;
      }
      if (check < kChecksPerClockRead || std::chrono::steady_clock::now() >= until) break;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    m_start.wait(lock, [&] { return m_stop || m_generation.load(std::memory_order_relaxed) != seen; });
    if (m_stop) return;
    seen = m_generation.load(std::memory_order_relaxed);
    if (!m_open || worker >= m_participants) continue;
    ++m_active;
    lock.unlock();
    Work(worker);
    lock.lock();
    if (--m_active == 0 && !m_open) m_done.notify_one();
  }
}

}  // namespace d3d9
}  // namespace platform
