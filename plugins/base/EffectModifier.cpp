#include "plugins/base/EffectModifier.h"

#include "engine/effects/Effect.h"
#include "framework/Data/MVEnum.h"

EffectModifier::EffectModifier(Morvek::DemoSys::IEntityFactory* pFactory)
    : AbstractRenderableModifier<EffectModifier>(pFactory), m_pInputTarget(nullptr), m_pEffect(nullptr) {
  m_CEnabled.SetValue(true);
}

EffectModifier::~EffectModifier() {}

bool EffectModifier::Update(const int*) { return true; }

void EffectModifier::SetInput(unsigned int uIndex, Morvek::DemoSys::IModifierData* pData) {
  CMVModifier<EffectModifier>::SetInput(uIndex, pData);
}

void EffectModifier::UpdateEnabled() {}

void FillBlendEnums(Morvek::Data::CMVEnum*, Morvek::Data::CMVEnum*, Morvek::Data::CMVEnum*) {}
