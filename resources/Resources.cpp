// Registration of the program's resources with the layer.
#include "resources/Resources.h"

#include <resourcetable.h>
#include <windows.h>

#include "platform/win32/DialogTemplates.h"

namespace MVArtwork {
// ProgramArtwork.cpp, drawn at build time by make_artwork.py.
extern const unsigned char kImage107[];
extern const unsigned int kImage107Size;
extern const unsigned char kImage109[];
extern const unsigned int kImage109Size;
extern const unsigned char kBitmap104[];
extern const unsigned int kBitmap104Size;
extern const unsigned char kBitmap107[];
extern const unsigned int kBitmap107Size;
extern const unsigned char kBitmap108[];
extern const unsigned int kBitmap108Size;
extern const unsigned char kIcon115[];
extern const unsigned int kIcon115Size;
}  // namespace MVArtwork

// The wording of this default is ours; the box shows it while the caller gave no footer.
const char* const kMVMessageBoxDefaultFooter = "Morvek demosystem";

namespace {

using platform::win32::DialogItemTemplate;
using platform::win32::DialogTemplate;

const DWORD kChild = WS_CHILD | WS_VISIBLE;

DialogItemTemplate Item(const char* className, int id, const char* text, DWORD style, DWORD exStyle, short x,
                        short y, short cx, short cy) {
  DialogItemTemplate item;
  item.id = id;
  item.className = className;
  item.text = text;
  item.style = kChild | style;
  item.exStyle = exStyle;
  item.x = x;
  item.y = y;
  item.cx = cx;
  item.cy = cy;
  return item;
}

// The message box: a white band with the picture and the footer, the text below it, OK and
// Cancel at the bottom.
DialogTemplate MessageBoxDialog() {
  DialogTemplate d;
  d.id = MV_IDD_MESSAGEBOX;
  d.title = "Morvek";
  d.style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS |
            DS_SYSMODAL | DS_CENTER;
  d.cx = 280;
  d.cy = 182;
  d.fontFace = "MS Shell Dlg";
  d.fontPoints = 8;
  d.items = {
      Item("BUTTON", IDOK, "OK", BS_DEFPUSHBUTTON | BS_FLAT | WS_TABSTOP, WS_EX_TRANSPARENT, 103, 161, 80, 14),
      Item("BUTTON", IDCANCEL, "Cancel", BS_PUSHBUTTON | BS_FLAT | WS_TABSTOP, WS_EX_TRANSPARENT, 191, 161, 80, 14),
      Item("STATIC", -1, "", SS_WHITERECT, 0, 0, 1, 280, 57),
      Item("STATIC", MV_IDC_BOX_FOOTER, kMVMessageBoxDefaultFooter, SS_LEFT | WS_GROUP, WS_EX_TRANSPARENT, 91, 7,
           184, 45),
      // A bitmap static takes the size of its bitmap.
      Item("STATIC", MV_IDC_BOX_PICTURE, "", SS_BITMAP | WS_BORDER, WS_EX_TRANSPARENT, 4, 6, 0, 0),
      Item("STATIC", -1, "", SS_ETCHEDHORZ, 0, 0, 58, 280, 1),
      Item("STATIC", MV_IDC_BOX_TEXT, "", SS_LEFT | WS_GROUP, 0, 13, 69, 255, 81),
      Item("STATIC", -1, "", SS_ETCHEDHORZ, 0, 1, 151, 279, 1),
  };
  d.boxTextId = MV_IDC_BOX_TEXT;
  d.boxFooterId = MV_IDC_BOX_FOOTER;
  d.boxImageId = MV_IDC_BOX_PICTURE;
  return d;
}

// The settings dialog; its procedure belongs to the player. The banner is painted into the
// area above the credits line.
DialogTemplate SettingsDialog() {
  const DWORD kList = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
  const DWORD kLabel = SS_LEFT;
  DialogTemplate d;
  d.id = MV_IDD_SETTINGS;
  d.title = "Demo settings";
  d.style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS | DS_CENTER;
  d.cx = 289;
  d.cy = 368;
  d.fontFace = "MS Shell Dlg";
  d.fontPoints = 8;
  d.items = {
      // The credits line's wording is ours.
      Item("STATIC", -1, "Tannhorn Solvane - a Morvek production", SS_CENTER, 0, 12, 99, 270, 12),
      Item("BUTTON", -1, "Display mode and adapter settings", BS_GROUPBOX, 0, 7, 110, 276, 111),
      Item("STATIC", -1, "Display &Adapter:", kLabel, 0, 28, 123, 98, 10),
      Item("COMBOBOX", MV_IDC_ADAPTER, "", kList, 0, 126, 121, 149, 100),
      // The two radio buttons form one group: "&Windowed" opens it, the next label closes it.
      Item("BUTTON", MV_IDC_WINDOWED, "&Windowed", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 0, 18, 135, 98, 15),
      Item("BUTTON", MV_IDC_FULLSCREEN, "&Fullscreen", BS_AUTORADIOBUTTON, 0, 18, 148, 98, 15),
      Item("STATIC", -1, "&Resolution:", kLabel | WS_GROUP, 0, 28, 165, 101, 8),
      Item("COMBOBOX", MV_IDC_RESOLUTION, "", kList, 0, 126, 163, 149, 100),
      Item("STATIC", -1, "R&efresh Rate:", kLabel, 0, 28, 183, 103, 8),
      Item("COMBOBOX", MV_IDC_REFRESH_RATE, "", kList, 0, 126, 180, 149, 100),
      Item("STATIC", -1, "Aspect Ratio:", kLabel, 0, 28, 201, 98, 8),
      Item("COMBOBOX", MV_IDC_ASPECT_RATIO, "", kList, 0, 126, 199, 149, 100),
      Item("BUTTON", -1, "Device Settings", BS_GROUPBOX, 0, 7, 224, 274, 72),
      Item("STATIC", -1, "&Multisample Type:", kLabel, 0, 24, 238, 103, 10),
      Item("COMBOBOX", MV_IDC_MULTISAMPLE_TYPE, "", kList, 0, 124, 236, 149, 100),
      Item("STATIC", -1, "Multisample &Quality:", kLabel, 0, 24, 257, 103, 8),
      Item("COMBOBOX", MV_IDC_MULTISAMPLE_QUALITY, "", kList, 0, 124, 254, 149, 100),
      Item("STATIC", -1, "Present &Interval:", kLabel, 0, 24, 275, 102, 8),
      Item("COMBOBOX", MV_IDC_PRESENT_INTERVAL, "", kList, 0, 124, 272, 149, 100),
      Item("BUTTON", -1, "Misc", BS_GROUPBOX, 0, 7, 299, 274, 37),
      Item("BUTTON", MV_IDC_MORE_MORVEK, "More Morvek", BS_PUSHBUTTON | WS_TABSTOP, 0, 20, 312, 77, 14),
      Item("BUTTON", MV_IDC_LOOP_DEMO, "Loop Demo", BS_AUTOCHECKBOX | WS_TABSTOP, 0, 125, 311, 51, 10),
      Item("BUTTON", IDCANCEL, "Cancel", BS_PUSHBUTTON | WS_TABSTOP, 0, 161, 345, 50, 14),
      Item("BUTTON", IDOK, "Start", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 223, 345, 50, 14),
  };
  return d;
}

struct RawResource {
  int id;
  const char* type;
  const unsigned char* data;
  const unsigned int* size;
};

}  // namespace

bool MVRegisterProgramResources() {
  using namespace MVArtwork;
  const RawResource kResources[] = {
      {MV_IDB_MESSAGE_TYPE0, RT_BITMAP, kBitmap104, &kBitmap104Size},
      {MV_IDB_MESSAGE_TYPE1, RT_BITMAP, kBitmap107, &kBitmap107Size},
      {MV_IDB_MESSAGE_TYPE2, RT_BITMAP, kBitmap108, &kBitmap108Size},
      {MV_IDR_IMAGE_BANNER, "IMAGE", kImage107, &kImage107Size},
      {MV_IDR_IMAGE_LOADER, "IMAGE", kImage109, &kImage109Size},
      {MV_IDI_PROGRAM, RT_GROUP_ICON, kIcon115, &kIcon115Size},
  };
  static_assert(sizeof(kResources) / sizeof(kResources[0]) == 6, "three bitmaps, two pictures, one icon");
  bool bAll = true;
  for (const RawResource& r : kResources) bAll = platform::RegisterResource(r.id, r.type, r.data, *r.size) && bAll;
  platform::win32::RegisterDialogTemplate(MessageBoxDialog());
  platform::win32::RegisterDialogTemplate(SettingsDialog());
  return bAll;
}
