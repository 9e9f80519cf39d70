/*
 * Shows loading progress as a picture, a growing bar and a line of status text. Begin sets the
 * number of messages to expect and builds the overlays; each Step then counts one message and
 * decides whether a redraw is worth its time. SetStatus and SetSpan only store what the next
 * redraw will use, so a new text or span appears no earlier than the next Step that draws. Without
 * a graphics device the counting goes on and the drawing is left out.
 */
#include "player/LoadingBar.h"

#include <mmsystem.h>
#include <wingdi.h>

#include <cstring>

#include "engine/core/Material.h"
#include "engine/core/Texture.h"
#include "engine/core/mvcore.h"
#include "engine/effects/Overlay.h"
#include "framework/io/MVMemoryStreams.h"
#include "resources/Resources.h"

namespace {

// The texture manager keeps the picture under its name, so a later Begin finds it there instead of
// loading the resource again.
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

// The status text's texture: one line, drawn 1:1 at 640x480.
const int kStatusWidth = 320, kStatusHeight = 20;
// The bar's offsets (shares of the viewport): it grows from its left end.
const float kBarX = 0.33f, kBarY = 0.459f;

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

CLoadingBar::~CLoadingBar() {
  // The overlay goes before the texture it draws.
  m_CStatus = Morvek::Common::CMVSmartPtr<vantor::Overlay>();
  delete m_pStatusTexture;
}

// The share of kFullScale that uIndex messages have earned: 5 of 20 give a quarter of it. A count
// of 0 is taken as 1, which keeps the division defined.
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
  pBar->m_XPos.SetValue(kBarX);
  pBar->m_YPos.SetValue(kBarY);
  // The bar starts with no width; Draw sets the real one before each render.
  pBar->m_XScale.SetValue(0.0f);
  pBar->m_YScale.SetValue(0.038f);
  pBar->m_XScaleCenter.SetValue(1.0f);
  pBar->m_YScaleCenter.SetValue(0.5f);
  pBar->SetColor(vantor::Color(0.84f, 0.78f, 1.0f, 1.0f));  // the demo's lavender
  pBar->m_bAlphaBlend = true;
  if (pBar->m_pMaterial) pBar->m_pMaterial->m_bAlphaBlending = true;

  vantor::Overlay* pPicture = new vantor::Overlay();
  m_CPicture = Morvek::Common::CMVSmartPtr<vantor::Overlay>(pPicture);
  pPicture->SetTexture(LoaderTexture());
}

// Texts are compared after the cut to kStatusChars, so two that differ only beyond it count as the
// same. The extra zeroed element keeps szText terminated when strncpy fills all the others; null
// counts as an empty text.
void CLoadingBar::SetStatus(const char* pszText) {
  char szText[kStatusChars + 1] = {};
  std::strncpy(szText, pszText ? pszText : "", kStatusChars);
  if (std::strcmp(szText, m_szStatus) == 0) return;
  std::memcpy(m_szStatus, szText, sizeof(m_szStatus));
  m_bStatusChanged = true;
}

void CLoadingBar::DrawStatus() {
  // Cleared before anything can fail, so a text that cannot be drawn is not tried again at every
  // step, only when it changes.
  m_bStatusChanged = false;
  vantor::Core* pCore = vantor::Core::GetInstance();
  if (!pCore || !pCore->GetDevice()) return;
  if (!m_pStatusTexture) {
    m_pStatusTexture = new vantor::Texture("<INTERNAL>loader status", kStatusWidth, kStatusHeight, 1,
                                           D3DFMT_A8R8G8B8, 0);
    vantor::Overlay* pStatus = new vantor::Overlay();
    m_CStatus = Morvek::Common::CMVSmartPtr<vantor::Overlay>(pStatus);
    pStatus->SetTexture(m_pStatusTexture);
    // Centred over the bar's full length, just above it; as large as its pixels at 640x480.
    pStatus->m_XPos.SetValue(kBarX + 0.5f * kFullScale - 0.5f);
    pStatus->m_YPos.SetValue(kBarY - 0.06f);
    // 320 / 640 is half the width and 20 / 480 about 0.042 of the height. Both follow the
    // texture's size, so the constants can change without touching this.
    pStatus->m_XScale.SetValue(static_cast<float>(kStatusWidth) / 640.0f);
    pStatus->m_YScale.SetValue(static_cast<float>(kStatusHeight) / 480.0f);
    pStatus->SetColor(vantor::Color(0.84f, 0.78f, 1.0f, 1.0f));
    pStatus->m_bAlphaBlend = true;
    if (pStatus->m_pMaterial) pStatus->m_pMaterial->m_bAlphaBlending = true;
  }
  IDirect3DTexture9* pTexture = m_pStatusTexture->GetTexture2D();
  if (!pTexture) return;
  // White text on black in a DIB section; its brightness becomes the texture's alpha.
  HDC hDC = CreateCompatibleDC(nullptr);
  BITMAPINFO CInfo = {};
  CInfo.bmiHeader.biSize = sizeof(CInfo.bmiHeader);
  CInfo.bmiHeader.biWidth = kStatusWidth;
  // A negative height makes the bitmap top-down, so its row 0 is the top one, as in the locked
  // texture.
  CInfo.bmiHeader.biHeight = -kStatusHeight;
  CInfo.bmiHeader.biPlanes = 1;
  CInfo.bmiHeader.biBitCount = 32;
  CInfo.bmiHeader.biCompression = BI_RGB;
  void* pBits = nullptr;
  HBITMAP hBitmap = hDC ? CreateDIBSection(hDC, &CInfo, DIB_RGB_COLORS, &pBits, nullptr, 0) : nullptr;
  // A negative height asks GDI for characters 13 units high, not for a line cell of that height.
  HFONT hFont = CreateFontA(-13, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                            CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH, "Arial");
  D3DLOCKED_RECT CLocked;
  // The lock comes last in the condition, so it is taken only when the rest is ready, and the
  // block that unlocks it runs only then.
  if (hBitmap && pBits && hFont && SUCCEEDED(pTexture->LockRect(0, &CLocked, nullptr, 0))) {
    HGDIOBJ hOldBitmap = SelectObject(hDC, hBitmap);
    HGDIOBJ hOldFont = SelectObject(hDC, hFont);
    std::memset(pBits, 0, static_cast<size_t>(kStatusWidth) * kStatusHeight * 4);
    SetBkMode(hDC, TRANSPARENT);
    SetTextColor(hDC, RGB(255, 255, 255));
    const int iLength = static_cast<int>(std::strlen(m_szStatus));
    SIZE CSize = {0, 0};
    GetTextExtentPoint32A(hDC, m_szStatus, iLength, &CSize);
    // Centred both ways: a text 100 pixels wide starts at (320 - 100) / 2 = 110. One wider than
    // the texture starts left of it and loses both ends.
    TextOutA(hDC, (kStatusWidth - static_cast<int>(CSize.cx)) / 2, (kStatusHeight - static_cast<int>(CSize.cy)) / 2,
             m_szStatus, iLength);
    for (int y = 0; y < kStatusHeight; ++y) {
      const DWORD* pFrom = static_cast<const DWORD*>(pBits) + y * kStatusWidth;
      // Pitch may be larger than the row's pixels, so the target row is found by bytes, while the
      // bitmap's rows follow one another without a gap.
      DWORD* pTo = reinterpret_cast<DWORD*>(static_cast<BYTE*>(CLocked.pBits) + y * CLocked.Pitch);
      // White on black has equal channels, so the lowest byte is enough: 0x80 at a glyph's edge
      // becomes 0x80FFFFFF, half-transparent white that the overlay's colour tints.
      for (int x = 0; x < kStatusWidth; ++x) pTo[x] = ((pFrom[x] & 0xFF) << 24) | 0xFFFFFF;
    }
    pTexture->UnlockRect(0);
    // The old objects go back first, since GDI does not delete a bitmap or font still selected
    // into a device context.
    SelectObject(hDC, hOldFont);
    SelectObject(hDC, hOldBitmap);
  }
  if (hFont) DeleteObject(hFont);
  if (hBitmap) DeleteObject(hBitmap);
  if (hDC) DeleteDC(hDC);
}

void CLoadingBar::SetSpan(float fFrom, float fTo) {
  m_fFrom = fFrom;
  m_fTo = fTo;
}

// Cuts off the fraction: 0.2515 of 640 is 160.96 and gives 160, the same as 0.25, so Step sees no
// change between them.
unsigned int CLoadingBar::PixelsFor(float fScale, unsigned int uWidth) {
  return static_cast<unsigned int>(fScale * static_cast<float>(uWidth));
}

void CLoadingBar::Step() {
  if (!m_bActive) return;
  // Counted even when the redraw is skipped, so the next one drawn jumps to the right length.
  ++m_uIndex;
  // The first message shows the bar at once. Then a redraw needs more than 10 ms since the
  // end of the last one (a slow redraw must not take most of the time) and a bar whose width
  // in pixels has changed (an unchanged picture is not worth a present).
  if (!m_bFirst && timeGetTime() - m_dwLastRedraw <= 10) return;
  // A span maps the whole count onto part of the bar: from 0.5 to 1, 5 messages of 10 give 0.5 +
  // 0.5 * 0.5 = 0.75 of kFullScale.
  const float fScale = m_fFrom == 0.0f && m_fTo == 1.0f
                           ? ScaleFor(m_uIndex, m_uMessages)
                           : kFullScale * m_fFrom + (m_fTo - m_fFrom) * ScaleFor(m_uIndex, m_uMessages);
  const unsigned int uPixels = PixelsFor(fScale, ViewportWidth());
  if (!m_bFirst && uPixels == m_uDrawnPixels && !m_bStatusChanged) return;
  // The texture is refreshed before Draw, so that this same frame shows the new text.
  if (m_bStatusChanged) DrawStatus();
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
  // The picture goes first because the blended bar and text have to land on top of it.
  if (m_CPicture.Get()) m_CPicture->Render(0.0f);
  if (m_CBar.Get()) {
    m_CBar->m_XScale.SetValue(m_fScale);
    m_CBar->Render(0.0f);
  }
  if (m_CStatus.Get() && m_szStatus[0]) m_CStatus->Render(0.0f);
  pCore->MVEndRender(true);
}
