#include "plugins/base/AbstractRenderableModifier.h"

#include <unordered_set>

namespace vantor {

namespace {

std::unordered_set<const Morvek::DemoSys::IModifierData*>& LiveModifiers() {
  static std::unordered_set<const Morvek::DemoSys::IModifierData*> s_CLive;
  return s_CLive;
}

}  // namespace

IAbstractRenderableModifier::IAbstractRenderableModifier() : m_pRenderable(nullptr), m_bDrawsItself(true) {
  m_IsInput.SetValue(false);
  LiveModifiers().insert(static_cast<Morvek::DemoSys::IModifierData*>(this));
}

IAbstractRenderableModifier::~IAbstractRenderableModifier() { LiveModifiers().erase(static_cast<Morvek::DemoSys::IModifierData*>(this)); }

void IAbstractRenderableModifier::TakeAsInput() {
  m_bDrawsItself = false;
  m_IsInput.SetValue(true);
  if (m_pRenderable) m_pRenderable->SetIsInput(true);
}

void IAbstractRenderableModifier::ReleaseAsInput() {
  m_bDrawsItself = true;
  m_IsInput.SetValue(false);
  if (m_pRenderable) m_pRenderable->SetIsInput(false);
}

bool IAbstractRenderableModifier::IsAlive(const Morvek::DemoSys::IModifierData* pData) {
  return pData && LiveModifiers().count(pData) != 0;
}

}  // namespace vantor
