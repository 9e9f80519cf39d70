// Convolution blur and glare (namespace vantor).
// HWBlur: a separable blur in the built-in shaders: n horizontal passes, then n vertical
//   passes, each drawn from one of two targets into the other ("<post_fx_rt>" A and the
//   scratch target B of PostProcessingFX, both of the back buffer's size whatever size the
//   constructor is given, the first pass reading the source), then a
//   composite of the last result onto the output (its render target, or the back buffer)
//   without shaders. Kind 1 uses "blur20.vsh" (eight taps from sampler 0, weights E..H in
//   pixel constant c5), kind 0 "blur.vsh" (four stages with the source); glare mode uses
//   "glare.vsh" and subtracts its colour in the first horizontal pass only. Tap offsets,
//   weights A..D and the colour travel through the shared BlurShader registered as
//   "blur.vsh", which every Render fills completely before binding it (outside glare mode
//   the colour is zero, so the ps 2.0 taps subtract nothing).
// HWBlur20: the same job through an effect file whose techniques 0, 1 and 2 are the
//   horizontal pass, the vertical pass and the composite. Each pass reads the result of the
//   one before (the source first) and draws into the other of A and the scratch target, as
//   HWBlur does, so no pass samples the target it draws into.
// Failures: a ping-pong target without a Core slot throws CMVException
//   "[vantor][rendertarget]: Rendertarget not initalized. Not set." from Render. HWBlur20
//   draws nothing with fewer than one pass, without a loaded effect or when techniques 0 to
//   2 are not all there; its pass failures are logged
//   ("[vantor][effectfilepostproc]: BeginPass for pass N in effect renderqueue failed.").
// Ownership: A is the effect's; see PostProcessing.h for the rest.
// Threads: the drawing thread, or the command thread under the editor lock; no locks.
#pragma once

#include "engine/core/Vector.h"
#include "engine/effects/PostProcessing.h"

namespace vantor {

class BlurShader;

class HWBlur : public PostProcessingFX {
 public:
  HWBlur(int iWidth, int iHeight);
  ~HWBlur() override;

  // Pass 5 of the base material: "blur20.vsh", the scratch target in layer 0 (colour
  // arguments DIFFUSE and TEXTURE), blending ADD, ONE, ONE.
  void CreateMaterial() override;
  void Render(float fTime) override;

  void SetNumPasses(unsigned short uPasses) { m_nPasses = uPasses; }
  void SetAlphaBlend(bool bAlphaBlend) { m_bAlphaBlend = bAlphaBlend; }
  void SetGlare(bool bGlare) { m_bGlare = bGlare; }
  void SetColor(const Color& CColor) { m_Color = CColor; }
  void SetSamplingModifiers(float fHorizontal, float fVertical) {
    m_fSampleOffsetX = fHorizontal;
    m_fSampleOffsetY = fVertical;
  }
  void SetKernelWeightsAtoD(float a, float b, float c, float d);
  void SetKernelWeightsEtoH(float e, float f, float g, float h);
  // Names pass 5's vertex shader: "glare.vsh" in glare mode, else "blur20.vsh" for kind 1
  // and "blur.vsh" for any other kind. Call it after SetGlare.
  void SetShader(int iKind);

  RenderTarget* GetTarget() const { return m_pTarget; }

  RenderTarget* m_pTarget;
  float m_fWeights[8];
  float m_fSampleOffsetX;
  float m_fSampleOffsetY;
  bool m_bAlphaBlend;
  Color m_Color;
  unsigned short m_nPasses;
  bool m_bGlare;
  int m_iShaderKind;

 private:
  // The source texture on stage 0 (kind 0: stages 0 to 3).
  void SetSourceTexture(IDirect3DBaseTexture9* pTexture);
  // The shared "blur.vsh" object, or null when the shader map has none.
  BlurShader* SharedBlurShader() const;
};

class HWBlur20 : public EffectFilePostProcessor {
 public:
  HWBlur20(int iWidth, int iHeight);
  ~HWBlur20() override;

  void Render(float fTime) override;

  void SetPasses(int iPasses) { m_nPasses = iPasses; }
  void SetBlend(int iOperation, int iSource, int iDestination) {
    m_iBlendOp = iOperation;
    m_iSrcBlend = iSource;
    m_iDestBlend = iDestination;
  }
  void SetAlphaBlendWithLastPass(bool bBlend) { m_bBlendLastPass = bBlend; }
  // Pass 0 of the current technique over the quad with identity matrices.
  void DrawPass(ID3DXEffect* pEffect, fx::FXMaterial* pMaterial);

  RenderTarget* GetTarget() const { return m_pTarget; }

  // One pass per direction until the owner sets it (before that one, the least that blurs at all).
  int m_nPasses;
  RenderTarget* m_pTarget;
  bool m_bBlendLastPass;
  int m_iBlendOp;
  int m_iSrcBlend;
  int m_iDestBlend;
};

}  // namespace vantor
