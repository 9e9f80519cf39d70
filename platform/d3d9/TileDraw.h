// Drawing a tile: the set-up triangles binned into one tile of the target, in the order they
// came, through the direct pixel path's routine or the quad walk (2x2 quads between the
// edges, each interpolated for the pixel processor, or each row pair's run of quads handed
// to the draw's span routine, which interpolates them itself). Also the binned forms the set-up
// writes and the queue hands to the workers.
// Every pixel is computed as without tiles: a tile clips each triangle's box, and the quads
// stay on the same even grid. No state of its own; any thread, each with its own pixel
// processor and quad.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/d3d9/Limits.h"
#include "platform/d3d9/RasterSetup.h"
#include "platform/d3d9/VertexProcessor.h"

namespace platform {
namespace d3d9 {

class PixelProcessor;
struct PixelQuad;

// What the tiles of a flush read besides its bins and pixel processor (the varyings the
// pixels read, PixelQuad::lanes or PixelQuad::v, chosen once per draw, and the tile grid).
// A pending flush holds its own copy: the next draw sets the rasteriser's up anew.
struct TilePass {
  int tilesX = 0, tilesY = 0, tileSize = kTileSize;
  int liveCount = 0;
  bool useLanes = false, allLanes = true, needZ = true;
  unsigned groups = 0;
  int live[kMaxVaryings] = {};
};

// Set-up triangles waiting for a tile, in the order they came, with their planes; a
// triangle whose box touches several tiles waits in each, so a tile reads its own in order.
struct TileBin {
  std::vector<TriangleSetup> setups;
  std::vector<Plane> planes;  // liveCount + 2 a triangle
};

// The bins of the calling thread, or of one chunk of a draw's primitives set up on some
// thread (a cache line of its own: the chunks next to it are written at the same time).
struct alignas(64) Bins {
  std::vector<TileBin> tiles;  // row by row
  size_t pixels = 0;           // box areas, for the choice of threads
};

// Triangles ahead whose first pixels are fetched into the cache.
constexpr unsigned kPrefetchAhead = 8;

// Draws tile `tile` of the first `count` chunks of bins, chunk by chunk.
void DrawTile(const std::vector<Bins>& chunks, int count, const TilePass& pass, int tile, PixelProcessor& pixels,
              PixelQuad& q);
// Draws one set-up triangle (its planes in `p`) within its box.
void DrawTriangle(const TilePass& pass, const TriangleSetup& t, const Plane* p, PixelProcessor& pixels,
                  PixelQuad& q);

}  // namespace d3d9
}  // namespace platform
