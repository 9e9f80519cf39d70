// The drawing half of the software device: for a validated draw it runs vertex processing,
// assembles primitives (triangle lists, strips and fans, line lists and strips, point lists;
// indexed or not; user pointers), clips untransformed primitives against the near and far
// planes and a guard band, maps them to the viewport, culls by winding and rasterises into
// 2x2 quads for the pixel processor.
//
// Rules: pixels are sampled at integer coordinates (Direct3D 9's convention: a quad from
// (-0.5, -0.5) to (w - 0.5, h - 0.5) maps texel centres onto pixels); edges follow the
// top-left fill rule on positions snapped to 1/256 pixel, so triangles sharing an edge cover
// each pixel once. Attributes are perspective-correct (1/w interpolated; pre-transformed
// vertices use their rhw). Pre-transformed vertices are not clipped by depth. Rendering is
// limited to the viewport, the target and, with SCISSORTESTENABLE, the scissor rectangle.
// Points are squares of the processed point size (sprites get texture coordinates 0..1
// across the square); wireframe and point fill modes draw the edges or the corners.
// Refuses nothing: primitives with non-finite positions or pre-transformed positions beyond
// 2^20 pixels are dropped. Vertex data outside the buffers never gets read (the device checks
// ranges first). Memory: the vertex scratch array grows to the largest draw (non-indexed
// lists: one batch) and is reused. Interpolation runs only for the varyings the pixel
// processor reads, four lanes at a time; results do not depend on it.
// Threads: one draw at a time per device.
#pragma once

#include <vector>

#include "platform/d3d9/DeviceState.h"
#include "platform/d3d9/PixelProcessor.h"
#include "platform/d3d9/ShaderInterpreter.h"
#include "platform/d3d9/VertexProcessor.h"

namespace platform {
namespace d3d9 {

struct DrawCall {
  D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
  UINT primitiveCount = 0;
  INT firstVertex = 0;  // vertices [firstVertex, firstVertex + vertexCount) are processed
  UINT vertexCount = 0;
  const BYTE* indices = nullptr;  // null: non-indexed
  UINT indexSize = 2;
  INT baseVertex = 0;       // added to every index
  const BYTE* upData = nullptr;  // user-pointer stream 0
  UINT upStride = 0;
};

class Rasterizer {
 public:
  void Draw(const DeviceState& state, const DerivedState& derived, const DrawCall& call);

 private:
  struct Screen {
    float x, y, z, rhw;
    float v[kMaxVaryings];  // premultiplied by rhw
  };
  void UpdateShaders(const DeviceState& state);
  void ClipTriangle(const RasterVertex* a, const RasterVertex* b, const RasterVertex* c);
  bool Project(const RasterVertex& in, Screen* out) const;
  void Triangle(const Screen& a, const Screen& b, const Screen& c, bool flatFirst);
  void Line(const RasterVertex& a, const RasterVertex& b);
  void LineScreen(const Screen& a, const Screen& b);
  void Point(const RasterVertex& a);
  void Primitive(const RasterVertex* a, const RasterVertex* b, const RasterVertex* c);
  void PrefetchTriangle(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c) const;
  template <typename VertexFn>
  void DrawPrimitives(D3DPRIMITIVETYPE type, UINT count, VertexFn vertex);

  VertexProcessor m_vertices;
  PixelProcessor m_pixels;
  std::vector<RasterVertex> m_processed;
  CompiledShader m_vs, m_ps;
  std::vector<DWORD> m_vsTokens, m_psTokens;

  // Per draw.
  int m_varyings = 8;
  int m_projected = 8;  // leading varyings projected (those the pixels read)
  bool m_pretransformed = false;
  bool m_flat = false, m_pointSprite = false;
  DWORD m_cull = D3DCULL_CCW, m_fill = D3DFILL_SOLID;
  int m_clipX0 = 0, m_clipY0 = 0, m_clipX1 = 0, m_clipY1 = 0;  // [x0, x1) x [y0, y1)
  float m_vpX = 0, m_vpY = 0, m_vpW = 0, m_vpH = 0, m_vpMinZ = 0, m_vpMaxZ = 1;
  float m_guardX = 1, m_guardY = 1;
  PixelQuad m_quad;
};

}  // namespace d3d9
}  // namespace platform
