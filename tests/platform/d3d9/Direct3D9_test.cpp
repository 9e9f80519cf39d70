// The runtime: adapters and modes, caps, format checks, device creation and its refusals.
#include <gtest/gtest.h>

#include <d3d9.h>

#include "platform/testing/D3D9Testing.h"
#include "platform/testing/Testing.h"
#include "tests/support/DeviceFixture.h"

namespace {

using platform::d3d9::AdapterDescription;
using platform::d3d9::RuntimeDescription;
namespace pt = platform::testing;

// Each test on this fixture creates its own IDirect3D9 and releases it. Where a test needs other
// adapters, answers or failures, it sets them through the pt functions before Direct3DCreate9, so
// that the object under test is made with them in place. The two scopes are members, so they are
// in place before a test body runs and end after it, in reverse order of declaration.
struct Direct3D9 : ::testing::Test {
  pt::Scope scope;
  pt::D3D9Scope d3d9Scope;
};

TEST_F(Direct3D9, DefaultAdapterListsDesktopModesPerFormat) {
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(nullptr, d3d);
  ASSERT_EQ(1u, d3d->GetAdapterCount());
  D3DADAPTER_IDENTIFIER9 id;
  ASSERT_EQ(D3D_OK, d3d->GetAdapterIdentifier(0, 0, &id));
  EXPECT_STRNE("", id.Description);
  // Modes are counted and indexed within one format, so the valid indices here are 0 to n - 1 and
  // index n is the first refused one, which the check after the loop uses.
  const UINT n = d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8);
  ASSERT_GT(n, 5u);
  bool has640 = false, has1024 = false;
  for (UINT i = 0; i < n; ++i) {
    D3DDISPLAYMODE m;
    ASSERT_EQ(D3D_OK, d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, i, &m));
    EXPECT_EQ(D3DFMT_X8R8G8B8, m.Format);
    // The order of modes is left open: the flags collect over the whole loop, so only the presence
    // of both sizes matters.
    has640 |= m.Width == 640 && m.Height == 480;
    has1024 |= m.Width == 1024 && m.Height == 768;
  }
  EXPECT_TRUE(has640 && has1024);
  D3DDISPLAYMODE m;
  EXPECT_EQ(D3DERR_INVALIDCALL, d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, n, &m));
  EXPECT_EQ(0u, d3d->GetAdapterModeCount(0, D3DFMT_A2R10G10B10));
  // The count has no room for an error code, so an adapter that does not exist reads as 0 modes,
  // just like a format without modes. EnumAdapterModes and GetDeviceCaps do tell the cases apart
  // by their HRESULT.
  EXPECT_EQ(0u, d3d->GetAdapterModeCount(1, D3DFMT_X8R8G8B8));
  ASSERT_EQ(D3D_OK, d3d->GetAdapterDisplayMode(0, &m));
  EXPECT_EQ(D3DFMT_X8R8G8B8, m.Format);

  D3DCAPS9 caps;
  ASSERT_EQ(D3D_OK, d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps));
  EXPECT_TRUE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
  EXPECT_TRUE(caps.DevCaps & D3DDEVCAPS_PUREDEVICE);
  EXPECT_GE(caps.MaxVertexShaderConst, 96u);
  // A device type the adapter lacks is "not available", while an adapter index out of range is an
  // invalid call. Code that probes for REF or SW can therefore tell an absent type from a wrong
  // argument.
  EXPECT_EQ(D3DERR_NOTAVAILABLE, d3d->GetDeviceCaps(0, D3DDEVTYPE_REF, &caps));
  EXPECT_EQ(D3DERR_NOTAVAILABLE, d3d->GetDeviceCaps(0, D3DDEVTYPE_SW, &caps));
  EXPECT_EQ(D3DERR_INVALIDCALL, d3d->GetDeviceCaps(1, D3DDEVTYPE_HAL, &caps));
  // A count of 0 shows that none of the queries above left a reference behind.
  EXPECT_EQ(0u, d3d->Release());
}

TEST_F(Direct3D9, ConfiguredAdaptersReplaceTheDefault) {
  // A description without adapters is valid: creation still gives an object, and it reports 0
  // adapters instead of falling back to the default one.
  RuntimeDescription none;
  pt::SetD3D9Runtime(none);
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  EXPECT_EQ(0u, d3d->GetAdapterCount());
  d3d->Release();

  RuntimeDescription two;
  AdapterDescription a = pt::DefaultD3D9Adapter();
  a.description = "first";
  // Two of the three modes are X8R8G8B8 and share a size, so the count of 2 below shows both that
  // the R5G6B5 mode is filtered out and that modes differing only in refresh rate stay separate
  // entries.
  a.modes = {{640, 480, 60, D3DFMT_X8R8G8B8}, {640, 480, 85, D3DFMT_X8R8G8B8}, {800, 600, 60, D3DFMT_R5G6B5}};
  a.desktop = {800, 600, 0, D3DFMT_R5G6B5};  // refresh rate 0 is representable
  a.maxTextureWidth = 128;
  AdapterDescription b = pt::DefaultD3D9Adapter();
  b.description = "second";
  // The assignment replaces the whole mask that came with the default adapter, so the transform
  // and lighting bit is gone for this adapter alone.
  b.devCaps = D3DDEVCAPS_HWRASTERIZATION;  // no hardware transform and lighting
  two.adapters = {a, b};
  pt::SetD3D9Runtime(two);
  d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_EQ(2u, d3d->GetAdapterCount());
  D3DADAPTER_IDENTIFIER9 id;
  ASSERT_EQ(D3D_OK, d3d->GetAdapterIdentifier(1, 0, &id));
  EXPECT_STREQ("second", id.Description);
  EXPECT_EQ(2u, d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8));
  D3DDISPLAYMODE m;
  // Index 1 is the second X8R8G8B8 mode, the one at 85 Hz; index 0 has the same size at 60 Hz.
  ASSERT_EQ(D3D_OK, d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 1, &m));
  EXPECT_EQ(85u, m.RefreshRate);
  ASSERT_EQ(D3D_OK, d3d->GetAdapterDisplayMode(0, &m));
  EXPECT_EQ(0u, m.RefreshRate);
  D3DCAPS9 caps;
  ASSERT_EQ(D3D_OK, d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps));
  EXPECT_EQ(128u, caps.MaxTextureWidth);
  ASSERT_EQ(D3D_OK, d3d->GetDeviceCaps(1, D3DDEVTYPE_HAL, &caps));
  EXPECT_FALSE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
  d3d->Release();
}

TEST_F(Direct3D9, CreationFailsWhenAsked) {
  // The fault covers one call. The last creation in this test uses the same arguments as the first
  // and must succeed, which shows that the fault was used up.
  pt::FailNext("Direct3DCreate9", 1, 0);
  EXPECT_EQ(nullptr, Direct3DCreate9(D3D_SDK_VERSION));
  // Another SDK version gives null as well, since Direct3DCreate9 has no HRESULT to say why it
  // failed.
  EXPECT_EQ(nullptr, Direct3DCreate9(31));
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(nullptr, d3d);
  d3d->Release();
}

// Format checks of the default adapter, as the engine's enumeration asks them.
struct CheckCase {
  // Goes into SCOPED_TRACE, so a failure inside the shared loop names its row.
  const char* what;
  // A plain function pointer: the lambdas in the table capture nothing and get the object as their
  // argument, so the table can be built before any IDirect3D9 exists.
  HRESULT (*call)(IDirect3D9*);
  HRESULT expected;
};
// Rows are best read in pairs that differ in one respect. R5G6B5 on R5G6B5 is refused windowed,
// because the desktop is X8R8G8B8, yet accepted fullscreen, where the adapter's modes count
// instead. On an X8R8G8B8 display an A8R8G8B8 back buffer passes, as it differs only in having
// alpha, but R5G6B5 does not.
const CheckCase kChecks[] = {
    {"windowed X8R8G8B8 on the desktop format",
     [](IDirect3D9* d) { return d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, TRUE); }, D3D_OK},
    {"A8R8G8B8 back buffer on X8R8G8B8",
     [](IDirect3D9* d) { return d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, FALSE); }, D3D_OK},
    {"windowed on a format other than the desktop's",
     [](IDirect3D9* d) { return d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, TRUE); },
     D3DERR_NOTAVAILABLE},
    {"fullscreen R5G6B5",
     [](IDirect3D9* d) { return d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, FALSE); }, D3D_OK},
    {"back buffer of another layout",
     [](IDirect3D9* d) { return d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, FALSE); },
     D3DERR_NOTAVAILABLE},
    {"no modes in A2R10G10B10",
     [](IDirect3D9* d) { return d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_A2R10G10B10, D3DFMT_A2R10G10B10, FALSE); },
     D3DERR_NOTAVAILABLE},
    {"REF device",
     [](IDirect3D9* d) { return d->CheckDeviceType(0, D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, TRUE); },
     D3DERR_NOTAVAILABLE},
    {"D24S8 depth",
     [](IDirect3D9* d) {
       return d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24S8);
     },
     D3D_OK},
    {"D15S1 depth is not offered",
     [](IDirect3D9* d) {
       // Same arguments as the D24S8 row except for the last, so the refusal can only come from
       // the depth format.
       return d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D15S1);
     },
     D3DERR_NOTAVAILABLE},
    {"A4R4G4B4 texture",
     [](IDirect3D9* d) { return d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_A4R4G4B4); },
     D3D_OK},
    {"DXT5 texture",
     [](IDirect3D9* d) { return d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT5); },
     D3D_OK},
    {"A4R4G4B4 is no render target",
     [](IDirect3D9* d) {
       // The format passes with usage 0 two rows up; the render target usage is what turns the
       // answer. A new format needs both questions asked.
       return d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A4R4G4B4);
     },
     D3DERR_NOTAVAILABLE},
    {"depth matches an A8R8G8B8 target",
     [](IDirect3D9* d) {
       // The order is adapter format, render target format, depth format. The same call is made
       // again in ConfiguredAnswersOverrideTheRules, where a hook reverses its answer.
       return d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_D16);
     },
     D3D_OK},
    {"no multisampling beyond NONE",
     [](IDirect3D9* d) {
       // The pointer for the quality levels is optional, and null here leaves the return value as
       // the whole answer.
       return d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, TRUE, D3DMULTISAMPLE_2_SAMPLES, nullptr);
     },
     D3DERR_NOTAVAILABLE},
};

TEST_F(Direct3D9, FormatChecksAnswerPerCombination) {
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  for (const CheckCase& c : kChecks) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.expected, c.call(d3d));
  }
  // D3DMULTISAMPLE_NONE counts as supported and has one quality level, so the only valid quality
  // index is 0. Starting from 0 shows that the call wrote the 1.
  DWORD quality = 0;
  EXPECT_EQ(D3D_OK, d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, TRUE, D3DMULTISAMPLE_NONE, &quality));
  EXPECT_EQ(1u, quality);
  d3d->Release();
}

TEST_F(Direct3D9, ConfiguredAnswersOverrideTheRules) {
  // Starting from the default runtime keeps the modes, formats and caps, so just the two answers
  // changed below can differ from the table above.
  RuntimeDescription r = pt::DefaultD3D9Runtime();
  // Each entry pairs a sample type with its number of quality levels, here 4 samples with 3
  // levels, which the call below hands back.
  r.adapters[0].multiSample = {{D3DMULTISAMPLE_4_SAMPLES, 3}};
  // The hook decides alone: it refuses D16, which the default rules accept for this target, and
  // accepts the rest. Asking about D16 and then D24S8 covers both of its branches.
  r.adapters[0].checkDepthStencilMatch = [](D3DDEVTYPE, D3DFORMAT, D3DFORMAT, D3DFORMAT ds) {
    return ds == D3DFMT_D16 ? D3DERR_NOTAVAILABLE : D3D_OK;
  };
  pt::SetD3D9Runtime(r);
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  DWORD quality = 0;
  EXPECT_EQ(D3D_OK, d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, TRUE, D3DMULTISAMPLE_4_SAMPLES, &quality));
  EXPECT_EQ(3u, quality);
  EXPECT_EQ(D3DERR_NOTAVAILABLE, d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_D16));
  EXPECT_EQ(D3D_OK, d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_D24S8));
  d3d->Release();
}

// The engine tries hardware, mixed, then software processing, each with a pure device.
struct VertexProcessingCase {
  const char* what;
  // Kinds for which CreateDevice must fail in this row. Each is a single flag, without the pure or
  // multithreaded bits that the loop adds.
  std::vector<DWORD> refused;
  DWORD createdWith;  // 0: nothing succeeds
};
// Each row refuses one kind more than the row before, so the expected result moves one step along
// the hardware, mixed, software order. With all three refused the loop ends with used still 0.
const VertexProcessingCase kVertexProcessing[] = {
    {"hardware accepted", {}, D3DCREATE_HARDWARE_VERTEXPROCESSING},
    {"hardware refused", {D3DCREATE_HARDWARE_VERTEXPROCESSING}, D3DCREATE_MIXED_VERTEXPROCESSING},
    {"hardware and mixed refused", {D3DCREATE_HARDWARE_VERTEXPROCESSING, D3DCREATE_MIXED_VERTEXPROCESSING},
     D3DCREATE_SOFTWARE_VERTEXPROCESSING},
    {"all refused",
     {D3DCREATE_HARDWARE_VERTEXPROCESSING, D3DCREATE_MIXED_VERTEXPROCESSING, D3DCREATE_SOFTWARE_VERTEXPROCESSING}, 0},
};

TEST_F(Direct3D9, CreateDeviceFallsBackPerRefusedVertexProcessing) {
  for (const VertexProcessingCase& c : kVertexProcessing) {
    SCOPED_TRACE(c.what);
    // Drops the refusals of the previous row, which keeps rows independent of their order. In the
    // present order each row refuses all that the one before did, so a leftover would not show
    // until a row is added or moved.
    pt::ClearFaults();
    for (DWORD f : c.refused) pt::RefuseVertexProcessing(f);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    IDirect3DDevice9* device = nullptr;
    DWORD used = 0;
    for (DWORD vp : {D3DCREATE_HARDWARE_VERTEXPROCESSING, D3DCREATE_MIXED_VERTEXPROCESSING,
                     D3DCREATE_SOFTWARE_VERTEXPROCESSING}) {
      // Built anew for each attempt because CreateDevice writes into the structure; an attempt
      // must not start from values an earlier one filled in.
      D3DPRESENT_PARAMETERS p = mvtest::WindowedParameters();
      const DWORD flags = vp | D3DCREATE_PUREDEVICE | D3DCREATE_MULTITHREADED;
      if (SUCCEEDED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, flags, &p, &device))) {
        used = vp;
        // The device keeps the flags exactly as passed, with the pure and multithreaded bits still
        // beside the vertex processing kind.
        EXPECT_EQ(flags, pt::BehaviorFlags(device));
        break;
      }
      // Reached only after a refusal, since success leaves the loop. The pointer stays null, which
      // is what the release after the loop relies on when all kinds are refused.
      EXPECT_EQ(nullptr, device);
    }
    EXPECT_EQ(c.createdWith, used);
    if (device) device->Release();
    d3d->Release();
  }
}

TEST_F(Direct3D9, DeviceWithoutHardwareTransformTakesOnlySoftwareProcessing) {
  RuntimeDescription r = pt::DefaultD3D9Runtime();
  // Leaves out the hardware transform and lighting bit, which both hardware and mixed processing
  // need.
  r.adapters[0].devCaps = D3DDEVCAPS_HWRASTERIZATION;
  pt::SetD3D9Runtime(r);
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  IDirect3DDevice9* device = nullptr;
  D3DPRESENT_PARAMETERS p = mvtest::WindowedParameters();
  // With the pure device bit 0x10, the values are 0x50 for hardware (0x40), 0x90 for mixed (0x80)
  // and 0x30 for software (0x20). All three calls ask for a pure device, so only the processing
  // kind separates the refusals from the success.
  EXPECT_EQ(D3DERR_INVALIDCALL, d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0x50, &p, &device));
  EXPECT_EQ(D3DERR_INVALIDCALL, d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0x90, &p, &device));
  ASSERT_EQ(D3D_OK, d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0x30, &p, &device));
  device->Release();
  d3d->Release();
}

// Present parameters Direct3D 9 refuses; each row changes one field of a valid set.
struct PresentCase {
  const char* what;
  // Edits a fresh copy of valid parameters. The first two rows leave it alone, because their fault
  // lies in the flags.
  void (*change)(D3DPRESENT_PARAMETERS*);
  // Behaviour flags for CreateDevice. Rows about a parameter use 0x50, hardware with a pure
  // device, which the default adapter accepts, so the flags cannot be the cause of the refusal.
  DWORD flags;
};
const PresentCase kBadPresent[] = {
    {"no vertex processing kind", [](D3DPRESENT_PARAMETERS*) {}, D3DCREATE_PUREDEVICE},
    {"two vertex processing kinds", [](D3DPRESENT_PARAMETERS*) {},
     D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_SOFTWARE_VERTEXPROCESSING},
    {"swap effect 0", [](D3DPRESENT_PARAMETERS* p) { p->SwapEffect = D3DSWAPEFFECT(0); }, 0x50},
    {"four back buffers", [](D3DPRESENT_PARAMETERS* p) { p->BackBufferCount = 4; }, 0x50},
    {"depth format not offered", [](D3DPRESENT_PARAMETERS* p) { p->AutoDepthStencilFormat = D3DFMT_D15S1; }, 0x50},
    {"colour format as depth", [](D3DPRESENT_PARAMETERS* p) { p->AutoDepthStencilFormat = D3DFMT_A8R8G8B8; }, 0x50},
    {"multisampling not offered", [](D3DPRESENT_PARAMETERS* p) { p->MultiSampleType = D3DMULTISAMPLE_4_SAMPLES; }, 0x50},
    {"windowed refresh rate", [](D3DPRESENT_PARAMETERS* p) { p->FullScreen_RefreshRateInHz = 60; }, 0x50},
    {"windowed interval TWO", [](D3DPRESENT_PARAMETERS* p) { p->PresentationInterval = D3DPRESENT_INTERVAL_TWO; }, 0x50},
    {"fullscreen size no mode has",
     [](D3DPRESENT_PARAMETERS* p) {
       // The size is matched against the mode list only in fullscreen, so this row has to change
       // several fields together.
       p->Windowed = FALSE;
       // A dummy handle that is not null: the focus window passed to CreateDevice is null, and
       // fullscreen needs one of the two. Without it the row could be refused for the missing
       // window and not for the width of 123.
       p->hDeviceWindow = reinterpret_cast<HWND>(1);
       p->BackBufferWidth = 123;
     },
     0x50},
};

TEST_F(Direct3D9, CreateDeviceRefusesInvalidPresentParameters) {
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  for (const PresentCase& c : kBadPresent) {
    SCOPED_TRACE(c.what);
    D3DPRESENT_PARAMETERS p = mvtest::WindowedParameters();
    c.change(&p);
    // Starts as a marker that is not null, so the check below proves that a refused call clears
    // the output. The marker is compared and overwritten but must not be used as an object.
    IDirect3DDevice9* device = reinterpret_cast<IDirect3DDevice9*>(1);
    EXPECT_EQ(D3DERR_INVALIDCALL, d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, c.flags, &p, &device));
    EXPECT_EQ(nullptr, device);
  }
  d3d->Release();
}

TEST_F(Direct3D9, CreateDeviceFillsInWhatThePresentParametersLeaveOpen) {
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  // Size 0 by 0, an unknown format and 0 back buffers ask CreateDevice to choose. It writes its
  // choice back through the pointer, so callers must read p again afterwards: 640 by 480, the
  // desktop's X8R8G8B8 and one back buffer.
  D3DPRESENT_PARAMETERS p = mvtest::WindowedParameters(0, 0);
  p.BackBufferFormat = D3DFMT_UNKNOWN;
  p.BackBufferCount = 0;
  IDirect3DDevice9* device = nullptr;
  ASSERT_EQ(D3D_OK, d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0x50, &p, &device));
  EXPECT_EQ(640u, p.BackBufferWidth);
  EXPECT_EQ(480u, p.BackBufferHeight);
  EXPECT_EQ(D3DFMT_X8R8G8B8, p.BackBufferFormat);
  EXPECT_EQ(1u, p.BackBufferCount);
  device->Release();

  // Fullscreen takes a listed mode.
  p = mvtest::WindowedParameters(1024, 768);
  // The three fields go together: leaving windowed mode needs a window handle and permits a
  // refresh rate, which a windowed device refuses. 1024 by 768 is one of the sizes the first test
  // finds in the mode list.
  p.Windowed = FALSE;
  p.hDeviceWindow = reinterpret_cast<HWND>(1);
  p.FullScreen_RefreshRateInHz = 60;
  ASSERT_EQ(D3D_OK, d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0x30, &p, &device));
  D3DDISPLAYMODE mode;
  ASSERT_EQ(D3D_OK, device->GetDisplayMode(0, &mode));
  EXPECT_EQ(1024u, mode.Width);
  device->Release();
  d3d->Release();
}

TEST_F(Direct3D9, DeviceKeepsItsRuntimeAndObjectsOutliveTheDevice) {
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS p = mvtest::WindowedParameters();
  IDirect3DDevice9* device = nullptr;
  ASSERT_EQ(D3D_OK, d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0x50, &p, &device));
  // Two references exist after CreateDevice, ours and the device's. Releasing ours leaves 1, and
  // the runtime stays alive through the device.
  EXPECT_EQ(1u, d3d->Release());  // the device holds the runtime
  IDirect3DVertexBuffer9* vb = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateVertexBuffer(64, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vb, nullptr));
  // Binding the buffer gives the device a hold on it. That hold must end with the device, or the
  // last release of vb below would not return 0.
  ASSERT_EQ(D3D_OK, device->SetStreamSource(0, vb, 0, 16));
  IDirect3DSurface9* depth = nullptr;
  // The test creates no depth surface, so this is the one CreateDevice made from the present
  // parameters.
  ASSERT_EQ(D3D_OK, device->GetDepthStencilSurface(&depth));
  EXPECT_EQ(0u, device->Release());  // objects do not keep the device alive
  void* data = nullptr;
  // The device is gone by now, yet the buffer's memory still belongs to the buffer and can be
  // locked.
  EXPECT_EQ(D3D_OK, vb->Lock(0, 0, &data, 0));
  EXPECT_EQ(D3D_OK, vb->Unlock());
  // The marker shows that GetDevice clears its output when it fails, so a caller cannot pick up a
  // stale device pointer.
  IDirect3DDevice9* owner = reinterpret_cast<IDirect3DDevice9*>(1);
  EXPECT_EQ(D3DERR_INVALIDCALL, vb->GetDevice(&owner));
  EXPECT_EQ(nullptr, owner);
  EXPECT_EQ(0u, vb->Release());
  EXPECT_EQ(0u, depth->Release());
}

}  // namespace

namespace {

using platform::d3d9::ParseRuntimeDescription;

TEST(Direct3D9Description, EndToEndRunsDescribeAdaptersInText) {
  RuntimeDescription d;
  std::string error;
  // Semicolons and newlines both end a statement, and "adapter" opens a new adapter to which the
  // following statements apply. Numbers may be decimal or hexadecimal, and a format may be a name
  // or its number: 0x16 reads back as D3DFMT_X8R8G8B8.
  ASSERT_TRUE(ParseRuntimeDescription(
      "adapter Primary card; desktop 1024 768 0 R5G6B5; mode 640 480 60 X8R8G8B8\n"
      "mode 640 480 85 0x16; devices hal sw; devcaps 0x10000; intervals 0x80000001; maxtexture 128 256;"
      "depth D16 D24S8; multisample 4 2; adapter",
      &d, &error))
      << error;
  ASSERT_EQ(2u, d.adapters.size());
  const AdapterDescription& a = d.adapters[0];
  EXPECT_EQ("Primary card", a.description);
  EXPECT_EQ(D3DFMT_R5G6B5, a.desktop.Format);
  EXPECT_EQ(0u, a.desktop.RefreshRate);
  ASSERT_EQ(2u, a.modes.size());
  EXPECT_EQ(D3DFMT_X8R8G8B8, a.modes[1].Format);
  EXPECT_EQ(85u, a.modes[1].RefreshRate);
  // The "devices" list is complete, so a type it does not name, here ref, is off.
  EXPECT_TRUE(a.hal && a.sw && !a.ref);
  EXPECT_EQ(0x10000u, a.devCaps);
  EXPECT_EQ(0x80000001u, a.presentationIntervals);
  EXPECT_EQ(128u, a.maxTextureWidth);
  EXPECT_EQ(256u, a.maxTextureHeight);
  EXPECT_EQ((std::vector<D3DFORMAT>{D3DFMT_D16, D3DFMT_D24S8}), a.depthFormats);
  ASSERT_EQ(1u, a.multiSample.size());
  EXPECT_EQ(2u, a.multiSample[0].second);
  // The bare "adapter" at the end needs no name and inherits no modes from the one before it.
  EXPECT_TRUE(d.adapters[1].modes.empty());

  // The description still holds two adapters from the first parse, so an empty list shows that
  // success replaces the old content instead of adding to it.
  ASSERT_TRUE(ParseRuntimeDescription("none", &d, &error));
  EXPECT_TRUE(d.adapters.empty());

  // The rows include a mode before any adapter, a mode without rate and format, unknown device,
  // keyword and depth names, and "none" combined with an adapter.
  const char* const bad[] = {"", "mode 640 480 60 X8R8G8B8", "adapter; mode 640 480", "adapter; devices gpu",
                             "adapter; frobnicate", "none; adapter", "adapter; depth D99"};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    // Three adapters is more than any of these texts could produce, so a count of 3 afterwards
    // cannot come from a partial parse.
    d.adapters.assign(3, AdapterDescription());
    EXPECT_FALSE(ParseRuntimeDescription(text, &d, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(3u, d.adapters.size());  // untouched
  }
}

}  // namespace
