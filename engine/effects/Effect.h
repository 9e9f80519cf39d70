// vantor::IEffect: the base of every screen effect, a drawable that reads one input render
// target (whose texture it samples) and draws into its own render target or the back buffer.
// Renderable is a virtual base, so a class built from several effect bases, or from an
// effect and a modifier base, has one Renderable part. IEffect overrides nothing of it: the
// world matrix and the material stay for the concrete effect, Render is the default.
// The input is borrowed and may be null; whoever deletes the target must clear it first.
// Threads: main thread only, inside the frame.
#pragma once

#include "engine/scene/Renderable.h"

namespace vantor {

class RenderTarget;

class IEffect : public virtual Renderable {
 public:
  IEffect() : m_pInput(nullptr) {}
  ~IEffect() override {}
  virtual void SetInput(RenderTarget* pInput) { m_pInput = pInput; }

  RenderTarget* m_pInput;
};

}  // namespace vantor
