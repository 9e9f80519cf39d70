/*
 * Files renderables by group and material, then draws them in numbered passes so that material
 * state is set once for a whole batch. Render resets the device defaults and picks the pass:
 * ambient, diffuse and per-light passes walk the SOLID group, and the alpha pass draws a flat list
 * rebuilt from the ALPHA group and optionally sorted. RenderEffects draws the FX group and is
 * entered separately. SetObjectConstants is the shared last step of the numbered passes, uploading
 * an object's matrices and drawing it. Adding an object or replacing a material marks the alpha
 * list for rebuilding.
 */
#include "engine/core/RenderQueue.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/core/Material.h"
#include "engine/core/Matrix.h"
#include "engine/core/ShaderManager.h"
#include "engine/core/mvcore.h"
#include "engine/fx/FXMaterial.h"
#include "engine/scene/Light.h"
#include "engine/scene/Renderable.h"
#include "engine/scene/SubMesh.h"
#include "engine/scene/SubMeshInstance.h"
#include "framework/common/MVException.h"
#include "framework/common/MVLog.h"

namespace vantor {

using Morvek::IO::MV_LOG_ERROR;
using Morvek::IO::MVLogLine;

// Copies of the mode and time of the queue that rendered last; SortCompare reads the members of
// its own queue instead.
int RenderQueue::s_iSortMode = 4;
float RenderQueue::s_fSortTime = 0.0f;

namespace {

// The queue whose list qsort is ordering (one at a time).
RenderQueue* s_pSortingQueue = nullptr;

// qsort passes no context to its callback, so the queue is found through s_pSortingQueue, which
// must be set before sorting starts. The array elements are pointers, hence the extra level of
// indirection.
int CompareEntries(const void* pA, const void* pB) {
  return s_pSortingQueue->SortCompare(*static_cast<Renderable* const*>(pA), *static_cast<Renderable* const*>(pB));
}

// Asked when the alpha list is built and again at draw time, because either flag may change while
// an entry stays in the list.
bool Drawable(const Renderable* pRenderable) { return pRenderable->m_bVisible && pRenderable->m_bInView; }

// Lets a light pass skip a material before paying for its textures, shaders and states.
bool HasDrawable(const RenderQueue::RenderableArray& CArray) {
  for (Renderable* pRenderable : CArray)
    if (Drawable(pRenderable)) return true;
  return false;
}

void SetVS(Core* pCore, UINT uRegister, float fX, float fY, float fZ, float fW) {
  const float Values[4] = {fX, fY, fZ, fW};
  pCore->MVSetVSConstantFloat(uRegister, Values, 1);
}

void SetVS(Core* pCore, UINT uRegister, const D3DCOLORVALUE& C) { SetVS(pCore, uRegister, C.r, C.g, C.b, C.a); }

// A diffuse pass's stage (textures, then states) and the material's colours in the diffuse
// shaders' constant registers.
void ApplyDiffuseStage(Core* pCore, ShaderStage* pStage, Material* pMaterial) {
  pStage->ApplyTextures();
  pStage->ApplyStageStates();
  SetVS(pCore, 41, pMaterial->m_CEmissive);
  SetVS(pCore, 19, pMaterial->m_CDiffuse);
  // Register 17 gets the bare material ambient here, whereas RenderAmbient stores the ambient
  // already multiplied by the lights plus the emissive colour.
  SetVS(pCore, 17, pMaterial->m_CAmbient);
  SetVS(pCore, 20, pMaterial->m_CSpecular);
}

void SetPS(Core* pCore, UINT uRegister, float fX, float fY, float fZ, float fW) {
  const float Values[4] = {fX, fY, fZ, fW};
  pCore->MVSetPSConstantFloat(uRegister, Values, 1);
}

// A material's stage layers are textured unless the stage has exactly one layer without a name.
bool Textured(const ShaderStage* pStage) {
  // The name is read only when there is exactly one layer. A stage without layers counts as
  // textured.
  return !(pStage->m_iLayerCount == 1 && pStage->m_CTextureNames[0].IsEmpty());
}

float Length(const Vector& C) {
  return static_cast<float>(std::sqrt(static_cast<double>(C.x * C.x + C.y * C.y + C.z * C.z)));
}

}  // namespace

// The list pointer starts null so that ReplaceAlphaList can delete it unconditionally. The three
// group maps made here last as long as the queue; Clear empties them but keeps them. Sort mode 4
// means unsorted.
RenderQueue::RenderQueue(Core* pCore)
    : m_uAddedCount(0),
      m_uCapacity(INITIAL_CAPACITY),
      m_ppAlphaList(nullptr),
      m_bRebuild(false),
      m_iAlphaCount(0),
      m_iSortMode(4),
      m_pCore(pCore ? pCore : Core::GetInstance()),
      m_fTime(0.0f) {
  m_CGroups[SOLID] = new MaterialMap();
  m_CGroups[ALPHA] = new MaterialMap();
  m_CGroups[FX] = new MaterialMap();
  ReplaceAlphaList(INITIAL_CAPACITY);
}

// Clear has to come first, since it reaches the arrays through the maps deleted next. It also
// allocates a fresh alpha list, so that list is freed after it. Renderables and materials are not
// deleted: the queue holds just pointers to them.
RenderQueue::~RenderQueue() {
  Clear();
  for (GroupMap::Iterator it = m_CGroups.Begin(); it != m_CGroups.End(); ++it) delete it->value;
  m_CGroups.Clear();
  delete[] m_ppAlphaList;
  if (s_pSortingQueue == this) s_pSortingQueue = nullptr;
}

// The old entries are dropped, not copied, so a caller must set m_iAlphaCount to 0 or refill the
// list before it is read again.
void RenderQueue::ReplaceAlphaList(unsigned int uCapacity) {
  delete[] m_ppAlphaList;
  m_ppAlphaList = new Renderable*[uCapacity]();
  m_uCapacity = uCapacity;
}

void RenderQueue::Clear() {
  for (GroupMap::Iterator itGroup = m_CGroups.Begin(); itGroup != m_CGroups.End(); ++itGroup) {
    MaterialMap* pMap = itGroup->value;
    for (MaterialMap::Iterator it = pMap->Begin(); it != pMap->End(); ++it) delete it->value;
    pMap->Clear();
  }
  m_uAddedCount = 0;
  ReplaceAlphaList(INITIAL_CAPACITY);
  m_iAlphaCount = 0;
}

// An unknown group or a null renderable is ignored. A renderable without a material is filed under
// the null key, which the drawing passes skip. Adding the same object twice stores it twice.
void RenderQueue::Add(Renderable* pRenderable, RenderQueueGroupKey eGroup) {
  GroupMap::Iterator itGroup = m_CGroups.Find(eGroup);
  if (itGroup == m_CGroups.End() || !pRenderable) return;
  MaterialMap* pMap = itGroup->value;
  Material* pMaterial = pRenderable->GetMaterial();
  RenderableArray*& pArray = (*pMap)[pMaterial];
  // A new key is expected to start with a null pointer, which is the signal to create its array.
  if (!pArray) pArray = new RenderableArray();
  pArray->push_back(pRenderable);
  ++m_uAddedCount;
  // The count covers all groups, so it is an upper bound for the entries the alpha list can need.
  // It rises by one per call, which is why a test for equality catches the moment the capacity is
  // reached.
  if (m_uAddedCount == m_uCapacity) {
    // The entries are rebuilt by the next alpha pass.
    ReplaceAlphaList(m_uCapacity * CAPACITY_GROWTH);
    m_iAlphaCount = 0;
  }
  m_bRebuild = true;
}

void RenderQueue::Render(int iPass, float fTime, LightArray* pLights) {
  // Kept in a member because SortCompare and RenderAmbient receive no time argument.
  m_fTime = fTime;
  s_fSortTime = fTime;
  m_pCore->MVSetDefaultRenderStates();
  m_pCore->MVSetDefaultShaderConstants();
  switch (iPass) {
    case 0:
      RenderAmbient(pLights);
      break;
    case 1:
      RenderDiffuse(fTime, pLights);
      break;
    case 2:
    case 3:
    case 4:
    case 5:
      RenderLightPass(iPass, fTime, pLights);
      break;
    case 6:
      RenderAlpha(fTime, pLights);
      break;
    default:
      // An unknown pass number still resets the device states and constants, but draws nothing.
      break;
  }
}

// Draws one object with the shaders and textures already set by the caller. Update runs before the
// world matrix is fetched, so the matrix reflects the current time.
void RenderQueue::SetObjectConstants(Renderable* pRenderable, float fTime) {
  if (!Drawable(pRenderable)) return;
  pRenderable->Update(fTime);
  D3DMATRIX* pWorld = pRenderable->GetWorldMatrix(fTime);
  // Particle systems have no world matrix and are never queued; such an entry is not drawn.
  if (!pWorld) return;
  // Worked on as a copy, because the object's own matrix may be reused by a later call and must
  // not be transposed.
  D3DXMATRIX W(*pWorld);
  m_pCore->MVSetWorldMatrix(W);
  D3DXMATRIX WVP;
  MatrixMultiply(W, m_pCore->GetViewTransform(), WVP);
  MatrixMultiply(WVP, m_pCore->GetProjectionTransform(), WVP);
  // The product is built for row vectors. Transposing puts each column into one register, so a
  // shader gets each output component from one dot product of the position with a register, with
  // the translation in the fourth component.
  MatrixTranspose(WVP);
  m_pCore->MVSetVSConstantFloat(0, &WVP._11, 4);
  D3DXMATRIX WT(W);
  MatrixTranspose(WT);
  m_pCore->MVSetVSConstantFloat(4, &WT._11, 4);
  // A singular world matrix leaves the identity (D3DX writes nothing then).
  D3DXMATRIX WI(IdentityMatrix);
  D3DXMatrixInverse(&WI, nullptr, &W);
  // Uploaded without a transpose, so each register is a row of the inverse. A normal dotted with
  // these rows is multiplied by the inverse transpose, which keeps it perpendicular to the surface
  // under uneven scaling.
  m_pCore->MVSetVSConstantFloat(8, &WI._11, 4);
  pRenderable->Render(fTime);
}

// Packs the enabled lights into consecutive slots and returns how many were written. With three
// lights and the second disabled, diffuse colours go to registers 36 and 37 and the result is 2.
// The blocks starting at 21, 26, 31 and 36 lie five registers apart, so they hold five enabled
// lights.
int RenderQueue::SetLightConstants(LightArray* pLights) {
  int k = 0;
  if (!pLights) return 0;
  for (Light* pLight : *pLights) {
    if (!pLight || !pLight->m_bEnabled) continue;
    SetVS(m_pCore, 36 + k, pLight->Diffuse);
    SetVS(m_pCore, 31 + k, pLight->Specular);
    SetVS(m_pCore, 26 + k, pLight->Ambient);
    SetVS(m_pCore, 21 + k, pLight->Position.x, pLight->Position.y, pLight->Position.z, 0.0f);
    ++k;
  }
  return k;
}

// Lays down the depth of the solid objects along with their ambient colour. The later solid passes
// draw the same geometry and compare with LESSEQUAL, which lets equal depths through.
void RenderQueue::RenderAmbient(LightArray* pLights) {
  m_pCore->MVSetRenderState(D3DRS_ZENABLE, TRUE);
  m_pCore->MVSetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  m_pCore->MVSetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
  m_pCore->MVSetRenderState(D3DRS_COLORWRITEENABLE, 0xFFFFFFFF);
  m_pCore->MVSetRenderState(D3DRS_LIGHTING, FALSE);
  m_pCore->MVSetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  m_pCore->MVSetRenderState(D3DRS_ALPHATESTENABLE, FALSE);

  // Sums the light ambients over a base alpha of 1. Two lights with red 0.2 and 0.3 give 0.5; a
  // material red of 0.8 with emissive 0.1 then ends up as 0.5 * 0.8 + 0.1 = 0.5.
  float A[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  if (pLights)
    for (Light* pLight : *pLights) {
      if (!pLight || !pLight->m_bEnabled) continue;
      A[0] += pLight->Ambient.r;
      A[1] += pLight->Ambient.g;
      A[2] += pLight->Ambient.b;
      A[3] += pLight->Ambient.a;
    }

  MaterialMap* pSolid = m_CGroups.Lookup(SOLID);
  Shader* pShader = ShaderManager::GetShader(ShaderManager::GetShaderMap(), "ambient.vsh");
  for (MaterialMap::Iterator it = pSolid->Begin(); it != pSolid->End(); ++it) {
    Material* pMaterial = it->key;
    RenderableArray* pArray = it->value;
    if (!pMaterial || pArray->empty()) continue;
    if (pMaterial->m_pVertexDeclaration) m_pCore->MVSetVertexDeclaration(pMaterial->m_pVertexDeclaration);
    // The stage index equals the pass number throughout: 0 for ambient, 1 for diffuse, 2 to 5 for
    // the light passes and 6 for alpha.
    ShaderStage* pStage = pMaterial->GetStage(0);
    if (!pStage) continue;
    pStage->ApplyTextures();
    // When the ambient shader is not found, both shaders are set to null rather than left over
    // from earlier drawing.
    m_pCore->MVSetVertexShader(pShader ? pShader->m_pVertexShader : nullptr);
    m_pCore->MVSetPixelShader(pShader ? pShader->m_pPixelShader : nullptr);
    const Color& CAmbient = pMaterial->m_CAmbient;
    const Color& CEmissive = pMaterial->m_CEmissive;
    SetVS(m_pCore, 17, CAmbient.r * A[0] + CEmissive.r, CAmbient.g * A[1] + CEmissive.g,
          CAmbient.b * A[2] + CEmissive.b, CAmbient.a * A[3] + CEmissive.a);
    for (Renderable* pRenderable : *pArray) SetObjectConstants(pRenderable, m_fTime);
  }
}

void RenderQueue::RenderDiffuse(float fTime, LightArray* pLights) {
  m_pCore->MVSetRenderState(D3DRS_ZENABLE, TRUE);
  m_pCore->MVSetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  // LESS would reject the surfaces whose depth the ambient pass has already written. With blending
  // off, a pixel that passes replaces the ambient colour.
  m_pCore->MVSetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  m_pCore->MVSetRenderState(D3DRS_LIGHTING, FALSE);
  m_pCore->MVSetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  m_pCore->MVSetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  m_pCore->MVSetRenderState(D3DRS_COLORWRITEENABLE, 0xFFFFFFFF);
  // The shader is chosen by every light of the list, enabled or not.
  int N = pLights ? static_cast<int>(pLights->Size()) : 0;
  // Set once for the whole pass, since the loop below sets just the vertex shader.
  m_pCore->MVSetPixelShader(nullptr);
  SetLightConstants(pLights);

  MaterialMap* pSolid = m_CGroups.Lookup(SOLID);
  for (MaterialMap::Iterator it = pSolid->Begin(); it != pSolid->End(); ++it) {
    Material* pMaterial = it->key;
    RenderableArray* pArray = it->value;
    if (!pMaterial || pArray->empty()) continue;
    pMaterial->Apply();
    if (pMaterial->m_pVertexDeclaration) m_pCore->MVSetVertexDeclaration(pMaterial->m_pVertexDeclaration);
    ShaderStage* pStage = pMaterial->GetStage(1);
    if (!pStage) continue;
    bool bTextured = Textured(pStage);
    Shader* pShader = ShaderManager::GetDiffuseShader(N, ShaderManager::GetShaderMap(), bTextured);
    // A missing shader costs this material its diffuse pass and a debug message; the remaining
    // materials are still drawn.
    if (!pShader) {
      Morvek::IO::MVLogText(Morvek::IO::MV_LOG_DEBUG,
                            Morvek::Data::MVFormat("Couldn't get diffuse shader for %d lights and hasTex==%s.\r\n"
                                                   "\tadditional info: material '%s\r\n",
                                                   N, bTextured ? "true" : "false", pMaterial->GetName()->c_str()));
      continue;
    }
    m_pCore->MVSetVertexShader(pShader->m_pVertexShader);
    ApplyDiffuseStage(m_pCore, pStage, pMaterial);
    for (Renderable* pRenderable : *pArray) SetObjectConstants(pRenderable, fTime);
  }
}

// Adds the contribution of each enabled light to the colours already in the target. Source and
// destination are both weighted by one, so 0.2 in the target and 0.3 from the light give 0.5.
// Depth is tested but not written, because the solid surfaces are already in the depth buffer.
void RenderQueue::RenderLightPass(int iPass, float fTime, LightArray* pLights) {
  m_pCore->MVSetRenderState(D3DRS_ZENABLE, TRUE);
  m_pCore->MVSetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  m_pCore->MVSetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  m_pCore->MVSetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  m_pCore->MVSetRenderState(D3DRS_LIGHTING, FALSE);
  m_pCore->MVSetRenderState(D3DRS_SPECULARENABLE, FALSE);
  m_pCore->MVSetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  m_pCore->MVSetRenderState(D3DRS_COLORWRITEENABLE, 0xFFFFFFFF);
  m_pCore->MVSetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
  m_pCore->MVSetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  m_pCore->MVSetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  if (!pLights) return;

  MaterialMap* pSolid = m_CGroups.Lookup(SOLID);
  for (Light* pLight : *pLights) {
    if (!pLight || !pLight->m_bEnabled) continue;
    // The light loop is the outer one, so the position is uploaded once per light. Its w is 1
    // here, unlike the 0 that SetLightConstants writes.
    SetVS(m_pCore, 21, pLight->Position.x, pLight->Position.y, pLight->Position.z, 1.0f);
    for (MaterialMap::Iterator it = pSolid->Begin(); it != pSolid->End(); ++it) {
      Material* pMaterial = it->key;
      RenderableArray* pArray = it->value;
      if (!pMaterial || !HasDrawable(*pArray)) continue;
      pMaterial->Apply();
      if (pMaterial->m_pVertexDeclaration) m_pCore->MVSetVertexDeclaration(pMaterial->m_pVertexDeclaration);
      ShaderStage* pStage = pMaterial->GetStage(iPass);
      if (!pStage) continue;
      pStage->ApplyTextures();
      pStage->ApplyShaders();
      pStage->ApplyStageStates();
      float m = pStage->GetMixAmount();
      float b = pMaterial->GetBumpScale();
      const Color& CS = pMaterial->m_CSpecular;
      const Color& CD = pMaterial->m_CDiffuse;
      // Colour channels are material times light, so 0.5 * 0.8 = 0.4; alpha is the material's own
      // and does not depend on the light.
      float Specular[4] = {CS.r * pLight->Specular.r, CS.g * pLight->Specular.g, CS.b * pLight->Specular.b, CS.a};
      float Diffuse[4] = {CD.r * pLight->Diffuse.r, CD.g * pLight->Diffuse.g, CD.b * pLight->Diffuse.b, CD.a};
      m_pCore->MVSetVSConstantFloat(20, Specular, 1);
      m_pCore->MVSetVSConstantFloat(19, Diffuse, 1);
      // The scalar is repeated in all four components, so a shader may read it from whichever it
      // likes. The mix amount goes to the pixel shader as well.
      SetVS(m_pCore, 18, m, m, m, m);
      SetVS(m_pCore, 42, b, b, b, b);
      m_pCore->MVSetPSConstantFloat(0, Diffuse, 1);
      SetPS(m_pCore, 6, m, m, m, m);
      m_pCore->MVSetPSConstantFloat(1, Specular, 1);
      for (Renderable* pRenderable : *pArray) SetObjectConstants(pRenderable, fTime);
    }
  }
}

// Draws the FX group through the D3DX effect of each material, which brings its own shaders and
// passes. Materials that are not loaded effects are skipped. Parameters are updated even when no
// object uses the material.
void RenderQueue::RenderEffects(float fTime, LightArray* pLights) {
  m_pCore->MVSetDefaultRenderStates();
  MaterialMap* pEffects = m_CGroups.Lookup(FX);
  for (MaterialMap::Iterator it = pEffects->Begin(); it != pEffects->End(); ++it) {
    fx::FXMaterial* pMaterial = dynamic_cast<fx::FXMaterial*>(it->key);
    RenderableArray* pArray = it->value;
    if (!pMaterial || !pMaterial->IsLoaded() || !pMaterial->GetEffect()) continue;
    pMaterial->UpdateParameters();
    if (pArray->empty()) continue;
    ID3DXEffect* pEffect = pMaterial->GetEffect();
    pEffect->SetTechnique(pEffect->GetTechnique(static_cast<UINT>(pMaterial->GetSelectedTechnique())));
    if (pMaterial->m_pVertexDeclaration) m_pCore->MVSetVertexDeclaration(pMaterial->m_pVertexDeclaration);
    UINT uPasses = 0;
    // These flags stop the effect from saving and restoring device state, so what its passes set
    // stays on the device after End.
    pEffect->Begin(&uPasses, D3DXFX_DONOTSAVESTATE | D3DXFX_DONOTSAVESHADERSTATE | D3DXFX_DONOTSAVESAMPLERSTATE);
    pMaterial->SetLights(pLights, &m_pCore->GetEyePosition(), fTime);
    D3DXMATRIX View(m_pCore->GetViewTransform());
    D3DXMATRIX Projection(m_pCore->GetProjectionTransform());
    for (UINT i = 0; i < uPasses; ++i) {
      if (FAILED(pEffect->BeginPass(i)))
        MVLogLine(MV_LOG_ERROR,
                  Morvek::Data::MVFormat("[vantor][renderqueue]: BeginPass for pass %d in effect renderqueue failed.",
                                         static_cast<int>(i)));
      for (Renderable* pRenderable : *pArray) {
        if (!Drawable(pRenderable)) continue;
        D3DMATRIX* pWorld = pRenderable->GetWorldMatrix(fTime);
        if (!pWorld) continue;
        // The copy keeps the matrix valid while the parameters are set, whatever storage the
        // object returned.
        D3DXMATRIX World(*pWorld);
        pMaterial->SetMatrices(&World, &View, &Projection);
        // Parameters changed between BeginPass and EndPass reach the device with this call;
        // without it the object would be drawn with the previous matrices.
        pEffect->CommitChanges();
        pRenderable->Render(fTime);
      }
      if (FAILED(pEffect->EndPass()))
        MVLogLine(MV_LOG_ERROR,
                  Morvek::Data::MVFormat("[vantor][renderqueue]: EndPass for pass %d in effect renderqueue failed.",
                                         static_cast<int>(i)));
    }
    pEffect->End();
  }
  // An effect pass may have left blending on, and End does not undo it.
  m_pCore->MVSetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
}

// Orders two entries by the current mode: 5 compares the z translation of the world matrices, 3
// the alpha ids, and other modes the length of the sub-mesh sort position. Except for the ids, the
// larger key comes first: for keys 4 and 10 the result is 1, which puts 10 ahead, the
// back-to-front order blending needs when the key is a distance.
int RenderQueue::SortCompare(Renderable* pA, Renderable* pB) {
  if (m_iSortMode == 5) {
    const D3DMATRIX* pWA = pA->GetWorldMatrix(m_fTime);
    float fA = pWA ? pWA->_43 : 0.0f;  // read before the next call reuses the matrix
    const D3DMATRIX* pWB = pB->GetWorldMatrix(m_fTime);
    float fB = pWB ? pWB->_43 : 0.0f;
    return fB > fA ? 1 : (fB < fA ? -1 : 0);
  }
  // Compared rather than subtracted, since a difference of two large ids could overflow. Lower ids
  // are drawn first.
  if (m_iSortMode == 3) return pA->m_iAlphaId < pB->m_iAlphaId ? -1 : (pA->m_iAlphaId > pB->m_iAlphaId ? 1 : 0);
  float fLength[2] = {0.0f, 0.0f};
  Renderable* pEntries[2] = {pA, pB};
  for (int i = 0; i < 2; ++i) {
    // Every object of the ALPHA group is a sub-mesh instance; anything else keys as 0.
    SubMeshInstance* pInstance = dynamic_cast<SubMeshInstance*>(pEntries[i]);
    const D3DMATRIX* pWorld = pEntries[i]->GetWorldMatrix(m_fTime);
    // The key stays 0, and as lengths are not negative, such entries sort behind those with a
    // positive length.
    if (!pInstance || !pInstance->GetSubMesh() || !pWorld) continue;
    Vector CPosition;
    pInstance->GetSubMesh()->GetSortPosition(CPosition, &m_pCore->GetEyePosition(), *pWorld);
    fLength[i] = Length(CPosition);
  }
  return fLength[1] > fLength[0] ? 1 : (fLength[1] < fLength[0] ? -1 : 0);
}

// Refreshes the flat list if needed, sorts it unless the mode is 4, sets the blending states and
// draws entry by entry. The list exists because sorting has to cross material boundaries, which
// the per-material arrays cannot express.
void RenderQueue::RenderAlpha(float fTime, LightArray* pLights) {
  s_iSortMode = m_iSortMode;
  s_fSortTime = m_fTime;
  if (m_bRebuild) {
    MaterialMap* pAlpha = m_CGroups.Lookup(ALPHA);
    // The entries are counted first so that the list is large enough before it is filled.
    unsigned int uCount = 0;
    for (MaterialMap::Iterator it = pAlpha->Begin(); it != pAlpha->End(); ++it)
      for (Renderable* pRenderable : *it->value)
        if (Drawable(pRenderable)) ++uCount;
    if (uCount > m_uCapacity) ReplaceAlphaList(uCount);
    m_iAlphaCount = 0;
    for (MaterialMap::Iterator it = pAlpha->Begin(); it != pAlpha->End(); ++it)
      for (Renderable* pRenderable : *it->value)
        if (Drawable(pRenderable)) m_ppAlphaList[m_iAlphaCount++] = pRenderable;
  }
  if (m_iAlphaCount == 0) return;
  if (m_iSortMode != 4) {
    RenderQueue* pPrevious = s_pSortingQueue;
    // The previous value is put back after the sort, so the global does not keep pointing at this
    // queue. qsort is not stable: entries with equal keys may come out in either order.
    s_pSortingQueue = this;
    std::qsort(m_ppAlphaList, static_cast<size_t>(m_iAlphaCount), sizeof(Renderable*), &CompareEntries);
    s_pSortingQueue = pPrevious;
    // Cleared in the sorted modes alone; in mode 4 the flag stays set and the list is collected
    // anew in the next alpha pass.
    m_bRebuild = false;
  }

  m_pCore->MVSetRenderState(D3DRS_ZENABLE, TRUE);
  // Transparent surfaces are tested against the solid depth but write none, so that one does not
  // hide another drawn after it.
  m_pCore->MVSetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  m_pCore->MVSetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  m_pCore->MVSetRenderState(D3DRS_LIGHTING, FALSE);
  m_pCore->MVSetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  if (m_iSortMode == 4) {
    m_pCore->MVSetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    // With GREATEREQUAL a reference of 1 out of 255 drops just the fully transparent pixels.
    m_pCore->MVSetRenderState(D3DRS_ALPHAREF, 1);
    m_pCore->MVSetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    m_pCore->MVSetRenderState(D3DRS_DITHERENABLE, FALSE);
  } else {
    m_pCore->MVSetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  }
  m_pCore->MVSetRenderState(D3DRS_COLORWRITEENABLE, 0xFFFFFFFF);

  // Without an enabled light nothing is drawn. A null list also returns 0, which is what makes the
  // Size call below valid.
  if (SetLightConstants(pLights) == 0) return;
  int N = static_cast<int>(pLights->Size());
  for (int i = 0; i < m_iAlphaCount; ++i) {
    Renderable* pRenderable = m_ppAlphaList[i];
    if (!Drawable(pRenderable)) continue;
    Material* pMaterial = pRenderable->GetMaterial();
    if (!pMaterial) continue;
    // Applied per entry rather than per batch, since neighbours in the list may use different
    // materials.
    pMaterial->Apply();
    if (pMaterial->m_pVertexDeclaration) m_pCore->MVSetVertexDeclaration(pMaterial->m_pVertexDeclaration);
    ShaderStage* pStage = pMaterial->GetStage(6);
    if (!pStage) continue;
    Shader* pShader = ShaderManager::GetDiffuseShader(N, ShaderManager::GetShaderMap(), Textured(pStage));
    if (!pShader) continue;
    m_pCore->MVSetVertexShader(pShader->m_pVertexShader);
    m_pCore->MVSetPixelShader(pShader->m_pPixelShader);
    ApplyDiffuseStage(m_pCore, pStage, pMaterial);
    SetObjectConstants(pRenderable, fTime);
  }
}

// Moves the renderables of pOld over to pNew and refiles their array. Just the first group that
// holds pOld is changed; if none does, the call throws before anything is altered.
void RenderQueue::ReplaceMaterial(Material* pOld, Material* pNew) {
  RenderableArray* pOldArray = nullptr;
  RenderableArray* pNewArray = nullptr;
  bool bFoundOld = false;
  for (GroupMap::Iterator itGroup = m_CGroups.Begin(); itGroup != m_CGroups.End(); ++itGroup) {
    MaterialMap* pMap = itGroup->value;
    if (!bFoundOld) {
      MaterialMap::Iterator it = pMap->Find(pOld);
      if (it != pMap->End()) {
        pOldArray = it->value;
        // The map stores a pointer, so erasing the key leaves the array alive in pOldArray. When
        // pOld and pNew are the same, erasing first keeps the lookup below from finding this very
        // array and appending it to itself.
        pMap->Erase(pOld);
        bFoundOld = true;
      }
    }
    if (!pNewArray) {
      MaterialMap::Iterator it = pMap->Find(pNew);
      if (it != pMap->End()) pNewArray = it->value;
    }
  }
  if (!bFoundOld)
    throw Morvek::Data::Exceptions::CMVException("ReplaceMaterial could not find the material to replace in the scene.");
  for (Renderable* pRenderable : *pOldArray) pRenderable->SetMaterial(pNew);
  if (pNewArray) {
    // The objects join whichever group already holds pNew; its kind and blending flag are
    // consulted only when it is new to the queue. The emptied role of the old array ends here, so
    // it is deleted, while the other branch hands it to the map.
    pNewArray->insert(pNewArray->end(), pOldArray->begin(), pOldArray->end());
    delete pOldArray;
  } else {
    RenderQueueGroupKey eGroup = SOLID;
    // The effect kind is tested before blending, so a blended effect goes to FX. A null pNew falls
    // through to SOLID.
    if (pNew && pNew->m_iKind == 1)
      eGroup = FX;
    else if (pNew && pNew->m_bAlphaBlending)
      eGroup = ALPHA;
    (*m_CGroups.Lookup(eGroup))[pNew] = pOldArray;
  }
  // Objects may have entered or left the ALPHA group, so the flat list can no longer be relied on.
  m_bRebuild = true;
}

}  // namespace vantor
