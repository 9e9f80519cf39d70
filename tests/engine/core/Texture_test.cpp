// Textures: the alpha-map merge's texels, the normalisation fill, the warm-up's draw, the
// registry's refusals and the failure text of a missing file; pictures read from the data
// pack: PNG and JPEG found by name through the stream dispatcher (case and slashes ignored),
// rounded up to powers of two, loaded once, reloaded after Unload, and a missing member
// refused with nothing registered.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/Texture.h"
#include "framework/common/MVException.h"
#include "framework/io/MVStreamDispatcher.h"
#include "tests/engine/core/CoreTestSupport.h"
#include "tests/engine/core/MaterialTestSupport.h"
#include "tests/support/RarStoredWriter.h"
#include "tests/support/ThrownText.h"

namespace {

using vantor::Core;
using vantor::Texture;
using vantor::TextureManager;

// Exercises textures along two routes: built in memory and merged, filled or drawn, and decoded
// from an archive through the stream dispatcher. The first fixture restarts the process-wide core
// with a small windowed device; Filled writes texels computed by a function, the code under test
// turns them into a result, and TexelOf reads that back. The second fixture packs two pictures
// into an archive in memory and points the dispatcher at it, so creating a texture by name runs
// the whole path from pack to device. Core, registry and dispatcher are shared by the process, so
// the fixtures reset what they use.
class TextureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    coretest::CaptureLog();
    Core* pCore = coretest::ResetProcessCore();
    ASSERT_EQ(S_OK, pCore->MVPREINIT(nullptr));
    vantor::D3DDisplaySettings CSettings = coretest::WindowedSettings(m_Combo, 8, 8);
    ASSERT_EQ(S_OK, pCore->MVCreateDevice(nullptr, CSettings));
    // Start-up may have logged already; clearing here lets a test look at its own output alone.
    coretest::DebugLog().clear();
    coretest::ErrorLog().clear();
  }
  void TearDown() override {
    // The registry goes before the core, so that the textures it owns are released while their
    // device still exists.
    delete TextureManager::GetInstance();
    Core::GetInstance()->MVRelease();
  }

  // An empty texture whose texels come from fn(x, y).
  template <class Fn>
  Texture* Filled(const char* pszName, UINT uSize, D3DFORMAT Format, Fn fn) {
    Texture* pTex = new Texture(pszName, uSize, uSize, 1, Format, 0);
    D3DLOCKED_RECT Rect;
    EXPECT_EQ(D3D_OK, pTex->GetTexture2D()->LockRect(0, &Rect, nullptr, 0));
    // Anything but A8R8G8B8 is written as one byte per texel, so only one-byte formats such as L8
    // may be passed besides it.
    UINT uBytes = Format == D3DFMT_A8R8G8B8 ? 4 : 1;
    for (UINT y = 0; y < uSize; ++y)
      for (UINT x = 0; x < uSize; ++x) {
        DWORD v = fn(x, y);
        // Rows are stepped by Pitch, since the driver may pad a row beyond its width in bytes.
        BYTE* p = static_cast<BYTE*>(Rect.pBits) + y * Rect.Pitch + x * uBytes;
        // The low byte goes first, so 0xAARRGGBB lies in memory as blue, green, red, alpha. For L8
        // only the lowest byte is kept.
        for (UINT i = 0; i < uBytes; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
      }
    pTex->GetTexture2D()->UnlockRect(0);
    return pTex;
  }

  // Reads four bytes per texel, so it suits the merged results but not an L8 source. A null
  // pointer or another texture type yields the marker value.
  static DWORD TexelOf(vantor::ITexture* pTex, UINT x, UINT y) {
    auto* p2D = dynamic_cast<Texture*>(pTex);
    D3DLOCKED_RECT Rect;
    if (!p2D || FAILED(p2D->GetTexture2D()->LockRect(0, &Rect, nullptr, 0))) return 0xDEADBEEF;
    DWORD v = *reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(Rect.pBits) + y * Rect.Pitch + x * 4);
    p2D->GetTexture2D()->UnlockRect(0);
    return v;
  }

  // A member rather than a local, so that it lasts as long as the device whose settings were made
  // from it.
  vantor::D3DDeviceCombo m_Combo;
};

TEST_F(TextureTest, AlphaMapWithoutDiffuseIsBlackWithInvertedGrey) {
  // The sixteen greys are all different, from 0 to 51, so a swap of x and y would show.
  Texture* pAlpha = Filled("grey", 4, D3DFMT_L8, [](UINT x, UINT y) { return static_cast<DWORD>(x * 16 + y); });
  vantor::ITexture* pResult = Texture::CreateAlphaMap(nullptr, pAlpha, vantor::Color(1, 1, 1, 1));
  ASSERT_NE(nullptr, pResult);
  EXPECT_STREQ("grey_AUTOGENALPHA", pResult->GetName().c_str());
  EXPECT_EQ(4u, pResult->m_uWidth);
  for (UINT y = 0; y < 4; ++y)
    for (UINT x = 0; x < 4; ++x) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      // At (2,1) the grey is 33, so alpha is 255 - 33 = 222 and the texel 0xDE000000.
      EXPECT_EQ(static_cast<DWORD>(255 - (x * 16 + y)) << 24, TexelOf(pResult, x, y));
    }
  EXPECT_FALSE(pAlpha->IsLoaded());  // the source goes back to its file
  // A second merge of the same names fetches the registered result.
  coretest::DebugLog().clear();
  // The source is unloaded by now, so the same pointer can only come from the lookup by name.
  EXPECT_EQ(pResult, Texture::CreateAlphaMap(nullptr, pAlpha, vantor::Color(1, 1, 1, 1)));
  EXPECT_NE(std::string::npos, coretest::DebugLog().find("[vantor][texture]: Alphamap with diffuse <no diffuse> and alpha grey has already been created. Fetching tex again.\r\n"));
  // Only the source is the test's own; the result belongs to the registry.
  delete pAlpha;
}

TEST_F(TextureTest, AlphaMapSamplesSmallerAlphaAndKeepsDiffuseColour) {
  // Red grows with x and blue with y, so a result texel tells which diffuse texel it came from:
  // (1,1) gives 0x00112031.
  Texture* pDiffuse = Filled("d", 4, D3DFMT_A8R8G8B8, [](UINT x, UINT y) { return 0x00102030u + x * 0x10000 + y; });
  // A 2x2 alpha map of 4-byte texels: value is the average of blue, green and red.
  Texture* pAlpha = Filled("a", 2, D3DFMT_A8R8G8B8, [](UINT x, UINT y) { return x ? 0x00030609u : 0x00000000u + y * 0x00303030; });
  vantor::ITexture* pResult = Texture::CreateAlphaMap(pDiffuse, pAlpha, vantor::Color());
  ASSERT_NE(nullptr, pResult);
  // The alpha map's name comes first, then the diffuse one's, then the suffix.
  EXPECT_STREQ("ad_AUTOGENALPHA", pResult->GetName().c_str());
  // stepw = steph = 0.5: each alpha texel covers two by two result texels.
  EXPECT_EQ(0x00102030u, TexelOf(pResult, 0, 0));
  EXPECT_EQ(0x00112031u, TexelOf(pResult, 1, 1));
  // Column 3 times 0.5 falls in alpha column 1. With a diffuse texture the average is used as it
  // is, not inverted, and the colour is that of diffuse texel (3,0), 0x132030.
  EXPECT_EQ(0x06132030u, TexelOf(pResult, 3, 0));   // (3+6+9)/3 = 6
  // Row 2 times 0.5 is alpha row 1, whose texel 0x303030 averages to 0x30.
  EXPECT_EQ(0x30102032u, TexelOf(pResult, 0, 2));   // 0x30 grey
  delete pDiffuse;
  delete pAlpha;
}

TEST_F(TextureTest, AlphaMapOfATextureWithItselfTakesTheColour) {
  Texture* pSelf = Filled("s", 2, D3DFMT_L8, [](UINT x, UINT) { return x ? 200u : 10u; });
  vantor::ITexture* pResult = Texture::CreateAlphaMap(pSelf, pSelf, vantor::Color(1, 0, 0, 1));
  ASSERT_NE(nullptr, pResult);
  // When both sources are the same texture, its grey becomes alpha, here 10 = 0x0A, and the colour
  // channels come from the colour argument.
  EXPECT_EQ(0x0AFF0000u, TexelOf(pResult, 0, 0));
  EXPECT_EQ(0xC8FF0000u, TexelOf(pResult, 1, 1));
  delete pSelf;
}

TEST_F(TextureTest, NormalisationFillEncodesDirections) {
  struct Row { D3DXVECTOR3 Dir; float r, g, b; };
  const Row kRows[] = {
      {{1, 0, 0}, 1.0f, 0.5f, 0.5f},
      {{0, 0, -1}, 0.5f, 0.5f, 0.0f},
      {{0, 3, 0}, 0.5f, 1.0f, 0.5f},
      {{0, 0, 0}, 0.5f, 0.5f, 0.5f},  // a zero direction stays zero
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(testing::Message() << row.Dir.x << "," << row.Dir.y << "," << row.Dir.z);
    D3DXVECTOR4 Out{};
    D3DXVECTOR3 Size{};
    // The direction is brought to length one and then mapped from -1..1 to 0..1 by halving and
    // adding a half: (0,3,0) becomes (0,1,0) and gives 0.5, 1, 0.5, while -1 gives 0.
    vantor::CubeTexture::NormalizationFill(&Out, &row.Dir, &Size, nullptr);
    EXPECT_FLOAT_EQ(row.r, Out.x);
    EXPECT_FLOAT_EQ(row.g, Out.y);
    EXPECT_FLOAT_EQ(row.b, Out.z);
    EXPECT_FLOAT_EQ(1.0f, Out.w);
  }
}

// The warm-up draws from its own memory, which leaves the device without stream 0: the
// buffer bound before must be bound again by the next flush that wants it.
TEST_F(TextureTest, WarmUpLeavesStreamZeroForTheNextFlushToBind) {
  Core* pCore = Core::GetInstance();
  IDirect3DVertexBuffer9* pPool = nullptr;
  ASSERT_EQ(D3D_OK, pCore->GetDevice()->CreateVertexBuffer(64, 0, 0, D3DPOOL_DEFAULT, &pPool, nullptr));
  pCore->MVSetStreamSource(0, pPool, 16);
  pCore->MVFlushStates();
  Texture* pTex = Filled("warm", 4, D3DFMT_A8R8G8B8, [](UINT, UINT) { return 0xFF808080u; });
  vantor::WarmUpTexture(pTex);
  // This repeats the earlier request exactly. A core that still believed the buffer bound would
  // skip it as redundant, and the device would be left without a stream.
  pCore->MVSetStreamSource(0, pPool, 16);
  pCore->MVFlushStates();
  // The device is asked, not the core, because the core's own record is what might be out of date.
  EXPECT_EQ(pPool, platform::testing::BoundStream(pCore->GetDevice(), 0));
  // The buffer is unbound on the device and in the core's record before its release, so neither
  // refers to it afterwards.
  pCore->GetDevice()->SetStreamSource(0, nullptr, 0, 0);
  pCore->MVSetStreamSource(0, nullptr, 0);
  pCore->MVFlushStates();
  delete pTex;
  pPool->Release();
}

TEST_F(TextureTest, RegistryRefusalsAndMissingFiles) {
  Morvek::DemoSys::CMVStreamDispatcher::GetInstance().Init(nullptr, 1, 0);
  TextureManager* pManager = TextureManager::GetInstance();
  pManager->Create("vantor_font_texture");
  // This name is reserved: Create neither throws nor enters anything for it. Asking in another
  // spelling works because the registry ignores case.
  EXPECT_FALSE(pManager->IsRegistered("Vantor_Font_Texture"));
  ASSERT_EQ("Failed to create texture from file: 'no/such/picture.bmp'.",
            testsupport::ThrownText([&] { pManager->Create("no/such/picture.bmp"); }));
  EXPECT_FALSE(pManager->IsRegistered("no/such/picture.bmp"));
  // Constructing by name alone reads nothing; the missing file is noticed only in Load, which must
  // leave the object unloaded and without a device texture.
  Texture CLazy("missing.tga");
  EXPECT_THROW(CLazy.Load(), Morvek::Data::Exceptions::CMVException);
  EXPECT_FALSE(CLazy.IsLoaded());
  EXPECT_EQ(nullptr, CLazy.GetTexture());
}

using Morvek::DemoSys::CMVStreamDispatcher;

std::vector<uint8_t> FixtureBytes(const char* pszName) {
  // Binary mode and stream-buffer iterators keep the bytes exactly as stored, with no newline
  // translation or skipped white space. A file that cannot be opened gives an empty vector, which
  // SetUp checks for.
  std::ifstream CIn(std::string(MV_PROJECT_FIXTURES) + "/images/" + pszName, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(CIn), std::istreambuf_iterator<char>());
}

// Serves pictures from an archive in memory. The archive must be in place before a test creates
// its first texture, and the dispatcher is put back to plain files at the end so that later tests
// do not read from a pack that is gone.
class TexturePackTest : public materialtest::MaterialFixture {
 protected:
  void SetUp() override {
    MaterialFixture::SetUp();
    const std::vector<uint8_t> CPng = FixtureBytes("halves_300x200.png");
    const std::vector<uint8_t> CJpg = FixtureBytes("green_16x8.jpg");
    ASSERT_FALSE(CPng.empty());
    ASSERT_FALSE(CJpg.empty());
    // The member is stored with a backslash and a capital, while the tests ask for
    // maps/halves.PNG, so finding it depends on the name matching.
    m_CArchive = testsupport::RarStoredWriter().Add("maps\\Halves.png", CPng).Add("green.jpg", CJpg).Build();
    CMVStreamDispatcher::GetInstance().Init(reinterpret_cast<const char*>(m_CArchive.data()),
                                            CMVStreamDispatcher::MV_SOURCE_RAR_MEMORY,
                                            static_cast<int>(m_CArchive.size()));
  }
  void TearDown() override {
    MaterialFixture::TearDown();
    CMVStreamDispatcher::GetInstance().Init(nullptr, CMVStreamDispatcher::MV_SOURCE_FILES, 0);
  }

  static D3DCOLOR TexelOf(Texture* pTexture, UINT x, UINT y) {
    D3DLOCKED_RECT Rect;
    if (!pTexture->GetTexture2D() || FAILED(pTexture->GetTexture2D()->LockRect(0, &Rect, nullptr, D3DLOCK_READONLY)))
      return 0xDEADBEEF;
    const D3DCOLOR Color = *reinterpret_cast<const D3DCOLOR*>(static_cast<const BYTE*>(Rect.pBits) + y * Rect.Pitch + x * 4);
    pTexture->GetTexture2D()->UnlockRect(0);
    return Color;
  }
  // Compares the four channels one by one. The casts to int matter: unsigned subtraction would
  // wrap for a darker channel, while here 0xF8 against 0xFF gives -7 and passes with a tolerance
  // of 8.
  static bool Near(D3DCOLOR a, D3DCOLOR b, int iTolerance) {
    for (int iShift = 0; iShift < 32; iShift += 8) {
      const int d = static_cast<int>((a >> iShift) & 0xFF) - static_cast<int>((b >> iShift) & 0xFF);
      if (d > iTolerance || d < -iTolerance) return false;
    }
    return true;
  }

  // Init receives a pointer to these bytes, so they are kept in the fixture until TearDown has
  // switched the dispatcher away.
  std::vector<uint8_t> m_CArchive;
};

TEST_F(TexturePackTest, PicturesFromThePackAreRoundedUpToPowersOfTwo) {
  struct Row {
    const char* pszName;
    UINT uWidth, uHeight;
    UINT uX, uY;
    D3DCOLOR Expected;
    int iTolerance;
  };
  // The 300x200 picture becomes 512x256. Texel (500,250) lies outside the original size and is
  // still blue, which shows that the picture is stretched, not padded. JPEG is lossy, hence the
  // tolerance for green; PNG must match exactly.
  const Row kRows[] = {
      {"maps/halves.PNG", 512, 256, 10, 10, 0xFFFF0000, 0},
      {"maps/halves.PNG", 512, 256, 500, 250, 0xFF0000FF, 0},
      {"GREEN.jpg", 16, 8, 3, 3, 0xFF00FF00, 8},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.pszName);
    // For the second row the name is already registered, so this call leaves the existing texture
    // alone.
    TextureManager::GetInstance()->Create(row.pszName);
    auto* pTexture = dynamic_cast<Texture*>(TextureManager::GetInstance()->Get(row.pszName));
    ASSERT_NE(nullptr, pTexture);
    EXPECT_TRUE(pTexture->IsLoaded());
    EXPECT_EQ(row.uWidth, pTexture->m_uWidth);
    EXPECT_EQ(row.uHeight, pTexture->m_uHeight);
    EXPECT_EQ(D3DPOOL_MANAGED, pTexture->m_Pool);
    EXPECT_TRUE(Near(row.Expected, TexelOf(pTexture, row.uX, row.uY), row.iTolerance))
        << std::hex << TexelOf(pTexture, row.uX, row.uY);
  }
  EXPECT_TRUE(coretest::ErrorLog().empty()) << coretest::ErrorLog();
}

TEST_F(TexturePackTest, LoadsOnceAndReloadsFromThePackAfterUnload) {
  TextureManager* pManager = TextureManager::GetInstance();
  pManager->Create("green.jpg");
  auto* pTexture = dynamic_cast<Texture*>(pManager->Get("green.jpg"));
  ASSERT_NE(nullptr, pTexture);
  IDirect3DTexture9* pFirst = pTexture->GetTexture2D();
  // The other spelling finds the registered texture, and Load on a loaded texture does nothing, so
  // the device texture stays the same.
  pManager->Create("Green.JPG");
  pTexture->Load();
  EXPECT_EQ(pFirst, pTexture->GetTexture2D());  // neither the registry nor Load read it again

  pTexture->Unload();
  EXPECT_FALSE(pTexture->IsLoaded());
  EXPECT_EQ(nullptr, pTexture->GetTexture2D());
  // The object kept its name through Unload, which is enough to find the picture in the pack
  // again.
  pTexture->Load();
  ASSERT_NE(nullptr, pTexture->GetTexture2D());
  EXPECT_EQ(16u, pTexture->m_uWidth);
  EXPECT_TRUE(Near(0xFF00FF00, TexelOf(pTexture, 8, 4), 8));
}

TEST_F(TexturePackTest, AMissingMemberIsRefusedAndNothingRegistered) {
  EXPECT_EQ("Failed to create texture from file: 'maps/missing.png'.",
            testsupport::ThrownText([&] { TextureManager::GetInstance()->Create("maps/missing.png"); }));
  // The exception must come before registration, or a later lookup would find an entry for a
  // picture that never loaded.
  EXPECT_FALSE(TextureManager::GetInstance()->IsRegistered("maps/missing.png"));
}

}  // namespace
