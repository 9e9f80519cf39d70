/*
 * Turns a surface description into Direct3D 9 state, sent through the Core's setters.
 * Material::Apply sets what the passes have in common (colours, specular, blend factors), while
 * the ApplyTextures, ApplyShaders and ApplyStageStates of one ShaderStage set up a single pass.
 * Layers are known by texture name; LoadTextures, run from Material::Load, turns the names into
 * the pointers ApplyTextures binds, so it has to run before drawing. The colour setters refresh
 * the D3DMATERIAL9 copy that Apply hands to the device; a direct write to a colour or to m_fPower
 * needs UpdateD3DMaterial afterwards.
 */
#include "engine/core/Material.h"

#include <atomic>
#include <string>

#include "engine/core/ShaderManager.h"
#include "engine/core/Texture.h"
#include "engine/core/mvcore.h"
#include "framework/common/MVException.h"
#include "framework/common/MVLog.h"

namespace vantor {

using Morvek::Data::CMVString;
using Morvek::Data::Exceptions::CMVException;
using Morvek::IO::MV_LOG_ERROR;
using Morvek::IO::MV_LOG_INFO;
using Morvek::IO::MVLogLine;
using Morvek::IO::MVLogText;

namespace {

// fetch_add returns the old value, so the first material gets 0 + 1 = 1 and 0 stays free for
// MadeBefore's null. Relaxed order is enough because only the number must be unique; no other data
// is published with it.
unsigned long long NextSerial() {
  static std::atomic<unsigned long long> s_ullMade{0};
  return s_ullMade.fetch_add(1, std::memory_order_relaxed) + 1;
}

// The cast gives null when the resource under this name is not a texture, so callers test the
// result.
ITexture* RegisteredTexture(const CMVString& CName) {
  return dynamic_cast<ITexture*>(TextureManager::GetInstance()->Get(CName));
}

}  // namespace

// ---------------------------------------------------------------- ShaderStage

ShaderStage::ShaderStage() : m_iLayerCount(0), m_fMixAmount(1.0f), m_bVertexShaderSet(false) {
  // ApplyTextures decides by these pointers whether to bind or unbind, so they must be null until
  // a texture is found.
  for (int i = 0; i < MAX_LAYERS; ++i) m_pTextures[i] = nullptr;
  SetDefaultStates();
}

ShaderStage::~ShaderStage() {}

void ShaderStage::SetDefaultStates() {
  for (int i = 0; i < MAX_LAYERS; ++i) {
    m_ColorStages[i] = {D3DTOP_DISABLE, D3DTA_DIFFUSE, D3DTA_TEXTURE};
    m_AlphaStages[i] = {D3DTOP_DISABLE, D3DTA_DIFFUSE, D3DTA_TEXTURE};
  }
  m_ColorStages[0] = {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE};
  // In stage 0 D3DTA_CURRENT yields the diffuse colour, so this too multiplies diffuse by texture.
  m_AlphaStages[0] = {D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_TEXTURE};
}

void ShaderStage::SetTexture(int iLayer, const CMVString& CName) {
  if (iLayer < 0 || iLayer >= MAX_LAYERS) return;
  m_CTextureNames[iLayer] = CName;
  // The count is the highest used layer plus one: setting layer 2 on an empty stage gives 3, with
  // layers 0 and 1 nameless and drawn without a texture.
  if (iLayer >= m_iLayerCount) m_iLayerCount = iLayer + 1;
  try {
    TextureManager* pManager = TextureManager::GetInstance();
    if (pManager->IsRegistered(CName)) m_pTextures[iLayer] = dynamic_cast<ITexture*>(pManager->Get(CName));
  } catch (...) {
    // The layer simply has no texture yet; LoadTextures fetches it later.
  }
}

CMVString ShaderStage::GetTextureName(int iLayer) const {
  // m_iLayerCount is public and may be set past the arrays, so MAX_LAYERS is tested as well.
  if (iLayer < 0 || iLayer >= m_iLayerCount || iLayer >= MAX_LAYERS)
    throw CMVException("[vantor][ShaderStage]: Layer to high or to low!");
  return m_CTextureNames[iLayer];
}

// Changes layer 0 only; the new entry reaches the device at the next ApplyStageStates.
void ShaderStage::SetAlphaOp(DWORD dwOperation, DWORD dwArg1, DWORD dwArg2) {
  m_AlphaStages[0] = {dwOperation, dwArg1, dwArg2};
}

void ShaderStage::SetVertexShader(const CMVString& CName) {
  m_CVertexShaderName = CName;
  // The flag, not the name, decides: ApplyShaders looks a shader up only when it is set, and
  // ApplyTextures then stops generating reflection coordinates for cube maps.
  m_bVertexShaderSet = true;
}

void ShaderStage::LoadTextures() {
  const int iCount = m_iLayerCount < MAX_LAYERS ? m_iLayerCount : MAX_LAYERS;
  for (int i = 0; i < iCount; ++i) {
    if (m_CTextureNames[i].Length() == 0) continue;
    ITexture* pTexture = RegisteredTexture(m_CTextureNames[i]);
    if (pTexture) pTexture->Load();
    // Stored even when null, so a name that no longer leads to a texture unbinds its layer instead
    // of leaving an old pointer in use.
    m_pTextures[i] = pTexture;
  }
}

void ShaderStage::ApplyTextures() {
  Core* pCore = Core::GetInstance();
  if (m_iLayerCount <= 0) {
    // Without layers, the texture of the previously drawn stage would otherwise stay bound.
    pCore->MVSetTexture(0, nullptr);
    return;
  }
  const int iCount = m_iLayerCount < MAX_LAYERS ? m_iLayerCount : MAX_LAYERS;
  for (int j = 0; j < iCount; ++j) {
    const DWORD dwStage = static_cast<DWORD>(j);
    if (ITexture* pTexture = m_pTextures[j]) {
      pCore->MVSetTexture(dwStage, pTexture->GetTexture());
      // Fixed function has no reflection coordinates of its own: a cube map without a
      // vertex shader is looked up by the camera-space reflection vector.
      const DWORD dwIndex =
          (pTexture->m_bCube && !m_bVertexShaderSet) ? (D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR | 1) : dwStage;
      // Set for every textured layer because an earlier cube map may have left generated
      // coordinates switched on here; a plain layer j reads coordinate set j.
      pCore->MVSetTextureStageState(dwStage, D3DTSS_TEXCOORDINDEX, dwIndex);
      pCore->MVSetSamplerState(dwStage, D3DSAMP_ADDRESSU, pTexture->m_AddressMode);
      pCore->MVSetSamplerState(dwStage, D3DSAMP_ADDRESSV, pTexture->m_AddressMode);
      pCore->MVSetSamplerState(dwStage, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
      pCore->MVSetSamplerState(dwStage, D3DSAMP_MINFILTER, pTexture->m_MinFilter);
      pCore->MVSetSamplerState(dwStage, D3DSAMP_MAGFILTER, pTexture->m_MagFilter);
      // Takes effect only where the texture's own filter is anisotropic.
      pCore->MVSetSamplerState(dwStage, D3DSAMP_MAXANISOTROPY, 4);
    } else {
      pCore->MVSetTexture(dwStage, nullptr);
    }
    pCore->MVSetTextureStageState(dwStage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  }
}

void ShaderStage::ApplyShaders() {
  Core* pCore = Core::GetInstance();
  Shader* pShader = nullptr;
  if (m_bVertexShaderSet) pShader = ShaderManager::GetShader(ShaderManager::GetShaderMap(), m_CVertexShaderName);
  // Both shaders come from one Shader entry. When none is named or found, null goes to both and
  // the pass runs in the fixed-function pipeline.
  pCore->MVSetVertexShader(pShader ? pShader->m_pVertexShader : nullptr);
  pCore->MVSetPixelShader(pShader ? pShader->m_pPixelShader : nullptr);
}

void ShaderStage::ApplyStageStates() {
  Core* pCore = Core::GetInstance();
  int iCount = m_iLayerCount < MAX_LAYERS ? m_iLayerCount : MAX_LAYERS;
  if (iCount < 0) iCount = 0;
  for (int j = 0; j < iCount; ++j) {
    const DWORD dwStage = static_cast<DWORD>(j);
    // The stored colour operation travels in the records but every used layer modulates.
    pCore->MVSetTextureStageState(dwStage, D3DTSS_COLOROP, D3DTOP_MODULATE);
    pCore->MVSetTextureStageState(dwStage, D3DTSS_COLORARG1, m_ColorStages[j].m_dwArg1);
    pCore->MVSetTextureStageState(dwStage, D3DTSS_COLORARG2, m_ColorStages[j].m_dwArg2);
    pCore->MVSetTextureStageState(dwStage, D3DTSS_ALPHAOP, m_AlphaStages[j].m_dwOperation);
    pCore->MVSetTextureStageState(dwStage, D3DTSS_ALPHAARG1, m_AlphaStages[j].m_dwArg1);
    pCore->MVSetTextureStageState(dwStage, D3DTSS_ALPHAARG2, m_AlphaStages[j].m_dwArg2);
  }
  // Direct3D stops combining at the first stage whose colour operation is disabled. With 2 layers,
  // stages 2 to 7 are switched off and unbound, so nothing of a previous pass with more layers
  // shows through.
  for (int j = iCount; j < MAX_LAYERS; ++j) {
    const DWORD dwStage = static_cast<DWORD>(j);
    pCore->MVSetTextureStageState(dwStage, D3DTSS_COLOROP, D3DTOP_DISABLE);
    pCore->MVSetTextureStageState(dwStage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    pCore->MVSetTexture(dwStage, nullptr);
  }
}

// Works on names only and leaves m_pTextures alone, so LoadTextures must follow before the merged
// picture is bound. Material::Deserialize calls it for slot 6; counts other than 1 and 2 change
// nothing.
void ShaderStage::BuildAlphaMap(const Color& CDiffuse) {
  if (m_iLayerCount == 1) {
    try {
      ITexture* pTexture = RegisteredTexture(m_CTextureNames[0]);
      // The one texture serves as both colour and alpha source.
      ITexture* pMerged = Texture::CreateAlphaMap(pTexture, pTexture, CDiffuse);
      if (pMerged) m_CTextureNames[0] = pMerged->GetName();
    } catch (...) {
      // A stage whose picture cannot be merged keeps drawing with the plain texture.
    }
  } else if (m_iLayerCount == 2) {
    ITexture* pDiffuseTexture = RegisteredTexture(m_CTextureNames[0]);
    ITexture* pAlphaTexture = RegisteredTexture(m_CTextureNames[1]);
    // Errors pass to the caller here, and as they come before any assignment both layers then stay
    // as they were.
    ITexture* pMerged = Texture::CreateAlphaMap(pDiffuseTexture, pAlphaTexture, CDiffuse);
    if (pMerged) m_CTextureNames[0] = pMerged->GetName();
    m_CTextureNames[1] = CMVString();
    m_iLayerCount = 1;
  }
}

// ---------------------------------------------------------------- Material

Material::Material(const CMVString& CName)
    : Ressource(CName),
      m_CDiffuse(0.0f, 0.0f, 0.0f, 0.0f),
      m_CAmbient(0.0f, 0.0f, 0.0f, 0.0f),
      m_CSpecular(0.0f, 0.0f, 0.0f, 0.0f),
      m_CEmissive(0.0f, 0.0f, 0.0f, 0.0f),
      m_fPower(0.0f),
      m_fAlpha(1.0f),
      m_BlendOp(D3DBLENDOP_ADD),
      m_SrcBlend(D3DBLEND_SRCALPHA),
      m_DestBlend(D3DBLEND_INVSRCALPHA),
      m_D3DMaterial(),
      m_bAlphaBlending(false),
      m_bSpecularEnable(false),
      m_bVertexColor(false),
      m_bNeedsTangents(false),
      m_fBumpScale(1.0f),
      m_pVertexDeclaration(nullptr),
      m_iKind(0),
      m_pScene(nullptr),
      m_ullSerial(NextSerial()) {
  // SetStage and Unload delete what the slots hold, so they must start as null.
  for (int i = 0; i < STAGES; ++i) m_pStages[i] = nullptr;
  UpdateD3DMaterial();
}

Material::~Material() { Material::Unload(); }

void Material::Load() {
  if (m_bLoaded) return;
  // Runs once per load: a stage put in after this needs its own LoadTextures call.
  for (ShaderStage* pStage : m_pStages)
    if (pStage) pStage->LoadTextures();
  m_bLoaded = true;
}

// The stages are not rebuilt by a later Load, which would then find only empty slots; they must be
// set or read again first.
void Material::Unload() {
  for (ShaderStage*& pStage : m_pStages) {
    delete pStage;
    pStage = nullptr;
  }
  m_bLoaded = false;
}

void Material::Apply() {
  Core* pCore = Core::GetInstance();
  if (m_bSpecularEnable) {
    pCore->MVSetRenderState(D3DRS_SPECULARENABLE, TRUE);
    const float afPower[4] = {m_fPower, m_fPower, m_fPower, m_fPower};
    // Programmable shaders do not see the device material, so the power goes to vertex constant
    // 15, repeated in all four components, and the specular colour to pixel constant 1.
    pCore->MVSetVSConstantFloat(15, afPower, 1);
    const float afSpecular[4] = {m_CSpecular.r, m_CSpecular.g, m_CSpecular.b, m_CSpecular.a};
    pCore->MVSetPSConstantFloat(1, afSpecular, 1);
  } else {
    pCore->MVSetRenderState(D3DRS_SPECULARENABLE, FALSE);
  }
  pCore->MVSetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
  pCore->MVSetRenderState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL);
  pCore->MVSetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
  pCore->MVSetRenderState(D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL);
  // Must follow the four lines above, as it replaces the material sources they set with the first
  // vertex colour.
  if (m_bVertexColor) {
    pCore->MVSetRenderState(D3DRS_COLORVERTEX, TRUE);
    pCore->MVSetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
    pCore->MVSetRenderState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR1);
    pCore->MVSetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_COLOR1);
    pCore->MVSetRenderState(D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_COLOR1);
  } else {
    pCore->MVSetRenderState(D3DRS_COLORVERTEX, FALSE);
  }
  if (pCore->GetDevice()) {
    // Goes straight to the device, so the result is stored in the Core by hand.
    pCore->SetLastResult(pCore->GetDevice()->SetMaterial(&m_D3DMaterial));
    if (FAILED(pCore->GetLastResult())) MVLogLine(MV_LOG_ERROR, "[vantor][core]: Could not set material!!!");
  }
  // Only the factors are set; the switch that enables blending is not touched here. m_fAlpha
  // travels as the alpha of the texture factor, for combiners that use D3DTA_TFACTOR.
  if (m_bAlphaBlending) {
    pCore->MVSetRenderState(D3DRS_TEXTUREFACTOR, Color(1.0f, 1.0f, 1.0f, m_fAlpha).GetARGB());
    pCore->MVSetRenderState(D3DRS_BLENDOP, m_BlendOp);
    pCore->MVSetRenderState(D3DRS_SRCBLEND, m_SrcBlend);
    pCore->MVSetRenderState(D3DRS_DESTBLEND, m_DestBlend);
  }
}

ShaderStage* Material::GetStage(int iSlot) const {
  if (iSlot < 0 || iSlot >= STAGES) return nullptr;
  return m_pStages[iSlot];
}

void Material::SetStage(int iSlot, ShaderStage* pStage) {
  if (iSlot < 0 || iSlot >= STAGES) return;
  // Without this test, setting the same stage again would delete it and keep a dangling pointer.
  if (m_pStages[iSlot] == pStage) return;
  if (m_pStages[iSlot]) {
    MVLogText(MV_LOG_INFO,
              Morvek::Data::MVFormat("[vantor][material]: Pass %d was occuppied...overwriting.\r\n", iSlot));
    delete m_pStages[iSlot];
  }
  // A null pStage just empties the slot. For a slot out of range this point is not reached and the
  // caller still owns the stage.
  m_pStages[iSlot] = pStage;
}

void Material::SetBlendMode(DWORD dwBlendOp, DWORD dwSrcBlend, DWORD dwDestBlend) {
  m_BlendOp = dwBlendOp;
  m_SrcBlend = dwSrcBlend;
  m_DestBlend = dwDestBlend;
}

void Material::SetDiffuse(const Color& CColor) {
  m_CDiffuse = CColor;
  UpdateD3DMaterial();
}

void Material::SetAmbient(const Color& CColor) {
  m_CAmbient = CColor;
  UpdateD3DMaterial();
}

void Material::SetSpecular(const Color& CColor) {
  m_CSpecular = CColor;
  UpdateD3DMaterial();
}

void Material::SetEmissive(const Color& CColor) {
  m_CEmissive = CColor;
  UpdateD3DMaterial();
}

// Must run after any change to the colours or m_fPower, because Apply sends only this copy.
void Material::UpdateD3DMaterial() {
  auto Value = [](const Color& C) {
    D3DCOLORVALUE V;
    V.r = C.r;
    V.g = C.g;
    V.b = C.b;
    V.a = C.a;
    return V;
  };
  m_D3DMaterial.Diffuse = Value(m_CDiffuse);
  m_D3DMaterial.Ambient = Value(m_CAmbient);
  m_D3DMaterial.Specular = Value(m_CSpecular);
  m_D3DMaterial.Emissive = Value(m_CEmissive);
  m_D3DMaterial.Power = m_fPower;
}

}  // namespace vantor
