// vantor::Overlay: a billboard turned into a screen-space rectangle (pre-transformed 28-byte
// vertices, FVF D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1) that can be positioned,
// scaled about a centre, rotated about a pivot, zoomed, coloured and cropped in texture
// space. It draws the pictures and render-target previews of the overlay and animation
// modifiers and the player's loading bar.
// Geometry: nine float values (typed values, so a modifier publishes them as parameters) in
//   fractions of the target (or, without one, the viewport): m_XPos/m_YPos offset,
//   m_XScale/m_YScale size (times m_Zoom), m_XScaleCenter/m_YScaleCenter the fixed point of
//   scaling at 1 - centre of the size from the left/top edge, m_RotX/m_RotY the pivot as a
//   fraction of the scaled rectangle, m_Angle clockwise radians; m_RotCenterIsScaleCenter
//   makes the pivot the scale centre too. m_U/m_V/m_UVWidth/m_UVHeight the texture window,
//   m_iAddressU/m_iAddressV sampler 0's addressing.
// The next Draw rebuilds the four vertices when a geometry value, the colour or the texture
//   window differs from what they were built from (whoever writes them, a parameter
//   included), and after SetColor, SetRenderTarget or a set m_bDirty.
// Device objects: the vertex buffer and the declaration are made when the overlay first draws
//   (or GetVertexBuffer asks for them), holding the rectangle BuildQuad laid down: most
//   overlays of a large demo never draw, and each would hold them from its creation on.
// Failures: without a vertex buffer (its creation failed; the HRESULT stays the Core's last
//   result) or while its lock fails, Draw draws nothing and logs that once per overlay; a
//   rectangle whose lock failed stays dirty and is rebuilt at the next Draw. A failed
//   creation is not tried again before the next BuildQuad.
// m_bAlphaBlend starts false; its owner sets it before the first draw.
// Ownership: the vertex buffer and declaration are the overlay's; see BillBoard.h.
// Threads: the drawing thread only; no locks.
#pragma once

#include <d3d9.h>

#include <array>

#include "engine/core/Vector.h"
#include "engine/effects/BillBoard.h"
#include "framework/Data/MVObject.h"

namespace vantor {

class Overlay : public BillBoard {
 public:
  // Each vertex: x, y, z, rhw (pixels, z 0, rhw 1), colour, u, v.
  struct _sVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
  };
  enum { FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1 };

  Overlay();
  ~Overlay() override;

  // Resets every geometry value, the colour and the addressing; the vertex buffer (made at
  // first use) holds the full-viewport rectangle of the viewport as it is now.
  void BuildQuad() override;
  void Draw(float fTime) override;
  void Render(float fTime) override { Draw(fTime); }
  void SetRenderTarget(RenderTarget* pRenderTarget) override;
  // The matrix as it is (an overlay has no world placement).
  D3DMATRIX* GetWorldMatrix(float fTime) override;

  void SetColor(const Color& CColor);
  // Whether the next Draw rebuilds the vertices.
  bool IsDirty() const;
  // Rebuilds the vertices from the geometry values when dirty.
  void UpdateVertices();

  Morvek::Data::CMVObject<float, float> m_XPos;
  Morvek::Data::CMVObject<float, float> m_YPos;
  Morvek::Data::CMVObject<float, float> m_RotX;
  Morvek::Data::CMVObject<float, float> m_RotY;
  Morvek::Data::CMVObject<float, float> m_Angle;
  Morvek::Data::CMVObject<float, float> m_XScale;
  Morvek::Data::CMVObject<float, float> m_YScale;
  Morvek::Data::CMVObject<float, float> m_XScaleCenter;
  Morvek::Data::CMVObject<float, float> m_YScaleCenter;
  Morvek::Data::CMVObject<bool, bool> m_RotCenterIsScaleCenter;
  Morvek::Data::CMVObject<float, float> m_Zoom;
  Color m_Color;
  Morvek::Data::CMVObject<float, float> m_U;
  Morvek::Data::CMVObject<float, float> m_V;
  Morvek::Data::CMVObject<float, float> m_UVWidth;
  Morvek::Data::CMVObject<float, float> m_UVHeight;
  int m_iAddressU;
  int m_iAddressV;
  // The vertex buffer, with the declaration made first if they are not yet (null when its
  // creation failed or there is no device).
  IDirect3DVertexBuffer9* GetVertexBuffer();

 private:
  // Makes the buffer with the rectangle BuildQuad laid down and the declaration, once after
  // each BuildQuad.
  void MakeDeviceObjects();
  // Every value the vertices are built from, in one row.
  typedef std::array<float, 19> Inputs;
  Inputs CurrentInputs() const;
  bool WriteVertices(const _sVertex* pVertices);
  void ReportMissingBuffer();

  IDirect3DVertexBuffer9* m_pVertexBuffer;
  bool m_bDeviceObjectsPending;
  bool m_bReportedMissingBuffer;
  Inputs m_CBuiltFrom;
  // BuildQuad's viewport: x, y, width, height.
  float m_afQuadViewport[4];
};

}  // namespace vantor
