// The stencil-shadow pass of vantor::Scene: shadow volumes per light, then one quad over the
// back buffer that darkens every pixel whose stencil value is not 0.
#include <cstring>

#include "engine/core/Matrix.h"
#include "engine/core/mvcore.h"
#include "engine/scene/Camera.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/Scene.h"
#include "framework/common/MVLog.h"

namespace vantor {

using Morvek::IO::MV_LOG_ERROR;
using Morvek::IO::MVLogLine;

namespace {

// Field order and size follow D3DFVF_XYZ | D3DFVF_DIFFUSE: 12 bytes of position, then the 4-byte
// colour. A new or moved field needs a matching FVF both where the buffer is created and where it
// is drawn.
struct _sQuadVertex {
  float x, y, z;
  D3DCOLOR Color;
};
static_assert(sizeof(_sQuadVertex) == 16, "XYZ | DIFFUSE vertex");

}  // namespace

// Lays the quad out in pixels around the origin: a back buffer of 800 x 600 gives x from -400 to
// 400 and y from -300 to 300, the same range DrawShadowQuad projects onto the target. Size and
// colour are baked in here, so a change of either needs a rebuild; the opacity is read at each
// draw.
void Scene::BuildShadowQuad() {
  Core* pCore = Core::GetInstance();
  IDirect3DDevice9* pDevice = pCore->GetDevice();
  if (!pDevice) return;
  IDirect3DVertexBuffer9* pBuffer = nullptr;
  pCore->SetLastResult(pDevice->CreateVertexBuffer(4 * sizeof(_sQuadVertex), D3DUSAGE_WRITEONLY,
                                                   D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPOOL_DEFAULT, &pBuffer, nullptr));
  if (FAILED(pCore->GetLastResult()) || !pBuffer) {
    // No quad: the shadow pass then skips its darkening draw.
    MVLogLine(MV_LOG_ERROR, "[vantor][scene]: Could not create the shadow quad.");
    return;
  }
  const float w = static_cast<float>(pCore->GetPresentParameters().BackBufferWidth);
  const float h = static_cast<float>(pCore->GetPresentParameters().BackBufferHeight);
  const D3DCOLOR Color = m_ShadowQuad.m_CColor.GetARGB();
  // Triangle strip order: the first triangle (top left, top right, bottom left) runs clockwise on
  // screen, so the D3DCULL_CCW of the draw keeps it.
  const _sQuadVertex Vertices[4] = {
      {-w / 2, h / 2, 0.0f, Color}, {w / 2, h / 2, 0.0f, Color},
      {-w / 2, -h / 2, 0.0f, Color}, {w / 2, -h / 2, 0.0f, Color}};
  void* pData = nullptr;
  if (SUCCEEDED(pBuffer->Lock(0, 0, &pData, 0)) && pData) {
    std::memcpy(pData, Vertices, sizeof(Vertices));
    pBuffer->Unlock();
  }
  m_ShadowQuad.m_pVertexBuffer = pBuffer;
}

// The volumes of all lights count into one stencil buffer and the quad is drawn once afterwards,
// so a pixel shadowed by two lights is darkened no more than a pixel shadowed by one. An active
// camera is required as soon as the scene has a light.
void Scene::RenderShadows(float fTime) {
  Core* pCore = Core::GetInstance();
  Camera* pCamera = m_pActiveCamera;
  for (Light* pLight : m_CLights) {
    // RenderShadowVolume reads view and projection back from the Core to build its shader matrix,
    // so both must be set before the instances are drawn.
    pCore->MVSetProjectionTransform(pCamera->m_Projection);
    pCore->MVSetViewTransform(pCamera->m_View);
    for (MeshInstance* pInstance : m_CMeshInstances) pInstance->RenderShadowVolume(fTime, pLight);
  }
  if (m_ShadowQuad.m_pVertexBuffer && pCore->GetDevice()) DrawShadowQuad();
  // The volumes switch colour writes off and the quad tests the stencil: left so, whatever
  // is drawn next (the next frame of this scene included, whose stencil is cleared to 0)
  // would not reach the target.
  pCore->MVSetRenderState(D3DRS_COLORWRITEENABLE, 0xFFFFFFFF);
  pCore->MVSetRenderState(D3DRS_STENCILENABLE, FALSE);
}

// The caller has already checked the vertex buffer and the device; both are used directly here.
void Scene::DrawShadowQuad() {
  Core* pCore = Core::GetInstance();

  const float w = static_cast<float>(pCore->GetPresentParameters().BackBufferWidth);
  const float h = static_cast<float>(pCore->GetPresentParameters().BackBufferHeight);
  Matrix Ortho;
  MatrixOrthoOffCenter(Ortho, -w / 2, w / 2, -h / 2, h / 2, 0.0f, 1.0f);
  pCore->MVSetProjectionTransform(Ortho);
  pCore->MVSetWorldMatrix(IdentityMatrix);
  pCore->MVSetViewTransform(IdentityMatrix);

  pCore->MVSetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  pCore->MVSetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  pCore->MVSetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
  pCore->MVSetRenderState(D3DRS_COLORVERTEX, TRUE);
  pCore->MVSetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
  // The quad has to cover the picture whatever depth is stored, and without a depth test the
  // stencil test alone decides which pixels it reaches.
  pCore->MVSetRenderState(D3DRS_ZENABLE, FALSE);
  pCore->MVSetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  pCore->MVSetRenderState(D3DRS_STENCILENABLE, TRUE);
  pCore->MVSetRenderState(D3DRS_STENCILFUNC, D3DCMP_NOTEQUAL);
  pCore->MVSetRenderState(D3DRS_STENCILREF, 0);
  pCore->MVSetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
  pCore->MVSetRenderState(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
  pCore->MVSetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
  pCore->MVSetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  // The opacity goes into the top byte of the texture factor: 0.5 gives 127 and so 0x7FFFFFFF.
  // m_fAlpha must lie in 0..1, since a larger product no longer fits that byte.
  const DWORD dwAlpha = static_cast<DWORD>(m_ShadowQuad.m_fAlpha * 255.0f);
  pCore->MVSetRenderState(D3DRS_TEXTUREFACTOR, (dwAlpha << 24) | 0xFFFFFF);
  pCore->MVSetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  pCore->MVSetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
  pCore->MVSetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  pCore->MVSetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  pCore->MVSetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  pCore->MVSetRenderState(D3DRS_COLORWRITEENABLE, 0xFFFFFFFF);
  pCore->MVSetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  pCore->MVSetStreamSource(0, m_ShadowQuad.m_pVertexBuffer, sizeof(_sQuadVertex));
  pCore->MVSetVertexShader(nullptr);
  pCore->MVSetPixelShader(nullptr);
  pCore->MVSetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  pCore->MVFlushStates();
  pCore->SetLastResult(pCore->GetDevice()->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2));
}

}  // namespace vantor
