#include "platform/d3d9/Rasterizer.h"

#include <algorithm>
#include <cstdint>

namespace platform {
namespace d3d9 {

namespace {

constexpr float kSubPixel = float(kSubPixelSteps);  // positions snap to 1/256 pixel

// llround() of a position in 1/256 pixels: x * 256 is exact in double and |x| <= 2^20, so
// adding a half before truncating rounds halves away from zero as llround does.
inline int64_t Snap(float x) {
  const double d = double(x) * kSubPixel;
  return static_cast<int64_t>(d >= 0.0 ? d + 0.5 : d - 0.5);
}

}  // namespace

void Rasterizer::ChooseVaryings() {
  m_pass.direct = m_pixels.Direct();
  m_pass.allLanes = m_pixels.ReadsUncoveredLanes();
  m_pass.needZ = m_pixels.ReadsDepth();
  const int n = m_varyings;
  m_pass.groups = m_pixels.LiveGroups();
  if (n < 32) m_pass.groups &= (1u << (n / 4)) - 1;
  m_pass.liveCount = 0;
  if (m_pass.direct) {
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
  DrawTriangle(m_pass, t, p, m_pixels, m_quad);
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

void Rasterizer::EdgeFunctions(TriangleSetup* t) const { SetEdges(t); }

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

void Rasterizer::Bin(const TriangleSetup& t, const Plane* p, Bins* out) const {
  // The box is inside the clip rectangle, so inside the target: no negative tiles.
  const int tx0 = int(t.px0 / m_pass.tileSize), tx1 = int(t.px1 / m_pass.tileSize);
  const int ty0 = int(t.py0 / m_pass.tileSize), ty1 = int(t.py1 / m_pass.tileSize);
  const uint32_t index = uint32_t(out->setups.size());
  out->setups.push_back(Pack(t));
  out->planes.insert(out->planes.end(), p, p + m_pass.liveCount + 2);
  for (int ty = ty0; ty <= ty1; ++ty) {
    TileBin* row = &out->tiles[size_t(ty) * size_t(m_pass.tilesX)];
    for (int tx = tx0; tx <= tx1; ++tx) row[tx].triangles.push_back(index);
  }
  out->pixels += size_t(t.px1 - t.px0 + 1) * size_t(t.py1 - t.py0 + 1);
  out->binned += size_t(ty1 - ty0 + 1) * size_t(tx1 - tx0 + 1);
}

}  // namespace d3d9
}  // namespace platform
