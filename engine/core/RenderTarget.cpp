/*
 * Ties one slot of the device core to one entry in the TextureManager, so that both come and go
 * together. Create gives back the old slot, takes a new one and registers its texture under a free
 * name; resizing and changing the depth take the same path. Bind draws into the slot with this
 * target's own clear colour, and GetTexture looks the texture up by name on each call.
 */
#include "engine/core/RenderTarget.h"

#include "engine/core/mvcore.h"
#include "framework/common/MVException.h"
#include "framework/common/MVLog.h"

namespace vantor {

using Morvek::Data::CMVString;

// The slot has to be -1 before Create runs, because Create begins by freeing whatever slot the
// member names.
RenderTarget::RenderTarget(const CMVString& CName, int iWidth, int iHeight, bool bWithDepth)
    : m_CTargetName(CName),
      m_iSlot(-1),
      m_iWidth(iWidth),
      m_iHeight(iHeight),
      m_bWithDepth(bWithDepth),
      m_ClearColor(Core::GetInstance()->GetClearColor()) {
  Create(iWidth, iHeight, bWithDepth);
}

RenderTarget::~RenderTarget() { FreeSlot(); }

void RenderTarget::FreeSlot() {
  if (m_iSlot == -1) return;
  Core* pCore = Core::GetInstance();
  pCore->MVFreeRenderTargetSlot(m_iSlot);
  TextureManager::GetInstance()->Remove(m_CTargetName);
  m_iSlot = -1;
}

CMVString RenderTarget::Create(int iWidth, int iHeight, bool bWithDepth) {
  FreeSlot();
  Core* pCore = Core::GetInstance();
  int iSlot = pCore->MVCreateRenderTarget(iWidth, iHeight, bWithDepth);
  m_iWidth = iWidth;
  m_iHeight = iHeight;
  m_bWithDepth = bWithDepth;
  // No free slot (or no device): stay without one and publish nothing.
  if (iSlot < 1 || iSlot >= Core::TARGET_SLOTS || !pCore->GetTarget(iSlot)) return m_CTargetName;
  m_iSlot = iSlot;

  TextureManager* pManager = TextureManager::GetInstance();
  if (pManager->IsRegistered(m_CTargetName)) {
    // For a taken name "rt" and slot 3 the candidates are "rt3", then "rt4" and so on. The new
    // name stays: later Create calls start from it, not from the requested one.
    const CMVString CRequested = m_CTargetName;
    int n = iSlot;
    CMVString CCandidate;
    do {
      CCandidate = CRequested + Morvek::Data::MVFormat("%d", n);
      ++n;
    } while (pManager->IsRegistered(CCandidate));
    m_CTargetName = CCandidate;
    Morvek::IO::MVLogLine(Morvek::IO::MV_LOG_DEBUG, "[vantor][rendertarget]: Changed name of rt to " + m_CTargetName);
  }
  RenderTexture* pTexture = new RenderTexture(m_CTargetName);
  pTexture->SetTexture(pCore->GetTarget(iSlot)->m_pTexture);
  pManager->Register(pTexture, true);
  return m_CTargetName;
}

void RenderTarget::Bind(bool bClear) {
  if (m_iSlot == -1)
    throw Morvek::Data::Exceptions::CMVException("[vantor][rendertarget]: Rendertarget not initalized. Not set.");
  Core* pCore = Core::GetInstance();
  // MVSetRenderTarget takes no colour, so the core's clear colour is swapped for the call and put
  // back afterwards.
  const D3DCOLOR Saved = pCore->GetClearColor();
  pCore->SetClearColor(m_ClearColor);
  pCore->MVSetRenderTarget(pCore->GetTarget(m_iSlot), bClear);
  pCore->SetClearColor(Saved);
}

void RenderTarget::BindBackBuffer(bool bClear) {
  Core* pCore = Core::GetInstance();
  pCore->MVSetRenderTarget(pCore->GetTarget(0), bClear);
}

ITexture* RenderTarget::GetTexture() {
  if (m_iSlot == -1) return nullptr;
  return static_cast<ITexture*>(TextureManager::GetInstance()->Get(m_CTargetName));
}

void RenderTarget::SetSize(int iWidth, int iHeight) {
  // An unchanged size keeps the slot, so earlier GetTexture pointers stay good.
  if (iWidth == m_iWidth && iHeight == m_iHeight) return;
  FreeSlot();
  Create(iWidth, iHeight, m_bWithDepth);
}

void RenderTarget::SetDepth(bool bWithDepth) {
  if (bWithDepth == m_bWithDepth) return;
  FreeSlot();
  Create(m_iWidth, m_iHeight, bWithDepth);
}

}  // namespace vantor
