// The drawing half of the software device: for a validated draw it runs vertex processing,
// assembles primitives (triangle lists, strips and fans, line lists and strips, point lists;
// indexed or not; user pointers), clips untransformed primitives against the near and far
// planes and a guard band, maps them to the viewport, culls by winding and rasterises into
// 2x2 quads for the pixel processor.
//
// Rules: pixels are sampled at integer coordinates (Direct3D 9's convention: a quad from
// (-0.5, -0.5) to (w - 0.5, h - 0.5) maps texel centres onto pixels); edges follow the
// top-left fill rule on positions snapped to 1/256 pixel, so triangles sharing an edge cover
// each pixel once. Attributes are perspective-correct (1/w interpolated; pre-transformed
// vertices use their rhw). Pre-transformed vertices are not clipped by depth. Rendering is
// limited to the viewport, the target and, with SCISSORTESTENABLE, the scissor rectangle.
// Points are squares of the processed point size (sprites get texture coordinates 0..1
// across the square); wireframe and point fill modes draw the edges or the corners.
// Refuses nothing: primitives with non-finite positions or pre-transformed positions beyond
// 2^20 pixels are dropped. Vertex data outside the buffers never gets read (the device checks
// ranges first). Memory: the vertex scratch array grows to the largest draw (non-indexed
// lists: one batch) and is reused. Interpolation runs only for the varyings the pixel
// processor reads, four lanes at a time; results do not depend on it.
// Threads: one draw at a time per device. A draw of triangles or points may rasterise on
// several threads (TileWorkers.h: RasterThreads): triangles are set up and binned by 64x64
// tile on the calling thread (a large draw's on every thread), and each tile is drawn by
// one thread in submission order, so the pixels are the same for any thread count. Draw
// returns once its triangles are binned: the workers draw the tiles while the caller goes
// on (the next draws join the queue, tile by tile, so no flush waits for the slowest tile
// of the one before). Each worker owns a run of tiles and draws its own in every pending
// flush before it helps with others', so a tile's pixels mostly stay in one processor's
// cache. What the tiles read is the draw's own: its pixel processor, shader and constants
// are copied, its bins handed over. Clears and read-backs of the target (GetRenderTargetData)
// join the queue as fills (Fill); a read-only lock of a system-memory surface waits only for
// the copy queued into it (FinishThrough). Whatever else reads or writes pixels waits for
// the pending tiles first (Finish): device calls other than draws, state and buffer calls
// (CallGuard), Surface::Bits and the destruction of any device object; so does a draw into
// another target (it may sample what the pending draws write) and one drawn at once on the
// calling thread (lines, a draw sampling its own target).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/d3d9/DeviceState.h"
#include "platform/d3d9/PixelProcessor.h"
#include "platform/d3d9/RasterSetup.h"
#include "platform/d3d9/ShaderInterpreter.h"
#include "platform/d3d9/Simd.h"
#include "platform/d3d9/TileWorkers.h"
#include "platform/d3d9/VertexProcessor.h"

namespace platform {
namespace d3d9 {

struct DeviceLink;

struct DrawCall {
  D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
  UINT primitiveCount = 0;
  INT firstVertex = 0;  // vertices [firstVertex, firstVertex + vertexCount) are processed
  UINT vertexCount = 0;
  const BYTE* indices = nullptr;  // null: non-indexed
  UINT indexSize = 2;
  INT baseVertex = 0;       // added to every index
  const BYTE* upData = nullptr;  // user-pointer stream 0
  UINT upStride = 0;
};

class Rasterizer {
 public:
  Rasterizer();
  ~Rasterizer();
  Rasterizer(const Rasterizer&) = delete;
  Rasterizer& operator=(const Rasterizer&) = delete;

  void Draw(const DeviceState& state, const DerivedState& derived, const DrawCall& call);
  // Fills that run beside the draws, in their order: job(part) for the parts of `area` (one
  // per tile of the width x height grid it covers) on the draw threads, or job(area) at once
  // on this thread. `target` and `depth` are the bits the job works on and name the draws'
  // grid: a fill into another grid than the pending draws' waits for them first. Returns the
  // number of the flush it queued, 0 when the job is done.
  uint64_t Fill(const void* target, const void* depth, int width, int height, const RECT& area,
                std::function<void(const RECT&)> job);
  // Draws what is pending (the workers draw flushes behind the caller's back, see the top of
  // this file); returns once the pixels of every draw and fill so far are written. Cheap
  // when nothing waits.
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

 private:
  struct Screen {
    float x, y, z, rhw;
    float v[kMaxVaryings];  // premultiplied by rhw
  };
  // A triangle after set-up (TriangleSetup) has the planes (Plane) z, rhw, then the draw's
  // live varyings in m_live order. Plane4 holds one as the quad interpolation reads it
  // (broadcast to four lanes with SSE2).
#if MV_D3D9_SSE2
  struct Plane4 {
    __m128 base, gx, gy;
  };
#else
  using Plane4 = Plane;
#endif
  // Set-up triangles waiting for a tile, in the order they came, with their planes; a
  // triangle whose box touches several tiles waits in each, so a tile reads its own in order.
  struct TileBin {
    std::vector<TriangleSetup> setups;
    std::vector<Plane> planes;  // m_liveCount + 2 a triangle
  };
  // The bins of the calling thread, or of one chunk of a draw's primitives set up on some
  // thread (a cache line of its own: the chunks next to it are written at the same time).
  struct alignas(64) Bins {
    std::vector<TileBin> tiles;  // row by row
    size_t pixels = 0;           // box areas, for the choice of threads
  };
  // A worker thread's own pixel processor (its samplers cache decoded blocks) and quad;
  // `draw` is the pending flush whose processor it holds.
  struct Worker {
    PixelProcessor pixels;
    PixelQuad quad;
    uint64_t draw = 0;
  };
  // What the tiles of a flush read besides its bins and pixel processor (the varyings the
  // pixels read, PixelQuad::lanes or PixelQuad::v, chosen once per draw, and the tile grid).
  // A pending flush holds its own copy: the next draw sets the rasteriser's up anew.
  struct TilePass {
    int tilesX = 0, tileSize = kTileSize;
    int liveCount = 0;
    bool useLanes = false, allLanes = true, needZ = true;
    unsigned groups = 0;
    int live[kMaxVaryings] = {};
  };
  // A flush (or fill) handed to the workers. Each busy tile is an entry, drawn once the tile
  // has drawn flush `after` (the one before it on that tile, 0 for none), so every pixel
  // sees the flushes in the order they came, whatever thread draws them.
  struct PendingEntry {
    int tile = 0;
    uint64_t after = 0;
    std::atomic<int> state{0};  // 0 waiting, 1 taken, 2 drawn
  };
  struct Pending {
    std::atomic<int> readers{0};    // workers looking at the entries (they stay until 0)
    std::atomic<int> remaining{0};  // entries not drawn; 0 leaves the slot free
    uint64_t serial = 0;            // the flush's number, counted from 1
    TilePass pass;
    PixelProcessor pixels;
    std::shared_ptr<const CompiledShader> shader;
    float constants[kPixelShaderConstantsF][4];  // the draw's c#, which the device may set anew
    std::vector<Bins> chunks;
    int chunkCount = 0;
    std::unique_ptr<PendingEntry[]> entries;
    int entryCount = 0, entryCapacity = 0;
    int threads = 1;  // the draw's thread count: worker k starts at the k-th share of the grid
    std::function<void(const RECT&)> fill;  // a Fill in place of the bins
    RECT fillArea = {};
  };
  int TileSize();  // kTileSize, or the tests' "d3d9:tile"; sets m_minThreadedPixels
  TileWorkers& Pool();  // made at first use, with DrawPending as its background work
  void SetGrid(const void* target, const void* depth, int tilesX, int tiles);
  bool SameGrid(const void* target, const void* depth, int tilesX, int tiles) const;
  Pending& NextSlot();
  void AddEntry(Pending& f, int tile);
  void Publish(Pending& f);
  void UpdateShaders(const DeviceState& state);
  void ChooseVaryings();
  // The front end: `out` null draws each triangle at once, else bins it there. With bins
  // it reads the draw's state only (chunks are set up on several threads at once).
  void ClipTriangle(const RasterVertex* a, const RasterVertex* b, const RasterVertex* c, Bins* out);
  bool Project(const RasterVertex& in, Screen* out) const;
  // Set-up, then rasterisation. The stages of Triangle: SnapAndCull (positions, winding,
  // fill mode), PixelBox, EdgeFunctions, AttributePlanes; then RasterTriangle walks the
  // quads between the edges and ShadeQuad interpolates each one for the pixel processor.
  void Triangle(const Screen& a, const Screen& b, const Screen& c, bool noCull, Bins* out);
  // The vertices as drawn come out in `v`, clockwise; false when nothing is to be filled.
  bool SnapAndCull(const Screen* const* in, bool noCull, TriangleSetup* t, const Screen** v);
  bool PixelBox(TriangleSetup* t) const;
  void EdgeFunctions(TriangleSetup* t) const;
  void AttributePlanes(const Screen* const* v, TriangleSetup* t, Plane* p) const;
  static void LanePlanes(int liveCount, const Plane* p, Plane4* out);
  // With more than one thread, set-up triangles wait in the bins of the tiles their box
  // touches; Flush draws every tile on the calling thread, taking the first `chunks` bins in
  // order (a small flush with nothing pending), Submit hands them to the workers.
  void Bin(const TriangleSetup& t, const Plane* p, Bins* out) const;
  void Flush(int chunks);
  void Submit(const DeviceState& state, int chunks);
  // fn(tile) for each tile with triangles in the first `count` bins, in tile order.
  template <typename Fn>
  void ForEachBusyTile(const std::vector<Bins>& chunks, int count, Fn fn) const;
  // The workers' part: draws the entries of pending flushes that are ready; false when it
  // found none.
  bool DrawPending(int worker);
  bool DrawTiles(int worker, bool ownOnly);
  void WorkerFor(int worker, const Pending& f, PixelProcessor** pixels, PixelQuad** quad);
  bool Idle() const { return m_completed.load(std::memory_order_acquire) == m_submitted; }
  bool Drawn(uint64_t serial) const;
  // Draws pending tiles on the calling thread (waiting for the workers' news when none is
  // ready) until done() holds.
  template <typename Done>
  void DrawUntil(Done done);
  static void RasterTile(const std::vector<Bins>& chunks, int count, const TilePass& pass, int tile,
                         PixelProcessor& pixels, PixelQuad& q);
  // The direct path's routine or RasterTriangle.
  static void Raster(const TilePass& pass, const TriangleSetup& t, const Plane* p, PixelProcessor& pixels,
                     PixelQuad& q);
  static void RasterTriangle(const TilePass& pass, const TriangleSetup& t, const Plane4* planes, PixelProcessor& pixels,
                             PixelQuad& q);
  // What ShadeQuad reads, copied out of the rasteriser for each triangle: the compiler
  // then keeps it in registers across the pixel processor's calls.
  struct QuadInputs {
    float x0, y0;
    bool unitW, useLanes, allLanes, needZ;
    unsigned groups;
    int liveCount;
    int live[kMaxVaryings];
  };
  static inline void ShadeQuad(const QuadInputs& in, const Plane4* planes, int64_t x, int64_t y, unsigned mask,
                               PixelProcessor& pixels, PixelQuad& q) __attribute__((always_inline));
  void Line(const RasterVertex& a, const RasterVertex& b);
  void LineScreen(const Screen& a, const Screen& b);
  void Point(const RasterVertex& a, Bins* out);
  void Primitive(const RasterVertex* a, const RasterVertex* b, const RasterVertex* c, Bins* out);
  void PrefetchTriangle(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c) const;
  static void PrefetchBox(int tileSize, const TriangleSetup& t, int64_t x0, int64_t y0, const PixelProcessor& pixels);
  // Primitives [begin, end) of the draw; vertex(k) is the k-th vertex of the sequence.
  template <typename VertexFn>
  void DrawPrimitives(D3DPRIMITIVETYPE type, UINT begin, UINT end, VertexFn vertex, Bins* out);

  VertexProcessor m_vertices;
  PixelProcessor m_pixels;
  std::vector<RasterVertex> m_processed;
  CompiledShader m_vs;
  // Shared with the pending flushes that shade with it: a new program does not disturb them.
  std::shared_ptr<const CompiledShader> m_ps;
  std::vector<DWORD> m_vsTokens, m_psTokens;

  // Per draw.
  int m_varyings = 8;
  int m_projected = 8;  // leading varyings projected (those the pixels read)
  bool m_pretransformed = false;
  bool m_flat = false, m_pointSprite = false;
  DWORD m_cull = D3DCULL_CCW, m_fill = D3DFILL_SOLID;
  int m_clipX0 = 0, m_clipY0 = 0, m_clipX1 = 0, m_clipY1 = 0;  // [x0, x1) x [y0, y1)
  float m_vpX = 0, m_vpY = 0, m_vpW = 0, m_vpH = 0, m_vpMinZ = 0, m_vpMaxZ = 1;
  float m_guardX = 1, m_guardY = 1;
  TilePass m_pass;
  PixelQuad m_quad;

  // Binning and the workers.
  int m_threads = 1;
  bool m_binning = false;
  size_t m_minThreadedPixels = kMinThreadedPixels;
  int m_tilesY = 0;
  std::vector<Bins> m_chunks;
  std::vector<std::vector<RasterVertex>> m_scratch;  // per thread: the vertices of a batch
  // Per thread; [0] draws the calling thread's share of pending flushes (Flush draws with
  // m_pixels). Made before the threads read them, never moved.
  std::unique_ptr<Worker> m_workers[kMaxRasterThreads];

  // Pending flushes: a ring of slots; flush n sits in slot n % kPendingFlushes. The calling
  // thread submits and recycles; the workers (and Finish) draw. The tile grid (target, depth
  // buffer, tile counts) is the same for every pending flush: another grid, or a draw that
  // is not binned, finishes them first.
  std::unique_ptr<Pending> m_ring[kPendingFlushes];
  uint64_t m_submitted = 0;                              // flushes handed out (the calling thread's count)
  std::atomic<uint64_t> m_published{0};                  // the same, as the workers read it
  std::atomic<uint64_t> m_completed{0};                  // flushes whose every tile is drawn
  std::unique_ptr<std::atomic<uint64_t>[]> m_tileDrawn;  // per tile: the last flush drawn there
  std::vector<uint64_t> m_tileLast;                      // per tile: the last flush submitted there
  int m_gridTiles = 0, m_gridX = 0;
  const void* m_gridTarget = nullptr;
  const void* m_gridDepth = nullptr;
  std::unique_ptr<TileWorkers> m_pool;
};

// The device's rasteriser, made at its first use; the device link learns of it, so calls
// that read or write pixels wait for its pending draws.
Rasterizer& RasterizerOf(DerivedState& derived, DeviceLink* link);

}  // namespace d3d9
}  // namespace platform
