/*
 * Answers the questions a program asks before it has a Direct3D 9 device, and then creates that
 * device. Direct3DCreate9 copies the current RuntimeDescription into a CDirect3D9, and adapters,
 * modes, formats and capabilities are all reported from that copy, so later changes to the global
 * description don't reach existing objects. CreateDevice runs its parameters through the same
 * check methods the program can call, so query and creation agree. Many entry points first ask
 * TakeCallFault, which can make the call fail with a chosen result.
 */
#include "platform/d3d9/Direct3D9.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/d3d9/Direct3DDevice9.h"
#include "platform/d3d9/Formats.h"
#include "platform/d3d9/Limits.h"
#include "platform/win32/WindowPresent.h"

namespace platform {
namespace d3d9 {

namespace {

// Guards the pointer below and the object it owns. Readers copy the description while holding the
// lock, so a replacement can't delete it under them.
std::mutex g_descriptionMutex;
RuntimeDescription* g_description = nullptr;  // null: the default
// Atomic rather than guarded by the mutex, since it is a single pointer that is only stored and
// loaded whole.
std::atomic<WindowSizeHook> g_windowSizeHook{nullptr};

// Used when a description leaves devCaps at 0. It includes D3DDEVCAPS_HWTRANSFORMANDLIGHT, without
// which CreateDevice refuses hardware and mixed vertex processing.
const DWORD kDefaultHalDevCaps = D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_EXECUTEVIDEOMEMORY |
                                 D3DDEVCAPS_TLVERTEXSYSTEMMEMORY | D3DDEVCAPS_TLVERTEXVIDEOMEMORY |
                                 D3DDEVCAPS_TEXTURESYSTEMMEMORY | D3DDEVCAPS_TEXTUREVIDEOMEMORY |
                                 D3DDEVCAPS_DRAWPRIMTLVERTEX | D3DDEVCAPS_CANRENDERAFTERFLIP |
                                 D3DDEVCAPS_DRAWPRIMITIVES2 | D3DDEVCAPS_DRAWPRIMITIVES2EX |
                                 D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_HWRASTERIZATION |
                                 D3DDEVCAPS_PUREDEVICE;

bool Contains(const std::vector<D3DFORMAT>& list, D3DFORMAT f) {
  return std::find(list.begin(), list.end(), f) != list.end();
}

// The display format a back-buffer format is shown in (alpha dropped).
D3DFORMAT DisplayFormatOf(D3DFORMAT backBuffer) {
  switch (backBuffer) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: return D3DFMT_X8R8G8B8;
    case D3DFMT_A1R5G5B5:
    case D3DFMT_X1R5G5B5: return D3DFMT_X1R5G5B5;
    case D3DFMT_R5G6B5: return D3DFMT_R5G6B5;
    case D3DFMT_A2R10G10B10: return D3DFMT_A2R10G10B10;
    // Formats that can't be displayed end here. In CreateDevice the full-screen mode search then
    // looks for D3DFMT_UNKNOWN and finds no ordinary mode.
    default: return D3DFMT_UNKNOWN;
  }
}

bool ModeExists(const AdapterDescription& a, D3DFORMAT format) {
  for (const D3DDISPLAYMODE& m : a.modes)
    if (m.Format == format) return true;
  return false;
}

}  // namespace

// One adapter with 14 sizes in two formats, 28 modes at 60 Hz; the other fields keep the defaults
// of AdapterDescription.
RuntimeDescription DefaultRuntimeDescription() {
  RuntimeDescription d;
  AdapterDescription a;
  static const UINT kSizes[][2] = {{640, 480},   {800, 600},   {1024, 768},  {1152, 864}, {1280, 720},
                                   {1280, 960},  {1280, 1024}, {1366, 768},  {1440, 900}, {1600, 900},
                                   {1600, 1200}, {1680, 1050}, {1920, 1080}, {1920, 1200}};
  // The format is the outer loop, so both formats list the sizes in the same order and a mode
  // index means the same size in either.
  for (D3DFORMAT f : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5})
    for (const auto& s : kSizes) a.modes.push_back(D3DDISPLAYMODE{s[0], s[1], 60, f});
  d.adapters.push_back(a);
  return d;
}

// Stores a copy, so the caller's object may go away afterwards. Only CDirect3D9 objects created
// from now on see it.
void SetRuntimeDescription(const RuntimeDescription& description) {
  std::lock_guard<std::mutex> lock(g_descriptionMutex);
  delete g_description;
  g_description = new RuntimeDescription(description);
}

void ResetRuntimeDescription() {
  std::lock_guard<std::mutex> lock(g_descriptionMutex);
  delete g_description;
  // Null leads back to EnvironmentDescription, so MV_D3D9_ADAPTERS applies again if it is set.
  g_description = nullptr;
}

namespace {
// The description end-to-end runs give in MV_D3D9_ADAPTERS, read once; the default without it.
const RuntimeDescription& EnvironmentDescription() {
  // The lambda runs once, at first use, so changing the variable later in the process has no
  // effect.
  static const RuntimeDescription description = [] {
    // Parsing starts from the default description rather than from an empty one.
    RuntimeDescription d = DefaultRuntimeDescription();
    const char* text = std::getenv("MV_D3D9_ADAPTERS");
    std::string error;
    if (text && *text && !ParseRuntimeDescription(text, &d, &error)) {
      std::fprintf(stderr, "d3d9: MV_D3D9_ADAPTERS ignored: %s\n", error.c_str());
      // Starts over from the default, so that nothing the parser may have stored before it failed
      // remains in use.
      d = DefaultRuntimeDescription();
    }
    return d;
  }();
  return description;
}
}  // namespace

// Returns by value on purpose: the copy is complete before the lock is released, so the caller
// holds no reference into the shared object.
RuntimeDescription CurrentRuntimeDescription() {
  std::lock_guard<std::mutex> lock(g_descriptionMutex);
  return g_description ? *g_description : EnvironmentDescription();
}

// The hook supplies a window's size when CreateDevice gets a windowed back buffer with a zero
// width or height. Null removes it.
void SetWindowSizeHook(WindowSizeHook hook) { g_windowSizeHook.store(hook); }
WindowSizeHook GetWindowSizeHook() { return g_windowSizeHook.load(); }

// Builds the capabilities for both GetDeviceCaps and CreateDevice, so a device carries the same
// values the program was told. Zero in the description's devCaps or texture size fields means "use
// the built-in value". The device type is only recorded; it changes no other field.
D3DCAPS9 BuildCaps(const AdapterDescription& a, UINT ordinal, D3DDEVTYPE type) {
  D3DCAPS9 c;
  // Whatever isn't set below reads as unsupported. The volume texture fields stay 0, for example,
  // in line with CheckDeviceFormat, which refuses volume resources.
  std::memset(&c, 0, sizeof(c));
  c.DeviceType = type;
  c.AdapterOrdinal = ordinal;
  c.Caps2 = D3DCAPS2_DYNAMICTEXTURES | D3DCAPS2_CANMANAGERESOURCE;
  c.Caps3 = D3DCAPS3_COPY_TO_VIDMEM | D3DCAPS3_COPY_TO_SYSTEMMEM | D3DCAPS3_ALPHA_FULLSCREEN_FLIP_OR_DISCARD;
  c.PresentationIntervals = a.presentationIntervals;
  c.DevCaps = a.devCaps ? a.devCaps : kDefaultHalDevCaps;
  c.PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW |
                        D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_CLIPTLVERTS | D3DPMISCCAPS_BLENDOP |
                        D3DPMISCCAPS_SEPARATEALPHABLEND;
  c.RasterCaps = D3DPRASTERCAPS_DITHER | D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_FOGVERTEX | D3DPRASTERCAPS_FOGTABLE |
                 D3DPRASTERCAPS_MIPMAPLODBIAS | D3DPRASTERCAPS_SCISSORTEST | D3DPRASTERCAPS_DEPTHBIAS |
                 D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS;
  c.ZCmpCaps = c.AlphaCmpCaps = 0xFF;  // every D3DPCMPCAPS_*
  c.SrcBlendCaps = c.DestBlendCaps = 0x3FFF;  // every D3DPBLENDCAPS_*
  c.ShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_SPECULARGOURAUDRGB | D3DPSHADECAPS_ALPHAGOURAUDBLEND |
                D3DPSHADECAPS_FOGGOURAUD;
  // Any size: no POW2 or SQUAREONLY restriction.
  c.TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_PROJECTED |
                  D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_MIPMAP | D3DPTEXTURECAPS_MIPCUBEMAP;
  c.TextureFilterCaps = c.CubeTextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR |
                                                  D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR |
                                                  D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
  c.TextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP |
                         D3DPTADDRESSCAPS_BORDER | D3DPTADDRESSCAPS_INDEPENDENTUV | D3DPTADDRESSCAPS_MIRRORONCE;
  c.LineCaps = D3DLINECAPS_TEXTURE | D3DLINECAPS_ZTEST | D3DLINECAPS_BLEND | D3DLINECAPS_ALPHACMP;
  c.MaxTextureWidth = a.maxTextureWidth ? a.maxTextureWidth : kMaxTextureSize;
  c.MaxTextureHeight = a.maxTextureHeight ? a.maxTextureHeight : kMaxTextureSize;
  c.MaxTextureRepeat = 8192;
  c.MaxTextureAspectRatio = kMaxTextureSize;
  // 1 means no anisotropic filtering, which fits the filter flags above: they offer point and
  // linear only.
  c.MaxAnisotropy = 1;
  c.MaxVertexW = 1e10f;
  c.GuardBandLeft = c.GuardBandTop = -8192.0f;
  c.GuardBandRight = c.GuardBandBottom = 8192.0f;
  c.StencilCaps = 0x1FF;  // every D3DSTENCILCAPS_*, two-sided included
  // The low bits hold the number of texture coordinate sets, here 8, and the flag is combined with
  // that count.
  c.FVFCaps = 8 | D3DFVFCAPS_PSIZE;
  c.TextureOpCaps = 0x03FFFFFF;  // every D3DTEXOPCAPS_*
  c.MaxTextureBlendStages = kMaxTextureStages;
  c.MaxSimultaneousTextures = kMaxTextureStages;
  c.VertexProcessingCaps = D3DVTXPCAPS_TEXGEN | D3DVTXPCAPS_MATERIALSOURCE7 | D3DVTXPCAPS_DIRECTIONALLIGHTS |
                           D3DVTXPCAPS_POSITIONALLIGHTS | D3DVTXPCAPS_LOCALVIEWER;
  c.MaxActiveLights = kMaxActiveLights;
  c.MaxUserClipPlanes = kMaxClipPlanes;
  c.MaxVertexBlendMatrices = 4;
  // 0 tells programs that indexed vertex blending isn't available, although up to four matrices
  // can be blended.
  c.MaxVertexBlendMatrixIndex = 0;
  c.MaxPointSize = kMaxPointSize;
  c.MaxPrimitiveCount = kMaxPrimitiveCount;
  c.MaxVertexIndex = kMaxVertexIndex;
  c.MaxStreams = kMaxStreams;
  c.MaxStreamStride = kMaxStreamStride;
  c.VertexShaderVersion = a.vertexShaderVersion;
  c.MaxVertexShaderConst = kVertexShaderConstantsF;
  c.PixelShaderVersion = a.pixelShaderVersion;
  c.PixelShader1xMaxValue = 8.0f;
  c.DevCaps2 = D3DDEVCAPS2_STREAMOFFSET | D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES;
  // Each adapter forms a group of its own: it is its own master, at position 0 of 1.
  c.MasterAdapterOrdinal = ordinal;
  c.AdapterOrdinalInGroup = 0;
  c.NumberOfAdaptersInGroup = 1;
  c.DeclTypes = D3DDTCAPS_UBYTE4 | D3DDTCAPS_UBYTE4N | D3DDTCAPS_SHORT2N | D3DDTCAPS_SHORT4N;
  c.NumSimultaneousRTs = kMaxRenderTargets;
  c.StretchRectFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
                            D3DPTFILTERCAPS_MAGFLINEAR;
  c.VS20Caps.NumTemps = 12;
  c.PS20Caps.NumTemps = 12;
  c.PS20Caps.NumInstructionSlots = 96;
  c.MaxVShaderInstructionsExecuted = 65535;
  return c;
}

CDirect3D9::CDirect3D9(RuntimeDescription description) : TObject(nullptr), m_description(std::move(description)) {}

// The pointer leads into m_description and is valid as long as this object lives. An ordinal out
// of range gives null.
const AdapterDescription* CDirect3D9::Adapter(UINT ordinal) const {
  return ordinal < m_description.adapters.size() ? &m_description.adapters[ordinal] : nullptr;
}

// Separates two failures: an adapter that doesn't exist is an invalid call, while a device type
// the adapter doesn't offer is merely unavailable. Once this succeeds, callers dereference
// Adapter() without another null test.
HRESULT CDirect3D9::CheckAdapter(UINT adapter, D3DDEVTYPE type) const {
  const AdapterDescription* a = Adapter(adapter);
  if (!a) return D3DERR_INVALIDCALL;
  const bool offered = (type == D3DDEVTYPE_HAL && a->hal) || (type == D3DDEVTYPE_REF && a->ref) ||
                       (type == D3DDEVTYPE_SW && a->sw);
  return offered ? D3D_OK : D3DERR_NOTAVAILABLE;
}

UINT CDirect3D9::GetAdapterCount() { return static_cast<UINT>(m_description.adapters.size()); }

HRESULT CDirect3D9::GetAdapterIdentifier(UINT Adapter, DWORD, D3DADAPTER_IDENTIFIER9* id) {
  HRESULT hr;
  if (TakeCallFault("IDirect3D9::GetAdapterIdentifier", &hr)) return hr;
  const AdapterDescription* a = this->Adapter(Adapter);
  if (!a || !id) return D3DERR_INVALIDCALL;
  // The zeroed structure also ends the strings: each strncpy below copies at most size - 1
  // characters, so the last byte stays 0 even when a long name is cut.
  std::memset(id, 0, sizeof(*id));
  std::strncpy(id->Driver, a->driver.c_str(), sizeof(id->Driver) - 1);
  std::strncpy(id->Description, a->description.c_str(), sizeof(id->Description) - 1);
  std::strncpy(id->DeviceName, "\\\\.\\DISPLAY1", sizeof(id->DeviceName) - 1);
  // Index 11 is the digit of \\.\DISPLAY1. Adapter 0 gets '1' and adapter 8 gets '9'; the modulo
  // keeps it to one digit, so adapter 9 shows '1' again.
  id->DeviceName[11] = static_cast<char>('1' + (Adapter % 9));
  id->WHQLLevel = 1;
  return D3D_OK;
}

UINT CDirect3D9::GetAdapterModeCount(UINT Adapter, D3DFORMAT Format) {
  const AdapterDescription* a = this->Adapter(Adapter);
  // The return type has no room for an error code, so an unknown adapter simply has no modes.
  if (!a) return 0;
  UINT n = 0;
  for (const D3DDISPLAYMODE& m : a->modes)
    if (m.Format == Format) ++n;
  return n;
}

HRESULT CDirect3D9::EnumAdapterModes(UINT Adapter, D3DFORMAT Format, UINT Mode, D3DDISPLAYMODE* pMode) {
  const AdapterDescription* a = this->Adapter(Adapter);
  if (!a || !pMode) return D3DERR_INVALIDCALL;
  UINT n = 0;
  for (const D3DDISPLAYMODE& m : a->modes) {
    if (m.Format != Format) continue;
    // Mode counts matching modes only, not positions in the list. If the list holds X8R8G8B8,
    // R5G6B5, X8R8G8B8, then mode 1 of X8R8G8B8 is the third entry. An index past the last match
    // falls through to the error.
    if (n++ == Mode) {
      *pMode = m;
      return D3D_OK;
    }
  }
  return D3DERR_INVALIDCALL;
}

HRESULT CDirect3D9::GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) {
  HRESULT hr;
  if (TakeCallFault("IDirect3D9::GetAdapterDisplayMode", &hr)) return hr;
  const AdapterDescription* a = this->Adapter(Adapter);
  if (!a || !pMode) return D3DERR_INVALIDCALL;
  *pMode = a->desktop;
  return D3D_OK;
}

HRESULT CDirect3D9::CheckDeviceType(UINT Adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT backBuffer,
                                    BOOL windowed) {
  HRESULT hr = CheckAdapter(Adapter, type);
  if (FAILED(hr)) return hr;
  const AdapterDescription& a = *this->Adapter(Adapter);
  // A callback in the description replaces all the rules below, but the adapter and type have
  // already been checked. The other check methods follow the same order.
  if (a.checkDeviceType) return a.checkDeviceType(type, adapterFormat, backBuffer, windowed);
  if (!IsDisplayFormat(adapterFormat)) return D3DERR_NOTAVAILABLE;
  // Windowed devices show in the desktop's format; fullscreen ones need modes of theirs.
  if (windowed ? adapterFormat != a.desktop.Format : !ModeExists(a, adapterFormat)) return D3DERR_NOTAVAILABLE;
  // In a window, an unknown back-buffer format stands for the desktop's own; a full-screen device
  // has to name one.
  if (backBuffer == D3DFMT_UNKNOWN) return windowed ? D3D_OK : D3DERR_INVALIDCALL;
  // The back buffer may differ from the display only in having alpha. A8R8G8B8 passes on an
  // X8R8G8B8 display, while R5G6B5 doesn't, even if it is in the list.
  if (!Contains(a.backBufferFormats, backBuffer) || DisplayFormatOf(backBuffer) != adapterFormat)
    return D3DERR_NOTAVAILABLE;
  return D3D_OK;
}

HRESULT CDirect3D9::CheckDeviceFormat(UINT Adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                      D3DRESOURCETYPE rtype, D3DFORMAT format) {
  HRESULT hr = CheckAdapter(Adapter, type);
  if (FAILED(hr)) return hr;
  const AdapterDescription& a = *this->Adapter(Adapter);
  if (a.checkDeviceFormat) return a.checkDeviceFormat(type, adapterFormat, usage, rtype, format);
  // An adapter format that can't be displayed is an invalid call here, whereas CheckDeviceType
  // reports it as unavailable.
  if (!IsDisplayFormat(adapterFormat)) return D3DERR_INVALIDCALL;
  if (usage & (D3DUSAGE_QUERY_VERTEXTEXTURE | D3DUSAGE_DMAP | D3DUSAGE_QUERY_SRGBREAD | D3DUSAGE_QUERY_SRGBWRITE))
    return D3DERR_NOTAVAILABLE;
  // Buffers are settled before FindFormat, because vertex data and index formats are judged by the
  // resource type alone.
  if (rtype == D3DRTYPE_VERTEXBUFFER) return format == D3DFMT_VERTEXDATA ? D3D_OK : D3DERR_NOTAVAILABLE;
  if (rtype == D3DRTYPE_INDEXBUFFER)
    return format == D3DFMT_INDEX16 || format == D3DFMT_INDEX32 ? D3D_OK : D3DERR_NOTAVAILABLE;
  if (rtype == D3DRTYPE_VOLUME || rtype == D3DRTYPE_VOLUMETEXTURE) return D3DERR_NOTAVAILABLE;
  const FormatInfo* info = FindFormat(format);
  if (!info) return D3DERR_NOTAVAILABLE;
  // The format must be a depth format and also be listed for this adapter; cube textures are
  // refused in either case.
  if (usage & D3DUSAGE_DEPTHSTENCIL)
    return info->depth && Contains(a.depthFormats, format) && rtype != D3DRTYPE_CUBETEXTURE ? D3D_OK
                                                                                           : D3DERR_NOTAVAILABLE;
  // Reached only without D3DUSAGE_DEPTHSTENCIL, so a depth format passes only when that usage is
  // asked for.
  if (info->depth) return D3DERR_NOTAVAILABLE;
  if ((usage & D3DUSAGE_RENDERTARGET) && !info->renderTarget) return D3DERR_NOTAVAILABLE;
  if ((usage & D3DUSAGE_AUTOGENMIPMAP) && info->compressed) return D3DERR_NOTAVAILABLE;
  return D3D_OK;
}

HRESULT CDirect3D9::CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL windowed,
                                               D3DMULTISAMPLE_TYPE ms, DWORD* quality) {
  HRESULT hr = CheckAdapter(Adapter, type);
  if (FAILED(hr)) return hr;
  const AdapterDescription& a = *this->Adapter(Adapter);
  if (a.checkMultiSample) return a.checkMultiSample(type, format, windowed, ms, quality);
  // Values beyond the enumeration are an invalid call; valid types the adapter doesn't list fall
  // through to "not available" at the end.
  if (ms > D3DMULTISAMPLE_16_SAMPLES) return D3DERR_INVALIDCALL;
  const FormatInfo* info = FindFormat(format);
  if (!info || info->compressed) return D3DERR_NOTAVAILABLE;
  if (ms == D3DMULTISAMPLE_NONE) {
    // Quality is the number of levels, so the usable values run from 0 to one less. Without
    // multisampling there is one level, and only quality 0 is valid. When the built-in checks
    // fail, *quality isn't written.
    if (quality) *quality = 1;
    return D3D_OK;
  }
  for (const auto& entry : a.multiSample)
    if (entry.first == ms) {
      if (quality) *quality = entry.second;
      return D3D_OK;
    }
  return D3DERR_NOTAVAILABLE;
}

HRESULT CDirect3D9::CheckDepthStencilMatch(UINT Adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                           D3DFORMAT renderTarget, D3DFORMAT depthStencil) {
  HRESULT hr = CheckAdapter(Adapter, type);
  if (FAILED(hr)) return hr;
  const AdapterDescription& a = *this->Adapter(Adapter);
  if (a.checkDepthStencilMatch) return a.checkDepthStencilMatch(type, adapterFormat, renderTarget, depthStencil);
  const FormatInfo* rt = FindFormat(renderTarget);
  // Any depth format the adapter lists goes with any colour format that can be a render target;
  // their bit depths aren't compared. The adapter format matters only to the callback.
  if (!rt || !rt->renderTarget || !Contains(a.depthFormats, depthStencil)) return D3DERR_NOTAVAILABLE;
  return D3D_OK;
}

HRESULT CDirect3D9::GetDeviceCaps(UINT Adapter, D3DDEVTYPE type, D3DCAPS9* pCaps) {
  HRESULT hr;
  if (TakeCallFault("IDirect3D9::GetDeviceCaps", &hr)) return hr;
  // The pointer is tested before the adapter, so null is an invalid call even for a device type
  // that isn't offered.
  if (!pCaps) return D3DERR_INVALIDCALL;
  hr = CheckAdapter(Adapter, type);
  if (FAILED(hr)) return hr;
  *pCaps = BuildCaps(*this->Adapter(Adapter), Adapter, type);
  return D3D_OK;
}

// Validates everything on a copy of the parameters, fills in the values left open, and only then
// creates the device. The caller's structure is written only on success. Most refusals come back
// as D3DERR_INVALIDCALL, whatever the inner check returned.
HRESULT CDirect3D9::CreateDevice(UINT Adapter, D3DDEVTYPE type, HWND focus, DWORD flags,
                                 D3DPRESENT_PARAMETERS* pp, IDirect3DDevice9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  HRESULT hr;
  if (TakeCallFault("IDirect3D9::CreateDevice", &hr)) return hr;
  if (!pp) return D3DERR_INVALIDCALL;
  hr = CheckAdapter(Adapter, type);
  if (FAILED(hr)) return hr;
  const AdapterDescription& a = *this->Adapter(Adapter);
  DeviceCreation c;
  c.adapter = Adapter;
  c.type = type;
  c.focusWindow = focus;
  c.behaviorFlags = flags;
  c.caps = BuildCaps(a, Adapter, type);

  // Exactly one kind of vertex processing. A pure device is accepted with each of them (a
  // real runtime wants hardware processing for it), so fallbacks from hardware to mixed to
  // software can be observed. Tests refuse one kind through its fault name.
  const DWORD vp = flags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                            D3DCREATE_MIXED_VERTEXPROCESSING);
  const char* vpFault = nullptr;
  // Switching on all three bits together enforces the rule: none set, or two at once such as
  // software and hardware, matches no case and is refused.
  switch (vp) {
    case D3DCREATE_HARDWARE_VERTEXPROCESSING: vpFault = "IDirect3D9::CreateDevice:hardware"; break;
    case D3DCREATE_MIXED_VERTEXPROCESSING: vpFault = "IDirect3D9::CreateDevice:mixed"; break;
    case D3DCREATE_SOFTWARE_VERTEXPROCESSING: vpFault = "IDirect3D9::CreateDevice:software"; break;
    default: return D3DERR_INVALIDCALL;
  }
  if (TakeCallFault(vpFault, &hr)) return hr;
  // Software processing needs no capability. A description with its own nonzero devCaps replaces
  // the default flags entirely, so it must include this one to allow the other two kinds.
  if (vp != D3DCREATE_SOFTWARE_VERTEXPROCESSING && !(c.caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT))
    return D3DERR_INVALIDCALL;

  D3DPRESENT_PARAMETERS p = *pp;
  if (p.SwapEffect < D3DSWAPEFFECT_DISCARD || p.SwapEffect > D3DSWAPEFFECT_COPY) return D3DERR_INVALIDCALL;
  // Has to come before the copy test below: D3DSWAPEFFECT_COPY with a count of 0 becomes 1 and
  // passes.
  if (p.BackBufferCount == 0) p.BackBufferCount = 1;
  if (p.BackBufferCount > kMaxBackBuffers) return D3DERR_INVALIDCALL;
  if (p.SwapEffect == D3DSWAPEFFECT_COPY && p.BackBufferCount != 1) return D3DERR_INVALIDCALL;
  // A full-screen device needs a window from either argument; a windowed one is accepted without.
  if (!p.hDeviceWindow && !focus && !p.Windowed) return D3DERR_INVALIDCALL;
  D3DFORMAT adapterFormat;
  if (p.Windowed) {
    adapterFormat = a.desktop.Format;
    if (p.BackBufferFormat == D3DFMT_UNKNOWN) p.BackBufferFormat = adapterFormat;
    if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0) {
      // These values stand when no hook is installed or no window was given.
      UINT w = 640, h = 480;
      const WindowSizeHook hook = GetWindowSizeHook();
      const HWND window = p.hDeviceWindow ? p.hDeviceWindow : focus;
      if (hook && window) hook(window, &w, &h);
      // Each dimension is filled in separately, so a width of 0 with a height of 600 takes only
      // the width from the window. A window that reports 0 gives 1, because a back buffer can't be
      // empty.
      if (p.BackBufferWidth == 0) p.BackBufferWidth = w ? w : 1;
      if (p.BackBufferHeight == 0) p.BackBufferHeight = h ? h : 1;
    }
    if (p.FullScreen_RefreshRateInHz != 0) return D3DERR_INVALIDCALL;
    // Windowed swap chains present immediately or once per refresh.
    if (p.PresentationInterval != D3DPRESENT_INTERVAL_DEFAULT && p.PresentationInterval != D3DPRESENT_INTERVAL_ONE &&
        p.PresentationInterval != D3DPRESENT_INTERVAL_IMMEDIATE)
      return D3DERR_INVALIDCALL;
    c.displayMode = a.desktop;
  } else {
    // The mode list holds display formats, so alpha is dropped before the search: an A8R8G8B8 back
    // buffer at 1024x768 needs an X8R8G8B8 mode of that size.
    adapterFormat = DisplayFormatOf(p.BackBufferFormat);
    bool found = false;
    // The first match wins. A refresh rate of 0 accepts any rate and so takes the earliest mode
    // listed with the right size and format.
    for (const D3DDISPLAYMODE& m : a.modes)
      if (m.Format == adapterFormat && m.Width == p.BackBufferWidth && m.Height == p.BackBufferHeight &&
          (p.FullScreen_RefreshRateInHz == 0 || p.FullScreen_RefreshRateInHz == m.RefreshRate)) {
        c.displayMode = m;
        found = true;
        break;
      }
    if (!found) return D3DERR_INVALIDCALL;
    // D3DPRESENT_INTERVAL_DEFAULT is 0 and would never pass the bit test, so it is let through
    // separately.
    if (p.PresentationInterval != D3DPRESENT_INTERVAL_DEFAULT && !(p.PresentationInterval & c.caps.PresentationIntervals))
      return D3DERR_INVALIDCALL;
  }
  if (p.BackBufferWidth > kMaxTextureSize * 2 || p.BackBufferHeight > kMaxTextureSize * 2) return D3DERR_INVALIDCALL;
  // Runs after the format has been filled in, so an unknown windowed format is checked as the
  // desktop's.
  hr = CheckDeviceType(Adapter, type, adapterFormat, p.BackBufferFormat, p.Windowed);
  if (FAILED(hr)) return D3DERR_INVALIDCALL;
  // Starts at 0, so if a callback succeeds without writing a level count, the comparison below
  // refuses every quality.
  DWORD quality = 0;
  if (FAILED(CheckDeviceMultiSampleType(Adapter, type, p.BackBufferFormat, p.Windowed, p.MultiSampleType, &quality)) ||
      p.MultiSampleQuality >= quality)
    return D3DERR_INVALIDCALL;
  // Multisampling requires the discard swap effect and a back buffer that can't be locked.
  if (p.MultiSampleType != D3DMULTISAMPLE_NONE &&
      (p.SwapEffect != D3DSWAPEFFECT_DISCARD || (p.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER)))
    return D3DERR_INVALIDCALL;
  // The depth format has to be usable as a depth surface and also match the back buffer. When no
  // automatic depth buffer is requested, the format field is ignored.
  if (p.EnableAutoDepthStencil &&
      (FAILED(CheckDeviceFormat(Adapter, type, adapterFormat, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                p.AutoDepthStencilFormat)) ||
       FAILED(CheckDepthStencilMatch(Adapter, type, adapterFormat, p.BackBufferFormat, p.AutoDepthStencilFormat))))
    return D3DERR_INVALIDCALL;

  c.present = p;
  CDirect3DDevice9* device = nullptr;
  hr = CDirect3DDevice9::Create(this, c, &device);
  // *out is still null here, and the caller's parameters are unchanged.
  if (FAILED(hr)) return hr;
  // A full-screen device shows its window over the whole display, whether the program
  // showed it or not.
  if (!p.Windowed) win32::ShowFullScreen(p.hDeviceWindow ? p.hDeviceWindow : focus);
  // Direct3D 9 writes back the values it chose (back-buffer count, size, format).
  *pp = p;
  *out = device;
  return D3D_OK;
}

}  // namespace d3d9
}  // namespace platform

extern "C" IDirect3D9* WINAPI Direct3DCreate9(UINT SDKVersion) {
  using namespace platform::d3d9;
  HRESULT hr;
  if (SDKVersion != D3D_SDK_VERSION) return nullptr;
  // The result code is dropped because this function can report failure only as null.
  if (TakeCallFault("Direct3DCreate9", &hr)) return nullptr;
  // Copying the description and creating the object can both run out of memory. The exception must
  // not leave a C entry point, so it becomes the null a caller already has to expect.
  try {
    return new CDirect3D9(CurrentRuntimeDescription());
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
