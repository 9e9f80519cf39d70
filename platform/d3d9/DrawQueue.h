// The queue of pending draws: binned draws and fills handed to the draw threads, tile by
// tile, and the waits of whatever reads or writes pixels outside it.
// Draws join the queue once their triangles are binned (Submit): the workers draw the tiles
// while the caller goes on (the next draws join the queue, tile by tile, so no flush waits
// for the slowest tile of the one before). Each tile is drawn by one thread in submission
// order, so the pixels are the same for any thread count. Each worker owns a run of tiles
// and draws its own in every pending flush before it helps with others', so a tile's pixels
// mostly stay in one processor's cache. What the tiles read is the draw's own: its pixel
// processor, shader and constants are copied, its bins handed over.
// Clears and read-backs of the target (GetRenderTargetData) join the queue as fills (Fill);
// a read-only lock of a system-memory surface waits only for the copy queued into it
// (FinishThrough). Whatever else reads or writes pixels waits for the pending tiles first
// (Finish): device calls other than draws, state and buffer calls (CallGuard),
// Surface::Bits and the destruction of any device object; so does a draw into another
// target (it may sample what the pending draws write) and one drawn at once on the calling
// thread (lines, a draw sampling its own target).
// Threads: one caller at a time (the device's thread); the workers draw behind its back.
#pragma once

#include <d3d9.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/d3d9/Limits.h"
#include "platform/d3d9/TileDraw.h"
#include "platform/d3d9/TileWorkers.h"

namespace platform {
namespace d3d9 {

class CompiledShader;
struct DerivedState;
struct DeviceLink;

class DrawQueue {
 public:
  DrawQueue();
  ~DrawQueue();
  DrawQueue(const DrawQueue&) = delete;
  DrawQueue& operator=(const DrawQueue&) = delete;

  // Fills that run beside the draws, in their order: job(part) for the parts of `area` (one
  // per tile of the width x height grid it covers) on the draw threads, or job(area) at once
  // on this thread. `target` and `depth` are the bits the job works on and name the draws'
  // grid: a fill into another grid than the pending draws' waits for them first. Returns the
  // number of the flush it queued, 0 when the job is done.
  uint64_t Fill(const void* target, const void* depth, int width, int height, const RECT& area,
                std::function<void(const RECT&)> job);
  // Draws what is pending (the workers draw flushes behind the caller's back); returns once
  // the pixels of every draw and fill so far are written. Cheap when nothing waits.
  void Finish();
  // The same for flush `serial` (a number Fill returned) alone: it is drawn after the
  // flushes before it on its tiles, so those are written too; later ones may still draw.
  void FinishThrough(uint64_t serial);
  // Per-pixel work outside draws (StretchRect): job(y0, y1) for bands of rows covering
  // [0, rows), on the draw threads once `bytes` (what the whole job reads and writes) pays
  // for waking them, else in one call on the calling thread. The bands are disjoint and each
  // is written as a whole call would write it, so the bytes are the same for any thread
  // count. Only with no draw pending (device calls that touch pixels finish them first).
  void RowBands(int rows, size_t bytes, const std::function<void(int y0, int y1)>& job);

  // For the rasteriser.
  int TileSize();       // kTileSize, or the tests' "d3d9:tile"; sets the threaded minimum and
                        // the bound on pending bins
  TileWorkers& Pool();  // made at first use, with the pending tiles as its background work
  bool Idle() const { return m_completed.load(std::memory_order_acquire) == m_submitted; }
  bool SameGrid(const void* target, const void* depth, int tilesX, int tiles) const;
  // Hands the first `count` of `bins` (swapped for the slot's emptied ones) to the workers,
  // with copies of the pixel processor, shader and constants; a small flush with nothing
  // pending is drawn here at once with `pixels` and `quad`, its bins emptied.
  void Submit(std::vector<Bins>& bins, int count, const TilePass& pass, int threads, PixelProcessor& pixels,
              PixelQuad& quad, const std::shared_ptr<const CompiledShader>& shader, const float (*constants)[4]);

 private:
  struct PendingEntry;
  struct Pending;
  struct Worker;
  void SetGrid(const void* target, const void* depth, int tilesX, int tiles);
  Pending& NextSlot(int threads);
  void AddEntry(Pending& f, int tile);
  void Publish(Pending& f);
  // Empties a drawn flush's bins (no worker looks at them), keeping a few for the next draws.
  void Recycle(Pending& f);
  // Waits for the oldest pending flushes (drawing with the workers) while their bins hold
  // more than the bound (kMaxPendingBinBytes), and recycles them.
  void BoundPending();
  // Draws every busy tile of the first `count` bins on the calling thread, in order.
  void Flush(std::vector<Bins>& bins, int count, const TilePass& pass, PixelProcessor& pixels, PixelQuad& quad);
  // fn(tile) for each tile with triangles in the first `count` bins, in tile order.
  template <typename Fn>
  static void ForEachBusyTile(const std::vector<Bins>& chunks, int count, const TilePass& pass, Fn fn);
  // The workers' part: draws the entries of pending flushes that are ready; false when it
  // found none.
  bool DrawPending(int worker);
  bool DrawTiles(int worker, bool ownOnly);
  void WorkerFor(int worker, Pending& f, PixelProcessor** pixels, PixelQuad** quad);
  bool Drawn(uint64_t serial) const;
  // Draws pending tiles on the calling thread (waiting for the workers' news when none is
  // ready) until done() holds.
  template <typename Done>
  void DrawUntil(Done done);

  size_t m_minThreadedPixels = kMinThreadedPixels;
  // Per thread; [0] draws the calling thread's share of pending flushes (Flush draws with
  // the caller's pixel processor). Made before the threads read them, never moved.
  std::unique_ptr<Worker> m_workers[kMaxRasterThreads];

  // Pending flushes: a ring of slots; flush n sits in slot n % kPendingFlushes. The calling
  // thread submits and recycles; the workers (and Finish) draw. The tile grid (target, depth
  // buffer, tile counts) is the same for every pending flush: another grid, or a draw that
  // is not binned, finishes them first.
  std::unique_ptr<Pending> m_ring[kPendingFlushes];
  uint64_t m_submitted = 0;                              // flushes handed out (the calling thread's count)
  std::unique_ptr<std::atomic<uint64_t>[]> m_tileDrawn;  // per tile: the last flush drawn there
  std::vector<uint64_t> m_tileLast;                      // per tile: the last flush submitted there
  int m_gridTiles = 0, m_gridX = 0;
  const void* m_gridTarget = nullptr;
  const void* m_gridDepth = nullptr;
  // What every thread writes (the counters, the caller's wake word) sits on cache lines of
  // its own, apart from what the workers only read: a write by one thread otherwise takes the
  // line from every processor that reads its neighbours.
  alignas(64) std::atomic<uint64_t> m_published{0};  // m_submitted, as the workers read it
  alignas(64) std::atomic<uint64_t> m_completed{0};  // flushes whose every tile is drawn
  WakeWord m_drawn;                                  // a tile was drawn, for the caller's waits
  std::vector<Bins> m_spare;  // emptied bins for the next draws
  size_t m_pendingBytes = 0;  // what the pending flushes' bins hold
  size_t m_maxPendingBytes = kMaxPendingBinBytes;  // or the tests' "d3d9:pending-bytes"
  std::unique_ptr<TileWorkers> m_pool;
};

// The queue of the device's rasteriser (made at its first use); the device link learns of
// it, so calls that read or write pixels wait for its pending draws.
DrawQueue& DrawQueueOf(DerivedState& derived, DeviceLink* link);

}  // namespace d3d9
}  // namespace platform
