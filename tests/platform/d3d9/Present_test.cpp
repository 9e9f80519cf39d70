// Pixel output without a rasteriser: Clear, ColorFill, StretchRect, GetRenderTargetData
// and Present, compared with short references on tiny targets; Present without a hook: the
// back buffer reaches the device's window through the window layer (shown on a real SDL
// window, counted on a headless one); nothing waits headless.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <d3d9.h>

#include "platform/d3d9/Formats.h"
#include "platform/d3d9/Present.h"
#include "platform/testing/D3D9Testing.h"
#include "platform/testing/Testing.h"
#include "platform/testing/UiTesting.h"
#include "platform/testing/WindowTesting.h"
#include "tests/support/DeviceFixture.h"

namespace {

namespace pt = platform::testing;
using Present = mvtest::DeviceFixture;

// Compares what the device writes into small surfaces with results worked out on the CPU. The
// Present tests use the fixture's 8 by 8 back buffer: they clear, fill, stretch or copy, then read
// pixels back and check them against a rectangle of two colours, a filter reference or a decode
// and encode round trip. Later tests follow the frame past the back buffer, first into a hook that
// logs it and then into a window. Device state carries over between the steps of a test, so loops
// reset it before each case.
bool Inside(UINT x, UINT y, const RECT& r) {
  return LONG(x) >= r.left && LONG(x) < r.right && LONG(y) >= r.top && LONG(y) < r.bottom;
}

// Reads the surface once and then walks the copy, expecting one colour in the half-open rectangle
// and the other everywhere else. ASSERT leaves this helper at the first wrong pixel, so a bad
// image gives one failure with its position in the trace.
void ExpectImage(IDirect3DSurface9* s, D3DCOLOR inside, D3DCOLOR outside, const RECT& r) {
  const pt::Image img = pt::ReadSurface(s);
  for (UINT y = 0; y < img.height; ++y)
    for (UINT x = 0; x < img.width; ++x) {
      SCOPED_TRACE(::testing::Message() << "pixel " << x << "," << y);
      ASSERT_EQ(Inside(x, y, r) ? inside : outside, img.At(x, y));
    }
}

// Clear clears the viewport rectangle only; given rectangles are cut to it; with the
// scissor test on, to the scissor rectangle too.
struct ClearCase {
  const char* what;
  D3DVIEWPORT9 viewport;
  // An empty list makes the test pass a count of 0 and a null pointer, which clears the whole
  // viewport.
  std::vector<D3DRECT> rects;
  bool scissor;
  // Read only when scissor is true; the other cases leave it zeroed.
  RECT scissorRect;
  // The area expected to change, with right and bottom excluded.
  RECT cleared;
};
// The viewport is given as position and size, the result as edges: x 1 with width 6 ends at 7. In
// the third case the viewport spans 2 to 6 both ways, so {0,0,3,3} shrinks to the single pixel
// (2,2), and {6,6,8,8} starts where the viewport ends and adds nothing.
const ClearCase kClears[] = {
    {"whole viewport", {0, 0, 8, 8, 0, 1}, {}, false, {}, {0, 0, 8, 8}},
    {"4:3 viewport inside the target", {1, 0, 6, 8, 0, 1}, {}, false, {}, {1, 0, 7, 8}},
    {"rectangles cut to the viewport", {2, 2, 4, 4, 0, 1}, {{0, 0, 3, 3}, {6, 6, 8, 8}}, false, {}, {2, 2, 3, 3}},
    {"scissor test", {0, 0, 8, 8, 0, 1}, {}, true, {4, 0, 8, 2}, {4, 0, 8, 2}},
};

TEST_F(Present, ClearTouchesOnlyTheViewport) {
  for (const ClearCase& c : kClears) {
    SCOPED_TRACE(c.what);
    // The previous case leaves its viewport and scissor behind. Both must be undone before the
    // black clear, or that clear would be limited as well and old colour would remain outside the
    // new area.
    D3DVIEWPORT9 full = {0, 0, 8, 8, 0, 1};
    ASSERT_EQ(D3D_OK, device->SetViewport(&full));
    ASSERT_EQ(D3D_OK, device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE));
    ASSERT_EQ(D3D_OK, device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0));
    ASSERT_EQ(D3D_OK, device->SetViewport(&c.viewport));
    if (c.scissor) {
      ASSERT_EQ(D3D_OK, device->SetScissorRect(&c.scissorRect));
      ASSERT_EQ(D3D_OK, device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE));
    }
    // data() of an empty vector need not be null, so the pointer is chosen by hand to match the
    // count.
    ASSERT_EQ(D3D_OK, device->Clear(DWORD(c.rects.size()), c.rects.empty() ? nullptr : c.rects.data(),
                                    D3DCLEAR_TARGET, 0xFF204080, 1.0f, 0));
    ExpectImage(backBuffer, 0xFF204080, 0xFF000000, c.cleared);
  }
}

TEST_F(Present, ClearWritesDepthAndStencilWhereAsked) {
  IDirect3DSurface9* ds = nullptr;
  ASSERT_EQ(D3D_OK, device->GetDepthStencilSurface(&ds));
  // Depth and stencil are cleared together to known values, so the next clear can show that it
  // touches depth alone.
  ASSERT_EQ(D3D_OK, device->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 0.5f, 7));
  DWORD stencil = 0;
  EXPECT_NEAR(0.5f, pt::ReadDepth(ds, 3, 3, &stencil), 1e-6f);
  EXPECT_EQ(7u, stencil);
  // The stencil argument is 0 here, but without the stencil flag it must be ignored and the 7 must
  // survive.
  ASSERT_EQ(D3D_OK, device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0));
  EXPECT_EQ(1.0f, pt::ReadDepth(ds, 0, 7, &stencil));
  EXPECT_EQ(7u, stencil);  // stencil kept
  // Three refusals: a depth above 1, no flags at all, and a rectangle count of 2 with no
  // rectangles.
  EXPECT_EQ(D3DERR_INVALIDCALL, device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.5f, 0));
  EXPECT_EQ(D3DERR_INVALIDCALL, device->Clear(0, nullptr, 0, 0, 1.0f, 0));
  EXPECT_EQ(D3DERR_INVALIDCALL, device->Clear(2, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0));
  ds->Release();

  // A D16 buffer has no stencil to clear; no depth buffer, nothing to clear.
  IDirect3DSurface9* d16 = nullptr;
  // At 4 by 4 this is smaller than the 8 by 8 back buffer, which the combined clear further down
  // relies on.
  ASSERT_EQ(D3D_OK, device->CreateDepthStencilSurface(4, 4, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, TRUE, &d16, nullptr));
  ASSERT_EQ(D3D_OK, device->SetDepthStencilSurface(d16));
  EXPECT_EQ(D3DERR_INVALIDCALL, device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0));
  // A smaller depth surface is cleared where it overlaps the viewport.
  EXPECT_EQ(D3D_OK, device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 0.25f, 0));
  // D16 stores whole steps of 1/65535. 0.25 is step 16383.75, so either neighbouring step is less
  // than one step away.
  EXPECT_NEAR(0.25f, pt::ReadDepth(d16, 3, 3), 1.0f / 65535);
  ASSERT_EQ(D3D_OK, device->SetDepthStencilSurface(nullptr));
  EXPECT_EQ(D3DERR_INVALIDCALL, device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0));
  d16->Release();
}

TEST_F(Present, ClearEncodesTheColourInTheTargetFormat) {
  IDirect3DSurface9* rt = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateRenderTarget(4, 4, D3DFMT_R5G6B5, D3DMULTISAMPLE_NONE, 0, FALSE, &rt, nullptr));
  ASSERT_EQ(D3D_OK, device->SetRenderTarget(0, rt));
  // The target has no alpha bits, so the 80 is lost and the pixel reads back with alpha FF.
  ASSERT_EQ(D3D_OK, device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80FF0000, 1.0f, 0));
  EXPECT_EQ(0xFFFF0000u, pt::ReadPixel(rt, 3, 3));
  UINT pitch = 0;
  const BYTE* bits = pt::SurfaceBits(rt, &pitch);
  // Full red is 31 in the top five bits: 31 shifted left by 11 is F800. The low byte comes first
  // in memory.
  EXPECT_EQ(0xF800, bits[0] | (bits[1] << 8));
  rt->Release();
}

TEST_F(Present, ColorFillFillsARectangleOfADefaultPoolSurface) {
  IDirect3DSurface9* s = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateOffscreenPlainSurface(4, 4, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &s, nullptr));
  const RECT r = {1, 1, 3, 4};
  // The rectangle is 2 wide and 3 high. The fill colour has alpha 00, yet an X8 surface reads as
  // FF. The black expected around it means that a new surface must start out zeroed.
  ASSERT_EQ(D3D_OK, device->ColorFill(s, &r, 0x00123456));
  ExpectImage(s, 0xFF123456, 0xFF000000, r);
  s->Release();
  ASSERT_EQ(D3D_OK, device->CreateOffscreenPlainSurface(4, 4, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &s, nullptr));
  // Fails because of the pool, not the rectangle: null stands for the whole surface.
  EXPECT_EQ(D3DERR_INVALIDCALL, device->ColorFill(s, nullptr, 0));
  s->Release();
}

// The references: pixel centres map onto each other; linear filtering weighs the four
// source pixels around the mapped centre, clamped to the source rectangle.
D3DCOLOR Source(UINT x, UINT y) { return 0xFF000000u | (x * 60) << 16 | (y * 60) << 8 | ((x + y) * 20); }

// Maps the centre of a destination pixel into the source and drops the fraction. Going from 4 to
// 8, x = 5 gives 5.5 * 4 / 8 = 2.75, so column 2. Going from 4 to 2, x = 0 gives exactly 1.0, so a
// centre on the border between two source pixels takes the higher one.
D3DCOLOR PointRef(UINT x, UINT y, UINT sw, UINT sh, UINT dw, UINT dh) {
  return Source(UINT((x + 0.5f) * sw / dw), UINT((y + 0.5f) * sh / dh));
}

// Finds the mapped centre relative to source pixel centres, then blends the two columns and two
// rows around it. From 4 to 2, x = 0 gives u = 0.5, so columns 0 and 1 count half each and red
// becomes 30.
D3DCOLOR LinearRef(UINT x, UINT y, UINT sw, UINT sh, UINT dw, UINT dh) {
  const float u = (x + 0.5f) * sw / dw - 0.5f, v = (y + 0.5f) * sh / dh - 0.5f;
  // floor is needed because u can be negative. From 4 to 8, x = 0 gives u = -0.25, so x0 is -1 and
  // a is 0.75; a plain cast would give x0 = 0 and a negative weight.
  const int x0 = int(std::floor(u)), y0 = int(std::floor(v));
  const float a = u - x0, b = v - y0;
  // Reads one channel of a source pixel. Clamping repeats the edge pixel, so with x0 = -1 both
  // columns read column 0 and the weights no longer matter.
  auto at = [&](int px, int py, int shift) {
    px = std::min(std::max(px, 0), int(sw) - 1);
    py = std::min(std::max(py, 0), int(sh) - 1);
    return float((Source(UINT(px), UINT(py)) >> shift) & 0xFF);
  };
  // Alpha is set rather than filtered because Source returns opaque pixels.
  D3DCOLOR out = 0xFF000000u;
  for (int shift : {16, 8, 0}) {
    const float c = (at(x0, y0, shift) * (1 - a) + at(x0 + 1, y0, shift) * a) * (1 - b) +
                    (at(x0, y0 + 1, shift) * (1 - a) + at(x0 + 1, y0 + 1, shift) * a) * b;
    out |= D3DCOLOR(std::lround(c)) << shift;
  }
  return out;
}

struct StretchCase {
  const char* what;
  D3DTEXTUREFILTERTYPE filter;
  UINT dw, dh;
  // Point cases allow no difference since they copy pixels. Scaled linear cases allow 1 for
  // rounding; unscaled linear has zero fractional weights and must be exact too.
  int tolerance;  // per channel
};
// The last case enlarges x while it shrinks y, so a mix-up of the two axes would show.
const StretchCase kStretches[] = {
    {"point, same size", D3DTEXF_POINT, 4, 4, 0},  {"point, up 2x", D3DTEXF_POINT, 8, 8, 0},
    {"point, down 2x", D3DTEXF_POINT, 2, 2, 0},    {"none is point", D3DTEXF_NONE, 8, 6, 0},
    {"linear, same size", D3DTEXF_LINEAR, 4, 4, 0}, {"linear, up 2x", D3DTEXF_LINEAR, 8, 8, 1},
    {"linear, down 2x", D3DTEXF_LINEAR, 2, 2, 1},   {"linear, 4x4 to 6x3", D3DTEXF_LINEAR, 6, 3, 1},
};

TEST_F(Present, StretchRectScalesWithPointAndLinearFilters) {
  IDirect3DSurface9* src = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateRenderTarget(4, 4, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &src, nullptr));
  // One source serves all cases, because StretchRect reads it without changing it. The coordinates
  // go up to 3, so the largest channel value is 180 and nothing spills into the next channel.
  for (UINT y = 0; y < 4; ++y)
    for (UINT x = 0; x < 4; ++x) pt::WritePixel(src, x, y, Source(x, y));
  for (const StretchCase& c : kStretches) {
    SCOPED_TRACE(c.what);
    IDirect3DTexture9* tex = nullptr;
    // The destination is a level of a render target texture, created anew in the size of the case.
    ASSERT_EQ(D3D_OK, device->CreateTexture(c.dw, c.dh, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &tex, nullptr));
    IDirect3DSurface9* dst = nullptr;
    ASSERT_EQ(D3D_OK, tex->GetSurfaceLevel(0, &dst));
    ASSERT_EQ(D3D_OK, device->StretchRect(src, nullptr, dst, nullptr, c.filter));
    for (UINT y = 0; y < c.dh; ++y)
      for (UINT x = 0; x < c.dw; ++x) {
        const D3DCOLOR want = c.filter == D3DTEXF_LINEAR ? LinearRef(x, y, 4, 4, c.dw, c.dh) : PointRef(x, y, 4, 4, c.dw, c.dh);
        const D3DCOLOR got = pt::ReadPixel(dst, x, y);
        // Channels are compared one by one, as a tolerance on the packed colour would let a low
        // channel borrow from the next.
        for (int shift : {24, 16, 8, 0}) {
          SCOPED_TRACE(::testing::Message() << "pixel " << x << "," << y << " shift " << shift);
          ASSERT_NEAR(int((want >> shift) & 0xFF), int((got >> shift) & 0xFF), c.tolerance);
        }
      }
    dst->Release();
    tex->Release();
  }
  src->Release();
}

// An unscaled copy between the 8-bit ARGB formats, with either filter, gives each pixel
// as decoding and encoding it would: every byte value, X8 alpha read and written as 255,
// rectangles at other places, the pixels outside untouched.
TEST_F(Present, StretchRectUnscaledBetweenArgbFormatsKeepsEachPixelsBytes) {
  const D3DFORMAT formats[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8};
  // Both rectangles are 40 by 6, so nothing is scaled; the copy moves pixels by 4 to the right and
  // 1 down.
  const RECT from = {3, 1, 43, 7}, to = {7, 2, 47, 8};
  for (D3DFORMAT sf : formats)
    for (D3DFORMAT df : formats)
      for (D3DTEXTUREFILTERTYPE filter : {D3DTEXF_POINT, D3DTEXF_LINEAR}) {
        SCOPED_TRACE(::testing::Message() << sf << " to " << df << " filter " << filter);
        IDirect3DSurface9 *src = nullptr, *dst = nullptr;
        ASSERT_EQ(D3D_OK, device->CreateRenderTarget(64, 8, sf, D3DMULTISAMPLE_NONE, 0, TRUE, &src, nullptr));
        ASSERT_EQ(D3D_OK, device->CreateRenderTarget(64, 9, df, D3DMULTISAMPLE_NONE, 0, TRUE, &dst, nullptr));
        // Writes a pattern that depends on the pixel index. The seed enters only the top byte:
        // pixel 0 gets alpha 0 in the source and 77 in the destination. Rows are placed by Pitch,
        // which may be larger than 64 * 4 bytes.
        auto fill = [](IDirect3DSurface9* s, UINT rows, DWORD seed) {
          D3DLOCKED_RECT lr;
          ASSERT_EQ(D3D_OK, s->LockRect(&lr, nullptr, 0));
          for (UINT y = 0; y < rows; ++y)
            for (UINT x = 0; x < 64; ++x) {
              const DWORD i = y * 64 + x;
              const DWORD v = ((i * 7 + seed) & 0xFF) << 24 | ((i * 13 + 1) & 0xFF) << 16 | ((i * 29 + 2) & 0xFF) << 8 |
                              ((i * 3 + 5) & 0xFF);
              std::memcpy(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch + x * 4, &v, 4);
            }
          ASSERT_EQ(D3D_OK, s->UnlockRect());
        };
        fill(src, 8, 0);
        fill(dst, 9, 77);
        // Returns the raw pixels packed 64 to a row, without any padding from Pitch. If the lock
        // fails the result is all zeros, since a lambda that returns a value cannot use ASSERT.
        auto bytes = [](IDirect3DSurface9* s, UINT rows) {
          D3DLOCKED_RECT lr;
          std::vector<DWORD> out(64 * rows);
          if (s->LockRect(&lr, nullptr, D3DLOCK_READONLY) != D3D_OK) return out;
          for (UINT y = 0; y < rows; ++y) std::memcpy(&out[y * 64], static_cast<BYTE*>(lr.pBits) + y * lr.Pitch, 64 * 4);
          s->UnlockRect();
          return out;
        };
        // The destination is saved before the copy, as its old contents are the expected values
        // outside the target rectangle.
        const std::vector<DWORD> in = bytes(src, 8), before = bytes(dst, 9);
        ASSERT_EQ(D3D_OK, device->StretchRect(src, &from, dst, &to, filter));
        const std::vector<DWORD> got = bytes(dst, 9);
        for (UINT y = 0; y < 9; ++y)
          for (UINT x = 0; x < 64; ++x) {
            DWORD want = before[y * 64 + x];
            if (Inside(x, y, to)) {
              platform::d3d9::Color4 c;
              // Undoes the shift between the rectangles: destination (7,2) takes source (3,1),
              // which is index 67.
              const DWORD v = in[(y - to.top + from.top) * 64 + (x - to.left + from.left)];
              ASSERT_TRUE(platform::d3d9::DecodePixel(sf, reinterpret_cast<const BYTE*>(&v), &c));
              // Overwrites the old destination value in want, so one comparison serves pixels
              // inside and outside.
              ASSERT_TRUE(platform::d3d9::EncodePixel(df, c, reinterpret_cast<BYTE*>(&want)));
            }
            ASSERT_EQ(want, got[y * 64 + x]) << "pixel " << x << "," << y;
          }
        src->Release();
        dst->Release();
      }
}

TEST_F(Present, StretchRectCopiesBetweenRectanglesAndRefusesBadOnes) {
  IDirect3DSurface9* src = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateRenderTarget(4, 4, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &src, nullptr));
  for (UINT y = 0; y < 4; ++y)
    for (UINT x = 0; x < 4; ++x) pt::WritePixel(src, x, y, Source(x, y));
  const RECT from = {1, 1, 3, 3};
  const RECT to = {4, 2, 6, 4};
  // Source and target are both 2 by 2, so even the linear filter must give exact pixels.
  ASSERT_EQ(D3D_OK, device->StretchRect(src, &from, backBuffer, &to, D3DTEXF_LINEAR));
  EXPECT_EQ(Source(1, 1), pt::ReadPixel(backBuffer, 4, 2));
  EXPECT_EQ(Source(2, 2), pt::ReadPixel(backBuffer, 5, 3));
  // The pixel just left of the target stays black; the mask leaves its alpha out of the check.
  EXPECT_EQ(0u, pt::ReadPixel(backBuffer, 3, 2) & 0xFFFFFF);

  // The right edge is 5 on a surface 4 wide, so the rectangle is refused instead of being cut as
  // Clear does.
  const RECT outside = {2, 2, 5, 4};
  EXPECT_EQ(D3DERR_INVALIDCALL, device->StretchRect(src, &outside, backBuffer, nullptr, D3DTEXF_LINEAR));
  EXPECT_EQ(D3DERR_INVALIDCALL, device->StretchRect(src, nullptr, backBuffer, nullptr, D3DTEXF_ANISOTROPIC));
  // A surface cannot be stretched onto itself.
  EXPECT_EQ(D3DERR_INVALIDCALL, device->StretchRect(src, &from, src, &from, D3DTEXF_POINT));
  IDirect3DTexture9* managed = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr));
  IDirect3DSurface9* level = nullptr;
  ASSERT_EQ(D3D_OK, managed->GetSurfaceLevel(0, &level));
  // A managed surface is refused on either side of the copy.
  EXPECT_EQ(D3DERR_INVALIDCALL, device->StretchRect(level, nullptr, backBuffer, nullptr, D3DTEXF_LINEAR));
  EXPECT_EQ(D3DERR_INVALIDCALL, device->StretchRect(src, nullptr, level, nullptr, D3DTEXF_LINEAR));
  // The call below has valid arguments, so E_FAIL can come only from the injected failure.
  pt::FailNext("IDirect3DDevice9::StretchRect", 1, static_cast<uint32_t>(E_FAIL));
  EXPECT_EQ(E_FAIL, device->StretchRect(src, nullptr, backBuffer, nullptr, D3DTEXF_LINEAR));
  level->Release();
  managed->Release();
  src->Release();
}

TEST_F(Present, GetRenderTargetDataCopiesIntoSystemMemory) {
  ASSERT_EQ(D3D_OK, device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0));
  // A single odd pixel at the right end of the top row shows a copy that mirrors or shifts rows.
  pt::WritePixel(backBuffer, 7, 0, 0xFF010203);
  IDirect3DTexture9* capture = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &capture, nullptr));
  IDirect3DSurface9* level = nullptr;
  ASSERT_EQ(D3D_OK, capture->GetSurfaceLevel(0, &level));
  ASSERT_EQ(D3D_OK, device->GetRenderTargetData(backBuffer, level));
  D3DLOCKED_RECT lr;
  ASSERT_EQ(D3D_OK, capture->LockRect(0, &lr, nullptr, D3DLOCK_READONLY));
  const DWORD* row0 = static_cast<const DWORD*>(lr.pBits);
  // Pitch counts bytes, so the step to row 5 is taken on a byte pointer before the cast.
  const DWORD* row5 = reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(lr.pBits) + 5 * lr.Pitch);
  EXPECT_EQ(0xFF010203u, row0[7]);
  EXPECT_EQ(0xFF336699u, row5[2]);
  ASSERT_EQ(D3D_OK, capture->UnlockRect(0));

  IDirect3DSurface9* small = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &small, nullptr));
  EXPECT_EQ(D3DERR_INVALIDCALL, device->GetRenderTargetData(backBuffer, small));  // size differs
  IDirect3DSurface9* other = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateOffscreenPlainSurface(8, 8, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &other, nullptr));
  EXPECT_EQ(D3DERR_INVALIDCALL, device->GetRenderTargetData(backBuffer, other));  // format differs
  EXPECT_EQ(D3DERR_INVALIDCALL, device->GetRenderTargetData(level, level));      // not a render target
  // This pair of surfaces already worked above, so the failure comes from the injection.
  pt::FailNext("IDirect3DDevice9::GetRenderTargetData", 1, static_cast<uint32_t>(E_FAIL));
  EXPECT_EQ(E_FAIL, device->GetRenderTargetData(backBuffer, level));
  other->Release();
  small->Release();
  level->Release();
  capture->Release();
}

// Filled by Hook through its context pointer. The count adds up, while the other fields hold the
// latest frame.
struct HookLog {
  int calls = 0;
  uint64_t lastFrame = 0;
  D3DCOLOR firstPixel = 0;
  UINT width = 0;
};

// Logs the frame and answers the third call with a lost device, which lets the test check that
// Present passes on the hook's result. The first pixel is read as a 32-bit colour, so the back
// buffer must use such a format.
HRESULT Hook(void* context, const platform::d3d9::PresentedFrame& f) {
  auto* log = static_cast<HookLog*>(context);
  ++log->calls;
  log->lastFrame = f.frameNumber;
  log->width = f.width;
  log->firstPixel = *reinterpret_cast<const D3DCOLOR*>(f.bits);
  return log->calls == 3 ? D3DERR_DEVICELOST : D3D_OK;
}

TEST_F(Present, PresentCountsFramesAndHandsThemToTheHook) {
  ASSERT_EQ(D3D_OK, device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0));
  ASSERT_EQ(D3D_OK, device->Present(nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(1u, pt::FrameCount(device));
  // No hook is installed yet, so the frame has to be kept by the device side itself.
  const pt::Image shown = pt::LastPresented(device);
  ASSERT_EQ(8u, shown.width);
  EXPECT_EQ(0xFF00FF00u, shown.At(4, 4));

  HookLog log;
  platform::d3d9::SetPresentHook(&Hook, &log);
  ASSERT_EQ(D3D_OK, device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0));
  EXPECT_EQ(D3D_OK, device->Present(nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(D3D_OK, device->Present(nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(D3DERR_DEVICELOST, device->Present(nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(3, log.calls);
  // One frame before the hook and three through it make 4. The frame whose hook reported a lost
  // device is counted as well.
  EXPECT_EQ(4u, log.lastFrame);
  EXPECT_EQ(8u, log.width);
  EXPECT_EQ(0xFFFF0000u, log.firstPixel);
  // The log is a local variable, so the hook must be removed before the test ends or a later
  // Present would write to dead memory.
  platform::d3d9::SetPresentHook(nullptr, nullptr);

  // Rectangles belong to copy swap chains only; an injected failure counts no frame.
  const RECT r = {0, 0, 4, 4};
  EXPECT_EQ(D3DERR_INVALIDCALL, device->Present(&r, nullptr, nullptr, nullptr));
  // With a count of 0 the failure is not used up by one call: both calls below fail. The frame
  // count therefore still reads 4 afterwards.
  pt::FailNext("IDirect3DDevice9::Present", 0, static_cast<uint32_t>(D3DERR_DEVICELOST));
  EXPECT_EQ(D3DERR_DEVICELOST, device->Present(nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(D3DERR_DEVICELOST, device->Present(nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(4u, pt::FrameCount(device));
}

// Holds one window-bound device for the tests below, separate from the fixture used above because
// they choose their own window mode and size.
class PresentWindow : public ::testing::Test {
 protected:
  // Runs before the scope members are destroyed. Headless mode is restored because the first test
  // turns it off.
  void TearDown() override {
    if (device) device->Release();
    if (d3d) d3d->Release();
    pt::UseSdlWindows("");
    pt::ForceHeadlessWindows(true);
  }
  HWND MakeWindow(int width, int height) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "PresentWindow";
    RegisterClassExA(&wc);
    RECT rc{0, 0, width, height};
    // Turns the wanted client size into an outer size. The left and top edges become negative, so
    // the window size has to be taken as a difference.
    AdjustWindowRect(&rc, WS_OVERLAPPEDWINDOW, FALSE);
    HWND hwnd = CreateWindowExA(0, "PresentWindow", "frames", WS_OVERLAPPEDWINDOW, 0, 0, rc.right - rc.left,
                                rc.bottom - rc.top, nullptr, nullptr, nullptr, nullptr);
    if (hwnd) ShowWindow(hwnd, SW_SHOW);
    return hwnd;
  }
  // May be called again within a test, which drops the earlier device. A failed ASSERT leaves only
  // this method, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
  void MakeDevice(HWND hwnd, UINT width, UINT height) {
    if (device) device->Release();
    if (d3d) d3d->Release();
    // Without this, a failure before CreateDevice would leave a released pointer for TearDown to
    // release again.
    device = nullptr;
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(nullptr, d3d);
    D3DPRESENT_PARAMETERS p = mvtest::WindowedParameters(width, height);
    p.hDeviceWindow = hwnd;
    ASSERT_EQ(D3D_OK, d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device));
  }
  // A frame whose back buffer alpha is 0: the window must show it opaque.
  void DrawFrame() {
    ASSERT_EQ(D3D_OK, device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00336699u, 1.0f, 0));
    // The edges are x1, y1, x2, y2 with the last two excluded: 4 by 3 pixels. Being off centre and
    // not square, the block reveals a flipped or transposed picture.
    D3DRECT r = {2, 1, 6, 4};
    ASSERT_EQ(D3D_OK, device->Clear(1, &r, D3DCLEAR_TARGET, 0x10FF8000u, 1.0f, 0));
  }
  static uint32_t Expected(int x, int y) { return x >= 2 && x < 6 && y >= 1 && y < 4 ? 0xFFFF8000u : 0xFF336699u; }

  pt::Scope scope;
  pt::D3D9Scope d3d9Scope;
  pt::UiScope ui;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;
};

TEST_F(PresentWindow, FramesReachARealWindowOpaque) {
  pt::ForceHeadlessWindows(false);
  // Either driver will do; the test is skipped only if neither can be started.
  if (!pt::UseSdlWindows("dummy") && !pt::UseSdlWindows("offscreen"))
    GTEST_SKIP() << "SDL has no display-free video driver here";
  HWND hwnd = MakeWindow(16, 12);
  ASSERT_NE(nullptr, hwnd);
  ASSERT_NO_FATAL_FAILURE(MakeDevice(hwnd, 16, 12));
  DrawFrame();
  ASSERT_EQ(D3D_OK, device->Present(nullptr, nullptr, nullptr, nullptr));
  int w = 0, h = 0;
  EXPECT_EQ(1u, pt::PresentedFrames(hwnd, &w, &h));
  EXPECT_EQ(16, w);
  EXPECT_EQ(12, h);
  std::vector<uint32_t> shown;
  ASSERT_TRUE(pt::WindowPixels(hwnd, &shown, &w, &h));
  // The size is asserted before the loop, which uses w and h to index the pixels.
  ASSERT_EQ(16, w);
  ASSERT_EQ(12, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ASSERT_EQ(Expected(x, y), shown[size_t(y) * w + x]) << x << "," << y;
  // The device still points at this window, so the next Present has a handle that no longer
  // exists.
  DestroyWindow(hwnd);
  // A destroyed window does not fail the frame.
  EXPECT_EQ(D3D_OK, device->Present(nullptr, nullptr, nullptr, nullptr));
}

TEST_F(PresentWindow, HeadlessWindowsCountFramesAndWindowlessDevicesPresentToo) {
  pt::ForceHeadlessWindows(true);
  HWND hwnd = MakeWindow(8, 8);
  ASSERT_NE(nullptr, hwnd);
  ASSERT_NO_FATAL_FAILURE(MakeDevice(hwnd, 8, 8));
  DrawFrame();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(D3D_OK, device->Present(nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(3u, pt::PresentedFrames(hwnd));
  std::vector<uint32_t> shown;
  int w = 0, h = 0;
  // A headless window counts its frames but keeps no picture to read.
  EXPECT_FALSE(pt::WindowPixels(hwnd, &shown, &w, &h));
  // The override window takes the frame; a device without any window only counts it.
  HWND other = MakeWindow(8, 8);
  // The third argument replaces the device's window for this call alone, so the first window stays
  // at 3.
  ASSERT_EQ(D3D_OK, device->Present(nullptr, nullptr, other, nullptr));
  EXPECT_EQ(1u, pt::PresentedFrames(other));
  EXPECT_EQ(3u, pt::PresentedFrames(hwnd));
  // The new device has its own counter, which is why one Present gives 1.
  ASSERT_NO_FATAL_FAILURE(MakeDevice(nullptr, 8, 8));
  DrawFrame();
  EXPECT_EQ(D3D_OK, device->Present(nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(1u, pt::FrameCount(device));
}

}  // namespace
