// vantor::D3DEnumeration: what the display hardware offers, listed before the device exists:
// adapters with their sorted display modes, device types (HAL, SW, REF) and, per device type,
// the usable combinations of adapter format, back-buffer format and windowed use, each with
// depth-stencil formats, multisample types and qualities, depth/multisample conflicts,
// vertex-processing types and present intervals. ChooseDisplaySettings picks a windowed and a
// fullscreen start from it into a vantor::D3DDisplaySettings, which device creation reads.
// Failures: device calls that fail only exclude their candidate; Enumerate returns E_FAIL
//   without IDirect3D9 and E_OUTOFMEMORY when a record cannot be allocated.
//   ChooseDisplaySettings returns false (settings partly filled) when no adapter, no HAL
//   windowed combo on the desktop format or no HAL fullscreen combo exists.
// Ownership: the enumeration owns its adapter records, which own their device records, which
//   own their combos; the settings point into them and are valid while the enumeration lives.
//   IDirect3D9 is borrowed. Enumerate is meant to run once (a second run appends again).
// Threads: main thread, during start-up.
#pragma once

#include <d3d9.h>

#include "framework/common/MVArray.h"

namespace vantor {

enum VertexProcessingType {
  SOFTWARE_VP = 0,
  MIXED_VP = 1,
  HARDWARE_VP = 2,
  PURE_HARDWARE_VP = 3,
};

struct D3DDSMSConflict {
  D3DFORMAT m_DSFormat;
  D3DMULTISAMPLE_TYPE m_MSType;
};

struct D3DDeviceCombo {
  UINT m_uAdapterOrdinal = 0;
  D3DDEVTYPE m_DevType = D3DDEVTYPE_HAL;
  D3DFORMAT m_AdapterFormat = D3DFMT_UNKNOWN;
  D3DFORMAT m_BackBufferFormat = D3DFMT_UNKNOWN;
  bool m_bWindowed = false;
  Morvek::Data::CMVArray<D3DFORMAT> m_DepthStencilFormats;
  Morvek::Data::CMVArray<D3DMULTISAMPLE_TYPE> m_MultiSampleTypes;
  Morvek::Data::CMVArray<unsigned long> m_MultiSampleQualities;
  Morvek::Data::CMVArray<D3DDSMSConflict> m_Conflicts;
  Morvek::Data::CMVArray<VertexProcessingType> m_VertexProcessingTypes;
  Morvek::Data::CMVArray<unsigned int> m_PresentIntervals;
};

struct D3DDeviceInfo {
  UINT m_uAdapterOrdinal = 0;
  D3DDEVTYPE m_DevType = D3DDEVTYPE_HAL;
  D3DCAPS9 m_Caps = {};
  Morvek::Data::CMVArray<D3DDeviceCombo*> m_DeviceCombos;
  D3DDeviceInfo() {}
  ~D3DDeviceInfo();
  D3DDeviceInfo(const D3DDeviceInfo&) = delete;
  D3DDeviceInfo& operator=(const D3DDeviceInfo&) = delete;
};

struct D3DAdapterInfo {
  UINT m_uAdapterOrdinal = 0;
  D3DADAPTER_IDENTIFIER9 m_Identifier = {};
  Morvek::Data::CMVArray<D3DDISPLAYMODE> m_DisplayModes;
  Morvek::Data::CMVArray<D3DDeviceInfo*> m_DeviceInfos;
  D3DAdapterInfo() {}
  ~D3DAdapterInfo();
  D3DAdapterInfo(const D3DAdapterInfo&) = delete;
  D3DAdapterInfo& operator=(const D3DAdapterInfo&) = delete;
};

// The chosen display settings: a windowed and a fullscreen half; m_bWindowed says which is used.
struct D3DDisplaySettings {
  bool m_bWindowed = true;

  D3DAdapterInfo* m_pWindowedAdapter = nullptr;
  D3DDeviceInfo* m_pWindowedDevice = nullptr;
  D3DDeviceCombo* m_pWindowedCombo = nullptr;
  D3DDISPLAYMODE m_WindowedMode = {};  // the desktop mode
  D3DFORMAT m_WindowedDepthStencilFormat = D3DFMT_UNKNOWN;
  D3DMULTISAMPLE_TYPE m_WindowedMultiSampleType = D3DMULTISAMPLE_NONE;
  DWORD m_dwWindowedMultiSampleQuality = 0;
  VertexProcessingType m_WindowedVertexProcessing = SOFTWARE_VP;
  UINT m_uWindowedPresentInterval = 0;
  UINT m_uWindowWidth = 0;
  UINT m_uWindowHeight = 0;

  D3DAdapterInfo* m_pFullscreenAdapter = nullptr;
  D3DDeviceInfo* m_pFullscreenDevice = nullptr;
  D3DDeviceCombo* m_pFullscreenCombo = nullptr;
  D3DDISPLAYMODE m_FullscreenMode = {};
  D3DFORMAT m_FullscreenDepthStencilFormat = D3DFMT_UNKNOWN;
  D3DMULTISAMPLE_TYPE m_FullscreenMultiSampleType = D3DMULTISAMPLE_NONE;
  DWORD m_dwFullscreenMultiSampleQuality = 0;
  VertexProcessingType m_FullscreenVertexProcessing = SOFTWARE_VP;
  UINT m_uFullscreenPresentInterval = 0;

  float m_fAspect = 4.0f / 3.0f;  // the display's physical shape; not touched by the choice
};

// Bits per colour channel, and alpha bits, of a format (0 for formats not listed).
UINT ColorBitsOfFormat(D3DFORMAT Format);
UINT AlphaBitsOfFormat(D3DFORMAT Format);

// Settings for a windowed A8R8G8B8 back buffer over an X8R8G8B8 adapter that present without
// waiting for the refresh, made without enumerating (the scene tool, the fuzz targets and the
// tests know the device they start). CCombo is filled here and must live as long as the
// settings are used.
D3DDisplaySettings WindowedSettings(D3DDeviceCombo& CCombo, UINT uWidth, UINT uHeight, D3DFORMAT Depth = D3DFMT_D24S8);

class D3DEnumeration {
 public:
  D3DEnumeration();
  ~D3DEnumeration();

  HRESULT Enumerate();
  // Fills both halves for a window (and fullscreen mode) of uWidth x uHeight, the
  // player's "-dim" size; false when no suitable settings exist.
  bool ChooseDisplaySettings(D3DDisplaySettings& CSettings, UINT uWidth = 640, UINT uHeight = 480);

  IDirect3D9* m_pD3D;
  Morvek::Data::CMVArray<D3DAdapterInfo*> m_AdapterInfos;
  UINT m_uMinWidth;
  UINT m_uMinHeight;
  UINT m_uMinColorBits;
  UINT m_uMinAlphaBits;
  UINT m_uMinDepthBits;
  UINT m_uMinStencilBits;
  bool m_bUsesDepthBuffer;
  Morvek::Data::CMVArray<D3DFORMAT> m_AllowedAdapterFormats;

 private:
  D3DEnumeration(const D3DEnumeration&) = delete;
  D3DEnumeration& operator=(const D3DEnumeration&) = delete;

  HRESULT EnumerateDevices(D3DAdapterInfo* pAdapter, const Morvek::Data::CMVArray<D3DFORMAT>& AdapterFormats);
  HRESULT EnumerateCombos(D3DDeviceInfo* pDevice, const Morvek::Data::CMVArray<D3DFORMAT>& AdapterFormats);
  void BuildDepthStencilFormats(D3DDeviceCombo* pCombo);
  void BuildMultiSampleTypes(D3DDeviceCombo* pCombo);
  void BuildConflicts(D3DDeviceCombo* pCombo);
  void BuildVertexProcessingTypes(D3DDeviceInfo* pDevice, D3DDeviceCombo* pCombo);
  void BuildPresentIntervals(D3DDeviceInfo* pDevice, D3DDeviceCombo* pCombo);
};

}  // namespace vantor
