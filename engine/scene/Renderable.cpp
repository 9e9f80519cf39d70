/*
 * Sets up and draws one indexed triangle list, the fallback for drawables that don't override
 * Render. The constructor leaves no index buffer, so one has to be assigned before the default
 * Render can run. Render sends the declaration, fill mode, target and indices through the Core,
 * then issues a single draw.
 */
#include "engine/scene/Renderable.h"

#include "engine/core/RenderTarget.h"
#include "engine/core/mvcore.h"
#include "framework/common/MVException.h"
#include "framework/common/MVLog.h"

namespace vantor {

using Morvek::IO::MV_LOG_ERROR;
using Morvek::IO::MVLogLine;

Renderable::Renderable()
    : m_iRenderGroup(GROUP_SOLID),
      m_iFillMode(D3DFILL_SOLID),
      m_uiPrimitiveCount(0),
      m_uiVertexCount(0),
      m_uiStride(24),
      m_pVertexDeclaration(nullptr),
      m_uiBaseVertex(0),
      m_pIndexBuffer(nullptr),
      m_bInView(true),
      m_bVisible(true),
      m_iAlphaId(0) {}

Renderable::~Renderable() {
  if (m_pIndexBuffer) {
    m_pIndexBuffer->Release();
    m_pIndexBuffer = nullptr;
  }
}

void Renderable::Render(float fTime) {
  (void)fTime;
  Core* pCore = Core::GetInstance();
  // Without a declaration of its own the object draws with whichever one the device already has.
  if (m_pVertexDeclaration && pCore->GetDevice()) {
    pCore->SetLastResult(pCore->GetDevice()->SetVertexDeclaration(m_pVertexDeclaration));
    if (FAILED(pCore->GetLastResult())) MVLogLine(MV_LOG_ERROR, "[vantor][core]: Could not set vertex declaration.");
  }
  pCore->MVSetRenderState(D3DRS_FILLMODE, static_cast<DWORD>(m_iFillMode));
  if (m_pRenderTarget)
    m_pRenderTarget->Bind(true);
  else
    RenderTarget::BindBackBuffer(false);
  // By now the fill mode is set and the target bound, so a caller that catches this finds both
  // changed.
  if (!m_pIndexBuffer)
    throw Morvek::Data::Exceptions::CMVException(
        "No index buffer! Only indexed primitives please (graphic cards are optimized for that)");
  pCore->MVSetIndices(m_pIndexBuffer);
  // Pending states have to reach the device before the draw call.
  pCore->MVFlushStates();
  if (!pCore->GetDevice()) return;
  // No drawable of the engine draws through this default; it keeps the shared pool's base
  // vertex divided by three, the form it was given (the sub-mesh instance passes it whole).
  pCore->SetLastResult(pCore->GetDevice()->DrawIndexedPrimitive(
      D3DPT_TRIANGLELIST, static_cast<INT>(m_uiBaseVertex / 3), 0, m_uiVertexCount, 0, m_uiPrimitiveCount));
}

}  // namespace vantor
