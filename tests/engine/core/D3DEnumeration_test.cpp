// Adapter enumeration and the choice of display settings, on adapters described through
// the device's runtime configuration.
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/D3DEnumeration.h"
#include "engine/core/mvcore.h"
#include "platform/testing/D3D9Testing.h"
#include "platform/testing/Testing.h"
#include "tests/engine/core/CoreTestSupport.h"

namespace {

using platform::d3d9::AdapterDescription;
using platform::d3d9::RuntimeDescription;
using vantor::D3DAdapterInfo;
using vantor::D3DDeviceCombo;
using vantor::D3DDeviceInfo;
using vantor::D3DDisplaySettings;
using vantor::D3DEnumeration;
namespace pt = platform::testing;

// Checks how adapters, their modes and device combos are enumerated, and how windowed and
// fullscreen settings are then picked from those lists. Most tests describe adapters, install them
// as the runtime, let an enumeration walk the resulting Direct3D object and inspect what it lists
// or chooses. The lists have to exist before a choice is asked for, and chosen settings point into
// them, so the enumeration must outlive the settings. One test needs no adapter and checks the bit
// counts per format; the last one follows the path through Core up to a created device.
D3DDISPLAYMODE Mode(UINT w, UINT h, UINT hz, D3DFORMAT f) { return D3DDISPLAYMODE{w, h, hz, f}; }

class D3DEnumerationTest : public ::testing::Test {
 protected:
  void SetUp() override { coretest::CaptureLog(); }
  void TearDown() override {
    // The enumeration goes first, while the Direct3D object it was given is still alive.
    m_pEnumeration.reset();
    // Null in a test that never calls Enumerate, such as the one that goes through Core.
    if (m_pD3D) m_pD3D->Release();
  }

  // An adapter with the given modes and desktop; everything else the default's.
  static AdapterDescription Adapter(std::vector<D3DDISPLAYMODE> modes, D3DDISPLAYMODE desktop) {
    // Expected values such as the identifier text and the present intervals come from this
    // default, so a change to it can break tests that never mention it.
    AdapterDescription a = pt::DefaultD3D9Adapter();
    a.modes = std::move(modes);
    a.desktop = desktop;
    return a;
  }

  // Enumerates with the minimums the player's engine start-up sets.
  D3DEnumeration& Enumerate(const std::vector<AdapterDescription>& adapters) {
    RuntimeDescription description;
    // Replaces the whole list, so an empty vector gives a runtime with no adapter at all.
    description.adapters = adapters;
    // Has to come before Direct3DCreate9, so that the object is made on the described adapters.
    pt::SetD3D9Runtime(description);
    // Meant for one call per test: the pointer is overwritten here, and TearDown releases just the
    // one it finds.
    m_pD3D = Direct3DCreate9(32);
    m_pEnumeration.reset(new D3DEnumeration());
    // Counted per channel, not per pixel: R5G6B5 has 5 and is dropped, X8R8G8B8 has 8 and stays.
    m_pEnumeration->m_uMinColorBits = 8;
    m_pEnumeration->m_uMinStencilBits = 8;
    m_pEnumeration->m_bUsesDepthBuffer = true;
    m_pEnumeration->m_pD3D = m_pD3D;
    // A fatal ASSERT needs a void function, and this one returns a reference. An empty adapter
    // list counts as success too.
    EXPECT_EQ(S_OK, m_pEnumeration->Enumerate());
    return *m_pEnumeration;
  }

  // Returns the first combo that matches both values, or null. The adapter format is not compared,
  // so a test that cares about it checks it separately.
  static const D3DDeviceCombo* FindCombo(const D3DDeviceInfo* pDevice, D3DFORMAT BackBuffer, bool bWindowed) {
    for (const D3DDeviceCombo* pCombo : pDevice->m_DeviceCombos)
      if (pCombo->m_BackBufferFormat == BackBuffer && pCombo->m_bWindowed == bWindowed) return pCombo;
    return nullptr;
  }

  // Members are destroyed in reverse order, so both scopes end after the enumeration, and the D3D9
  // scope ends before the general one.
  pt::Scope m_CScope;
  pt::D3D9Scope m_CD3D9Scope;
  IDirect3D9* m_pD3D = nullptr;
  std::unique_ptr<D3DEnumeration> m_pEnumeration;
};

TEST(D3DFormatBits, ColourAndAlphaBitsPerFormat) {
  struct Case {
    D3DFORMAT Format;
    UINT uColor, uAlpha;
  };
  // The colour count is that of the narrowest channel: R5G6B5 gives 5 despite its 6 green bits,
  // and A8R3G3B2 gives 2 because of blue. Depth and compressed formats give 0 for both counts.
  const Case kCases[] = {
      {D3DFMT_A8R8G8B8, 8, 8},    {D3DFMT_X8R8G8B8, 8, 0},    {D3DFMT_R8G8B8, 8, 0},  {D3DFMT_R5G6B5, 5, 0},
      {D3DFMT_A1R5G5B5, 5, 1},    {D3DFMT_A4R4G4B4, 4, 4},    {D3DFMT_X4R4G4B4, 4, 0}, {D3DFMT_A8R3G3B2, 2, 8},
      {D3DFMT_A2R10G10B10, 10, 2}, {D3DFMT_A2B10G10R10, 10, 2}, {D3DFMT_D24S8, 0, 0},   {D3DFMT_DXT1, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Format);
    EXPECT_EQ(c.uColor, vantor::ColorBitsOfFormat(c.Format));
    EXPECT_EQ(c.uAlpha, vantor::AlphaBitsOfFormat(c.Format));
  }
}

TEST_F(D3DEnumerationTest, ListsSortedModesCombosAndTheirCapabilities) {
  // Six modes go in unsorted and four come out: 1024x768 falls out for its 5-bit channels, 300x200
  // for being narrower than 320.
  AdapterDescription a = Adapter({Mode(800, 600, 60, D3DFMT_X8R8G8B8), Mode(640, 480, 85, D3DFMT_X8R8G8B8),
                                  Mode(640, 480, 60, D3DFMT_X8R8G8B8), Mode(1024, 768, 60, D3DFMT_R5G6B5),
                                  Mode(320, 240, 60, D3DFMT_X8R8G8B8), Mode(300, 200, 60, D3DFMT_X8R8G8B8)},
                                 Mode(1024, 768, 60, D3DFMT_X8R8G8B8));
  a.multiSample = {{D3DMULTISAMPLE_4_SAMPLES, 3}};
  // The depth format cannot be multisampled: a conflict pair.
  a.checkMultiSample = [](D3DDEVTYPE, D3DFORMAT f, BOOL, D3DMULTISAMPLE_TYPE ms, DWORD* q) -> HRESULT {
    // No multisampling is accepted for every format, D24S8 included, so that type can never form a
    // conflict pair.
    if (ms == D3DMULTISAMPLE_NONE) {
      // The quality pointer is optional, as in the real CheckDeviceMultiSampleType.
      if (q) *q = 1;
      return D3D_OK;
    }
    // Refusing four samples for D24S8 but not for the back buffer keeps the type in the combo's
    // list and yields exactly one conflict.
    if (ms != D3DMULTISAMPLE_4_SAMPLES || f == D3DFMT_D24S8) return D3DERR_NOTAVAILABLE;
    if (q) *q = 3;
    return D3D_OK;
  };
  D3DEnumeration& e = Enumerate({a});
  ASSERT_EQ(1u, e.m_AdapterInfos.size());
  const D3DAdapterInfo* pAdapter = e.m_AdapterInfos[0];
  EXPECT_STREQ("Software Direct3D 9 device", pAdapter->m_Identifier.Description);
  // 8 bits per channel and 320x200 at least; ascending by width, height, format, refresh.
  const std::vector<std::pair<UINT, UINT>> kExpected = {{320, 60}, {640, 60}, {640, 85}, {800, 60}};
  // Fatal on a mismatch, because the loop below indexes the modes by the expected count.
  ASSERT_EQ(kExpected.size(), pAdapter->m_DisplayModes.size());
  for (size_t i = 0; i < kExpected.size(); ++i) {
    EXPECT_EQ(kExpected[i].first, pAdapter->m_DisplayModes[i].Width);
    EXPECT_EQ(kExpected[i].second, pAdapter->m_DisplayModes[i].RefreshRate);
  }

  ASSERT_EQ(1u, pAdapter->m_DeviceInfos.size());
  const D3DDeviceInfo* pDevice = pAdapter->m_DeviceInfos[0];
  EXPECT_EQ(D3DDEVTYPE_HAL, pDevice->m_DevType);
  const D3DDeviceCombo* pWindowed = FindCombo(pDevice, D3DFMT_X8R8G8B8, true);
  const D3DDeviceCombo* pFull = FindCombo(pDevice, D3DFMT_A8R8G8B8, false);
  ASSERT_NE(nullptr, pWindowed);
  ASSERT_NE(nullptr, pFull);
  EXPECT_EQ(D3DFMT_X8R8G8B8, pWindowed->m_AdapterFormat);
  // With 8 stencil bits required, D24S8 is the only depth-stencil format.
  EXPECT_EQ((std::vector<D3DFORMAT>{D3DFMT_D24S8}), static_cast<const std::vector<D3DFORMAT>&>(pWindowed->m_DepthStencilFormats));
  // The casts give both sides the same plain vector type for the comparison.
  EXPECT_EQ((std::vector<D3DMULTISAMPLE_TYPE>{D3DMULTISAMPLE_NONE, D3DMULTISAMPLE_4_SAMPLES}),
            static_cast<const std::vector<D3DMULTISAMPLE_TYPE>&>(pWindowed->m_MultiSampleTypes));
  // Runs parallel to the multisample types: 1 quality level for none, 3 for four samples.
  EXPECT_EQ((std::vector<unsigned long>{1, 3}), static_cast<const std::vector<unsigned long>&>(pWindowed->m_MultiSampleQualities));
  ASSERT_EQ(1u, pWindowed->m_Conflicts.size());
  EXPECT_EQ(D3DFMT_D24S8, pWindowed->m_Conflicts[0].m_DSFormat);
  EXPECT_EQ(D3DMULTISAMPLE_4_SAMPLES, pWindowed->m_Conflicts[0].m_MSType);
  // Hardware transform and lighting with a pure device: pure, hardware, software; never mixed.
  EXPECT_EQ((std::vector<vantor::VertexProcessingType>{vantor::PURE_HARDWARE_VP, vantor::HARDWARE_VP, vantor::SOFTWARE_VP}),
            static_cast<const std::vector<vantor::VertexProcessingType>&>(pWindowed->m_VertexProcessingTypes));
  // The default caps offer IMMEDIATE and ONE; DEFAULT is always listed.
  EXPECT_EQ((std::vector<unsigned int>{D3DPRESENT_INTERVAL_IMMEDIATE, D3DPRESENT_INTERVAL_DEFAULT, D3DPRESENT_INTERVAL_ONE}),
            static_cast<const std::vector<unsigned int>&>(pWindowed->m_PresentIntervals));
}

TEST_F(D3DEnumerationTest, WindowedCombosNeverListIntervalsTwoThreeOrFour) {
  AdapterDescription a = Adapter({Mode(640, 480, 60, D3DFMT_X8R8G8B8)}, Mode(640, 480, 60, D3DFMT_X8R8G8B8));
  a.presentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_TWO |
                            D3DPRESENT_INTERVAL_THREE | D3DPRESENT_INTERVAL_FOUR;
  D3DEnumeration& e = Enumerate({a});
  ASSERT_EQ(1u, e.m_AdapterInfos.size());
  const D3DDeviceInfo* pDevice = e.m_AdapterInfos[0]->m_DeviceInfos[0];
  // The five offered intervals plus DEFAULT make six. Windowed loses TWO, THREE and FOUR, which
  // leaves three; fullscreen keeps all six.
  EXPECT_EQ(3u, FindCombo(pDevice, D3DFMT_X8R8G8B8, true)->m_PresentIntervals.size());
  EXPECT_EQ(6u, FindCombo(pDevice, D3DFMT_X8R8G8B8, false)->m_PresentIntervals.size());
}

TEST_F(D3DEnumerationTest, DeviceWithoutHardwareTransformOffersOnlySoftwareProcessing) {
  AdapterDescription a = Adapter({Mode(640, 480, 60, D3DFMT_X8R8G8B8)}, Mode(640, 480, 60, D3DFMT_X8R8G8B8));
  // Leaves out the transform-and-lighting and pure device bits, so neither hardware nor pure
  // processing may be listed.
  a.devCaps = D3DDEVCAPS_HWRASTERIZATION;
  a.ref = true;  // listed after the HAL device
  D3DEnumeration& e = Enumerate({a});
  const D3DAdapterInfo* pAdapter = e.m_AdapterInfos[0];
  ASSERT_EQ(2u, pAdapter->m_DeviceInfos.size());
  EXPECT_EQ(D3DDEVTYPE_HAL, pAdapter->m_DeviceInfos[0]->m_DevType);
  EXPECT_EQ(D3DDEVTYPE_REF, pAdapter->m_DeviceInfos[1]->m_DevType);
  for (const D3DDeviceCombo* pCombo : pAdapter->m_DeviceInfos[0]->m_DeviceCombos)
    EXPECT_EQ((std::vector<vantor::VertexProcessingType>{vantor::SOFTWARE_VP}),
              static_cast<const std::vector<vantor::VertexProcessingType>&>(pCombo->m_VertexProcessingTypes));
  D3DDisplaySettings CSettings;
  ASSERT_TRUE(e.ChooseDisplaySettings(CSettings));
  EXPECT_EQ(vantor::SOFTWARE_VP, CSettings.m_WindowedVertexProcessing);
  EXPECT_EQ(pAdapter->m_DeviceInfos[0], CSettings.m_pWindowedDevice);  // the HAL one
}

TEST_F(D3DEnumerationTest, ChoosesTheDesktopFormatWindowAndTheRequestedFullscreenMode) {
  D3DEnumeration& e = Enumerate({Adapter({Mode(640, 480, 60, D3DFMT_X8R8G8B8), Mode(640, 480, 85, D3DFMT_X8R8G8B8),
                                          Mode(800, 600, 60, D3DFMT_X8R8G8B8), Mode(1024, 768, 60, D3DFMT_X8R8G8B8)},
                                         Mode(1024, 768, 60, D3DFMT_X8R8G8B8))});
  D3DDisplaySettings CSettings;
  CSettings.m_fAspect = 16.0f / 9.0f;
  ASSERT_TRUE(e.ChooseDisplaySettings(CSettings, 640, 480));
  EXPECT_EQ(16.0f / 9.0f, CSettings.m_fAspect);  // not the choice's business
  // Both halves of the settings are filled in by one choice; this flag says which half a device is
  // created from.
  EXPECT_FALSE(CSettings.m_bWindowed);

  // Windowed: the A8R8G8B8 combo comes first, the one whose back buffer matches the desktop wins.
  ASSERT_NE(nullptr, CSettings.m_pWindowedCombo);
  EXPECT_TRUE(CSettings.m_pWindowedCombo->m_bWindowed);
  EXPECT_EQ(D3DFMT_X8R8G8B8, CSettings.m_pWindowedCombo->m_BackBufferFormat);
  // The windowed mode is the desktop's, while the window itself takes the requested 640x480.
  EXPECT_EQ(1024u, CSettings.m_WindowedMode.Width);
  EXPECT_EQ(640u, CSettings.m_uWindowWidth);
  EXPECT_EQ(480u, CSettings.m_uWindowHeight);
  EXPECT_EQ(D3DFMT_D24S8, CSettings.m_WindowedDepthStencilFormat);
  EXPECT_EQ(D3DMULTISAMPLE_NONE, CSettings.m_WindowedMultiSampleType);
  EXPECT_EQ(vantor::PURE_HARDWARE_VP, CSettings.m_WindowedVertexProcessing);
  EXPECT_EQ(static_cast<UINT>(D3DPRESENT_INTERVAL_IMMEDIATE), CSettings.m_uWindowedPresentInterval);

  // Fullscreen: two 640x480 modes; the later in sort order (85 Hz) is the target, taken exactly.
  ASSERT_NE(nullptr, CSettings.m_pFullscreenCombo);
  EXPECT_FALSE(CSettings.m_pFullscreenCombo->m_bWindowed);
  EXPECT_EQ(D3DFMT_X8R8G8B8, CSettings.m_pFullscreenCombo->m_BackBufferFormat);
  EXPECT_EQ(640u, CSettings.m_FullscreenMode.Width);
  EXPECT_EQ(480u, CSettings.m_FullscreenMode.Height);
  EXPECT_EQ(85u, CSettings.m_FullscreenMode.RefreshRate);
  EXPECT_EQ(D3DFMT_D24S8, CSettings.m_FullscreenDepthStencilFormat);
  // Differs from the windowed choice, which takes IMMEDIATE from the same device.
  EXPECT_EQ(static_cast<UINT>(D3DPRESENT_INTERVAL_DEFAULT), CSettings.m_uFullscreenPresentInterval);

  // A size no mode has: the smallest listed mode of the combo's format.
  D3DDisplaySettings COther;
  ASSERT_TRUE(e.ChooseDisplaySettings(COther, 700, 500));
  EXPECT_EQ(640u, COther.m_FullscreenMode.Width);
  EXPECT_EQ(60u, COther.m_FullscreenMode.RefreshRate);
  // The window keeps the requested size even though the fullscreen mode fell back to 640x480.
  EXPECT_EQ(700u, COther.m_uWindowWidth);
}

TEST_F(D3DEnumerationTest, NoSuitableSettingsMakeTheChoiceFail) {
  // A 16-bit desktop: with 8 bits per channel no mode of its format is listed and no
  // windowed combo matches it.
  D3DEnumeration& e = Enumerate({Adapter({Mode(640, 480, 60, D3DFMT_R5G6B5), Mode(640, 480, 60, D3DFMT_X8R8G8B8)},
                                         Mode(640, 480, 60, D3DFMT_R5G6B5))});
  // The check avoids indexing an empty adapter list, in which case the loop runs zero times.
  // Otherwise it walks a temporary copy of the modes, which the range-for keeps alive.
  for (const D3DDISPLAYMODE& m : e.m_AdapterInfos.empty() ? std::vector<D3DDISPLAYMODE>()
                                                         : static_cast<std::vector<D3DDISPLAYMODE>&>(e.m_AdapterInfos[0]->m_DisplayModes))
    EXPECT_EQ(D3DFMT_X8R8G8B8, m.Format);
  D3DDisplaySettings CSettings;
  EXPECT_FALSE(e.ChooseDisplaySettings(CSettings));
}

TEST_F(D3DEnumerationTest, WithoutAdaptersOrRuntime) {
  D3DEnumeration& e = Enumerate({});
  EXPECT_TRUE(e.m_AdapterInfos.empty());
  D3DDisplaySettings CSettings;
  EXPECT_FALSE(e.ChooseDisplaySettings(CSettings));
  D3DEnumeration CUnset;
  // No Direct3D object was set on this one, which is an error, unlike a runtime that merely has no
  // adapters.
  EXPECT_EQ(E_FAIL, CUnset.Enumerate());
  EXPECT_TRUE(CUnset.m_AllowedAdapterFormats.empty());
}

TEST_F(D3DEnumerationTest, EnumeratedSettingsCreateTheDevice) {
  RuntimeDescription description;
  description.adapters = {Adapter({Mode(640, 480, 60, D3DFMT_X8R8G8B8)}, Mode(640, 480, 60, D3DFMT_X8R8G8B8))};
  pt::SetD3D9Runtime(description);
  // Declared before the Core, so it is destroyed after it.
  D3DEnumeration CEnumeration;
  CEnumeration.m_uMinColorBits = 8;
  CEnumeration.m_uMinStencilBits = 8;
  CEnumeration.m_bUsesDepthBuffer = true;
  vantor::Core CCore;
  ASSERT_EQ(S_OK, CCore.MVPREINIT(&CEnumeration));
  // Pre-initialisation hands its own Direct3D object to the enumeration, so the test sets none
  // itself.
  EXPECT_EQ(CCore.GetD3D(), CEnumeration.m_pD3D);
  ASSERT_EQ(4u, CEnumeration.m_AllowedAdapterFormats.size());
  EXPECT_EQ(D3DFMT_X8R8G8B8, CEnumeration.m_AllowedAdapterFormats[0]);
  D3DDisplaySettings CSettings;
  ASSERT_TRUE(CEnumeration.ChooseDisplaySettings(CSettings, 64, 48));
  // The choice leaves the settings fullscreen, and 64x48 is no listed mode; it can be used as a
  // window size.
  CSettings.m_bWindowed = true;
  ASSERT_EQ(S_OK, CCore.MVCreateDevice(nullptr, CSettings));
  D3DPRESENT_PARAMETERS Params = pt::PresentParameters(CCore.GetDevice());
  EXPECT_EQ(64u, Params.BackBufferWidth);
  EXPECT_EQ(D3DFMT_X8R8G8B8, Params.BackBufferFormat);
  EXPECT_EQ(D3DFMT_D24S8, Params.AutoDepthStencilFormat);
  EXPECT_EQ(D3DSWAPEFFECT_COPY, Params.SwapEffect);
  // TearDown knows nothing of this Core, so it is released here, while the runtime scopes are
  // still open.
  CCore.MVRelease();
}

}  // namespace
