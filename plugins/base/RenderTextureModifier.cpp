#include "plugins/base/RenderTextureModifier.h"

#include "engine/core/RenderTarget.h"
#include "plugins/base/AbstractRenderableModifier.h"

CRenderTextureModifier::CRenderTextureModifier(Morvek::DemoSys::IEntityFactory* pFactory)
    : CMVModifier<CRenderTextureModifier>(pFactory), m_pTarget(nullptr), m_pInputRenderable(nullptr), m_bEnabled(true) {}

CRenderTextureModifier::~CRenderTextureModifier() {}

bool CRenderTextureModifier::Execute(const int*) { return true; }

const Morvek::Data::CMVString* CRenderTextureModifier::GetTypeName() {
  static const Morvek::Data::CMVString s_CTypeName("RenderTexture");
  return &s_CTypeName;
}

void CRenderTextureModifier::SetInput(unsigned int uIndex, Morvek::DemoSys::IModifierData* pData) {
  CMVModifier<CRenderTextureModifier>::SetInput(uIndex, pData);
}

void CRenderTextureModifier::SetEnabled(bool bOn) { m_bEnabled = bOn; }
void CRenderTextureModifier::OnTargetParamChanged() {}
void CRenderTextureModifier::OnClearColorChanged() {}
void CRenderTextureModifier::CreateTarget() {}
bool CRenderTextureModifier::IsAlive(const CRenderTextureModifier*) { return false; }
unsigned int CRenderTextureModifier::GetCounter() { return 0; }
vantor::IAbstractRenderableModifier* CRenderTextureModifier::LiveInput() { return nullptr; }
void CRenderTextureModifier::UndoRedirection() {}
