// vantor::Feedback: trails. Every frame it lays the previous frame's picture, faded by
// m_fAlpha (and, with m_bZoom, enlarged about its centre by m_fZoomStep), over the current
// content of its input render target, copies the result into its own scratch target
// "<FEEDBACK_SCRATCH>" (of the input's size) for the next frame, and shows the result on its
// output (its own render target, or the back buffer).
// Geometry: four pre-transformed quads of 4 vertices (28-byte vertices, FVF 0x144) drawn
//   through one 6-index buffer: the copy, fade and zoom quads cover the input's size (512 x
//   512 until the first frame; an input of another size resizes the scratch target and
//   rewrites them, and that frame draws no trails); the screen quad covers the viewport
//   current at construction. SetAlphaStep and SetZoomStep rewrite one dynamic quad with
//   D3DLOCK_NOOVERWRITE.
// The previous frame is blended with the square of m_fAlpha: stage 0 multiplies the
//   diffuse alpha by itself. A new input (or the first) draws one frame without trails.
// Failures: without an input Render draws nothing. A device object whose creation failed
//   stays null (the HRESULT is the Core's last result); Render then draws nothing and logs
//   that once per effect, and the setters skip the quad they cannot lock. A scratch target
//   without a Core slot throws from Render ("Rendertarget not initalized").
// Ownership: the buffers and the scratch target are the effect's; the input and the output
//   target are borrowed (whoever deletes them first clears them here).
// Threads: the drawing thread only; no locks.
#pragma once

#include <d3d9.h>

#include "demosys/MVModifierData.h"
#include "engine/effects/Effect.h"

namespace vantor {
class Feedback;
}  // namespace vantor
MV_TYPE_NAME(vantor::Feedback, "class vantor::Feedback")

namespace vantor {

class Feedback : public IEffect, public Morvek::DemoSys::CMVModifierData<Feedback> {
 public:
  enum { SCRATCH_SIZE = 512 };

  Feedback();
  ~Feedback() override;

  // Stores the alpha and writes the colour (1, 1, 1, alpha) into the zoom quad when bZoom,
  // else into the fade quad.
  void SetAlphaStep(float fAlpha, bool bZoom);
  // Stores the step and rewrites the zoom quad's texture window (step, 1 - step).
  void SetZoomStep(float fStep);

  // Feedback (unless the input is new), copy into the scratch target, output.
  void Render(float fTime) override;
  D3DMATRIX* GetWorldMatrix(float) override { return nullptr; }
  Material* GetMaterial() override { return nullptr; }
  void SetMaterial(Material*) override {}

  float m_fAlpha;
  float m_fZoomStep;
  bool m_bZoom;  // public: the modifier writes it after the two setters
  IDirect3DVertexBuffer9* m_pCopyQuad;
  IDirect3DVertexBuffer9* m_pFadeQuad;
  IDirect3DVertexBuffer9* m_pScreenQuad;
  IDirect3DVertexBuffer9* m_pZoomQuad;
  IDirect3DIndexBuffer9* m_pQuadIndices;
  RenderTarget* m_pScratch;
  RenderTarget* m_pLastInput;

 protected:
  void CreateResources();
  void ReleaseResources();

 private:
  Feedback(const Feedback&) = delete;
  Feedback& operator=(const Feedback&) = delete;

  // Fits the scratch target and the copy, fade and zoom quads to an input of that size.
  void FitTo(int iWidth, int iHeight);

  int m_iWidth, m_iHeight;  // the size the scratch target and the quads have
  bool m_bReportedMissing;
};

}  // namespace vantor
