// The runtime object (IDirect3D9) and the description of the adapters it reports.
// Internal to platform/d3d9; tests set the description through platform/testing/
// D3D9Testing.h.
//
// Without a description from a test the runtime has one adapter, "Software Direct3D 9
// device", with the usual desktop modes (640x480 up to 1920x1200, 60 Hz, in X8R8G8B8 and
// R5G6B5), a 1920x1080 X8R8G8B8 desktop, a HAL device with hardware transform and lighting
// and pure-device caps, and no REF or SW device. Direct3DCreate9 copies the description in
// force, so a test changes it before creating the runtime.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <d3d9.h>

#include "platform/d3d9/Object.h"

namespace platform {
namespace d3d9 {

struct AdapterDescription {
  std::string description = "Software Direct3D 9 device";
  std::string driver = "platform-d3d9";
  D3DDISPLAYMODE desktop = {1920, 1080, 60, D3DFMT_X8R8G8B8};
  std::vector<D3DDISPLAYMODE> modes;  // all formats; EnumAdapterModes filters by format
  // Device types whose GetDeviceCaps succeeds (and that CreateDevice accepts).
  bool hal = true, ref = false, sw = false;
  DWORD devCaps = 0;  // 0: the default HAL caps (HW T&L and pure device)
  DWORD presentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE;
  DWORD maxTextureWidth = 0, maxTextureHeight = 0;  // 0: Limits.h kMaxTextureSize
  DWORD vertexShaderVersion = D3DVS_VERSION(1, 1);
  DWORD pixelShaderVersion = D3DPS_VERSION(2, 0);
  std::vector<D3DFORMAT> backBufferFormats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,
                                              D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5};
  std::vector<D3DFORMAT> depthFormats = {D3DFMT_D16, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D32};
  // Multisample types beyond NONE and their quality levels (NONE always has 1).
  std::vector<std::pair<D3DMULTISAMPLE_TYPE, DWORD>> multiSample;
  // Optional answers in place of the rules above; an empty function keeps the rule.
  std::function<HRESULT(D3DDEVTYPE, D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat, BOOL windowed)>
      checkDeviceType;
  std::function<HRESULT(D3DDEVTYPE, D3DFORMAT adapterFormat, DWORD usage, D3DRESOURCETYPE, D3DFORMAT)>
      checkDeviceFormat;
  std::function<HRESULT(D3DDEVTYPE, D3DFORMAT adapterFormat, D3DFORMAT renderTarget, D3DFORMAT depthStencil)>
      checkDepthStencilMatch;
  std::function<HRESULT(D3DDEVTYPE, D3DFORMAT, BOOL windowed, D3DMULTISAMPLE_TYPE, DWORD* qualityLevels)>
      checkMultiSample;
};

struct RuntimeDescription {
  std::vector<AdapterDescription> adapters;
};

RuntimeDescription DefaultRuntimeDescription();

// End-to-end runs describe the adapters in the environment variable MV_D3D9_ADAPTERS, one
// statement per line or separated by ';' (numbers in decimal or 0x hex; formats by name,
// such as X8R8G8B8, or by number):
//   adapter <description text>   starts an adapter (default caps and formats, no modes)
//   desktop <w> <h> <hz> <format>
//   mode <w> <h> <hz> <format>
//   devices [hal] [ref] [sw]      the device types offered (default: hal)
//   devcaps <bits>   intervals <bits>   maxtexture <w> <h>
//   depth <format>...             the depth formats offered
//   multisample <type> <quality levels>
// "none" alone describes a machine without adapters. A text that does not parse is
// reported on standard error once and the default description is used.
bool ParseRuntimeDescription(const std::string& text, RuntimeDescription* out, std::string* error);
// The description the next Direct3DCreate9 uses.
void SetRuntimeDescription(const RuntimeDescription& description);
void ResetRuntimeDescription();
RuntimeDescription CurrentRuntimeDescription();

// The caps of one device type of an adapter.
D3DCAPS9 BuildCaps(const AdapterDescription& adapter, UINT ordinal, D3DDEVTYPE type);

// The window layer reports the client size of a window here, for present parameters that
// leave the back-buffer size 0; without it such a back buffer is 640x480.
typedef bool (*WindowSizeHook)(HWND window, UINT* width, UINT* height);
void SetWindowSizeHook(WindowSizeHook hook);
WindowSizeHook GetWindowSizeHook();

class CDirect3D9 : public TObject<IDirect3D9> {
 public:
  explicit CDirect3D9(RuntimeDescription description);

  UINT STDMETHODCALLTYPE GetAdapterCount() override;
  HRESULT STDMETHODCALLTYPE GetAdapterIdentifier(UINT Adapter, DWORD Flags, D3DADAPTER_IDENTIFIER9* pIdentifier) override;
  UINT STDMETHODCALLTYPE GetAdapterModeCount(UINT Adapter, D3DFORMAT Format) override;
  HRESULT STDMETHODCALLTYPE EnumAdapterModes(UINT Adapter, D3DFORMAT Format, UINT Mode, D3DDISPLAYMODE* pMode) override;
  HRESULT STDMETHODCALLTYPE GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) override;
  HRESULT STDMETHODCALLTYPE CheckDeviceType(UINT Adapter, D3DDEVTYPE DevType, D3DFORMAT AdapterFormat,
                                            D3DFORMAT BackBufferFormat, BOOL bWindowed) override;
  HRESULT STDMETHODCALLTYPE CheckDeviceFormat(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat,
                                              DWORD Usage, D3DRESOURCETYPE RType, D3DFORMAT CheckFormat) override;
  HRESULT STDMETHODCALLTYPE CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SurfaceFormat,
                                                       BOOL Windowed, D3DMULTISAMPLE_TYPE MultiSampleType,
                                                       DWORD* pQualityLevels) override;
  HRESULT STDMETHODCALLTYPE CheckDepthStencilMatch(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat,
                                                   D3DFORMAT RenderTargetFormat, D3DFORMAT DepthStencilFormat) override;
  HRESULT STDMETHODCALLTYPE GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS9* pCaps) override;
  HRESULT STDMETHODCALLTYPE CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                                         D3DPRESENT_PARAMETERS* pPresentationParameters,
                                         IDirect3DDevice9** ppReturnedDeviceInterface) override;

  const AdapterDescription* Adapter(UINT ordinal) const;
  // D3D_OK when the adapter exists and offers the device type.
  HRESULT CheckAdapter(UINT adapter, D3DDEVTYPE type) const;

 protected:
  bool Supports(REFIID riid) const override { return riid == IID_IDirect3D9; }

 private:
  RuntimeDescription m_description;
};

}  // namespace d3d9
}  // namespace platform
