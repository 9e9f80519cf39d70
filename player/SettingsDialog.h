// CSettingsDialog: the modal "Demo settings" dialog (resource 144) in which the user picks the
// adapter, windowed or fullscreen use, resolution, refresh rate, aspect ratio, multisample type
// and quality, present interval and whether the demo loops. It edits a copy of the display
// settings chosen automatically while the enumeration still exists.
// Show returns the dialog's result: 0 for "Start" (GetSettings then holds the edited copy), 1
// for "Cancel". Selections cascade through posted CBN_SELCHANGE notifications: adapter, then
// windowed or fullscreen, resolution, refresh rate, combo, multisample type, quality, interval.
// Missing selections fall back to the values in the settings; a combo search without a match
// leaves them unchanged. "Loop Demo" writes the player's loop-demo flag at once.
// Headless the dialog never waits, so that a player without a display never hangs: it ends
// with "Start" unless a test scripts another answer.
// Threads: the main thread during engine start-up; one dialog at a time (the dialog procedure
// reaches its context through a static pointer).
#pragma once

#include <windows.h>

#include "engine/core/D3DEnumeration.h"

class CZirbel;

namespace Morvek {
namespace GUI {
class CMVPicture;
}  // namespace GUI
}  // namespace Morvek

class CSettingsDialog {
 public:
  CSettingsDialog(vantor::D3DEnumeration* pEnumeration, const vantor::D3DDisplaySettings& CSettings,
                  Morvek::GUI::CMVPicture* pBanner, CZirbel* pPlayer);

  INT_PTR Show();
  const vantor::D3DDisplaySettings& GetSettings() const { return m_CSettings; }

  // The item texts of the lists.
  static const char* MultiSampleTypeName(D3DMULTISAMPLE_TYPE Type, char* pszBuffer, size_t uSize);
  static const char* PresentIntervalName(UINT uInterval);
  static unsigned int AspectCount();
  static const char* AspectName(unsigned int uIndex);
  static float AspectValue(unsigned int uIndex);

  // The address "More Morvek" opens.
  static const char* const kHomePage;

 private:
  static INT_PTR CALLBACK DialogProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
  INT_PTR OnMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);
  void OnCommand(int iId, int iCode);

  void AdapterChanged();
  void WindowedChanged();
  void FillResolutions();
  void ResolutionChanged();
  void UpdateCombo();
  void FillQualities();

  // The current half: windowed or fullscreen, as the settings say.
  vantor::D3DAdapterInfo*& Adapter();
  vantor::D3DDeviceInfo*& Device();
  vantor::D3DDeviceCombo*& Combo();
  D3DDISPLAYMODE& Mode();
  D3DFORMAT& DepthStencilFormat();
  D3DMULTISAMPLE_TYPE& MultiSampleType();
  DWORD& MultiSampleQuality();
  vantor::VertexProcessingType& VertexProcessing();
  UINT& PresentInterval();

  void AddItem(int iId, const char* pszText, LONG_PTR lValue);
  void SelectValue(int iId, LONG_PTR lValue);
  void SelectFirstWhenNone(int iId);
  bool SelectedValue(int iId, LONG_PTR* plValue);
  bool HasItemText(int iId, const char* pszText);
  void Notify(int iId);

  HWND m_hDlg;
  vantor::D3DEnumeration* m_pEnumeration;
  vantor::D3DDisplaySettings m_CSettings;
  Morvek::GUI::CMVPicture* m_pBanner;
  DWORD m_dwReserved;
  CZirbel* m_pPlayer;
  HICON m_hIcon;
  float m_afAspects[12];
};
