// The program's resources, all of our own making: the dialog templates of the
// message box (101) and of the settings dialog (144), the message-box bitmaps 104, 107 and
// 108, the "IMAGE" pictures 107 (the settings banner, JPEG) and 109 (the loading picture,
// JPEG), and icon 115. All of it is the project's own artwork, built into this library.
//
// MVRegisterProgramResources enters everything into the layer's resource table (bitmaps as
// RT_BITMAP device-independent bitmaps without a file header, the icon as RT_GROUP_ICON
// holding a whole .ico file, the pictures as "IMAGE") and the dialog templates into the
// layer's dialog table, so that FindResourceA, LoadImageA and DialogBoxParamA find them.
// The player calls it once at start-up, before anything shows a box; calling it again
// registers the same data again and does no harm. Returns false when the layer refused an
// entry (the others are registered all the same). Any thread may call.
#pragma once

// Resource numbers.
enum {
  MV_IDD_MESSAGEBOX = 101,
  MV_IDD_SETTINGS = 144,
  MV_IDB_MESSAGE_TYPE0 = 104,  // 64 x 64, 8 bits per pixel
  MV_IDB_MESSAGE_TYPE1 = 107,  // 120 x 70, 24 bits per pixel
  MV_IDB_MESSAGE_TYPE2 = 108,  // 70 x 68, 24 bits per pixel
  MV_IDR_IMAGE_BANNER = 107,   // "IMAGE", JPEG, 410 x 148
  MV_IDR_IMAGE_LOADER = 109,   // "IMAGE", JPEG, 256 x 128
  MV_IDI_PROGRAM = 115,
};

// Controls of dialog 101.
enum {
  MV_IDC_BOX_FOOTER = 1007,
  MV_IDC_BOX_TEXT = 1008,
  MV_IDC_BOX_PICTURE = 1009,
};

// Controls of dialog 144 (besides IDOK "Start" and IDCANCEL "Cancel").
enum {
  MV_IDC_ADAPTER = 1002,
  MV_IDC_RESOLUTION = 1004,
  MV_IDC_MULTISAMPLE_TYPE = 1005,
  MV_IDC_REFRESH_RATE = 1006,
  MV_IDC_MORE_MORVEK = 1009,
  MV_IDC_PRESENT_INTERVAL = 1010,
  MV_IDC_MULTISAMPLE_QUALITY = 1011,
  MV_IDC_LOOP_DEMO = 1013,
  MV_IDC_ASPECT_RATIO = 1014,
  MV_IDC_WINDOWED = 1016,
  MV_IDC_FULLSCREEN = 1018,
};

// The text control 1007 of dialog 101 shows while a box has no footer.
extern const char* const kMVMessageBoxDefaultFooter;

bool MVRegisterProgramResources();
