// Draw calls: validated as Direct3D 9 validates them, recorded with the state in force
// (when recording is on), then drawn by the rasteriser over the same checked ranges.
//
// Checks: a known primitive type and a primitive count of 1..MaxPrimitiveCount; a scene
// in progress; a vertex format (declaration or FVF); every stream the format reads bound,
// with every vertex the draw reads inside the buffer; for indexed draws an index buffer
// holding the index range, and every index (plus the base vertex) naming a vertex inside
// the streams. Failures return D3DERR_INVALIDCALL and leave everything as it was.
#include <d3d9prepare.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/d3d9/Buffers.h"
#include "platform/d3d9/DeviceCalls.h"
#include "platform/d3d9/Direct3DDevice9.h"
#include "platform/d3d9/DrawQueue.h"
#include "platform/d3d9/JitKeep.h"
#include "platform/d3d9/PixelJit.h"
#include "platform/d3d9/Rasterizer.h"
#include "platform/d3d9/VertexDeclaration.h"
#include "platform/d3d9/VertexJit.h"
#if MV_D3D9_JIT
#include "platform/d3d9/jit/JitDiskCache.h"
#include "platform/d3d9/jit/JitEngine.h"
#include "platform/d3d9/jit/JitStateList.h"
#endif

namespace platform {
namespace d3d9 {

namespace {

// Turns a primitive count into the number of vertices, or of indices for an indexed draw, that the
// draw consumes. Four triangles take 12 as a list but 6 as a strip or fan; four lines take 8 as a
// list but 5 as a strip. An unknown type returns false and leaves *vertices untouched.
bool VerticesFor(D3DPRIMITIVETYPE type, UINT count, UINT* vertices) {
  switch (type) {
    case D3DPT_POINTLIST: *vertices = count; return true;
    case D3DPT_LINELIST: *vertices = count * 2; return true;
    case D3DPT_LINESTRIP: *vertices = count + 1; return true;
    case D3DPT_TRIANGLELIST: *vertices = count * 3; return true;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: *vertices = count + 2; return true;
    default: return false;
  }
}

}  // namespace

// The first check of each draw entry point after its own argument tests. On success m_derived
// describes the current vertex format, which CheckStreams and RecordDraw then read, so neither may
// run before it.
HRESULT CDirect3DDevice9::ValidateDraw(D3DPRIMITIVETYPE type, UINT primitiveCount, UINT* vertexCount) {
  if (!m_inScene) return D3DERR_INVALIDCALL;
  // A count of zero is refused here, so the later code can rely on at least one vertex or index.
  if (primitiveCount == 0 || primitiveCount > m_creation.caps.MaxPrimitiveCount) return D3DERR_INVALIDCALL;
  if (!VerticesFor(type, primitiveCount, vertexCount)) return D3DERR_INVALIDCALL;
  // Collected before UpdateDerived is handed the state, so Snapshot still learns of these changes
  // whatever becomes of m_state.dirty. It happens even with recording off, which keeps the
  // snapshot correct if recording is turned on later.
  m_snapshotDirty |= m_state.dirty;
  UpdateDerived(m_state, &m_derived);
  if (!m_derived.validFormat || m_derived.elements.empty()) return D3DERR_INVALIDCALL;
  // Fixed-function vertex processing needs a position; a vertex shader reads what it declares.
  if (!m_state.vertexShader && !m_derived.hasPosition) return D3DERR_INVALIDCALL;
  return D3D_OK;
}

// Vertices [firstVertex, firstVertex + vertexCount) of every stream the format reads.
HRESULT CDirect3DDevice9::CheckStreams(INT firstVertex, UINT vertexCount, bool upStreamZero, UINT upStride) {
  // Rejecting a negative first vertex also catches a UINT above 0x7FFFFFFF that a caller cast to
  // INT. The nonzero count keeps the "vertexCount - 1" below, and the one in RecordDraw, from
  // wrapping.
  if (firstVertex < 0 || vertexCount == 0) return D3DERR_INVALIDCALL;
  for (UINT s = 0; s < kMaxStreams; ++s) {
    // Streams the format does not read are skipped, so they may be unbound or too short without
    // failing the draw.
    if (!(m_derived.streamMask & (1u << s))) continue;
    if (upStreamZero) {
      // User-pointer draws feed stream 0 only.
      if (s != 0 || upStride < m_derived.streamExtent[0]) return D3DERR_INVALIDCALL;
      continue;
    }
    const StreamBinding& b = m_state.streams[s];
    if (!b.buffer) return D3DERR_INVALIDCALL;
    // The arithmetic is 64-bit so that a large index times the stride cannot wrap and pass. The
    // last vertex needs only the bytes the format reads, not a whole stride: with offset 16,
    // stride 32, extent 24, first vertex 10 and count 3, last is 12 and end is 16 + 384 + 24 =
    // 424.
    const uint64_t last = uint64_t(firstVertex) + vertexCount - 1;
    const uint64_t end = b.offset + last * b.stride + m_derived.streamExtent[s];
    if (end > b.buffer->Length()) return D3DERR_INVALIDCALL;
  }
  return D3D_OK;
}

// Returns an immutable copy of the state that draw records share. The copy is remade only when a
// change has been noted since the last one, so a run of draws with unchanged state costs one
// DeviceState. Older records keep their own copy alive through the shared pointer.
std::shared_ptr<const DeviceState> CDirect3DDevice9::Snapshot() {
  if (!m_snapshot || m_snapshotDirty) {
    m_snapshot = std::make_shared<const DeviceState>(m_state);
    m_snapshotDirty = 0;
  }
  return m_snapshot;
}

// Completes a record whose draw arguments the caller has filled in, copies the vertex bytes of
// each stream read, and appends it to m_draws. It repeats no range check: CheckStreams must have
// accepted the same firstVertex and vertexCount.
void CDirect3DDevice9::RecordDraw(DrawRecord&& r, INT firstVertex, UINT vertexCount, const void* upData,
                                  UINT upStride) {
  r.frame = m_frames;
  r.state = Snapshot();
  r.elements = m_derived.elements;
  for (UINT s = 0; s < kMaxStreams; ++s) {
    if (!(m_derived.streamMask & (1u << s))) continue;
    DrawRecord::Stream st;
    st.stream = s;
    st.firstVertex = static_cast<UINT>(firstVertex);
    st.vertexCount = vertexCount;
    const BYTE* base;
    size_t from, size;
    if (upData) {
      st.stride = upStride;
      base = static_cast<const BYTE*>(upData);
      // With first vertex 2, count 4, stride 20 and extent 16, the copy starts at byte 40 and
      // takes 3 * 20 + 16 = 76 bytes. Extent 0 is enough, because CheckStreams lets a user-pointer
      // draw read stream 0 alone.
      from = size_t(firstVertex) * upStride;
      size = size_t(vertexCount - 1) * upStride + m_derived.streamExtent[0];
    } else {
      const StreamBinding& b = m_state.streams[s];
      st.stride = b.stride;
      base = b.buffer->Data();
      from = b.offset + size_t(firstVertex) * b.stride;
      size = size_t(vertexCount - 1) * b.stride + m_derived.streamExtent[s];
    }
    // The bytes are copied, so the record stays valid after the application rewrites the buffer or
    // frees its array. They begin at firstVertex, not at vertex 0, and st.firstVertex tells a
    // reader where that is.
    st.bytes.assign(base + from, base + from + size);
    r.streams.push_back(std::move(st));
  }
  // The same count is used to add a record and to remove it, which keeps m_drawBytes equal to what
  // the deque holds. State snapshots and element lists are not counted.
  auto bytesOf = [](const DrawRecord& d) {
    size_t n = d.indices.size();
    for (const DrawRecord::Stream& st : d.streams) n += st.bytes.size();
    return n;
  };
  // The size must be taken before the move on the next line empties the record.
  m_drawBytes += bytesOf(r);
  m_draws.push_back(std::move(r));
  // Drops the oldest records until both limits are met. The newest one stays even if it alone
  // exceeds the byte limit, so the last draw can be read back.
  while (m_draws.size() > 1 && (m_draws.size() > kMaxDrawRecords || m_drawBytes > kMaxDrawRecordBytes)) {
    m_drawBytes -= bytesOf(m_draws.front());
    m_draws.pop_front();
  }
}

void CDirect3DDevice9::SetPrepare(bool on) {
  // The draws queued before drew their pixels; those after draw none.
  if (on && !m_prepare) DrawQueueOf(m_derived, m_link.get()).Finish();
  // Leaving prepare mode, or setting it again while on, needs no wait: only the switch from
  // drawing to preparing finishes the queue.
  m_prepare = on;
}

// There is one slot, so a second save replaces the first.
void CDirect3DDevice9::SaveStates() { m_savedStates = std::make_unique<DeviceState>(m_state); }

// Copies back values only; the streams, indices, textures, shaders and targets bound now remain
// bound. The save is used up, so a second call without a new SaveStates returns false and changes
// nothing.
bool CDirect3DDevice9::RestoreStates() {
  if (!m_savedStates) return false;
  const DeviceState& v = *m_savedStates;
  std::memcpy(m_state.renderStates, v.renderStates, sizeof v.renderStates);
  std::memcpy(m_state.stageStates, v.stageStates, sizeof v.stageStates);
  std::memcpy(m_state.samplerStates, v.samplerStates, sizeof v.samplerStates);
  std::memcpy(m_state.transforms, v.transforms, sizeof v.transforms);
  m_state.viewport = v.viewport;
  m_state.scissor = v.scissor;
  m_state.material = v.material;
  m_state.lights = v.lights;
  std::memcpy(m_state.clipPlanes, v.clipPlanes, sizeof v.clipPlanes);
  std::memcpy(m_state.vsConstantsF, v.vsConstantsF, sizeof v.vsConstantsF);
  std::memcpy(m_state.vsConstantsI, v.vsConstantsI, sizeof v.vsConstantsI);
  std::memcpy(m_state.vsConstantsB, v.vsConstantsB, sizeof v.vsConstantsB);
  std::memcpy(m_state.psConstantsF, v.psConstantsF, sizeof v.psConstantsF);
  std::memcpy(m_state.psConstantsI, v.psConstantsI, sizeof v.psConstantsI);
  std::memcpy(m_state.psConstantsB, v.psConstantsB, sizeof v.psConstantsB);
  m_state.nPatchMode = v.nPatchMode;
  // The copies above bypass the setters, so everything is marked changed. Otherwise the derived
  // state and the snapshot could go on describing the values just replaced.
  m_state.dirty = kDirtyAll;
  m_savedStates.reset();
  return true;
}

// Relies on m_derived from the ValidateDraw of the same draw. Any user-pointer bindings have been
// cleared by Submit before this runs.
HRESULT CDirect3DDevice9::Prepare() {
  RasterizerOf(m_derived, m_link.get()).Prepare(m_state, m_derived);
  return D3D_OK;
}

template <class Record>
HRESULT CDirect3DDevice9::Submit(const DrawCall& call, DrawSource source, Record&& record) {
  // Recording comes before any unbinding, so the snapshot shows the bindings the draw was issued
  // with.
  if (Recording()) record();
  // Direct3D 9: a user-pointer draw leaves stream 0 unset, an indexed one the indices too;
  // a prepared draw asks for its routines with them unset already.
  const auto unbind = [&] {
    if (source == DrawSource::kBuffers) return;
    // This runs only for draws that passed every check; a refused user-pointer draw returns before
    // Submit and keeps its bindings.
    m_state.BindStream(0, nullptr, 0, 0);
    if (source == DrawSource::kUserVerticesAndIndices) m_state.BindIndices(nullptr);
  };
  if (m_prepare) {
    unbind();
    return Prepare();
  }
  // The rasteriser gets the state with its bindings still in place, and only then are they
  // cleared.
  RasterizerOf(m_derived, m_link.get()).Draw(m_state, m_derived, call);
  unbind();
  return D3D_OK;
}

HRESULT CDirect3DDevice9::DrawPrimitive(D3DPRIMITIVETYPE type, UINT StartVertex, UINT PrimitiveCount) {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  Log("DrawPrimitive", type, StartVertex, PrimitiveCount);
  HRESULT hr;
  // An injected fault returns before the arguments are checked, so it takes precedence over
  // D3DERR_INVALIDCALL.
  if (Fault("DrawPrimitive", &hr)) return hr;
  UINT vertices = 0;
  hr = ValidateDraw(type, PrimitiveCount, &vertices);
  if (FAILED(hr)) return hr;
  // The sum is 64-bit because 0xFFFFFFFF + 3 would wrap to 2 in 32 bits. Passing this test also
  // makes the casts of StartVertex to INT below lossless.
  if (uint64_t(StartVertex) + vertices > 0x7FFFFFFFu) return D3DERR_INVALIDCALL;
  hr = CheckStreams(static_cast<INT>(StartVertex), vertices, false, 0);
  if (FAILED(hr)) return hr;
  DrawCall call;
  call.type = type;
  call.primitiveCount = PrimitiveCount;
  call.firstVertex = static_cast<INT>(StartVertex);
  call.vertexCount = vertices;
  return Submit(call, DrawSource::kBuffers, [&] {
    DrawRecord r;
    r.kind = DrawKind::kPrimitive;
    r.type = type;
    r.primitiveCount = PrimitiveCount;
    r.startVertex = StartVertex;
    r.vertexCount = vertices;
    RecordDraw(std::move(r), static_cast<INT>(StartVertex), vertices, nullptr, 0);
  });
}

HRESULT CDirect3DDevice9::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT BaseVertexIndex, UINT MinVertexIndex,
                                               UINT NumVertices, UINT startIndex, UINT primCount) {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  Log("DrawIndexedPrimitive", type, BaseVertexIndex, MinVertexIndex, NumVertices, startIndex, primCount);
  HRESULT hr;
  if (Fault("DrawIndexedPrimitive", &hr)) return hr;
  UINT indices = 0;
  hr = ValidateDraw(type, primCount, &indices);
  if (FAILED(hr)) return hr;
  const CDirect3DIndexBuffer9* ib = m_state.indices;
  // This must precede the scan below, which reads the index buffer without further checks. The sum
  // is widened so that a huge startIndex cannot wrap into range.
  if (!ib || NumVertices == 0 || uint64_t(startIndex) + indices > ib->IndexCount()) return D3DERR_INVALIDCALL;
  // The vertex range the indices reach decides which vertices must exist (and are recorded).
  int64_t lo = INT64_MAX, hi = INT64_MIN;
  // The range comes from the indices themselves, not from MinVertexIndex and NumVertices, which
  // are merely recorded once NumVertices is known to be nonzero. With base vertex 100 and indices
  // 4, 7 and 5, lo is 104, hi is 107 and span is 4. The 64-bit values let a negative base vertex
  // be added without wrapping.
  for (UINT i = 0; i < indices; ++i) {
    const int64_t v = int64_t(BaseVertexIndex) + ReadIndex(ib->Data(), ib->IndexSize(), startIndex + i);
    if (v < lo) lo = v;
    if (v > hi) hi = v;
  }
  // A negative base vertex is allowed as long as every sum is at least 0: base -4 with smallest
  // index 4 gives lo 0.
  if (lo < 0 || hi > 0x7FFFFFFF) return D3DERR_INVALIDCALL;
  const UINT span = static_cast<UINT>(hi - lo + 1);
  hr = CheckStreams(static_cast<INT>(lo), span, false, 0);
  if (FAILED(hr)) return hr;
  DrawCall call;
  call.type = type;
  call.primitiveCount = primCount;
  call.firstVertex = static_cast<INT>(lo);
  call.vertexCount = span;
  // The pointer already includes startIndex, but the indices it leads to do not include the base
  // vertex, which travels separately in call.baseVertex.
  call.indices = ib->Data() + size_t(startIndex) * ib->IndexSize();
  call.indexSize = ib->IndexSize();
  call.baseVertex = BaseVertexIndex;
  return Submit(call, DrawSource::kBuffers, [&] {
    DrawRecord r;
    r.kind = DrawKind::kIndexedPrimitive;
    r.type = type;
    r.primitiveCount = primCount;
    r.baseVertexIndex = BaseVertexIndex;
    r.minVertexIndex = MinVertexIndex;
    r.numVertices = NumVertices;
    r.startIndex = startIndex;
    // Here vertexCount is the number of indices the draw consumes, while the span of distinct
    // vertex positions goes to RecordDraw.
    r.vertexCount = indices;
    r.indexFormat = ib->Format();
    r.indices.assign(call.indices, call.indices + size_t(indices) * ib->IndexSize());
    RecordDraw(std::move(r), static_cast<INT>(lo), span, nullptr, 0);
  });
}

HRESULT CDirect3DDevice9::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT PrimitiveCount, const void* pData, UINT Stride) {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  Log("DrawPrimitiveUP", type, PrimitiveCount, Stride);
  HRESULT hr;
  if (Fault("DrawPrimitiveUP", &hr)) return hr;
  if (!pData || Stride == 0) return D3DERR_INVALIDCALL;
  UINT vertices = 0;
  hr = ValidateDraw(type, PrimitiveCount, &vertices);
  if (FAILED(hr)) return hr;
  // Of the user array only the stride can be checked, against the bytes the format reads; its
  // length is the caller's responsibility.
  hr = CheckStreams(0, vertices, true, Stride);
  if (FAILED(hr)) return hr;
  DrawCall call;
  call.type = type;
  call.primitiveCount = PrimitiveCount;
  call.vertexCount = vertices;
  call.upData = static_cast<const BYTE*>(pData);
  call.upStride = Stride;
  return Submit(call, DrawSource::kUserVertices, [&] {
    DrawRecord r;
    r.kind = DrawKind::kPrimitiveUP;
    r.type = type;
    r.primitiveCount = PrimitiveCount;
    r.vertexCount = vertices;
    RecordDraw(std::move(r), 0, vertices, pData, Stride);
  });
}

HRESULT CDirect3DDevice9::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT MinVertexIndex, UINT NumVertices,
                                                 UINT PrimitiveCount, const void* pIndexData, D3DFORMAT IndexFormat,
                                                 const void* pData, UINT Stride) {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  Log("DrawIndexedPrimitiveUP", type, MinVertexIndex, NumVertices, PrimitiveCount, Stride);
  HRESULT hr;
  if (Fault("DrawIndexedPrimitiveUP", &hr)) return hr;
  if (!pData || !pIndexData || Stride == 0 || NumVertices == 0 ||
      (IndexFormat != D3DFMT_INDEX16 && IndexFormat != D3DFMT_INDEX32))
    return D3DERR_INVALIDCALL;
  UINT indices = 0;
  hr = ValidateDraw(type, PrimitiveCount, &indices);
  if (FAILED(hr)) return hr;
  // The caller's vertex array holds MinVertexIndex + NumVertices vertices; every index
  // must fall inside it, since nothing else tells its size.
  const UINT size = IndexFormat == D3DFMT_INDEX32 ? 4 : 2;
  const BYTE* idx = static_cast<const BYTE*>(pIndexData);
  for (UINT i = 0; i < indices; ++i) {
    const UINT v = ReadIndex(idx, size, i);
    // The first test keeps the subtraction from wrapping, and subtracting avoids the overflow that
    // MinVertexIndex + NumVertices could have. With a minimum of 10 and 4 vertices, indices 10 to
    // 13 pass and 14 fails, since 14 - 10 is not below 4.
    if (v < MinVertexIndex || v - MinVertexIndex >= NumVertices) return D3DERR_INVALIDCALL;
  }
  // Vertex numbers count from the start of pData, so the range begins at MinVertexIndex rather
  // than 0.
  hr = CheckStreams(static_cast<INT>(MinVertexIndex), NumVertices, true, Stride);
  if (FAILED(hr)) return hr;
  DrawCall call;
  call.type = type;
  call.primitiveCount = PrimitiveCount;
  call.firstVertex = static_cast<INT>(MinVertexIndex);
  call.vertexCount = NumVertices;
  call.indices = idx;
  call.indexSize = size;
  call.upData = static_cast<const BYTE*>(pData);
  call.upStride = Stride;
  return Submit(call, DrawSource::kUserVerticesAndIndices, [&] {
    DrawRecord r;
    r.kind = DrawKind::kIndexedPrimitiveUP;
    r.type = type;
    r.primitiveCount = PrimitiveCount;
    r.minVertexIndex = MinVertexIndex;
    r.numVertices = NumVertices;
    r.vertexCount = indices;
    r.indexFormat = IndexFormat;
    r.indices.assign(idx, idx + size_t(indices) * size);
    RecordDraw(std::move(r), static_cast<INT>(MinVertexIndex), NumVertices, pData, Stride);
  });
}

}  // namespace d3d9
}  // namespace platform

namespace platform {

bool D3D9CompilesRoutines() { return d3d9::PixelJitEnabled(); }

bool SetD3D9Prepare(IDirect3DDevice9* pDevice, bool bOn) {
  // The cast gives null for a null pointer or for another implementation of the interface, and the
  // call then returns false without touching the device.
  auto* device = dynamic_cast<d3d9::CDirect3DDevice9*>(pDevice);
  if (!device) return false;
  device->SetPrepare(bOn);
  return true;
}

bool SaveD3D9States(IDirect3DDevice9* pDevice) {
  auto* device = dynamic_cast<d3d9::CDirect3DDevice9*>(pDevice);
  if (!device) return false;
  device->SaveStates();
  return true;
}

bool RestoreD3D9States(IDirect3DDevice9* pDevice) {
  auto* device = dynamic_cast<d3d9::CDirect3DDevice9*>(pDevice);
  // False means either a device that is not ours or one with no saved states.
  return device && device->RestoreStates();
}

D3D9RoutineCount CountD3D9Routines() {
  const d3d9::PixelJitStats pixels = d3d9::PixelJitStatistics();
  const d3d9::VertexJitStats vertices = d3d9::VertexJitStatistics();
  D3D9RoutineCount count;
  // Refused routines count as done, since they too have been dealt with; leaving them out would
  // hold the count short.
  count.uDone = pixels.routines + pixels.refused + vertices.routines + vertices.refused;
  count.uKnown = d3d9::JitCacheHeld().routines;
#if MV_D3D9_JIT
  if (d3d9::PixelJitEnabled()) {
    // Every group's, the fixed-function vertex routines' too.
    const d3d9::JitGroupStats all = d3d9::JitEngine::Instance().Total();
    // The engine's totals replace the sum above rather than adding to it, so no routine is counted
    // twice.
    count.uDone = all.routines + all.refused;
    count.uLoaded = all.loaded;
  }
#endif
  return count;
}

#if MV_D3D9_JIT
namespace {

// The keys the list last loaded or stored held, so that a store writes only what is new. The
// list lives in the routines' folder, and only where that folder passes the same checks.
std::mutex g_listMutex;
// Guarded by g_listMutex.
std::set<std::string> g_listed;

// An empty result means there is no usable folder, and callers then skip the list altogether. The
// code fingerprint takes part in the path along with the demo name.
std::string StateListPath(const std::string& demo) {
  const std::string folder = d3d9::SafeJitDiskFolder();
  if (folder.empty()) return std::string();
  return d3d9::JitStateListPath(folder, demo, d3d9::JitEngine::Instance().CodeFingerprint());
}

}  // namespace

// Returns what the engine reports for the keys read, or 0 when the JIT is off, there is no folder
// or the list cannot be read.
unsigned LoadD3D9StateList(const std::string& demo) {
  if (!d3d9::PixelJitEnabled()) return 0;
  const std::string path = StateListPath(demo);
  std::vector<std::string> keys;
  std::string why;
  if (path.empty() || !d3d9::LoadJitStateList(path, &keys, &why)) return 0;
  {
    // The inner scope releases the lock before the engine starts on the keys, so a store is not
    // held up by the load.
    std::lock_guard<std::mutex> lock(g_listMutex);
    g_listed.insert(keys.begin(), keys.end());
  }
  return d3d9::JitEngine::Instance().Load(keys);
}

unsigned CountD3D9MissingRoutines() { return d3d9::PixelJitEnabled() ? d3d9::JitEngine::Instance().Missing() : 0; }

// Returns true only when a list was written; false covers both a failure and having nothing new to
// store.
bool StoreD3D9StateList(const std::string& demo) {
  if (!d3d9::PixelJitEnabled()) return false;
  const std::string path = StateListPath(demo);
  if (path.empty()) return false;
  std::vector<std::string> keys;
  std::set<std::string> seen;
  // Removes duplicates while keeping the order in which the engine returned the keys. The set
  // takes a copy, so the key can still be moved into the vector.
  for (std::string& key : d3d9::JitEngine::Instance().Made())
    if (seen.insert(key).second) keys.push_back(std::move(key));
  // Held through the write, so that two stores cannot both find the same keys new.
  std::lock_guard<std::mutex> lock(g_listMutex);
  bool fresh = false;
  // One unlisted key is enough to write, and then the whole of keys is handed over, not just the
  // new ones.
  for (const std::string& key : keys) fresh = fresh || !g_listed.count(key);
  if (!fresh) return false;
  std::string why;
  if (!d3d9::StoreJitStateList(path, keys, &why)) {
    d3d9::ReportJitDiskFailure(why);
    return false;
  }
  // Marked as listed only after a successful write, so a failed store is tried again by the next
  // call.
  g_listed.insert(keys.begin(), keys.end());
  return true;
}
#else
// Without the JIT these keep callers building and report that nothing was loaded, is missing or
// was stored.
unsigned LoadD3D9StateList(const std::string&) { return 0; }
unsigned CountD3D9MissingRoutines() { return 0; }
bool StoreD3D9StateList(const std::string&) { return false; }
#endif

// Blocks until the routines are ready. With a callback, the waiting moves to a helper thread so
// that progress is reported on the caller's own thread; the callback may not run at all if the
// wait ends at once.
void WaitForD3D9Routines(void (*pfnProgress)(void* pContext, const D3D9RoutineCount& CCount), void* pContext) {
  if (!pfnProgress) {
    d3d9::PixelJitWait();
    return;
  }
  std::atomic<bool> done{false};
  std::thread waiter([&done] {
    d3d9::PixelJitWait();
    done = true;
  });
  while (!done) {
    pfnProgress(pContext, CountD3D9Routines());
    // Reports come about every 50 ms, in ten sleeps of 5 ms, so that the end of the wait is
    // noticed within one short sleep.
    for (int i = 0; i < 10 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The thread refers to the local flag and must be joined before the flag goes out of scope;
  // destroying a joinable std::thread would also terminate the program.
  waiter.join();
}

}  // namespace platform
