// ForceModifier, type name "PSys\Force": publishes one vantor::Force as output 0 (a point or,
// for gravity, a direction, a strength, a type and an enabled switch). No inputs (SetInput
// stores nothing), no work per frame (Execute returns true).
// Parameters, one group "General (Position is direction in case of gravity!)": "Name" (the
// entity's own name), "Enabled", "X-Pos", "Y-Pos", "Z-Pos", "Strength (radius)", "Type"
// ("Attract", "Repel", "Gravity"); every one but "Name" writes all five values into the force
// (UpdateForce). Until the first such change the force keeps its own defaults (strength 1).
// Nothing fails. The force is owned and deleted with the modifier. Threads: command and frame
// thread, one at a time.
#pragma once

#include "demosys/MVModifier.h"
#include "framework/Data/MVEnum.h"
#include "framework/Data/MVObject.h"
#include "plugins/BuiltInEntityFactory.h"

namespace vantor {
class Force;
}  // namespace vantor

class ForceModifier : public Morvek::DemoSys::CMVModifier<ForceModifier>, public Morvek::DemoSys::CMVAnimatable {
 public:
  explicit ForceModifier(Morvek::DemoSys::IEntityFactory* pFactory);
  ~ForceModifier() override;

  bool Execute(const int* piTimeMs) override;
  const Morvek::Data::CMVString* GetTypeName() override;
  void SetInput(unsigned int uIndex, Morvek::DemoSys::IModifierData* pData) override;

  void UpdateForce();

  vantor::Force* m_pForce;

 private:
  // Parameters (reached by name).
  Morvek::Data::CMVObject<bool, bool> m_Enabled;
  Morvek::Data::CMVObject<float, float> m_X;
  Morvek::Data::CMVObject<float, float> m_Y;
  Morvek::Data::CMVObject<float, float> m_Z;
  Morvek::Data::CMVObject<float, float> m_Strength;
  Morvek::Data::CMVEnum m_Type;
};

MV_TYPE_NAME(ForceModifier, "class ForceModifier")

class CForceModifierFactory : public CBuiltInEntityFactory<ForceModifier> {};
