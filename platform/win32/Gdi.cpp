// The GDI subset of the layer : memory contexts, DIB sections, and
// TrueType fonts drawn with stb_truetype. Fonts are the installed files of fonts-liberation and
// fonts-dejavu, read once per file and kept for the life of the process.
#include <dirent.h>
#include <stb_truetype.h>
#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "platform/common/Hooks.h"
#include "platform/win32/UiInternal.h"

namespace platform {
namespace win32 {
namespace {

const DWORD kInvalidHandle = 6;  // ERROR_INVALID_HANDLE
// LOGPIXELSX/Y are fixed, so text measures the same on every machine; tests depend on them
const int kDpi = 96;

// stbtt_fontinfo points into `data`, so the bytes must stay unchanged and in place once the font
// is initialised. Fonts share the file through shared_ptr for that reason.
struct FontFile {
  std::string path;
  std::vector<unsigned char> data;
  stbtt_fontinfo info{};
};

// One struct serves every kind of object; `type` says which group of fields has a meaning.
// Contexts name their font, bitmap, brush and pen by handle, so each use looks the object up
// again.
struct GdiObject {
  DWORD type = 0;  // OBJ_*
  bool stock = false;
  // SelectObject moves the count from the old object to the new one, and DeleteDC gives it back.
  // The two places that test it, SelectObject and DeleteObject, both exempt stock objects, whose
  // count NewContextLocked doesn't raise.
  int selections = 0;  // contexts this object is selected into
  // Bitmaps.
  int width = 0, height = 0, bpp = 0;
  bool topDown = true;
  bool isDib = false;
  // Bytes per row, padded to a multiple of four.
  size_t stride = 0;
  // Null for the stock bitmap. Callers of CreateDIBSection and GetDcSurface hold plain pointers
  // into this block, which end with the object.
  std::unique_ptr<uint8_t[]> bits;
  std::string tag;
  // Fonts.
  LOGFONTA lf{};
  std::shared_ptr<FontFile> file;
  // Pixels per font unit. The two scales differ when lfWidth asks for a particular width; the
  // metrics below are in whole pixels, with descent counted as a positive number.
  float scaleX = 0, scaleY = 0;
  int ascent = 0, descent = 0, externalLeading = 0, emPixels = 0;
  // Contexts.
  HGDIOBJ font = nullptr, bitmap = nullptr, brush = nullptr, pen = nullptr;
  COLORREF textColor = 0, bkColor = 0xFFFFFF;
  int bkMode = OPAQUE;
  UINT align = TA_LEFT | TA_TOP;
  int mapMode = MM_TEXT;
  HGDIOBJ ownedBitmap = nullptr;  // surface contexts of window paints
};
using ObjectPtr = std::shared_ptr<GdiObject>;

// All shared state of the layer, under one mutex. Functions ending in Locked, as well as
// FindTyped, expect the caller to hold it. It is not recursive, so calling a public function that
// locks it from inside a locked section would deadlock.
struct GdiState {
  std::mutex mutex;
  std::map<uintptr_t, ObjectPtr> objects;
  uintptr_t next = 0x20010;
  std::map<std::string, std::shared_ptr<FontFile>> files;  // by path
  std::map<std::string, std::string> found;                // file name -> path ("" = missing)
};

GdiState& State() {
  // Allocated once and not deleted, so the state is still there for calls made while static
  // objects are being destroyed at exit.
  static GdiState* s = new GdiState;
  return *s;
}

HGDIOBJ ToHandle(uintptr_t h) { return reinterpret_cast<HGDIOBJ>(h); }

// The returned shared_ptr keeps the object alive even if its handle is erased from the map
// afterwards.
ObjectPtr FindLocked(HGDIOBJ h) {
  auto it = State().objects.find(reinterpret_cast<uintptr_t>(h));
  return it == State().objects.end() ? nullptr : it->second;
}

// Type 0 accepts any kind; otherwise an object of the wrong kind is treated like a handle that
// does not exist.
ObjectPtr FindTyped(HGDIOBJ h, DWORD type) {
  ObjectPtr o = FindLocked(h);
  if (!o || (type && o->type != type)) return nullptr;
  return o;
}

// A memory context's setting: Exchange stores a value that is `valid` and returns the one
// before; a bad handle (kInvalidHandle) or value (ERROR_INVALID_PARAMETER) returns `bad`.
// The field's type alone decides Type (CLR_INVALID and the like need no casts).
template <class Type>
using FieldValue = typename std::remove_cv<Type>::type;

template <class Type>
Type ExchangeDcField(HDC hdc, Type GdiObject::*field, FieldValue<Type> value, bool valid, FieldValue<Type> bad) {
  std::lock_guard<std::mutex> lock(State().mutex);
  ObjectPtr dc = FindTyped(hdc, OBJ_MEMDC);
  if (!dc || !valid) {
    // A bad handle outranks a bad value when both are wrong.
    SetLastError(dc ? ERROR_INVALID_PARAMETER : kInvalidHandle);
    return bad;
  }
  const Type old = (*dc).*field;
  (*dc).*field = value;
  return old;
}

// Unlike ExchangeDcField, a failed read returns `bad` without touching the last error.
template <class Type>
Type ReadDcField(HDC hdc, Type GdiObject::*field, FieldValue<Type> bad) {
  std::lock_guard<std::mutex> lock(State().mutex);
  ObjectPtr dc = FindTyped(hdc, OBJ_MEMDC);
  return dc ? (*dc).*field : bad;
}

HGDIOBJ AddLocked(ObjectPtr o) {
  const uintptr_t h = State().next;
  State().next += 4;
  State().objects[h] = std::move(o);
  return ToHandle(h);
}

// Asks TakeFault whether this call is to fail and, if so, publishes the code it supplies as the
// last error. Callers run it before they take the state mutex.
bool Fault(const char* function) {
  uint32_t code = 0;
  if (!platform::detail::TakeFault(function, &code)) return false;
  SetLastError(code);
  return true;
}

// Font files -----------------------------------------------------------------------------

struct FaceFiles {
  // Must be lower case, because ResolveFaceLocked lowers the requested name before comparing.
  const char* face;
  const char* files[4];  // regular, bold, italic, bold italic
};
// "Arial" resolves to its metric twin from fonts-liberation; the installed families
// resolve to themselves; every other face to DejaVu Sans, so text renders the same on every machine.
const FaceFiles kFaces[] = {
    {"arial", {"LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf", "LiberationSans-Italic.ttf",
               "LiberationSans-BoldItalic.ttf"}},
    {"liberation sans", {"LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf", "LiberationSans-Italic.ttf",
                         "LiberationSans-BoldItalic.ttf"}},
    {"liberation serif", {"LiberationSerif-Regular.ttf", "LiberationSerif-Bold.ttf", "LiberationSerif-Italic.ttf",
                          "LiberationSerif-BoldItalic.ttf"}},
    {"liberation mono", {"LiberationMono-Regular.ttf", "LiberationMono-Bold.ttf", "LiberationMono-Italic.ttf",
                         "LiberationMono-BoldItalic.ttf"}},
    {"dejavu sans", {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf", "DejaVuSans-BoldOblique.ttf"}},
    {"dejavu serif", {"DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf", "DejaVuSerif-Italic.ttf", "DejaVuSerif-BoldItalic.ttf"}},
    {"dejavu sans mono", {"DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf", "DejaVuSansMono-Oblique.ttf",
                          "DejaVuSansMono-BoldOblique.ttf"}},
};
// An index into kFaces, so it has to follow any change in the table's order.
const size_t kFallbackFace = 4;  // DejaVu Sans
// This notices a row added or removed but not rows that changed places.
static_assert(sizeof(kFaces) / sizeof(kFaces[0]) == 7, "face table");

// Looks through a directory's own entries before descending, so the shallower file wins within a
// branch. `depth` is the number of levels still allowed below `dir`; it bounds the recursion. An
// unreadable directory counts as having no match.
std::string SearchDir(const std::string& dir, const std::string& name, int depth) {
  DIR* d = opendir(dir.c_str());
  if (!d) return std::string();
  std::string hit;
  std::vector<std::string> subdirs;
  while (dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    if (n == name) {
      hit = dir + "/" + n;
      break;
    }
    // Some file systems don't report an entry type. Such an entry is tried as a directory, and if
    // it is something else opendir fails and the search returns empty.
    if (e->d_type == DT_DIR || e->d_type == DT_UNKNOWN) subdirs.push_back(dir + "/" + n);
  }
  // Closed before the recursion, so the search holds one directory open at a time however deep it
  // goes.
  closedir(d);
  if (!hit.empty() || depth <= 0) return hit;
  for (const std::string& s : subdirs) {
    hit = SearchDir(s, name, depth - 1);
    if (!hit.empty()) break;
  }
  return hit;
}

// Tries the two usual package directories first and walks the whole font tree when both miss.
std::string FindFontFileLocked(const std::string& name) {
  auto it = State().found.find(name);
  if (it != State().found.end()) return it->second;
  std::string path;
  for (const char* dir : {"/usr/share/fonts/truetype/liberation", "/usr/share/fonts/truetype/dejavu"}) {
    const std::string p = std::string(dir) + "/" + name;
    if (FILE* f = fopen(p.c_str(), "rb")) {
      fclose(f);
      path = p;
      break;
    }
  }
  if (path.empty()) path = SearchDir("/usr/share/fonts", name, 4);
  // Misses are stored too, which saves repeating the walk; a font installed later is therefore not
  // noticed by a process that already looked for it.
  State().found[name] = path;
  return path;
}

std::shared_ptr<FontFile> LoadFontFileLocked(const std::string& path) {
  auto it = State().files.find(path);
  if (it != State().files.end()) return it->second;
  std::shared_ptr<FontFile> f;
  if (FILE* in = fopen(path.c_str(), "rb")) {
    auto file = std::make_shared<FontFile>();
    unsigned char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, in)) > 0) file->data.insert(file->data.end(), buf, buf + n);
    fclose(in);
    // The font files are the system's own packages, not outside input.
    const int offset = stbtt_GetFontOffsetForIndex(file->data.data(), 0);
    // Initialised in place after the last byte is read, because `info` keeps a pointer to the
    // buffer and a growing vector would move it.
    if (offset >= 0 && stbtt_InitFont(&file->info, file->data.data(), offset)) {
      file->path = path;
      f = file;
    }
  }
  // A file that could not be opened or parsed is remembered as null and not read again.
  State().files[path] = f;
  return f;
}

// Turns a face name and style into a loaded file by falling back in steps. Bold "Arial" tries
// LiberationSans-Bold, LiberationSans-Regular, DejaVuSans-Bold and then DejaVuSans; null means
// that none of them could be loaded. An unknown or null name starts at the fallback face.
std::shared_ptr<FontFile> ResolveFaceLocked(const char* face, bool bold, bool italic) {
  std::string key = face ? face : "";
  for (char& c : key) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  size_t pick = kFallbackFace;
  for (size_t i = 0; i < sizeof(kFaces) / sizeof(kFaces[0]); ++i)
    if (key == kFaces[i].face) pick = i;
  // Matches the order of FaceFiles::files: regular 0, bold 1, italic 2, bold italic 3.
  const int style = (bold ? 1 : 0) + (italic ? 2 : 0);
  for (size_t candidate : {pick, kFallbackFace}) {
    for (int s : {style, 0}) {
      const std::string path = FindFontFileLocked(kFaces[candidate].files[s]);
      if (path.empty()) continue;
      if (auto f = LoadFontFileLocked(path)) return f;
    }
  }
  return nullptr;
}

// Sizes the font as GDI does: a negative height is the em height, a positive one the cell
// height (ascent plus descent); ascent rounds up and the cell to nearest.
void SizeFont(GdiObject& f) {
  // With an ascent of 1800, a descent of -400 and an em of 2000 units, lfHeight -20 gives scale
  // 0.01, ascent 18, descent 4 and emPixels 20. lfHeight 22 gives the same, since 22 / 2200 is
  // also 0.01.
  int asc = 0, desc = 0, gap = 0;
  stbtt_GetFontVMetrics(&f.file->info, &asc, &desc, &gap);
  LONG h = f.lf.lfHeight;
  // A height of zero asks for a default size, here a 16-pixel cell.
  if (h == 0) h = 16;
  f.scaleY = h < 0 ? stbtt_ScaleForMappingEmToPixels(&f.file->info, static_cast<float>(-h))
                   : stbtt_ScaleForPixelHeight(&f.file->info, static_cast<float>(h));
  // The small subtraction absorbs floating-point noise: 18.000002 stays 18 instead of rounding up
  // to 19.
  f.ascent = static_cast<int>(std::ceil(asc * f.scaleY - 0.01f));
  // desc is negative in font units, so subtracting it adds the part below the baseline.
  const int cell = static_cast<int>(std::lround((asc - desc) * f.scaleY));
  // Taken as the remainder so that ascent plus descent equals the rounded cell; rounding both
  // separately could make lines a pixel too tall.
  f.descent = cell > f.ascent ? cell - f.ascent : 0;
  f.externalLeading = static_cast<int>(std::lround(gap * f.scaleY));
  // Despite its name this is the scale at which the em is one pixel high, so dividing scaleY by it
  // gives the em height in pixels.
  const float unitsPerEm = stbtt_ScaleForMappingEmToPixels(&f.file->info, 1.0f);
  f.emPixels = unitsPerEm > 0 ? static_cast<int>(std::lround(f.scaleY / unitsPerEm)) : -h;
  f.scaleX = f.scaleY;
  if (f.lf.lfWidth > 0) {
    int adv = 0, lsb = 0;
    stbtt_GetCodepointHMetrics(&f.file->info, 'x', &adv, &lsb);
    // The advance of 'x' stands for the average width, as in GetTextMetricsA. If it is 1000 units
    // and lfWidth is 8, scaleX becomes 0.008 and 'x' advances 8 pixels.
    if (adv > 0) f.scaleX = static_cast<float>(f.lf.lfWidth) / adv;
  }
}

// Text bytes are Windows-1252; the printable ASCII range the program draws maps to itself.
int CodepointOf(unsigned char c) { return c; }

// Rounds each character to whole pixels. Measuring and drawing both add up these values, so
// GetTextExtentPoint32A agrees with ExtTextOutA when no dx array is given.
int AdvanceOf(const GdiObject& f, unsigned char c) {
  int adv = 0, lsb = 0;
  stbtt_GetCodepointHMetrics(&f.file->info, CodepointOf(c), &adv, &lsb);
  return static_cast<int>(std::lround(adv * f.scaleX));
}

ObjectPtr StockLocked(int index);

ObjectPtr CurrentFontLocked(const GdiObject& dc) {
  ObjectPtr f = FindTyped(dc.font, OBJ_FONT);
  // The font handle may resolve to nothing when the system font could not be made for the new
  // context. The result is then null again unless a font file can be loaded now.
  return f ? f : StockLocked(SYSTEM_FONT);
}

// The memory context of a text call and its current font, the call's other arguments being
// `valid`; false, the error set (kInvalidHandle, ERROR_INVALID_PARAMETER, or
// ERROR_FILE_NOT_FOUND when no font can be had), when one of them is missing.
bool TextContextLocked(HDC hdc, bool valid, ObjectPtr* dc, ObjectPtr* font) {
  *dc = FindTyped(hdc, OBJ_MEMDC);
  if (!*dc || !valid) {
    SetLastError(*dc ? ERROR_INVALID_PARAMETER : kInvalidHandle);
    return false;
  }
  *font = CurrentFontLocked(**dc);
  if (!*font) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  return true;
}

ObjectPtr MakeFontLocked(const LOGFONTA& lf) {
  auto f = std::make_shared<GdiObject>();
  f->type = OBJ_FONT;
  f->lf = lf;
  // The caller's name may fill the whole array, so the terminator is forced before the name is
  // used as a string.
  f->lf.lfFaceName[LF_FACESIZE - 1] = 0;
  // Weights from FW_SEMIBOLD upward select the bold file. `lf` keeps the face name as requested,
  // which is what GetTextFaceA and GetObjectA report, even when another family's file is used.
  f->file = ResolveFaceLocked(f->lf.lfFaceName, lf.lfWeight >= FW_SEMIBOLD, lf.lfItalic != 0);
  if (!f->file) return nullptr;
  SizeFont(*f);
  return f;
}

ObjectPtr StockLocked(int index) {
  // Stock objects have fixed handles and are created on first use. SYSTEM_FONT, index 13, becomes
  // 0x30034; index -1 wraps in unsigned arithmetic and becomes 0x2FFFC.
  const uintptr_t h = 0x30000 + static_cast<uintptr_t>(index) * 4;
  auto it = State().objects.find(h);
  if (it != State().objects.end()) return it->second;
  ObjectPtr o;
  if (index >= WHITE_BRUSH && index <= NULL_BRUSH) {
    o = std::make_shared<GdiObject>();
    o->type = OBJ_BRUSH;
  } else if (index >= WHITE_PEN && index <= NULL_PEN) {
    o = std::make_shared<GdiObject>();
    o->type = OBJ_PEN;
  } else if (index >= 10 && index <= DEFAULT_GUI_FONT && index != 15) {
    LOGFONTA lf{};
    lf.lfHeight = 16;
    lf.lfWeight = index == SYSTEM_FONT ? FW_BOLD : FW_NORMAL;
    // "System" is not in kFaces, so these fonts resolve to DejaVu Sans, in bold for SYSTEM_FONT.
    strcpy(lf.lfFaceName, "System");
    o = MakeFontLocked(lf);
  } else if (index == -1) {  // the 1x1 monochrome bitmap every new memory context holds
    o = std::make_shared<GdiObject>();
    o->type = OBJ_BITMAP;
    // It gets no pixel block, so SurfaceOfLocked refuses it, and text drawn into a fresh context
    // succeeds without leaving a mark.
    o->width = o->height = 1;
    o->bpp = 1;
  }
  if (!o) return nullptr;
  o->stock = true;
  State().objects[h] = o;
  return o;
}

// Computes the handle without creating anything. The formula must stay the same as in StockLocked.
HGDIOBJ StockHandle(int index) { return ToHandle(0x30000 + static_cast<uintptr_t>(index) * 4); }

ObjectPtr NewContextLocked() {
  auto dc = std::make_shared<GdiObject>();
  dc->type = OBJ_MEMDC;
  // These calls are made for their side effect: the defaults must be in the object map before
  // their handles are stored below.
  StockLocked(-1);
  StockLocked(SYSTEM_FONT);
  StockLocked(WHITE_BRUSH);
  StockLocked(BLACK_PEN);
  dc->bitmap = StockHandle(-1);
  dc->font = StockHandle(SYSTEM_FONT);
  dc->brush = StockHandle(WHITE_BRUSH);
  dc->pen = StockHandle(BLACK_PEN);
  return dc;
}

// Width and height must be positive; the public functions check or clamp them first.
ObjectPtr NewBitmap(int width, int height, int bpp, bool topDown) {
  auto b = std::make_shared<GdiObject>();
  b->type = OBJ_BITMAP;
  b->width = width;
  b->height = height;
  b->bpp = bpp;
  b->topDown = topDown;
  // Rounds a row up to whole 32-bit words: 5 pixels at 24 bits are 120 bits, which become 4 words
  // or 16 bytes.
  b->stride = ((static_cast<size_t>(width) * static_cast<size_t>(bpp) + 31) / 32) * 4;
  // The trailing () clears the pixels to zero, and nothrow turns lack of memory into the null
  // tested below.
  b->bits.reset(new (std::nothrow) uint8_t[b->stride * static_cast<size_t>(height)]());
  if (!b->bits) return nullptr;
  return b;
}

// A new bitmap for the context hdc (null for none); null, with kInvalidHandle for a context
// that does not exist or ERROR_NOT_ENOUGH_MEMORY, when it cannot be made.
ObjectPtr NewBitmapForLocked(HDC hdc, int width, int height, int bpp, bool topDown) {
  if (hdc && !FindLocked(hdc)) {
    SetLastError(kInvalidHandle);
    return nullptr;
  }
  ObjectPtr b = NewBitmap(width, height, bpp, topDown);
  if (!b) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return b;
}

// Fills `out` with a borrowed view of the selected bitmap; nothing in it keeps the pixels alive.
// Depths other than 24 and 32 are refused because the drawing code writes whole bytes per colour.
bool SurfaceOfLocked(const GdiObject& dc, DcSurface* out) {
  ObjectPtr b = FindTyped(dc.bitmap, OBJ_BITMAP);
  if (!b || !b->bits || (b->bpp != 24 && b->bpp != 32)) return false;
  out->bits = b->bits.get();
  out->width = b->width;
  out->height = b->height;
  out->bitsPerPixel = b->bpp;
  out->stride = b->stride;
  out->topDown = b->topDown;
  return true;
}

// Right and bottom are exclusive, so a clip whose right equals its left is empty.
struct Clip {
  int left, top, right, bottom;
};

// The clip is a copy and is cut to the surface here, so callers may pass rectangles that hang over
// the edge. Empty or inverted ones draw nothing.
void FillRect(const DcSurface& s, Clip c, COLORREF color) {
  c.left = std::max(c.left, 0);
  c.top = std::max(c.top, 0);
  c.right = std::min(c.right, s.width);
  c.bottom = std::min(c.bottom, s.height);
  const int px = s.bitsPerPixel / 8;
  for (int y = c.top; y < c.bottom; ++y) {
    uint8_t* row = s.Row(y);
    for (int x = c.left; x < c.right; ++x) {
      uint8_t* p = row + static_cast<size_t>(x) * px;
      // Pixels are stored blue, green, red, the reverse of the order of bytes in a COLORREF.
      p[0] = GetBValue(color);
      p[1] = GetGValue(color);
      p[2] = GetRValue(color);
      // The fourth byte is cleared here, while BlendCoverage leaves it as it is.
      if (px == 4) p[3] = 0;
    }
  }
}

// Lays a w by h block of coverage values, 0 to 255, over the surface with its top left corner at
// (x0, y0). The corner may be outside: each pixel is tested against both the clip and the surface.
void BlendCoverage(const DcSurface& s, const Clip& c, int x0, int y0, const uint8_t* cov, int w, int h, COLORREF color,
                   bool antialiased) {
  const int px = s.bitsPerPixel / 8;
  const int tc[3] = {GetBValue(color), GetGValue(color), GetRValue(color)};
  for (int j = 0; j < h; ++j) {
    const int y = y0 + j;
    if (y < std::max(c.top, 0) || y >= std::min(c.bottom, s.height)) continue;
    uint8_t* row = s.Row(y);
    for (int i = 0; i < w; ++i) {
      const int x = x0 + i;
      if (x < std::max(c.left, 0) || x >= std::min(c.right, s.width)) continue;
      int a = cov[j * w + i];
      // Without antialiasing, coverage from 128 upward paints the full colour and anything lower
      // paints nothing.
      if (!antialiased) a = a >= 128 ? 255 : 0;
      if (!a) continue;
      uint8_t* p = row + static_cast<size_t>(x) * px;
      // Moves each channel towards the text colour in proportion to the coverage. From 100 to 200
      // at coverage 128: (100 * 128 + 127) / 255 is 50, giving 150.
      for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(p[k] + ((tc[k] - p[k]) * a + 127) / 255);
    }
  }
}

}  // namespace

// The lock ends with this call, so the caller must keep the context and its bitmap from being
// deleted for as long as it uses the pixels.
bool GetDcSurface(HDC hdc, DcSurface* out) {
  std::lock_guard<std::mutex> lock(State().mutex);
  ObjectPtr dc = FindTyped(hdc, OBJ_MEMDC);
  return dc && out && SurfaceOfLocked(*dc, out);
}

std::string BitmapTag(HANDLE bitmap) {
  std::lock_guard<std::mutex> lock(State().mutex);
  ObjectPtr b = FindTyped(bitmap, OBJ_BITMAP);
  return b ? b->tag : std::string();
}

// A handle that is not a bitmap is ignored without an error, and BitmapTag answers an empty string
// for it.
void SetBitmapTag(HANDLE bitmap, const std::string& tag) {
  std::lock_guard<std::mutex> lock(State().mutex);
  if (ObjectPtr b = FindTyped(bitmap, OBJ_BITMAP)) b->tag = tag;
}

// Names the file that was really picked, which can belong to another family than the face
// requested.
std::string FontFileOf(HGDIOBJ font) {
  std::lock_guard<std::mutex> lock(State().mutex);
  ObjectPtr f = FindTyped(font, OBJ_FONT);
  return f && f->file ? f->file->path : std::string();
}

HDC CreateSurfaceDC(int width, int height) {
  std::lock_guard<std::mutex> lock(State().mutex);
  ObjectPtr dc = NewContextLocked();
  // A client area of zero size still gets a one-pixel surface, so painting has something to draw
  // on.
  ObjectPtr b = NewBitmap(std::max(width, 1), std::max(height, 1), 32, true);
  if (!b) return nullptr;
  b->isDib = true;
  // The bitmap is placed directly rather than through SelectObject, so its count is set by hand.
  b->selections = 1;
  // The second reference makes DeleteDC free this bitmap even if another one has been selected in
  // the meantime.
  dc->bitmap = dc->ownedBitmap = AddLocked(b);
  return static_cast<HDC>(AddLocked(dc));
}

}  // namespace win32
}  // namespace platform

using namespace platform::win32;
using platform::win32::State;

extern "C" {

// The context passed in is checked for existence, but its settings are not copied: the new one
// starts from the defaults.
HDC WINAPI CreateCompatibleDC(HDC hdc) {
  if (Fault("CreateCompatibleDC")) return nullptr;
  std::lock_guard<std::mutex> lock(State().mutex);
  if (hdc && !FindLocked(hdc)) {
    SetLastError(kInvalidHandle);
    return nullptr;
  }
  return static_cast<HDC>(AddLocked(NewContextLocked()));
}

BOOL WINAPI DeleteDC(HDC hdc) {
  std::lock_guard<std::mutex> lock(State().mutex);
  ObjectPtr dc = FindTyped(hdc, OBJ_MEMDC);
  if (!dc) {
    SetLastError(kInvalidHandle);
    return FALSE;
  }
  // Gives back the selections so that DeleteObject accepts these objects once the context is gone.
  for (HGDIOBJ h : {dc->font, dc->bitmap, dc->brush, dc->pen})
    if (ObjectPtr o = FindLocked(h)) --o->selections;
  if (dc->ownedBitmap) State().objects.erase(reinterpret_cast<uintptr_t>(dc->ownedBitmap));
  State().objects.erase(reinterpret_cast<uintptr_t>(hdc));
  return TRUE;
}

HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h) {
  std::lock_guard<std::mutex> lock(State().mutex);
  ObjectPtr dc = FindTyped(hdc, OBJ_MEMDC);
  ObjectPtr o = FindLocked(h);
  if (!dc || !o || o->type == OBJ_MEMDC) {
    SetLastError(kInvalidHandle);
    return nullptr;
  }
  // Points at the context's field for this kind of object, so that the exchange below is written
  // once for all kinds.
  HGDIOBJ* slot = nullptr;
  switch (o->type) {
    case OBJ_FONT: slot = &dc->font; break;
    case OBJ_BRUSH: slot = &dc->brush; break;
    case OBJ_PEN: slot = &dc->pen; break;
    case OBJ_BITMAP:
      // A bitmap can be selected into one memory context at a time.
      if (o->selections > 0 && dc->bitmap != h && !o->stock) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
      slot = &dc->bitmap;
      break;
    default:
      SetLastError(kInvalidHandle);
      return nullptr;
  }
  HGDIOBJ old = *slot;
  // Selecting the current object again must not change its count.
  if (old == h) return old;
  if (ObjectPtr prev = FindLocked(old)) --prev->selections;
  ++o->selections;
  *slot = h;
  return old;
}

BOOL WINAPI DeleteObject(HGDIOBJ h) {
  if (Fault("DeleteObject")) return FALSE;
  std::lock_guard<std::mutex> lock(State().mutex);
  ObjectPtr o = FindLocked(h);
  // Contexts have to go through DeleteDC, which also releases what they had selected.
  if (!o || o->type == OBJ_MEMDC) {
    SetLastError(kInvalidHandle);
    return FALSE;
  }
  // Reports success but keeps the object, since its handle is shared by all contexts.
  if (o->stock) return TRUE;
  // Deleting a selected object would leave the context drawing into freed memory.
  if (o->selections > 0) {
    SetLastError(ERROR_BUSY);
    return FALSE;
  }
  // For a DIB section this also ends the life of the pixel pointer that CreateDIBSection handed
  // out.
  State().objects.erase(reinterpret_cast<uintptr_t>(h));
  return TRUE;
}

HGDIOBJ WINAPI GetStockObject(int i) {
  std::lock_guard<std::mutex> lock(State().mutex);
  // Keeps index -1, the internal default bitmap, out of reach of callers.
  if (i < 0) return nullptr;
  return StockLocked(i) ? StockHandle(i) : nullptr;
}

DWORD WINAPI GetObjectType(HGDIOBJ h) {
  std::lock_guard<std::mutex> lock(State().mutex);
  ObjectPtr o = FindLocked(h);
  return o ? o->type : 0;
}

// A null buffer asks for the size needed; a buffer that is too small gets nothing written and
// returns 0. Brushes, pens and contexts have no description here and return 0 as well.
int WINAPI GetObjectA(HANDLE h, int c, LPVOID pv) {
  std::lock_guard<std::mutex> lock(State().mutex);
  ObjectPtr o = FindLocked(h);
  if (!o) {
    SetLastError(kInvalidHandle);
    return 0;
  }
  if (o->type == OBJ_BITMAP) {
    if (!pv) return sizeof(BITMAP);
    if (c < static_cast<int>(sizeof(BITMAP))) return 0;
    BITMAP bm{};
    bm.bmWidth = o->width;
    bm.bmHeight = o->height;
    bm.bmWidthBytes = static_cast<LONG>(o->stride);
    bm.bmPlanes = 1;
    bm.bmBitsPixel = static_cast<WORD>(o->bpp);
    // Direct access to the pixels is offered for DIB sections; compatible bitmaps report null.
    bm.bmBits = o->isDib ? o->bits.get() : nullptr;
    memcpy(pv, &bm, sizeof bm);
    return sizeof(BITMAP);
  }
  if (o->type == OBJ_FONT) {
    if (!pv) return sizeof(LOGFONTA);
    if (c < static_cast<int>(sizeof(LOGFONTA))) return 0;
    memcpy(pv, &o->lf, sizeof(LOGFONTA));
    return sizeof(LOGFONTA);
  }
  return 0;
}

// The answers don't depend on the context, so null or a deleted handle gets the same ones. The
// 1024 by 768 screen agrees with the surface of GetDC(nullptr).
int WINAPI GetDeviceCaps(HDC hdc, int index) {
  switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY: return kDpi;
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    case HORZRES: return 1024;
    case VERTRES: return 768;
    default: (void)hdc; return 0;
  }
}

// Only MM_TEXT is supported: one logical unit is one pixel.
int WINAPI SetMapMode(HDC hdc, int mode) { return ExchangeDcField(hdc, &GdiObject::mapMode, mode, mode == MM_TEXT, 0); }

int WINAPI GetMapMode(HDC hdc) { return ReadDcField(hdc, &GdiObject::mapMode, 0); }

HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO* bmi, UINT usage, void** bits, HANDLE section, DWORD) {
  // Cleared before the first check so that each failure leaves the caller with null instead of an
  // old pointer.
  if (bits) *bits = nullptr;
  if (Fault("CreateDIBSection")) return nullptr;
  if (!bmi || bmi->bmiHeader.biSize < sizeof(BITMAPINFOHEADER) || usage != DIB_RGB_COLORS || section) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const BITMAPINFOHEADER& h = bmi->bmiHeader;
  const bool topDown = h.biHeight < 0;
  // Widened before the sign change, because negating the smallest 32-bit height would overflow. A
  // biHeight of -480 means 480 rows stored from the top down.
  const int64_t height = topDown ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
  const bool formatOk = (h.biBitCount == 32 && (h.biCompression == BI_RGB || h.biCompression == BI_BITFIELDS)) ||
                        (h.biBitCount == 24 && h.biCompression == BI_RGB);
  // 16384 on a side bounds the block at 1 GB.
  if (!formatOk || h.biPlanes != 1 || h.biWidth <= 0 || height <= 0 || h.biWidth > 16384 || height > 16384) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(State().mutex);
  ObjectPtr b = NewBitmapForLocked(hdc, h.biWidth, static_cast<int>(height), h.biBitCount, topDown);
  if (!b) return nullptr;
  b->isDib = true;
  // The bitmap still owns this memory; the caller must not free it.
  if (bits) *bits = b->bits.get();
  return static_cast<HBITMAP>(AddLocked(b));
}

HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int cx, int cy) {
  if (Fault("CreateCompatibleBitmap")) return nullptr;
  // The same limits as for DIB sections, checked before the size in bytes is computed.
  if (cx <= 0 || cy <= 0 || cx > 16384 || cy > 16384) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(State().mutex);
  // 32 bits and top-down whatever the context holds. isDib stays false, so GetObjectA does not
  // expose the pixels.
  ObjectPtr b = NewBitmapForLocked(hdc, cx, cy, 32, true);
  if (!b) return nullptr;
  return static_cast<HBITMAP>(AddLocked(b));
}

HFONT WINAPI CreateFontIndirectA(const LOGFONTA* lf) {
  if (!lf) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // CreateFontA ends up here, so a failure planned under either name hits both entry points.
  if (Fault("CreateFontA") || Fault("CreateFontIndirectA")) return nullptr;
  std::lock_guard<std::mutex> lock(State().mutex);
  ObjectPtr f = MakeFontLocked(*lf);
  if (!f) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  return static_cast<HFONT>(AddLocked(f));
}

HFONT WINAPI CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                         DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                         DWORD quality, DWORD pitchAndFamily, LPCSTR face) {
  LOGFONTA lf{};
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  lf.lfItalic = static_cast<BYTE>(italic ? 1 : 0);
  lf.lfUnderline = static_cast<BYTE>(underline ? 1 : 0);
  lf.lfStrikeOut = static_cast<BYTE>(strikeOut ? 1 : 0);
  lf.lfCharSet = static_cast<BYTE>(charSet);
  lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
  lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
  lf.lfQuality = static_cast<BYTE>(quality);
  lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
  // Copies at most LF_FACESIZE - 1 characters; the zeroed struct supplies the terminator.
  if (face) strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirectA(&lf);
}

BOOL WINAPI GetTextExtentPoint32A(HDC hdc, LPCSTR text, int count, LPSIZE size) {
  if (Fault("GetTextExtentPoint32A")) return FALSE;
  std::lock_guard<std::mutex> lock(State().mutex);
  ObjectPtr dc, f;
  // Null text is accepted when the count is zero; the width is then 0 and the height still that of
  // the font.
  if (!TextContextLocked(hdc, size && count >= 0 && (count == 0 || text), &dc, &f)) return FALSE;
  LONG cx = 0;
  for (int i = 0; i < count; ++i) cx += AdvanceOf(*f, static_cast<unsigned char>(text[i]));
  size->cx = cx;
  size->cy = f->ascent + f->descent;
  return TRUE;
}

BOOL WINAPI GetTextMetricsA(HDC hdc, LPTEXTMETRICA tm) {
  std::lock_guard<std::mutex> lock(State().mutex);
  ObjectPtr dc = FindTyped(hdc, OBJ_MEMDC);
  ObjectPtr f = dc ? CurrentFontLocked(*dc) : nullptr;
  if (!dc || !tm || !f) {
    SetLastError(dc ? ERROR_INVALID_PARAMETER : kInvalidHandle);
    return FALSE;
  }
  memset(tm, 0, sizeof *tm);
  tm->tmHeight = f->ascent + f->descent;
  tm->tmAscent = f->ascent;
  tm->tmDescent = f->descent;
  // The part of the cell that exceeds the em: a cell of 22 pixels with an em of 20 gives 2.
  tm->tmInternalLeading = std::max(0, tm->tmHeight - f->emPixels);
  tm->tmExternalLeading = f->externalLeading;
  tm->tmAveCharWidth = AdvanceOf(*f, 'x');
  LONG widest = 0;
  // The maximum is taken over printable ASCII; wider characters beyond 126 are not considered.
  for (int c = 32; c < 127; ++c) widest = std::max<LONG>(widest, AdvanceOf(*f, static_cast<unsigned char>(c)));
  tm->tmMaxCharWidth = widest;
  // A weight of 0 leaves the choice to the system, and ResolveFaceLocked was then asked for the
  // regular file.
  tm->tmWeight = f->lf.lfWeight ? f->lf.lfWeight : FW_NORMAL;
  tm->tmDigitizedAspectX = tm->tmDigitizedAspectY = kDpi;
  tm->tmFirstChar = 32;
  tm->tmLastChar = 255;
  tm->tmDefaultChar = '?';
  tm->tmBreakChar = ' ';
  tm->tmItalic = f->lf.lfItalic;
  tm->tmUnderlined = f->lf.lfUnderline;
  tm->tmStruckOut = f->lf.lfStrikeOut;
  tm->tmPitchAndFamily = static_cast<BYTE>(0x06 | FF_SWISS);  // variable pitch, TrueType
  tm->tmCharSet = f->lf.lfCharSet;
  return TRUE;
}

// With a null buffer the result counts the terminator, otherwise it doesn't. For "Arial" the first
// form returns 6, while a buffer of 4 receives "Ari" and returns 3.
int WINAPI GetTextFaceA(HDC hdc, int c, LPSTR name) {
  std::lock_guard<std::mutex> lock(State().mutex);
  ObjectPtr dc = FindTyped(hdc, OBJ_MEMDC);
  ObjectPtr f = dc ? CurrentFontLocked(*dc) : nullptr;
  if (!f) return 0;
  const size_t len = strlen(f->lf.lfFaceName);
  if (!name) return static_cast<int>(len + 1);
  if (c <= 0) return 0;
  const size_t n = std::min(len, static_cast<size_t>(c) - 1);
  memcpy(name, f->lf.lfFaceName, n);
  name[n] = 0;
  return static_cast<int>(n);
}

COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color) {
  // Every colour is accepted, so CLR_INVALID from here means a bad handle.
  return ExchangeDcField(hdc, &GdiObject::textColor, color, true, CLR_INVALID);
}
COLORREF WINAPI GetTextColor(HDC hdc) { return ReadDcField(hdc, &GdiObject::textColor, CLR_INVALID); }

COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color) {
  return ExchangeDcField(hdc, &GdiObject::bkColor, color, true, CLR_INVALID);
}
COLORREF WINAPI GetBkColor(HDC hdc) { return ReadDcField(hdc, &GdiObject::bkColor, CLR_INVALID); }

UINT WINAPI SetTextAlign(HDC hdc, UINT align) { return ExchangeDcField(hdc, &GdiObject::align, align, true, GDI_ERROR); }
UINT WINAPI GetTextAlign(HDC hdc) { return ReadDcField(hdc, &GdiObject::align, GDI_ERROR); }

int WINAPI SetBkMode(HDC hdc, int mode) {
  // Modes other than these two leave the setting as it was and return 0.
  return ExchangeDcField(hdc, &GdiObject::bkMode, mode, mode == OPAQUE || mode == TRANSPARENT, 0);
}
int WINAPI GetBkMode(HDC hdc) { return ReadDcField(hdc, &GdiObject::bkMode, 0); }

BOOL WINAPI ExtTextOutA(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count,
                        const INT* dx) {
  if (Fault("ExtTextOutA")) return FALSE;
  std::lock_guard<std::mutex> lock(State().mutex);
  ObjectPtr dc, f;
  if (!TextContextLocked(hdc, count == 0 || text, &dc, &f)) return FALSE;
  DcSurface s;
  if (!SurfaceOfLocked(*dc, &s)) return TRUE;  // nothing to draw on: GDI clips it all away

  // All advances are needed before the first glyph is drawn, because right and centre alignment
  // depend on the total width.
  std::vector<int> advances(count);
  int width = 0;
  for (UINT i = 0; i < count; ++i) {
    // A dx array replaces the distance between characters; the glyphs keep their shape.
    advances[i] = dx ? dx[i] : AdvanceOf(*f, static_cast<unsigned char>(text[i]));
    width += advances[i];
  }
  const int height = f->ascent + f->descent;
  int left = x, top = y;
  // TA_CENTER includes the bit of TA_RIGHT, so the mask takes out the whole horizontal field.
  // Centred at x = 100, a width of 41 starts at 80.
  switch (dc->align & TA_CENTER) {
    case TA_RIGHT: left -= width; break;
    case TA_CENTER: left -= width / 2; break;
    default: break;
  }
  // y refers to the bottom, the baseline or, by default, the top of the cell; `top` is the cell's
  // upper edge in each case.
  switch (dc->align & TA_BASELINE) {
    case TA_BOTTOM: top -= height; break;
    case TA_BASELINE: top -= f->ascent; break;
    default: break;
  }
  Clip clip{0, 0, s.width, s.height};
  if (rect && (options & ETO_CLIPPED)) clip = {rect->left, rect->top, rect->right, rect->bottom};
  // Painted before the text so that the glyphs land on top. With a count of zero this is a plain
  // rectangle fill.
  if (rect && (options & ETO_OPAQUE)) FillRect(s, {rect->left, rect->top, rect->right, rect->bottom}, dc->bkColor);
  if (dc->bkMode == OPAQUE) {
    Clip cell{left, top, left + width, top + height};
    // FillRect knows the limits of the surface but not the caller's rectangle, so the cell is cut
    // to the clip here.
    cell.left = std::max(cell.left, clip.left);
    cell.top = std::max(cell.top, clip.top);
    cell.right = std::min(cell.right, clip.right);
    cell.bottom = std::min(cell.bottom, clip.bottom);
    FillRect(s, cell, dc->bkColor);
  }
  const bool antialiased = f->lf.lfQuality != NONANTIALIASED_QUALITY;
  std::vector<uint8_t> coverage;
  int pen = left;
  for (UINT i = 0; i < count; ++i) {
    const int cp = CodepointOf(static_cast<unsigned char>(text[i]));
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetCodepointBitmapBox(&f->file->info, cp, f->scaleX, f->scaleY, &x0, &y0, &x1, &y1);
    const int w = x1 - x0, h = y1 - y0;
    // A space has an empty box and just moves the pen. The upper limit bounds the buffer for one
    // glyph.
    if (w > 0 && h > 0 && w < 4096 && h < 4096) {
      coverage.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
      stbtt_MakeCodepointBitmap(&f->file->info, coverage.data(), w, h, w, f->scaleX, f->scaleY, cp);
      // y0 is measured from the baseline and negative above it. With top 10, ascent 18 and y0 -14
      // the glyph starts at row 14.
      BlendCoverage(s, clip, pen + x0, top + f->ascent + y0, coverage.data(), w, h, dc->textColor, antialiased);
    }
    pen += advances[i];
  }
  // One pixel up to an em of 27, two from 28.
  const int thickness = std::max(1, f->emPixels / 14);
  if (f->lf.lfUnderline) {
    const int uy = top + f->ascent + std::max(1, f->descent / 2);
    // The line is drawn as a block of full coverage, which applies the same clipping as the
    // glyphs. A dx array can make the width negative; the block is then empty and nothing is
    // drawn.
    std::vector<uint8_t> line(static_cast<size_t>(std::max(width, 0)) * thickness, 255);
    BlendCoverage(s, clip, left, uy, line.data(), width, thickness, dc->textColor, true);
  }
  if (f->lf.lfStrikeOut) {
    // A third of the ascent above the baseline: 12 rows below the top for an ascent of 18.
    const int sy = top + f->ascent - f->ascent / 3;
    std::vector<uint8_t> line(static_cast<size_t>(std::max(width, 0)) * thickness, 255);
    BlendCoverage(s, clip, left, sy, line.data(), width, thickness, dc->textColor, true);
  }
  return TRUE;
}

BOOL WINAPI TextOutA(HDC hdc, int x, int y, LPCSTR text, int count) {
  // Checked before the cast, which would turn -1 into a count of 4294967295.
  if (count < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return ExtTextOutA(hdc, x, y, 0, nullptr, text, static_cast<UINT>(count), nullptr);
}

// Drawing is immediate; there is no batch to flush.
BOOL WINAPI GdiFlush(void) { return TRUE; }

// Window paints draw into a surface of the client's size, which goes away with EndPaint.
HDC WINAPI BeginPaint(HWND hwnd, LPPAINTSTRUCT ps) {
  WindowPtr w = FindWindowObject(hwnd);
  if (!w || !ps) {
    SetLastError(w ? ERROR_INVALID_PARAMETER : 1400);
    return nullptr;
  }
  int width, height;
  {
    // Released before CreateSurfaceDC takes the GDI mutex, so the two locks are not held together
    // here.
    std::lock_guard<std::mutex> lock(UiMutex());
    // Cleared at the start and not in EndPaint, so a repaint requested while painting is not lost.
    w->needsPaint = false;
    width = w->clientWidth;
    height = w->clientHeight;
  }
  memset(ps, 0, sizeof *ps);
  ps->hdc = CreateSurfaceDC(width, height);
  // memset left the origin at zero, so the whole client area is reported as needing paint.
  ps->rcPaint.right = width;
  ps->rcPaint.bottom = height;
  return ps->hdc;
}

BOOL WINAPI EndPaint(HWND, const PAINTSTRUCT* ps) {
  // Frees the context together with the surface that BeginPaint made; hdc is null when that
  // failed.
  if (ps && ps->hdc) DeleteDC(ps->hdc);
  return TRUE;
}

// Each call makes a new, blank surface that lasts until ReleaseDC, so calls have to be paired. A
// null window stands for the whole screen.
HDC WINAPI GetDC(HWND hwnd) {
  RECT r{0, 0, 1024, 768};
  if (hwnd && !GetClientRect(hwnd, &r)) return nullptr;
  return CreateSurfaceDC(r.right, r.bottom);
}

int WINAPI ReleaseDC(HWND, HDC hdc) { return DeleteDC(hdc) ? 1 : 0; }

}  // extern "C"
