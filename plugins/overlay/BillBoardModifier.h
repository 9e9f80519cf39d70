// CBillBoardModifier ("Overlay"): a renderable modifier whose drawable is a vantor::Overlay,
// a screen-space rectangle showing an image file or the picture another renderable modifier
// drew into its render target. Every geometry, colour, blending and texture-window value of
// the overlay is a parameter (the geometry values are the overlay's own typed values).
// Input 0: any renderable modifier. Connecting it switches its own drawing off (the connection
//   protocol of AbstractRenderableModifier.h) and shows its render target's texture; while
//   "Handle Input" is on, Update draws the input first and then the overlay; with it off,
//   neither is drawn (the input draws in its own Update again). Without input, Update draws
//   the overlay with the "Filename" image. While it is itself a consumer's input (draws-itself
//   off), Update draws nothing: the consumer draws it.
// Output: the modifier itself.
// The input target's texture is looked up by the target's name on every draw, so a target
// recreated at a new size is followed. An input without a target, or whose target has no
// Core slot, gives the overlay no texture: it keeps what it showed before rather than a blank quad.
// Failures: loading the image passes the texture manager's exception to the command; a
//   failed alpha map is swallowed by the overlay; Update passes on drawing exceptions.
// Destruction gives a still existing input its own drawing back.
// Threads: SetInput and callbacks on the command thread, Update on the frame thread.
#pragma once

#include "engine/core/Vector.h"
#include "engine/effects/Overlay.h"
#include "framework/Data/MVEnum.h"
#include "framework/Data/MVObject.h"
#include "framework/common/MVString.h"
#include "plugins/BuiltInEntityFactory.h"
#include "plugins/base/AbstractRenderableModifier.h"

class CBillBoardModifier;
MV_TYPE_NAME(CBillBoardModifier, "class CBillBoardModifier")

class CBillBoardModifier : public vantor::AbstractRenderableModifier<CBillBoardModifier> {
 public:
  explicit CBillBoardModifier(Morvek::DemoSys::IEntityFactory* pFactory);
  ~CBillBoardModifier() override;

  bool Update(const int* piTimeMs) override;
  const Morvek::Data::CMVString* GetTypeName() override;
  void SetInput(unsigned int uIndex, Morvek::DemoSys::IModifierData* pData) override;

  void OnFileChanged();
  void OnAngleChanged();
  void OnAlphaBlendingChanged();
  void OnColorChanged();
  void OnAlphaChanged();
  void OnBlendChanged();
  void OnAddressModeChanged();
  void OnHandleInputChanged();
  // The overlay's material: its blending and the picture of its pass 1.
  vantor::Material* GetMaterial() { return m_Overlay.GetMaterial(); }

  vantor::IAbstractRenderable* m_pInputRenderable;
  vantor::IAbstractRenderableModifier* m_pInputData;

 protected:
  // The drawable; its geometry and texture-window values are parameters (reached by name).
  vantor::Overlay m_Overlay;
  Morvek::Data::CMVObject<bool, bool> m_CHandleInput;

  // The texture of the input's render target into the overlay, when the target has a slot.
  void ShowInputTexture();

 private:
  Morvek::Data::CMVFileName m_CFileName;
  Morvek::Data::CMVFileName m_CAlphaMapName;
  Morvek::Data::CMVObject<float, float> m_CAngle;
  Morvek::Data::CMVObject<float, float> m_CAlpha;
  Morvek::Data::CMVObject<bool, bool> m_CAlphaBlending;
  Morvek::Data::CMVEnum m_CSourceBlend;
  Morvek::Data::CMVEnum m_CDestBlend;
  Morvek::Data::CMVEnum m_CBlendOp;
  Morvek::Data::CMVEnum m_CAddressU;
  Morvek::Data::CMVEnum m_CAddressV;
  vantor::Color m_CColor;
};

class CBillBoardModifierFactory : public CBuiltInEntityFactory<CBillBoardModifier> {};
