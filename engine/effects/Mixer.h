// vantor::Mixer: combines two input render targets into one picture through an effect file.
// Each frame it binds the inputs' textures to the effect parameters INPUT_TEXTURE1 and
// INPUT_TEXTURE2 (a missing input leaves its parameter as it was) and draws a full-screen
// clip-space quad, shifted by one pixel of the back buffer's size to the left and downwards
// (1 / width, 1 / height), with every pass of the effect's first technique into its render
// target (cleared) or the back buffer (as it is).
// Refuses: SetMaterial; the mixer keeps its own FX material and logs
//   "Mixer: Material was tried to set, Mixer does not accept external materials." to the
//   debug channel.
// Failures: without a loaded effect, or with an effect without techniques, Render draws
//   nothing; pass failures are logged ("[vantor][mixer]: BeginPass for pass N in effect
//   renderqueue failed.") and drawing goes on; load failures are the FX material's
//   exceptions. A quad buffer that could not be made or locked is logged once and nothing
//   is drawn.
// Ownership: the material, the quad buffer and its declaration are the mixer's; the inputs
//   and the output target are borrowed.
// Threads: the drawing thread, or the command thread under the editor lock; no locks.
#pragma once

#include <d3d9.h>

#include "engine/core/Matrix.h"
#include "engine/effects/Effect.h"
#include "framework/common/MVString.h"

namespace vantor {

class RenderTarget;
namespace fx {
class FXMaterial;
}  // namespace fx

class Mixer : public IEffect, public virtual Renderable {
 public:
  Mixer();
  ~Mixer() override;

  // A triangle strip over clip space shifted by (-1 / width, -1 / height).
  virtual void BuildQuad(float fWidth, float fHeight);
  // An FX material with an empty name and no effect.
  virtual void CreateMaterial();
  virtual void SetInputs(RenderTarget* pFirst, RenderTarget* pSecond);

  void Render(float fTime) override;
  D3DMATRIX* GetWorldMatrix(float fTime) override;
  Material* GetMaterial() override;
  // Ignored (logged): the mixer draws with its own material only.
  void SetMaterial(Material* pMaterial) override;

  // Unloads a loaded effect, then loads the file (the FX material's exceptions pass on).
  void LoadEffectFile(const Morvek::Data::CMVString& CFileName);
  fx::FXMaterial* GetFXMaterial() const { return m_pMaterial; }
  IDirect3DVertexBuffer9* GetQuadBuffer() const { return m_pVertexBuffer; }

  RenderTarget* m_pInput2;
  fx::FXMaterial* m_pMaterial;
  Matrix m_WorldMatrix;
  IDirect3DVertexBuffer9* m_pVertexBuffer;
  IDirect3DVertexDeclaration9* m_pQuadDeclaration;
  float m_fInvWidth;
  float m_fInvHeight;

 private:
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;

  bool m_bReportedMissingQuad;
};

}  // namespace vantor
