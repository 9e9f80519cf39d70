/*
 * Shows a modal dialog with a picture, a text, a caption and a footer. The shorter Show overloads
 * all end in the four-argument one, which copies its arguments into the object and then runs the
 * dialog with the object's address as the creation parameter. DialogProc gets that address back in
 * WM_INITDIALOG and fills the controls from the members, so they must be set before the dialog
 * starts. The bitmap belongs to the object and is deleted with it.
 */
#include "framework/gui/MVMessageBox.h"

#include "framework/common/MVException.h"
#include "framework/common/MVLog.h"
#include "framework/common/MVSystemInfo.h"

namespace Morvek {
namespace GUI {

using Data::CMVString;
using Data::Exceptions::CMVException;

namespace {

const int kDialogId = 101;
const int kFooterId = 1007;
const int kTextId = 1008;
const int kPictureId = 1009;

// The bitmap resource of each message type.
const int kTypeBitmaps[] = {104, 107, 108};
// Show indexes the table with a type it has checked against 0 to 2, so the table and that check
// must change together.
static_assert(sizeof(kTypeBitmaps) / sizeof(kTypeBitmaps[0]) == 3, "message types 0, 1 and 2");

}  // namespace

CMVMessageBox::CMVMessageBox()
    : m_hInstance(GetModuleHandleA(nullptr)), m_hOwner(nullptr), m_hBitmap(nullptr), m_iType(0) {}

// The dialog disables its owner while it is open; with a null owner no window is disabled.
CMVMessageBox::CMVMessageBox(HWND hOwner)
    : m_hInstance(GetModuleHandleA(nullptr)), m_hOwner(hOwner), m_hBitmap(nullptr), m_iType(0) {}

CMVMessageBox::~CMVMessageBox() {
  if (m_hBitmap && !DeleteObject(m_hBitmap)) {
    try {
      IO::MVLogLine(
          IO::MV_LOG_ERROR,
          Data::MVFormat("An exception occurred in CMVMessageBox::~CMVMessageBox. GetLastError returned: '%s'",
                         Common::MVGetLastErrorString()));
    } catch (...) {
      // A destructor must not throw: not even for want of memory to build the line.
    }
  }
  m_hBitmap = nullptr;
}

int CMVMessageBox::Show(const CMVString& CCaption, const CMVString& CText, const CMVString& CFooter, int iType) {
  m_CCaption = CCaption;
  m_CText = CText;
  m_CFooter = CFooter;
  m_iType = iType;
  // Type 2 loads bitmap 108; type 3 fails the range check, so a box that has no bitmap yet goes to
  // the fallback.
  if (!m_hBitmap && iType >= 0 && iType <= 2)
    m_hBitmap = static_cast<HBITMAP>(
        LoadImageA(m_hInstance, MAKEINTRESOURCEA(kTypeBitmaps[iType]), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
  if (!m_hBitmap) {
    IO::MVLogLine(IO::MV_LOG_DEBUG,
                  "No Bitmap Resource found for Message Box. Displaying fallback - resources linked?");
    MessageBoxA(GetForegroundWindow(), m_CText.c_str(), m_CCaption.c_str(), MB_OK);
    return 0;
  }
  // DialogProc ends the dialog with 0, so any other result means that the dialog could not be run.
  if (DialogBoxParamA(m_hInstance, MAKEINTRESOURCEA(kDialogId), m_hOwner, DialogProc,
                      reinterpret_cast<LPARAM>(this)) != 0)
    throw CMVException(Data::MVFormat("An exception occurred in CMVMessageBox::Show. GetLastError returned: '%s'",
                                      Common::MVGetLastErrorString()));
  return 0;
}

int CMVMessageBox::Show(const CMVString& CCaption, const CMVString& CText, const CMVString& CFooter) {
  return Show(CCaption, CText, CFooter, 0);
}

int CMVMessageBox::Show(const CMVString& CCaption, const CMVString& CText) {
  return Show(CCaption, CText, CMVString::Empty(), 0);
}

int CMVMessageBox::Show(const CMVString& CText) { return Show(CMVString::Empty(), CText, CMVString::Empty(), 0); }

INT_PTR CALLBACK CMVMessageBox::DialogProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_INITDIALOG: {
      const CMVMessageBox* pBox = reinterpret_cast<const CMVMessageBox*>(lParam);
      SendDlgItemMessageA(hDlg, kPictureId, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(pBox->m_hBitmap));
      // Empty texts leave the template's own: the title "Morvek" and the footer's default.
      if (!pBox->m_CCaption.IsEmpty()) SetWindowTextA(hDlg, pBox->m_CCaption.c_str());
      if (!pBox->m_CText.IsEmpty()) SetDlgItemTextA(hDlg, kTextId, pBox->m_CText.c_str());
      if (!pBox->m_CFooter.IsEmpty()) SetDlgItemTextA(hDlg, kFooterId, pBox->m_CFooter.c_str());
      return TRUE;
    }
    case WM_COMMAND:
      // The dialog manager also sends IDCANCEL for Esc and for the title bar's close button.
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(hDlg, 0);
      return TRUE;
    // For this message the brush itself is the return value; a stock brush needs no deleting.
    case WM_CTLCOLORSTATIC:
      // The footer sits on the white band; the other statics keep the dialog's colours.
      if (GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) == kFooterId)
        return reinterpret_cast<INT_PTR>(GetStockObject(WHITE_BRUSH));
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace GUI
}  // namespace Morvek
