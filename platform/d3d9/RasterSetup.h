// A triangle as the raster stage reads it after set-up, shared by the rasteriser's quad walk
// and the direct pixel path's routines (PixelDirect.h): snapped vertices, edge functions,
// the pixel box and the attribute planes, and the exact walk of a row pair.
// Positions are in 1/256 pixel; edge values are exact in 64 bits for positions within
// 2^20 pixels (the rasteriser drops triangles beyond). No state; any thread.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>

namespace platform {
namespace d3d9 {

constexpr int64_t kSubPixelSteps = 256;

struct TriangleSetup {
  int64_t px0, py0, px1, py1;  // pixels whose sample points the box holds, clipped; inclusive
  int64_t X[3], Y[3];          // snapped vertices (1/256 pixel), clockwise on screen
  int64_t dx[3], dy[3], bias[3];
  float x0, y0;                // vertex 0 in pixels: the planes' origin
  bool ccw;                    // counter-clockwise as submitted (two-sided stencil)
  bool unitW;                  // rhw 1 everywhere: no perspective division
};

// The edges of a set-up's snapped vertices: their steps, and the bias of the top-left rule
// (samples exactly on a top or left edge belong to the triangle).
inline void SetEdges(TriangleSetup* t) {
  for (int k = 0; k < 3; ++k) {
    const int j = (k + 1) % 3;
    t->dx[k] = t->X[j] - t->X[k];
    t->dy[k] = t->Y[j] - t->Y[k];
    const bool topLeft = t->dy[k] < 0 || (t->dy[k] == 0 && t->dx[k] > 0);
    t->bias[k] = topLeft ? 0 : -1;
  }
}

// A set-up as it waits in the bins, a quarter of its size (the bins' memory, and the bytes
// another processor fetches to draw it): what follows from the vertices (the edges, the
// planes' origin) is made again when it is drawn, the same way. 32 bits hold every value:
// the box lies in the target, and positions within 2^20 pixels are within 2^28 steps.
struct PackedSetup {
  int32_t px0, py0, px1, py1;
  int32_t X[3], Y[3];
  bool ccw, unitW;
};

inline PackedSetup Pack(const TriangleSetup& t) {
  PackedSetup p;
  p.px0 = int32_t(t.px0), p.py0 = int32_t(t.py0), p.px1 = int32_t(t.px1), p.py1 = int32_t(t.py1);
  for (int k = 0; k < 3; ++k) p.X[k] = int32_t(t.X[k]), p.Y[k] = int32_t(t.Y[k]);
  p.ccw = t.ccw, p.unitW = t.unitW;
  return p;
}

inline TriangleSetup Unpack(const PackedSetup& p) {
  TriangleSetup t;
  t.px0 = p.px0, t.py0 = p.py0, t.px1 = p.px1, t.py1 = p.py1;
  for (int k = 0; k < 3; ++k) t.X[k] = p.X[k], t.Y[k] = p.Y[k];
  SetEdges(&t);
  // As the set-up computes it (AttributePlanes).
  t.x0 = float(t.X[0]) / float(kSubPixelSteps), t.y0 = float(t.Y[0]) / float(kSubPixelSteps);
  t.ccw = p.ccw, t.unitW = p.unitW;
  return t;
}

// An attribute plane: value at vertex 0 and the steps per pixel in x and y. A triangle has
// z, rhw, then the draw's live varyings in the rasteriser's order.
struct Plane {
  float base, gx, gy;
};

// Edge k at the sample point of pixel (px, py): >= 0 inside (the bias applies the top-left rule).
inline int64_t EdgeAt(const TriangleSetup& t, int k, int64_t px, int64_t py) {
  return t.dx[k] * (py * kSubPixelSteps - t.Y[k]) - t.dy[k] * (px * kSubPixelSteps - t.X[k]) + t.bias[k];
}

// The steps of the edges per pixel in x (sx) and in y (sy).
inline void EdgeSteps(const TriangleSetup& t, int64_t* sx, int64_t* sy) {
  for (int k = 0; k < 3; ++k) sx[k] = -t.dy[k] * kSubPixelSteps, sy[k] = t.dx[k] * kSubPixelSteps;
}

// The pixels of a row pair to walk: `row` holds the edges at (qx0, y), the pair's first row.
// On return [*xBegin, *xEnd] holds, from an even x, every pixel of either row with all edges
// >= 0 (the exact range of each row, joined), and `row` the edges at *xBegin; false when
// neither row has one. Each division is exact, so no covered pixel is left out. Where asked,
// [*fullBegin, *fullStop) are the quads (even x from qx0) whose four pixels all lie inside the
// triangle and at or right of px0 (empty when fullStop <= fullBegin); walks need not test them.
inline bool RowPairSpan(const int64_t* sx, const int64_t* sy, int64_t qx0, int64_t px1, int64_t* row,
                        int64_t* xBegin, int64_t* xEnd, int64_t px0 = 0, int64_t* fullBegin = nullptr,
                        int64_t* fullStop = nullptr) {
  int64_t lo = INT64_MAX, hi = INT64_MIN, bothLo = INT64_MIN, bothHi = INT64_MAX;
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
    else bothHi = -1;
    bothLo = std::max(bothLo, rowLo), bothHi = std::min(bothHi, rowHi);
  }
  if (lo > hi) return false;
  *xBegin = qx0 + (lo & ~int64_t(1));
  *xEnd = std::min(px1, qx0 + hi);
  for (int k = 0; k < 3; ++k) row[k] += (*xBegin - qx0) * sx[k];
  if (fullBegin) {
    bothLo = std::max(bothLo, px0 - qx0);
    *fullBegin = qx0 + ((bothLo + 1) & ~int64_t(1));
    // A quad from even x is whole when x + 1 <= qx0 + bothHi.
    *fullStop = std::max(*fullBegin, qx0 + ((bothHi + 1) & ~int64_t(1)));
  }
  return true;
}

// Wide triangles walk only their spans; narrow ones test every quad of the box (the
// divisions would cost more than they save).
constexpr int64_t kSpanWalkWidth = 16;

}  // namespace d3d9
}  // namespace platform
