// CMVMessageBox (namespace Morvek::GUI): the program's modal message box, dialog resource
// 101: the picture of the message type (bitmap 104 for type 0, 107 for type 1, 108 for
// type 2) and the footer on a white band, the text below it, the caption as the title
// ("Morvek" when the caption is empty), OK and Cancel, which both close it with 0.
// The picture is loaded by the box's first Show and kept, whatever type later Shows ask for.
// Without a picture (a type outside 0 to 2, or the bitmap missing from the program's
// resources) it writes a line to the log's debug channel and shows the system's MessageBoxA
// (caption, text, OK) instead.
// Headless neither ever blocks, so that a player without a display never hangs: the layer
// reports the box on standard error and in its records and answers with the default button.
// Failures: Show throws CMVException "An exception occurred in CMVMessageBox::Show.
//   GetLastError returned: '<system text>'" when dialog 101 cannot be shown. The destructor
//   never throws: a bitmap it cannot delete becomes a line on the log's error channel.
// Ownership: the box owns its bitmap. Threads: a box runs on the thread that calls Show (the
//   listener thread too); boxes on different threads do not interfere.
#pragma once

#include <windows.h>

#include "framework/common/MVString.h"

namespace Morvek {
namespace GUI {

class CMVMessageBox {
 public:
  CMVMessageBox();
  explicit CMVMessageBox(HWND hOwner);
  virtual ~CMVMessageBox();

  // Returns 0 once the box has been closed.
  int Show(const Data::CMVString& CCaption, const Data::CMVString& CText, const Data::CMVString& CFooter, int iType);
  int Show(const Data::CMVString& CCaption, const Data::CMVString& CText, const Data::CMVString& CFooter);
  int Show(const Data::CMVString& CCaption, const Data::CMVString& CText);
  int Show(const Data::CMVString& CText);

  HBITMAP GetBitmap() const { return m_hBitmap; }
  int GetType() const { return m_iType; }

 private:
  CMVMessageBox(const CMVMessageBox&) = delete;
  CMVMessageBox& operator=(const CMVMessageBox&) = delete;

  static INT_PTR CALLBACK DialogProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);

  HINSTANCE m_hInstance;
  HWND m_hOwner;
  HBITMAP m_hBitmap;
  Data::CMVString m_CCaption;
  Data::CMVString m_CText;
  Data::CMVString m_CFooter;
  int m_iType;
};

}  // namespace GUI
}  // namespace Morvek
