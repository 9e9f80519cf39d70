// Textures read from the data pack: PNG and JPEG pictures found by name through the stream
// dispatcher (case and slashes ignored), rounded up to powers of two, loaded once, reloaded
// after Unload, and a missing member refused with nothing registered.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "framework/common/MVException.h"
#include "framework/io/MVStreamDispatcher.h"
#include "tests/engine/core/MaterialTestSupport.h"
#include "tests/support/RarStoredWriter.h"

namespace {

using Morvek::DemoSys::CMVStreamDispatcher;
using vantor::Texture;
using vantor::TextureManager;

// Reads the whole file byte for byte; the stream-buffer iterators skip no whitespace. A file that
// cannot be opened gives an empty vector instead of an error, so the caller has to check for
// emptiness, as SetUp does.
std::vector<uint8_t> FixtureBytes(const char* pszName) {
  std::ifstream CIn(std::string(MV_PROJECT_FIXTURES) + "/images/" + pszName, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(CIn), std::istreambuf_iterator<char>());
}

class TexturePackTest : public materialtest::MaterialFixture {
 protected:
  void SetUp() override {
    MaterialFixture::SetUp();
    const std::vector<uint8_t> CPng = FixtureBytes("halves_300x200.png");
    const std::vector<uint8_t> CJpg = FixtureBytes("green_16x8.jpg");
    ASSERT_FALSE(CPng.empty());
    ASSERT_FALSE(CJpg.empty());
    // The first member is stored with a backslash and a capital H, while the tests ask for
    // "maps/halves.PNG", so a lookup that compared names exactly would fail. The archive is kept
    // in a member because the dispatcher receives a raw pointer to its bytes, which must outlast
    // SetUp while the test bodies load from it.
    m_CArchive = testsupport::RarStoredWriter().Add("maps\\Halves.png", CPng).Add("green.jpg", CJpg).Build();
    CMVStreamDispatcher::GetInstance().Init(reinterpret_cast<const char*>(m_CArchive.data()),
                                            CMVStreamDispatcher::MV_SOURCE_RAR_MEMORY,
                                            static_cast<int>(m_CArchive.size()));
  }
  void TearDown() override {
    MaterialFixture::TearDown();
    // The dispatcher is a singleton that outlives the fixture, and m_CArchive is destroyed soon
    // after this call. Switching back to the file source keeps the next test from starting with a
    // pack whose bytes are gone.
    CMVStreamDispatcher::GetInstance().Init(nullptr, CMVStreamDispatcher::MV_SOURCE_FILES, 0);
  }

  // Reads one texel of level 0 under a read-only lock, taking texels as four bytes wide. Rows are
  // stepped by Pitch, not by width, since the driver may pad them: texel (10, 10) lies at byte 10
  // * Pitch + 40. A missing texture or a failed lock gives 0xDEADBEEF, which matches none of the
  // expected colours. The coordinates are not range-checked.
  static D3DCOLOR TexelOf(Texture* pTexture, UINT x, UINT y) {
    D3DLOCKED_RECT Rect;
    if (!pTexture->GetTexture2D() || FAILED(pTexture->GetTexture2D()->LockRect(0, &Rect, nullptr, D3DLOCK_READONLY)))
      return 0xDEADBEEF;
    const D3DCOLOR Color = *reinterpret_cast<const D3DCOLOR*>(static_cast<const BYTE*>(Rect.pBits) + y * Rect.Pitch + x * 4);
    pTexture->GetTexture2D()->UnlockRect(0);
    return Color;
  }
  // Compares the four channels separately, alpha included, with an inclusive limit: at tolerance
  // 8, 0xFF against 0xF7 passes and 0xF6 fails. The casts to int let a difference go negative
  // instead of wrapping.
  static bool Near(D3DCOLOR a, D3DCOLOR b, int iTolerance) {
    for (int iShift = 0; iShift < 32; iShift += 8) {
      const int d = static_cast<int>((a >> iShift) & 0xFF) - static_cast<int>((b >> iShift) & 0xFF);
      if (d > iTolerance || d < -iTolerance) return false;
    }
    return true;
  }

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
  // The 300x200 picture becomes 512x256, and the texel at (500, 250), outside the original size,
  // must still be blue, so the enlarged area has to be filled. The 16x8 picture already has
  // power-of-two sides and keeps them. PNG is lossless and must match exactly; JPEG is allowed 8
  // per channel.
  const Row kRows[] = {
      {"maps/halves.PNG", 512, 256, 10, 10, 0xFFFF0000, 0},
      {"maps/halves.PNG", 512, 256, 500, 250, 0xFF0000FF, 0},
      {"GREEN.jpg", 16, 8, 3, 3, 0xFF00FF00, 8},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.pszName);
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
  pManager->Create("Green.JPG");
  pTexture->Load();
  EXPECT_EQ(pFirst, pTexture->GetTexture2D());  // neither the registry nor Load read it again

  // Unload releases the Direct3D texture but leaves the Texture object usable, so the same pointer
  // can load again. The new texture is judged by size and colour, not compared with pFirst,
  // because an allocator may hand out the same address twice.
  pTexture->Unload();
  EXPECT_FALSE(pTexture->IsLoaded());
  EXPECT_EQ(nullptr, pTexture->GetTexture2D());
  pTexture->Load();
  ASSERT_NE(nullptr, pTexture->GetTexture2D());
  EXPECT_EQ(16u, pTexture->m_uWidth);
  EXPECT_TRUE(Near(0xFF00FF00, TexelOf(pTexture, 8, 4), 8));
}

TEST_F(TexturePackTest, AMissingMemberIsRefusedAndNothingRegistered) {
  try {
    TextureManager::GetInstance()->Create("maps/missing.png");
    ADD_FAILURE() << "no exception";
  } catch (const Morvek::Data::Exceptions::CMVException& e) {
    EXPECT_STREQ("Failed to create texture from file: 'maps/missing.png'.", e.What());
  }
  EXPECT_FALSE(TextureManager::GetInstance()->IsRegistered("maps/missing.png"));
}

}  // namespace
