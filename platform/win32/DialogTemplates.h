// Dialog templates of the layer's resource table. The resource table registers each dialog
// of the program here by its resource number; DialogBoxParamA and CreateDialogParamA build
// the dialog and its controls from it.
//
// Shape: a template is the dialog's title, style and size in dialog units, its font, and its
// controls in template order. A control names one of the built-in classes "BUTTON",
// "STATIC", "COMBOBOX", "EDIT" or "LISTBOX" (any case), its id (0 or -1 for none), its text,
// style and place. The layout is data only: nothing is drawn headless.
// A dialog of the message-box form (the program's own message box) also names the controls
// that hold its text, footer and picture; running it then reports one message box
// (never waiting for a user) with the texts its procedure set.
//
// RegisterDialogTemplate replaces a template of the same number. Any thread may call; a
// template found is a snapshot that stays valid while it is used.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace platform {
namespace win32 {

struct DialogItemTemplate {
  int id = 0;
  std::string className;
  std::string text;
  DWORD style = 0;
  DWORD exStyle = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
};

struct DialogTemplate {
  int id = 0;
  std::string title;
  DWORD style = 0;
  DWORD exStyle = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  std::string fontFace;
  int fontPoints = 0;
  std::vector<DialogItemTemplate> items;
  // Message-box form: ids of the controls with the text, the footer and the picture; 0 if
  // the dialog is no message box.
  int boxTextId = 0;
  int boxFooterId = 0;
  int boxImageId = 0;
};

void RegisterDialogTemplate(const DialogTemplate& dialog);
bool UnregisterDialogTemplate(int id);
std::shared_ptr<const DialogTemplate> FindDialogTemplate(int id);

}  // namespace win32
}  // namespace platform
