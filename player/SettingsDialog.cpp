/*
 * Fills the controls of a modal settings dialog from the enumerated adapters and writes each
 * selection straight into m_CSettings, so closing it has nothing left to collect. List items carry
 * their value as item data (a number, or a pointer to an adapter or an aspect ratio), and handlers
 * read that back instead of parsing texts. The accessors from Adapter to PresentInterval pick the
 * windowed or fullscreen half by m_bWindowed, so that flag must be right before they are used.
 * Code that selects an item posts the notification a user's choice would send, and the dependent
 * lists are refilled when it is handled, after the current handler has returned.
 */
#include "player/SettingsDialog.h"

#include <shellapi.h>

#include <cstdio>
#include <cstring>

#include "framework/common/MVException.h"
#include "framework/common/MVPath.h"
#include "framework/gui/MVPicture.h"
#include "player/Zirbel.h"
#include "resources/Resources.h"

using vantor::D3DAdapterInfo;
using vantor::D3DDeviceCombo;
using vantor::D3DDeviceInfo;

const char* const CSettingsDialog::kHomePage = "https://morvek.example/";

namespace {

// Set only while Show runs; DialogProc ignores messages when it is null.
CSettingsDialog* s_pDialog = nullptr;

// The order is shared with m_afAspects: entry i here names the ratio stored at index i there.
const char* const kAspectNames[] = {"4:3", "5:4", "16:9", "16:10", "2:1", "3:2",
                                    "3:4", "4:5", "9:16", "10:16", "1:2", "2:3"};
// The loops, the bounds checks and the size of m_afAspects use a literal 12, so a name added here
// must change them too; this stops the build until the count here agrees.
static_assert(sizeof(kAspectNames) / sizeof(kAspectNames[0]) == 12, "twelve aspect ratios");

// Turns "16:9" into 16 / 9 = 1.777... as a float. The height starts at 1, so a text without a
// second number divides by 1 and not by 0.
float ParseAspect(const char* pszName) {
  int iWidth = 0, iHeight = 1;
  std::sscanf(pszName, "%d:%d", &iWidth, &iHeight);
  return static_cast<float>(iWidth) / static_cast<float>(iHeight);
}

}  // namespace

// The settings are copied, but the enumeration, banner and player are kept as plain pointers that
// are not deleted here, so they must live until Show has returned. Banner and player may be null;
// the enumeration may not, since WM_INITDIALOG reads its adapter list unchecked.
CSettingsDialog::CSettingsDialog(vantor::D3DEnumeration* pEnumeration, const vantor::D3DDisplaySettings& CSettings,
                                 Morvek::GUI::CMVPicture* pBanner, CZirbel* pPlayer)
    : m_hDlg(NULL),
      m_pEnumeration(pEnumeration),
      m_CSettings(CSettings),
      m_pBanner(pBanner),
      m_dwReserved(0),
      m_pPlayer(pPlayer),
      m_hIcon(NULL) {
  for (unsigned int i = 0; i < 12; ++i) m_afAspects[i] = ParseAspect(kAspectNames[i]);
}

// Only the types 2 to 16 are written to pszBuffer (type 4 gives "4 samples"); the others return a
// literal and leave the buffer alone. The result may therefore point into the caller's buffer and
// lasts no longer than it.
const char* CSettingsDialog::MultiSampleTypeName(D3DMULTISAMPLE_TYPE Type, char* pszBuffer, size_t uSize) {
  if (Type == D3DMULTISAMPLE_NONE) return "None";
  if (Type == D3DMULTISAMPLE_NONMASKABLE) return "Nonmaskable";
  if (Type >= 2 && Type <= 16) {
    std::snprintf(pszBuffer, uSize, "%d samples", static_cast<int>(Type));
    return pszBuffer;
  }
  return "Unknown Multisample Type";
}

const char* CSettingsDialog::PresentIntervalName(UINT uInterval) {
  switch (uInterval) {
    case D3DPRESENT_INTERVAL_DEFAULT:
      return "Default";
    case D3DPRESENT_INTERVAL_ONE:
      return "At Vertical Retrace";
    case D3DPRESENT_INTERVAL_TWO:
      return "Every 2 VRetraces";
    case D3DPRESENT_INTERVAL_THREE:
      return "Every 3 VRetraces";
    case D3DPRESENT_INTERVAL_FOUR:
      return "Every 4 VRetraces";
    case static_cast<UINT>(D3DPRESENT_INTERVAL_IMMEDIATE):
      return "Immediate";
    default:
      return "Unknown PresentInterval";
  }
}

unsigned int CSettingsDialog::AspectCount() { return 12; }
// An index of 12 or more gives an empty name here and 0 from AspectValue instead of a read past
// the table.
const char* CSettingsDialog::AspectName(unsigned int uIndex) { return uIndex < 12 ? kAspectNames[uIndex] : ""; }
float CSettingsDialog::AspectValue(unsigned int uIndex) { return uIndex < 12 ? ParseAspect(kAspectNames[uIndex]) : 0.0f; }

INT_PTR CSettingsDialog::Show() {
  // Must be set before the dialog is created, because its first messages arrive inside
  // DialogBoxParamA. That call returns only when the dialog has ended, or -1 when it could not be
  // created, which is passed on unchanged.
  s_pDialog = this;
  INT_PTR iResult = DialogBoxParamA(NULL, MAKEINTRESOURCEA(MV_IDD_SETTINGS), NULL, &CSettingsDialog::DialogProc,
                                    reinterpret_cast<LPARAM>(m_pPlayer));
  s_pDialog = nullptr;
  return iResult;
}

INT_PTR CALLBACK CSettingsDialog::DialogProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (!s_pDialog) return 0;
  // The window handle is stored before OnMessage runs, since the handlers address their controls
  // through m_hDlg. Messages sent before WM_INITDIALOG find it still NULL and fall through to
  // OnMessage's default case.
  if (uMsg == WM_INITDIALOG) {
    s_pDialog->m_hDlg = hDlg;
    s_pDialog->m_pPlayer = reinterpret_cast<CZirbel*>(lParam);
  }
  return s_pDialog->OnMessage(uMsg, wParam, lParam);
}

// This and the accessors below return references, so an assignment through them changes the
// settings themselves. When m_bWindowed changes, they all switch to the other half at once, and
// the half left behind keeps its values.
vantor::D3DAdapterInfo*& CSettingsDialog::Adapter() {
  return m_CSettings.m_bWindowed ? m_CSettings.m_pWindowedAdapter : m_CSettings.m_pFullscreenAdapter;
}
vantor::D3DDeviceInfo*& CSettingsDialog::Device() {
  return m_CSettings.m_bWindowed ? m_CSettings.m_pWindowedDevice : m_CSettings.m_pFullscreenDevice;
}
vantor::D3DDeviceCombo*& CSettingsDialog::Combo() {
  return m_CSettings.m_bWindowed ? m_CSettings.m_pWindowedCombo : m_CSettings.m_pFullscreenCombo;
}
D3DDISPLAYMODE& CSettingsDialog::Mode() {
  return m_CSettings.m_bWindowed ? m_CSettings.m_WindowedMode : m_CSettings.m_FullscreenMode;
}
D3DFORMAT& CSettingsDialog::DepthStencilFormat() {
  return m_CSettings.m_bWindowed ? m_CSettings.m_WindowedDepthStencilFormat : m_CSettings.m_FullscreenDepthStencilFormat;
}
D3DMULTISAMPLE_TYPE& CSettingsDialog::MultiSampleType() {
  return m_CSettings.m_bWindowed ? m_CSettings.m_WindowedMultiSampleType : m_CSettings.m_FullscreenMultiSampleType;
}
DWORD& CSettingsDialog::MultiSampleQuality() {
  return m_CSettings.m_bWindowed ? m_CSettings.m_dwWindowedMultiSampleQuality
                                 : m_CSettings.m_dwFullscreenMultiSampleQuality;
}
vantor::VertexProcessingType& CSettingsDialog::VertexProcessing() {
  return m_CSettings.m_bWindowed ? m_CSettings.m_WindowedVertexProcessing : m_CSettings.m_FullscreenVertexProcessing;
}
UINT& CSettingsDialog::PresentInterval() {
  return m_CSettings.m_bWindowed ? m_CSettings.m_uWindowedPresentInterval : m_CSettings.m_uFullscreenPresentInterval;
}

// The data is attached at the index the box returns, because a sorted box may insert the item
// anywhere. A negative index is an error (CB_ERR or CB_ERRSPACE), and then no data is set.
void CSettingsDialog::AddItem(int iId, const char* pszText, LONG_PTR lValue) {
  LRESULT lIndex = SendDlgItemMessageA(m_hDlg, iId, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(pszText));
  if (lIndex >= 0) SendDlgItemMessageA(m_hDlg, iId, CB_SETITEMDATA, static_cast<WPARAM>(lIndex), lValue);
}

// CB_SETCURSEL sends no CBN_SELCHANGE of its own, so code that selects an item must announce it
// here. Posting rather than sending lets the running handler finish filling its lists before the
// dependent handler reads them.
void CSettingsDialog::Notify(int iId) {
  PostMessageA(m_hDlg, WM_COMMAND, MAKEWPARAM(iId, CBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(m_hDlg, iId)));
}

// Selects the first item whose data equals lValue. Without a match neither the selection nor the
// settings change, and callers that need a selection follow with SelectFirstWhenNone.
void CSettingsDialog::SelectValue(int iId, LONG_PTR lValue) {
  LRESULT lCount = SendDlgItemMessageA(m_hDlg, iId, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < lCount; ++i) {
    if (static_cast<LONG_PTR>(SendDlgItemMessageA(m_hDlg, iId, CB_GETITEMDATA, static_cast<WPARAM>(i), 0)) == lValue) {
      SendDlgItemMessageA(m_hDlg, iId, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
      Notify(iId);
      return;
    }
  }
}

// Does nothing when an item is already selected, so a successful SelectValue before it is not
// overridden or announced twice. An empty list stays without a selection.
void CSettingsDialog::SelectFirstWhenNone(int iId) {
  if (SendDlgItemMessageA(m_hDlg, iId, CB_GETCURSEL, 0, 0) >= 0) return;
  if (SendDlgItemMessageA(m_hDlg, iId, CB_GETCOUNT, 0, 0) <= 0) return;
  SendDlgItemMessageA(m_hDlg, iId, CB_SETCURSEL, 0, 0);
  Notify(iId);
}

// False when nothing is selected; *plValue is then left as it was.
bool CSettingsDialog::SelectedValue(int iId, LONG_PTR* plValue) {
  LRESULT lIndex = SendDlgItemMessageA(m_hDlg, iId, CB_GETCURSEL, 0, 0);
  if (lIndex < 0) return false;
  *plValue = static_cast<LONG_PTR>(SendDlgItemMessageA(m_hDlg, iId, CB_GETITEMDATA, static_cast<WPARAM>(lIndex), 0));
  return true;
}

// A start index of -1 searches the whole list. The match must be exact: a prefix search for "640 x
// 48" would also find "640 x 480".
bool CSettingsDialog::HasItemText(int iId, const char* pszText) {
  return SendDlgItemMessageA(m_hDlg, iId, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                             reinterpret_cast<LPARAM>(pszText)) >= 0;
}

INT_PTR CSettingsDialog::OnMessage(UINT uMsg, WPARAM wParam, LPARAM) {
  switch (uMsg) {
    case WM_INITDIALOG: {
      // Loaded without LR_SHARED, so the dialog owns the icon and destroys it at WM_DESTROY.
      m_hIcon = static_cast<HICON>(LoadImageA(GetModuleHandleA(NULL), MAKEINTRESOURCEA(MV_IDI_PROGRAM), IMAGE_ICON, 0, 0, 0));
      if (m_hIcon) {
        SendMessageA(m_hDlg, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
        SendMessageA(m_hDlg, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
      }
      VertexProcessing() = vantor::HARDWARE_VP;
      // Without a combo in the current half, adapter 0 is preselected.
      const UINT uOrdinal = Combo() ? Combo()->m_uAdapterOrdinal : 0;
      for (D3DAdapterInfo* pAdapter : m_pEnumeration->m_AdapterInfos)
        AddItem(MV_IDC_ADAPTER, pAdapter->m_Identifier.Description, reinterpret_cast<LONG_PTR>(pAdapter));
      for (D3DAdapterInfo* pAdapter : m_pEnumeration->m_AdapterInfos)
        if (pAdapter->m_uAdapterOrdinal == uOrdinal) SelectValue(MV_IDC_ADAPTER, reinterpret_cast<LONG_PTR>(pAdapter));
      // The notification posted by the selection above or by this call starts the chain:
      // AdapterChanged runs once WM_INITDIALOG has returned and fills the remaining lists.
      SelectFirstWhenNone(MV_IDC_ADAPTER);
      if (m_pBanner) {
        try {
          m_pBanner->LoadFromResource();
        } catch (const Morvek::Data::Exceptions::CMVException&) {
          // The dialog works without its banner.
        }
      }
      // The item data is the address of the ratio, because a float cast to LONG_PTR would lose its
      // fraction (1.777 would become 1). The addresses stay valid as long as this object does.
      for (unsigned int i = 0; i < 12; ++i)
        AddItem(MV_IDC_ASPECT_RATIO, kAspectNames[i], reinterpret_cast<LONG_PTR>(&m_afAspects[i]));
      // The comparison is exact, so only a ratio equal to one of the twelve quotients is selected.
      // Any other leaves the box without a selection and m_fAspect as it is until the user picks
      // one.
      for (unsigned int i = 0; i < 12; ++i)
        if (m_afAspects[i] == m_CSettings.m_fAspect) SelectValue(MV_IDC_ASPECT_RATIO, reinterpret_cast<LONG_PTR>(&m_afAspects[i]));
      return 1;
    }
    case WM_COMMAND:
      OnCommand(LOWORD(wParam), HIWORD(wParam));
      return 1;
    case WM_PAINT:
      // GetPicture is null when the banner did not load; the message is then left to the default
      // handling, which also validates the window.
      if (m_pBanner && m_pBanner->GetPicture()) {
        PAINTSTRUCT CPaint;
        HDC hDC = BeginPaint(m_hDlg, &CPaint);
        m_pBanner->Render(hDC);
        EndPaint(m_hDlg, &CPaint);
      }
      return 0;
    case WM_DESTROY:
      if (m_hIcon) DestroyIcon(m_hIcon);
      m_hIcon = NULL;
      return 0;
    default:
      return 0;
  }
}

// Lists react only to CBN_SELCHANGE, since a combo box also sends codes for focus, opening and
// closing. A selection is written only when SelectedValue finds one, so an emptied list does not
// overwrite the setting.
void CSettingsDialog::OnCommand(int iId, int iCode) {
  LONG_PTR lValue = 0;
  switch (iId) {
    case IDOK:
      EndDialog(m_hDlg, 0);
      return;
    case IDCANCEL:
      EndDialog(m_hDlg, 1);
      return;
    case MV_IDC_ADAPTER:
      if (iCode == CBN_SELCHANGE) AdapterChanged();
      return;
    case MV_IDC_WINDOWED:
    case MV_IDC_FULLSCREEN:
      // WindowedChanged reads the state of the windowed button itself, so it does not matter which
      // of the two buttons sent the command.
      WindowedChanged();
      return;
    case MV_IDC_RESOLUTION:
      if (iCode == CBN_SELCHANGE) ResolutionChanged();
      return;
    case MV_IDC_REFRESH_RATE:
      // In windowed use the box holds a single item for display only, so its value is not written
      // back.
      if (iCode == CBN_SELCHANGE && !m_CSettings.m_bWindowed && SelectedValue(iId, &lValue))
        Mode().RefreshRate = static_cast<UINT>(lValue);
      return;
    case MV_IDC_MULTISAMPLE_TYPE:
      if (iCode == CBN_SELCHANGE && SelectedValue(iId, &lValue)) {
        // The type must be stored first: FillQualities looks up the quality levels of
        // MultiSampleType().
        MultiSampleType() = static_cast<D3DMULTISAMPLE_TYPE>(lValue);
        FillQualities();
      }
      return;
    case MV_IDC_MULTISAMPLE_QUALITY:
      if (iCode == CBN_SELCHANGE && SelectedValue(iId, &lValue)) MultiSampleQuality() = static_cast<DWORD>(lValue);
      return;
    case MV_IDC_PRESENT_INTERVAL:
      if (iCode == CBN_SELCHANGE && SelectedValue(iId, &lValue)) PresentInterval() = static_cast<UINT>(lValue);
      return;
    case MV_IDC_ASPECT_RATIO:
      if (iCode == CBN_SELCHANGE && SelectedValue(iId, &lValue)) m_CSettings.m_fAspect = *reinterpret_cast<float*>(lValue);
      return;
    case MV_IDC_MORE_MORVEK:
      ShellExecuteA(GetDesktopWindow(), "open", kHomePage, NULL, Morvek::Common::CMVPath::GetCurrentDirectory().c_str(),
                    SW_SHOW);
      return;
    case MV_IDC_LOOP_DEMO:
      if (m_pPlayer) m_pPlayer->SetLoopDemo(IsDlgButtonChecked(m_hDlg, MV_IDC_LOOP_DEMO) == BST_CHECKED);
      return;
    default:
      return;
  }
}

// Takes over the selected adapter, or keeps the one in the settings when none is selected, then
// works out which of the two display uses its first device supports. An adapter without devices
// ends here, with the buttons and the other lists unchanged.
void CSettingsDialog::AdapterChanged() {
  LONG_PTR lValue = 0;
  D3DAdapterInfo* pAdapter = SelectedValue(MV_IDC_ADAPTER, &lValue) ? reinterpret_cast<D3DAdapterInfo*>(lValue) : Adapter();
  if (!pAdapter) return;
  Adapter() = pAdapter;
  // A window shares the desktop's format, so the windowed mode takes it from the adapter's current
  // display mode. If the query fails, the old format stays. FillResolutions later replaces it with
  // the adapter format of the combo when there is one.
  if (m_CSettings.m_bWindowed && m_pEnumeration->m_pD3D) {
    D3DDISPLAYMODE CDesktop = {};
    if (SUCCEEDED(m_pEnumeration->m_pD3D->GetAdapterDisplayMode(pAdapter->m_uAdapterOrdinal, &CDesktop)))
      m_CSettings.m_WindowedMode.Format = CDesktop.Format;
  }
  if (pAdapter->m_DeviceInfos.empty()) return;
  D3DDeviceInfo* pDevice = pAdapter->m_DeviceInfos[0];
  Device() = pDevice;
  bool bCanWindow = false, bCanFullscreen = false;
  for (D3DDeviceCombo* pCombo : pDevice->m_DeviceCombos) {
    if (pCombo->m_bWindowed)
      bCanWindow = true;
    else
      bCanFullscreen = true;
  }
  EnableWindow(GetDlgItem(m_hDlg, MV_IDC_WINDOWED), bCanWindow);
  EnableWindow(GetDlgItem(m_hDlg, MV_IDC_FULLSCREEN), bCanFullscreen);
  // Windowed use survives an adapter change only if the new device has a windowed combo; otherwise
  // the fullscreen button is checked.
  const bool bWindowed = m_CSettings.m_bWindowed && bCanWindow;
  CheckDlgButton(m_hDlg, MV_IDC_WINDOWED, bWindowed ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(m_hDlg, MV_IDC_FULLSCREEN, bWindowed ? BST_UNCHECKED : BST_CHECKED);
  // CheckDlgButton sends no click notification, so the rest of the chain is called directly. It
  // reads the button states, which is why they are set first.
  WindowedChanged();
}

void CSettingsDialog::WindowedChanged() {
  LONG_PTR lValue = 0;
  D3DAdapterInfo* pAdapter = SelectedValue(MV_IDC_ADAPTER, &lValue) ? reinterpret_cast<D3DAdapterInfo*>(lValue) : Adapter();
  if (IsDlgButtonChecked(m_hDlg, MV_IDC_WINDOWED) == BST_CHECKED) {
    // Set before the calls below, because FillResolutions and ResolutionChanged reach the settings
    // through the accessors that follow this flag.
    m_CSettings.m_bWindowed = true;
    if (pAdapter) m_CSettings.m_pWindowedAdapter = pAdapter;
    FillResolutions();
    // Called directly so that the mode and window size are stored at once. The notification posted
    // by FillResolutions runs it again later on the same selection.
    ResolutionChanged();
    char szRate[32];
    const UINT uRate = m_CSettings.m_WindowedMode.RefreshRate;
    if (uRate == 0)
      std::snprintf(szRate, sizeof(szRate), "Default Rate");
    else
      std::snprintf(szRate, sizeof(szRate), "%u Hz", uRate);
    // A window cannot choose its refresh rate, so the box shows the stored one as its only item
    // and is disabled. A rate of 0 means the adapter's default.
    SendDlgItemMessageA(m_hDlg, MV_IDC_REFRESH_RATE, CB_RESETCONTENT, 0, 0);
    AddItem(MV_IDC_REFRESH_RATE, szRate, static_cast<LONG_PTR>(uRate));
    SendDlgItemMessageA(m_hDlg, MV_IDC_REFRESH_RATE, CB_SETCURSEL, 0, 0);
    EnableWindow(GetDlgItem(m_hDlg, MV_IDC_REFRESH_RATE), FALSE);
  } else {
    m_CSettings.m_bWindowed = false;
    if (pAdapter) {
      m_CSettings.m_pFullscreenAdapter = pAdapter;
      if (!pAdapter->m_DeviceInfos.empty()) m_CSettings.m_pFullscreenDevice = pAdapter->m_DeviceInfos[0];
    }
    FillResolutions();
    ResolutionChanged();
    EnableWindow(GetDlgItem(m_hDlg, MV_IDC_REFRESH_RATE), TRUE);
  }
}

// Lists the sizes the adapter offers in the current format. The list is emptied before the adapter
// is checked, so without an adapter it stays empty and the combo is not updated.
void CSettingsDialog::FillResolutions() {
  SendDlgItemMessageA(m_hDlg, MV_IDC_RESOLUTION, CB_RESETCONTENT, 0, 0);
  D3DAdapterInfo* pAdapter = Adapter();
  if (!pAdapter) return;
  if (Combo()) Mode().Format = Combo()->m_AdapterFormat;
  for (const D3DDISPLAYMODE& CMode : pAdapter->m_DisplayModes) {
    if (CMode.Format != Mode().Format) continue;
    char szText[64];
    std::snprintf(szText, sizeof(szText), "%u x %u", CMode.Width, CMode.Height);
    // Direct3D lists a mode once per refresh rate, so 1024 x 768 at 60 and 75 Hz would otherwise
    // appear twice.
    if (HasItemText(MV_IDC_RESOLUTION, szText)) continue;
    // Height and width share one value, 16 bits each: 1024 x 768 becomes 768 * 65536 + 1024 =
    // 50332672. ResolutionChanged unpacks it the same way, so both must change together.
    AddItem(MV_IDC_RESOLUTION, szText, static_cast<LONG_PTR>((CMode.Height << 16) | (CMode.Width & 0xFFFF)));
  }
  // The window size is common to both halves, so a size chosen in a window is selected again after
  // a switch to fullscreen if that list has it; otherwise the first size is taken.
  SelectValue(MV_IDC_RESOLUTION,
              static_cast<LONG_PTR>((m_CSettings.m_uWindowHeight << 16) | (m_CSettings.m_uWindowWidth & 0xFFFF)));
  SelectFirstWhenNone(MV_IDC_RESOLUTION);
  UpdateCombo();
}

void CSettingsDialog::ResolutionChanged() {
  LONG_PTR lValue = 0;
  // Unpacks the value from FillResolutions: 50332672 & 0xFFFF is 1024, and shifted right by 16 it
  // is 768. With no selection the mode keeps its size.
  if (SelectedValue(MV_IDC_RESOLUTION, &lValue)) {
    Mode().Width = static_cast<UINT>(lValue & 0xFFFF);
    Mode().Height = static_cast<UINT>((lValue >> 16) & 0xFFFF);
  }
  if (!m_CSettings.m_bWindowed) {
    SendDlgItemMessageA(m_hDlg, MV_IDC_REFRESH_RATE, CB_RESETCONTENT, 0, 0);
    if (D3DAdapterInfo* pAdapter = Adapter()) {
      for (const D3DDISPLAYMODE& CMode : pAdapter->m_DisplayModes) {
        // Only modes of the chosen format and size contribute their rates, so Mode() must already
        // hold the new size here.
        if (CMode.Format != Mode().Format || CMode.Width != Mode().Width || CMode.Height != Mode().Height) continue;
        char szText[32];
        if (CMode.RefreshRate == 0)
          std::snprintf(szText, sizeof(szText), "Default Rate");
        else
          std::snprintf(szText, sizeof(szText), "%u Hz", CMode.RefreshRate);
        if (HasItemText(MV_IDC_REFRESH_RATE, szText)) continue;
        AddItem(MV_IDC_REFRESH_RATE, szText, static_cast<LONG_PTR>(CMode.RefreshRate));
      }
    }
    // Keeps the old rate if the new size offers it. Otherwise the first rate is selected, and
    // Mode() receives it only when the posted notification reaches OnCommand.
    SelectValue(MV_IDC_REFRESH_RATE, static_cast<LONG_PTR>(Mode().RefreshRate));
    SelectFirstWhenNone(MV_IDC_REFRESH_RATE);
  }
  m_CSettings.m_uWindowWidth = Mode().Width;
  m_CSettings.m_uWindowHeight = Mode().Height;
}

// Moves the current half to the combo of the adapter's first device that matches its windowed flag
// and both formats, then refills the lists that depend on the combo. Without a combo, both lists
// stay empty.
void CSettingsDialog::UpdateCombo() {
  D3DAdapterInfo* pAdapter = Adapter();
  if (pAdapter && !pAdapter->m_DeviceInfos.empty() && Combo()) {
    const D3DFORMAT AdapterFormat = Combo()->m_AdapterFormat;
    const D3DFORMAT BackBufferFormat = Combo()->m_BackBufferFormat;
    for (D3DDeviceCombo* pCombo : pAdapter->m_DeviceInfos[0]->m_DeviceCombos) {
      if (pCombo->m_bWindowed == m_CSettings.m_bWindowed && pCombo->m_AdapterFormat == AdapterFormat &&
          pCombo->m_BackBufferFormat == BackBufferFormat) {
        Combo() = pCombo;
        break;
      }
    }
  }
  SendDlgItemMessageA(m_hDlg, MV_IDC_MULTISAMPLE_TYPE, CB_RESETCONTENT, 0, 0);
  SendDlgItemMessageA(m_hDlg, MV_IDC_PRESENT_INTERVAL, CB_RESETCONTENT, 0, 0);
  D3DDeviceCombo* pCombo = Combo();
  if (!pCombo) return;
  for (D3DMULTISAMPLE_TYPE Type : pCombo->m_MultiSampleTypes) {
    // A multisample type that conflicts with the depth-stencil format in use is left out of the
    // list, so it cannot be selected.
    bool bConflict = false;
    for (const vantor::D3DDSMSConflict& CConflict : pCombo->m_Conflicts)
      if (CConflict.m_DSFormat == DepthStencilFormat() && CConflict.m_MSType == Type) bConflict = true;
    if (bConflict) continue;
    char szBuffer[32];
    AddItem(MV_IDC_MULTISAMPLE_TYPE, MultiSampleTypeName(Type, szBuffer, sizeof(szBuffer)), static_cast<LONG_PTR>(Type));
  }
  // If the stored type is no longer offered, the first one is selected instead. Either way the
  // posted notification stores the type and calls FillQualities, so the quality list follows
  // later.
  SelectValue(MV_IDC_MULTISAMPLE_TYPE, static_cast<LONG_PTR>(MultiSampleType()));
  SelectFirstWhenNone(MV_IDC_MULTISAMPLE_TYPE);
  for (unsigned int uInterval : pCombo->m_PresentIntervals)
    AddItem(MV_IDC_PRESENT_INTERVAL, PresentIntervalName(uInterval), static_cast<LONG_PTR>(uInterval));
  SelectValue(MV_IDC_PRESENT_INTERVAL, static_cast<LONG_PTR>(PresentInterval()));
  SelectFirstWhenNone(MV_IDC_PRESENT_INTERVAL);
}

void CSettingsDialog::FillQualities() {
  SendDlgItemMessageA(m_hDlg, MV_IDC_MULTISAMPLE_QUALITY, CB_RESETCONTENT, 0, 0);
  D3DDeviceCombo* pCombo = Combo();
  if (!pCombo) return;
  DWORD dwLevels = 0;
  // The two arrays run in parallel: entry i of the qualities is the number of levels for type i.
  // Both sizes bound the loop, so a type without a partner is not read.
  for (unsigned int i = 0; i < pCombo->m_MultiSampleTypes.Size() && i < pCombo->m_MultiSampleQualities.Size(); ++i)
    if (pCombo->m_MultiSampleTypes[i] == MultiSampleType()) dwLevels = pCombo->m_MultiSampleQualities[i];
  // Valid qualities run from 0 to the number of levels minus 1, so 3 levels give "0", "1" and "2".
  // With no levels the list stays empty and the stored quality is unchanged.
  for (DWORD i = 0; i < dwLevels; ++i) {
    char szText[16];
    std::snprintf(szText, sizeof(szText), "%lu", static_cast<unsigned long>(i));
    AddItem(MV_IDC_MULTISAMPLE_QUALITY, szText, static_cast<LONG_PTR>(i));
  }
  SelectValue(MV_IDC_MULTISAMPLE_QUALITY, static_cast<LONG_PTR>(MultiSampleQuality()));
  SelectFirstWhenNone(MV_IDC_MULTISAMPLE_QUALITY);
}
