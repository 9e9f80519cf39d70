// D3DX textures from files in memory: BMP, TGA and DDS images made here, sizes, formats,
// mip chains, cube faces, and the bad-input table.
#include <d3dx9tex.h>

#include <cstring>
#include <vector>

#include "tests/support/DeviceFixture.h"

namespace {

using Bytes = std::vector<BYTE>;

// BMP, TGA and DDS store numbers low byte first, whatever the host does; bits above the low
// sixteen are dropped.
void Put16(Bytes& b, unsigned v) { b.push_back(BYTE(v)); b.push_back(BYTE(v >> 8)); }
// The low half goes first, so 0x31545844 comes out as the bytes D, X, T, 1.
void Put32(Bytes& b, DWORD v) { Put16(b, v & 0xFFFF); Put16(b, v >> 16); }

// 24-bit bottom-up BMP of w x h texels, texel(x, y) = 0xRRGGBB.
Bytes MakeBmp(unsigned w, unsigned h, DWORD (*texel)(unsigned, unsigned)) {
  // BMP rows are padded to a multiple of four bytes: five texels take 15 bytes and a row of 16.
  unsigned row = (w * 3 + 3) & ~3u;
  Bytes b = {'B', 'M'};
  // The texels start at byte 54, after the 14-byte file header and the 40-byte info header.
  Put32(b, 54 + row * h); Put32(b, 0); Put32(b, 54);
  // A positive height marks the rows as stored bottom-up, which the loop below must match.
  Put32(b, 40); Put32(b, w); Put32(b, h); Put16(b, 1); Put16(b, 24); Put32(b, 0); Put32(b, row * h);
  Put32(b, 2835); Put32(b, 2835); Put32(b, 0); Put32(b, 0);
  // The test comes before the decrement takes effect in the body, so the unsigned counter runs
  // from h - 1 to 0 and stops without wrapping into another row.
  for (unsigned y = h; y-- > 0;) {
    for (unsigned x = 0; x < w; ++x) {
      DWORD c = texel(x, y);
      // Texels are stored blue, green, red.
      b.push_back(BYTE(c)); b.push_back(BYTE(c >> 8)); b.push_back(BYTE(c >> 16));
    }
    for (unsigned p = w * 3; p < row; ++p) b.push_back(0);
  }
  return b;
}

// 32-bit top-down uncompressed TGA, texel(x, y) = 0xAARRGGBB.
Bytes MakeTga(unsigned w, unsigned h, DWORD (*texel)(unsigned, unsigned)) {
  // Type 2 is uncompressed true colour; with no identifier and no colour map, the texels follow
  // the 18-byte header directly.
  Bytes b = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // In 0x28 the bit 0x20 puts the origin at the top and the low four bits give eight bits of
  // alpha.
  Put16(b, w); Put16(b, h); b.push_back(32); b.push_back(0x28);
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < w; ++x) Put32(b, texel(x, y));
  return b;
}

// DDS with A8R8G8B8 texels; cube: six faces, face f texel = f * 0x10 + level in blue.
Bytes MakeDds(unsigned w, unsigned h, unsigned levels, bool cube, bool dxt1 = false) {
  Bytes b = {'D', 'D', 'S', ' '};
  // The flags announce caps, height, width and pixel format, plus a mip count when there is more
  // than one level. Height comes before width, so width lies at byte 16 and the mip count at byte
  // 28; the bad-input test patches those bytes.
  Put32(b, 124); Put32(b, 0x1007 | (levels > 1 ? 0x20000 : 0)); Put32(b, h); Put32(b, w);
  Put32(b, 0); Put32(b, 0); Put32(b, levels);
  for (int i = 0; i < 11; ++i) Put32(b, 0);
  Put32(b, 32);
  if (dxt1) {
    // A four-character code replaces the bit count and masks, which stay zero so the pixel format
    // keeps its 32 bytes.
    Put32(b, 4); Put32(b, 0x31545844); for (int i = 0; i < 5; ++i) Put32(b, 0);
  } else {
    // 0x41 says uncompressed RGB with alpha; the bit count and the red, green, blue and alpha
    // masks follow.
    Put32(b, 0x41); Put32(b, 0); Put32(b, 32); Put32(b, 0xFF0000); Put32(b, 0xFF00); Put32(b, 0xFF); Put32(b, 0xFF000000);
  }
  // 0xFE00 is the cube map flag together with the flags of all six faces.
  Put32(b, 0x1000); Put32(b, cube ? 0xFE00 : 0); Put32(b, 0); Put32(b, 0); Put32(b, 0);
  // DDS stores a face with its whole mip chain before the next face begins, so the level loop is
  // the inner one.
  for (unsigned f = 0; f < (cube ? 6u : 1u); ++f) {
    unsigned lw = w, lh = h;
    for (unsigned l = 0; l < levels; ++l) {
      if (dxt1) {
        // Colour 0 pure red (0xF800), colour 1 black, all indices 0.
        for (unsigned k = 0; k < ((lw + 3) / 4) * ((lh + 3) / 4); ++k) { Put16(b, 0xF800); Put16(b, 0); Put32(b, 0); }
      } else {
        for (unsigned k = 0; k < lw * lh; ++k) Put32(b, 0xFF000000u | (f * 0x10 + l));
      }
      // A side stops at 1 while the other goes on halving, so no level has zero texels.
      lw = lw > 1 ? lw / 2 : 1;
      lh = lh > 1 ? lh / 2 : 1;
    }
  }
  return b;
}

// Channels hold up to x or y = 6 (240). Beyond that they carry into the next one, as in the
// 300x200 image, where only the size is checked.
DWORD Gradient(unsigned x, unsigned y) { return (x * 40) << 16 | (y * 40) << 8 | 0x11; }
DWORD Opaque(unsigned x, unsigned y) { return 0x80000000u | Gradient(x, y); }

// Works only for formats of four bytes a texel; rows are stepped by the pitch, which may exceed
// the width in bytes.
D3DCOLOR Texel(IDirect3DTexture9* t, UINT level, unsigned x, unsigned y) {
  D3DLOCKED_RECT lr;
  EXPECT_EQ(D3D_OK, t->LockRect(level, &lr, nullptr, D3DLOCK_READONLY));
  D3DCOLOR c;
  std::memcpy(&c, static_cast<BYTE*>(lr.pBits) + y * lr.Pitch + x * 4, 4);
  t->UnlockRect(level);
  return c;
}

class D3DXTextureLoad : public mvtest::DeviceFixture {};

TEST_F(D3DXTextureLoad, BmpKeepsTexelsAtPowerOfTwoSize) {
  Bytes bmp = MakeBmp(4, 2, Gradient);
  IDirect3DTexture9* t = nullptr;
  D3DXIMAGE_INFO info = {};
  // Five levels are asked for, but 4x2 allows only three.
  ASSERT_EQ(D3D_OK, D3DXCreateTextureFromFileInMemoryEx(device, bmp.data(), UINT(bmp.size()), 0, 0, 5, 0,
                                                        D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_LINEAR,
                                                        D3DX_DEFAULT, 0, &info, nullptr, &t));
  EXPECT_EQ(4u, info.Width);
  // The info describes the file, with 24-bit texels, whereas the texture takes a 32-bit format
  // without alpha.
  EXPECT_EQ(D3DFMT_R8G8B8, info.Format);
  EXPECT_EQ(D3DXIFF_BMP, info.ImageFileFormat);
  D3DSURFACE_DESC d;
  ASSERT_EQ(D3D_OK, t->GetLevelDesc(0, &d));
  EXPECT_EQ(D3DFMT_X8R8G8B8, d.Format);
  EXPECT_EQ(3u, t->GetLevelCount());  // 4x2, 2x1, 1x1
  for (unsigned y = 0; y < 2; ++y)
    for (unsigned x = 0; x < 4; ++x) EXPECT_EQ(0xFF000000u | Gradient(x, y), Texel(t, 0, x, y));
  // Box mip: the average of each 2x2 block.
  EXPECT_EQ(0xFF000000u | (20u << 16) | (20u << 8) | 0x11, Texel(t, 1, 0, 0));
  t->Release();
}

TEST_F(D3DXTextureLoad, SizeRoundsUpToPowersOfTwo) {
  Bytes bmp = MakeBmp(300, 200, Gradient);
  IDirect3DTexture9* t = nullptr;
  // Here the full chain of 512x256 would have ten levels, so the request for five is what limits
  // it.
  ASSERT_EQ(D3D_OK, D3DXCreateTextureFromFileInMemoryEx(device, bmp.data(), UINT(bmp.size()), 0, 0, 5, 0,
                                                        D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_LINEAR,
                                                        D3DX_DEFAULT, 0, nullptr, nullptr, &t));
  D3DSURFACE_DESC d;
  ASSERT_EQ(D3D_OK, t->GetLevelDesc(0, &d));
  EXPECT_EQ(512u, d.Width);
  EXPECT_EQ(256u, d.Height);
  EXPECT_EQ(5u, t->GetLevelCount());
  t->Release();
  // The non-power-of-two flag keeps the file's own width instead of rounding 300 up to 512.
  ASSERT_EQ(D3D_OK, D3DXCreateTextureFromFileInMemoryEx(device, bmp.data(), UINT(bmp.size()), D3DX_DEFAULT_NONPOW2,
                                                        D3DX_DEFAULT_NONPOW2, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                        D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &t));
  ASSERT_EQ(D3D_OK, t->GetLevelDesc(0, &d));
  EXPECT_EQ(300u, d.Width);
  t->Release();
}

TEST_F(D3DXTextureLoad, TgaWithAlphaGivesA8R8G8B8) {
  Bytes tga = MakeTga(2, 2, Opaque);
  IDirect3DTexture9* t = nullptr;
  ASSERT_EQ(D3D_OK, D3DXCreateTextureFromFileInMemory(device, tga.data(), UINT(tga.size()), &t));
  D3DSURFACE_DESC d;
  ASSERT_EQ(D3D_OK, t->GetLevelDesc(0, &d));
  EXPECT_EQ(D3DFMT_A8R8G8B8, d.Format);
  // Texels (1, 0) and (0, 1) are 0x80280011 and 0x80002811, so a flipped or transposed image would
  // not pass.
  EXPECT_EQ(Opaque(1, 0), Texel(t, 0, 1, 0));
  EXPECT_EQ(Opaque(0, 1), Texel(t, 0, 0, 1));
  t->Release();
}

TEST_F(D3DXTextureLoad, CubeDdsKeepsFacesAndFileMips) {
  Bytes dds = MakeDds(4, 4, 3, true);
  IDirect3DCubeTexture9* c = nullptr;
  ASSERT_EQ(D3D_OK, D3DXCreateCubeTextureFromFileInMemoryEx(device, dds.data(), UINT(dds.size()), D3DX_DEFAULT, 0, 0,
                                                            D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_LINEAR,
                                                            D3DX_FILTER_LINEAR, 0, nullptr, nullptr, &c));
  EXPECT_EQ(3u, c->GetLevelCount());
  for (unsigned f = 0; f < 6; ++f)
    for (unsigned l = 0; l < 3; ++l) {
      D3DLOCKED_RECT lr;
      ASSERT_EQ(D3D_OK, c->LockRect(D3DCUBEMAP_FACES(f), l, &lr, nullptr, D3DLOCK_READONLY));
      D3DCOLOR v;
      std::memcpy(&v, lr.pBits, 4);
      // Face and level are both in the blue byte, 0x52 for face 5 level 2. A mip generated from
      // level 0 would read 0x50, so this shows the file's own levels are kept.
      EXPECT_EQ(0xFF000000u | (f * 0x10 + l), v) << "face " << f << " level " << l;
      c->UnlockRect(D3DCUBEMAP_FACES(f), l);
    }
  c->Release();
  // A 2D image is not a cube map, but loads as a 2D texture.
  Bytes flat = MakeDds(4, 4, 1, false);
  EXPECT_EQ(D3DXERR_INVALIDDATA, D3DXCreateCubeTextureFromFileInMemory(device, flat.data(), UINT(flat.size()), &c));
  // The variable still held the released cube map's address, so null here shows that a failed call
  // clears its output.
  EXPECT_EQ(nullptr, c);
  IDirect3DTexture9* t = nullptr;
  ASSERT_EQ(D3D_OK, D3DXCreateTextureFromFileInMemory(device, flat.data(), UINT(flat.size()), &t));
  EXPECT_EQ(3u, t->GetLevelCount());  // the missing levels generated
  t->Release();
}

TEST_F(D3DXTextureLoad, Dxt1DdsDecodesThroughTheDevice) {
  Bytes dds = MakeDds(8, 8, 1, false, true);
  IDirect3DTexture9* t = nullptr;
  ASSERT_EQ(D3D_OK, D3DXCreateTextureFromFileInMemoryEx(device, dds.data(), UINT(dds.size()), 0, 0, D3DX_DEFAULT, 0,
                                                        D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                        D3DX_DEFAULT, 0, nullptr, nullptr, &t));
  // Texel (5, 6) lies in the last of the four blocks, and 0xF800 expands to full red.
  EXPECT_EQ(0xFFFF0000u, Texel(t, 0, 5, 6));
  // Level 3 is the 1x1 end of the chain; the file holds only level 0, so it was generated from the
  // decoded texels.
  EXPECT_EQ(0xFFFF0000u, Texel(t, 3, 0, 0));
  t->Release();
  ASSERT_EQ(D3D_OK, D3DXCreateTextureFromFileInMemory(device, dds.data(), UINT(dds.size()), &t));
  D3DSURFACE_DESC d;
  ASSERT_EQ(D3D_OK, t->GetLevelDesc(0, &d));
  // Without a requested format the compressed one is kept, so the four-byte Texel helper does not
  // apply here.
  EXPECT_EQ(D3DFMT_DXT1, d.Format);
  t->Release();
}

TEST_F(D3DXTextureLoad, BadInputIsRefused) {
  Bytes dds = MakeDds(4, 4, 3, true);
  // One byte is missing from the last level of the last face, so a loader that checks only the
  // header or the first face would miss it.
  Bytes truncatedDds(dds.begin(), dds.end() - 1);
  Bytes hugeDds = MakeDds(4, 4, 1, false);
  hugeDds[16] = 0xFF; hugeDds[17] = 0xFF; hugeDds[18] = 0xFF;  // width 16M
  Bytes manyMips = MakeDds(4, 4, 1, false);
  // Byte 10 belongs to the header flags and sets the mip count flag, without which the count in
  // byte 28 need not be believed.
  manyMips[10] |= 0x02; manyMips[28] = 9;  // nine levels claimed for 4x4
  Bytes bmp = MakeBmp(4, 4, Gradient);
  // The cut falls inside the 54 bytes of headers, before any texel.
  Bytes truncatedBmp(bmp.begin(), bmp.begin() + 40);
  Bytes text = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'};
  Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ';', 0, 0, 0, 0, 0, 0};
  // A 1x1 PNG whose IDAT claims 1.3 GB (the decoder would reserve that much before it finds
  // the bytes missing); the decoder does not check CRCs, so they are left 0.
  Bytes hugeChunk = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                     0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0, 0, 0, 0, 0,
                     0x50, 0, 0, 0, 'I', 'D', 'A', 'T', 0x78, 0x9C, 0, 0, 0, 0};
  // Cases point at the arrays above, which lets the loop recognise one of them by address.
  struct Case { const char* name; const Bytes* bytes; };
  const Case cases[] = {{"truncated dds", &truncatedDds}, {"huge dds", &hugeDds}, {"too many mips", &manyMips},
                        {"truncated bmp", &truncatedBmp}, {"text", &text}, {"gif", &gif},
                        {"png chunk beyond the file", &hugeChunk}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A non-null start value makes the null check below prove that the call wrote the pointer.
    IDirect3DTexture9* t = reinterpret_cast<IDirect3DTexture9*>(1);
    HRESULT hr = D3DXCreateTextureFromFileInMemory(device, c.bytes->data(), UINT(c.bytes->size()), &t);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(nullptr, t);
    IDirect3DCubeTexture9* ct = nullptr;
    EXPECT_TRUE(FAILED(D3DXCreateCubeTextureFromFileInMemory(device, c.bytes->data(), UINT(c.bytes->size()), &ct)));
    D3DXIMAGE_INFO info;
    // Its first 40 bytes still hold the size and bit depth, so the info query is not held to an
    // error here, though creating a texture must fail.
    if (c.bytes != &truncatedBmp) {
      EXPECT_EQ(D3DXERR_INVALIDDATA, D3DXGetImageInfoFromFileInMemory(c.bytes->data(), UINT(c.bytes->size()), &info));
    }
  }
  IDirect3DTexture9* t = nullptr;
  // Bad arguments give a different error from bad file contents, even with a non-zero size.
  EXPECT_EQ(D3DERR_INVALIDCALL, D3DXCreateTextureFromFileInMemory(device, nullptr, 4, &t));
  // The image is the whole BMP, so the refusal comes from the arguments: 77 is no valid filter.
  EXPECT_EQ(D3DERR_INVALIDCALL, D3DXCreateTextureFromFileInMemoryEx(device, bmp.data(), UINT(bmp.size()), 0, 0, 0, 0,
                                                                    D3DFMT_UNKNOWN, D3DPOOL_MANAGED, 77, D3DX_DEFAULT,
                                                                    0, nullptr, nullptr, &t));
}

}  // namespace
