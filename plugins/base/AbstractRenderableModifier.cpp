/*
 * Switches a modifier between drawing itself and serving as another's input. Flag, parameter and
 * drawable change together; a drawable has to be set before TakeAsInput to be told.
 */
#include "plugins/base/AbstractRenderableModifier.h"

namespace vantor {

IAbstractRenderableModifier::IAbstractRenderableModifier() : m_pRenderable(nullptr), m_bDrawsItself(true) {
  m_IsInput.SetValue(false);
}

IAbstractRenderableModifier::~IAbstractRenderableModifier() {}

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

}  // namespace vantor
