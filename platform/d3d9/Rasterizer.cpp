#include "platform/d3d9/Rasterizer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/d3d9/Buffers.h"
#include "platform/d3d9/Shader.h"
#include "platform/d3d9/Surface.h"

namespace platform {
namespace d3d9 {

namespace {

constexpr float kSubPixel = 256.0f;          // positions snap to 1/256 pixel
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
    if (ps->Tokens() != m_psTokens) {
      m_psTokens = ps->Tokens();
      std::string error;
      if (!m_ps.CompileTokens(m_psTokens.data(), m_psTokens.size(), &error)) m_ps = CompiledShader();
    }
  }
}

void Rasterizer::Draw(const DeviceState& state, const DerivedState& derived, const DrawCall& call) {
  UpdateShaders(state);
  const CompiledShader* vs = state.vertexShader && m_vs.IsValid() ? &m_vs : nullptr;
  const CompiledShader* ps = state.pixelShader && m_ps.IsValid() ? &m_ps : nullptr;
  m_vertices.Setup(state, derived, vs);
  m_pixels.Setup(state, ps, m_vertices);
  if (!m_pixels.Ready()) return;
  const DWORD* rs = state.renderStates;
  m_pretransformed = m_vertices.Pretransformed();
  m_varyings = kVaryTex0 + 4 * m_vertices.TexSets();
  // Projection and lines carry only the varyings the pixels read.
  m_projected = std::min(m_varyings, m_pixels.ReadVaryings());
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
  if (batched) {
    const UINT per = call.type == D3DPT_TRIANGLELIST ? 3 : call.type == D3DPT_LINELIST ? 2 : 1;
    const UINT batch = kBatchVertices / per;  // primitives per batch
    if (m_processed.size() < std::min<size_t>(call.vertexCount, kBatchVertices)) {
      m_processed.resize(std::min<size_t>(call.vertexCount, kBatchVertices));
    }
    for (UINT first = 0; first < call.primitiveCount; first += batch) {
      const UINT count = std::min(batch, call.primitiveCount - first);
      m_vertices.Process(src, call.firstVertex + INT(first * per), count * per, m_processed.data());
      DrawPrimitives(call.type, count, [&](UINT k) -> const RasterVertex* { return &m_processed[k]; });
    }
    return;
  }
  if (m_processed.size() < call.vertexCount) m_processed.resize(call.vertexCount);
  m_vertices.Process(src, call.firstVertex, call.vertexCount, m_processed.data());
  DrawPrimitives(call.type, call.primitiveCount, [&](UINT k) -> const RasterVertex* {
    if (!call.indices) return &m_processed[k];
    const int64_t v = int64_t(call.baseVertex) + ReadIndex(call.indices, call.indexSize, k) - call.firstVertex;
    return &m_processed[size_t(v)];
  });
}

template <typename VertexFn>
void Rasterizer::DrawPrimitives(D3DPRIMITIVETYPE type, UINT n, VertexFn vertex) {
  switch (type) {
    case D3DPT_POINTLIST:
      for (UINT i = 0; i < n; ++i) Point(*vertex(i));
      break;
    case D3DPT_LINELIST:
      for (UINT i = 0; i < n; ++i) Line(*vertex(2 * i), *vertex(2 * i + 1));
      break;
    case D3DPT_LINESTRIP:
      for (UINT i = 0; i < n; ++i) Line(*vertex(i), *vertex(i + 1));
      break;
    case D3DPT_TRIANGLELIST:
      for (UINT i = 0; i < n; ++i) {
        if (m_pretransformed && i + kPrefetchAhead < n) {
          const UINT k = 3 * (i + kPrefetchAhead);
          PrefetchTriangle(*vertex(k), *vertex(k + 1), *vertex(k + 2));
        }
        Primitive(vertex(3 * i), vertex(3 * i + 1), vertex(3 * i + 2));
      }
      break;
    case D3DPT_TRIANGLESTRIP:
      // Odd triangles swap their first two vertices so that every one keeps the winding.
      for (UINT i = 0; i < n; ++i) {
        if (i & 1) Primitive(vertex(i + 1), vertex(i), vertex(i + 2));
        else Primitive(vertex(i), vertex(i + 1), vertex(i + 2));
      }
      break;
    case D3DPT_TRIANGLEFAN:
      for (UINT i = 0; i < n; ++i) Primitive(vertex(0), vertex(i + 1), vertex(i + 2));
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

void Rasterizer::Primitive(const RasterVertex* a, const RasterVertex* b, const RasterVertex* c) {
  if (m_flat) {
    // Flat shading takes both colours from the first vertex.
    RasterVertex fb = *b, fc = *c;
    std::memcpy(fb.v, a->v, sizeof(float) * kVaryTex0);
    std::memcpy(fc.v, a->v, sizeof(float) * kVaryTex0);
    ClipTriangle(a, &fb, &fc);
    return;
  }
  ClipTriangle(a, b, c);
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

void Rasterizer::ClipTriangle(const RasterVertex* a, const RasterVertex* b, const RasterVertex* c) {
  const RasterVertex* in[3] = {a, b, c};
  if (m_pretransformed) {
    Screen s[3];
    for (int i = 0; i < 3; ++i)
      if (!Project(*in[i], &s[i])) return;
    Triangle(s[0], s[1], s[2], false);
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
    Triangle(s[0], s[1], s[2], false);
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
  for (int i = 1; i + 1 < count; ++i) Triangle(s[0], s[i], s[i + 1], false);
}

void Rasterizer::Triangle(const Screen& a, const Screen& b, const Screen& c, bool noCull) {
  const Screen* v[3] = {&a, &b, &c};
  int64_t X[3], Y[3];
  for (int i = 0; i < 3; ++i) {
    X[i] = Snap(v[i]->x);
    Y[i] = Snap(v[i]->y);
  }
  int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
  if (area == 0) return;
  // y points down: a positive area is clockwise on screen.
  const bool cw = area > 0;
  if (!noCull && ((m_cull == D3DCULL_CW && cw) || (m_cull == D3DCULL_CCW && !cw))) return;
  if (!noCull && m_fill != D3DFILL_SOLID) {
    if (m_fill == D3DFILL_WIREFRAME) {
      // Edges as lines; the shared edge of two triangles is drawn by both, as in Direct3D.
      for (int i = 0; i < 3; ++i) {
        const Screen& p = *v[i];
        const Screen& q = *v[(i + 1) % 3];
        LineScreen(p, q);
      }
    } else {
      for (int i = 0; i < 3; ++i) LineScreen(*v[i], *v[i]);
    }
    return;
  }
  if (!cw) {
    std::swap(v[1], v[2]);
    std::swap(X[1], X[2]);
    std::swap(Y[1], Y[2]);
    area = -area;
  }
  const int64_t minX = std::min({X[0], X[1], X[2]}), maxX = std::max({X[0], X[1], X[2]});
  const int64_t minY = std::min({Y[0], Y[1], Y[2]}), maxY = std::max({Y[0], Y[1], Y[2]});
  const int64_t S = int64_t(kSubPixel);
  // Pixels whose integer sample point lies inside the box.
  int64_t px0 = (minX + S - 1) >= 0 ? (minX + S - 1) / S : -((-(minX + S - 1) + S - 1) / S);
  int64_t py0 = (minY + S - 1) >= 0 ? (minY + S - 1) / S : -((-(minY + S - 1) + S - 1) / S);
  int64_t px1 = maxX >= 0 ? maxX / S : -((-maxX + S - 1) / S);
  int64_t py1 = maxY >= 0 ? maxY / S : -((-maxY + S - 1) / S);
  px0 = std::max<int64_t>(px0, m_clipX0);
  py0 = std::max<int64_t>(py0, m_clipY0);
  px1 = std::min<int64_t>(px1, m_clipX1 - 1);
  py1 = std::min<int64_t>(py1, m_clipY1 - 1);
  if (px0 > px1 || py0 > py1) return;

  int64_t dx[3], dy[3], bias[3];
  for (int k = 0; k < 3; ++k) {
    const int j = (k + 1) % 3;
    dx[k] = X[j] - X[k];
    dy[k] = Y[j] - Y[k];
    // Top-left rule: samples exactly on a top or left edge belong to the triangle.
    const bool topLeft = dy[k] < 0 || (dy[k] == 0 && dx[k] > 0);
    bias[k] = topLeft ? 0 : -1;
  }
  auto edge = [&](int k, int64_t px, int64_t py) {
    return dx[k] * (py * S - Y[k]) - dy[k] * (px * S - X[k]) + bias[k];
  };

  // Attribute planes relative to vertex 0 (z, rhw, then the premultiplied varyings).
  const float x0 = float(X[0]) / kSubPixel, y0 = float(Y[0]) / kSubPixel;
  const float ex1 = float(X[1] - X[0]) / kSubPixel, ey1 = float(Y[1] - Y[0]) / kSubPixel;
  const float ex2 = float(X[2] - X[0]) / kSubPixel, ey2 = float(Y[2] - Y[0]) / kSubPixel;
  const float det = ex1 * ey2 - ex2 * ey1;
  const float inv = 1.0f / det;
  const int n = m_varyings;
  float base[kMaxVaryings + 2], gx[kMaxVaryings + 2], gy[kMaxVaryings + 2];
  auto plane = [&](int slot, float a0, float a1, float a2) {
    const float d1 = a1 - a0, d2 = a2 - a0;
    gx[slot] = (d1 * ey2 - d2 * ey1) * inv;
    gy[slot] = (d2 * ex1 - d1 * ex2) * inv;
    base[slot] = a0;
  };
  plane(0, v[0]->z, v[1]->z, v[2]->z);
  plane(1, v[0]->rhw, v[1]->rhw, v[2]->rhw);

  PixelQuad& q = m_quad;
  q.ccw = !cw;
  const int64_t qx0 = px0 & ~int64_t(1), qy0 = py0 & ~int64_t(1);
  const int64_t sx[3] = {-dy[0] * S, -dy[1] * S, -dy[2] * S};
  const int64_t sy[3] = {dx[0] * S, dx[1] * S, dx[2] * S};
  // With rhw 1 across the triangle (the usual pre-transformed vertices) 1/rhw is exactly 1.
  const bool unitW = gx[1] == 0.0f && gy[1] == 0.0f && base[1] == 1.0f;
  const bool useLanes = m_pixels.UsesLanes();
  const bool allLanes = m_pixels.ReadsUncoveredLanes();
  const bool needZ = m_pixels.ReadsDepth();
  unsigned groups = m_pixels.LiveGroups();
  if (n < 32) groups &= (1u << (n / 4)) - 1;
  int live[kMaxVaryings];
  int liveCount = 0;
  if (useLanes) {
    const int* list;
    liveCount = m_pixels.LaneVaryings(&list);
    for (int i = 0; i < liveCount; ++i) live[i] = list[i];
  } else {
    for (unsigned gm = groups; gm; gm &= gm - 1)
      for (int k = 0; k < 4; ++k) live[liveCount++] = 4 * __builtin_ctz(gm) + k;
  }
  // Planes of the varyings the pixels read, and no others.
  for (int i = 0; i < liveCount; ++i) {
    const int k = live[i];
    plane(2 + k, v[0]->v[k], v[1]->v[k], v[2]->v[k]);
  }
#if defined(__SSE2__)
  struct Plane4 {
    __m128 base, gx, gy;
  };
  Plane4 planes[kMaxVaryings + 2];
  for (int i = 0; i < liveCount + 2; ++i) {
    const int slot = i < 2 ? i : 2 + live[i - 2];
    planes[i] = {_mm_set1_ps(base[slot]), _mm_set1_ps(gx[slot]), _mm_set1_ps(gy[slot])};
  }
#endif
  // A wide triangle walks only the quads between its edges on each row pair.
  const bool spans = px1 - px0 >= 16;
  for (int64_t y = qy0; y <= py1; y += 2) {
    int64_t row[3];
    for (int k = 0; k < 3; ++k) row[k] = edge(k, qx0, y);
    // Rows of the quad inside the box decide the lanes the box allows.
    const unsigned rowMask = (y >= py0 ? 3u : 0u) | (y + 1 <= py1 ? 12u : 0u);
    int64_t xBegin = qx0, xEnd = px1;
    if (spans) {
      // Pixels x (from qx0) with every edge >= 0 on either row of the pair; a superset is
      // enough, the lanes are tested one by one below.
      int64_t lo = INT64_MAX, hi = INT64_MIN;
      for (int oy = 0; oy < 2; ++oy) {
        int64_t rowLo = 0, rowHi = px1 - qx0;
        for (int k = 0; k < 3 && rowLo <= rowHi; ++k) {
          const int64_t at = row[k] + oy * sy[k];  // edge value at x = qx0
          if (sx[k] > 0) {
            if (at < 0) rowLo = std::max(rowLo, (-at + sx[k] - 1) / sx[k]);
          } else if (sx[k] < 0) {
            if (at < 0) rowHi = -1;
            else rowHi = std::min(rowHi, at / -sx[k]);
          } else if (at < 0) {
            rowHi = -1;
          }
        }
        if (rowLo <= rowHi) lo = std::min(lo, rowLo), hi = std::max(hi, rowHi);
      }
      if (lo > hi) continue;
      xBegin = qx0 + (lo & ~int64_t(1));
      xEnd = std::min(px1, qx0 + hi);
      for (int k = 0; k < 3; ++k) row[k] += (xBegin - qx0) * sx[k];
    }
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
      if (!mask) continue;
      q.x = int(x);
      q.y = int(y);
      q.mask = mask;
      const float fx = float(x) - x0, fy = float(y) - y0;
#if defined(__SSE2__)
      // Lane l sits at (fx + (l & 1), fy + (l >> 1)); each lane takes the scalar steps.
      const __m128 lx = _mm_add_ps(_mm_set1_ps(fx), _mm_setr_ps(0.0f, 1.0f, 0.0f, 1.0f));
      const __m128 ly = _mm_add_ps(_mm_set1_ps(fy), _mm_setr_ps(0.0f, 0.0f, 1.0f, 1.0f));
      auto planeAt = [&](const Plane4& p) {
        return _mm_add_ps(_mm_add_ps(p.base, _mm_mul_ps(p.gx, lx)), _mm_mul_ps(p.gy, ly));
      };
      if (needZ) _mm_storeu_ps(q.z, planeAt(planes[0]));
      __m128 w = _mm_set1_ps(1.0f);
      if (!unitW) {
        const __m128 rhw = planeAt(planes[1]);
        w = _mm_and_ps(_mm_cmpneq_ps(rhw, _mm_setzero_ps()), _mm_div_ps(_mm_set1_ps(1.0f), rhw));
      }
      for (int i = 0; i < liveCount; ++i) {
        const __m128 value = planeAt(planes[2 + i]);
        _mm_store_ps(q.lanes[live[i]], unitW ? value : _mm_mul_ps(value, w));
      }
      if (!useLanes) {
        // The general path reads lane-major varyings.
        (void)allLanes;
        for (unsigned gm = groups; gm; gm &= gm - 1) {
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
        if (!allLanes && !(mask & (1u << l))) continue;
        const float lx = fx + float(l & 1), ly = fy + float(l >> 1);
        q.z[l] = base[0] + gx[0] * lx + gy[0] * ly;
        float w = 1.0f;
        if (!unitW) {
          const float rhw = base[1] + gx[1] * lx + gy[1] * ly;
          w = rhw != 0.0f ? 1.0f / rhw : 0.0f;
        }
        for (int i = 0; i < liveCount; ++i) {
          const int k = live[i];
          const float value = base[2 + k] + gx[2 + k] * lx + gy[2 + k] * ly;
          q.v[l][k] = unitW ? value : value * w;
        }
      }
#endif
      m_pixels.Shade(q);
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

void Rasterizer::Point(const RasterVertex& a) {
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
  Triangle(s[0], s[1], s[2], true);
  Triangle(s[1], s[3], s[2], true);
}

}  // namespace d3d9
}  // namespace platform
