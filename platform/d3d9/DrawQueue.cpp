#include "platform/d3d9/DrawQueue.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/common/Hooks.h"
#include "platform/d3d9/Object.h"
#include "platform/d3d9/PixelProcessor.h"
#include "platform/d3d9/ShaderInterpreter.h"

namespace platform {
namespace d3d9 {

namespace {

// A flush wakes one sleeping worker for each this many tiles' worth of pixels it covers
// (box areas, so overdraw counts), at least one: a worker woken for a tile or two pays
// the futex, the switch and the fetch of the flush's bins and tiles into its caches, more
// than the tiles cost. Workers already awake take any flush's tiles; the caller draws what
// is left when it waits.
constexpr size_t kTilesPerWokenWorker = 16;

}  // namespace

// A flush (or fill) handed to the workers. Each busy tile is an entry, drawn once the tile
// has drawn flush `after` (the one before it on that tile, 0 for none), so every pixel
// sees the flushes in the order they came, whatever thread draws them.
struct DrawQueue::PendingEntry {
  int tile = 0;
  uint64_t after = 0;
  std::atomic<int> state{0};  // 0 waiting, 1 taken, 2 drawn
};

struct DrawQueue::Pending {
  // Each counter on a line of its own: the workers write them at every look and tile, and
  // read the fields after them at every look.
  alignas(64) std::atomic<int> readers{0};    // workers looking at the entries (they stay until 0)
  alignas(64) std::atomic<int> remaining{0};  // entries not drawn; 0 leaves the slot free
  alignas(64) uint64_t serial = 0;           // the flush's number, counted from 1
  TilePass pass;
  PixelProcessor pixels;
  std::shared_ptr<const CompiledShader> shader;
  float constants[kPixelShaderConstantsF][4];  // the draw's c#, which the device may set anew
  std::vector<Bins> chunks;
  int chunkCount = 0;
  size_t bytes = 0;  // what the chunks hold (Bins::Bytes)
  size_t area = 0;   // the pixels it covers, for the workers it wakes
  std::unique_ptr<PendingEntry[]> entries;
  int entryCount = 0, entryCapacity = 0;
  int threads = 1;  // the draw's thread count: worker k starts at the k-th share of the grid
  std::function<void(const RECT&)> fill;  // a Fill in place of the bins
  RECT fillArea = {};
};

// A worker thread's own pixel processor (its samplers cache decoded blocks) and quad;
// `draw` is the pending flush whose processor it holds.
struct DrawQueue::Worker {
  PixelProcessor pixels;
  PixelQuad quad;
  uint64_t draw = 0;
};

int DrawQueue::TileSize() {
  m_minThreadedPixels = kMinThreadedPixels;
  // Tests bound the pending bins far lower, so that small scenes recycle them.
  std::string bytes;
  m_maxPendingBytes = detail::Lookup("d3d9:pending-bytes", &bytes) ? size_t(std::atoll(bytes.c_str()))
                                                                   : kMaxPendingBinBytes;
  std::string tile;
  if (detail::Lookup("d3d9:tile", &tile)) {
    const int size = std::atoi(tile.c_str());
    if (size >= 2 && size <= kTileSize && size % 2 == 0) {
      m_minThreadedPixels = 0;
      return size;
    }
  }
  return kTileSize;
}

TileWorkers& DrawQueue::Pool() {
  if (!m_pool) {
    m_pool = std::make_unique<TileWorkers>();
    m_pool->SetBackground([this](int worker) { return DrawPending(worker); });
  }
  return *m_pool;
}

DrawQueue::DrawQueue() {
  for (std::unique_ptr<Pending>& slot : m_ring) slot = std::make_unique<Pending>();
}

// The pool goes first (the last member): its workers look at the ring.
DrawQueue::~DrawQueue() { Finish(); }

void DrawQueue::RowBands(int rows, size_t bytes, const std::function<void(int y0, int y1)>& job) {
  if (rows <= 0) return;
  const int threads = bytes < kMinThreadedRowBytes ? 1 : std::min(RasterThreads(), rows / kMinBandRows);
  if (threads <= 1) {
    job(0, rows);
    return;
  }
  // Four bands a thread: a thread that wakes late still finds work, an early one helps.
  const int bands = std::min(4 * threads, rows / kMinBandRows);
  Pool().Run(threads, bands, [&](int, int band) {
    job(int(int64_t(rows) * band / bands), int(int64_t(rows) * (band + 1) / bands));
  });
}

template <typename Fn>
void DrawQueue::ForEachBusyTile(const std::vector<Bins>& chunks, int count, const TilePass& pass, Fn fn) {
  const int tiles = pass.tilesX * pass.tilesY;
  for (int i = 0; i < tiles; ++i)
    for (int c = 0; c < count; ++c)
      if (!chunks[size_t(c)].tiles[size_t(i)].triangles.empty()) {
        fn(i);
        break;
      }
}

void DrawQueue::Flush(std::vector<Bins>& bins, int count, const TilePass& pass, PixelProcessor& pixels,
                      PixelQuad& quad) {
  ForEachBusyTile(bins, count, pass, [&](int tile) {
    DrawTile(bins, count, pass, tile, pixels, quad);
    for (int c = 0; c < count; ++c) bins[size_t(c)].tiles[size_t(tile)].triangles.clear();
  });
  for (int c = 0; c < count; ++c) bins[size_t(c)].ClearSetups();
}

void DrawQueue::Recycle(Pending& f) {
  for (int c = 0; c < f.chunkCount; ++c) {
    Bins& b = f.chunks[size_t(c)];
    for (int k = 0; k < f.entryCount; ++k) b.tiles[size_t(f.entries[size_t(k)].tile)].triangles.clear();
    b.ClearSetups();
    // Kept for the next draws, as many as a round of chunks and a few more; the rest is
    // freed, so a burst of pending flushes does not hold its memory for good.
    if (m_spare.size() < kSpareBins) m_spare.push_back(std::move(b));
  }
  f.chunks.clear();
  f.chunkCount = 0;
  m_pendingBytes -= f.bytes;
  f.bytes = 0;
}

void DrawQueue::BoundPending() {
  const uint64_t oldest = m_submitted > uint64_t(kPendingFlushes) ? m_submitted - kPendingFlushes + 1 : 1;
  for (uint64_t serial = oldest; serial <= m_submitted && m_pendingBytes > m_maxPendingBytes; ++serial) {
    Pending& f = *m_ring[serial % kPendingFlushes];
    if (f.serial != serial || f.chunkCount == 0) continue;
    FinishThrough(serial);
    while (f.readers.load() != 0) std::this_thread::yield();
    Recycle(f);
  }
}

void DrawQueue::SetGrid(const void* target, const void* depth, int tilesX, int tiles) {
  if (!Idle()) return;
  if (tiles != m_gridTiles || tilesX != m_gridX) {
    // Nobody reads the grid once every flush is drawn and no worker looks at a slot.
    for (const std::unique_ptr<Pending>& slot : m_ring)
      while (slot->readers.load() != 0) std::this_thread::yield();
    m_tileDrawn.reset(new std::atomic<uint64_t>[size_t(tiles)]);
    for (int i = 0; i < tiles; ++i) m_tileDrawn[size_t(i)].store(0, std::memory_order_relaxed);
    m_tileLast.assign(size_t(tiles), 0);
    m_gridTiles = tiles;
    m_gridX = tilesX;
  }
  m_gridTarget = target;
  m_gridDepth = depth;
}

bool DrawQueue::SameGrid(const void* target, const void* depth, int tilesX, int tiles) const {
  return target == m_gridTarget && depth == m_gridDepth && tilesX == m_gridX && tiles == m_gridTiles;
}

DrawQueue::Pending& DrawQueue::NextSlot(int threads) {
  Pool();
  for (int k = 0; k < threads; ++k)
    if (!m_workers[k]) m_workers[k] = std::make_unique<Worker>();
  m_pool->Start(threads);
  Pending& f = *m_ring[(m_submitted + 1) % kPendingFlushes];
  // The slot's last flush must be drawn and its last reader gone before it is written.
  DrawUntil([&f] { return f.remaining.load() == 0; });
  while (f.readers.load() != 0) std::this_thread::yield();
  Recycle(f);
  f.entryCount = 0;
  f.fill = nullptr;
  f.threads = threads;
  if (f.entryCapacity < m_gridTiles) {
    f.entries.reset(new PendingEntry[size_t(m_gridTiles)]);
    f.entryCapacity = m_gridTiles;
  }
  return f;
}

void DrawQueue::AddEntry(Pending& f, int tile) {
  PendingEntry& e = f.entries[size_t(f.entryCount++)];
  e.tile = tile;
  e.after = m_tileLast[size_t(tile)];
  e.state.store(0, std::memory_order_relaxed);
  m_tileLast[size_t(tile)] = m_submitted + 1;
}

void DrawQueue::Publish(Pending& f) {
  f.serial = ++m_submitted;
  if (f.entryCount == 0) {
    m_completed.fetch_add(1);
    return;
  }
  // The entries, bins and copies are the workers' once `remaining` is set.
  f.remaining.store(f.entryCount);
  m_published.store(f.serial);
  // As many workers as the flush has work for; those awake look on their own.
  const size_t tilePixels = size_t(f.pass.tileSize) * size_t(f.pass.tileSize);
  const size_t byArea = std::max<size_t>(f.area / (kTilesPerWokenWorker * tilePixels), 1);
  m_pool->Notify(int(std::min<size_t>(byArea, size_t(std::min(f.entryCount, f.threads - 1)))));
}

void DrawQueue::Submit(std::vector<Bins>& bins, int count, const TilePass& pass, int threads,
                       PixelProcessor& pixels, PixelQuad& quad, const std::shared_ptr<const CompiledShader>& shader,
                       const float (*constants)[4]) {
  size_t area = 0;
  for (int c = 0; c < count; ++c) area += bins[size_t(c)].pixels;
  if (area == 0) return;
  // A small flush with nothing waiting is drawn here at once: waking the
  // workers costs more.
  if (Idle() && area < m_minThreadedPixels) {
    Flush(bins, count, pass, pixels, quad);
    return;
  }
  const int tiles = pass.tilesX * pass.tilesY;
  SetGrid(pixels.TargetBits(), pixels.DepthBits(), pass.tilesX, tiles);
  Pending& f = NextSlot(threads);
  f.chunks.resize(size_t(count));
  for (int c = 0; c < count; ++c) {
    // The bins go with the flush; emptied ones of flushes drawn serve the next draw.
    f.chunks[size_t(c)] = std::move(bins[size_t(c)]);
    f.bytes += f.chunks[size_t(c)].Bytes();
    if (m_spare.empty()) {
      bins[size_t(c)] = Bins();
    } else {
      bins[size_t(c)] = std::move(m_spare.back());
      m_spare.pop_back();
    }
  }
  f.chunkCount = count;
  f.area = area;
  m_pendingBytes += f.bytes;
  f.pass = pass;
  f.pixels.CopyFrom(pixels);
  f.shader = shader;
  std::memcpy(f.constants, constants, sizeof(f.constants));
  f.pixels.UseConstants(f.constants);
  ForEachBusyTile(f.chunks, count, pass, [&](int tile) { AddEntry(f, tile); });
  Publish(f);
  BoundPending();
}

uint64_t DrawQueue::Fill(const void* target, const void* depth, int width, int height, const RECT& area,
                          std::function<void(const RECT&)> job) {
  if (area.left >= area.right || area.top >= area.bottom) return 0;
  const int threads = RasterThreads();
  const int size = TileSize();
  const int tilesX = (width + size - 1) / size, tilesY = (height + size - 1) / size;
  if (!Idle() && !SameGrid(target, depth, tilesX, tilesX * tilesY)) Finish();
  const size_t pixels = size_t(area.right - area.left) * size_t(area.bottom - area.top);
  if (threads <= 1 || (Idle() && pixels < m_minThreadedPixels)) {
    Finish();
    job(area);
    return 0;
  }
  SetGrid(target, depth, tilesX, tilesX * tilesY);
  Pending& f = NextSlot(threads);
  f.pass = TilePass();
  f.pass.tilesX = tilesX;
  f.pass.tilesY = tilesY;
  f.pass.tileSize = size;
  f.fill = std::move(job);
  f.fillArea = area;
  f.area = pixels;
  const int tx0 = int(area.left / size), tx1 = int((area.right - 1) / size);
  const int ty0 = int(area.top / size), ty1 = std::min(int((area.bottom - 1) / size), tilesY - 1);
  for (int ty = ty0; ty <= ty1; ++ty)
    for (int tx = tx0; tx <= std::min(tx1, tilesX - 1); ++tx) AddEntry(f, ty * tilesX + tx);
  Publish(f);
  return f.serial;
}

void DrawQueue::WorkerFor(int worker, Pending& f, PixelProcessor** pixels, PixelQuad** quad) {
  Worker& w = *m_workers[worker];
  *quad = &w.quad;
  // The direct path only reads its processor (DirectTriangle is const, and its 32-bit
  // textures never touch a sampler's block cache): every thread draws with the flush's own,
  // sparing each a copy of a processor (some 30 KB) per flush.
  if (f.pixels.Direct()) {
    *pixels = &f.pixels;
    return;
  }
  if (w.draw != f.serial) {
    w.pixels.CopyFrom(f.pixels);
    w.draw = f.serial;
  }
  *pixels = &w.pixels;
}

bool DrawQueue::DrawPending(int worker) {
  // A tile belongs to one worker, so its pixels stay in that processor's cache from flush to
  // flush: the workers first draw their own tiles of every pending flush, then help with
  // anyone's. The calling thread owns none: it sets up draws between its waits.
  if (worker > 0 && DrawTiles(worker, true)) return true;
  return DrawTiles(worker, false);
}

bool DrawQueue::DrawTiles(int worker, bool ownOnly) {
  bool did = false;
  const uint64_t published = m_published.load();
  const uint64_t first = published > uint64_t(kPendingFlushes) ? published - kPendingFlushes + 1 : 1;
  // Oldest first: a thread mostly stays on one flush, so it copies few pixel processors.
  for (uint64_t serial = first; serial <= published; ++serial) {
    Pending& f = *m_ring[serial % kPendingFlushes];
    if (f.remaining.load(std::memory_order_acquire) == 0) continue;
    f.readers.fetch_add(1);
    // Written by the calling thread before `remaining`, and kept while a reader looks.
    if (f.remaining.load() == 0 || worker >= f.threads) {
      f.readers.fetch_sub(1);
      continue;
    }
    // Worker k (1..threads - 1) owns the k-th of threads - 1 equal runs of tile numbers.
    const int owners = std::max(f.threads - 1, 1);
    const int k = std::max(worker, 1);
    const int lo = int((int64_t(m_gridTiles) * (k - 1) + owners - 1) / owners);
    const int hi = int((int64_t(m_gridTiles) * k + owners - 1) / owners);
    const int n = f.entryCount;
    PendingEntry* entries = f.entries.get();
    auto at = [&](int tile) {
      return int(std::lower_bound(entries, entries + n, tile, [](const PendingEntry& e, int t) { return e.tile < t; }) -
                 entries);
    };
    // Its own entries, or all of them starting after its own (the neighbour's first tiles).
    const int begin = ownOnly ? at(lo) : at(hi) % std::max(n, 1);
    const int count = ownOnly ? at(hi) - begin : n;
    for (int j = 0; j < count; ++j) {
      PendingEntry& e = entries[size_t((begin + j) % n)];
      if (e.state.load(std::memory_order_relaxed) != 0) continue;
      std::atomic<uint64_t>& drawn = m_tileDrawn[size_t(e.tile)];
      if (drawn.load(std::memory_order_acquire) < e.after) continue;
      int expected = 0;
      if (!e.state.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) continue;
      if (f.fill) {
        const int size = f.pass.tileSize;
        const LONG x0 = LONG(e.tile % f.pass.tilesX) * size, y0 = LONG(e.tile / f.pass.tilesX) * size;
        const RECT part = {std::max(f.fillArea.left, x0), std::max(f.fillArea.top, y0),
                           std::min(f.fillArea.right, x0 + size), std::min(f.fillArea.bottom, y0 + size)};
        f.fill(part);
      } else {
        PixelProcessor* pixels;
        PixelQuad* quad;
        WorkerFor(worker, f, &pixels, &quad);
        DrawTile(f.chunks, f.chunkCount, f.pass, e.tile, *pixels, *quad);
      }
      // The tile's pixels go with the store to the thread that draws its next flush.
      drawn.store(f.serial, std::memory_order_release);
      e.state.store(2, std::memory_order_relaxed);
      if (f.remaining.fetch_sub(1, std::memory_order_acq_rel) == 1) m_completed.fetch_add(1);
      // For the caller, if it waits. A worker need not be woken: the thread that drew a
      // tile looks again, and finds the tile's next flush itself.
      m_drawn.Notify(1);
      did = true;
    }
    f.readers.fetch_sub(1);
  }
  return did;
}

template <typename Done>
void DrawQueue::DrawUntil(Done done) {
  while (!done()) {
    const unsigned ticket = m_drawn.Begin();
    const bool did = DrawPending(0);
    if (!did && !done()) CallerWait(m_drawn, ticket);
    m_drawn.End();
  }
}

void DrawQueue::Finish() {
  DrawUntil([this] { return Idle(); });
}

bool DrawQueue::Drawn(uint64_t serial) const {
  if (serial == 0 || serial > m_submitted) return true;
  // A slot is given to a later flush only once its own is drawn (NextSlot, on this thread).
  const Pending& f = *m_ring[serial % kPendingFlushes];
  return f.serial != serial || f.remaining.load(std::memory_order_acquire) == 0;
}

void DrawQueue::FinishThrough(uint64_t serial) {
  DrawUntil([this, serial] { return Drawn(serial); });
}

void FinishDraws(DrawQueue* queue) {
  if (queue) queue->Finish();
}

void FinishDrawsThrough(DrawQueue* queue, uint64_t serial) {
  if (queue) queue->FinishThrough(serial);
}

}  // namespace d3d9
}  // namespace platform
