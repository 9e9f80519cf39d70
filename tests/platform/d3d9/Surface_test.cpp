// Surfaces and textures: lock pitches, lockability per pool and usage, levels and faces.
#include <gtest/gtest.h>

#include <cstring>

#include <d3d9.h>

#include "platform/testing/D3D9Testing.h"
#include "tests/support/DeviceFixture.h"

namespace {

namespace pt = platform::testing;
using CDirect3DSurface9 = mvtest::DeviceFixture;

// The pitch covers the row and more: code that assumes width * bytes per pixel breaks.
struct PitchCase {
  D3DFORMAT format;
  UINT width;
  UINT bytesPerPixel;
};
// Three of the rows are no multiple of 4 bytes in a way rounding hides: 3 * 2 = 6, 7 * 2 = 14 and
// 3 * 3 = 9 grow when rounded up to 4. But 5 * 4 = 20 and 640 * 4 = 2560 already are multiples, so
// those cases pass only if the pitch has real padding beyond alignment.
const PitchCase kPitches[] = {
    {D3DFMT_A8R8G8B8, 5, 4}, {D3DFMT_X8R8G8B8, 640, 4}, {D3DFMT_A4R4G4B4, 3, 2},
    {D3DFMT_R5G6B5, 7, 2},   {D3DFMT_L8, 5, 1},         {D3DFMT_R8G8B8, 3, 3},
};

TEST_F(CDirect3DSurface9, LockPitchIsWiderThanTheRow) {
  for (const PitchCase& c : kPitches) {
    SCOPED_TRACE(c.format);
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(D3D_OK, device->CreateTexture(c.width, 4, 1, 0, c.format, D3DPOOL_MANAGED, &tex, nullptr));
    D3DLOCKED_RECT lr;
    ASSERT_EQ(D3D_OK, tex->LockRect(0, &lr, nullptr, 0));
    // Strictly greater, not equal: a pitch of exactly 20 for five A8R8G8B8 texels fails here.
    EXPECT_GT(UINT(lr.Pitch), c.width * c.bytesPerPixel);
    EXPECT_EQ(0, lr.Pitch % 4);
    // The row starts follow the pitch: write row 2, read it back through the surface.
    std::memset(static_cast<BYTE*>(lr.pBits) + 2 * lr.Pitch, 0xFF, c.width * c.bytesPerPixel);
    ASSERT_EQ(D3D_OK, tex->UnlockRect(0));
    IDirect3DSurface9* s = nullptr;
    ASSERT_EQ(D3D_OK, tex->GetSurfaceLevel(0, &s));
    // The last texel of row 2 shows that the whole row arrived; texel 0 of row 1, never written,
    // shows that the write did not land a row early. The lock has to be closed first, and the read
    // goes through level 0's surface, so texture and surface must share their texels.
    EXPECT_EQ(0xFFFFFFFFu, pt::ReadPixel(s, c.width - 1, 2));
    EXPECT_NE(0xFFFFFFFFu, pt::ReadPixel(s, 0, 1));
    s->Release();
    tex->Release();
  }
}

TEST_F(CDirect3DSurface9, LockedRectanglesStartAtTheirCorner) {
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr));
  D3DLOCKED_RECT lr;
  const RECT r = {2, 3, 4, 5};
  // Right and bottom are exclusive, so this locks texels x 2 to 3 and y 3 to 4. pBits points at
  // (2, 3), while Pitch still steps by a row of the surface; one pitch down and one DWORD along is
  // therefore (3, 4).
  ASSERT_EQ(D3D_OK, tex->LockRect(0, &lr, &r, 0));
  static_cast<DWORD*>(lr.pBits)[0] = 0xFF112233;
  reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + lr.Pitch)[1] = 0xFF445566;
  // One lock at a time per surface.
  D3DLOCKED_RECT again;
  EXPECT_EQ(D3DERR_INVALIDCALL, tex->LockRect(0, &again, nullptr, 0));
  ASSERT_EQ(D3D_OK, tex->UnlockRect(0));
  // The refused second lock must not count as a lock: one unlock closes the surface, and the next
  // finds nothing to unlock.
  EXPECT_EQ(D3DERR_INVALIDCALL, tex->UnlockRect(0));
  IDirect3DSurface9* s = nullptr;
  ASSERT_EQ(D3D_OK, tex->GetSurfaceLevel(0, &s));
  EXPECT_EQ(0xFF112233u, pt::ReadPixel(s, 2, 3));
  EXPECT_EQ(0xFF445566u, pt::ReadPixel(s, 3, 4));
  // The right edge of 9 passes the width of 8. The rectangle is refused, not clipped to the
  // surface, and no lock is left open to undo.
  const RECT outside = {6, 6, 9, 8};
  EXPECT_EQ(D3DERR_INVALIDCALL, s->LockRect(&lr, &outside, 0));
  s->Release();
  tex->Release();
}

TEST_F(CDirect3DSurface9, LockabilityFollowsPoolAndUsage) {
  struct Case {
    const char* what;
    DWORD usage;
    D3DPOOL pool;
    bool lockable;
  };
  const Case cases[] = {
      {"managed", 0, D3DPOOL_MANAGED, true},
      {"system memory", 0, D3DPOOL_SYSTEMMEM, true},
      {"dynamic default", D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT, true},
      {"static default", 0, D3DPOOL_DEFAULT, false},
      {"render target", D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IDirect3DTexture9* tex = nullptr;
    // Creation must succeed in the cases that can't be locked too, so that the refusal comes from
    // LockRect alone.
    ASSERT_EQ(D3D_OK, device->CreateTexture(4, 4, 1, c.usage, D3DFMT_A8R8G8B8, c.pool, &tex, nullptr));
    D3DLOCKED_RECT lr;
    const HRESULT hr = tex->LockRect(0, &lr, nullptr, 0);
    EXPECT_EQ(c.lockable ? D3D_OK : D3DERR_INVALIDCALL, hr);
    // Unlock only after a lock that succeeded, as an unmatched UnlockRect is itself an error.
    if (SUCCEEDED(hr)) tex->UnlockRect(0);
    tex->Release();
  }
  // The back buffer locks only when asked for at creation.
  D3DLOCKED_RECT lr;
  EXPECT_EQ(D3DERR_INVALIDCALL, backBuffer->LockRect(&lr, nullptr, D3DLOCK_READONLY));
  D3DPRESENT_PARAMETERS p = mvtest::WindowedParameters();
  p.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
  CreateDevice(p);
  // The same read-only lock that was refused above, now on the back buffer of the device made with
  // the flag.
  EXPECT_EQ(D3D_OK, backBuffer->LockRect(&lr, nullptr, D3DLOCK_READONLY));
  EXPECT_EQ(D3D_OK, backBuffer->UnlockRect());
}

TEST_F(CDirect3DSurface9, TexturesBuildTheirChainAndRefuseWhatDirect3DRefuses) {
  IDirect3DTexture9* tex = nullptr;
  // Zero levels asks for the full chain, down to 1x1. Halving 512 nine times gives 1, so there are
  // ten levels, 0 to 9. The height reaches 1 at level 8 and stays there: a side never drops to 0.
  ASSERT_EQ(D3D_OK, device->CreateTexture(512, 256, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr));
  EXPECT_EQ(10u, tex->GetLevelCount());
  D3DSURFACE_DESC d;
  ASSERT_EQ(D3D_OK, tex->GetLevelDesc(9, &d));
  EXPECT_EQ(1u, d.Width);
  EXPECT_EQ(1u, d.Height);
  ASSERT_EQ(D3D_OK, tex->GetLevelDesc(1, &d));
  EXPECT_EQ(256u, d.Width);
  EXPECT_EQ(128u, d.Height);
  EXPECT_EQ(D3DPOOL_MANAGED, d.Pool);
  EXPECT_EQ(D3DERR_INVALIDCALL, tex->GetLevelDesc(10, &d));
  EXPECT_EQ(D3DRTYPE_TEXTURE, tex->GetType());
  IDirect3DBaseTexture9* base = tex;
  IDirect3DTexture9* again = nullptr;
  // QueryInterface adds a reference even though it returns the same pointer, hence the extra
  // Release.
  ASSERT_EQ(S_OK, base->QueryInterface(IID_IDirect3DTexture9, reinterpret_cast<void**>(&again)));
  EXPECT_EQ(tex, again);
  again->Release();
  IDirect3DCubeTexture9* cube = nullptr;
  EXPECT_EQ(E_NOINTERFACE, base->QueryInterface(IID_IDirect3DCubeTexture9, reinterpret_cast<void**>(&cube)));
  tex->Release();

  struct Bad {
    const char* what;
    UINT w, h, levels;
    DWORD usage;
    D3DFORMAT format;
    D3DPOOL pool;
  };
  // Each entry is meant to be refused for the reason in its label. For example, a 4x4 texture has
  // three levels (4, 2, 1), so asking for four is one too many.
  const Bad bad[] = {
      {"zero width", 0, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED},
      {"too many levels", 4, 4, 4, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED},
      {"managed render target", 4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED},
      {"managed dynamic", 4, 4, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED},
      {"DXT1 not a multiple of 4", 6, 4, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED},
      {"unstored format", 4, 4, 1, 0, D3DFMT_V8U8, D3DPOOL_MANAGED},
      {"beyond the maximum size", 8192, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.what);
    // A non-null start value makes the null check below mean something: the failing call itself
    // must clear the pointer.
    tex = reinterpret_cast<IDirect3DTexture9*>(1);
    EXPECT_EQ(D3DERR_INVALIDCALL, device->CreateTexture(b.w, b.h, b.levels, b.usage, b.format, b.pool, &tex, nullptr));
    EXPECT_EQ(nullptr, tex);
  }
}

TEST_F(CDirect3DSurface9, CubeFacesAreSeparateSurfaces) {
  IDirect3DCubeTexture9* cube = nullptr;
  // An edge of 16 gives the levels 16, 8, 4, 2 and 1, so level 2, used below, is 4 texels wide.
  ASSERT_EQ(D3D_OK, device->CreateCubeTexture(16, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr));
  EXPECT_EQ(5u, cube->GetLevelCount());
  EXPECT_EQ(D3DRTYPE_CUBETEXTURE, cube->GetType());
  D3DLOCKED_RECT lr;
  ASSERT_EQ(D3D_OK, cube->LockRect(D3DCUBEMAP_FACE_NEGATIVE_Y, 2, &lr, nullptr, 0));
  static_cast<DWORD*>(lr.pBits)[0] = 0xFFABCDEF;
  ASSERT_EQ(D3D_OK, cube->UnlockRect(D3DCUBEMAP_FACE_NEGATIVE_Y, 2));
  IDirect3DSurface9* face = nullptr;
  ASSERT_EQ(D3D_OK, cube->GetCubeMapSurface(D3DCUBEMAP_FACE_NEGATIVE_Y, 2, &face));
  EXPECT_EQ(0xFFABCDEFu, pt::ReadPixel(face, 0, 0));
  D3DSURFACE_DESC d;
  ASSERT_EQ(D3D_OK, face->GetDesc(&d));
  EXPECT_EQ(4u, d.Width);
  IDirect3DCubeTexture9* container = nullptr;
  // GetContainer hands out a reference to the cube, which must be released for the final count to
  // reach 0.
  ASSERT_EQ(S_OK, face->GetContainer(IID_IDirect3DCubeTexture9, reinterpret_cast<void**>(&container)));
  EXPECT_EQ(cube, container);
  container->Release();
  face->Release();
  IDirect3DSurface9* other = nullptr;
  ASSERT_EQ(D3D_OK, cube->GetCubeMapSurface(D3DCUBEMAP_FACE_POSITIVE_Y, 2, &other));
  // The same level of the opposite face still reads 0, so the write to negative Y stayed in its
  // own face.
  EXPECT_EQ(0u, pt::ReadPixel(other, 0, 0));
  other->Release();
  // The faces are numbered 0 to 5, so 6 is the first invalid one.
  EXPECT_EQ(D3DERR_INVALIDCALL, cube->GetCubeMapSurface(D3DCUBEMAP_FACES(6), 0, &other));
  // A result of 0 proves that the faces and the container query left no reference behind.
  EXPECT_EQ(0u, cube->Release());
}

// An injected failure is tied to one method's name and used up by its count of 1: the named call
// returns the given code, and the same call made again works.
TEST_F(CDirect3DSurface9, SurfaceFaultsByName) {
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr));
  pt::FailNext("IDirect3DTexture9::GetSurfaceLevel", 1, static_cast<uint32_t>(E_FAIL));
  IDirect3DSurface9* s = reinterpret_cast<IDirect3DSurface9*>(1);
  EXPECT_EQ(E_FAIL, tex->GetSurfaceLevel(0, &s));
  ASSERT_EQ(D3D_OK, tex->GetSurfaceLevel(0, &s));
  pt::FailNext("IDirect3DSurface9::GetDesc", 1, static_cast<uint32_t>(E_FAIL));
  D3DSURFACE_DESC d;
  EXPECT_EQ(E_FAIL, s->GetDesc(&d));
  EXPECT_EQ(D3D_OK, s->GetDesc(&d));
  s->Release();
  tex->Release();
  // The code passed in comes back unchanged, so a test can stage a full video memory. The call
  // creates nothing, so there is nothing to release after it.
  pt::FailNext("IDirect3DDevice9::CreateTexture", 1, static_cast<uint32_t>(D3DERR_OUTOFVIDEOMEMORY));
  EXPECT_EQ(D3DERR_OUTOFVIDEOMEMORY,
            device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &tex, nullptr));
}

}  // namespace
