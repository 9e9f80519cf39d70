// Full-screen post-processing (namespace vantor).
// PostProcessingFX: the abstract base of the full-screen effects. It owns a clip-space quad
//   (four 24-byte vertices, FVF D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1, drawn with
//   identity matrices), a scratch render target "<post_fx_scratch_tex>" of the back buffer's
//   size (no depth) and a material "<post_fx_mat>". GetInputTarget finds the picture to
//   process: the input render target when one is set, else a copy of the back buffer's
//   current viewport area (this frame's drawing so far) in the scratch target.
// EffectFilePostProcessor: runs one technique of an effect file (an FX material) over that
//   picture, handing the effect the source's texture, size and texel offsets and the
//   viewport's pixel offsets through the parameters INPUT_TEXTURE, INPUT_TEXTURE_SIZE_X/_Y,
//   INPUT_TEXTURE_TEXEL_OFFSET_X/_Y and VIEWPORT_OFFSET_X/_Y (each only when the effect has
//   it).
// Failures: SetInput throws CMVException "[vantor][postprocessingfx]: Couldn't get surface
//   level 0 of one or more textures. Setting input failed." when level 0 of the input's (or,
//   without input, the scratch target's) texture cannot be taken; the constructor passes
//   that on after releasing what it made (without a device it takes nothing and does not
//   throw, so entities can be made before the device exists). EffectFilePostProcessor::SetInput throws
//   "Unexpected: FX postprocessor could not find needed parameter \"INPUT TEXTURE\" on
//   effect." for a loaded effect without INPUT_TEXTURE (the input is stored by then). Load
//   failures are the FX material's exceptions. Pass failures are logged and drawing goes on;
//   without a loaded effect, or with a technique index the effect does not have, Render
//   draws nothing. A quad buffer that could not be made or locked is logged once and
//   nothing is drawn.
// Ownership: the quad, its declaration, both surfaces, the scratch target and the material
//   are the effect's; the input and the output target are borrowed (whoever deletes them
//   clears them here first).
// Threads: the drawing thread, or the command thread under the editor lock; no locks.
#pragma once

#include <d3d9.h>

#include "engine/core/Matrix.h"
#include "engine/effects/Effect.h"
#include "framework/common/MVString.h"

struct ID3DXEffect;

namespace vantor {

class ITexture;
class Material;
class RenderTarget;
namespace fx {
class FXMaterial;
}  // namespace fx

class PostProcessingFX : public IEffect, public virtual Renderable {
 public:
  // One clip-space vertex: x, y, z, colour, u, v.
  struct _sVertex {
    float x, y, z;
    D3DCOLOR color;
    float u, v;
  };
  enum { FVF = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1 };

  // The Core's back-buffer size, when there is one, replaces the arguments.
  PostProcessingFX(int iWidth, int iHeight);
  ~PostProcessingFX() override;

  void SetInput(RenderTarget* pInput) override;
  // A triangle strip over (x, y)-(x + w, y + h), v running downwards.
  virtual void BuildQuad(float x, float y, float w, float h);
  virtual void CreateMaterial();

  void SetRenderTarget(RenderTarget* pRenderTarget) override { m_pRenderTarget = pRenderTarget; }
  D3DMATRIX* GetWorldMatrix(float fTime) override;
  Material* GetMaterial() override { return m_pMaterial; }
  // Deletes the held material and keeps the new one.
  void SetMaterial(Material* pMaterial) override;
  void Render(float fTime) override = 0;

  // A new scratch target of that size; without an input its surface is taken again.
  void CreateScratchTarget(unsigned short uWidth, unsigned short uHeight);
  // Recreates the scratch target at the back buffer's size when it differs.
  void MatchBackBufferSize();
  // The input, or the scratch target holding a copy of the back buffer's viewport area.
  RenderTarget* GetInputTarget();

  RenderTarget* GetScratchTarget() const { return m_pScratch; }
  IDirect3DVertexBuffer9* GetQuadBuffer() const { return m_pVertexBuffer; }

  ITexture* m_pInputTexture;
  Material* m_pMaterial;
  RenderTarget* m_pScratch;
  IDirect3DSurface9* m_pScratchSurface;
  IDirect3DSurface9* m_pInputSurface;
  Matrix m_WorldMatrix;
  Matrix m_ProjectionMatrix;
  Morvek::Data::CMVString m_CName;
  IDirect3DVertexBuffer9* m_pVertexBuffer;
  IDirect3DVertexDeclaration9* m_pQuadDeclaration;
  bool m_bSizeMatched;

 protected:
  // Stream 0 = the quad (stride 24) and FVF 0x142; false (logged once) without a buffer.
  bool BindQuad();
  // The output: the own render target cleared, or the back buffer as it is.
  void BindOutput();
  void ReleaseDeviceObjects();

 private:
  PostProcessingFX(const PostProcessingFX&) = delete;
  PostProcessingFX& operator=(const PostProcessingFX&) = delete;

  bool m_bReportedMissingQuad;
};

class EffectFilePostProcessor : public PostProcessingFX {
 public:
  EffectFilePostProcessor(int iWidth, int iHeight);
  ~EffectFilePostProcessor() override;

  void SetInput(RenderTarget* pInput) override;
  // Replaces the held material by an FX material "<post_fx_mat>" without an effect.
  void CreateMaterial() override;
  void Render(float fTime) override;

  // Unloads a loaded effect, then loads the file (the FX material's exceptions pass on).
  void LoadEffectFile(const Morvek::Data::CMVString& CFileName);
  void SetTechnique(int iIndex) { m_iTechnique = iIndex; }
  int GetTechnique() const { return m_iTechnique; }
  // The FX material, or null when the held material is another kind.
  fx::FXMaterial* GetFXMaterial() const;
  // The input parameters the effect has, from the source target and the Core's viewport.
  void SetEffectParameters(ID3DXEffect* pEffect, RenderTarget* pSource);

  int m_iTechnique;

 protected:
  // The effect of a loaded FX material, else null.
  ID3DXEffect* LoadedEffect() const;
  // A frame's start: takes the input (GetInputTarget), updates the material's parameters
  // and binds the output; returns the input.
  RenderTarget* BeginFrame(fx::FXMaterial* pMaterial);
};

}  // namespace vantor
