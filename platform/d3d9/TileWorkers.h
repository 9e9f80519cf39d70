// The threads that rasterise the tiles of a flush. Run() hands tile numbers 0..n-1 to the
// calling thread and to up to threads - 1 workers, each tile to exactly one of them; it
// returns once every tile is done. Thread p first takes the tiles of its own share, the p-th
// of threads equal runs of numbers, in order, then helps with the others' (so a tile mostly
// stays with one thread from run to run, its pixels in that processor's cache). A worker that has not
// started by the time the calling thread has taken the last tile sits the run out (on a busy
// machine a woken thread may wait long for a processor; the run never waits for it). The
// workers start on first use, look for the next run for up to 0.5 ms (yielding), then sleep;
// the destructor stops and joins them. Between runs the workers do the owner's background
// work (SetBackground) whenever it says there is some (Notify).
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

#include "platform/d3d9/Limits.h"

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

  // Background work between and beside runs: the workers call `work(worker)` whenever there
  // is news (Notify) until it returns false (nothing it could do); a worker joins a run once
  // its look ends. Set once, before Start. Start makes the workers of `threads` threads.
  using Background = std::function<bool(int worker)>;
  void SetBackground(Background work);
  void Start(int threads);
  // New background work (waking the workers that sleep), or work done that may free more
  // (for the workers still looking: a sleeping worker waits for new work).
  void Notify(bool wake = true);
  unsigned News() const { return m_news.load(); }
  // Returns once there has been news after `seen` (looking, not sleeping: the caller's wait
  // is the end of one flush's tiles).
  void WaitForNews(unsigned seen);

 private:
  void Loop(int worker);
  void Work(int worker);

  // Joining takes no lock: a worker that sees a new generation counts itself active, then
  // works only if the run is still open; the caller closes the run, then waits for the
  // active count to fall to 0 (both in one sequentially consistent order, so no worker can
  // start on a closed run). The mutex and condition only serve workers that sleep.
  std::mutex m_mutex;
  std::condition_variable m_start;
  std::vector<std::thread> m_threads;
  std::atomic<unsigned> m_generation{0};  // counts Run() calls
  std::atomic<bool> m_open{false};        // the current run takes workers
  std::atomic<int> m_active{0};           // workers inside the current run
  std::atomic<int> m_sleeping{0};         // workers waiting on m_start
  std::atomic<bool> m_stop{false};
  std::atomic<unsigned> m_news{0};        // counts Notify() calls
  Background m_background;
  bool m_hasBackground = false;
  int m_participants = 0;  // threads of the current run, the caller included
  const Job* m_job = nullptr;
  // Thread p's share: tiles [next, end), taken from next (by p or by a helper).
  struct alignas(64) Share {
    std::atomic<int> next{0};
    int end = 0;
  };
  Share m_shares[kMaxRasterThreads];
};

}  // namespace d3d9
}  // namespace platform
