// vantor::Plasma: distorts its input render target by drawing it through a grid of N x N
// pre-transformed vertices (28 bytes, FVF 0x144) covering the target (or the back buffer)
// whose texture coordinates Update recomputes with one of seven formulas:
// 0 waves, 1 swirl, 2 spiral, 3 lituus spiral, 4 static sine, 5 static lens ("Fish Eye",
// radius m_fRadius), 6 static ripple ("Water"); types above 6 leave the last upload.
// The grid is sized for the target current when it is built (construction or SetGridSize);
// the distortion always takes the back buffer's size for the centre and the normalisation.
// Arithmetic runs on a system-memory copy uploaded whole with a discarding lock each Update.
// Refuses: SetGridSize with N below 2 or above 256 (16-bit indices) throws CMVException
//   "[vantor][plasma]: Grid size must lie between 2 and 256." and keeps the grid.
// Chosen so that no vertex divides by zero: at r = 0 type 3 drops its A^2 / r^2 term
//   (the vertex samples the centre), and type 5 with radius 0 (or a zero-width back
//   buffer) takes q = 0.
// Failures: a grid buffer that cannot be locked while built throws "Could not lock vertex
//   buffer (CreateGrid(..))" or "Could not lock index buffer (CreateGrid(..))" and leaves no
//   grid; a failed buffer creation leaves no grid (the HRESULT is the Core's last result).
//   Without a grid Update and Render do nothing and log that once per plasma.
// Ownership: the buffers and the staging copy are the plasma's; the input and the output
//   target are borrowed.
// Threads: the drawing thread only; no locks.
#pragma once

#include <d3d9.h>

#include "engine/effects/Effect.h"

namespace vantor {

class Plasma : public IEffect {
 public:
  enum { MIN_GRID = 2, MAX_GRID = 256, DEFAULT_GRID = 11, LAST_TYPE = 6 };

  struct _sVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
  };

  Plasma();
  ~Plasma() override;

  // Stores N and builds the grid again for the current render target.
  void SetGridSize(int iGridSize);
  void SetDistortionType(int iType) { m_iDistortionType = iType; }
  void SetAlphaBlend(bool bAlphaBlend) { m_bAlphaBlend = bAlphaBlend; }

  // New texture coordinates for the time in seconds, uploaded.
  void Update(float fTime) override;
  void Render(float fTime) override;
  D3DMATRIX* GetWorldMatrix(float) override { return nullptr; }
  Material* GetMaterial() override { return nullptr; }
  void SetMaterial(Material*) override {}

  // The grid for a target (null: the back buffer) with N x N vertices.
  void CreateGrid(RenderTarget* pTarget, int iGridSize);
  // Clears the Core's stream-0 and index records of the grid's buffers, then frees them.
  void ReleaseGrid();

  IDirect3DVertexBuffer9* m_pVertexBuffer;
  IDirect3DIndexBuffer9* m_pGridIndices;
  BYTE* m_pStaging;
  float m_fAmplitude;
  float m_fFrequency;
  float m_fPhase;
  int m_iDistortionType;
  int m_iCellWidth;
  int m_iCellHeight;
  int m_nVertices;
  int m_nIndices;
  int m_nGridSize;
  float m_fRadius;
  int m_iBlendOp;
  int m_iSrcBlend;
  int m_iDestBlend;
  int m_iAddressU;
  int m_iAddressV;
  bool m_bAlphaBlend;

 private:
  Plasma(const Plasma&) = delete;
  Plasma& operator=(const Plasma&) = delete;

  void ReportMissingGrid();

  bool m_bReportedMissing;
};

}  // namespace vantor
