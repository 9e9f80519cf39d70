#include "plugins/base/AbstractRenderableModifier.h"

#include <unordered_set>

namespace vantor {

namespace {

std::unordered_set<const IAbstractRenderableModifier*>& LiveModifiers() {
  static std::unordered_set<const IAbstractRenderableModifier*> s_CLive;
  return s_CLive;
}

}  // namespace

IAbstractRenderableModifier::IAbstractRenderableModifier() : m_pRenderable(nullptr), m_bDrawsItself(true) {
  m_IsInput.SetValue(false);
  LiveModifiers().insert(this);
}

IAbstractRenderableModifier::~IAbstractRenderableModifier() { LiveModifiers().erase(this); }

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

bool IAbstractRenderableModifier::IsAlive(const IAbstractRenderableModifier* pModifier) {
  return pModifier && LiveModifiers().count(pModifier) != 0;
}

}  // namespace vantor
