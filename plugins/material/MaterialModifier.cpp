#include "plugins/material/MaterialModifier.h"

#include "demosys/MVParam.h"
#include "engine/core/Material.h"
#include "engine/core/Texture.h"
#include "engine/scene/Scene.h"
#include "framework/common/MVException.h"
#include "framework/common/MVMethodPtr.h"
#include "plugins/base/EffectModifier.h"
#include "plugins/material/TextureModifier.h"

using Morvek::Common::CMVMethodPtr;
using Morvek::Data::CMVString;
using Morvek::DemoSys::CMVGizmo;
using Morvek::DemoSys::CMVParam;

namespace {

typedef CMVMethodPtr<CMaterialModifier> Callback;

const char kImageFilter[] = "JPG Files (*.jpg)|*.jpg|Bitmap Files (*.bmp)|*.bmp";
const char kCubeFilter[] = "Cubemap files (*.dds)|*.dds";
const char kBoolRange[] = "true,false";
// Registered by the shader manager; the bump passes look up normals in it.
const char kNormalizationCube[] = "VanTorNormalizationCuBemap";

enum { kAmbient = 0, kDiffuseSlot = 1, kBumpSlot = 2, kReflectionSlot = 3, kSpecularSlot = 4, kAlphaSlot = 6 };

// The lighting mode as a bit set.
enum { kD = 1, kB = 2, kR = 4 };

const CMVString& Normalization() {
  static const CMVString s_CName(kNormalizationCube);
  return s_CName;
}

bool ShaderIs(vantor::ShaderStage* pStage, const char* pszName) {
  return *pStage->GetVertexShaderName() == pszName;
}

int ModeOf(bool bDiffuse, bool bBump, bool bReflection) {
  return (bDiffuse ? kD : 0) | (bBump ? kB : 0) | (bReflection ? kR : 0);
}

// What a layer of a mode's main stage carries. The specular normals layer holds the
// normalization cube with specular on and no texture without.
enum Layer { kNoLayer, kDiffuseMap, kBumpMap, kReflectionMap, kNormals, kSpecularNormals };

// Each lighting mode with a main stage: the stage's slot, its four layers, and its vertex
// shader without and with specular. Mode D has none: its stage keeps the shader it has.
struct ModeLayout {
  int iMode;
  int iSlot;
  Layer aeLayers[4];
  const char* pszShader;
  const char* pszSpecularShader;
};

const ModeLayout kModeLayouts[] = {
    {kD, kDiffuseSlot, {kDiffuseMap, kNoLayer, kNoLayer, kNoLayer}, nullptr, nullptr},
    {kD | kB, kBumpSlot, {kDiffuseMap, kBumpMap, kNormals, kSpecularNormals}, "bump_diffuse.vsh",
     "bump_diffuse_specular.vsh"},
    {kD | kR, kReflectionSlot, {kDiffuseMap, kReflectionMap, kNoLayer, kNoLayer}, "envmap_diffuse.vsh",
     "envmap_diffuse.vsh"},
    {kD | kB | kR, kBumpSlot, {kReflectionMap, kBumpMap, kNormals, kDiffuseMap}, "fake_bump_env_diffuse.vsh",
     "fake_bump_env_diffuse.vsh"},
    {kB, kBumpSlot, {kBumpMap, kNormals, kNoLayer, kNoLayer}, "bump.vsh", "bump_specular.vsh"},
    {kR, kReflectionSlot, {kReflectionMap, kNoLayer, kNoLayer, kNoLayer}, "envmap.vsh", "envmap.vsh"},
    {kB | kR, kBumpSlot, {kBumpMap, kNormals, kNormals, kReflectionMap}, "bump_env.vsh", "bump_env.vsh"},
};
// Every mode but "no lighting" (0) has a main stage.
static_assert(sizeof kModeLayouts / sizeof kModeLayouts[0] == 7, "one layout per lighting mode");

// Null for a mode without a main stage.
const ModeLayout* LayoutOf(int iMode) {
  for (const ModeLayout& rLayout : kModeLayouts)
    if (rLayout.iMode == iMode) return &rLayout;
  return nullptr;
}

// The modifier's three map names, which the map layers carry.
struct MapNames {
  CMVString& rDiffuse;
  CMVString& rBump;
  CMVString& rReflection;
};

CMVString* MapOf(Layer eLayer, const MapNames& rMaps) {
  switch (eLayer) {
    case kDiffuseMap: return &rMaps.rDiffuse;
    case kBumpMap: return &rMaps.rBump;
    case kReflectionMap: return &rMaps.rReflection;
    default: return nullptr;
  }
}

// The name a layer is given, null for a layer left as it is.
const CMVString* LayerName(Layer eLayer, const MapNames& rMaps, bool bSpecular) {
  static const CMVString s_CEmpty;
  if (eLayer == kNormals) return &Normalization();
  if (eLayer == kSpecularNormals) return bSpecular ? &Normalization() : &s_CEmpty;
  return MapOf(eLayer, rMaps);
}

}  // namespace

CMaterialModifier::CMaterialModifier(Morvek::DemoSys::IEntityFactory* pFactory)
    : Morvek::DemoSys::CMVModifier<CMaterialModifier>(pFactory),
      m_pMaterial(nullptr),
      m_pReplacement(nullptr),
      m_CSpecularEnable(false),
      m_CMixAmount(0.0f),
      m_CBumpScale(0.0f),
      m_CDiffuseEnabled(false),
      m_CBumpEnabled(false),
      m_CReflectionEnabled(false),
      m_CAlphaEnabled(false),
      m_bPrevDiffuse(false),
      m_bPrevBump(false),
      m_bPrevReflection(false),
      m_bPrevAlpha(false),
      m_pDiffuseData(nullptr),
      m_pBumpData(nullptr),
      m_pReflectionData(nullptr),
      m_pAlphaData(nullptr) {
  for (int i = 0; i < 2; ++i) {
    m_CInputs.push_back(nullptr);
    m_CInputTypes.push_back(new Morvek::DemoSys::CMVModifierDataType<vantor::Material>());
  }

  TextureModifierData** ppData[] = {&m_pDiffuseData, &m_pBumpData, &m_pReflectionData, &m_pAlphaData};
  const int kKinds[] = {1, 2, 3, 6};
  for (int i = 0; i < 4; ++i) {
    *ppData[i] = new TextureModifierData(this);
    (*ppData[i])->SetKind(kKinds[i]);
    (*ppData[i])->SetProducer(this);
    m_COutputs.push_back(*ppData[i]);
  }

  FillBlendEnums(&m_CSourceBlend, &m_CDestBlend, &m_CBlendOp);

  CMVGizmo* pGeneral = new CMVGizmo("General");
  m_CParamBlock.Append(pGeneral);
  pGeneral->Append(new CMVParam(&m_CName, "Name"));
  pGeneral->Append(new CMVParam(&m_CAmbient, "Ambient Color", new Callback(this, &CMaterialModifier::ApplyColours)));
  pGeneral->Append(new CMVParam(&m_CDiffuse, "Diffuse Color", new Callback(this, &CMaterialModifier::ApplyColours)));
  pGeneral->Append(new CMVParam(&m_CSpecular, "Specular Color", new Callback(this, &CMaterialModifier::ApplyColours)));
  pGeneral->Append(new CMVParam(&m_CEmissive, "Emissive Color", new Callback(this, &CMaterialModifier::ApplyColours)));
  pGeneral->Append(
      new CMVParam(&m_CSpecularEnable, "Specular Enable", new Callback(this, &CMaterialModifier::Rebuild), kBoolRange));

  CMVGizmo* pSpecial = new CMVGizmo("Special");
  m_CParamBlock.Append(pSpecial);
  pSpecial->Append(new CMVParam(&m_CMixAmount, "Reflection-Diffuse-Mix-Amount",
                                new Callback(this, &CMaterialModifier::ApplySpecial), "[0.0,1.0]"));
  pSpecial->Append(
      new CMVParam(&m_CBumpScale, "Bump Scale", new Callback(this, &CMaterialModifier::ApplySpecial), "[0.0,10.0]"));

  m_CParamBlock.Append(new CMVGizmo("Filtering"));

  struct PassRow {
    const char* pszGroup;
    CMVString* pMap;
    const char* pszMap;
    const char* pszFilter;
    Morvek::Data::CMVObject<bool, bool>* pEnabled;
    const char* pszEnabled;
  };
  const PassRow kPasses[] = {
      {"Diffuse Pass", &m_CDiffuseMap, "Diffusemap", kImageFilter, &m_CDiffuseEnabled, "Diffuse Enabled"},
      {"Bump Pass", &m_CBumpMap, "Bumpmap", kImageFilter, &m_CBumpEnabled, "Bump Enabled"},
      {"Reflection Pass", &m_CReflectionMap, "Reflectionmap", kCubeFilter, &m_CReflectionEnabled, "Reflection Enabled"},
      {"Alpha Pass", &m_CAlphaMap, "Alphamap", kImageFilter, &m_CAlphaEnabled, "Alpha Enabled"},
  };
  for (const PassRow& r : kPasses) {
    CMVGizmo* pPass = new CMVGizmo(r.pszGroup);
    m_CParamBlock.Append(pPass);
    pPass->Append(new CMVParam(r.pMap, r.pszMap, new Callback(this, &CMaterialModifier::ApplyMaps), r.pszFilter));
    pPass->Append(new CMVParam(r.pEnabled, r.pszEnabled, new Callback(this, &CMaterialModifier::Rebuild), kBoolRange));
  }

  CMVGizmo* pBlending = new CMVGizmo("Alpha Blending");
  m_CParamBlock.Append(pBlending);
  pBlending->Append(new CMVParam(&m_CSourceBlend, "Source blend mode", new Callback(this, &CMaterialModifier::ApplyBlend)));
  pBlending->Append(new CMVParam(&m_CDestBlend, "Dest blend mode", new Callback(this, &CMaterialModifier::ApplyBlend)));
  pBlending->Append(new CMVParam(&m_CBlendOp, "Blend operation", new Callback(this, &CMaterialModifier::ApplyBlend)));
}

CMaterialModifier::~CMaterialModifier() {
  delete m_pDiffuseData;
  delete m_pBumpData;
  delete m_pReflectionData;
  delete m_pAlphaData;
}

const CMVString* CMaterialModifier::GetTypeName() {
  static const CMVString s_CTypeName("Scene Part\\Material");
  return &s_CTypeName;
}

bool CMaterialModifier::Execute(const int*) { return true; }

namespace {

// The outputs before the appended materials: the four texture data.
const unsigned int kTextureDataOutputs = 4;

Morvek::DemoSys::IModifierData* AsData(vantor::Material* pMaterial) {
  return static_cast<Morvek::DemoSys::CMVModifierData<vantor::Material>*>(pMaterial);
}

}  // namespace

void CMaterialModifier::LetGoOf(const std::function<bool(Morvek::DemoSys::IModifierData*)>& Goes) {
  if (m_pMaterial && Goes(AsData(m_pMaterial))) m_pMaterial = nullptr;
  unsigned int uKept = kTextureDataOutputs;
  for (unsigned int i = kTextureDataOutputs; i < m_COutputs.Size(); ++i)
    if (!Goes(m_COutputs[i])) m_COutputs[uKept++] = m_COutputs[i];
  m_COutputs.resize(uKept);
}

void CMaterialModifier::SetInput(unsigned int uIndex, Morvek::DemoSys::IModifierData* pData) {
  Morvek::DemoSys::CMVModifier<CMaterialModifier>::SetInput(uIndex, pData);
  if (!pData) return;
  vantor::Material* pMaterial = dynamic_cast<vantor::Material*>(pData);
  if (!pMaterial) return;
  if (uIndex == 0) {
    m_pMaterial = pMaterial;
    m_CName = *pMaterial->GetName();
    m_COutputs.push_back(AsData(pMaterial));
    m_CAmbient = pMaterial->m_CAmbient;
    m_CDiffuse = pMaterial->m_CDiffuse;
    m_CSpecular = pMaterial->m_CSpecular;
    m_CEmissive = pMaterial->m_CEmissive;
    m_CBumpScale.SetValue(pMaterial->GetBumpScale());
    m_bPrevDiffuse = m_bPrevBump = m_bPrevReflection = m_bPrevAlpha = false;
    m_CDiffuseMap = "";
    m_CBumpMap = "";
    m_CReflectionMap = "";
    m_CAlphaMap = "";
    SyncFromMaterial();
    PublishNames();
  } else if (uIndex == 1) {
    m_pReplacement = pMaterial;
    if (!EditedMaterial())
      throw Morvek::Data::Exceptions::CMVException("Cannot override material on slot 0 as there is no connection on slot 0");
    if (!m_pMaterial->m_pScene)
      throw Morvek::Data::Exceptions::CMVException("The material to be replaced does not seem to belong to any scene.");
    m_pMaterial->m_pScene->ReplaceMaterial(m_pMaterial, m_pReplacement);
  }
}

void CMaterialModifier::OnTextureChanged(const CMVString& CName, int iKind) {
  switch (iKind) {
    case 1: m_CDiffuseMap = CName; break;
    case 2: m_CBumpMap = CName; break;
    case 3: m_CReflectionMap = CName; break;
    case 6: m_CAlphaMap = CName; break;
    default: break;
  }
  // A name that cannot be loaded does not stay behind: ApplyMaps puts the maps in use back.
  ApplyMaps();
  SyncFromMaterial();
}

void CMaterialModifier::SyncFromMaterial() {
  if (!EditedMaterial()) return;
  vantor::ShaderStage* pBump = m_pMaterial->GetStage(kBumpSlot);
  vantor::ShaderStage* pReflection = m_pMaterial->GetStage(kReflectionSlot);
  bool bDiffuse = m_pMaterial->GetStage(kDiffuseSlot) != nullptr;
  bool bReflection = pReflection != nullptr;
  const bool bBump = pBump != nullptr;
  const bool bAlpha = m_pMaterial->GetStage(kAlphaSlot) != nullptr;
  // The diffuse reflection pass lives in s3 alone (mode D + R has no s1): its shader is what
  // marks the material as diffuse.
  if (pReflection && ShaderIs(pReflection, "envmap_diffuse.vsh")) bDiffuse = true;
  if (pBump) {
    if (ShaderIs(pBump, "bump_env.vsh")) bReflection = true;
    if (ShaderIs(pBump, "bump_diffuse.vsh") || ShaderIs(pBump, "bump_diffuse_specular.vsh")) bDiffuse = true;
    if (ShaderIs(pBump, "fake_bump_env_diffuse.vsh")) bDiffuse = bReflection = true;
  }
  m_CDiffuseEnabled.SetValue(bDiffuse);
  m_CReflectionEnabled.SetValue(bReflection);
  m_CBumpEnabled.SetValue(bBump);
  m_CAlphaEnabled.SetValue(bAlpha);
  m_CSpecularEnable.SetValue(m_pMaterial->GetSpecularEnable());
  Rebuild();
}

int CMaterialModifier::MainSlot() const {
  const ModeLayout* pLayout =
      LayoutOf(ModeOf(m_CDiffuseEnabled.GetValue(), m_CBumpEnabled.GetValue(), m_CReflectionEnabled.GetValue()));
  return pLayout ? pLayout->iSlot : -1;
}

// The map layers of the mode's main stage name the maps in use.
void CMaterialModifier::ReadMapsBack(vantor::ShaderStage* pMain, int iMode) {
  const ModeLayout* pLayout = LayoutOf(iMode);
  if (!pLayout) return;
  const MapNames CMaps{m_CDiffuseMap, m_CBumpMap, m_CReflectionMap};
  for (int i = 0; i < 4; ++i)
    if (CMVString* pMap = MapOf(pLayout->aeLayers[i], CMaps)) *pMap = pMain->GetTextureName(i);
}

void CMaterialModifier::RemoveStage(int iSlot) {
  if (m_pMaterial->GetStage(iSlot)) m_pMaterial->SetStage(iSlot, nullptr);
}

void CMaterialModifier::Rebuild() {
  if (!EditedMaterial()) return;
  const bool S = m_CSpecularEnable.GetValue();
  const int iMode = ModeOf(m_CDiffuseEnabled.GetValue(), m_CBumpEnabled.GetValue(), m_CReflectionEnabled.GetValue());
  const CMVString& N = Normalization();

  // Stages of the previous mode that this mode has no use for.
  auto Drop = [this](bool& bPrevious, int iSlot) {
    if (!bPrevious) return;
    RemoveStage(iSlot);
    bPrevious = false;
  };
  const bool bHasD = (iMode & kD) != 0, bHasB = (iMode & kB) != 0, bHasR = (iMode & kR) != 0;
  if (iMode == kD) {
    Drop(m_bPrevBump, kBumpSlot);
    Drop(m_bPrevReflection, kReflectionSlot);
  } else {
    if (!bHasD) Drop(m_bPrevDiffuse, kDiffuseSlot);
    // With bump the bump stage carries the reflection; s3 serves reflection without bump.
    if (bHasB) Drop(m_bPrevReflection, kReflectionSlot);
    if (!bHasB && bHasR) Drop(m_bPrevBump, kBumpSlot);
  }

  // The ambient stage: mode D draws without it.
  if (iMode == kD) {
    RemoveStage(kAmbient);
  } else if (!m_pMaterial->GetStage(kAmbient)) {
    vantor::ShaderStage* pAmbient = new vantor::ShaderStage();
    pAmbient->SetVertexShader("ambient.vsh");
    m_pMaterial->SetStage(kAmbient, pAmbient);
  }

  // The main stage: built with the layout of the mode, or the maps read back from it.
  const ModeLayout* pLayout = LayoutOf(iMode);
  const int iMain = MainSlot();
  vantor::ShaderStage* pMain = iMain >= 0 ? m_pMaterial->GetStage(iMain) : nullptr;
  if (pLayout) {
    const MapNames CMaps{m_CDiffuseMap, m_CBumpMap, m_CReflectionMap};
    if (!pMain) {
      pMain = new vantor::ShaderStage();
      for (int i = 0; i < 4; ++i)
        if (const CMVString* pName = LayerName(pLayout->aeLayers[i], CMaps, S)) pMain->SetTexture(i, *pName);
      m_pMaterial->SetStage(iMain, pMain);
    } else {
      ReadMapsBack(pMain, iMode);
      // The specular normals follow the specular switch also on a stage that exists.
      for (int i = 0; i < 4; ++i)
        if (pLayout->aeLayers[i] == kSpecularNormals) pMain->SetTexture(i, *LayerName(kSpecularNormals, CMaps, S));
    }
    const char* pszShader = S ? pLayout->pszSpecularShader : pLayout->pszShader;
    if (pszShader) pMain->SetVertexShader(pszShader);
  }

  // The specular stage.
  if (iMode == kD) {
    if (!S)
      RemoveStage(kSpecularSlot);
    else if (!m_pMaterial->GetStage(kSpecularSlot)) {
      vantor::ShaderStage* pSpecular = new vantor::ShaderStage();
      pSpecular->SetVertexShader("specular.vsh");
      m_pMaterial->SetStage(kSpecularSlot, pSpecular);
    }
  } else if (bHasR) {
    const bool bBumped = bHasB;
    if (!S) {
      RemoveStage(kSpecularSlot);
    } else {
      vantor::ShaderStage* pSpecular = m_pMaterial->GetStage(kSpecularSlot);
      if (!pSpecular) {
        pSpecular = new vantor::ShaderStage();
        if (bBumped) {
          pSpecular->SetTexture(0, m_CBumpMap);
          pSpecular->SetTexture(1, N);
          pSpecular->SetTexture(2, N);
        }
        m_pMaterial->SetStage(kSpecularSlot, pSpecular);
      }
      pSpecular->SetVertexShader(bBumped ? "bump_specular.vsh" : "specular.vsh");
    }
  }

  // The reflection modes show the main stage's mix.
  if (bHasR && pMain) m_CMixAmount.SetValue(pMain->GetMixAmount());

  // The next mode change compares against this one.
  m_bPrevDiffuse = bHasD;
  m_bPrevBump = bHasB;
  m_bPrevReflection = bHasR;
  m_bPrevAlpha = m_CAlphaEnabled.GetValue();
}

void CMaterialModifier::ApplyMaps() {
  if (!EditedMaterial()) return;
  const bool D = m_CDiffuseEnabled.GetValue(), B = m_CBumpEnabled.GetValue(), R = m_CReflectionEnabled.GetValue();
  vantor::TextureManager* pTextures = vantor::TextureManager::GetInstance();
  // An empty name stands for "no map yet"; there is nothing to load for it.
  auto Load = [pTextures](const CMVString& CName) {
    if (CName.IsEmpty()) return;
    if (!pTextures->IsRegistered(CName)) pTextures->Create(CName);
    if (vantor::Ressource* pTexture = pTextures->Get(CName)) pTexture->Load();
  };
  const int iMode = ModeOf(D, B, R);
  const int iMain = MainSlot();
  vantor::ShaderStage* pMain = iMain >= 0 ? m_pMaterial->GetStage(iMain) : nullptr;
  try {
    if (D) Load(m_CDiffuseMap);
    if (B) Load(m_CBumpMap);
    if (R) Load(m_CReflectionMap);
  } catch (...) {
    // Nothing was put into the stages yet, so they still draw the textures they had: the map
    // names go back to those, and the parameters show what is in use.
    try {
      if (pMain) ReadMapsBack(pMain, iMode);
    } catch (...) {
      // A stage without the layer: the names the texture data last carried instead.
      pMain = nullptr;
    }
    if (!pMain) {
      m_CDiffuseMap = m_pDiffuseData->GetTextureName();
      m_CBumpMap = m_pBumpData->GetTextureName();
      m_CReflectionMap = m_pReflectionData->GetTextureName();
    }
    PublishNames();
    throw;
  }

  // The maps and the normalization cube go into the main stage; the specular normals stay as
  // the stage has them.
  const ModeLayout* pLayout = LayoutOf(iMode);
  if (pMain && pLayout) {
    const MapNames CMaps{m_CDiffuseMap, m_CBumpMap, m_CReflectionMap};
    for (int i = 0; i < 4; ++i) {
      if (pLayout->aeLayers[i] == kSpecularNormals) continue;
      if (const CMVString* pName = LayerName(pLayout->aeLayers[i], CMaps, false)) pMain->SetTexture(i, *pName);
    }
  }
  PublishNames();
}

void CMaterialModifier::PublishNames() {
  m_pDiffuseData->SetTextureName(m_CDiffuseMap);
  m_pBumpData->SetTextureName(m_CBumpMap);
  m_pAlphaData->SetTextureName(m_CAlphaMap);
  m_pReflectionData->SetTextureName(m_CReflectionMap);
}

void CMaterialModifier::ApplyColours() {
  if (!EditedMaterial()) return;
  m_pMaterial->SetAmbient(m_CAmbient);
  m_pMaterial->SetDiffuse(m_CDiffuse);
  m_pMaterial->SetSpecular(m_CSpecular);
  m_pMaterial->SetEmissive(m_CEmissive);
}

void CMaterialModifier::ApplySpecial() {
  if (!EditedMaterial()) return;
  m_pMaterial->SetBumpScale(m_CBumpScale.GetValue());
  vantor::ShaderStage* pStage = m_pMaterial->GetStage(kReflectionSlot);
  if (!pStage) pStage = m_pMaterial->GetStage(kBumpSlot);
  if (pStage) pStage->SetMixAmount(m_CMixAmount.GetValue());
}

void CMaterialModifier::ApplyBlend() {
  if (!EditedMaterial()) return;
  m_pMaterial->SetBlendMode(static_cast<DWORD>(m_CBlendOp.GetValue()), static_cast<DWORD>(m_CSourceBlend.GetValue()),
                            static_cast<DWORD>(m_CDestBlend.GetValue()));
}
