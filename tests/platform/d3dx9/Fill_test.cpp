// D3DX procedural fill of textures and cube textures; shader input semantics.
#include <d3dx9shader.h>
#include <d3dx9tex.h>

#include <cmath>
#include <cstring>

#include "engine/core/shaders/diffuse_vsh.h"
#include "tests/support/DeviceFixture.h"

namespace {

// Callbacks write the coordinates or direction they receive as a colour, so a texel read back
// after the fill shows what it was given. The tests fill a managed texture or cube map, lock it
// and compare chosen texels with values worked out by hand. A separate test needs no device: it
// reads the input semantics of an engine vertex shader and checks that malformed or null code is
// refused.
VOID WINAPI Coords(D3DXVECTOR4* out, const D3DXVECTOR2* uv, const D3DXVECTOR2* size, LPVOID) {
  *out = {uv->x, uv->y, size->x, 1.0f};
}

VOID WINAPI Normalise(D3DXVECTOR4* out, const D3DXVECTOR3* d, const D3DXVECTOR3*, LPVOID) {
  // Dividing by the length bounds each component to [-1, 1], and the halving and offset then fit
  // it into a colour channel, so 0 becomes 128 after rounding.
  float l = std::sqrt(d->x * d->x + d->y * d->y + d->z * d->z);
  *out = {0.5f * d->x / l + 0.5f, 0.5f * d->y / l + 0.5f, 0.5f * d->z / l + 0.5f, 1.0f};
}

class D3DXFill : public mvtest::DeviceFixture {};

TEST_F(D3DXFill, TextureGetsTexelCentresOnEveryLevel) {
  IDirect3DTexture9* t = nullptr;
  // A level count of 0 asks for the full chain, here 4x4, 2x2 and 1x1, which is why level 2 can be
  // locked below.
  ASSERT_EQ(D3D_OK, device->CreateTexture(4, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr));
  ASSERT_EQ(D3D_OK, D3DXFillTexture(t, Coords, nullptr));
  D3DLOCKED_RECT lr;
  ASSERT_EQ(D3D_OK, t->LockRect(0, &lr, nullptr, D3DLOCK_READONLY));
  D3DCOLOR c;
  std::memcpy(&c, static_cast<BYTE*>(lr.pBits) + lr.Pitch + 4, 4);  // (1, 1): centre 0.375
  t->UnlockRect(0);
  // 0.375 * 255 = 95.6 rounds to 96 in red and green; blue holds the texel size 1/4, and 63.75
  // rounds to 64.
  EXPECT_EQ(0xFF000000u | 96u << 16 | 96u << 8 | 64u, c);
  ASSERT_EQ(D3D_OK, t->LockRect(2, &lr, nullptr, D3DLOCK_READONLY));
  std::memcpy(&c, lr.pBits, 4);  // 1x1: centre 0.5, size 1
  t->UnlockRect(2);
  EXPECT_EQ(0xFF8080FFu, c);
  t->Release();
}

TEST_F(D3DXFill, CubeFaceCentresFollowTheFaceConvention) {
  IDirect3DCubeTexture9* c = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateCubeTexture(8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &c, nullptr));
  ASSERT_EQ(D3D_OK, D3DXFillCubeTexture(c, Normalise, nullptr));
  struct Case { D3DCUBEMAP_FACES face; int r, g, b; };
  const Case cases[] = {{D3DCUBEMAP_FACE_POSITIVE_X, 255, 128, 128}, {D3DCUBEMAP_FACE_NEGATIVE_Z, 128, 128, 0},
                        {D3DCUBEMAP_FACE_POSITIVE_Y, 128, 255, 128}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.face);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(D3D_OK, c->LockRect(k.face, 0, &lr, nullptr, D3DLOCK_READONLY));
    D3DCOLOR v;
    // On an 8x8 face texel 4 has its centre at 4.5 / 8, which is 0.125 on the face's -1 to 1
    // scale. Normalised, that moves a channel about 16 steps from 128, within the tolerance of 20.
    std::memcpy(&v, static_cast<BYTE*>(lr.pBits) + 4 * lr.Pitch + 16, 4);  // texel (4, 4), next to the centre
    c->UnlockRect(k.face, 0);
    EXPECT_EQ(255u, v >> 24);
    EXPECT_NEAR(k.r, int((v >> 16) & 0xFF), 20);  // (4, 4) lies 1/8 off the centre
    EXPECT_NEAR(k.g, int((v >> 8) & 0xFF), 20);  // (4, 4) lies 1/8 off the centre
    EXPECT_NEAR(k.b, int(v & 0xFF), 20);  // (4, 4) lies 1/8 off the centre
  }
  c->Release();
}

TEST(D3DXGetShaderInputSemantics, DiffuseShaderDeclaresPositionNormalTexcoord) {
  D3DXSEMANTIC s[MAXD3DDECLLENGTH] = {};
  UINT n = 0;
  ASSERT_EQ(D3D_OK, D3DXGetShaderInputSemantics(kShader_diffuse_vsh, s, &n));
  ASSERT_EQ(3u, n);
  EXPECT_EQ(UINT(D3DDECLUSAGE_POSITION), s[0].Usage);
  EXPECT_EQ(UINT(D3DDECLUSAGE_NORMAL), s[1].Usage);
  EXPECT_EQ(UINT(D3DDECLUSAGE_TEXCOORD), s[2].Usage);
  EXPECT_EQ(0u, s[2].UsageIndex);
  // The first token is no shader version, so the call must fail before any declaration is read.
  const DWORD garbage[] = {0x12345678, 0x0000FFFF};
  EXPECT_EQ(D3DERR_INVALIDCALL, D3DXGetShaderInputSemantics(garbage, s, &n));
  EXPECT_EQ(D3DERR_INVALIDCALL, D3DXGetShaderInputSemantics(nullptr, s, &n));
}

}  // namespace
