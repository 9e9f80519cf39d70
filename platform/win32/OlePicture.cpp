// Global memory blocks, streams on them, and pictures decoded with stb_image.
#include <olectl.h>
#include <stb_image.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/common/Hooks.h"
#include "platform/win32/GdiObjects.h"

// Gives callers Windows-style global memory, a COM stream over such memory, and a picture object
// decoded from a stream. Typically bytes are put in a block, CreateStreamOnHGlobal wraps its
// handle, and OleLoadPicture reads the stream, decodes it and returns a picture that can draw
// itself or hand out a bitmap. The blocks live in one table under one mutex that is not recursive:
// the Locked helper expects it held, while the Global functions take it themselves and must be
// called without it. Streams and pictures are reference counted and start with one reference,
// which belongs to the caller.
const IID IID_ISequentialStream = {0x0c733a30, 0x2a1c, 0x11ce, {0xad, 0xe5, 0x00, 0xaa, 0x00, 0x44, 0x77, 0x3d}};
const IID IID_IStream = {0x0000000c, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IPicture = {0x7bf80980, 0xbf32, 0x101a, {0x8b, 0xbb, 0x00, 0xaa, 0x00, 0x30, 0x0c, 0xab}};

namespace platform {
namespace win32 {
namespace {

const IID kIUnknown = {0x00000000, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// This limit of 1 GiB also bounds stream writes, SetSize and picture input, so sizes that pass it
// fit the ULONG and int casts in OleLoadPicture.
const SIZE_T kMaxBlock = SIZE_T(1) << 30;  // larger requests are refused as out of memory
const DWORD kInvalidHandle = 6;          // ERROR_INVALID_HANDLE

// A moveable block may grow through a stream. A fixed one may not, because its handle is the
// address of its data and growing could move the data away from it.
struct Block {
  std::vector<uint8_t> data;
  bool moveable = false;
  int locks = 0;
};

struct GlobalState {
  std::mutex mutex;
  // Keyed by handle, which is either a token or, for a fixed block with contents, the address of
  // its data.
  std::map<uintptr_t, std::shared_ptr<Block>> blocks;
  // Tokens go up by 4 and are not reused: the first is 0x40010, the next 0x40014.
  uintptr_t nextToken = 0x40010;
};

// Never destroyed, so streams released while the program exits can still reach the table.
GlobalState& Globals() {
  static GlobalState* g = new GlobalState;
  return *g;
}

// The caller must hold the mutex. An unknown or already freed handle gives a null pointer.
std::shared_ptr<Block> FindBlockLocked(HGLOBAL h) {
  auto it = Globals().blocks.find(reinterpret_cast<uintptr_t>(h));
  return it == Globals().blocks.end() ? nullptr : it->second;
}

// Every stream call looks its block up by handle, so a block freed under a stream is
// noticed instead of read after it is gone.
class CStreamOnHGlobal : public IStream {
 public:
  CStreamOnHGlobal(HGLOBAL h, bool deleteOnRelease) : block_(h), deleteOnRelease_(deleteOnRelease) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The result was cleared above, so a caller that asks for another interface is left with null
    // and no added reference.
    if (riid != kIUnknown && riid != IID_IStream && riid != IID_ISequentialStream) return E_NOINTERFACE;
    *ppv = static_cast<IStream*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because the object may be gone by the time it is returned.
    const ULONG left = --refs_;
    if (left == 0) {
      // GlobalFree takes the table's mutex, so the last Release must not happen while that mutex
      // is held. If the block was already freed, this call only sets the last error.
      if (deleteOnRelease_) GlobalFree(block_);
      delete this;
    }
    return left;
  }

  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (pcbRead) *pcbRead = 0;
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    ULONG n = 0;
    std::lock_guard<std::mutex> lock(Globals().mutex);
    std::shared_ptr<Block> b = FindBlockLocked(block_);
    if (!b) return STG_E_INVALIDHANDLE;
    // Seek and SetSize can leave the position beyond the end; without this test the unsigned
    // subtraction below would wrap to a huge count.
    if (pos_ < b->data.size()) {
      n = static_cast<ULONG>(std::min<uint64_t>(cb, b->data.size() - pos_));
      memcpy(pv, b->data.data() + pos_, n);
      pos_ += n;
    }
    if (pcbRead) *pcbRead = n;
    // A short read is S_FALSE, which still counts as success. With 10 bytes and the position at 8,
    // a read of 4 copies 2 and returns S_FALSE; the next one copies 0.
    return n < cb ? S_FALSE : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    if (pcbWritten) *pcbWritten = 0;
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    std::lock_guard<std::mutex> lock(Globals().mutex);
    std::shared_ptr<Block> b = FindBlockLocked(block_);
    if (!b) return STG_E_INVALIDHANDLE;
    // Checked before anything changes, so a refused write leaves data and position alone. At
    // position 8 of a 10-byte block, writing 4 bytes needs 12: a fixed block refuses, a moveable
    // one grows to 12.
    if (pos_ + cb > kMaxBlock || (!b->moveable && pos_ + cb > b->data.size())) return STG_E_MEDIUMFULL;
    // If an earlier Seek went past the end, the gap up to the position is filled with zeros here.
    if (pos_ + cb > b->data.size()) b->data.resize(pos_ + cb);
    if (cb) memcpy(b->data.data() + pos_, pv, cb);
    pos_ += cb;
    if (pcbWritten) *pcbWritten = cb;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPos) override {
    std::lock_guard<std::mutex> lock(Globals().mutex);
    std::shared_ptr<Block> b = FindBlockLocked(block_);
    if (!b) return STG_E_INVALIDHANDLE;
    int64_t base = 0;
    switch (origin) {
      case STREAM_SEEK_SET: base = 0; break;
      case STREAM_SEEK_CUR: base = static_cast<int64_t>(pos_); break;
      case STREAM_SEEK_END: base = static_cast<int64_t>(b->data.size()); break;
      default: return STG_E_INVALIDFUNCTION;
    }
    // Worked out in signed numbers so that a target before the start shows as negative. From the
    // end of 10 bytes a move of -4 gives 6; a target past the end is accepted and the block grows
    // only when written to.
    const int64_t to = base + move.QuadPart;
    if (to < 0) return STG_E_INVALIDFUNCTION;
    pos_ = static_cast<uint64_t>(to);
    if (newPos) newPos->QuadPart = pos_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override {
    std::lock_guard<std::mutex> lock(Globals().mutex);
    std::shared_ptr<Block> b = FindBlockLocked(block_);
    if (!b) return STG_E_INVALIDHANDLE;
    if (size.QuadPart > kMaxBlock || (!b->moveable && size.QuadPart > b->data.size())) return STG_E_MEDIUMFULL;
    // The position stays where it is, even when the block shrinks below it. Shrinking a vector
    // does not move its data, so a fixed block's handle still matches its address.
    b->data.resize(static_cast<size_t>(size.QuadPart));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  // Writes go straight into the block, so there is nothing left to flush.
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* st, DWORD) override {
    if (!st) return STG_E_INVALIDPOINTER;
    std::lock_guard<std::mutex> lock(Globals().mutex);
    std::shared_ptr<Block> b = FindBlockLocked(block_);
    if (!b) return STG_E_INVALIDHANDLE;
    // Clearing the whole structure also leaves the name null, so a caller has no string to free.
    // OleLoadPicture relies on the size set below.
    memset(st, 0, sizeof *st);
    st->type = STGTY_STREAM;
    st->cbSize.QuadPart = b->data.size();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IStream** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }

 private:
  // The handle and not a pointer to the block: each call looks it up afresh.
  HGLOBAL block_;
  bool deleteOnRelease_;
  // Read and changed under the table's mutex; it may lie beyond the end of the block.
  uint64_t pos_ = 0;
  std::atomic<ULONG> refs_{1};
};

// A decoded picture: B, G, R, A bytes, top row first.
class CPicture : public IPicture {
 public:
  // The pixels must hold exactly width * height * 4 bytes: get_Handle copies them all into a
  // bitmap of that size, and Render indexes them without a further check.
  CPicture(int width, int height, std::vector<uint8_t> pixels)
      : width_(width), height_(height), pixels_(std::move(pixels)) {}
  ~CPicture() override {
    // The picture owns the bitmap it hands out, so a handle from get_Handle must not be used after
    // the last Release.
    if (bitmap_) DeleteObject(bitmap_);
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != kIUnknown && riid != IID_IPicture) return E_NOINTERFACE;
    *ppv = static_cast<IPicture*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  // A DIB section of the picture, made when first asked for; GDI handles of the layer are
  // small numbers, so one fits the 32-bit OLE_HANDLE.
  HRESULT STDMETHODCALLTYPE get_Handle(OLE_HANDLE* out) override {
    if (!out) return E_POINTER;
    if (!bitmap_) {
      BITMAPINFO bmi{};
      bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
      bmi.bmiHeader.biWidth = width_;
      // A negative height asks for a bitmap with its top row first, like the stored pixels. At 32
      // bits a row needs no padding, so one memcpy fills it.
      bmi.bmiHeader.biHeight = -height_;
      bmi.bmiHeader.biPlanes = 1;
      bmi.bmiHeader.biBitCount = 32;
      bmi.bmiHeader.biCompression = BI_RGB;
      void* bits = nullptr;
      bitmap_ = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
      // The member stays null after a failure, so a later call tries again.
      if (!bitmap_) return E_OUTOFMEMORY;
      memcpy(bits, pixels_.data(), pixels_.size());
    }
    *out = static_cast<OLE_HANDLE>(reinterpret_cast<uintptr_t>(bitmap_));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_hPal(OLE_HANDLE* out) override {
    if (!out) return E_POINTER;
    *out = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Type(SHORT* out) override {
    if (!out) return E_POINTER;
    *out = PICTYPE_BITMAP;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Width(OLE_XSIZE_HIMETRIC* out) override {
    if (!out) return E_POINTER;
    *out = ToHimetric(width_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Height(OLE_YSIZE_HIMETRIC* out) override {
    if (!out) return E_POINTER;
    *out = ToHimetric(height_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Render(HDC hdc, LONG x, LONG y, LONG cx, LONG cy, OLE_XPOS_HIMETRIC xSrc,
                                   OLE_YPOS_HIMETRIC ySrc, OLE_XSIZE_HIMETRIC cxSrc, OLE_YSIZE_HIMETRIC cySrc,
                                   LPCRECT) override {
    if (!hdc) return E_INVALIDARG;
    // Recorded before the early returns below, so calls that draw nothing are noted too.
    platform::detail::Record("picture", "Render " + std::to_string(x) + "," + std::to_string(y) + " " +
                                            std::to_string(cx) + "x" + std::to_string(cy) + " from " +
                                            std::to_string(xSrc) + "," + std::to_string(ySrc) + " " +
                                            std::to_string(cxSrc) + "x" + std::to_string(cySrc));
    // The target extents are divisors below, so zero must not get past this point.
    if (cx == 0 || cy == 0 || cxSrc == 0 || cySrc == 0) return S_OK;
    DcSurface s;
    // A device context without a surface to draw on is no error: the call has been recorded and
    // succeeds.
    if (!GetDcSurface(hdc, &s)) return S_OK;
    // The picture's full extent in the units of the source rectangle. For 100 pixels, (254000 +
    // 48) / 96 gives 2646, the added 48 rounding to the nearest unit.
    const double hmW = ToHimetric(width_), hmH = ToHimetric(height_);
    // A negative extent mirrors the picture. With x = 10 and cx = -4, columns 6 to 9 are drawn,
    // and u falls from 0.875 to 0.125 across them.
    const LONG x0 = std::min(x, x + cx), x1 = std::max(x, x + cx);
    const LONG y0 = std::min(y, y + cy), y1 = std::max(y, y + cy);
    const int px = s.bitsPerPixel / 8;
    // The loops are cut to the surface, but v and u are still measured from the uncut rectangle,
    // so a picture partly outside keeps its scale.
    for (LONG dy = std::max<LONG>(y0, 0); dy < std::min<LONG>(y1, s.height); ++dy) {
      // HIMETRIC y grows upwards from the picture's bottom edge.
      const double v = (dy + 0.5 - y) / cy;
      const double yHim = ySrc + v * cySrc;
      // For a picture 96 pixels high, hmH is 2540. Drawn into 96 rows from y = 0 with ySrc = 2540
      // and cySrc = -2540, target row 0 has yHim of about 2526.8, and 13.2 * 96 / 2540 = 0.5 gives
      // picture row 0, the top. floor is needed because a plain cast would turn -0.5 into row 0
      // and not reject it.
      const long row = static_cast<long>(std::floor((hmH - yHim) * height_ / hmH));
      if (row < 0 || row >= height_) continue;
      uint8_t* out = s.Row(static_cast<int>(dy));
      for (LONG dx = std::max<LONG>(x0, 0); dx < std::min<LONG>(x1, s.width); ++dx) {
        const double u = (dx + 0.5 - x) / cx;
        // Takes the one picture column under the centre of the target pixel, without smoothing.
        // Doubling 96 columns to 192, target columns 0 and 1 map to 0.25 and 0.75, both column 0,
        // and target column 2 maps to 1.25, column 1.
        const long col = static_cast<long>(std::floor((xSrc + u * cxSrc) * width_ / hmW));
        // Target pixels that fall outside the picture keep what the surface already held.
        if (col < 0 || col >= width_) continue;
        const uint8_t* in = pixels_.data() + (static_cast<size_t>(row) * width_ + col) * 4;
        uint8_t* p = out + static_cast<size_t>(dx) * px;
        p[0] = in[0];
        p[1] = in[1];
        p[2] = in[2];
        // Colours are copied without blending; the picture's alpha is not used, and a fourth byte
        // in the surface is set to 0.
        if (px == 4) p[3] = 0;
      }
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE set_hPal(OLE_HANDLE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_CurDC(HDC* out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SelectPicture(HDC, HDC* out, OLE_HANDLE*) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_KeepOriginalFormat(BOOL* out) override {
    if (!out) return E_POINTER;
    *out = FALSE;
    return S_OK;
  }
  // Accepted without effect: get_KeepOriginalFormat goes on answering FALSE.
  HRESULT STDMETHODCALLTYPE put_KeepOriginalFormat(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PictureChanged() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SaveAsFile(LPSTREAM, BOOL, LONG* size) override {
    if (size) *size = 0;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_Attributes(DWORD* out) override {
    if (!out) return E_POINTER;
    *out = 0;
    return S_OK;
  }

 private:
  // 2540 HIMETRIC units (0.01 mm) to the inch, 96 pixels to the inch.
  static LONG ToHimetric(int pixels) { return static_cast<LONG>((static_cast<int64_t>(pixels) * 2540 + 48) / 96); }

  int width_, height_;
  std::vector<uint8_t> pixels_;
  // Null until get_Handle first succeeds; later calls return the same bitmap.
  HBITMAP bitmap_ = nullptr;
  std::atomic<ULONG> refs_{1};
};

}  // namespace
}  // namespace win32
}  // namespace platform

using namespace platform::win32;

extern "C" {

HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes) {
  uint32_t code = 0;
  if (platform::detail::TakeFault("GlobalAlloc", &code)) {
    SetLastError(code);
    return nullptr;
  }
  if (bytes > kMaxBlock) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto b = std::make_shared<Block>();
  b->moveable = (flags & GMEM_MOVEABLE) != 0;
  try {
    // Zeroed always: GMEM_ZEROINIT asks for it, and nothing may read stale memory.
    b->data.assign(bytes, 0);
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(Globals().mutex);
  uintptr_t handle;
  // An empty block has no data whose address could serve as its handle, so it gets a token even
  // when fixed.
  if (b->moveable || bytes == 0) {
    handle = Globals().nextToken;
    Globals().nextToken += 4;
  } else {
    // A fixed block's handle is its address, as documented.
    handle = reinterpret_cast<uintptr_t>(b->data.data());
  }
  // The vector must not be reallocated from here on if the block is fixed, which is why Write and
  // SetSize refuse to grow one.
  Globals().blocks[handle] = b;
  return reinterpret_cast<HGLOBAL>(handle);
}

LPVOID WINAPI GlobalLock(HGLOBAL h) {
  std::lock_guard<std::mutex> lock(Globals().mutex);
  std::shared_ptr<Block> b = FindBlockLocked(h);
  if (!b) {
    SetLastError(kInvalidHandle);
    return nullptr;
  }
  if (b->data.empty()) return nullptr;  // a block of size 0 holds no memory
  // The count only serves the answer of GlobalUnlock; GlobalFree does not look at it.
  ++b->locks;
  return b->data.data();
}

BOOL WINAPI GlobalUnlock(HGLOBAL h) {
  std::lock_guard<std::mutex> lock(Globals().mutex);
  std::shared_ptr<Block> b = FindBlockLocked(h);
  if (!b) {
    SetLastError(kInvalidHandle);
    return FALSE;
  }
  if (b->locks > 0) --b->locks;
  SetLastError(NO_ERROR);
  // TRUE means that locks remain. After two locks the first unlock returns TRUE and the second
  // FALSE; NO_ERROR, set above, tells that FALSE from the one for a bad handle. Further unlocks
  // leave the count at 0.
  return b->locks > 0 ? TRUE : FALSE;
}

// Success is null and failure gives the handle back, the reverse of what most calls here do.
HGLOBAL WINAPI GlobalFree(HGLOBAL h) {
  std::lock_guard<std::mutex> lock(Globals().mutex);
  if (!Globals().blocks.erase(reinterpret_cast<uintptr_t>(h))) {
    SetLastError(kInvalidHandle);
    return h;
  }
  return nullptr;
}

SIZE_T WINAPI GlobalSize(HGLOBAL h) {
  std::lock_guard<std::mutex> lock(Globals().mutex);
  std::shared_ptr<Block> b = FindBlockLocked(h);
  if (!b) {
    SetLastError(kInvalidHandle);
    return 0;
  }
  // The size exactly as requested or as last changed through a stream, without rounding. An empty
  // block also gives 0, but without setting an error.
  return b->data.size();
}

HRESULT WINAPI CreateStreamOnHGlobal(HGLOBAL h, BOOL deleteOnRelease, LPSTREAM* out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  uint32_t code = 0;
  if (platform::detail::TakeFault("CreateStreamOnHGlobal", &code)) return static_cast<HRESULT>(code);
  if (!h) {
    // The new block is moveable so that writes to the stream can make it grow from nothing.
    h = GlobalAlloc(GMEM_MOVEABLE, 0);
    if (!h) return E_OUTOFMEMORY;
  } else {
    std::lock_guard<std::mutex> lock(Globals().mutex);
    // Checked only at this moment; the block may still be freed later, which the stream's own
    // lookups notice.
    if (!FindBlockLocked(h)) return E_INVALIDARG;
  }
  *out = new CStreamOnHGlobal(h, deleteOnRelease != FALSE);
  return S_OK;
}

HRESULT WINAPI OleLoadPicture(LPSTREAM stream, LONG size, BOOL, REFIID riid, LPVOID* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  uint32_t code = 0;
  if (platform::detail::TakeFault("OleLoadPicture", &code)) return static_cast<HRESULT>(code);
  if (!stream) return E_POINTER;
  if (riid != IID_IPicture && riid != kIUnknown) return E_NOINTERFACE;
  // A size of zero or less means the whole stream, whose length is then taken from Stat.
  uint64_t want = size > 0 ? static_cast<uint64_t>(size) : 0;
  if (want == 0) {
    STATSTG st;
    if (FAILED(stream->Stat(&st, STATFLAG_NONAME))) return E_FAIL;
    want = st.cbSize.QuadPart;
  }
  if (want == 0 || want > kMaxBlock) return CTL_E_INVALIDPICTURE;
  std::vector<uint8_t> bytes(static_cast<size_t>(want));
  ULONG got = 0;
  // Reading starts at the stream's current position, so fewer bytes than wanted may arrive: from
  // position 4 of a 10-byte block, 10 are asked for and 6 come. That is S_FALSE, not a failure,
  // and the decoder is given only the bytes received.
  if (FAILED(stream->Read(bytes.data(), static_cast<ULONG>(want), &got)) || got == 0) return CTL_E_INVALIDPICTURE;
  int w = 0, h = 0, comp = 0;
  // The last argument asks for four channels whatever the image holds, so the loop below can step
  // by 4; comp receives the image's own count and is not used.
  stbi_uc* rgba = stbi_load_from_memory(bytes.data(), static_cast<int>(got), &w, &h, &comp, 4);
  if (!rgba) return CTL_E_INVALIDPICTURE;
  std::vector<uint8_t> bgra(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  for (size_t i = 0; i < bgra.size(); i += 4) {
    // The decoder delivers R, G, B, A while bitmaps and surfaces here take B, G, R, so red and
    // blue change places.
    bgra[i] = rgba[i + 2];
    bgra[i + 1] = rgba[i + 1];
    bgra[i + 2] = rgba[i];
    bgra[i + 3] = rgba[i + 3];
  }
  stbi_image_free(rgba);
  *out = static_cast<IPicture*>(new CPicture(w, h, std::move(bgra)));
  return S_OK;
}

}  // extern "C"
