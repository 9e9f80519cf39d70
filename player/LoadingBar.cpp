#include "player/LoadingBar.h"

#include <mmsystem.h>

#include "engine/core/mvcore.h"

CLoadingBar::CLoadingBar()
    : m_bActive(false), m_uMessages(1), m_uIndex(0), m_uRedraws(0), m_dwLastRedraw(0), m_fScale(0.0f) {}

CLoadingBar::~CLoadingBar() {}

float CLoadingBar::ScaleFor(unsigned int uIndex, unsigned int uMessages) {
  if (uMessages == 0) uMessages = 1;
  return kFullScale * static_cast<float>(uIndex) / static_cast<float>(uMessages);
}

void CLoadingBar::Begin(unsigned int uMessages) {
  m_uMessages = uMessages == 0 ? 1 : uMessages;
  m_uIndex = 0;
  m_fScale = 0.0f;
  m_dwLastRedraw = timeGetTime();
  m_bActive = true;
}

void CLoadingBar::Step() {
  if (!m_bActive) return;
  ++m_uIndex;
  DWORD dwNow = timeGetTime();
  if (dwNow - m_dwLastRedraw <= 10) return;
  m_fScale = ScaleFor(m_uIndex, m_uMessages);
  Draw();
  ++m_uRedraws;
  m_dwLastRedraw = dwNow;
}

void CLoadingBar::Draw() {
  vantor::Core* pCore = vantor::Core::GetInstance();
  if (!pCore || !pCore->m_pDevice) return;
  pCore->MVBeginRender(true);
  pCore->MVEndRender(true);
}
