// CRenderTextureModifier ("RenderTexture"): owns one named vantor::RenderTarget, published as
// its only output, and makes the one renderable modifier connected to input 0 draw into it.
// Connecting redirects the input's drawable to the target and sets the input's skip flag, so
// its complex no longer executes it; Execute then runs the input itself (with this modifier's
// interval) whenever it is skipped. Disconnecting, SetEnabled(false) and destruction undo the
// redirection and the skip flag. An input whose drawable is still null is only stored.
// Parameters ("Parameters"): "Name" (display only: the target keeps the name it was created
//   with, "<RENDERTEXTURE" + class counter + ">"), "Width" and "Height" ([2,1024], 512),
//   "Screen Fraction" ([0,1], 0): above 0 the target takes the back buffer's size times it
//   (at least 2 x 2) in place of Width and Height, so that what is drawn through it keeps the
//   picture's sharpness at every size; "Z-Buffer" (true): a change that differs recreates the
//   target; "Clear-Color" (transparent
//   black): the target's clear colour from its first change on (a new target clears with
//   the engine's clear colour).
// Failures: the engine's exceptions while creating or recreating the target pass to the
//   caller (the command that made the modifier or set the parameter).
// Ownership: the target is owned; the input is borrowed.
// Threads: construction, SetInput and callbacks on the command thread, Execute on the frame
//   thread (the player serialises them).
#pragma once

#include "demosys/MVAnimatable.h"
#include "demosys/MVModifier.h"
#include "engine/core/Vector.h"
#include "framework/Data/MVObject.h"
#include "framework/common/MVString.h"

namespace vantor {
class IAbstractRenderable;
class IAbstractRenderableModifier;
class RenderTarget;
}  // namespace vantor

class CRenderTextureModifier;
MV_TYPE_NAME(CRenderTextureModifier, "class CRenderTextureModifier")

class CRenderTextureModifier : public Morvek::DemoSys::CMVModifier<CRenderTextureModifier>,
                               public Morvek::DemoSys::CMVAnimatable {
 public:
  explicit CRenderTextureModifier(Morvek::DemoSys::IEntityFactory* pFactory);
  ~CRenderTextureModifier() override;

  bool Execute(const int* piTimeMs) override;
  const Morvek::Data::CMVString* GetTypeName() override;
  void SetInput(unsigned int uIndex, Morvek::DemoSys::IModifierData* pData) override;

  // Switches the redirection of the input into the target on or off.
  void SetEnabled(bool bOn);
  bool IsEnabled() const { return m_bEnabled; }
  vantor::RenderTarget* GetTarget() const { return m_pTarget; }

  void OnTargetParamChanged();
  // The target's size: Width and Height, or the back buffer's times the screen fraction.
  int TargetWidth() const;
  int TargetHeight() const;
  void OnClearColorChanged();
  void CreateTarget();

  // The number the next render texture carries in its name.
  static unsigned int GetCounter();

  vantor::RenderTarget* m_pTarget;
  vantor::IAbstractRenderable* m_pInputRenderable;
  bool m_bEnabled;
  Morvek::Data::CMVString m_CName;

 private:
  // The renderable modifier in input 0, or null.
  vantor::IAbstractRenderableModifier* Input();
  // Input 0 back to the back buffer and its complex.
  void UndoRedirection();

  Morvek::Data::CMVObject<int, int> m_CWidth;
  Morvek::Data::CMVObject<int, int> m_CHeight;
  Morvek::Data::CMVObject<float, float> m_CScreenFraction;
  Morvek::Data::CMVObject<bool, bool> m_CZBuffer;
  vantor::Color m_CClearColor;
  // The display copy of the target name ("Name").
  Morvek::Data::CMVString m_CDisplayName;
};
