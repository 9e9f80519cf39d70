// What the recording device keeps of each draw call, for the read-back API. Internal.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/d3d9/DeviceState.h"

namespace platform {
namespace d3d9 {

enum class DrawKind { kPrimitive, kIndexedPrimitive, kPrimitiveUP, kIndexedPrimitiveUP };

struct DrawRecord {
  DrawKind kind = DrawKind::kPrimitive;
  D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
  UINT primitiveCount = 0;
  UINT startVertex = 0;      // DrawPrimitive
  INT baseVertexIndex = 0;   // DrawIndexedPrimitive
  UINT minVertexIndex = 0;
  UINT numVertices = 0;
  UINT startIndex = 0;
  UINT vertexCount = 0;      // vertices (or indices) the primitives use
  uint64_t frame = 0;        // frames presented before the draw
  // The state in force (shared between draws that changed nothing in between). Bound
  // objects in it are raw pointers for identification only: they hold no reference.
  std::shared_ptr<const DeviceState> state;
  std::vector<D3DVERTEXELEMENT9> elements;  // the effective declaration
  struct Stream {
    UINT stream = 0;
    UINT stride = 0;
    UINT firstVertex = 0;  // index of the first vertex copied
    UINT vertexCount = 0;
    std::vector<BYTE> bytes;  // vertexCount * stride bytes (the last vertex may be shorter)
  };
  std::vector<Stream> streams;  // the vertex range the draw reads, per stream it uses
  D3DFORMAT indexFormat = D3DFMT_UNKNOWN;
  std::vector<BYTE> indices;  // the indices the draw reads
};

}  // namespace d3d9
}  // namespace platform
