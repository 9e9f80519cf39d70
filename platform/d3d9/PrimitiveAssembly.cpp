#include "platform/d3d9/Rasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace platform {
namespace d3d9 {

namespace {

constexpr float kMaxScreen = 1048576.0f;     // 2^20 pixels: edge products stay inside int64
constexpr int kClipPlanes = 7;
constexpr int kMaxClipVertices = 3 + kClipPlanes + 2;

bool Finite(float x) { return x == x && x - x == 0.0f; }

}  // namespace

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

// The vertex sequences Draw hands over.
template void Rasterizer::DrawPrimitives(D3DPRIMITIVETYPE, UINT, UINT, ListVertex, Bins*);
template void Rasterizer::DrawPrimitives(D3DPRIMITIVETYPE, UINT, UINT, IndexedVertex, Bins*);

void Rasterizer::PrefetchTriangle(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c) const {
  // Screen positions of pre-transformed vertices; a handful of rows is enough for the small
  // triangles where memory waits dominate.
  const float minX = std::min({a.pos[0], b.pos[0], c.pos[0]}), maxX = std::max({a.pos[0], b.pos[0], c.pos[0]});
  const float minY = std::min({a.pos[1], b.pos[1], c.pos[1]}), maxY = std::max({a.pos[1], b.pos[1], c.pos[1]});
  if (!(minX >= -1.0f && maxX < 65536.0f && minY >= -1.0f && maxY < 65536.0f)) return;
  const int y0 = int(minY), y1 = std::min(int(maxY) + 1, y0 + 8);
  for (int y = y0; y <= y1; ++y) m_pixels.Prefetch(int(minX), int(maxX) + 1, y);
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
