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
#include <cstdint>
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
  bool direct = false, allLanes = true, needZ = true;
  unsigned groups = 0;
  int live[kMaxVaryings] = {};
};

// The triangles waiting for a tile, in the order they came: indices into their chunk's
// set-ups. A triangle whose box touches several tiles waits in each, but is set up and
// stored once.
struct TileBin {
  std::vector<uint32_t> triangles;
};

// The set-up triangles of the calling thread, or of one chunk of a draw's primitives set up
// on some thread, and their bins (a cache line of its own: the chunks next to it are written
// at the same time).
struct alignas(64) Bins {
  std::vector<PackedSetup> setups;
  std::vector<Plane> planes;   // liveCount + 2 a triangle
  std::vector<TileBin> tiles;  // row by row
  size_t pixels = 0;           // box areas, for the choice of threads
  size_t binned = 0;           // entries in the bins
  // What the set-ups, planes and bins hold, for the bound on pending flushes.
  size_t Bytes() const {
    return setups.size() * sizeof(PackedSetup) + planes.size() * sizeof(Plane) + binned * sizeof(uint32_t);
  }
  // Empties the set-ups (the bins are emptied tile by tile), keeping the memory.
  void ClearSetups() {
    setups.clear();
    planes.clear();
    pixels = 0;
    binned = 0;
  }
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
