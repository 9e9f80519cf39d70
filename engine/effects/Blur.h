// vantor::Blur: the directional blur. It draws its input render target up to 200 times as
// pre-transformed quads (28-byte vertices, FVF 0x144, a triangle list of 6 vertices per
// pass) whose texture windows shrink step by step and whose alpha falls from 255, blended
// over each other with the material "<LOCAL_BLUR_MATERIAL>" (pass 5: texture times vertex
// colour, blend operation Add, source and destination factors m_iSrcBlend / m_iDestBlend).
// Types: 0 "Radial" (u and v shrink), 1 "Vertical" (v), 2 "Horizontal" (u), 3 "Reflexive
//   Radial" (as Radial, drawn pass by pass with each result copied back into the input).
// Geometry lives in a 33,600-byte system-memory copy (200 passes x 6 x 28 bytes) uploaded
//   with a discarding lock. BuildGrid (construction, target change) resets every pass to
//   the template; SetParameters must follow it for the windows and alphas to show.
// Refuses: pass counts above 200 act as 200 and below 0 as 0.
// Failures: Render without an input throws CMVException "No input set for blur."; a vertex
//   buffer that cannot be locked while building or uploading throws "[vantor][effects]
//   [blur]: Couldn't lock vertex buffer."; a failed buffer creation leaves it null (the
//   HRESULT is the Core's last result) and Render then draws nothing, logging that once.
// Ownership: the staging copy, the vertex buffer, the input surface reference and the
//   material (also one given to SetMaterial, which does not delete the held one) are the
//   blur's; the input and the output target are borrowed.
// Threads: the drawing thread only; no locks.
#pragma once

#include <d3d9.h>

#include "demosys/MVModifierData.h"
#include "engine/effects/Effect.h"

namespace vantor {
class Blur;
}  // namespace vantor
MV_TYPE_NAME(vantor::Blur, "class vantor::Blur")

namespace vantor {

class Blur : public IEffect, public Morvek::DemoSys::CMVModifierData<Blur> {
 public:
  enum {
    MAX_PASSES = 200,
    VERTICES_PER_PASS = 6,
    VERTEX_BYTES = 28,
    PASS_BYTES = VERTICES_PER_PASS * VERTEX_BYTES,
    STAGING_BYTES = MAX_PASSES * PASS_BYTES,
  };
  enum { RADIAL = 0, VERTICAL = 1, HORIZONTAL = 2, REFLEXIVE_RADIAL = 3 };

  struct _sVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
  };

  Blur();
  ~Blur() override;

  // Every pass back to the template quad over (x, y, w, h), uploaded into a new buffer.
  void BuildGrid(int iX, int iY, int iWidth, int iHeight);
  // Windows and alphas of the passes for the type; uploads trunc(passes) passes.
  void SetParameters(int iType, float fPasses, float fStep);

  void SetInput(RenderTarget* pInput) override;
  // A target rebuilds the grid for its size (the passes fall back to the template).
  void SetRenderTarget(RenderTarget* pRenderTarget) override;
  void Render(float fTime) override;
  D3DMATRIX* GetWorldMatrix(float) override { return nullptr; }
  Material* GetMaterial() override { return m_pMaterial; }
  // Stores the pointer; the held material is not deleted.
  void SetMaterial(Material* pMaterial) override { m_pMaterial = pMaterial; }

  int m_iType;
  float m_fPasses;
  float m_fStep;
  Material* m_pMaterial;
  BYTE* m_pStaging;
  int m_iSrcBlend;   // public: the modifier writes them with the material's blend mode
  int m_iDestBlend;
  IDirect3DVertexBuffer9* m_pVertexBuffer;
  IDirect3DSurface9* m_pInputSurface;

 protected:
  void CreateMaterial();

 private:
  Blur(const Blur&) = delete;
  Blur& operator=(const Blur&) = delete;

  // Copies the first uBytes of the staging copy into the buffer (discarding lock).
  void Upload(UINT uBytes);
  void RenderReflexive();

  bool m_bReportedMissing;
};

}  // namespace vantor
