// Textures: the alpha-map merge's texels, the normalisation fill, the warm-up's draw, the
// registry's refusals and the failure text of a missing file.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/Texture.h"
#include "framework/common/MVException.h"
#include "framework/io/MVStreamDispatcher.h"
#include "tests/engine/core/CoreTestSupport.h"

namespace {

using vantor::Core;
using vantor::Texture;
using vantor::TextureManager;

class TextureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    coretest::CaptureLog();
    Core* pCore = Core::GetInstance();
    ASSERT_EQ(S_OK, pCore->MVPREINIT(nullptr));
    vantor::D3DDisplaySettings CSettings = coretest::WindowedSettings(m_Combo, 8, 8);
    ASSERT_EQ(S_OK, pCore->MVCreateDevice(nullptr, CSettings));
    coretest::DebugLog().clear();
    coretest::ErrorLog().clear();
  }
  void TearDown() override {
    delete TextureManager::GetInstance();
    Core::GetInstance()->MVRelease();
  }

  // An empty texture whose texels come from fn(x, y).
  template <class Fn>
  Texture* Filled(const char* pszName, UINT uSize, D3DFORMAT Format, Fn fn) {
    Texture* pTex = new Texture(pszName, uSize, uSize, 1, Format, 0);
    D3DLOCKED_RECT Rect;
    EXPECT_EQ(D3D_OK, pTex->GetTexture2D()->LockRect(0, &Rect, nullptr, 0));
    UINT uBytes = Format == D3DFMT_A8R8G8B8 ? 4 : 1;
    for (UINT y = 0; y < uSize; ++y)
      for (UINT x = 0; x < uSize; ++x) {
        DWORD v = fn(x, y);
        BYTE* p = static_cast<BYTE*>(Rect.pBits) + y * Rect.Pitch + x * uBytes;
        for (UINT i = 0; i < uBytes; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
      }
    pTex->GetTexture2D()->UnlockRect(0);
    return pTex;
  }

  static DWORD TexelOf(vantor::ITexture* pTex, UINT x, UINT y) {
    auto* p2D = dynamic_cast<Texture*>(pTex);
    D3DLOCKED_RECT Rect;
    if (!p2D || FAILED(p2D->GetTexture2D()->LockRect(0, &Rect, nullptr, 0))) return 0xDEADBEEF;
    DWORD v = *reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(Rect.pBits) + y * Rect.Pitch + x * 4);
    p2D->GetTexture2D()->UnlockRect(0);
    return v;
  }

  vantor::D3DDeviceCombo m_Combo;
};

TEST_F(TextureTest, AlphaMapWithoutDiffuseIsBlackWithInvertedGrey) {
  Texture* pAlpha = Filled("grey", 4, D3DFMT_L8, [](UINT x, UINT y) { return static_cast<DWORD>(x * 16 + y); });
  vantor::ITexture* pResult = Texture::CreateAlphaMap(nullptr, pAlpha, vantor::Color(1, 1, 1, 1));
  ASSERT_NE(nullptr, pResult);
  EXPECT_STREQ("grey_AUTOGENALPHA", pResult->GetName().c_str());
  EXPECT_EQ(4u, pResult->m_uWidth);
  for (UINT y = 0; y < 4; ++y)
    for (UINT x = 0; x < 4; ++x) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      EXPECT_EQ(static_cast<DWORD>(255 - (x * 16 + y)) << 24, TexelOf(pResult, x, y));
    }
  EXPECT_FALSE(pAlpha->IsLoaded());  // the source goes back to its file
  // A second merge of the same names fetches the registered result.
  coretest::DebugLog().clear();
  EXPECT_EQ(pResult, Texture::CreateAlphaMap(nullptr, pAlpha, vantor::Color(1, 1, 1, 1)));
  EXPECT_NE(std::string::npos, coretest::DebugLog().find("[vantor][texture]: Alphamap with diffuse <no diffuse> and alpha grey has already been created. Fetching tex again.\r\n"));
  delete pAlpha;
}

TEST_F(TextureTest, AlphaMapSamplesSmallerAlphaAndKeepsDiffuseColour) {
  Texture* pDiffuse = Filled("d", 4, D3DFMT_A8R8G8B8, [](UINT x, UINT y) { return 0x00102030u + x * 0x10000 + y; });
  // A 2x2 alpha map of 4-byte texels: value is the average of blue, green and red.
  Texture* pAlpha = Filled("a", 2, D3DFMT_A8R8G8B8, [](UINT x, UINT y) { return x ? 0x00030609u : 0x00000000u + y * 0x00303030; });
  vantor::ITexture* pResult = Texture::CreateAlphaMap(pDiffuse, pAlpha, vantor::Color());
  ASSERT_NE(nullptr, pResult);
  EXPECT_STREQ("ad_AUTOGENALPHA", pResult->GetName().c_str());
  // stepw = steph = 0.5: each alpha texel covers two by two result texels.
  EXPECT_EQ(0x00102030u, TexelOf(pResult, 0, 0));
  EXPECT_EQ(0x00112031u, TexelOf(pResult, 1, 1));
  EXPECT_EQ(0x06132030u, TexelOf(pResult, 3, 0));   // (3+6+9)/3 = 6
  EXPECT_EQ(0x30102032u, TexelOf(pResult, 0, 2));   // 0x30 grey
  delete pDiffuse;
  delete pAlpha;
}

TEST_F(TextureTest, AlphaMapOfATextureWithItselfTakesTheColour) {
  Texture* pSelf = Filled("s", 2, D3DFMT_L8, [](UINT x, UINT) { return x ? 200u : 10u; });
  vantor::ITexture* pResult = Texture::CreateAlphaMap(pSelf, pSelf, vantor::Color(1, 0, 0, 1));
  ASSERT_NE(nullptr, pResult);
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
  ASSERT_EQ(D3D_OK, pCore->m_pDevice->CreateVertexBuffer(64, 0, 0, D3DPOOL_DEFAULT, &pPool, nullptr));
  pCore->MVSetStreamSource(0, pPool, 16);
  pCore->MVFlushStates();
  Texture* pTex = Filled("warm", 4, D3DFMT_A8R8G8B8, [](UINT, UINT) { return 0xFF808080u; });
  vantor::WarmUpTexture(pTex);
  pCore->MVSetStreamSource(0, pPool, 16);
  pCore->MVFlushStates();
  EXPECT_EQ(pPool, platform::testing::BoundStream(pCore->m_pDevice, 0));
  pCore->m_pDevice->SetStreamSource(0, nullptr, 0, 0);
  pCore->MVSetStreamSource(0, nullptr, 0);
  pCore->MVFlushStates();
  delete pTex;
  pPool->Release();
}

TEST_F(TextureTest, RegistryRefusalsAndMissingFiles) {
  Morvek::DemoSys::CMVStreamDispatcher::GetInstance().Init(nullptr, 1, 0);
  TextureManager* pManager = TextureManager::GetInstance();
  pManager->Create("vantor_font_texture");
  EXPECT_FALSE(pManager->IsRegistered("Vantor_Font_Texture"));
  try {
    pManager->Create("no/such/picture.bmp");
    FAIL() << "no exception";
  } catch (Morvek::Data::Exceptions::CMVException& e) {
    EXPECT_STREQ("Failed to create texture from file: 'no/such/picture.bmp'.", e.What());
  }
  EXPECT_FALSE(pManager->IsRegistered("no/such/picture.bmp"));
  Texture CLazy("missing.tga");
  EXPECT_THROW(CLazy.Load(), Morvek::Data::Exceptions::CMVException);
  EXPECT_FALSE(CLazy.IsLoaded());
  EXPECT_EQ(nullptr, CLazy.GetTexture());
}

}  // namespace
