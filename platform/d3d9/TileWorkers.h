// The threads that rasterise the tiles of a flush. Run() hands tile numbers 0..n-1 to the
// calling thread and to up to threads - 1 workers, each tile to exactly one of them, taken
// in turn from a shared counter; it returns once every tile is done. The workers start on
// first use and sleep between flushes; the destructor stops and joins them.
// RasterThreads() is the count a draw uses: the "d3d9:threads" test injection, else the
// MV_D3D9_THREADS environment variable, else the machine's processors; 1 keeps every pixel
// on the calling thread. Values are clamped to 1..kMaxRasterThreads; an unreadable value
// counts as unset.
// Threads: one Run() at a time per object (one draw at a time per device).
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {
namespace d3d9 {

int RasterThreads();

class TileWorkers {
 public:
  // job(worker, tile): worker 0 is the calling thread, 1..threads-1 the workers.
  using Job = std::function<void(int worker, int tile)>;

  TileWorkers() = default;
  TileWorkers(const TileWorkers&) = delete;
  TileWorkers& operator=(const TileWorkers&) = delete;
  ~TileWorkers();

  void Run(int threads, int tiles, const Job& job);

 private:
  void Loop(int worker);
  void Work(int worker);

  std::mutex m_mutex;
  std::condition_variable m_start, m_done;
  std::vector<std::thread> m_threads;
  unsigned m_generation = 0;  // counts Run() calls: a worker runs each generation once
  int m_participants = 0;     // threads of the current generation, the caller included
  int m_pending = 0;          // workers of the current generation not yet done
  bool m_stop = false;
  const Job* m_job = nullptr;
  int m_tiles = 0;
  std::atomic<int> m_next{0};
};

}  // namespace d3d9
}  // namespace platform
