/*
 * Routes a new texture name from a parameter to the material that uses it, and sets how that
 * texture is sampled. The name goes through CTextureModifier::SetTexture to the connected
 * TextureModifierData, which reports it with its kind to the owning material modifier and then
 * keeps it. Filters take another path: ApplyFilters looks up the texture registered under the
 * role's current name and writes to it directly, without telling the material modifier. Both paths
 * start from m_pData, which SetInput sets.
 */
#include "plugins/material/TextureModifier.h"

#include <d3d9.h>

#include "demosys/MVParam.h"
#include "engine/core/Texture.h"
#include "framework/common/MVException.h"
#include "framework/common/MVMethodPtr.h"
#include "plugins/material/MaterialModifier.h"

using Morvek::Common::CMVMethodPtr;
using Morvek::Data::CMVString;
using Morvek::DemoSys::CMVGizmo;
using Morvek::DemoSys::CMVParam;

namespace {

typedef CMVMethodPtr<CTextureModifier> Callback;

// The index of each name is its D3DTEXTUREFILTERTYPE value (none 0, point 1, linear 2, anisotropic
// 3), so ApplyFilters can cast the chosen value directly. Reordering the names would select the
// wrong filters.
const char* const kFilterNames[] = {"Disable", "Point", "Linear", "Anisotropic"};

}  // namespace

// Kind 0 is not a role that CTextureModifier::SetInput accepts, so SetKind has to be called before
// the data is connected there.
TextureModifierData::TextureModifierData(CMaterialModifier* pOwner) : m_iKind(0), m_pOwner(pOwner) {}

TextureModifierData::~TextureModifierData() {}

void TextureModifierData::SetTexture(const CMVString& CName) {
  if (m_pOwner) m_pOwner->OnTextureChanged(CName, m_iKind);
  m_CTextureName = CName;
}

CTextureModifier::CTextureModifier(Morvek::DemoSys::IEntityFactory* pFactory)
    : Morvek::DemoSys::CMVModifier<CTextureModifier>(pFactory),
      m_pData(nullptr),
      m_CCurrentlyLoaded("<none>"),
      m_CType("None") {
  m_CInputs.push_back(nullptr);
  m_CInputTypes.push_back(new Morvek::DemoSys::CMVModifierDataType<TextureModifierData>());

  for (int i = 0; i < 4; ++i) m_CMinFilter.AddName(i, kFilterNames[i]);
  // Copied after the names are added and before the defaults are chosen, so all three parameters
  // offer the same four entries.
  m_CMagFilter = m_CMinFilter;
  m_CMipFilter = m_CMinFilter;
  m_CMinFilter.SetValue(D3DTEXF_ANISOTROPIC);
  m_CMagFilter.SetValue(D3DTEXF_LINEAR);
  m_CMipFilter.SetValue(D3DTEXF_LINEAR);

  CMVGizmo* pGeneral = new CMVGizmo("General");
  m_CParamBlock.Append(pGeneral);
  pGeneral->Append(new CMVParam(&m_CName, "Name", new Callback(this, &CTextureModifier::OnNameChanged)));
  pGeneral->Append(new CMVParam(&m_CCurrentlyLoaded, "Currently loaded"));
  pGeneral->Append(new CMVParam(&m_CType, "Type"));
  pGeneral->Append(new CMVParam(&m_CHack, "HACK HACK", new Callback(this, &CTextureModifier::OnHackChanged)));

  CMVGizmo* pFiltering = new CMVGizmo("Filtering");
  m_CParamBlock.Append(pFiltering);
  pFiltering->Append(new CMVParam(&m_CMinFilter, "Minifying Filter", new Callback(this, &CTextureModifier::ApplyFilters)));
  pFiltering->Append(new CMVParam(&m_CMagFilter, "Magnifying Filter", new Callback(this, &CTextureModifier::ApplyFilters)));
  pFiltering->Append(new CMVParam(&m_CMipFilter, "Mipmap Filter", new Callback(this, &CTextureModifier::ApplyFilters)));
}

CTextureModifier::~CTextureModifier() {}

const CMVString* CTextureModifier::GetTypeName() {
  static const CMVString s_CTypeName("Texture");
  return &s_CTypeName;
}

bool CTextureModifier::Execute(const int*) { return true; }

void CTextureModifier::SetInput(unsigned int uIndex, Morvek::DemoSys::IModifierData* pData) {
  Morvek::DemoSys::CMVModifier<CTextureModifier>::SetInput(uIndex, pData);
  m_pData = pData ? dynamic_cast<TextureModifierData*>(pData) : nullptr;
  if (!m_pData) {
    m_CType = "None";
    m_CCurrentlyLoaded = "<none>";
    // Null is a plain disconnect and returns quietly; data of another type throws, after the
    // display has been reset.
    if (pData) throw Morvek::Data::Exceptions::CMVException("Unknown texture type in texture modifier.");
    return;
  }
  m_CCurrentlyLoaded = m_pData->GetTextureName();
  switch (m_pData->GetKind()) {
    case 1: m_CType = "Diffuse Texture"; break;
    case 2: m_CType = "Bump Texture"; break;
    case 3: m_CType = "Env Texture"; break;
    case 6: m_CType = "Alpha Texture"; break;
    default: throw Morvek::Data::Exceptions::CMVException("Unknown texture type in texture modifier.");
  }
}

void CTextureModifier::OnNameChanged() { SetTexture(m_CName); }

void CTextureModifier::OnHackChanged() { SetTexture(m_CHack); }

void CTextureModifier::SetTexture(const CMVString& CName) {
  if (!m_pData) return;
  m_pData->SetTexture(CName);
  // Not reached when the owner throws, so the display keeps the name that the data still holds.
  m_CCurrentlyLoaded = m_pData->GetTextureName();
}

void CTextureModifier::ApplyFilters() {
  if (!m_pData || m_pData->GetTextureName().IsEmpty()) return;
  vantor::TextureManager* pTextures = vantor::TextureManager::GetInstance();
  // Get is called only for names the manager already has; a filter change for an unregistered
  // texture ends here.
  if (!pTextures->IsRegistered(m_pData->GetTextureName())) return;
  vantor::ITexture* pTexture = dynamic_cast<vantor::ITexture*>(pTextures->Get(m_pData->GetTextureName()));
  if (!pTexture) return;
  // A change to any one filter parameter writes all three filters.
  pTexture->SetMinFilter(static_cast<D3DTEXTUREFILTERTYPE>(m_CMinFilter.GetValue()));
  pTexture->SetMagFilter(static_cast<D3DTEXTUREFILTERTYPE>(m_CMagFilter.GetValue()));
  pTexture->SetMipFilter(static_cast<D3DTEXTUREFILTERTYPE>(m_CMipFilter.GetValue()));
}
