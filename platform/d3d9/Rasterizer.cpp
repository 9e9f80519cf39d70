#include "platform/d3d9/Rasterizer.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/d3d9/Buffers.h"
#include "platform/d3d9/DrawQueue.h"
#include "platform/d3d9/Object.h"
#include "platform/d3d9/Shader.h"

namespace platform {
namespace d3d9 {

namespace {

constexpr size_t kBatchVertices = 384;  // a multiple of 2 and 3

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

Rasterizer::Rasterizer() : m_queue(std::make_shared<DrawQueue>()) {}

Rasterizer::~Rasterizer() { m_queue->Finish(); }

void Rasterizer::Prepare(const DeviceState& state, const DerivedState& derived) {
  UpdateShaders(state);
  const CompiledShader* vs = state.vertexShader && m_vs.IsValid() ? &m_vs : nullptr;
  const CompiledShader* ps = state.pixelShader && m_ps && m_ps->IsValid() ? m_ps.get() : nullptr;
  m_vertices.Setup(state, derived, vs);
  m_pixels.AskForEveryRoutine(true);
  m_pixels.Setup(state, ps, m_vertices);
  m_pixels.AskForEveryRoutine(false);
}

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
    m_pass.tileSize = m_queue->TileSize();
    // The grid covers the whole target, so every draw into it shares the
    // pending flushes'.
    m_pass.tilesX = (m_pixels.TargetWidth() + m_pass.tileSize - 1) / m_pass.tileSize;
    m_pass.tilesY = (m_pixels.TargetHeight() + m_pass.tileSize - 1) / m_pass.tileSize;
  }
  // Pending flushes are drawn first where this draw does not join them: one drawn here at
  // once, or into another grid (another target: it may be a texture they sample, or sample
  // their target). A draw that sets up its primitives on the workers runs beside them: a
  // worker joins the set-up once it finds no tile to draw.
  if (!m_queue->Idle() && (!m_binning || !m_queue->SameGrid(m_pixels.TargetBits(), m_pixels.DepthBits(), m_pass.tilesX,
                                                           m_pass.tilesX * m_pass.tilesY)))
    m_queue->Finish();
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
        DrawPrimitives(call.type, 0, count, ListVertex{m_processed.data()}, nullptr);
      }
      return;
    }
    if (m_processed.size() < call.vertexCount) m_processed.resize(call.vertexCount);
    m_vertices.Process(src, call.firstVertex, call.vertexCount, m_processed.data());
    DrawPrimitives(call.type, 0, call.primitiveCount, IndexedVertex{m_processed.data(), &call}, nullptr);
    return;
  }
  // Binned: a round of primitives is set up into bins, then its tiles are drawn. A large
  // draw sets up its round in chunks of primitives on every thread, each chunk into bins of
  // its own; the tiles take the chunks in order, so every pixel sees the triangles in the
  // order they came whatever thread set them up.
  const bool chunked = m_threads > 1 && call.primitiveCount >= 2 * kChunkPrimitives;
  TileWorkers& pool = m_queue->Pool();
  while (m_scratch.size() < size_t(chunked ? m_threads : 1)) m_scratch.emplace_back();
  if (!batched) {
    if (m_processed.size() < call.vertexCount) m_processed.resize(call.vertexCount);
    const UINT runs = chunked ? (call.vertexCount + kChunkVertices - 1) / kChunkVertices : 1;
    auto process = [&](int, int run) {
      const UINT first = UINT(run) * kChunkVertices;
      const UINT count = chunked ? std::min(kChunkVertices, call.vertexCount - first) : call.vertexCount;
      m_vertices.Process(src, call.firstVertex + INT(first), count, m_processed.data() + first);
    };
    pool.Run(chunked ? m_threads : 1, int(runs), process);
  }
  const UINT round = chunked ? kRoundPrimitives : kMaxBinnedTriangles;
  for (UINT first = 0; first < call.primitiveCount; first += round) {
    const UINT count = std::min(round, call.primitiveCount - first);
    const int chunks = chunked ? int((count + kChunkPrimitives - 1) / kChunkPrimitives) : 1;
    const size_t tiles = size_t(m_pass.tilesX) * size_t(m_pass.tilesY);
    if (m_chunks.size() < size_t(chunks)) m_chunks.resize(size_t(chunks));
    for (int c = 0; c < chunks; ++c)
      if (m_chunks[size_t(c)].tiles.size() < tiles) m_chunks[size_t(c)].tiles.resize(tiles);
    auto setUp = [&](int worker, int c) {
      const UINT begin = first + (chunked ? UINT(c) * kChunkPrimitives : 0);
      const UINT end = chunked ? std::min(begin + kChunkPrimitives, first + count) : first + count;
      Bins* out = &m_chunks[size_t(c)];
      if (!batched) {
        DrawPrimitives(call.type, begin, end, IndexedVertex{m_processed.data(), &call}, out);
        return;
      }
      std::vector<RasterVertex>& scratch = m_scratch[size_t(worker)];
      const UINT batch = kBatchVertices / per;
      if (scratch.size() < kBatchVertices) scratch.resize(kBatchVertices);
      for (UINT b = begin; b < end; b += batch) {
        const UINT n = std::min(batch, end - b);
        m_vertices.Process(src, call.firstVertex + INT(b * per), n * per, scratch.data());
        DrawPrimitives(call.type, 0, n, ListVertex{scratch.data()}, out);
      }
    };
    pool.Run(chunked ? m_threads : 1, chunks, setUp);
    m_queue->Submit(m_chunks, chunks, m_pass, m_threads, m_pixels, m_quad, m_ps, state.psConstantsF);
  }
}

Rasterizer& RasterizerOf(DerivedState& derived, DeviceLink* link) {
  if (!derived.rasterizer) {
    derived.rasterizer = std::make_shared<Rasterizer>();
    if (link) link->queue = derived.rasterizer->Queue();
  }
  return *derived.rasterizer;
}

DrawQueue& DrawQueueOf(DerivedState& derived, DeviceLink* link) { return *RasterizerOf(derived, link).Queue(); }

}  // namespace d3d9
}  // namespace platform
