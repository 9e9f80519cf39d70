// CLightModifier ("Scene Part\Light"): drives one light of a loaded scene (input 0,
// "class vantor::Light"): switches it, moves it and sets its colours times a common
// multiplier. It draws nothing and has no outputs.
// Connecting loads "Name", the three colours (as the light holds them, not divided by the
//   multiplier) and the position from the light, without running the callbacks; "Enabled",
//   "Multiplier" and a pending position change keep their state.
// Colour, multiplier and switch changes reach the light at once (colour x multiplier, alpha
//   included); position changes are collected and written by the next Execute.
// No errors are reported; without a light the callbacks do nothing (a position change is
//   still remembered). The light belongs to its scene: the complex empties the slot before
//   the scene goes (reload, destruction). Threads: main thread; callbacks on the command
//   thread under the editor lock.
#pragma once

#include "demosys/MVAnimatable.h"
#include "demosys/MVModifier.h"
#include "engine/core/Vector.h"
#include "framework/Data/MVObject.h"
#include "framework/common/MVString.h"
#include "plugins/BuiltInEntityFactory.h"

namespace vantor {
class Light;
}  // namespace vantor

class CLightModifier;
MV_TYPE_NAME(CLightModifier, "class CLightModifier")

class CLightModifier : public Morvek::DemoSys::CMVModifier<CLightModifier>, public Morvek::DemoSys::CMVAnimatable {
 public:
  explicit CLightModifier(Morvek::DemoSys::IEntityFactory* pFactory);
  ~CLightModifier() override;

  const Morvek::Data::CMVString* GetTypeName() override;
  bool Execute(const int* piTimeMs) override;
  void SetInput(unsigned int uIndex, Morvek::DemoSys::IModifierData* pData) override;

  void OnDiffuseChanged();
  void OnAmbientChanged();
  void OnSpecularChanged();
  void OnMultiplierChanged();
  void OnEnabledChanged();
  void OnPositionChanged();

 private:
  // The connected light, or null.
  vantor::Light* Light();
 public:

  vantor::Light* m_pLight;
  bool m_bPositionChanged;

 private:
  // Parameters (reached by name).
  Morvek::Data::CMVString m_CName;
  Morvek::Data::CMVObject<bool, bool> m_CEnabled;
  Morvek::Data::CMVObject<float, float> m_CXPos;
  Morvek::Data::CMVObject<float, float> m_CYPos;
  Morvek::Data::CMVObject<float, float> m_CZPos;
  Morvek::Data::CMVObject<float, float> m_CMultiplier;
  vantor::Color m_CDiffuse;
  vantor::Color m_CAmbient;
  vantor::Color m_CSpecular;
};

// The type table's factory of the type: creates a CLightModifier with itself.
class CLightModifierFactory : public CBuiltInEntityFactory<CLightModifier> {};
