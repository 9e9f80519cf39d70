// Device core: creation and its fallbacks, the 4:3 viewport, clears, frames, render-target
// switches and slots, and the failure lines.
#include <gtest/gtest.h>

#include <string>

#include "platform/testing/D3D9Testing.h"
#include "platform/testing/Testing.h"
#include "tests/engine/core/CoreTestSupport.h"

namespace {

using coretest::Calls;
using coretest::DebugLog;
using coretest::ErrorLog;
using vantor::Core;
namespace pt = platform::testing;

// No device is made in advance: each test calls Create itself, because many need their own size or
// aspect, or must set a fault before the device exists.
class CoreTest : public coretest::CoreFixture {};

bool Contains(const std::string& CText, const std::string& CPart) { return CText.find(CPart) != std::string::npos; }

// The back buffer size and the display's aspect go in; the last four fields are the viewport
// expected from them.
struct ViewportCase {
  const char* pszName;
  UINT uWidth, uHeight;
  float fAspect;
  DWORD dwX, dwY, dwW, dwH;
};
// The picture stays 4:3 as seen on the display. At 16:9 the width shrinks by (4/3) / (16/9) =
// 0.75, so 1024 becomes 768 and X is (1024 - 768) / 2 = 128. At 5:4 the height shrinks by (5/4) /
// (4/3) = 0.9375, which would be 960 of 1024; with 959 left, Y is 65 / 2, cut to 32.
const ViewportCase kViewportCases[] = {
    {"4:3 fills the back buffer", 1024, 768, 4.0f / 3.0f, 0, 0, 1024, 768},
    {"16:9 on 1024x768 pillarboxes", 1024, 768, 16.0f / 9.0f, 128, 0, 768, 768},
    // The float 4/3 lies slightly above 4/3, so the height truncates to 959.
    {"5:4 on 1280x1024 letterboxes", 1280, 1024, 5.0f / 4.0f, 0, 32, 1280, 959},
};

TEST_F(CoreTest, BackBufferViewportKeepsFourThirdsByTheDisplayAspect) {
  for (const ViewportCase& c : kViewportCases) {
    SCOPED_TRACE(c.pszName);
    // Each case needs a core without a device, since a creation over a live one is refused.
    m_pCore.reset(new Core());
    ASSERT_EQ(S_OK, Create(c.uWidth, c.uHeight, c.fAspect));
    D3DVIEWPORT9 Viewport = pt::Viewport(Device());
    EXPECT_EQ(c.dwX, Viewport.X);
    EXPECT_EQ(c.dwY, Viewport.Y);
    EXPECT_EQ(c.dwW, Viewport.Width);
    EXPECT_EQ(c.dwH, Viewport.Height);
    EXPECT_EQ(0.0f, Viewport.MinZ);
    EXPECT_EQ(1.0f, Viewport.MaxZ);
    // The core's own record must agree with the viewport on the device, bars included.
    EXPECT_EQ(c.dwX, m_pCore->GetViewportX());
    EXPECT_EQ(c.dwY, m_pCore->GetViewportY());
    EXPECT_EQ(c.dwW, m_pCore->GetViewportWidth());
    EXPECT_EQ(c.dwH, m_pCore->GetViewportHeight());
    // Other targets get the values as given.
    EXPECT_EQ(S_OK, m_pCore->MVSetViewport(false, 1, 2, 30, 40));
    Viewport = pt::Viewport(Device());
    EXPECT_EQ(1u, Viewport.X);
    EXPECT_EQ(40u, Viewport.Height);
    // Releases the device while its core still exists; the next case replaces the core.
    m_pCore->MVRelease();
  }
}

// The first two flags choose which kinds the fake device refuses. The rest is what must come out:
// iKind is 0 for software, 1 for hardware and 2 for mixed, and pszLine is the one debug line that
// depends on the kind.
struct FallbackCase {
  const char* pszName;
  bool bRefuseHardware, bRefuseMixed;
  bool bMultithreaded;
  int iKind;
  DWORD dwFlags;
  const char* pszLine;
};
// The flags are the bit of the kind plus 0x10, which every row has: hardware is 0x40, mixed 0x80
// and software 0x20. Asking for multithreading adds 0x04, so the last row is 0x80 + 0x10 + 0x04 =
// 0x94.
const FallbackCase kFallbackCases[] = {
    {"hardware", false, false, false, 1, 0x50, "[vantor][core]: Using Hardware VP.\r\n"},
    {"mixed after hardware", true, false, false, 2, 0x90, "[vantor][core]: Using Mixed VP.\r\n"},
    {"software after both", true, true, false, 0, 0x30, "[vantor][core]: Using Software VP.\r\n"},
    {"multithreaded", true, false, true, 2, 0x94, "[vantor][core]: Using Mixed VP.\r\n"},
};

TEST_F(CoreTest, CreationFallsBackFromHardwareToMixedToSoftware) {
  for (const FallbackCase& c : kFallbackCases) {
    SCOPED_TRACE(c.pszName);
    // Refusals of the case before must not reach into this one, so they are cleared before new
    // ones are set.
    pt::ClearFaults();
    m_pCore.reset(new Core());
    DebugLog().clear();
    ErrorLog().clear();
    // Has to come before the creation, because the behaviour flags are fixed when the device is
    // made.
    m_pCore->SetMultithreaded(c.bMultithreaded);
    if (c.bRefuseHardware) pt::RefuseVertexProcessing(D3DCREATE_HARDWARE_VERTEXPROCESSING);
    if (c.bRefuseMixed) pt::RefuseVertexProcessing(D3DCREATE_MIXED_VERTEXPROCESSING);
    ASSERT_EQ(S_OK, Create(8, 8, 4.0f / 3.0f, true));
    EXPECT_EQ(c.iKind, m_pCore->GetVertexProcessing());
    EXPECT_EQ(c.dwFlags, pt::BehaviorFlags(Device()));
    // The whole debug log is compared, so a refused attempt must leave no text of its own; only
    // the kind that worked is named.
    EXPECT_EQ(std::string("[vantor][core]: MVPREINIT\r\n") + c.pszLine +
                  "[vantor][core]: Creating backbuffer...done.\r\n"
                  "[vantor][core]: Setting up Vertex Streams....done.\r\n"
                  "[vantor][core]: Initalization of core complete!\r\n",
              DebugLog());
    // Falling back is a normal outcome and writes nothing to the error log.
    EXPECT_EQ("", ErrorLog());
    m_pCore->MVRelease();
  }
}

TEST_F(CoreTest, CreationWithEveryKindRefusedFails) {
  pt::RefuseVertexProcessing(D3DCREATE_HARDWARE_VERTEXPROCESSING);
  pt::RefuseVertexProcessing(D3DCREATE_MIXED_VERTEXPROCESSING);
  pt::RefuseVertexProcessing(D3DCREATE_SOFTWARE_VERTEXPROCESSING);
  EXPECT_EQ(E_FAIL, Create(8, 8, 4.0f / 3.0f, true));
  EXPECT_EQ(nullptr, Device());
  // With no device there is no kind either: -1 stands apart from 0, which means software.
  EXPECT_EQ(-1, m_pCore->GetVertexProcessing());
  EXPECT_EQ("[vantor][core]: Error at creating d3d device - no suitable vertex processing mode found.\r\n", ErrorLog());
}

TEST_F(CoreTest, CreationBuildsTheBackBufferRecordWithTheEnginesOwnDepthSurface) {
  ASSERT_EQ(S_OK, Create(16, 12));
  Core::_sRenderTarget* pBack = m_pCore->GetTarget(0);
  // Slot 0 belongs to the back buffer. The slot, the back buffer getter and the current target all
  // give the same record, not copies of it.
  ASSERT_NE(nullptr, pBack);
  EXPECT_EQ(pBack, m_pCore->GetBackBufferTarget());
  EXPECT_EQ(pBack, m_pCore->GetCurrentTarget());
  EXPECT_EQ(16, pBack->m_iWidth);
  EXPECT_EQ(12, pBack->m_iHeight);
  EXPECT_TRUE(pBack->m_bHasDepth);
  EXPECT_TRUE(pBack->m_bHasStencil);  // D24S8
  EXPECT_EQ(D3DFMT_D24S8, m_pCore->GetDepthFormat());
  // The back buffer has a surface and no texture. Targets from MVCreateRenderTarget are the other
  // way round, so code that handles both must look at which of the two is set.
  EXPECT_EQ(nullptr, pBack->m_pTexture);
  // The record's surfaces must be the very ones bound on the device, or later switches back to
  // this target would bind something else.
  EXPECT_EQ(pBack->m_pColorSurface, pt::BoundRenderTarget(Device()));
  EXPECT_EQ(pBack->m_pDepthSurface, pt::BoundDepthStencil(Device()));
  EXPECT_EQ(16u, m_pCore->GetWidth());
  EXPECT_FALSE(m_pCore->IsFullscreen());
  // Creation fills slot 0 alone; the others stay null until a target is made.
  for (int i = 1; i < Core::TARGET_SLOTS; ++i) EXPECT_EQ(nullptr, m_pCore->GetTarget(i));
  // Creating the device also builds the vertex pool, with a static and a dynamic buffer for each
  // stream.
  for (int i = 0; i < vantor::VertexBufferCore::STREAM_COUNT; ++i) {
    EXPECT_NE(nullptr, m_pCore->GetVertexBufferCore().m_pStatic[i]);
    EXPECT_NE(nullptr, m_pCore->GetVertexBufferCore().m_pDynamic[i]);
  }
  // The first clear made the picture opaque black.
  EXPECT_EQ(0xFF000000u, pt::ReadPixel(pBack->m_pColorSurface, 0, 0));
}

TEST_F(CoreTest, FailingCreationStepsReturnEFailWithTheirLine) {
  struct Case {
    const char* pszFault;
    const char* pszLine;
  };
  // The last row hits the depth surface that the core makes itself, beside the automatic one
  // requested through the present parameters.
  const Case kCases[] = {
      {"IDirect3DDevice9::GetBackBuffer", "[vantor][core]: Couldn't retrieve device's backbuffer.\r\n"},
      {"IDirect3DDevice9::GetDepthStencilSurface", "[vantor][core]: Couldn't retrieve Zbuffer.\r\n"},
      {"IDirect3DDevice9::CreateDepthStencilSurface",
       "[vantor][core]: Couldn't create new depth-stencil surface...\r\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszFault);
    m_pCore.reset(new Core());
    pt::ClearFaults();
    // Set after the old faults are cleared and before Create, so that it hits this creation only.
    pt::FailNext(c.pszFault, 1, static_cast<uint32_t>(E_FAIL));
    EXPECT_EQ(E_FAIL, Create(8, 8, 4.0f / 3.0f, true));
    EXPECT_EQ(c.pszLine, ErrorLog());
    // A creation that stops halfway must leave no back buffer record behind, neither in slot 0 nor
    // as the back buffer target.
    EXPECT_EQ(nullptr, m_pCore->GetTarget(0));
    EXPECT_EQ(nullptr, m_pCore->GetBackBufferTarget());
    // MVRelease has to cope with a creation that failed partway, when only some of the objects
    // exist.
    m_pCore->MVRelease();
    ErrorLog().clear();
  }
}

TEST_F(CoreTest, SecondCreationOverALiveDeviceIsRefused) {
  ASSERT_EQ(S_OK, Create());
  IDirect3DDevice9* pFirst = Device();
  // The refusal comes without touching the first device, which stays usable.
  EXPECT_EQ(E_FAIL, m_pCore->MVCreateDevice(nullptr, Settings(8, 8)));
  EXPECT_EQ(pFirst, Device());
  // Only the beginning of the message is checked here, unlike the exact comparisons elsewhere.
  EXPECT_TRUE(Contains(ErrorLog(), "[vantor][core]: Device already created"));
  // After a release a new device starts from a fresh pool.
  m_pCore->GetVertexBufferCore().AllocDynamic(10, false, false, false, false, false, nullptr);
  m_pCore->MVRelease();
  // MVRelease gives up the pool's buffers and also sets its count back to 0. The allocation before
  // it made the count nonzero, so a forgotten reset would show here and carry over into the next
  // device.
  EXPECT_EQ(nullptr, m_pCore->GetVertexBufferCore().m_pStatic[0]);
  EXPECT_EQ(0u, m_pCore->GetVertexBufferCore().m_uDynamicCount);
  ASSERT_EQ(S_OK, Create());
  EXPECT_NE(nullptr, m_pCore->GetVertexBufferCore().m_pStatic[0]);
}

TEST_F(CoreTest, ClearingTheBackBufferClearsTheBarsAndKeepsTheFourThirdsViewport) {
  // The picture takes columns 2 to 13 of 16, which leaves bars two pixels wide at columns 0 to 1
  // and 14 to 15.
  ASSERT_EQ(S_OK, Create(16, 12, 16.0f / 9.0f));
  D3DVIEWPORT9 Before = pt::Viewport(Device());
  EXPECT_EQ(2u, Before.X);  // trunc(0.75 x 16) = 12 wide, centred
  EXPECT_EQ(12u, Before.Width);
  IDirect3DSurface9* pSurface = m_pCore->GetBackBufferTarget()->m_pColorSurface;
  // A Direct3D clear reaches no further than the viewport. To colour the bars too, the core has to
  // open the viewport to the whole back buffer for the clear and put the 4:3 one back afterwards.
  m_pCore->MVClear(D3DCLEAR_TARGET, 0xFF102030, 1.0f);
  EXPECT_EQ(0xFF102030u, pt::ReadPixel(pSurface, 0, 0));    // bar
  EXPECT_EQ(0xFF102030u, pt::ReadPixel(pSurface, 15, 11));  // bar
  EXPECT_EQ(0xFF102030u, pt::ReadPixel(pSurface, 8, 6));    // picture
  D3DVIEWPORT9 After = pt::Viewport(Device());
  EXPECT_EQ(Before.X, After.X);
  EXPECT_EQ(Before.Width, After.Width);
  // The core's own record must come back as well as the device's viewport, since later code reads
  // the getters.
  EXPECT_EQ(2u, m_pCore->GetViewportX());
  EXPECT_EQ(12u, m_pCore->GetViewportWidth());
}

TEST_F(CoreTest, FrameBracketGuardsItsOrderAndLeavesTheSceneWhenPresentFails) {
  ASSERT_EQ(S_OK, Create());
  // An end without a begin writes its line and does nothing else that would disturb the begin that
  // follows.
  m_pCore->MVEndRender(true);
  EXPECT_EQ("[vantor][core]: Tried to end rendering without ever having called begin.\r\n", ErrorLog());
  ErrorLog().clear();

  m_pCore->MVBeginRender(false);
  EXPECT_TRUE(m_pCore->IsInScene());
  // The second begin asks for a clear, but it is refused before it does anything: the log still
  // shows one BeginScene and no Clear.
  m_pCore->MVBeginRender(true);
  EXPECT_EQ("Tried to call MVBeginRender while in scene!\r\n", ErrorLog());
  EXPECT_EQ(1u, Calls(Device(), "BeginScene").size());
  EXPECT_TRUE(Calls(Device(), "Clear").empty());
  ErrorLog().clear();

  // The scene is ended before Present is tried, so a failing Present leaves the core outside the
  // scene. If it stayed inside, each later MVBeginRender would be refused.
  pt::FailNext("IDirect3DDevice9::Present", 1, static_cast<uint32_t>(D3DERR_DEVICELOST));
  m_pCore->MVEndRender(true);
  EXPECT_EQ("[vantor][core]: Call to IDirect3DDevice9::Present failed!\r\n", ErrorLog());
  EXPECT_FALSE(m_pCore->IsInScene());
  EXPECT_EQ(D3DERR_DEVICELOST, m_pCore->GetLastResult());
  ErrorLog().clear();

  // The next frame begins normally, clearing target, depth and stencil.
  m_pCore->MVBeginRender(true);
  EXPECT_TRUE(m_pCore->IsInScene());
  EXPECT_EQ("", ErrorLog());
  std::vector<std::string> CClears = Calls(Device(), "Clear");
  ASSERT_EQ(1u, CClears.size());
  // The flags 7 are target 1, depth 2 and stencil 4; the back buffer's D24S8 surface has all three
  // to clear.
  EXPECT_TRUE(Contains(CClears[0], ", 7,")) << CClears[0];
  m_pCore->MVEndRender(true);
  // Only the second frame counts, because the first one's Present failed.
  EXPECT_EQ(1u, pt::FrameCount(Device()));
}

TEST_F(CoreTest, FailingBeginAndEndSceneKeepTheirState) {
  ASSERT_EQ(S_OK, Create());
  // A BeginScene that fails must not mark the core as in a scene, or the next begin below would be
  // refused.
  pt::FailNext("IDirect3DDevice9::BeginScene", 1, static_cast<uint32_t>(E_FAIL));
  m_pCore->MVBeginRender(true);
  EXPECT_FALSE(m_pCore->IsInScene());
  EXPECT_EQ("[vantor][core]: IDirect3DDevice9::BeginScene has failed!\r\n", ErrorLog());
  ErrorLog().clear();
  m_pCore->MVBeginRender(false);
  // A failing EndScene is the opposite of a failing Present: the core stays in the scene and does
  // not go on to present, so the frame count remains 0.
  pt::FailNext("IDirect3DDevice9::EndScene", 1, static_cast<uint32_t>(E_FAIL));
  m_pCore->MVEndRender(true);
  EXPECT_TRUE(m_pCore->IsInScene());
  EXPECT_EQ("[vantor][core]: Call to IDirect3DDevice9::EndScene failed!\r\n", ErrorLog());
  EXPECT_EQ(0u, pt::FrameCount(Device()));
}

TEST_F(CoreTest, RenderTargetSlotsAreHandedOutLowestFirstAndReused) {
  ASSERT_EQ(S_OK, Create());
  // Slot 0 is taken by the back buffer, so the first free one is 1. The return value is the slot
  // number.
  EXPECT_EQ(1, m_pCore->MVCreateRenderTarget(32, 16, true));
  EXPECT_EQ(2, m_pCore->MVCreateRenderTarget(8, 8, false));
  EXPECT_EQ(3, m_pCore->MVCreateRenderTarget(8, 8, false));
  Core::_sRenderTarget* pFirst = m_pCore->GetTarget(1);
  ASSERT_NE(nullptr, pFirst);
  EXPECT_TRUE(pFirst->m_bHasDepth);
  // A target made with depth gets no stencil, unlike the back buffer.
  EXPECT_FALSE(pFirst->m_bHasStencil);
  EXPECT_NE(nullptr, pFirst->m_pDepthSurface);
  EXPECT_NE(nullptr, pFirst->m_pTexture);
  // The record keeps the texture only; its colour surface is the texture's level 0.
  EXPECT_EQ(nullptr, pFirst->m_pColorSurface);
  EXPECT_FALSE(m_pCore->GetTarget(2)->m_bHasDepth);

  // Opens a gap below slot 3, which is still in use. The next target must fill the gap and not go
  // to 4.
  m_pCore->MVFreeRenderTargetSlot(2);
  EXPECT_EQ(2, m_pCore->MVCreateRenderTarget(8, 8, false));

  // Fills each remaining slot. An ASSERT stops at the first wrong number, since the checks after
  // it need a full table.
  for (int i = 4; i < Core::TARGET_SLOTS; ++i) ASSERT_EQ(i, m_pCore->MVCreateRenderTarget(4, 4, false));
  Core::_sRenderTarget* pLast = m_pCore->GetTarget(99);
  // With no slot free the call fails, writes no line and leaves the last slot's record in place.
  // E_FAIL is negative as an int, so callers can tell it from a slot number.
  EXPECT_EQ(E_FAIL, m_pCore->MVCreateRenderTarget(4, 4, true));
  EXPECT_EQ(pLast, m_pCore->GetTarget(99));
  EXPECT_EQ("", ErrorLog());
}

TEST_F(CoreTest, RenderTargetCreationFailuresTakeNoSlot) {
  ASSERT_EQ(S_OK, Create());
  pt::FailNext("IDirect3DDevice9::CreateTexture", 1, static_cast<uint32_t>(D3DERR_OUTOFVIDEOMEMORY));
  EXPECT_EQ(E_FAIL, m_pCore->MVCreateRenderTarget(64, 32, true));
  EXPECT_EQ("", ErrorLog());  // no text for the texture
  // Here the texture is made and only the depth surface fails, so the core has to abandon a target
  // that is half built.
  pt::FailNext("IDirect3DDevice9::CreateDepthStencilSurface", 1, static_cast<uint32_t>(D3DERR_OUTOFVIDEOMEMORY));
  EXPECT_EQ(E_FAIL, m_pCore->MVCreateRenderTarget(64, 32, true));
  EXPECT_EQ("[vantor][core]: Creating zbuffer for rendertarget of width 64 and height 32 failed.\r\n", ErrorLog());
  // Neither failure may use up a slot, so the next good creation still gets 1.
  EXPECT_EQ(nullptr, m_pCore->GetTarget(1));
  EXPECT_EQ(1, m_pCore->MVCreateRenderTarget(64, 32, true));
}

TEST_F(CoreTest, SwitchingTargetsInsideASceneEndsAndBeginsItAgain) {
  ASSERT_EQ(S_OK, Create());
  ASSERT_EQ(1, m_pCore->MVCreateRenderTarget(4, 4, false));
  Core::_sRenderTarget* pBack = m_pCore->GetBackBufferTarget();
  Core::_sRenderTarget* pTarget = m_pCore->GetTarget(1);

  m_pCore->MVBeginRender(false);
  // Wipes the BeginScene just made, so that the counts below belong to the target switch alone.
  pt::ClearD3D9Records(Device());
  // The check for the current target comes first, so even the requested clear is skipped.
  m_pCore->MVSetRenderTarget(pBack, true);  // already current: nothing at all
  EXPECT_TRUE(pt::CallLog(Device()).empty());

  m_pCore->SetClearColor(0xFF00FF00);
  // The device's target is changed between an EndScene and a new BeginScene, so a caller in the
  // middle of a scene finds itself in a scene again afterwards.
  m_pCore->MVSetRenderTarget(pTarget, true);
  EXPECT_EQ(pTarget, m_pCore->GetCurrentTarget());
  EXPECT_TRUE(m_pCore->IsInScene());
  EXPECT_EQ(1u, Calls(Device(), "EndScene").size());
  EXPECT_EQ(1u, Calls(Device(), "BeginScene").size());
  EXPECT_EQ(0u, pt::FrameCount(Device()));  // ended without presenting
  // A target without depth keeps the previous depth-stencil surface bound.
  EXPECT_EQ(pBack->m_pDepthSurface, pt::BoundDepthStencil(Device()));
  D3DVIEWPORT9 Viewport = pt::Viewport(Device());
  // The 4x4 target gets a viewport of its full size; the 4:3 fitting is for the back buffer only.
  EXPECT_EQ(4u, Viewport.Width);
  EXPECT_EQ(4u, Viewport.Height);
  // Cleared with the clear colour; the depth flag is dropped for a target without depth.
  std::vector<std::string> CClears = Calls(Device(), "Clear");
  ASSERT_EQ(1u, CClears.size());
  // The flags are 1, target only. With the depth bit the clear would hit the back buffer's depth
  // surface, which is still bound.
  EXPECT_TRUE(Contains(CClears[0], ", 1,")) << CClears[0];
  IDirect3DSurface9* pLevel = nullptr;
  // GetSurfaceLevel adds a reference, which the Release below gives back.
  ASSERT_EQ(D3D_OK, pTarget->m_pTexture->GetSurfaceLevel(0, &pLevel));
  EXPECT_EQ(pLevel, pt::BoundRenderTarget(Device()));
  EXPECT_EQ(0xFF00FF00u, pt::ReadPixel(pLevel, 3, 3));
  pLevel->Release();
  m_pCore->MVEndRender(false);
}

TEST_F(CoreTest, AFailedTargetSwitchKeepsThePreviousTargetAndAbandonsTheScene) {
  ASSERT_EQ(S_OK, Create());
  ASSERT_EQ(1, m_pCore->MVCreateRenderTarget(4, 4, true));
  m_pCore->MVBeginRender(false);
  // By the time this call fails the scene has already been ended, and it is not begun again. A
  // caller has to check IsInScene before it goes on drawing.
  pt::FailNext("IDirect3DDevice9::SetRenderTarget", 1, static_cast<uint32_t>(E_FAIL));
  m_pCore->MVSetRenderTarget(m_pCore->GetTarget(1), true);
  EXPECT_EQ("[vantor][core]: Setting Render target failed!\r\n", ErrorLog());
  EXPECT_EQ(m_pCore->GetBackBufferTarget(), m_pCore->GetCurrentTarget());
  EXPECT_FALSE(m_pCore->IsInScene());
  ErrorLog().clear();

  // Target 1 was made with depth, so the switch gets as far as the depth surface. The current
  // target must change only when both calls have worked, so the back buffer stays current here.
  pt::FailNext("IDirect3DDevice9::SetDepthStencilSurface", 1, static_cast<uint32_t>(E_FAIL));
  m_pCore->MVSetRenderTarget(m_pCore->GetTarget(1), false);
  EXPECT_EQ("[vantor][core]: Setting Depth-stencil for Render target failed!\r\n", ErrorLog());
  EXPECT_EQ(m_pCore->GetBackBufferTarget(), m_pCore->GetCurrentTarget());
}

TEST_F(CoreTest, ResourceWrappersReturnNullWithTheirLine) {
  ASSERT_EQ(S_OK, Create());
  IDirect3DTexture9* pTexture = m_pCore->MVCreateTexture(16, 16, 1, D3DFMT_A4R4G4B4);
  ASSERT_NE(nullptr, pTexture);
  D3DSURFACE_DESC Desc;
  ASSERT_EQ(D3D_OK, pTexture->GetLevelDesc(0, &Desc));
  // Textures from this wrapper live in the managed pool, which Direct3D restores after a device
  // reset.
  EXPECT_EQ(D3DPOOL_MANAGED, Desc.Pool);
  EXPECT_EQ(D3DFMT_A4R4G4B4, Desc.Format);
  pTexture->Release();

  struct Case {
    const char* pszFault;
    const char* pszLine;
  };
  const Case kCases[] = {
      {"IDirect3DDevice9::CreateTexture", "[vantor][core]: Texture creation failed...\r\n"},
      {"IDirect3DDevice9::CreateCubeTexture", "[vantor][core]: Cube-Texture creation failed...\r\n"},
      {"IDirect3DDevice9::StretchRect", "[vantor][core]: Surface blit via stretch rect failed.\r\n"},
      {"IDirect3DDevice9::CreateVertexShader",
       "[vantor][core]: DX call in vantor::Core::MVCreateVertexShader failed:  .\\mvcore(1785)\r\n"},
      {"IDirect3DDevice9::CreatePixelShader",
       "[vantor][core]: DX call in vantor::Core::MVCreatePixelShader failed:  .\\mvcore(1869)\r\n"},
  };
  // The shortest token streams there are: a version token, vertex shader 1.1 or pixel shader 1.1,
  // followed by the end token.
  const DWORD kVertexShader[] = {0xFFFE0101, 0x0000FFFF};
  const DWORD kPixelShader[] = {0xFFFF0101, 0x0000FFFF};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszFault);
    ErrorLog().clear();
    pt::FailNext(c.pszFault, 1, static_cast<uint32_t>(E_OUTOFMEMORY));
    std::string CFault = c.pszFault;
    // The fault's name picks the wrapper to call. The last branch takes whatever is left as the
    // pixel shader, so a new row in the table needs a branch of its own.
    if (CFault == "IDirect3DDevice9::CreateTexture") {
      EXPECT_EQ(nullptr, m_pCore->MVCreateTexture(16, 16, 1, D3DFMT_A8R8G8B8));
    } else if (CFault == "IDirect3DDevice9::CreateCubeTexture") {
      EXPECT_EQ(nullptr, m_pCore->MVCreateCubeTexture(16, 1));
    } else if (CFault == "IDirect3DDevice9::StretchRect") {
      IDirect3DSurface9* pBack = m_pCore->GetBackBufferTarget()->m_pColorSurface;
      // This wrapper returns nothing, so its failure can be seen only in the log and in the last
      // result.
      m_pCore->MVStretchRect(pBack, nullptr, pBack);
    } else if (CFault == "IDirect3DDevice9::CreateVertexShader") {
      EXPECT_EQ(nullptr, m_pCore->MVCreateVertexShader(kVertexShader));
    } else {
      EXPECT_EQ(nullptr, m_pCore->MVCreatePixelShader(kPixelShader));
    }
    EXPECT_EQ(c.pszLine, ErrorLog());
    // The device's own code is kept for the caller, even where the wrapper can only return null.
    EXPECT_EQ(E_OUTOFMEMORY, m_pCore->GetLastResult());
  }
}

TEST_F(CoreTest, PresentParametersFollowTheHalfInForce) {
  vantor::D3DDeviceCombo CFullCombo;
  CFullCombo.m_BackBufferFormat = D3DFMT_X8R8G8B8;
  vantor::D3DDisplaySettings CSettings = Settings(640, 480);
  // The settings hold only a pointer, so the combo must stay alive as long as they are used.
  CSettings.m_pFullscreenCombo = &CFullCombo;
  CSettings.m_FullscreenMode = {1024, 768, 85, D3DFMT_X8R8G8B8};
  CSettings.m_FullscreenDepthStencilFormat = D3DFMT_D24S8;
  CSettings.m_uFullscreenPresentInterval = D3DPRESENT_INTERVAL_DEFAULT;

  // Both halves are filled in with different values, so a value taken from the wrong half would
  // show.
  D3DPRESENT_PARAMETERS Windowed = m_pCore->MVFillPresentParameters(CSettings, nullptr);
  EXPECT_EQ(640u, Windowed.BackBufferWidth);
  EXPECT_EQ(D3DFMT_A8R8G8B8, Windowed.BackBufferFormat);
  EXPECT_EQ(D3DSWAPEFFECT_COPY, Windowed.SwapEffect);
  // Direct3D requires a refresh rate of 0 for a windowed device.
  EXPECT_EQ(0u, Windowed.FullScreen_RefreshRateInHz);
  EXPECT_EQ(static_cast<UINT>(D3DPRESENT_INTERVAL_IMMEDIATE), Windowed.PresentationInterval);
  EXPECT_TRUE(Windowed.EnableAutoDepthStencil);

  // This flag alone switches every value over to the fullscreen half.
  CSettings.m_bWindowed = false;
  D3DPRESENT_PARAMETERS Full = m_pCore->MVFillPresentParameters(CSettings, nullptr);
  EXPECT_EQ(1024u, Full.BackBufferWidth);
  EXPECT_EQ(768u, Full.BackBufferHeight);
  EXPECT_EQ(D3DFMT_X8R8G8B8, Full.BackBufferFormat);
  EXPECT_EQ(D3DSWAPEFFECT_FLIP, Full.SwapEffect);
  EXPECT_EQ(85u, Full.FullScreen_RefreshRateInHz);
  EXPECT_FALSE(Full.Windowed);

  // Direct3D allows multisampling only with the DISCARD swap effect, so the sample type overrides
  // the usual FLIP.
  CSettings.m_FullscreenMultiSampleType = D3DMULTISAMPLE_2_SAMPLES;
  EXPECT_EQ(D3DSWAPEFFECT_DISCARD, m_pCore->MVFillPresentParameters(CSettings, nullptr).SwapEffect);
}

// Uses no fixture, because it is about the shared instance and not about a core that a test makes
// for itself.
TEST(CoreInstance, OneCorePerProcessWithFourThirdsAspect) {
  Core* pCore = Core::GetInstance();
  ASSERT_NE(nullptr, pCore);
  EXPECT_EQ(pCore, Core::GetInstance());
  // The nearest float to 4/3 lies a little above it.
  EXPECT_EQ(1.3333334f, pCore->GetAspect());
  // Asking for the instance makes no device, yet the pool's capacity is already set; the buffers
  // themselves come with the device.
  EXPECT_EQ(nullptr, pCore->GetDevice());
  EXPECT_EQ(65356u, pCore->GetVertexBufferCore().m_uCapacity);
}

}  // namespace
