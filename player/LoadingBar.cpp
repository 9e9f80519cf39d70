#include "player/LoadingBar.h"

#include <mmsystem.h>

#include "engine/core/Material.h"
#include "engine/core/Texture.h"
#include "engine/core/mvcore.h"
#include "engine/effects/Overlay.h"
#include "framework/io/MVMemoryStreams.h"
#include "resources/Resources.h"

namespace {

vantor::ITexture* LoaderTexture() {
  static const char* const kName = "<INTERNAL>loader";
  vantor::TextureManager* pManager = vantor::TextureManager::GetInstance();
  if (pManager->IsRegistered(kName)) return dynamic_cast<vantor::ITexture*>(pManager->Get(kName));
  Morvek::IO::CMVIResByteStream CPicture(MV_IDR_IMAGE_LOADER);
  vantor::Texture* pTexture = new vantor::Texture(kName);
  pTexture->LoadFromMemory(CPicture.GetBuffer(), static_cast<UINT>(CPicture.GetSize()));
  pManager->Register(pTexture, false);
  return pTexture;
}

}  // namespace

CLoadingBar::CLoadingBar()
    : m_bActive(false),
      m_bFirst(true),
      m_uMessages(1),
      m_uIndex(0),
      m_uRedraws(0),
      m_uDrawnPixels(0),
      m_dwLastRedraw(0),
      m_fScale(0.0f) {}

CLoadingBar::~CLoadingBar() {}

float CLoadingBar::ScaleFor(unsigned int uIndex, unsigned int uMessages) {
  if (uMessages == 0) uMessages = 1;
  return kFullScale * static_cast<float>(uIndex) / static_cast<float>(uMessages);
}

void CLoadingBar::Begin(unsigned int uMessages) {
  m_uMessages = uMessages == 0 ? 1 : uMessages;
  m_uIndex = 0;
  m_fScale = 0.0f;
  m_bFirst = true;
  m_bActive = true;
  vantor::Core* pCore = vantor::Core::GetInstance();
  if (pCore && pCore->GetDevice()) CreateOverlays();
}

void CLoadingBar::CreateOverlays() {
  vantor::Overlay* pBar = new vantor::Overlay();
  m_CBar = Morvek::Common::CMVSmartPtr<vantor::Overlay>(pBar);
  pBar->m_XPos.SetValue(0.33f);
  pBar->m_YPos.SetValue(0.459f);
  pBar->m_XScale.SetValue(0.0f);
  pBar->m_YScale.SetValue(0.038f);
  pBar->m_XScaleCenter.SetValue(1.0f);
  pBar->m_YScaleCenter.SetValue(0.5f);
  pBar->SetColor(vantor::Color(1.0f, 1.0f, 1.0f, 1.0f));
  pBar->m_bAlphaBlend = true;
  if (pBar->m_pMaterial) pBar->m_pMaterial->m_bAlphaBlending = true;

  vantor::Overlay* pPicture = new vantor::Overlay();
  m_CPicture = Morvek::Common::CMVSmartPtr<vantor::Overlay>(pPicture);
  pPicture->SetTexture(LoaderTexture());
}

void CLoadingBar::SetSpan(float fFrom, float fTo) {
  m_fFrom = fFrom;
  m_fTo = fTo;
}

unsigned int CLoadingBar::PixelsFor(float fScale, unsigned int uWidth) {
  return static_cast<unsigned int>(fScale * static_cast<float>(uWidth));
}

void CLoadingBar::Step() {
  if (!m_bActive) return;
  ++m_uIndex;
  // The first message shows the bar at once. Then a redraw needs more than 10 ms since the
  // end of the last one (a slow redraw must not take most of the time) and a bar whose width
  // in pixels has changed (an unchanged picture is not worth a present).
  if (!m_bFirst && timeGetTime() - m_dwLastRedraw <= 10) return;
  const float fScale = m_fFrom == 0.0f && m_fTo == 1.0f
                           ? ScaleFor(m_uIndex, m_uMessages)
                           : kFullScale * m_fFrom + (m_fTo - m_fFrom) * ScaleFor(m_uIndex, m_uMessages);
  const unsigned int uPixels = PixelsFor(fScale, ViewportWidth());
  if (!m_bFirst && uPixels == m_uDrawnPixels) return;
  m_bFirst = false;
  m_fScale = fScale;
  m_uDrawnPixels = uPixels;
  Draw();
  ++m_uRedraws;
  m_dwLastRedraw = timeGetTime();
}

unsigned int CLoadingBar::ViewportWidth() {
  vantor::Core* pCore = vantor::Core::GetInstance();
  if (!pCore || !pCore->GetDevice() || pCore->GetViewportWidth() == 0) return kNominalWidth;
  return static_cast<unsigned int>(pCore->GetViewportWidth());
}

void CLoadingBar::Draw() {
  vantor::Core* pCore = vantor::Core::GetInstance();
  if (!pCore || !pCore->GetDevice()) return;
  pCore->MVBeginRender(true);
  if (m_CPicture.Get()) m_CPicture->Render(0.0f);
  if (m_CBar.Get()) {
    m_CBar->m_XScale.SetValue(m_fScale);
    m_CBar->Render(0.0f);
  }
  pCore->MVEndRender(true);
}
