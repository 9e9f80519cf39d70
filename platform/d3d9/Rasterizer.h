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
// tile on the calling thread, and each tile is drawn by one thread in submission order, so
// the pixels are the same for any thread count. Draw returns when every pixel is written.
#pragma once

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
  void Draw(const DeviceState& state, const DerivedState& derived, const DrawCall& call);
  // Per-pixel work outside draws (StretchRect): job(y0, y1) for bands of rows covering
  // [0, rows), on the draw threads once `bytes` (what the whole job reads and writes) pays
  // for waking them, else in one call on the calling thread. The bands are disjoint and each
  // is written as a whole call would write it, so the bytes are the same for any thread
  // count.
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
  // `draw` is the draw whose processor it holds.
  struct Worker {
    PixelProcessor pixels;
    PixelQuad quad;
    uint64_t draw = 0;
  };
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
  void LanePlanes(const Plane* p, Plane4* out) const;
  // With more than one thread, set-up triangles wait in the bins of the tiles their box
  // touches; Flush draws every tile on one thread, taking the first `chunks` bins in order.
  void Bin(const TriangleSetup& t, const Plane* p, Bins* out) const;
  void Flush(int chunks);
  void RasterTile(int tile, int chunks, PixelProcessor& pixels, PixelQuad& q) const;
  // The direct path's routine or RasterTriangle.
  void Raster(const TriangleSetup& t, const Plane* p, PixelProcessor& pixels, PixelQuad& q) const;
  void RasterTriangle(const TriangleSetup& t, const Plane4* planes, PixelProcessor& pixels, PixelQuad& q) const;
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
  void PrefetchBox(const TriangleSetup& t, int64_t x0, int64_t y0, const PixelProcessor& pixels) const;
  // Primitives [begin, end) of the draw; vertex(k) is the k-th vertex of the sequence.
  template <typename VertexFn>
  void DrawPrimitives(D3DPRIMITIVETYPE type, UINT begin, UINT end, VertexFn vertex, Bins* out);

  VertexProcessor m_vertices;
  PixelProcessor m_pixels;
  std::vector<RasterVertex> m_processed;
  CompiledShader m_vs, m_ps;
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
  // The varyings the pixels read (PixelQuad::lanes or PixelQuad::v), chosen once per draw.
  bool m_useLanes = false, m_allLanes = true, m_needZ = true;
  unsigned m_groups = 0;
  int m_live[kMaxVaryings] = {};
  int m_liveCount = 0;
  PixelQuad m_quad;

  // Binning and the workers.
  int m_threads = 1;
  bool m_binning = false;
  // A copy of the draw's pixel processor as set up, which each worker copies for itself
  // when it first joins the draw (one copy on the calling thread, not one per worker).
  bool m_workersReady = false;
  uint64_t m_draw = 0;
  PixelProcessor m_setUpPixels;
  int m_tileSize = kTileSize;
  size_t m_minThreadedPixels = kMinThreadedPixels;
  int m_tilesX = 0, m_tilesY = 0;
  std::vector<Bins> m_chunks;
  std::vector<std::vector<RasterVertex>> m_scratch;  // per thread: the vertices of a batch
  std::vector<int> m_busyTiles;
  std::vector<std::unique_ptr<Worker>> m_workers;
  std::unique_ptr<TileWorkers> m_pool;
};

}  // namespace d3d9
}  // namespace platform
