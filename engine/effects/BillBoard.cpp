/*
 * Draws a textured quad as a strip of two triangles, using its own material and world matrix. The
 * texture setters write into layer 0 of the material's pass 1; Draw applies that pass and then
 * puts an input target's texture on stage 0, so an input wins over the pass's texture. Position,
 * scale and two rotations are turned into the world matrix lazily, when the dirty flag is set.
 * Render states go through the Core's cache, which Draw flushes right before the draw call.
 */
#include "engine/effects/BillBoard.h"

#include "engine/core/Material.h"
#include "engine/core/RenderTarget.h"
#include "engine/core/Texture.h"
#include "engine/core/mvcore.h"
#include "framework/common/MVException.h"

namespace vantor {

namespace {

using Morvek::Data::CMVString;
using Morvek::Data::Exceptions::CMVException;

// Strip order: top left, top right, bottom left, bottom right. The two triangles share the middle
// pair of vertices, and v grows downwards, so the top left corner takes texture coordinate (0, 0).
const float kQuadPositions[4][3] = {{-1.0f, 1.0f, 0.0f}, {1.0f, 1.0f, 0.0f}, {-1.0f, -1.0f, 0.0f}, {1.0f, -1.0f, 0.0f}};
const float kQuadTexCoords[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}};
// The colour stream is shown only by materials with vertex colours; it is white, so that
// such a material shows its texture unchanged.
const D3DCOLOR kQuadColors[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};

// Stream 3 before stream 2, as the quad's streams were laid down.
const D3DVERTEXELEMENT9 kBillBoardDeclaration[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {3, 0, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    {2, 0, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END(),
};

// With an angle of 0 the axis does not matter; it just has to be a valid unit vector.
void AxisAngleIdentity(D3DXQUATERNION& q) {
  Vector CAxis(0.0f, 0.0f, 1.0f);
  QuaternionFromAxisAngle(CAxis, 0.0f, q);
}

}  // namespace

// The delegated constructor has finished when BuildQuad runs, so by the language rules the
// destructor cleans up if BuildQuad throws.
BillBoard::BillBoard() : BillBoard(OwnGeometry{}) { BillBoard::BuildQuad(); }

BillBoard::BillBoard(OwnGeometry)
    : m_pWorldMatrix(new Matrix(IdentityMatrix)),
      m_pMaterial(nullptr),
      m_Position(0.0f, 0.0f, 0.0f),
      m_Scale(1.0f, 1.0f, 1.0f),
      m_bDirty(true),
      m_bAlphaBlend(false),
      m_bCullBackFaces(false) {
  // CreateMaterial returns early when a material is held, so m_pMaterial has to be null by now.
  CreateMaterial();
  AxisAngleIdentity(m_qRotation);
  AxisAngleIdentity(m_qRotation2);
  ResetPlacement();
}

BillBoard::~BillBoard() {
  delete m_pWorldMatrix;
  m_pWorldMatrix = nullptr;
  delete m_pMaterial;
  m_pMaterial = nullptr;
  if (m_pVertexDeclaration) {
    m_pVertexDeclaration->Release();
    m_pVertexDeclaration = nullptr;
  }
}

void BillBoard::CreateMaterial() {
  if (m_pMaterial) return;
  m_pMaterial = new Material("BILLBOARD_OWN_MATERIAL");
  ShaderStage* pStage = new ShaderStage();
  pStage->m_ColorStages[0].m_dwOperation = D3DTOP_MODULATE;
  // On stage 0 CURRENT means the diffuse colour. The quad's vertices are white, so the product is
  // 1 * texel and the texture shows unchanged.
  pStage->m_ColorStages[0].m_dwArg1 = D3DTA_CURRENT;
  pStage->m_ColorStages[0].m_dwArg2 = D3DTA_TEXTURE;
  m_pMaterial->SetStage(1, pStage);
}

// Touches neither m_qRotation2 nor m_bDirty. If the flag is still set, the next GetWorldMatrix
// rebuilds the matrix from the values reset here.
void BillBoard::ResetPlacement() {
  m_Position = Vector(0.0f, 0.0f, 0.0f);
  m_Scale = Vector(1.0f, 1.0f, 1.0f);
  AxisAngleIdentity(m_qRotation);
  *m_pWorldMatrix = IdentityMatrix;
}

void BillBoard::BuildQuad() {
  Core* pCore = Core::GetInstance();
  // The returned index is where the quad starts inside the shared streams, and Draw begins there.
  // Calling this again appends four more vertices and moves the index to them.
  m_uiBaseVertex = pCore->GetVertexBufferCore().AddStatic(4, kQuadPositions, nullptr, kQuadTexCoords, kQuadColors,
                                                          nullptr, nullptr, &m_uiStride);
  // The old declaration is released first, so that a second build does not leak it.
  if (m_pVertexDeclaration) {
    m_pVertexDeclaration->Release();
    m_pVertexDeclaration = nullptr;
  }
  if (pCore->GetDevice()) {
    if (FAILED(pCore->GetDevice()->CreateVertexDeclaration(kBillBoardDeclaration, &m_pVertexDeclaration)))
      m_pVertexDeclaration = nullptr;
  }
  ResetPlacement();
}

// The time is ignored. The placement members are public, so code that changes one must also set
// m_bDirty, or the old matrix is returned. The pointer refers to the billboard's own matrix and
// ends with it.
D3DMATRIX* BillBoard::GetWorldMatrix(float) {
  if (m_bDirty) {
    D3DXQUATERNION q;
    QuaternionMultiply(m_qRotation, m_qRotation2, q);
    MatrixFromPositionRotation(q, *m_pWorldMatrix, m_Position, m_Scale);
    m_bDirty = false;
  }
  return m_pWorldMatrix;
}

void BillBoard::SetMaterial(Material* pMaterial) {
  // Without this test, passing the held material again would delete it and keep a dangling
  // pointer.
  if (pMaterial == m_pMaterial) return;
  delete m_pMaterial;
  m_pMaterial = pMaterial;
}

ShaderStage* BillBoard::PassOne() const { return m_pMaterial ? m_pMaterial->GetStage(1) : nullptr; }

void BillBoard::SetTexture(const CMVString& CName) {
  if (CName.Compare(m_CTextureName) == 0) return;
  // The name is kept only once the texture is there, so the same name can be tried again.
  TextureManager::GetInstance()->Create(CName);
  m_CTextureName = CName;
  if (ShaderStage* pStage = PassOne()) pStage->SetTexture(0, CName);
}

void BillBoard::SetTexture(ITexture* pTexture) {
  if (!pTexture) return;
  // The check comes before the pass is touched, so a refused texture leaves the billboard as it
  // was.
  if (pTexture->m_bCube) throw CMVException("Can't set a cube texture as billboard texture...");
  ShaderStage* pStage = PassOne();
  if (!pStage) return;
  pStage->SetTexture(0, pTexture->GetName());
  // A texture the manager does not hold is still the one to draw.
  if (!pStage->m_pTextures[0]) pStage->m_pTextures[0] = pTexture;
}

void BillBoard::SetAlphaMap(const CMVString& CName) {
  if (CName.Compare(m_CAlphaMapName) == 0) return;
  // Unlike in SetTexture, the name is kept before loading, so a map that failed is not tried again
  // until another name has been set.
  m_CAlphaMapName = CName;
  try {
    TextureManager* pManager = TextureManager::GetInstance();
    pManager->Create(CName);
    ITexture* pAlpha = static_cast<ITexture*>(pManager->Get(CName));
    if (!pAlpha) return;
    ITexture* pDiffuse = nullptr;
    // Asking first avoids looking up a name the manager does not hold. With no diffuse texture the
    // merge gets null and works from the alpha map and the given colour.
    if (!m_CTextureName.IsEmpty() && pManager->IsRegistered(m_CTextureName))
      pDiffuse = static_cast<ITexture*>(pManager->Get(m_CTextureName));
    ITexture* pMerged = Texture::CreateAlphaMap(pDiffuse, pAlpha, Color(0.0f, 0.0f, 0.0f, 0.0f));
    ShaderStage* pStage = PassOne();
    if (!pMerged || !pStage || !m_pMaterial) return;
    // The material changes only after the merge has succeeded. Draw reads this flag to switch
    // blending on.
    m_pMaterial->m_bAlphaBlending = true;
    pStage->SetTexture(0, pMerged->GetName());
    if (!pStage->m_pTextures[0]) pStage->m_pTextures[0] = pMerged;
    pStage->SetAlphaOp(D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_TEXTURE);
  } catch (const CMVException&) {
    // A missing file or a failed merge leaves the earlier texture in place.
  }
}

void BillBoard::BindTarget() {
  if (m_pRenderTarget)
    m_pRenderTarget->Bind(true);
  else
    RenderTarget::BindBackBuffer(false);
}

void BillBoard::BindInputTexture() {
  if (!m_pInput) return;
  ITexture* pTexture = m_pInput->GetTexture();
  if (pTexture) Core::GetInstance()->MVSetTexture(0, pTexture->GetTexture());
}

void BillBoard::Draw(float fTime) {
  Core* pCore = Core::GetInstance();
  if (m_pMaterial) m_pMaterial->Apply();
  BindTarget();
  if (ShaderStage* pStage = PassOne()) {
    pStage->ApplyTextures();
    pStage->ApplyShaders();
    pStage->ApplyStageStates();
  }
  // This has to follow ApplyTextures, which would otherwise put the pass's own texture back on
  // stage 0.
  BindInputTexture();
  pCore->MVSetRenderState(D3DRS_ALPHABLENDENABLE, m_pMaterial && m_pMaterial->m_bAlphaBlending ? TRUE : FALSE);
  pCore->MVSetWorldMatrix(*GetWorldMatrix(fTime));
  pCore->MVSetRenderState(D3DRS_LIGHTING, FALSE);
  pCore->MVSetRenderState(D3DRS_CULLMODE, m_bCullBackFaces ? D3DCULL_CCW : D3DCULL_NONE);
  pCore->MVSetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  pCore->MVSetRenderState(D3DRS_ZENABLE, TRUE);
  pCore->GetVertexBufferCore().Bind(VertexBufferCore::Static);
  pCore->MVSetVertexDeclaration(m_pVertexDeclaration);
  // The states set above may still be in the cache; without the flush the quad would be drawn with
  // the previous ones.
  pCore->MVFlushStates();
  if (pCore->GetDevice())
    pCore->SetLastResult(pCore->GetDevice()->DrawPrimitive(D3DPT_TRIANGLESTRIP, m_uiBaseVertex, 2));
  // Restores the engine's default culling in the cache; a changed value reaches the device with
  // the next flush.
  pCore->MVSetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
}

}  // namespace vantor
