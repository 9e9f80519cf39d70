#include "plugins/postfx/FXParameterHost.h"

#include <d3dx9.h>

#include "demosys/MVController.h"
#include "demosys/MVParam.h"
#include "engine/fx/FXMaterial.h"
#include "engine/fx/FXParameter.h"
#include "plugins/postfx/FXParameterPanel.h"

using Morvek::Common::CMVSmartPtr;
using Morvek::Data::CMVString;
using Morvek::DemoSys::CMVParam;

CFXParameterHost::CFXParameterHost(TextureName eTextureName)
    : m_pCurrentCallback(nullptr), m_eTextureName(eTextureName) {}

// The container lists parameters it does not own.
CFXParameterHost::~CFXParameterHost() { m_FXParameters.GetParameters().clear(); }

void CFXParameterHost::ClearFXParameters() {
  // The effect's own parameters die with their effect: a controller must not keep one.
  for (CMVParam* pParam : m_FXParameters.GetParameters()) {
    if (!pParam || !pParam->m_pController) continue;
    pParam->m_pController->Attach(nullptr);
    pParam->m_pController = nullptr;
  }
  m_FXParameters.GetParameters().clear();
}

void CFXParameterHost::ListMaterial(vantor::fx::FXMaterial* pMaterial) {
  Morvek::Data::CMVArray<vantor::fx::Technique>& CTechniques = pMaterial->GetTechniques();
  if (!CTechniques.empty()) {
    // Names of an earlier material under keys not reused stay, as the editor has always
    // listed them; choosing such an index selects nothing.
    for (unsigned int i = 0; i < CTechniques.Size(); ++i)
      m_Techniques.AddName(static_cast<int>(i), CMVString(CTechniques[i].m_Desc.Name ? CTechniques[i].m_Desc.Name : ""));
    m_pTechniquesParam = CMVSmartPtr<CMVParam>(
        new CMVParam(&m_Techniques, "techniques", postfxpanel::Callback(this, &CFXParameterHost::OnTechniqueChanged)));
    m_FXParameters.GetParameters().push_back(m_pTechniquesParam.Get());
  }
  for (unsigned int i = 0; i < pMaterial->GetParameters().Size(); ++i) {
    vantor::fx::FXParameter* pParameter = pMaterial->GetParameters()[i].Get();
    if (!pParameter) continue;
    const bool bImage = pParameter->GetClass() == D3DXPC_OBJECT && vantor::fx::IsTextureType(pParameter->GetType()) &&
                        dynamic_cast<vantor::fx::TextureFXParameter*>(pParameter) &&
                        !(CMVString(pParameter->GetName()) == "INPUT_TEXTURE");
    m_FXParameters.GetParameters().push_back(bImage ? MakeTextureParam(pParameter) : pParameter);
  }
}

CMVParam* CFXParameterHost::MakeTextureParam(vantor::fx::FXParameter* pParameter) {
  vantor::fx::TextureFXParameter* pTexture = static_cast<vantor::fx::TextureFXParameter*>(pParameter);
  Morvek::Data::CMVFileName* pValue = m_eTextureName == TextureName::Current
                                          ? new Morvek::Data::CMVFileName(*pTexture->m_pCTextureName)
                                          : new Morvek::Data::CMVFileName();
  m_TextureValues.push_back(CMVSmartPtr<Morvek::Data::IObject>(pValue));
  CMethodPtrEx<CFXParameterHost>* pCallback =
      new CMethodPtrEx<CFXParameterHost>(this, &CFXParameterHost::OnTextureNameChanged);
  CMVParam* pParam = new CMVParam(pValue, pParameter->GetName(), pCallback, postfxpanel::kImageFilter);
  m_TextureParams.push_back(CMVSmartPtr<CMVParam>(pParam));
  m_CallbackToParam[pCallback] = pParam;
  m_ParamToFXParameter[pParam] = pParameter;
  return pParam;
}

void CFXParameterHost::OnTextureNameChanged() {
  auto itParam = m_CallbackToParam.Find(m_pCurrentCallback);
  if (itParam == m_CallbackToParam.End() || !itParam->value) return;
  CMVParam* pParam = itParam->value;
  auto itParameter = m_ParamToFXParameter.Find(pParam);
  if (itParameter == m_ParamToFXParameter.End()) return;
  vantor::fx::TextureFXParameter* pTexture = dynamic_cast<vantor::fx::TextureFXParameter*>(itParameter->value);
  if (!pTexture) return;
  *pTexture->m_pCTextureName = CMVString(pParam->m_pValue->ToString());
  pTexture->LoadTexture();
}
