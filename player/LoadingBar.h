// CLoadingBar: the bar shown while a script runs before the first frame. Begin takes the
// number of messages the script holds; every Step counts one message and, at the first
// message and then when more than 10 ms (timeGetTime) have passed since the end of the last
// redraw and the bar's width in pixels (X-Scale x viewport width, rounded down; 640 without a
// device) has changed, draws a frame: the loading picture
// (resource "IMAGE" 109) and a lavender bar whose X-Scale is 0.588 x index / n, and above it
// the status text when one is set (SetStatus: what the load waits for), drawn through GDI.
// A changed text is drawn at the next Step, 10 ms after the last redraw as the bar is.
// A script of fewer than one message (n of 0) counts as one, so the bar never divides by 0.
// Without a device (no engine) nothing is drawn; the counting goes on.
// Failures: a missing picture resource throws from Begin (the caller's start-up fails).
// Threads: the thread that runs the script.
#pragma once

#include <windows.h>

#include <cstddef>

#include "framework/common/MVSmartPtr.h"

namespace vantor {
class Overlay;
class Texture;
}  // namespace vantor

class CLoadingBar {
 public:
  static constexpr float kFullScale = 0.588f;

  CLoadingBar();
  ~CLoadingBar();

  void Begin(unsigned int uMessages);
  void Step();
  // The part of the bar [fFrom, fTo) (shares of its full width) this count fills, for a load
  // in several phases; the whole bar until set. Set before Begin.
  void SetSpan(float fFrom, float fTo);
  // The text under the bar from the next redraw on (at most kStatusChars characters shown);
  // empty for none.
  void SetStatus(const char* pszText);
  static constexpr size_t kStatusChars = 60;
  const char* GetStatus() const { return m_szStatus; }

  static constexpr unsigned int kNominalWidth = 640;

  // The bar's X-Scale after uIndex of uMessages messages.
  static float ScaleFor(unsigned int uIndex, unsigned int uMessages);
  // The bar's width in pixels at X-Scale fScale on a viewport uWidth pixels wide.
  static unsigned int PixelsFor(float fScale, unsigned int uWidth);

  unsigned int GetIndex() const { return m_uIndex; }
  unsigned int GetRedraws() const { return m_uRedraws; }
  float GetScale() const { return m_fScale; }

 private:
  CLoadingBar(const CLoadingBar&) = delete;
  CLoadingBar& operator=(const CLoadingBar&) = delete;

  void Draw();
  void CreateOverlays();
  // The status text into its texture (nothing without a device or when GDI fails).
  void DrawStatus();
  static unsigned int ViewportWidth();

  bool m_bActive;
  bool m_bFirst;
  unsigned int m_uMessages;
  unsigned int m_uIndex;
  unsigned int m_uRedraws;
  unsigned int m_uDrawnPixels;  // the bar's width at the last redraw
  DWORD m_dwLastRedraw;         // when the last redraw ended
  float m_fScale;
  float m_fFrom = 0.0f, m_fTo = 1.0f;
  Morvek::Common::CMVSmartPtr<vantor::Overlay> m_CPicture;
  Morvek::Common::CMVSmartPtr<vantor::Overlay> m_CBar;
  Morvek::Common::CMVSmartPtr<vantor::Overlay> m_CStatus;
  vantor::Texture* m_pStatusTexture = nullptr;
  char m_szStatus[kStatusChars + 1] = {};
  bool m_bStatusChanged = false;
};
