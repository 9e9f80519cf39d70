// Render targets: the slot each one takes, its texture published by name (renumbered when
// the name is taken), re-creation on resize, binding with its own clear colour, release, and
// a target whose creation failed.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/RenderTarget.h"
#include "framework/common/MVException.h"
#include "tests/engine/core/MaterialTestSupport.h"
#include "tests/support/ThrownText.h"

namespace {

using vantor::RenderTarget;
using vantor::RenderTexture;
using vantor::TextureManager;
namespace pt = platform::testing;

// Checks that a RenderTarget, the core's slot table and the texture registry agree with one
// another. A test builds targets on the fixture's core, then compares the slot a target reports
// with the core's entry for that slot and with the texture the registry finds by name. SlotTexture
// leads from a slot to its device texture, and PixelOf reads a texel back, so a clear is judged by
// what it left in memory. Names and slots are shared state, so the order in which a test creates
// its targets decides the values it expects.
class RenderTargetTest : public materialtest::MaterialFixture {
 protected:
  // The slot must be in use: GetTarget returns null for a freed one, and the result is
  // dereferenced at once.
  static IDirect3DTexture9* SlotTexture(int iSlot) { return CoreOf()->GetTarget(iSlot)->m_pTexture; }
  static D3DCOLOR PixelOf(IDirect3DTexture9* pTexture) {
    IDirect3DSurface9* pSurface = nullptr;
    // The marker differs from the colours these tests expect, so a failed read shows up as a
    // mismatch.
    if (FAILED(pTexture->GetSurfaceLevel(0, &pSurface))) return 0xDEADBEEF;
    D3DCOLOR Color = pt::ReadPixel(pSurface, 1, 1);
    // GetSurfaceLevel adds a reference, which must be given back or the texture would outlive its
    // target.
    pSurface->Release();
    return Color;
  }
};

TEST_F(RenderTargetTest, EachTargetTakesASlotAndPublishesItsTextureUnderAFreeName) {
  AddTexture("rt3");  // the third target's first candidate is taken
  RenderTarget CFirst("rt", 16, 16, false);
  RenderTarget CSecond("rt", 32, 16, true);
  RenderTarget CThird("RT", 8, 8, false);
  struct Row {
    RenderTarget* pTarget;
    int iSlot;
    const char* pszName;
  };
  // Names are compared without case. The second target finds rt taken and becomes rt2; the third
  // finds RT, RT2 and RT3 taken and becomes RT4, keeping its own spelling.
  const Row kRows[] = {{&CFirst, 1, "rt"}, {&CSecond, 2, "rt2"}, {&CThird, 3, "RT4"}};
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.pszName);
    EXPECT_EQ(row.iSlot, row.pTarget->GetSlot());
    EXPECT_STREQ(row.pszName, row.pTarget->GetTargetName().c_str());
    auto* pTexture = dynamic_cast<RenderTexture*>(TextureManager::GetInstance()->Get(row.pszName));
    ASSERT_NE(nullptr, pTexture);
    EXPECT_EQ(pTexture, row.pTarget->GetTexture());
    EXPECT_EQ(SlotTexture(row.iSlot), pTexture->GetTexture());
  }
  EXPECT_NE(nullptr, CoreOf()->GetTarget(2)->m_pDepthSurface);
  EXPECT_EQ(nullptr, CoreOf()->GetTarget(1)->m_pDepthSurface);
  EXPECT_EQ(
      "[vantor][rendertarget]: Changed name of rt to rt2\r\n"
      "[vantor][rendertarget]: Changed name of rt to RT4\r\n",
      coretest::DebugLog());
  EXPECT_STREQ("class vantor::RenderTarget", CFirst.GetDataType()->GetName()->c_str());
}

TEST_F(RenderTargetTest, ReleaseAndResizeFreeTheSlotAndItsTexture) {
  std::unique_ptr<RenderTarget> pTarget(new RenderTarget("glow", 16, 16, false));
  const int iSlot = pTarget->GetSlot();
  vantor::ITexture* pBefore = pTarget->GetTexture();
  // Asking for the present size must not re-create anything, hence the same slot and the same
  // texture pointer.
  pTarget->SetSize(16, 16);
  EXPECT_EQ(iSlot, pTarget->GetSlot());
  EXPECT_EQ(pBefore, pTarget->GetTexture());

  pTarget->SetSize(64, 32);
  // Re-creation may move the target to another slot, so the slot is asked for again instead of
  // reusing iSlot.
  ASSERT_NE(-1, pTarget->GetSlot());
  EXPECT_EQ(64, CoreOf()->GetTarget(pTarget->GetSlot())->m_iWidth);
  EXPECT_EQ(32, CoreOf()->GetTarget(pTarget->GetSlot())->m_iHeight);
  EXPECT_EQ(SlotTexture(pTarget->GetSlot()), pTarget->GetTexture()->GetTexture());
  pTarget->SetDepth(true);
  EXPECT_NE(nullptr, CoreOf()->GetTarget(pTarget->GetSlot())->m_pDepthSurface);
  // The name has not become glow2, so re-creation did not collide with the target's own earlier
  // texture.
  EXPECT_STREQ("glow", pTarget->GetTargetName().c_str());

  const int iLast = pTarget->GetSlot();
  pTarget.reset();
  EXPECT_EQ(nullptr, CoreOf()->GetTarget(iLast));
  EXPECT_FALSE(TextureManager::GetInstance()->IsRegistered("glow"));
}

TEST_F(RenderTargetTest, BindClearsWithTheTargetsColourAndRestoresTheCores) {
  RenderTarget CTarget("rt", 8, 8, true);
  CTarget.SetClearColor(0xFF00FF00);
  CoreOf()->SetClearColor(0xFF0000FF);
  CoreOf()->MVBeginRender(false);
  CTarget.Bind(true);
  EXPECT_EQ(CoreOf()->GetTarget(CTarget.GetSlot()), CoreOf()->GetCurrentTarget());
  // Bind used green for the target's clear, yet the core's own colour is blue again afterwards.
  EXPECT_EQ(0xFF0000FFu, CoreOf()->GetClearColor());
  EXPECT_EQ(0xFF00FF00u, PixelOf(SlotTexture(CTarget.GetSlot())));

  RenderTarget::BindBackBuffer(true);
  EXPECT_EQ(CoreOf()->GetBackBufferTarget(), CoreOf()->GetCurrentTarget());
  EXPECT_EQ(0xFF0000FFu, pt::ReadPixel(CoreOf()->GetBackBufferTarget()->m_pColorSurface, 1, 1));
  CoreOf()->MVEndRender(false);
}

TEST_F(RenderTargetTest, FailedCreationLeavesNoSlotAndNothingRegistered) {
  pt::FailNext("IDirect3DDevice9::CreateTexture", 1, static_cast<uint32_t>(D3DERR_OUTOFVIDEOMEMORY));
  RenderTarget CTarget("broken", 16, 16, false);
  EXPECT_EQ(-1, CTarget.GetSlot());
  EXPECT_EQ(nullptr, CTarget.GetTexture());
  EXPECT_FALSE(TextureManager::GetInstance()->IsRegistered("broken"));
  EXPECT_EQ("[vantor][rendertarget]: Rendertarget not initalized. Not set.",
            testsupport::ThrownText([&] { CTarget.Bind(false); }));
  // The next size change tries again.
  CTarget.SetSize(8, 8);
  // The constructor used up the injected failure, and the failed attempt kept no slot, so the
  // first one is still free.
  EXPECT_EQ(1, CTarget.GetSlot());
  EXPECT_NE(nullptr, CTarget.GetTexture());
}

}  // namespace
