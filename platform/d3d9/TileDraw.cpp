#include "platform/d3d9/TileDraw.h"

#include <algorithm>
#include <cstdint>

#include "platform/d3d9/PixelProcessor.h"
#include "platform/d3d9/Simd.h"

namespace platform {
namespace d3d9 {

namespace {

// A plane as the quad interpolation reads it (broadcast to four lanes with SSE2).
#if MV_D3D9_SSE2
struct Plane4 {
  __m128 base, gx, gy;
};
#else
using Plane4 = Plane;
#endif

// What ShadeQuad reads, copied out of the pass for each triangle: the compiler then keeps it
// in registers across the pixel processor's calls.
struct QuadInputs {
  float x0, y0;
  bool unitW, direct, allLanes, needZ;
  unsigned groups;
  int liveCount;
  int live[kMaxVaryings];
};

void PrefetchBox(int tileSize, const PackedSetup& t, int64_t x0, int64_t y0, const PixelProcessor& pixels) {
  // Small triangles scattered over a tile wait on memory for their first pixels otherwise.
  const int64_t px0 = std::max<int64_t>(t.px0, x0), px1 = std::min<int64_t>(t.px1, x0 + tileSize - 1);
  const int64_t py0 = std::max<int64_t>(t.py0, y0), py1 = std::min<int64_t>({t.py1, y0 + tileSize - 1, py0 + 7});
  for (int64_t y = py0; y <= py1; ++y) pixels.Prefetch(int(px0), int(px1), int(y));
}

void PrefetchSetup(const Bins& chunk, uint32_t k, size_t planes) {
  const char* setup = reinterpret_cast<const char*>(&chunk.setups[k]);
  __builtin_prefetch(setup);
  __builtin_prefetch(setup + sizeof(PackedSetup) - 1);
  const char* plane = reinterpret_cast<const char*>(&chunk.planes[k * planes]);
  for (size_t at = 0; at < planes * sizeof(Plane); at += 64) __builtin_prefetch(plane + at);
  __builtin_prefetch(plane + planes * sizeof(Plane) - 1);
}

void LanePlanes(int liveCount, const Plane* p, Plane4* out) {
  for (int i = 0; i < liveCount + 2; ++i) {
#if MV_D3D9_SSE2
    out[i] = {_mm_set1_ps(p[i].base), _mm_set1_ps(p[i].gx), _mm_set1_ps(p[i].gy)};
#else
    out[i] = p[i];
#endif
  }
}

inline __attribute__((always_inline)) void ShadeQuad(const QuadInputs& in, const Plane4* planes, int64_t x,
                                                     int64_t y, unsigned mask, PixelProcessor& pixels, PixelQuad& q) {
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
  if (!in.direct) {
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

// Walks the quads between the edges (only the spans of a wide triangle's row pairs): quad(x,
// y, mask) for each covered quad of a row pair, in order, then rowEnd(). Quads a wide
// triangle covers whole go to whole(xBegin, xStop, y, mask) in one call: the even x from
// xBegin below xStop, each with the lanes of the box (mask), in their place in the order.
template <class Quad, class Whole, class RowEnd>
inline __attribute__((always_inline)) void WalkQuads(const TriangleSetup& t, Quad quad, Whole whole,
                                                     RowEnd rowEnd) {
  const int64_t px0 = t.px0, py0 = t.py0, px1 = t.px1, py1 = t.py1;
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
    int64_t xBegin = qx0, xEnd = px1, fullBegin = qx0, fullStop = qx0;
    // The span joins both rows: the lanes are tested one by one below.
    if (spans && !RowPairSpan(sx, sy, qx0, px1, row, &xBegin, &xEnd, px0, &fullBegin, &fullStop)) continue;
    for (int64_t x = xBegin; x <= xEnd; x += 2) {
      if (x == fullBegin && fullStop > fullBegin) {
        if (rowMask) whole(fullBegin, fullStop, y, rowMask);
        for (int k = 0; k < 3; ++k) row[k] += (fullStop - fullBegin) * sx[k];
        x = fullStop - 2;
        continue;
      }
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
      if (mask) quad(x, y, mask);
    }
    rowEnd();
  }
}

void RasterTriangle(const TilePass& pass, const TriangleSetup& t, const Plane4* planes, PixelProcessor& pixels,
                    PixelQuad& q) {
  q.ccw = t.ccw;
  QuadInputs in;
  in.x0 = t.x0, in.y0 = t.y0;
  in.unitW = t.unitW, in.direct = pass.direct, in.allLanes = pass.allLanes, in.needZ = pass.needZ;
  in.groups = pass.groups;
  in.liveCount = pass.liveCount;
  std::copy(pass.live, pass.live + pass.liveCount, in.live);
  auto quad = [&](int64_t x, int64_t y, unsigned mask) { ShadeQuad(in, planes, x, y, mask, pixels, q); };
  WalkQuads(
      t, quad,
      [&](int64_t x0, int64_t x1, int64_t y, unsigned mask) {
        for (int64_t x = x0; x < x1; x += 2) quad(x, y, mask);
      },
      [] {});
}

static_assert(sizeof(Plane) == 3 * sizeof(float), "span routines read the planes as float triples");

// Quads a span routine takes per call at most: a tile's row pair and one more for an odd
// start, or, untiled (one thread), 256 of a row pair at a time, a multiple of every step.
constexpr int kSpanQuads = 256;
static_assert(kTileSize / 2 + 1 <= kSpanQuads, "a tile's row pair is one run");

// The same walk, each row pair's covered quads handed to the span routine in runs (the quads
// between the first and the last covered one, uncovered ones with a zero mask).
void SpanTriangle(const TilePass& pass, const TriangleSetup& t, const Plane* p, PixelProcessor& pixels) {
  int slots[kMaxVaryings];
  std::fill(slots, slots + kMaxVaryings, -1);
  for (int i = 0; i < pass.liveCount; ++i) slots[pass.live[i]] = 2 + i;
  unsigned char masks[kSpanQuads];
  JitSpan span;
  span.planes = &p[0].base;
  span.slots = slots;
  span.masks = masks;
  span.x0 = t.x0, span.y0 = t.y0;
  span.width = pixels.TargetWidth(), span.height = pixels.TargetHeight();
  span.unitW = t.unitW;
  span.ccw = t.ccw;
  int64_t runX = 0, runY = 0;
  int count = 0;
  auto flush = [&] {
    if (!count) return;
    span.x = int(runX), span.y = int(runY), span.count = count;
    pixels.ShadeSpan(span);
    count = 0;
  };
  // The quads from even x0 below x1 with `mask`, after the run's quads so far.
  auto quads = [&](int64_t x0, int64_t x1, int64_t y, unsigned mask) {
    for (int64_t x = x0; x < x1;) {
      if (count && (x - runX) / 2 >= kSpanQuads) flush();
      if (!count) runX = x, runY = y;
      const int at = int((x - runX) / 2);
      const int end = int(std::min<int64_t>((x1 - runX) / 2, kSpanQuads));
      std::fill(masks + count, masks + at, 0);
      std::fill(masks + at, masks + end, static_cast<unsigned char>(mask));
      count = end;
      x = runX + 2 * int64_t(end);
    }
  };
  WalkQuads(
      t, [&](int64_t x, int64_t y, unsigned mask) { quads(x, x + 2, y, mask); }, quads,
      flush);
}

}  // namespace

void DrawTile(const std::vector<Bins>& chunks, int count, const TilePass& pass, int tile, PixelProcessor& pixels,
              PixelQuad& q) {
  const int size = pass.tileSize;
  const int64_t x0 = int64_t(tile % pass.tilesX) * size, y0 = int64_t(tile / pass.tilesX) * size;
  const size_t planes = size_t(pass.liveCount + 2);
  for (int c = 0; c < count; ++c) {
    const Bins& chunk = chunks[size_t(c)];
    const std::vector<uint32_t>& bin = chunk.tiles[size_t(tile)].triangles;
    const size_t n = bin.size();
    for (size_t i = 0; i < n; ++i) {
      // The set-ups were written on another thread, so they come from another processor's
      // cache: asked for well ahead, not loaded, so the walk never waits for them.
      if (i + 2 * kPrefetchAhead < n) PrefetchSetup(chunk, bin[i + 2 * kPrefetchAhead], planes);
      if (i + kPrefetchAhead < n) PrefetchBox(size, chunk.setups[bin[i + kPrefetchAhead]], x0, y0, pixels);
      // The tile's part of the box; the quads stay on the same even grid, so every pixel is
      // computed exactly as without tiles.
      const uint32_t k = bin[i];
      TriangleSetup t = Unpack(chunk.setups[k]);
      t.px0 = std::max(t.px0, x0);
      t.py0 = std::max(t.py0, y0);
      t.px1 = std::min(t.px1, x0 + size - 1);
      t.py1 = std::min(t.py1, y0 + size - 1);
      DrawTriangle(pass, t, &chunk.planes[k * planes], pixels, q);
    }
  }
}

void DrawTriangle(const TilePass& pass, const TriangleSetup& t, const Plane* p, PixelProcessor& pixels,
                  PixelQuad& q) {
  if (pixels.Direct()) {
    pixels.DirectTriangle(t, p);
    return;
  }
  if (pixels.ShadesSpans()) {
    SpanTriangle(pass, t, p, pixels);
    return;
  }
  Plane4 planes[kMaxVaryings + 2];
  LanePlanes(pass.liveCount, p, planes);
  RasterTriangle(pass, t, planes, pixels, q);
}

}  // namespace d3d9
}  // namespace platform
