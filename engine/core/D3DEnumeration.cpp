// Adapter enumeration and the choice of display settings.
#include "engine/core/D3DEnumeration.h"

#include <algorithm>
#include <new>

namespace vantor {

namespace {

// EnumerateCombos tries these in order, and ChooseDisplaySettings keeps the first usable combo
// until a better match turns up, so the order is also a preference.
const D3DFORMAT kBackBufferFormats[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A2R10G10B10,
                                        D3DFMT_R5G6B5,   D3DFMT_A1R5G5B5, D3DFMT_X1R5G5B5};
const D3DDEVTYPE kDeviceTypes[] = {D3DDEVTYPE_HAL, D3DDEVTYPE_SW, D3DDEVTYPE_REF};

struct DepthCandidate {
  D3DFORMAT Format;
  UINT uDepthBits;
  UINT uStencilBits;
};
// The first format that passes ends up at index 0 of the combo's list, which ChooseDisplaySettings
// takes as the default. Moving a row therefore changes the chosen depth format.
const DepthCandidate kDepthCandidates[] = {
    {D3DFMT_D16, 16, 0},   {D3DFMT_D15S1, 15, 1},   {D3DFMT_D24X8, 24, 0},
    {D3DFMT_D24S8, 24, 8}, {D3DFMT_D24X4S4, 24, 4}, {D3DFMT_D32, 32, 0},
};
static_assert(sizeof(kDepthCandidates) / sizeof(kDepthCandidates[0]) == 6, "six depth-stencil candidates");

// IMMEDIATE stands first, so the windowed settings take it whenever the device reports it.
const UINT kPresentIntervals[] = {D3DPRESENT_INTERVAL_IMMEDIATE, D3DPRESENT_INTERVAL_DEFAULT, D3DPRESENT_INTERVAL_ONE,
                                  D3DPRESENT_INTERVAL_TWO,       D3DPRESENT_INTERVAL_THREE,   D3DPRESENT_INTERVAL_FOUR};

// Ascending by width, height, format (signed) and refresh rate.
bool ModeLess(const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
  // The refresh rate is compared last, so among modes of equal size and format the fastest is
  // listed last: 800x600 at 60 Hz comes before 800x600 at 75 Hz. ChooseDisplaySettings relies on
  // this when it lets the last match win.
  if (a.Width != b.Width) return a.Width < b.Width;
  if (a.Height != b.Height) return a.Height < b.Height;
  if (a.Format != b.Format) return static_cast<int>(a.Format) < static_cast<int>(b.Format);
  return a.RefreshRate < b.RefreshRate;
}

template <class T>
bool Contains(const Morvek::Data::CMVArray<T>& CArray, const T& Value) {
  return std::find(CArray.begin(), CArray.end(), Value) != CArray.end();
}

}  // namespace

// Counts bits per colour channel, not per pixel, and takes the smallest channel: A8R8G8B8 gives 8,
// R5G6B5 gives 5, R3G3B2 gives 2. An unlisted format gives 0 and so fails the default minimum of 5
// in Enumerate.
UINT ColorBitsOfFormat(D3DFORMAT Format) {
  switch (Format) {
    case D3DFMT_R8G8B8:
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
      return 8;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
      return 5;
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
      return 4;
    case D3DFMT_R3G3B2:
    case D3DFMT_A8R3G3B2:
      return 2;
    case D3DFMT_A2B10G10R10:
    case D3DFMT_A2R10G10B10:
      return 10;
    default:
      return 0;
  }
}

// Builds windowed settings without any enumeration. The settings keep the address of CCombo, so
// the caller's combo must outlive them; its format and windowed fields are overwritten here.
D3DDisplaySettings WindowedSettings(D3DDeviceCombo& CCombo, UINT uWidth, UINT uHeight, D3DFORMAT Depth) {
  CCombo.m_BackBufferFormat = D3DFMT_A8R8G8B8;
  CCombo.m_AdapterFormat = D3DFMT_X8R8G8B8;
  CCombo.m_bWindowed = true;
  D3DDisplaySettings CSettings;
  CSettings.m_bWindowed = true;
  CSettings.m_pWindowedCombo = &CCombo;
  CSettings.m_uWindowWidth = uWidth;
  CSettings.m_uWindowHeight = uHeight;
  CSettings.m_WindowedDepthStencilFormat = Depth;
  CSettings.m_uWindowedPresentInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  return CSettings;
}

// Formats with an X in place of the alpha channel fall to the default and give 0, so
// EnumerateCombos drops them as soon as a minimum alpha above 0 is set.
UINT AlphaBitsOfFormat(D3DFORMAT Format) {
  switch (Format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_A8R3G3B2:
      return 8;
    case D3DFMT_A1R5G5B5:
      return 1;
    case D3DFMT_A4R4G4B4:
      return 4;
    case D3DFMT_A2B10G10R10:
    case D3DFMT_A2R10G10B10:
      return 2;
    default:
      return 0;
  }
}

// The tree is owned from the top down: the enumeration deletes its adapters, an adapter its
// devices, a device its combos.
D3DDeviceInfo::~D3DDeviceInfo() {
  for (D3DDeviceCombo* pCombo : m_DeviceCombos) delete pCombo;
}

D3DAdapterInfo::~D3DAdapterInfo() {
  for (D3DDeviceInfo* pDevice : m_DeviceInfos) delete pDevice;
}

// The 5-bit colour minimum lets the 16-bit formats through. The limits and m_bUsesDepthBuffer are
// read during Enumerate, so changing them afterwards does not alter the lists already built.
D3DEnumeration::D3DEnumeration()
    : m_pD3D(nullptr),
      m_uMinWidth(320),
      m_uMinHeight(200),
      m_uMinColorBits(5),
      m_uMinAlphaBits(0),
      m_uMinDepthBits(15),
      m_uMinStencilBits(0),
      m_bUsesDepthBuffer(false) {}

// Display settings filled by ChooseDisplaySettings point into this tree, so they must not be
// followed after this runs.
D3DEnumeration::~D3DEnumeration() {
  for (D3DAdapterInfo* pAdapter : m_AdapterInfos) delete pAdapter;
}

// Builds the tree of adapters, devices and combos that ChooseDisplaySettings searches. Call it
// once per object, since the lists are appended to and not cleared. On failure the adapters
// finished so far stay in the list.
HRESULT D3DEnumeration::Enumerate() {
  if (!m_pD3D) return E_FAIL;
  m_AllowedAdapterFormats.push_back(D3DFMT_X8R8G8B8);
  m_AllowedAdapterFormats.push_back(D3DFMT_X1R5G5B5);
  m_AllowedAdapterFormats.push_back(D3DFMT_R5G6B5);
  m_AllowedAdapterFormats.push_back(D3DFMT_A2R10G10B10);

  const UINT uAdapters = m_pD3D->GetAdapterCount();
  for (UINT uOrdinal = 0; uOrdinal < uAdapters; ++uOrdinal) {
    D3DAdapterInfo* pAdapter = new (std::nothrow) D3DAdapterInfo();
    if (!pAdapter) return E_OUTOFMEMORY;
    pAdapter->m_uAdapterOrdinal = uOrdinal;
    m_pD3D->GetAdapterIdentifier(uOrdinal, 0, &pAdapter->m_Identifier);

    // Collects each format that has at least one accepted mode, in the order of the allowed list
    // rather than of the sorted modes, so X8R8G8B8 combos are built first where that format
    // exists.
    Morvek::Data::CMVArray<D3DFORMAT> FormatsInUse;
    for (D3DFORMAT Format : m_AllowedAdapterFormats) {
      const UINT uModes = m_pD3D->GetAdapterModeCount(uOrdinal, Format);
      for (UINT uMode = 0; uMode < uModes; ++uMode) {
        D3DDISPLAYMODE Mode = {};
        if (FAILED(m_pD3D->EnumAdapterModes(uOrdinal, Format, uMode, &Mode))) continue;
        // The limits are inclusive: a 320x200 mode in R5G6B5 passes the defaults, a 640x199 one
        // does not.
        if (Mode.Width < m_uMinWidth || Mode.Height < m_uMinHeight || ColorBitsOfFormat(Mode.Format) < m_uMinColorBits)
          continue;
        pAdapter->m_DisplayModes.push_back(Mode);
        if (!Contains(FormatsInUse, Mode.Format)) FormatsInUse.push_back(Mode.Format);
      }
    }
    std::sort(pAdapter->m_DisplayModes.begin(), pAdapter->m_DisplayModes.end(), ModeLess);

    HRESULT hr = EnumerateDevices(pAdapter, FormatsInUse);
    // The adapter is not in the list yet, so the destructor would not reach it and it has to be
    // deleted here.
    if (FAILED(hr)) {
      delete pAdapter;
      return hr;
    }
    // Adapters without a usable device are dropped, so a position in m_AdapterInfos can differ
    // from the Direct3D ordinal; calls to Direct3D need m_uAdapterOrdinal.
    if (pAdapter->m_DeviceInfos.empty())
      delete pAdapter;
    else
      m_AdapterInfos.push_back(pAdapter);
  }
  return S_OK;
}

HRESULT D3DEnumeration::EnumerateDevices(D3DAdapterInfo* pAdapter, const Morvek::Data::CMVArray<D3DFORMAT>& Formats) {
  for (D3DDEVTYPE Type : kDeviceTypes) {
    D3DDeviceInfo* pDevice = new (std::nothrow) D3DDeviceInfo();
    if (!pDevice) return E_OUTOFMEMORY;
    pDevice->m_uAdapterOrdinal = pAdapter->m_uAdapterOrdinal;
    pDevice->m_DevType = Type;
    // Missing caps mean that this device type is not available on the adapter; that is no error,
    // and the next type is tried.
    if (FAILED(m_pD3D->GetDeviceCaps(pAdapter->m_uAdapterOrdinal, Type, &pDevice->m_Caps))) {
      delete pDevice;
      continue;
    }
    HRESULT hr = EnumerateCombos(pDevice, Formats);
    if (FAILED(hr)) {
      delete pDevice;
      return hr;
    }
    // An empty device is dropped here, which in turn lets Enumerate drop an adapter that has no
    // devices left.
    if (pDevice->m_DeviceCombos.empty())
      delete pDevice;
    else
      pAdapter->m_DeviceInfos.push_back(pDevice);
  }
  return S_OK;
}

// Tries every adapter format with every back buffer format, fullscreen and then windowed. Two
// adapter formats and no alpha minimum make 2 * 6 * 2 = 24 checks. A combo belongs to this method
// until it is appended to the device, so each rejection before that deletes it.
HRESULT D3DEnumeration::EnumerateCombos(D3DDeviceInfo* pDevice, const Morvek::Data::CMVArray<D3DFORMAT>& Formats) {
  for (D3DFORMAT AdapterFormat : Formats) {
    for (D3DFORMAT BackBufferFormat : kBackBufferFormats) {
      if (AlphaBitsOfFormat(BackBufferFormat) < m_uMinAlphaBits) continue;
      for (int iWindowed = 0; iWindowed < 2; ++iWindowed) {
        if (FAILED(m_pD3D->CheckDeviceType(pDevice->m_uAdapterOrdinal, pDevice->m_DevType, AdapterFormat,
                                           BackBufferFormat, iWindowed)))
          continue;
        D3DDeviceCombo* pCombo = new (std::nothrow) D3DDeviceCombo();
        if (!pCombo) return E_OUTOFMEMORY;
        pCombo->m_uAdapterOrdinal = pDevice->m_uAdapterOrdinal;
        pCombo->m_DevType = pDevice->m_DevType;
        pCombo->m_AdapterFormat = AdapterFormat;
        pCombo->m_BackBufferFormat = BackBufferFormat;
        pCombo->m_bWindowed = iWindowed != 0;
        // Without a depth buffer the format list stays empty and BuildConflicts finds nothing to
        // compare.
        if (m_bUsesDepthBuffer) {
          BuildDepthStencilFormats(pCombo);
          if (pCombo->m_DepthStencilFormats.empty()) {
            delete pCombo;
            continue;
          }
        }
        BuildMultiSampleTypes(pCombo);
        // Rejecting the combo here is what lets ChooseDisplaySettings read element 0 of this list
        // without a test.
        if (pCombo->m_MultiSampleTypes.empty()) {
          delete pCombo;
          continue;
        }
        // Must follow the two steps above, because it crosses the depth formats with the
        // multisample types they collected.
        BuildConflicts(pCombo);
        BuildVertexProcessingTypes(pDevice, pCombo);
        if (pCombo->m_VertexProcessingTypes.empty()) {
          delete pCombo;
          continue;
        }
        BuildPresentIntervals(pDevice, pCombo);
        pDevice->m_DeviceCombos.push_back(pCombo);
      }
    }
  }
  return S_OK;
}

void D3DEnumeration::BuildDepthStencilFormats(D3DDeviceCombo* pCombo) {
  for (const DepthCandidate& CCandidate : kDepthCandidates) {
    // With a minimum of 8 stencil bits only D24S8 remains; with the default limits of 15 and 0 all
    // six go on to the device checks.
    if (CCandidate.uDepthBits < m_uMinDepthBits || CCandidate.uStencilBits < m_uMinStencilBits) continue;
    if (FAILED(m_pD3D->CheckDeviceFormat(pCombo->m_uAdapterOrdinal, pCombo->m_DevType, pCombo->m_AdapterFormat,
                                         D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, CCandidate.Format)))
      continue;
    // The check above asks whether the format works as a depth surface under the adapter format;
    // this one asks whether it also works together with the combo's back buffer format.
    if (FAILED(m_pD3D->CheckDepthStencilMatch(pCombo->m_uAdapterOrdinal, pCombo->m_DevType, pCombo->m_AdapterFormat,
                                              pCombo->m_BackBufferFormat, CCandidate.Format)))
      continue;
    pCombo->m_DepthStencilFormats.push_back(CCandidate.Format);
  }
}

void D3DEnumeration::BuildMultiSampleTypes(D3DDeviceCombo* pCombo) {
  // Starts at NONE, so where that is supported it becomes element 0, which the fullscreen settings
  // use.
  for (int iType = D3DMULTISAMPLE_NONE; iType <= D3DMULTISAMPLE_16_SAMPLES; ++iType) {
    DWORD dwQualities = 0;
    D3DMULTISAMPLE_TYPE Type = static_cast<D3DMULTISAMPLE_TYPE>(iType);
    if (SUCCEEDED(m_pD3D->CheckDeviceMultiSampleType(pCombo->m_uAdapterOrdinal, pCombo->m_DevType,
                                                     pCombo->m_BackBufferFormat, pCombo->m_bWindowed, Type,
                                                     &dwQualities))) {
      // The two lists run in parallel: the quality count at an index belongs to the type at the
      // same index. Valid quality values run from 0 to the count minus 1.
      pCombo->m_MultiSampleTypes.push_back(Type);
      pCombo->m_MultiSampleQualities.push_back(dwQualities);
    }
  }
}

void D3DEnumeration::BuildConflicts(D3DDeviceCombo* pCombo) {
  for (D3DFORMAT DSFormat : pCombo->m_DepthStencilFormats) {
    for (D3DMULTISAMPLE_TYPE MSType : pCombo->m_MultiSampleTypes) {
      // The type is already known to work for the back buffer; a failure for the depth format
      // means the two cannot be used together. The pair is recorded, and both stay in their own
      // lists.
      if (FAILED(m_pD3D->CheckDeviceMultiSampleType(pCombo->m_uAdapterOrdinal, pCombo->m_DevType, DSFormat,
                                                    pCombo->m_bWindowed, MSType, nullptr))) {
        D3DDSMSConflict CConflict = {DSFormat, MSType};
        pCombo->m_Conflicts.push_back(CConflict);
      }
    }
  }
}

void D3DEnumeration::BuildVertexProcessingTypes(D3DDeviceInfo* pDevice, D3DDeviceCombo* pCombo) {
  // Mixed processing is never offered; device creation still tries it (vantor::Core).
  const DWORD dwDevCaps = pDevice->m_Caps.DevCaps;
  // Entries go from the most to the least hardware work, and element 0 becomes the chosen one.
  // Software processing is added without a condition, so the list is not empty even on a device
  // without hardware transform.
  if (dwDevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) {
    if (dwDevCaps & D3DDEVCAPS_PUREDEVICE) pCombo->m_VertexProcessingTypes.push_back(PURE_HARDWARE_VP);
    pCombo->m_VertexProcessingTypes.push_back(HARDWARE_VP);
  }
  pCombo->m_VertexProcessingTypes.push_back(SOFTWARE_VP);
}

void D3DEnumeration::BuildPresentIntervals(D3DDeviceInfo* pDevice, D3DDeviceCombo* pCombo) {
  for (UINT uInterval : kPresentIntervals) {
    // Direct3D 9 offers the intervals of two and more refreshes for fullscreen use only.
    if (pCombo->m_bWindowed && (uInterval == D3DPRESENT_INTERVAL_TWO || uInterval == D3DPRESENT_INTERVAL_THREE ||
                                uInterval == D3DPRESENT_INTERVAL_FOUR))
      continue;
    // DEFAULT is zero in Direct3D 9, so the bit test would reject it; it is let through without
    // one.
    if (uInterval != D3DPRESENT_INTERVAL_DEFAULT && !(pDevice->m_Caps.PresentationIntervals & uInterval)) continue;
    pCombo->m_PresentIntervals.push_back(uInterval);
  }
}

// Fills the windowed half first and then the fullscreen half, and leaves m_bWindowed false on
// success. Returns false when either half finds no combo; if only the fullscreen search fails, the
// windowed half has already been written. Enumerate must have run before.
bool D3DEnumeration::ChooseDisplaySettings(D3DDisplaySettings& CSettings, UINT uWidth, UINT uHeight) {
  if (m_AdapterInfos.empty() || !m_pD3D) return false;

  // Windowed: a HAL windowed combo on adapter 0's desktop format, preferably one whose
  // back buffer has the adapter's format.
  D3DDISPLAYMODE Desktop = {};
  m_pD3D->GetAdapterDisplayMode(0, &Desktop);
  D3DAdapterInfo* pBestAdapter = nullptr;
  D3DDeviceInfo* pBestDevice = nullptr;
  D3DDeviceCombo* pBestCombo = nullptr;
  bool bDone = false;
  for (D3DAdapterInfo* pAdapter : m_AdapterInfos) {
    for (D3DDeviceInfo* pDevice : pAdapter->m_DeviceInfos) {
      if (pDevice->m_DevType != D3DDEVTYPE_HAL) continue;
      for (D3DDeviceCombo* pCombo : pDevice->m_DeviceCombos) {
        if (!pCombo->m_bWindowed || pCombo->m_AdapterFormat != Desktop.Format) continue;
        const bool bMatchBackBuffer = pCombo->m_BackBufferFormat == pCombo->m_AdapterFormat;
        // The first suitable combo is held as a fallback, and a later one replaces it only on an
        // exact format match. On an X8R8G8B8 desktop an A8R8G8B8 back buffer is found first, then
        // gives way to X8R8G8B8 if that is offered.
        if (!pBestCombo || bMatchBackBuffer) {
          pBestAdapter = pAdapter;
          pBestDevice = pDevice;
          pBestCombo = pCombo;
          if (bMatchBackBuffer) {
            // A break leaves one loop only; the flag carries the stop through the two outer ones.
            bDone = true;
            break;
          }
        }
      }
      if (bDone) break;
    }
    if (bDone) break;
  }
  if (!pBestCombo) return false;

  CSettings.m_pWindowedAdapter = pBestAdapter;
  CSettings.m_pWindowedDevice = pBestDevice;
  CSettings.m_pWindowedCombo = pBestCombo;
  CSettings.m_WindowedMode = Desktop;
  CSettings.m_uWindowWidth = uWidth;
  CSettings.m_uWindowHeight = uHeight;
  // Without a depth buffer the settings keep whatever depth format they held before.
  if (m_bUsesDepthBuffer && !pBestCombo->m_DepthStencilFormats.empty())
    CSettings.m_WindowedDepthStencilFormat = pBestCombo->m_DepthStencilFormats[0];
  CSettings.m_WindowedMultiSampleType = D3DMULTISAMPLE_NONE;
  CSettings.m_dwWindowedMultiSampleQuality = 0;
  // Element 0 exists, since EnumerateCombos keeps no combo with an empty list.
  CSettings.m_WindowedVertexProcessing = pBestCombo->m_VertexProcessingTypes[0];
  CSettings.m_uWindowedPresentInterval =
      pBestCombo->m_PresentIntervals.empty() ? D3DPRESENT_INTERVAL_DEFAULT : pBestCombo->m_PresentIntervals[0];
  CSettings.m_bWindowed = true;

  // Fullscreen: the last listed mode of the requested size becomes the target; the combo
  // prefers the adapter's desktop format and a back buffer of the same format.
  D3DDISPLAYMODE Target = {};
  // The search state is shared with the windowed pass and has to be cleared, or the windowed combo
  // would count as the best so far.
  pBestAdapter = nullptr;
  pBestDevice = nullptr;
  pBestCombo = nullptr;
  bDone = false;
  for (D3DAdapterInfo* pAdapter : m_AdapterInfos) {
    D3DDISPLAYMODE AdapterDesktop = {};
    m_pD3D->GetAdapterDisplayMode(pAdapter->m_uAdapterOrdinal, &AdapterDesktop);
    // Runs through to the end, so a match on a later adapter replaces an earlier one. If no mode
    // has the requested size, Target stays all zero.
    for (const D3DDISPLAYMODE& Mode : pAdapter->m_DisplayModes)
      if (Mode.Width == uWidth && Mode.Height == uHeight) Target = Mode;
    for (D3DDeviceInfo* pDevice : pAdapter->m_DeviceInfos) {
      if (pDevice->m_DevType != D3DDEVTYPE_HAL) continue;
      for (D3DDeviceCombo* pCombo : pDevice->m_DeviceCombos) {
        if (pCombo->m_bWindowed) continue;
        const bool bMatchDesktop = pCombo->m_AdapterFormat == AdapterDesktop.Format;
        const bool bMatchBackBuffer = pCombo->m_BackBufferFormat == pCombo->m_AdapterFormat;
        // Takes a combo when there is none yet, when it is the first to use the desktop format, or
        // when its back buffer matches as well. On an R5G6B5 desktop an X8R8G8B8 combo may be held
        // first; any R5G6B5 combo then replaces it, and one with an R5G6B5 back buffer ends the
        // search.
        const bool bTake = !pBestCombo || (pCombo->m_DevType == D3DDEVTYPE_HAL &&
                                           ((pBestCombo->m_AdapterFormat != AdapterDesktop.Format && bMatchDesktop) ||
                                            (bMatchDesktop && bMatchBackBuffer)));
        if (!bTake) continue;
        pBestAdapter = pAdapter;
        pBestDevice = pDevice;
        pBestCombo = pCombo;
        if (bMatchDesktop && bMatchBackBuffer) {
          bDone = true;
          break;
        }
      }
      if (bDone) break;
    }
    if (bDone) break;
  }
  if (!pBestCombo) return false;

  // The exact target, else the last mode of the target width, else the first (smallest)
  // mode of the combo's format.
  D3DDISPLAYMODE BestMode = {};
  bool bPicked = false;
  for (const D3DDISPLAYMODE& Mode : pBestAdapter->m_DisplayModes) {
    // Target may have come from a mode of another format, so only modes the chosen combo can
    // really use are considered.
    if (Mode.Format != pBestCombo->m_AdapterFormat) continue;
    if (Mode.Width == Target.Width && Mode.Height == Target.Height && Mode.RefreshRate == Target.RefreshRate) {
      BestMode = Mode;
      bPicked = true;
      break;
    }
    // For a target of 800x600 at 75 Hz, a list with just 640x480 and 800x600 at 60 Hz first holds
    // 640x480 and then settles on 800x600. Once something is held, modes of other widths no longer
    // replace it.
    if (Mode.Width == Target.Width) {
      BestMode = Mode;
      bPicked = true;
    } else if (!bPicked) {
      BestMode = Mode;
      bPicked = true;
    }
  }

  CSettings.m_pFullscreenAdapter = pBestAdapter;
  CSettings.m_pFullscreenDevice = pBestDevice;
  CSettings.m_pFullscreenCombo = pBestCombo;
  CSettings.m_FullscreenMode = BestMode;
  if (m_bUsesDepthBuffer && !pBestCombo->m_DepthStencilFormats.empty())
    CSettings.m_FullscreenDepthStencilFormat = pBestCombo->m_DepthStencilFormats[0];
  CSettings.m_FullscreenMultiSampleType = pBestCombo->m_MultiSampleTypes[0];
  // Zero is the lowest quality level and is valid for any supported type, so the stored quality
  // count is not needed.
  CSettings.m_dwFullscreenMultiSampleQuality = 0;
  CSettings.m_FullscreenVertexProcessing = pBestCombo->m_VertexProcessingTypes[0];
  CSettings.m_uFullscreenPresentInterval = D3DPRESENT_INTERVAL_DEFAULT;
  CSettings.m_bWindowed = false;
  return true;
}

}  // namespace vantor
