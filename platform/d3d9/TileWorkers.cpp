#include "platform/d3d9/TileWorkers.h"

#include <cstdlib>
#include <string>

#include "platform/common/Hooks.h"
#include "platform/d3d9/Limits.h"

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
    m_tiles = tiles;
    m_next.store(0, std::memory_order_relaxed);
    m_participants = threads;
    m_pending = threads - 1;
    ++m_generation;
  }
  m_start.notify_all();
  Work(0);
  std::unique_lock<std::mutex> lock(m_mutex);
  m_done.wait(lock, [this] { return m_pending == 0; });
  m_job = nullptr;
}

void TileWorkers::Work(int worker) {
  for (int t = m_next.fetch_add(1, std::memory_order_relaxed); t < m_tiles;
       t = m_next.fetch_add(1, std::memory_order_relaxed))
    (*m_job)(worker, t);
}

void TileWorkers::Loop(int worker) {
  unsigned seen = 0;
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_start.wait(lock, [&] { return m_stop || (m_generation != seen && worker < m_participants); });
    if (m_stop) return;
    seen = m_generation;
    lock.unlock();
    Work(worker);
    lock.lock();
    if (--m_pending == 0) m_done.notify_one();
  }
}

}  // namespace d3d9
}  // namespace platform
