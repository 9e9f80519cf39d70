// Internal to the layer: the records of the message boxes and dialogs shown, kept by the
// user-interface files and read back, as they are, through the test-control API.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace platform {
namespace win32 {

// What a message box (MessageBoxA or a dialog of the message-box form) showed.
struct MessageBoxRecord {
  std::string caption;
  std::string text;
  std::string footer;
  std::string image;  // tag of the bitmap shown in the box's picture control, if any
  UINT type = 0;
  int result = 0;
};

// What a dialog held when it ended (before WM_DESTROY).
struct DialogControlSnapshot {
  int id = 0;
  std::string className;
  std::string text;
  int check = 0;
  bool enabled = true;
  std::vector<std::string> items;
  int curSel = -1;
  HGDIOBJ brush = nullptr;
};
struct DialogSnapshot {
  int templateId = 0;
  std::string title;
  std::vector<DialogControlSnapshot> controls;
  INT_PTR result = 0;
  // The control of that id, or null.
  const DialogControlSnapshot* Control(int id) const {
    for (const DialogControlSnapshot& c : controls)
      if (c.id == id) return &c;
    return nullptr;
  }
};

}  // namespace win32
}  // namespace platform
