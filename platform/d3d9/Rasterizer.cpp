#include "platform/d3d9/Rasterizer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/common/Hooks.h"
#include "platform/d3d9/Buffers.h"
#include "platform/d3d9/Shader.h"
#include "platform/d3d9/Simd.h"
#include "platform/d3d9/Surface.h"

namespace platform {
namespace d3d9 {

namespace {

constexpr float kSubPixel = float(kSubPixelSteps);  // positions snap to 1/256 pixel
constexpr float kMaxScreen = 1048576.0f;     // 2^20 pixels: edge products stay inside int64
constexpr int kClipPlanes = 7;
constexpr int kMaxClipVertices = 3 + kClipPlanes + 2;
constexpr size_t kBatchVertices = 384;  // a multiple of 2 and 3
constexpr UINT kPrefetchAhead = 8;       // triangles

UINT ReadIndex(const BYTE* data, UINT size, UINT i) {
  if (size == 4) {
    DWORD v;
    std::memcpy(&v, data + size_t(i) * 4, 4);
    return v;
  }
  WORD v;
  std::memcpy(&v, data + size_t(i) * 2, 2);
  return v;
}

bool Finite(float x) { return x == x && x - x == 0.0f; }

// The processed vertex of sequence position k of a draw whose vertices were all processed
// (through the indices, if any).
struct ProcessedVertex {
  const RasterVertex* processed;
  const DrawCall* call;
  const RasterVertex* operator()(UINT k) const {
    if (!call->indices) return &processed[k];
    const int64_t v = int64_t(call->baseVertex) + ReadIndex(call->indices, call->indexSize, k) - call->firstVertex;
    return &processed[size_t(v)];
  }
};

// llround() of a position in 1/256 pixels: x * 256 is exact in double and |x| <= 2^20, so
// adding a half before truncating rounds halves away from zero as llround does.
inline int64_t Snap(float x) {
  const double d = double(x) * kSubPixel;
  return static_cast<int64_t>(d >= 0.0 ? d + 0.5 : d - 0.5);
}

}  // namespace

void Rasterizer::UpdateShaders(const DeviceState& state) {
  // Compiled again only when the bound program's tokens change (a new object at a freed
  // object's address is caught by the comparison).
  if (state.vertexShader) {
    const auto* vs = static_cast<const CDirect3DVertexShader9*>(state.vertexShader);
    if (vs->Tokens() != m_vsTokens) {
      m_vsTokens = vs->Tokens();
      std::string error;
      if (!m_vs.CompileTokens(m_vsTokens.data(), m_vsTokens.size(), &error)) m_vs = CompiledShader();
    }
  }
  if (state.pixelShader) {
    const auto* ps = static_cast<const CDirect3DPixelShader9*>(state.pixelShader);
    if (ps->Tokens() != m_psTokens || !m_ps) {
      m_psTokens = ps->Tokens();
      std::string error;
      auto compiled = std::make_shared<CompiledShader>();
      if (!compiled->CompileTokens(m_psTokens.data(), m_psTokens.size(), &error)) *compiled = CompiledShader();
      m_ps = std::move(compiled);
    }
  }
}

int Rasterizer::TileSize() {
  m_minThreadedPixels = kMinThreadedPixels;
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

TileWorkers& Rasterizer::Pool() {
  if (!m_pool) {
    m_pool = std::make_unique<TileWorkers>();
    m_pool->SetBackground([this](int worker) { return DrawPending(worker); });
  }
  return *m_pool;
}

Rasterizer::Rasterizer() {
  for (std::unique_ptr<Pending>& slot : m_ring) slot = std::make_unique<Pending>();
}

Rasterizer::~Rasterizer() { Finish(); }

void Rasterizer::Draw(const DeviceState& state, const DerivedState& derived, const DrawCall& call) {
  UpdateShaders(state);
  const CompiledShader* vs = state.vertexShader && m_vs.IsValid() ? &m_vs : nullptr;
  const CompiledShader* ps = state.pixelShader && m_ps && m_ps->IsValid() ? m_ps.get() : nullptr;
  m_vertices.Setup(state, derived, vs);
  m_pixels.Setup(state, ps, m_vertices);
  if (!m_pixels.Ready()) return;
  const DWORD* rs = state.renderStates;
  m_pretransformed = m_vertices.Pretransformed();
  m_varyings = kVaryTex0 + 4 * m_vertices.TexSets();
  // Projection and lines carry only the varyings the pixels read.
  m_projected = std::min(m_varyings, m_pixels.ReadVaryings());
  ChooseVaryings();
  m_flat = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
  m_pointSprite = rs[D3DRS_POINTSPRITEENABLE] != 0;
  m_cull = rs[D3DRS_CULLMODE];
  m_fill = rs[D3DRS_FILLMODE];
  const D3DVIEWPORT9& vp = state.viewport;
  m_vpX = float(vp.X), m_vpY = float(vp.Y), m_vpW = float(vp.Width), m_vpH = float(vp.Height);
  m_vpMinZ = vp.MinZ, m_vpMaxZ = vp.MaxZ;
  m_clipX0 = int(vp.X), m_clipY0 = int(vp.Y);
  m_clipX1 = int(std::min<int64_t>(int64_t(vp.X) + vp.Width, m_pixels.TargetWidth()));
  m_clipY1 = int(std::min<int64_t>(int64_t(vp.Y) + vp.Height, m_pixels.TargetHeight()));
  if (rs[D3DRS_SCISSORTESTENABLE]) {
    m_clipX0 = std::max<int>(m_clipX0, state.scissor.left);
    m_clipY0 = std::max<int>(m_clipY0, state.scissor.top);
    m_clipX1 = std::min<int>(m_clipX1, state.scissor.right);
    m_clipY1 = std::min<int>(m_clipY1, state.scissor.bottom);
  }
  if (m_clipX0 >= m_clipX1 || m_clipY0 >= m_clipY1) return;
  // Triangles and points are binned when more than one thread draws; lines (and the edges
  // of wireframe triangles) are drawn at once on the calling thread.
  m_threads = RasterThreads();
  const bool lines = call.type == D3DPT_LINELIST || call.type == D3DPT_LINESTRIP;
  // A draw that samples its own target reads pixels it writes (undefined in Direct3D, but it
  // must not become a race between tiles): it stays on the calling thread.
  m_binning = m_threads > 1 && !lines && (m_fill == D3DFILL_SOLID || call.type == D3DPT_POINTLIST) &&
              !m_pixels.SamplesItsTargets();
  if (m_binning) {
    // Tests cut their small targets into tiles of a few pixels, every flush threaded.
    m_pass.tileSize = TileSize();
    // The grid covers the whole target, so every draw into it shares the
    // pending flushes'.
    m_pass.tilesX = (m_pixels.TargetWidth() + m_pass.tileSize - 1) / m_pass.tileSize;
    m_tilesY = (m_pixels.TargetHeight() + m_pass.tileSize - 1) / m_pass.tileSize;
  }
  // Pending flushes are drawn first where this draw does not join them: one drawn here at
  // once, or into another grid (another target: it may be a texture they sample, or sample
  // their target). A draw that sets up its primitives on the workers runs beside them: a
  // worker joins the set-up once it finds no tile to draw.
  if (!Idle() &&
      (!m_binning || !SameGrid(m_pixels.TargetBits(), m_pixels.DepthBits(), m_pass.tilesX, m_pass.tilesX * m_tilesY)))
    Finish();
  // The guard band keeps clipped positions within a few thousand pixels of the viewport.
  m_guardX = 8192.0f / std::max(m_vpW, 1.0f);
  m_guardY = 8192.0f / std::max(m_vpH, 1.0f);

  VertexSource src;
  for (UINT s = 0; s < kMaxStreams; ++s) {
    if (!(derived.streamMask & (1u << s))) continue;
    if (call.upData) {
      src.data[s] = call.upData;
      src.stride[s] = call.upStride;
    } else if (state.streams[s].buffer) {
      src.data[s] = state.streams[s].buffer->Data() + state.streams[s].offset;
      src.stride[s] = state.streams[s].stride;
    }
  }
  // Lists without indices are processed and drawn a batch at a time, so the processed
  // vertices stay in the cache; every vertex is processed on its own, so nothing changes.
  const bool batched = !call.indices && (call.type == D3DPT_TRIANGLELIST || call.type == D3DPT_LINELIST ||
                                         call.type == D3DPT_POINTLIST);
  const UINT per = call.type == D3DPT_TRIANGLELIST ? 3 : call.type == D3DPT_LINELIST ? 2 : 1;
  if (!m_binning) {
    if (batched) {
      const UINT batch = kBatchVertices / per;  // primitives per batch
      if (m_processed.size() < std::min<size_t>(call.vertexCount, kBatchVertices)) {
        m_processed.resize(std::min<size_t>(call.vertexCount, kBatchVertices));
      }
      for (UINT first = 0; first < call.primitiveCount; first += batch) {
        const UINT count = std::min(batch, call.primitiveCount - first);
        m_vertices.Process(src, call.firstVertex + INT(first * per), count * per, m_processed.data());
        DrawPrimitives(call.type, 0, count, [&](UINT k) -> const RasterVertex* { return &m_processed[k]; },
                       nullptr);
      }
      return;
    }
    if (m_processed.size() < call.vertexCount) m_processed.resize(call.vertexCount);
    m_vertices.Process(src, call.firstVertex, call.vertexCount, m_processed.data());
    DrawPrimitives(call.type, 0, call.primitiveCount, ProcessedVertex{m_processed.data(), &call}, nullptr);
    return;
  }
  // Binned: a round of primitives is set up into bins, then its tiles are drawn. A large
  // draw sets up its round in chunks of primitives on every thread, each chunk into bins of
  // its own; the tiles take the chunks in order, so every pixel sees the triangles in the
  // order they came whatever thread set them up.
  const bool chunked = m_threads > 1 && call.primitiveCount >= 2 * kChunkPrimitives;
  Pool();
  while (m_scratch.size() < size_t(chunked ? m_threads : 1)) m_scratch.emplace_back();
  if (!batched) {
    if (m_processed.size() < call.vertexCount) m_processed.resize(call.vertexCount);
    const UINT runs = chunked ? (call.vertexCount + kChunkVertices - 1) / kChunkVertices : 1;
    auto process = [&](int, int run) {
      const UINT first = UINT(run) * kChunkVertices;
      const UINT count = chunked ? std::min(kChunkVertices, call.vertexCount - first) : call.vertexCount;
      m_vertices.Process(src, call.firstVertex + INT(first), count, m_processed.data() + first);
    };
    m_pool->Run(chunked ? m_threads : 1, int(runs), process);
  }
  const UINT round = chunked ? kRoundPrimitives : kMaxBinnedTriangles;
  for (UINT first = 0; first < call.primitiveCount; first += round) {
    const UINT count = std::min(round, call.primitiveCount - first);
    const int chunks = chunked ? int((count + kChunkPrimitives - 1) / kChunkPrimitives) : 1;
    const size_t tiles = size_t(m_pass.tilesX) * size_t(m_tilesY);
    if (m_chunks.size() < size_t(chunks)) m_chunks.resize(size_t(chunks));
    for (int c = 0; c < chunks; ++c)
      if (m_chunks[size_t(c)].tiles.size() < tiles) m_chunks[size_t(c)].tiles.resize(tiles);
    auto setUp = [&](int worker, int c) {
      const UINT begin = first + (chunked ? UINT(c) * kChunkPrimitives : 0);
      const UINT end = chunked ? std::min(begin + kChunkPrimitives, first + count) : first + count;
      Bins* out = &m_chunks[size_t(c)];
      if (!batched) {
        DrawPrimitives(call.type, begin, end, ProcessedVertex{m_processed.data(), &call}, out);
        return;
      }
      std::vector<RasterVertex>& scratch = m_scratch[size_t(worker)];
      const UINT batch = kBatchVertices / per;
      if (scratch.size() < kBatchVertices) scratch.resize(kBatchVertices);
      for (UINT b = begin; b < end; b += batch) {
        const UINT n = std::min(batch, end - b);
        m_vertices.Process(src, call.firstVertex + INT(b * per), n * per, scratch.data());
        DrawPrimitives(call.type, 0, n, [&](UINT k) -> const RasterVertex* { return &scratch[k]; }, out);
      }
    };
    m_pool->Run(chunked ? m_threads : 1, chunks, setUp);
    Submit(state, chunks);
  }
}

void Rasterizer::RowBands(int rows, size_t bytes, const std::function<void(int y0, int y1)>& job) {
  if (rows <= 0) return;
  const int threads = bytes < kMinThreadedRowBytes ? 1 : std::min(RasterThreads(), rows / kMinBandRows);
  if (threads <= 1) {
    job(0, rows);
    return;
  }
  // Four bands a thread: a thread that wakes late still finds work, an early one helps.
  const int bands = std::min(4 * threads, rows / kMinBandRows);
  Pool();
  m_pool->Run(threads, bands, [&](int, int band) {
    job(int(int64_t(rows) * band / bands), int(int64_t(rows) * (band + 1) / bands));
  });
}

template <typename VertexFn>
void Rasterizer::DrawPrimitives(D3DPRIMITIVETYPE type, UINT begin, UINT end, VertexFn vertex, Bins* out) {
  switch (type) {
    case D3DPT_POINTLIST:
      for (UINT i = begin; i < end; ++i) Point(*vertex(i), out);
      break;
    case D3DPT_LINELIST:
      for (UINT i = begin; i < end; ++i) Line(*vertex(2 * i), *vertex(2 * i + 1));
      break;
    case D3DPT_LINESTRIP:
      for (UINT i = begin; i < end; ++i) Line(*vertex(i), *vertex(i + 1));
      break;
    case D3DPT_TRIANGLELIST:
      for (UINT i = begin; i < end; ++i) {
        if (m_pretransformed && !out && i + kPrefetchAhead < end) {
          const UINT k = 3 * (i + kPrefetchAhead);
          PrefetchTriangle(*vertex(k), *vertex(k + 1), *vertex(k + 2));
        }
        Primitive(vertex(3 * i), vertex(3 * i + 1), vertex(3 * i + 2), out);
      }
      break;
    case D3DPT_TRIANGLESTRIP:
      // Odd triangles swap their first two vertices so that every one keeps the winding.
      for (UINT i = begin; i < end; ++i) {
        if (i & 1) Primitive(vertex(i + 1), vertex(i), vertex(i + 2), out);
        else Primitive(vertex(i), vertex(i + 1), vertex(i + 2), out);
      }
      break;
    case D3DPT_TRIANGLEFAN:
      for (UINT i = begin; i < end; ++i) Primitive(vertex(0), vertex(i + 1), vertex(i + 2), out);
      break;
    default: break;
  }
}

void Rasterizer::PrefetchTriangle(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c) const {
  // Screen positions of pre-transformed vertices; a handful of rows is enough for the small
  // triangles where memory waits dominate.
  const float minX = std::min({a.pos[0], b.pos[0], c.pos[0]}), maxX = std::max({a.pos[0], b.pos[0], c.pos[0]});
  const float minY = std::min({a.pos[1], b.pos[1], c.pos[1]}), maxY = std::max({a.pos[1], b.pos[1], c.pos[1]});
  if (!(minX >= -1.0f && maxX < 65536.0f && minY >= -1.0f && maxY < 65536.0f)) return;
  const int y0 = int(minY), y1 = std::min(int(maxY) + 1, y0 + 8);
  for (int y = y0; y <= y1; ++y) m_pixels.Prefetch(int(minX), int(maxX) + 1, y);
}

void Rasterizer::PrefetchBox(int tileSize, const TriangleSetup& t, int64_t x0, int64_t y0,
                             const PixelProcessor& pixels) {
  // Small triangles scattered over a tile wait on memory for their first pixels otherwise.
  const int64_t px0 = std::max(t.px0, x0), px1 = std::min(t.px1, x0 + tileSize - 1);
  const int64_t py0 = std::max(t.py0, y0), py1 = std::min({t.py1, y0 + tileSize - 1, py0 + 7});
  for (int64_t y = py0; y <= py1; ++y) pixels.Prefetch(int(px0), int(px1), int(y));
}

void Rasterizer::Primitive(const RasterVertex* a, const RasterVertex* b, const RasterVertex* c, Bins* out) {
  if (m_flat) {
    // Flat shading takes both colours from the first vertex.
    RasterVertex fb = *b, fc = *c;
    std::memcpy(fb.v, a->v, sizeof(float) * kVaryTex0);
    std::memcpy(fc.v, a->v, sizeof(float) * kVaryTex0);
    ClipTriangle(a, &fb, &fc, out);
    return;
  }
  ClipTriangle(a, b, c, out);
}

bool Rasterizer::Project(const RasterVertex& in, Screen* o) const {
  float rhw;
  if (m_pretransformed) {
    o->x = in.pos[0], o->y = in.pos[1], o->z = in.pos[2];
    rhw = in.pos[3];
    if (!Finite(rhw) || rhw == 0.0f) rhw = 1.0f;
  } else {
    if (!(in.pos[3] != 0.0f)) return false;
    rhw = 1.0f / in.pos[3];
    o->x = m_vpX + (in.pos[0] * rhw + 1.0f) * 0.5f * m_vpW;
    o->y = m_vpY + (1.0f - in.pos[1] * rhw) * 0.5f * m_vpH;
    o->z = m_vpMinZ + in.pos[2] * rhw * (m_vpMaxZ - m_vpMinZ);
  }
  if (!Finite(o->x) || !Finite(o->y) || !Finite(o->z) || std::fabs(o->x) > kMaxScreen ||
      std::fabs(o->y) > kMaxScreen)
    return false;
  o->rhw = rhw;
  for (int i = 0; i < m_projected; ++i) o->v[i] = in.v[i] * rhw;
  return true;
}

void Rasterizer::ClipTriangle(const RasterVertex* a, const RasterVertex* b, const RasterVertex* c, Bins* out) {
  const RasterVertex* in[3] = {a, b, c};
  if (m_pretransformed) {
    Screen s[3];
    for (int i = 0; i < 3; ++i)
      if (!Project(*in[i], &s[i])) return;
    Triangle(s[0], s[1], s[2], false, out);
    return;
  }
  auto distance = [&](const RasterVertex& v, int plane) {
    const float x = v.pos[0], y = v.pos[1], z = v.pos[2], w = v.pos[3];
    switch (plane) {
      case 0: return z;                    // near
      case 1: return w - z;                // far
      case 2: return x + m_guardX * w;
      case 3: return m_guardX * w - x;
      case 4: return y + m_guardY * w;
      case 5: return m_guardY * w - y;
      default: return w - 1e-6f;           // in front of the eye
    }
  };
  unsigned outside = 0;
  for (int p = 0; p < kClipPlanes; ++p) {
    int out = 0;
    for (int i = 0; i < 3; ++i) {
      const float d = distance(*in[i], p);
      if (!(d >= 0.0f)) ++out;
    }
    if (out == 3) return;
    if (out) outside |= 1u << p;
  }
  if (!outside) {
    Screen s[3];
    for (int i = 0; i < 3; ++i)
      if (!Project(*in[i], &s[i])) return;
    Triangle(s[0], s[1], s[2], false, out);
    return;
  }
  RasterVertex bufA[kMaxClipVertices], bufB[kMaxClipVertices];
  RasterVertex* poly = bufA;
  RasterVertex* next = bufB;
  int count = 3;
  for (int i = 0; i < 3; ++i) poly[i] = *in[i];
  const int attributes = m_varyings;
  for (int p = 0; p < kClipPlanes && count >= 3; ++p) {
    if (!(outside & (1u << p))) continue;
    int m = 0;
    for (int i = 0; i < count; ++i) {
      const RasterVertex& u = poly[i];
      const RasterVertex& v = poly[(i + 1) % count];
      const float du = distance(u, p), dv = distance(v, p);
      const bool uin = du >= 0.0f, vin = dv >= 0.0f;
      if (uin) next[m++] = u;
      if (uin != vin && m < kMaxClipVertices) {
        // Interpolate from the inside vertex so that shared edges clip identically.
        const RasterVertex& from = uin ? u : v;
        const RasterVertex& to = uin ? v : u;
        const float df = uin ? du : dv, dt = uin ? dv : du;
        const float t = df / (df - dt);
        RasterVertex& r = next[m++];
        for (int k = 0; k < 4; ++k) r.pos[k] = from.pos[k] + (to.pos[k] - from.pos[k]) * t;
        for (int k = 0; k < attributes; ++k) r.v[k] = from.v[k] + (to.v[k] - from.v[k]) * t;
        r.pointSize = from.pointSize;
      }
      if (m >= kMaxClipVertices - 1) break;
    }
    std::swap(poly, next);
    count = m;
  }
  if (count < 3) return;
  Screen s[kMaxClipVertices];
  for (int i = 0; i < count; ++i)
    if (!Project(poly[i], &s[i])) return;
  for (int i = 1; i + 1 < count; ++i) Triangle(s[0], s[i], s[i + 1], false, out);
}

void Rasterizer::ChooseVaryings() {
  m_pass.useLanes = m_pixels.UsesLanes();
  m_pass.allLanes = m_pixels.ReadsUncoveredLanes();
  m_pass.needZ = m_pixels.ReadsDepth();
  const int n = m_varyings;
  m_pass.groups = m_pixels.LiveGroups();
  if (n < 32) m_pass.groups &= (1u << (n / 4)) - 1;
  m_pass.liveCount = 0;
  if (m_pass.useLanes) {
    const int* list;
    m_pass.liveCount = m_pixels.LaneVaryings(&list);
    for (int i = 0; i < m_pass.liveCount; ++i) m_pass.live[i] = list[i];
  } else {
    for (unsigned gm = m_pass.groups; gm; gm &= gm - 1)
      for (int k = 0; k < 4; ++k) m_pass.live[m_pass.liveCount++] = 4 * __builtin_ctz(gm) + k;
  }
}

void Rasterizer::Triangle(const Screen& a, const Screen& b, const Screen& c, bool noCull, Bins* out) {
  const Screen* in[3] = {&a, &b, &c};
  const Screen* v[3];
  TriangleSetup t;
  if (!SnapAndCull(in, noCull, &t, v) || !PixelBox(&t)) return;
  EdgeFunctions(&t);
  Plane p[kMaxVaryings + 2];
  AttributePlanes(v, &t, p);
  if (out) {
    Bin(t, p, out);
    return;
  }
  Raster(m_pass, t, p, m_pixels, m_quad);
}

void Rasterizer::Raster(const TilePass& pass, const TriangleSetup& t, const Plane* p, PixelProcessor& pixels,
                        PixelQuad& q) {
  if (pixels.Direct()) {
    pixels.DirectTriangle(t, p);
    return;
  }
  Plane4 planes[kMaxVaryings + 2];
  LanePlanes(pass.liveCount, p, planes);
  RasterTriangle(pass, t, planes, pixels, q);
}

bool Rasterizer::SnapAndCull(const Screen* const* in, bool noCull, TriangleSetup* t, const Screen** v) {
  int64_t* X = t->X;
  int64_t* Y = t->Y;
  for (int i = 0; i < 3; ++i) {
    v[i] = in[i];
    X[i] = Snap(v[i]->x);
    Y[i] = Snap(v[i]->y);
  }
  const int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
  if (area == 0) return false;
  // y points down: a positive area is clockwise on screen.
  const bool cw = area > 0;
  if (!noCull && ((m_cull == D3DCULL_CW && cw) || (m_cull == D3DCULL_CCW && !cw))) return false;
  if (!noCull && m_fill != D3DFILL_SOLID) {
    if (m_fill == D3DFILL_WIREFRAME) {
      // Edges as lines; the shared edge of two triangles is drawn by both, as in Direct3D.
      for (int i = 0; i < 3; ++i) LineScreen(*v[i], *v[(i + 1) % 3]);
    } else {
      for (int i = 0; i < 3; ++i) LineScreen(*v[i], *v[i]);
    }
    return false;
  }
  if (!cw) {
    std::swap(v[1], v[2]);
    std::swap(X[1], X[2]);
    std::swap(Y[1], Y[2]);
  }
  t->ccw = !cw;
  return true;
}

bool Rasterizer::PixelBox(TriangleSetup* t) const {
  const int64_t* X = t->X;
  const int64_t* Y = t->Y;
  const int64_t minX = std::min({X[0], X[1], X[2]}), maxX = std::max({X[0], X[1], X[2]});
  const int64_t minY = std::min({Y[0], Y[1], Y[2]}), maxY = std::max({Y[0], Y[1], Y[2]});
  const int64_t S = int64_t(kSubPixel);
  // Pixels whose integer sample point lies inside the box.
  int64_t px0 = (minX + S - 1) >= 0 ? (minX + S - 1) / S : -((-(minX + S - 1) + S - 1) / S);
  int64_t py0 = (minY + S - 1) >= 0 ? (minY + S - 1) / S : -((-(minY + S - 1) + S - 1) / S);
  int64_t px1 = maxX >= 0 ? maxX / S : -((-maxX + S - 1) / S);
  int64_t py1 = maxY >= 0 ? maxY / S : -((-maxY + S - 1) / S);
  t->px0 = std::max<int64_t>(px0, m_clipX0);
  t->py0 = std::max<int64_t>(py0, m_clipY0);
  t->px1 = std::min<int64_t>(px1, m_clipX1 - 1);
  t->py1 = std::min<int64_t>(py1, m_clipY1 - 1);
  return t->px0 <= t->px1 && t->py0 <= t->py1;
}

void Rasterizer::EdgeFunctions(TriangleSetup* t) const {
  for (int k = 0; k < 3; ++k) {
    const int j = (k + 1) % 3;
    t->dx[k] = t->X[j] - t->X[k];
    t->dy[k] = t->Y[j] - t->Y[k];
    // Top-left rule: samples exactly on a top or left edge belong to the triangle.
    const bool topLeft = t->dy[k] < 0 || (t->dy[k] == 0 && t->dx[k] > 0);
    t->bias[k] = topLeft ? 0 : -1;
  }
}

void Rasterizer::AttributePlanes(const Screen* const* v, TriangleSetup* t, Plane* p) const {
  // Planes relative to vertex 0: z, rhw, then the premultiplied varyings the pixels read.
  const int64_t* X = t->X;
  const int64_t* Y = t->Y;
  t->x0 = float(X[0]) / kSubPixel, t->y0 = float(Y[0]) / kSubPixel;
  const float ex1 = float(X[1] - X[0]) / kSubPixel, ey1 = float(Y[1] - Y[0]) / kSubPixel;
  const float ex2 = float(X[2] - X[0]) / kSubPixel, ey2 = float(Y[2] - Y[0]) / kSubPixel;
  const float det = ex1 * ey2 - ex2 * ey1;
  const float inv = 1.0f / det;
  auto plane = [&](int slot, float a0, float a1, float a2) {
    const float d1 = a1 - a0, d2 = a2 - a0;
    p[slot].gx = (d1 * ey2 - d2 * ey1) * inv;
    p[slot].gy = (d2 * ex1 - d1 * ex2) * inv;
    p[slot].base = a0;
  };
  plane(0, v[0]->z, v[1]->z, v[2]->z);
  plane(1, v[0]->rhw, v[1]->rhw, v[2]->rhw);
  for (int i = 0; i < m_pass.liveCount; ++i) {
    const int k = m_pass.live[i];
    plane(2 + i, v[0]->v[k], v[1]->v[k], v[2]->v[k]);
  }
  // With rhw 1 across the triangle (the usual pre-transformed vertices) 1/rhw is exactly 1.
  t->unitW = p[1].gx == 0.0f && p[1].gy == 0.0f && p[1].base == 1.0f;
}

void Rasterizer::LanePlanes(int liveCount, const Plane* p, Plane4* out) {
  for (int i = 0; i < liveCount + 2; ++i) {
#if MV_D3D9_SSE2
    out[i] = {_mm_set1_ps(p[i].base), _mm_set1_ps(p[i].gx), _mm_set1_ps(p[i].gy)};
#else
    out[i] = p[i];
#endif
  }
}

void Rasterizer::Bin(const TriangleSetup& t, const Plane* p, Bins* out) const {
  // The box is inside the clip rectangle, so inside the target: no negative tiles.
  const int tx0 = int(t.px0 / m_pass.tileSize), tx1 = int(t.px1 / m_pass.tileSize);
  const int ty0 = int(t.py0 / m_pass.tileSize), ty1 = int(t.py1 / m_pass.tileSize);
  for (int ty = ty0; ty <= ty1; ++ty)
    for (int tx = tx0; tx <= tx1; ++tx) {
      TileBin& bin = out->tiles[size_t(ty) * size_t(m_pass.tilesX) + size_t(tx)];
      bin.setups.push_back(t);
      bin.planes.insert(bin.planes.end(), p, p + m_pass.liveCount + 2);
    }
  out->pixels += size_t(t.px1 - t.px0 + 1) * size_t(t.py1 - t.py0 + 1);
}

template <typename Fn>
void Rasterizer::ForEachBusyTile(const std::vector<Bins>& chunks, int count, Fn fn) const {
  const int tiles = m_pass.tilesX * m_tilesY;
  for (int i = 0; i < tiles; ++i)
    for (int c = 0; c < count; ++c)
      if (!chunks[size_t(c)].tiles[size_t(i)].setups.empty()) {
        fn(i);
        break;
      }
}

void Rasterizer::Flush(int chunks) {
  ForEachBusyTile(m_chunks, chunks, [&](int tile) {
    RasterTile(m_chunks, chunks, m_pass, tile, m_pixels, m_quad);
    for (int c = 0; c < chunks; ++c) {
      m_chunks[size_t(c)].tiles[size_t(tile)].setups.clear();
      m_chunks[size_t(c)].tiles[size_t(tile)].planes.clear();
    }
  });
  for (int c = 0; c < chunks; ++c) m_chunks[size_t(c)].pixels = 0;
}

void Rasterizer::SetGrid(const void* target, const void* depth, int tilesX, int tiles) {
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

bool Rasterizer::SameGrid(const void* target, const void* depth, int tilesX, int tiles) const {
  return target == m_gridTarget && depth == m_gridDepth && tilesX == m_gridX && tiles == m_gridTiles;
}

Rasterizer::Pending& Rasterizer::NextSlot() {
  Pool();
  for (int k = 0; k < m_threads; ++k)
    if (!m_workers[k]) m_workers[k] = std::make_unique<Worker>();
  m_pool->Start(m_threads);
  Pending& f = *m_ring[(m_submitted + 1) % kPendingFlushes];
  // The slot's last flush must be drawn and its last reader gone before it is written.
  while (f.remaining.load() != 0)
    if (!DrawPending(0)) std::this_thread::yield();
  while (f.readers.load() != 0) std::this_thread::yield();
  for (int k = 0; k < f.entryCount; ++k)
    for (int c = 0; c < f.chunkCount; ++c) {
      TileBin& bin = f.chunks[size_t(c)].tiles[size_t(f.entries[size_t(k)].tile)];
      bin.setups.clear();
      bin.planes.clear();
    }
  f.chunkCount = 0;
  f.entryCount = 0;
  f.fill = nullptr;
  f.threads = m_threads;
  if (f.entryCapacity < m_gridTiles) {
    f.entries.reset(new PendingEntry[size_t(m_gridTiles)]);
    f.entryCapacity = m_gridTiles;
  }
  return f;
}

void Rasterizer::AddEntry(Pending& f, int tile) {
  PendingEntry& e = f.entries[size_t(f.entryCount++)];
  e.tile = tile;
  e.after = m_tileLast[size_t(tile)];
  e.state.store(0, std::memory_order_relaxed);
  m_tileLast[size_t(tile)] = m_submitted + 1;
}

void Rasterizer::Publish(Pending& f) {
  f.serial = ++m_submitted;
  if (f.entryCount == 0) {
    m_completed.fetch_add(1);
    return;
  }
  // The entries, bins and copies are the workers' once `remaining` is set.
  f.remaining.store(f.entryCount);
  m_published.store(f.serial);
  m_pool->Notify();
}

void Rasterizer::Submit(const DeviceState& state, int chunks) {
  size_t pixels = 0;
  for (int c = 0; c < chunks; ++c) pixels += m_chunks[size_t(c)].pixels;
  if (pixels == 0) return;
  // A small flush with nothing waiting is drawn here at once: waking the
  // workers costs more.
  if (Idle() && pixels < m_minThreadedPixels) {
    Flush(chunks);
    return;
  }
  const int tiles = m_pass.tilesX * m_tilesY;
  SetGrid(m_pixels.TargetBits(), m_pixels.DepthBits(), m_pass.tilesX, tiles);
  Pending& f = NextSlot();
  if (f.chunks.size() < size_t(chunks)) f.chunks.resize(size_t(chunks));
  for (int c = 0; c < chunks; ++c) {
    // The bins go with the flush; the slot's emptied ones serve the next draw.
    std::swap(f.chunks[size_t(c)].tiles, m_chunks[size_t(c)].tiles);
    f.chunks[size_t(c)].pixels = m_chunks[size_t(c)].pixels;
    m_chunks[size_t(c)].pixels = 0;
  }
  f.chunkCount = chunks;
  f.pass = m_pass;
  f.pixels.CopyFrom(m_pixels);
  f.shader = m_ps;
  std::memcpy(f.constants, state.psConstantsF, sizeof(f.constants));
  f.pixels.UseConstants(f.constants);
  ForEachBusyTile(f.chunks, chunks, [&](int tile) { AddEntry(f, tile); });
  Publish(f);
}

uint64_t Rasterizer::Fill(const void* target, const void* depth, int width, int height, const RECT& area,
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
  m_threads = threads;
  SetGrid(target, depth, tilesX, tilesX * tilesY);
  Pending& f = NextSlot();
  f.pass = TilePass();
  f.pass.tilesX = tilesX;
  f.pass.tileSize = size;
  f.fill = std::move(job);
  f.fillArea = area;
  const int tx0 = int(area.left / size), tx1 = int((area.right - 1) / size);
  const int ty0 = int(area.top / size), ty1 = std::min(int((area.bottom - 1) / size), tilesY - 1);
  for (int ty = ty0; ty <= ty1; ++ty)
    for (int tx = tx0; tx <= std::min(tx1, tilesX - 1); ++tx) AddEntry(f, ty * tilesX + tx);
  Publish(f);
  return f.serial;
}

void Rasterizer::WorkerFor(int worker, const Pending& f, PixelProcessor** pixels, PixelQuad** quad) {
  Worker& w = *m_workers[worker];
  if (w.draw != f.serial) {
    w.pixels.CopyFrom(f.pixels);
    w.draw = f.serial;
  }
  *pixels = &w.pixels;
  *quad = &w.quad;
}

bool Rasterizer::DrawPending(int worker) {
  // A tile belongs to one worker, so its pixels stay in that processor's cache from flush to
  // flush: the workers first draw their own tiles of every pending flush, then help with
  // anyone's. The calling thread owns none: it sets up draws between its waits.
  if (worker > 0 && DrawTiles(worker, true)) return true;
  return DrawTiles(worker, false);
}

bool Rasterizer::DrawTiles(int worker, bool ownOnly) {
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
        RasterTile(f.chunks, f.chunkCount, f.pass, e.tile, *pixels, *quad);
      }
      // The tile's pixels go with the store to the thread that draws its next flush.
      drawn.store(f.serial, std::memory_order_release);
      e.state.store(2, std::memory_order_relaxed);
      if (f.remaining.fetch_sub(1, std::memory_order_acq_rel) == 1) m_completed.fetch_add(1);
      m_pool->Notify(false);
      did = true;
    }
    f.readers.fetch_sub(1);
  }
  return did;
}

template <typename Done>
void Rasterizer::DrawUntil(Done done) {
  while (!done()) {
    const unsigned news = m_pool->News();
    const bool did = DrawPending(0);
    if (done()) break;
    if (!did) m_pool->WaitForNews(news);
  }
}

void Rasterizer::Finish() {
  DrawUntil([this] { return Idle(); });
}

bool Rasterizer::Drawn(uint64_t serial) const {
  if (serial == 0 || serial > m_submitted) return true;
  // A slot is given to a later flush only once its own is drawn (NextSlot, on this thread).
  const Pending& f = *m_ring[serial % kPendingFlushes];
  return f.serial != serial || f.remaining.load(std::memory_order_acquire) == 0;
}

void Rasterizer::FinishThrough(uint64_t serial) {
  DrawUntil([this, serial] { return Drawn(serial); });
}

Rasterizer& RasterizerOf(DerivedState& derived, DeviceLink* link) {
  if (!derived.rasterizer) {
    derived.rasterizer = std::make_shared<Rasterizer>();
    if (link) link->rasterizer = derived.rasterizer;
  }
  return *derived.rasterizer;
}

void FinishRaster(Rasterizer* rasterizer) {
  if (rasterizer) rasterizer->Finish();
}

void FinishRasterThrough(Rasterizer* rasterizer, uint64_t serial) {
  if (rasterizer) rasterizer->FinishThrough(serial);
}

void Rasterizer::RasterTile(const std::vector<Bins>& chunks, int count, const TilePass& pass, int tile,
                            PixelProcessor& pixels, PixelQuad& q) {
  const int size = pass.tileSize;
  const int64_t x0 = int64_t(tile % pass.tilesX) * size, y0 = int64_t(tile / pass.tilesX) * size;
  const size_t planes = size_t(pass.liveCount + 2);
  for (int c = 0; c < count; ++c) {
    const TileBin& bin = chunks[size_t(c)].tiles[size_t(tile)];
    const size_t n = bin.setups.size();
    for (size_t i = 0; i < n; ++i) {
      if (i + kPrefetchAhead < n) PrefetchBox(size, bin.setups[i + kPrefetchAhead], x0, y0, pixels);
      // The tile's part of the box; the quads stay on the same even grid, so every pixel is
      // computed exactly as without tiles.
      TriangleSetup t = bin.setups[i];
      t.px0 = std::max(t.px0, x0);
      t.py0 = std::max(t.py0, y0);
      t.px1 = std::min(t.px1, x0 + size - 1);
      t.py1 = std::min(t.py1, y0 + size - 1);
      Raster(pass, t, &bin.planes[i * planes], pixels, q);
    }
  }
}

inline void Rasterizer::ShadeQuad(const QuadInputs& in, const Plane4* planes, int64_t x, int64_t y,
                                  unsigned mask, PixelProcessor& pixels, PixelQuad& q) {
  q.x = int(x);
  q.y = int(y);
  q.mask = mask;
  const float fx = float(x) - in.x0, fy = float(y) - in.y0;
  const int liveCount = in.liveCount;
  const int* live = in.live;
#if MV_D3D9_SSE2
  // Lane l sits at (fx + (l & 1), fy + (l >> 1)); each lane takes the scalar steps.
  const __m128 lx = _mm_add_ps(_mm_set1_ps(fx), _mm_setr_ps(0.0f, 1.0f, 0.0f, 1.0f));
  const __m128 ly = _mm_add_ps(_mm_set1_ps(fy), _mm_setr_ps(0.0f, 0.0f, 1.0f, 1.0f));
  auto planeAt = [&](const Plane4& p) {
    return _mm_add_ps(_mm_add_ps(p.base, _mm_mul_ps(p.gx, lx)), _mm_mul_ps(p.gy, ly));
  };
  if (in.needZ) _mm_storeu_ps(q.z, planeAt(planes[0]));
  __m128 w = _mm_set1_ps(1.0f);
  if (!in.unitW) {
    const __m128 rhw = planeAt(planes[1]);
    w = _mm_and_ps(_mm_cmpneq_ps(rhw, _mm_setzero_ps()), _mm_div_ps(_mm_set1_ps(1.0f), rhw));
  }
  for (int i = 0; i < liveCount; ++i) {
    const __m128 value = planeAt(planes[2 + i]);
    _mm_store_ps(q.lanes[live[i]], in.unitW ? value : _mm_mul_ps(value, w));
  }
  if (!in.useLanes) {
    // The general path reads lane-major varyings.
    for (unsigned gm = in.groups; gm; gm &= gm - 1) {
      const int k = 4 * __builtin_ctz(gm);
      __m128 r0 = _mm_load_ps(q.lanes[k]), r1 = _mm_load_ps(q.lanes[k + 1]);
      __m128 r2 = _mm_load_ps(q.lanes[k + 2]), r3 = _mm_load_ps(q.lanes[k + 3]);
      _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
      _mm_storeu_ps(q.v[0] + k, r0);
      _mm_storeu_ps(q.v[1] + k, r1);
      _mm_storeu_ps(q.v[2] + k, r2);
      _mm_storeu_ps(q.v[3] + k, r3);
    }
  }
#else
  for (int l = 0; l < 4; ++l) {
    if (!in.allLanes && !(mask & (1u << l))) continue;
    const float lx = fx + float(l & 1), ly = fy + float(l >> 1);
    auto planeAt = [&](const Plane4& p) { return p.base + p.gx * lx + p.gy * ly; };
    q.z[l] = planeAt(planes[0]);
    float w = 1.0f;
    if (!in.unitW) {
      const float rhw = planeAt(planes[1]);
      w = rhw != 0.0f ? 1.0f / rhw : 0.0f;
    }
    for (int i = 0; i < liveCount; ++i) {
      const float value = planeAt(planes[2 + i]);
      const float r = in.unitW ? value : value * w;
      q.v[l][live[i]] = r;
      q.lanes[live[i]][l] = r;
    }
  }
#endif
  pixels.Shade(q);
}

void Rasterizer::RasterTriangle(const TilePass& pass, const TriangleSetup& t, const Plane4* planes,
                                PixelProcessor& pixels, PixelQuad& q) {
  const int64_t px0 = t.px0, py0 = t.py0, px1 = t.px1, py1 = t.py1;
  q.ccw = t.ccw;
  QuadInputs in;
  in.x0 = t.x0, in.y0 = t.y0;
  in.unitW = t.unitW, in.useLanes = pass.useLanes, in.allLanes = pass.allLanes, in.needZ = pass.needZ;
  in.groups = pass.groups;
  in.liveCount = pass.liveCount;
  std::copy(pass.live, pass.live + pass.liveCount, in.live);
  const int64_t qx0 = px0 & ~int64_t(1), qy0 = py0 & ~int64_t(1);
  int64_t sx[3], sy[3];
  EdgeSteps(t, sx, sy);
  // A wide triangle walks only the quads between its edges on each row pair.
  const bool spans = px1 - px0 >= kSpanWalkWidth;
  for (int64_t y = qy0; y <= py1; y += 2) {
    int64_t row[3];
    for (int k = 0; k < 3; ++k) row[k] = EdgeAt(t, k, qx0, y);
    // Rows of the quad inside the box decide the lanes the box allows.
    const unsigned rowMask = (y >= py0 ? 3u : 0u) | (y + 1 <= py1 ? 12u : 0u);
    int64_t xBegin = qx0, xEnd = px1;
    // The span joins both rows: the lanes are tested one by one below.
    if (spans && !RowPairSpan(sx, sy, qx0, px1, row, &xBegin, &xEnd)) continue;
    for (int64_t x = xBegin; x <= xEnd; x += 2) {
      unsigned mask = 0;
      const unsigned colMask = (x >= px0 ? 5u : 0u) | (x + 1 <= px1 ? 10u : 0u);
      for (int l = 0; l < 4; ++l) {
        const int ox = l & 1, oy = l >> 1;
        const int64_t e0 = row[0] + ox * sx[0] + oy * sy[0];
        const int64_t e1 = row[1] + ox * sx[1] + oy * sy[1];
        const int64_t e2 = row[2] + ox * sx[2] + oy * sy[2];
        if ((e0 | e1 | e2) >= 0) mask |= 1u << l;
      }
      mask &= rowMask & colMask;
      for (int k = 0; k < 3; ++k) row[k] += 2 * sx[k];
      if (mask) ShadeQuad(in, planes, x, y, mask, pixels, q);
    }
  }
}

void Rasterizer::LineScreen(const Screen& a, const Screen& b) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  const bool xMajor = std::fabs(dx) >= std::fabs(dy);
  const float from = xMajor ? a.x : a.y, to = xMajor ? b.x : b.y;
  const float lo = std::fmin(from, to), hi = std::fmax(from, to);
  int64_t i0 = int64_t(std::ceil(lo)), i1 = int64_t(std::ceil(hi));  // half-open [lo, hi)
  if (i0 == i1) i1 = i0 + 1;  // a point or a short line lights one pixel
  const int clip0 = xMajor ? m_clipX0 : m_clipY0, clip1 = xMajor ? m_clipX1 : m_clipY1;
  i0 = std::max<int64_t>(i0, clip0);
  i1 = std::min<int64_t>(i1, clip1);
  const float len = to - from;
  const int n = m_projected;
  PixelQuad& q = m_quad;
  q.ccw = false;
  q.mask = 1;
  for (int64_t i = i0; i < i1; ++i) {
    float t = len != 0.0f ? (float(i) - from) / len : 0.0f;
    t = std::fmin(std::fmax(t, 0.0f), 1.0f);
    const float minor = xMajor ? a.y + dy * t : a.x + dx * t;
    const int64_t m = int64_t(std::floor(minor + 0.5f));
    const int64_t x = xMajor ? i : m, y = xMajor ? m : i;
    if (x < m_clipX0 || x >= m_clipX1 || y < m_clipY0 || y >= m_clipY1) continue;
    const float rhw = a.rhw + (b.rhw - a.rhw) * t;
    const float w = rhw != 0.0f ? 1.0f / rhw : 0.0f;
    q.x = int(x);
    q.y = int(y);
    for (int l = 0; l < 4; ++l) {
      q.z[l] = a.z + (b.z - a.z) * t;
      for (int k = 0; k < n; ++k) q.v[l][k] = (a.v[k] + (b.v[k] - a.v[k]) * t) * w;
    }
    for (int k = 0; k < n; ++k)
      for (int l = 0; l < 4; ++l) q.lanes[k][l] = q.v[l][k];
    m_pixels.Shade(q);
  }
}

void Rasterizer::Line(const RasterVertex& a, const RasterVertex& b) {
  RasterVertex p = a, q = b;
  if (!m_pretransformed) {
    // Near, far and behind the eye; x and y are left to the viewport.
    for (int plane = 0; plane < 3; ++plane) {
      auto d = [&](const RasterVertex& v) {
        return plane == 0 ? v.pos[2] : plane == 1 ? v.pos[3] - v.pos[2] : v.pos[3] - 1e-6f;
      };
      const float dp = d(p), dq = d(q);
      if (!(dp >= 0.0f) && !(dq >= 0.0f)) return;
      if (dp >= 0.0f && dq >= 0.0f) continue;
      const float t = dp / (dp - dq);
      RasterVertex r;
      for (int k = 0; k < 4; ++k) r.pos[k] = p.pos[k] + (q.pos[k] - p.pos[k]) * t;
      for (int k = 0; k < m_varyings; ++k) r.v[k] = p.v[k] + (q.v[k] - p.v[k]) * t;
      r.pointSize = p.pointSize;
      (dp >= 0.0f ? q : p) = r;
    }
  }
  Screen sa, sb;
  if (!Project(p, &sa) || !Project(q, &sb)) return;
  LineScreen(sa, sb);
}

void Rasterizer::Point(const RasterVertex& a, Bins* out) {
  if (!m_pretransformed) {
    const float z = a.pos[2], w = a.pos[3];
    if (!(z >= 0.0f) || !(z <= w) || !(w > 0.0f)) return;
  }
  Screen c;
  if (!Project(a, &c)) return;
  float size = a.pointSize;
  if (!(size > 0.0f)) return;
  const float h = size * 0.5f;
  Screen s[4] = {c, c, c, c};  // top-left, top-right, bottom-left, bottom-right
  for (int i = 0; i < 4; ++i) {
    s[i].x = c.x + ((i & 1) ? h : -h);
    s[i].y = c.y + ((i & 2) ? h : -h);
    if (m_pointSprite) {
      for (int t = 0; t < (m_varyings - kVaryTex0) / 4; ++t) {
        float* tc = s[i].v + kVaryTex0 + 4 * t;
        tc[0] = ((i & 1) ? 1.0f : 0.0f) * c.rhw;
        tc[1] = ((i & 2) ? 1.0f : 0.0f) * c.rhw;
      }
    }
  }
  Triangle(s[0], s[1], s[2], true, out);
  Triangle(s[1], s[3], s[2], true, out);
}

}  // namespace d3d9
}  // namespace platform
