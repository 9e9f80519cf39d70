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
// Files by job: Rasterizer.cpp (the draw: vertex processing in batches or chunks, rounds of
// set-up), PrimitiveAssembly.cpp (lists, strips, fans and points; clipping, projection,
// lines), TriangleSetup.cpp (set-up and binning), TileDraw.h (drawing a tile), DrawQueue.h
// (the pending draws and the waits).
// Threads: one draw at a time per device. A draw of triangles or points may rasterise on
// several threads (TileWorkers.h: RasterThreads): triangles are set up and binned by 64x64
// tile on the calling thread (a large draw's on every thread), and each tile is drawn by
// one thread in submission order, so the pixels are the same for any thread count. Draw
// returns once its triangles are binned and queued (DrawQueue.h). A draw into another target
// than the pending draws' (it may sample what they write) and one drawn at once on the
// calling thread (lines, a draw sampling its own target) wait for the queue first.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/d3d9/DeviceState.h"
#include "platform/d3d9/PixelProcessor.h"
#include "platform/d3d9/RasterSetup.h"
#include "platform/d3d9/ShaderInterpreter.h"
#include "platform/d3d9/TileDraw.h"
#include "platform/d3d9/VertexProcessor.h"

namespace platform {
namespace d3d9 {

class DrawQueue;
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

// Index i of an index array of `size` (2 or 4) bytes an index, read without alignment.
inline UINT ReadIndex(const BYTE* data, UINT size, UINT i) {
  if (size == 4) {
    DWORD v;
    std::memcpy(&v, data + size_t(i) * 4, 4);
    return v;
  }
  WORD v;
  std::memcpy(&v, data + size_t(i) * 2, 2);
  return v;
}

class Rasterizer {
 public:
  Rasterizer();
  ~Rasterizer();
  Rasterizer(const Rasterizer&) = delete;
  Rasterizer& operator=(const Rasterizer&) = delete;

  void Draw(const DeviceState& state, const DerivedState& derived, const DrawCall& call);
  // What Draw sets up before it processes a vertex: the shaders, the vertex and the pixel
  // stages, so every routine the draw would run is found or queued; nothing is drawn.
  void Prepare(const DeviceState& state, const DerivedState& derived);
  // The queue the binned draws join.
  const std::shared_ptr<DrawQueue>& Queue() const { return m_queue; }

 private:
  struct Screen {
    float x, y, z, rhw;
    float v[kMaxVaryings];  // premultiplied by rhw
  };
  // The vertex sequences of a draw: vertex(k) is the processed vertex of position k, in a
  // run of processed vertices or through the indices of a draw whose vertices were all
  // processed.
  struct ListVertex {
    const RasterVertex* processed;
    const RasterVertex* operator()(UINT k) const { return &processed[k]; }
  };
  struct IndexedVertex {
    const RasterVertex* processed;
    const DrawCall* call;
    const RasterVertex* operator()(UINT k) const {
      if (!call->indices) return &processed[k];
      const int64_t v = int64_t(call->baseVertex) + ReadIndex(call->indices, call->indexSize, k) - call->firstVertex;
      return &processed[size_t(v)];
    }
  };
  void UpdateShaders(const DeviceState& state);
  // Primitive assembly (PrimitiveAssembly.cpp). The front end: `out` null draws each
  // triangle at once, else bins it there. With bins it reads the draw's state only (chunks
  // are set up on several threads at once).
  void ClipTriangle(const RasterVertex* a, const RasterVertex* b, const RasterVertex* c, Bins* out);
  bool Project(const RasterVertex& in, Screen* out) const;
  void Line(const RasterVertex& a, const RasterVertex& b);
  void LineScreen(const Screen& a, const Screen& b);
  void Point(const RasterVertex& a, Bins* out);
  void Primitive(const RasterVertex* a, const RasterVertex* b, const RasterVertex* c, Bins* out);
  void PrefetchTriangle(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c) const;
  // Primitives [begin, end) of the draw; vertex(k) is the k-th vertex of the sequence (a
  // ListVertex or an IndexedVertex).
  template <typename VertexFn>
  void DrawPrimitives(D3DPRIMITIVETYPE type, UINT begin, UINT end, VertexFn vertex, Bins* out);
  // Set-up and binning (TriangleSetup.cpp). The stages of Triangle: SnapAndCull (positions,
  // winding, fill mode), PixelBox, EdgeFunctions, AttributePlanes; then the triangle is
  // drawn at once (TileDraw.h) or binned.
  void ChooseVaryings();
  void Triangle(const Screen& a, const Screen& b, const Screen& c, bool noCull, Bins* out);
  // The vertices as drawn come out in `v`, clockwise; false when nothing is to be filled.
  bool SnapAndCull(const Screen* const* in, bool noCull, TriangleSetup* t, const Screen** v);
  bool PixelBox(TriangleSetup* t) const;
  void EdgeFunctions(TriangleSetup* t) const;
  void AttributePlanes(const Screen* const* v, TriangleSetup* t, Plane* p) const;
  // With more than one thread, set-up triangles wait in the bins of the tiles their box
  // touches; the queue draws them (DrawQueue::Submit).
  void Bin(const TriangleSetup& t, const Plane* p, Bins* out) const;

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

  // Binning.
  int m_threads = 1;
  bool m_binning = false;
  std::vector<Bins> m_chunks;
  std::vector<std::vector<RasterVertex>> m_scratch;  // per thread: the vertices of a batch
  // Shared with the device link, whose objects wait on it.
  std::shared_ptr<DrawQueue> m_queue;
};

// The device's rasteriser, made at its first use; the device link learns of its queue, so
// calls that read or write pixels wait for its pending draws (DrawQueueOf gives the queue).
Rasterizer& RasterizerOf(DerivedState& derived, DeviceLink* link);

}  // namespace d3d9
}  // namespace platform
