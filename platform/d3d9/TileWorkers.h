// The threads that rasterise the tiles of a flush. Run() hands tile numbers 0..n-1 to the
// calling thread and to up to threads - 1 workers, each tile to exactly one of them; it
// returns once every tile is done. Thread p first takes the tiles of its own share, the p-th
// of threads equal runs of numbers, in order, then helps with the others' (so a tile mostly
// stays with one thread from run to run, its pixels in that processor's cache). A worker that has not
// started by the time the calling thread has taken the last tile sits the run out (on a busy
// machine a woken thread may wait long for a processor; the run never waits for it). The
// workers start on first use; one with nothing to do pauses a few microseconds, then sleeps
// (WakeWord) until a run or news comes; the destructor stops and joins them. Between runs the
// workers do the owner's background work (SetBackground) whenever it says there is some
// (Notify).
// RasterThreads() is the count a draw uses: the "d3d9:threads" test injection, else the
// MV_D3D9_THREADS environment variable, else the machine's processors; 1 keeps every pixel
// on the calling thread. Values are clamped to 1..kMaxRasterThreads; an unreadable value
// counts as unset.
// Threads: one Run() at a time per object (one draw at a time per device).
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "platform/d3d9/Limits.h"

namespace platform {
namespace d3d9 {

int RasterThreads();

// A word threads wait on until it changes, sleeping in the kernel (a futex) after a short
// pause. The waiter calls Begin(), looks for what it waits for, calls Wait() with Begin's
// ticket if it is not there yet, then End(); the notifier makes its news visible (an atomic
// store or exchange), then calls Notify(). Notify() costs a fence and a load when nobody
// waits, a system call only when someone sleeps. A cache line of its own: every thread
// writes it.
class alignas(64) WakeWord {
 public:
  unsigned Begin() {
    m_waiters.fetch_add(1);
    return m_word.load();
  }
  void End() { m_waiters.fetch_sub(1); }
  // Returns once Notify() has been called after Begin() returned `ticket`, pausing for up to
  // `spin` before it sleeps.
  void Wait(unsigned ticket, std::chrono::nanoseconds spin);
  // Wakes up to `count` sleeping waiters; every waiter sees the news.
  void Notify(int count);

 private:
  std::atomic<unsigned> m_word{0};
  std::atomic<int> m_waiters{0};   // between Begin and End
  std::atomic<int> m_sleepers{0};  // in the kernel, or about to be
};

// The calling thread's wait for the draw threads' news: it pauses longer than a worker, since
// what it waits for (the last tiles of a flush) holds up its next draw.
void CallerWait(WakeWord& word, unsigned ticket);

class TileWorkers {
 public:
  // job(worker, tile): worker 0 is the calling thread, 1..threads-1 the workers.
  using Job = std::function<void(int worker, int tile)>;

  TileWorkers() = default;
  TileWorkers(const TileWorkers&) = delete;
  TileWorkers& operator=(const TileWorkers&) = delete;
  ~TileWorkers();

  void Run(int threads, int tiles, const Job& job);

  // Background work between and beside runs: a worker calls `work(worker)` until it returns
  // false (nothing it could do), then waits for news (Notify) or a run. Set once, before
  // Start. Start makes the workers of `threads` threads.
  using Background = std::function<bool(int worker)>;
  void SetBackground(Background work);
  void Start(int threads);
  // New background work: wakes up to `count` sleeping workers (those awake look again).
  void Notify(int count) { m_wake.Notify(count); }

 private:
  void Loop(int worker);
  void Work(int worker);

  // Joining takes no lock: a worker that sees a new generation counts itself active, then
  // works only if the run is still open; the caller closes the run, then waits for the
  // active count to fall to 0 (both in one sequentially consistent order, so no worker can
  // start on a closed run).
  std::vector<std::thread> m_threads;
  WakeWord m_wake;  // runs, news and the stop, for the workers
  WakeWord m_left;  // a worker left a run, for the caller
  std::atomic<unsigned> m_generation{0};  // counts Run() calls
  std::atomic<bool> m_open{false};        // the current run takes workers
  std::atomic<bool> m_stop{false};
  Background m_background;
  bool m_hasBackground = false;
  int m_participants = 0;  // threads of the current run, the caller included
  const Job* m_job = nullptr;
  // Written by every worker at each run, so on a line of its own (the shares start the next).
  alignas(64) std::atomic<int> m_active{0};  // workers inside the current run
  // Thread p's share: tiles [next, end), taken from next (by p or by a helper).
  struct alignas(64) Share {
    std::atomic<int> next{0};
    int end = 0;
  };
  Share m_shares[kMaxRasterThreads];
};

}  // namespace d3d9
}  // namespace platform
