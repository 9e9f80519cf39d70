// Global memory blocks, streams on them, and OLE pictures decoded from a JPEG of our own
// (tests/fixtures/win32/quadrants-16x8.jpg: red, green / blue, white quadrants).
#include <gtest/gtest.h>
#include <olectl.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/testing/Testing.h"

namespace {

std::vector<uint8_t> ReadFixture(const char* name) {
  const std::string path = std::string(MV_PROJECT_FIXTURES) + "/win32/" + name;
  std::vector<uint8_t> data;
  if (FILE* f = fopen(path.c_str(), "rb")) {
    uint8_t buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
    fclose(f);
  }
  return data;
}

// The way the framework's picture loads from memory: a movable block, a stream on it that
// does not own it, OleLoadPicture, and the block freed right after.
HRESULT LoadPicture(const std::vector<uint8_t>& bytes, IStream** stream, IPicture** picture, REFIID iid = IID_IPicture) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (!block) return E_OUTOFMEMORY;
  void* p = GlobalLock(block);
  memcpy(p, bytes.data(), bytes.size());
  GlobalUnlock(block);
  HRESULT hr = CreateStreamOnHGlobal(block, FALSE, stream);
  if (SUCCEEDED(hr))
    hr = OleLoadPicture(*stream, static_cast<LONG>(bytes.size()), FALSE, iid, reinterpret_cast<void**>(picture));
  EXPECT_EQ(nullptr, GlobalFree(block));
  return hr;
}

struct Surface {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  uint8_t* bits = nullptr;
  int width = 0;
  Surface(int w, int h) : width(w) {
    dc = CreateCompatibleDC(nullptr);
    BITMAPINFO bmi{};
    bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* b = nullptr;
    bitmap = CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, &b, nullptr, 0);
    bits = static_cast<uint8_t*>(b);
    old = SelectObject(dc, bitmap);
  }
  ~Surface() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  // R, G, B of a pixel.
  std::vector<int> Rgb(int x, int y) const {
    const uint8_t* p = bits + (y * width + x) * 4;
    return {p[2], p[1], p[0]};
  }
};

void ExpectNear(const std::vector<int>& want, const std::vector<int>& got) {
  ASSERT_EQ(3u, got.size());
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(want[i], got[i], 40) << "channel " << i;  // JPEG tolerance
}

TEST(OlePicture, LoadsAJpegAndRendersItTheRightWayUp) {
  platform::testing::Scope scope;
  const std::vector<uint8_t> jpeg = ReadFixture("quadrants-16x8.jpg");
  ASSERT_FALSE(jpeg.empty());
  IStream* stream = nullptr;
  IPicture* picture = nullptr;
  ASSERT_EQ(S_OK, LoadPicture(jpeg, &stream, &picture));
  ASSERT_NE(nullptr, picture);
  OLE_XSIZE_HIMETRIC hmWidth = 0;
  OLE_YSIZE_HIMETRIC hmHeight = 0;
  ASSERT_EQ(S_OK, picture->get_Width(&hmWidth));
  ASSERT_EQ(S_OK, picture->get_Height(&hmHeight));
  EXPECT_EQ(423, hmWidth);  // 16 pixels at 96 per inch, 2540 HIMETRIC units per inch
  EXPECT_EQ(212, hmHeight);

  // The block is gone; the stream notices instead of reading freed memory.
  char byte;
  ULONG got = 0;
  EXPECT_EQ(STG_E_INVALIDHANDLE, stream->Read(&byte, 1, &got));

  Surface s(32, 16);
  ASSERT_EQ(S_OK, picture->Render(s.dc, 0, 0, 32, 16, 0, hmHeight, hmWidth, -hmHeight, nullptr));
  const std::vector<int> red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, white{255, 255, 255};
  ExpectNear(red, s.Rgb(4, 3));
  ExpectNear(green, s.Rgb(27, 3));
  ExpectNear(blue, s.Rgb(4, 12));
  ExpectNear(white, s.Rgb(27, 12));
  // The unflipped source rectangle draws it upside down, as on Windows.
  ASSERT_EQ(S_OK, picture->Render(s.dc, 0, 0, 32, 16, 0, 0, hmWidth, hmHeight, nullptr));
  ExpectNear(blue, s.Rgb(4, 3));
  ExpectNear(red, s.Rgb(4, 12));
  // Drawing is clipped to the bitmap.
  EXPECT_EQ(S_OK, picture->Render(s.dc, 10, 10, 410, 148, 0, hmHeight, hmWidth, -hmHeight, nullptr));
  EXPECT_EQ((std::vector<std::string>{"Render 0,0 32x16 from 0,212 423x-212", "Render 0,0 32x16 from 0,0 423x212",
                                      "Render 10,10 410x148 from 0,212 423x-212"}),
            platform::testing::Records("picture"));

  OLE_HANDLE handle = 0;
  ASSERT_EQ(S_OK, picture->get_Handle(&handle));
  BITMAP bm{};
  EXPECT_EQ(static_cast<int>(sizeof bm), GetObjectA(reinterpret_cast<HGDIOBJ>(static_cast<uintptr_t>(handle)), sizeof bm, &bm));
  EXPECT_EQ(16, bm.bmWidth);
  EXPECT_EQ(0u, picture->Release());
  EXPECT_EQ(0u, stream->Release());
}

TEST(OlePicture, FailuresLeaveNoPicture) {
  platform::testing::Scope scope;
  const std::vector<uint8_t> jpeg = ReadFixture("quadrants-16x8.jpg");
  ASSERT_FALSE(jpeg.empty());
  std::vector<uint8_t> truncated(jpeg.begin(), jpeg.begin() + 40);
  const std::vector<uint8_t> garbage(64, 0x5A);
  const IID other = {0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
  struct Case {
    const char* name;
    const std::vector<uint8_t>* bytes;
    const IID* iid;
    bool inject;
    HRESULT expected;
  };
  const Case cases[] = {
      {"injected", &jpeg, &IID_IPicture, true, E_NOINTERFACE},
      {"other interface", &jpeg, &other, false, E_NOINTERFACE},
      {"garbage", &garbage, &IID_IPicture, false, CTL_E_INVALIDPICTURE},
      {"truncated", &truncated, &IID_IPicture, false, CTL_E_INVALIDPICTURE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.inject) platform::testing::FailNext("OleLoadPicture", 1, static_cast<uint32_t>(E_NOINTERFACE));
    IStream* stream = nullptr;
    IPicture* picture = reinterpret_cast<IPicture*>(&stream);  // must be cleared
    EXPECT_EQ(c.expected, LoadPicture(*c.bytes, &stream, &picture, *c.iid));
    EXPECT_EQ(nullptr, picture);
    ASSERT_NE(nullptr, stream);
    stream->Release();
  }
}

TEST(GlobalMemory, BlocksAndStreams) {
  platform::testing::Scope scope;
  platform::testing::FailNext("GlobalAlloc", 1, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(nullptr, GlobalAlloc(GMEM_MOVEABLE, 16));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY), GetLastError());

  HGLOBAL fixed = GlobalAlloc(GMEM_FIXED, 8);
  ASSERT_NE(nullptr, fixed);
  EXPECT_EQ(fixed, GlobalLock(fixed));  // a fixed block's handle is its address
  EXPECT_EQ(8u, GlobalSize(fixed));
  EXPECT_EQ(nullptr, GlobalFree(fixed));
  EXPECT_EQ(fixed, GlobalFree(fixed));  // already freed: refused
  EXPECT_EQ(nullptr, GlobalLock(fixed));
  EXPECT_EQ(0u, GlobalSize(fixed));

  // A stream on a block of its own grows as it is written and frees it on release.
  IStream* s = nullptr;
  ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &s));
  ULONG n = 0;
  ASSERT_EQ(S_OK, s->Write("picture", 7, &n));
  EXPECT_EQ(7u, n);
  LARGE_INTEGER to;
  to.QuadPart = 3;
  ULARGE_INTEGER pos;
  ASSERT_EQ(S_OK, s->Seek(to, STREAM_SEEK_SET, &pos));
  EXPECT_EQ(3u, pos.QuadPart);
  char buf[8] = {};
  EXPECT_EQ(S_FALSE, s->Read(buf, sizeof buf, &n));  // fewer bytes than asked for
  EXPECT_EQ(4u, n);
  EXPECT_STREQ("ture", buf);
  to.QuadPart = -1;
  EXPECT_NE(S_OK, s->Seek(to, STREAM_SEEK_SET, nullptr));
  STATSTG st;
  ASSERT_EQ(S_OK, s->Stat(&st, STATFLAG_NONAME));
  EXPECT_EQ(7u, st.cbSize.QuadPart);
  EXPECT_EQ(0u, s->Release());
  EXPECT_EQ(E_INVALIDARG, CreateStreamOnHGlobal(fixed, FALSE, &s));  // the freed block
  EXPECT_EQ(nullptr, s);
}

}  // namespace
