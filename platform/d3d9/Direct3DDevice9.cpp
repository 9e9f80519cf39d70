/*
 * Builds and tears down the software device, and carries out its object creation, render target
 * and depth binding, scene and query calls. Create makes a DeviceLink shared by the device and the
 * objects it creates, then CreateSwapChain allocates the back buffers and the optional depth
 * surface and binds them. API methods mostly follow one order: take the CallGuard, log the
 * arguments, clear the output pointer, let an armed test fault answer, validate, then act.
 * Bindings live in m_state, while limits and caps come from m_creation, which is fixed at
 * creation. On destruction the link's children are detached, so they can outlive the device.
 */
#include "platform/d3d9/Direct3DDevice9.h"

#include <new>

#include "platform/common/HooksState.h"
#include "platform/d3d9/Buffers.h"
#include "platform/d3d9/DeviceCalls.h"
#include "platform/d3d9/Direct3D9.h"
#include "platform/d3d9/Surface.h"
#include "platform/d3d9/Texture.h"
#include "platform/d3d9/Shader.h"
#include "platform/d3d9/VertexDeclaration.h"

namespace platform {
namespace d3d9 {

namespace {
// Process-wide and not per device: one switch covers every device, and it is atomic so it can be
// flipped from another thread.
std::atomic<bool> g_recording{false};

// Builds the key under which a fault is looked up, so "BeginScene" becomes
// "IDirect3DDevice9::BeginScene". It allocates a string, which is why the callers test the
// anyFault flag first.
std::string FaultName(const char* method) { return std::string("IDirect3DDevice9::") + method; }
}  // namespace

void SetRecording(bool on) { g_recording.store(on); }
// A relaxed load is enough for the flag itself, but it orders no other memory. Data published
// together with the switch needs its own synchronization.
bool Recording() { return g_recording.load(std::memory_order_relaxed); }

// Every device call asks: with no fault armed (any run but a test's) no name is made.
bool CDirect3DDevice9::Fault(const char* method, HRESULT* hr) {
  // The acquire load pairs with a release store of the flag, so a thread that sees it set can also
  // see what was written before that store. When this returns false without a lookup, hr is left
  // unwritten, so callers read hr only after true.
  if (!platform::detail::State().anyFault.load(std::memory_order_acquire)) return false;
  return TakeCallFault(FaultName(method).c_str(), hr);
}

// Variant for calls that are told apart by an index as well as by name. It has the same early exit
// and the same rule that hr counts only when the result is true.
bool CDirect3DDevice9::Fault(const char* method, long index, HRESULT* hr) {
  if (!platform::detail::State().anyFault.load(std::memory_order_acquire)) return false;
  return TakeIndexedFault(FaultName(method).c_str(), index, hr);
}

// The base gets a null link, unlike the child objects, which are created with m_link. The device
// therefore does its own teardown in Release and the destructor. No surfaces exist yet at this
// point; CreateSwapChain adds them.
CDirect3DDevice9::CDirect3DDevice9(std::shared_ptr<DeviceLink> link, CDirect3D9* runtime,
                                   const DeviceCreation& creation)
    : TObject(nullptr), m_link(std::move(link)), m_runtime(runtime), m_creation(creation) {
  // Keeps the runtime alive for as long as the device, since GetDirect3D and the multisample
  // checks use it later. The destructor gives this reference back.
  m_runtime->AddRef();
  // Reset has to come before CreateSwapChain binds the first target and depth surface, or it would
  // act on a state that already holds bindings. It only learns whether an automatic depth buffer
  // was requested.
  m_state.Reset(creation.present.EnableAutoDepthStencil != FALSE);
}

// Two-step construction: the constructor cannot return an HRESULT, so the parts that can fail with
// one run afterwards in CreateSwapChain. The output pointer is written only on success and stays
// untouched on failure.
HRESULT CDirect3DDevice9::Create(CDirect3D9* runtime, const DeviceCreation& creation, CDirect3DDevice9** out) {
  std::shared_ptr<DeviceLink> link;
  CDirect3DDevice9* device = nullptr;
  try {
    link = std::make_shared<DeviceLink>();
    device = new CDirect3DDevice9(link, runtime, creation);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // The link must point back at the device and know the threading mode before CreateSwapChain,
  // because the surfaces made there receive this link.
  link->device = device;
  link->multithreaded = (creation.behaviorFlags & D3DCREATE_MULTITHREADED) != 0;
  const HRESULT hr = device->CreateSwapChain();
  if (FAILED(hr)) {
    // Dropping the device's first reference runs the destructor, which releases whatever back
    // buffers were made before the failure and the reference on the runtime.
    device->Release();
    return hr;
  }
  *out = device;
  return D3D_OK;
}

// Allocates the implicit surfaces from the present parameters and makes them current. On failure
// it returns at once and leaves the surfaces made so far in the members, where the destructor
// finds them, so no cleanup is needed here.
HRESULT CDirect3DDevice9::CreateSwapChain() {
  const D3DPRESENT_PARAMETERS& p = m_creation.present;
  SurfaceDesc bb;
  bb.format = p.BackBufferFormat;
  bb.usage = D3DUSAGE_RENDERTARGET;
  bb.pool = D3DPOOL_DEFAULT;
  bb.multiSample = p.MultiSampleType;
  bb.multiSampleQuality = p.MultiSampleQuality;
  bb.width = p.BackBufferWidth;
  bb.height = p.BackBufferHeight;
  bb.lockable = (p.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0;
  HRESULT hr;
  for (UINT i = 0; i < p.BackBufferCount; ++i) {
    // hr is read only when Create returns null. Each surface comes with one reference, which
    // m_backBuffers owns until the destructor releases it.
    CDirect3DSurface9* s = CDirect3DSurface9::Create(m_link, bb, nullptr, &hr);
    if (!s) return hr;
    m_backBuffers.push_back(s);
  }
  if (p.EnableAutoDepthStencil) {
    // Copying the back-buffer description gives the depth surface the same size, pool and
    // multisample settings, which Direct3D 9 needs to use the two together. Only format, usage and
    // lockability differ.
    SurfaceDesc ds = bb;
    ds.format = p.AutoDepthStencilFormat;
    ds.usage = D3DUSAGE_DEPTHSTENCIL;
    // The present flag for lockable back buffers does not carry over to depth; the format alone
    // decides.
    ds.lockable = ds.format == D3DFMT_D16_LOCKABLE;
    m_autoDepth = CDirect3DSurface9::Create(m_link, ds, nullptr, &hr);
    if (!m_autoDepth) return hr;
  }
  // A new device starts with back buffer 0 as target 0, the automatic depth surface if there is
  // one, and a viewport over the whole target. An application can draw without setting any of
  // them.
  m_state.BindRenderTarget(0, m_backBuffers[0]);
  m_state.BindDepthStencil(m_autoDepth);
  FullViewport(m_backBuffers[0]);
  return D3D_OK;
}

// Teardown order matters: the bindings go first, then the device's own surface references, then
// the link to the surviving children, and the runtime last.
CDirect3DDevice9::~CDirect3DDevice9() {
  m_state.ReleaseBindings();
  for (CDirect3DSurface9* s : m_backBuffers) s->Release();
  if (m_autoDepth) m_autoDepth->Release();
  {
    // Objects still referenced elsewhere outlive the device on their own memory.
    std::lock_guard<std::mutex> lock(m_link->mutex);
    // Detach and the clearing of the back pointer happen under one lock, so a thread that takes
    // the link's mutex sees either the live device with its children or neither. The inner block
    // ends the lock before the runtime is released.
    for (CObjectCore* child : m_link->children) child->Detach();
    m_link->children.clear();
    m_link->device = nullptr;
  }
  m_runtime->Release();
}

ULONG CDirect3DDevice9::Release() {
  // The new count is kept in a local because m_refs no longer exists after delete this. The last
  // release returns 0.
  const ULONG n = --m_refs;
  if (n == 0) delete this;
  return n;
}

// Empties the call log and the recorded draws together with their byte total, so the total keeps
// matching the list. The guard keeps this apart from a device call on another thread when the
// device is multithreaded.
void CDirect3DDevice9::ClearRecords() {
  CallGuard guard(m_link.get());
  m_callLog.clear();
  m_draws.clear();
  m_drawBytes = 0;
}

// Returns a borrowed pointer without adding a reference; GetBackBuffer is the counted variant.
// With two back buffers, index 2 gives null.
CDirect3DSurface9* CDirect3DDevice9::BackBuffer(UINT index) const {
  return index < m_backBuffers.size() ? m_backBuffers[index] : nullptr;
}

void CDirect3DDevice9::FullViewport(CDirect3DSurface9* target) {
  // Depth covers the full 0 to 1 range. The scissor right and bottom edges are exclusive, so a
  // 640x480 target gives the rectangle 0, 0, 640, 480.
  D3DVIEWPORT9 vp = {0, 0, target->Width(), target->Height(), 0.0f, 1.0f};
  m_state.SetViewport(vp);
  m_state.SetScissor(RECT{0, 0, LONG(target->Width()), LONG(target->Height())});
}

// The device is never lost on its own: the answer is D3D_OK unless a test has armed a fault, which
// is how loss handling can be exercised.
HRESULT CDirect3DDevice9::TestCooperativeLevel() {
  CallGuard guard(m_link.get());
  HRESULT hr;
  if (Fault("TestCooperativeLevel", &hr)) return hr;
  return D3D_OK;
}

// A constant 256 MB (268435456 bytes) that does not shrink as textures are created.
UINT CDirect3DDevice9::GetAvailableTextureMem() { return 256u << 20; }

HRESULT CDirect3DDevice9::GetDirect3D(IDirect3D9** pp) {
  if (!pp) return D3DERR_INVALIDCALL;
  // The caller receives its own reference and has to release it, as with the other getters that
  // return an interface.
  m_runtime->AddRef();
  *pp = m_runtime;
  return D3D_OK;
}

HRESULT CDirect3DDevice9::GetDeviceCaps(D3DCAPS9* pCaps) {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  Log("GetDeviceCaps");
  HRESULT hr;
  if (Fault("GetDeviceCaps", &hr)) return hr;
  if (!pCaps) return D3DERR_INVALIDCALL;
  *pCaps = m_creation.caps;
  return D3D_OK;
}

// Placeholder
HRESULT CDirect3DDevice9::GetDisplayMode(UINT iSwapChain, D3DDISPLAYMODE* pMode) {
  if (iSwapChain != 0 || !pMode) return D3DERR_INVALIDCALL;
  *pMode = m_creation.displayMode;
  return D3D_OK;
}

HRESULT CDirect3DDevice9::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* p) {
  if (!p) return D3DERR_INVALIDCALL;
  p->AdapterOrdinal = m_creation.adapter;
  p->DeviceType = m_creation.type;
  p->hFocusWindow = m_creation.focusWindow;
  p->BehaviorFlags = m_creation.behaviorFlags;
  return D3D_OK;
}

HRESULT CDirect3DDevice9::GetBackBuffer(UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE Type,
                                        IDirect3DSurface9** pp) {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  // Logging comes before the checks, so calls that are then rejected or answered by a fault have
  // been passed to the log as well.
  Log("GetBackBuffer", iSwapChain, iBackBuffer, Type);
  if (!pp) return D3DERR_INVALIDCALL;
  *pp = nullptr;
  HRESULT hr;
  if (Fault("GetBackBuffer", &hr)) return hr;
  // There is a single swap chain, number 0, and no stereo, so only the mono type is accepted. The
  // output was cleared earlier and stays null on this path.
  if (iSwapChain != 0 || iBackBuffer >= m_backBuffers.size() || Type != D3DBACKBUFFER_TYPE_MONO)
    return D3DERR_INVALIDCALL;
  m_backBuffers[iBackBuffer]->AddRef();
  *pp = m_backBuffers[iBackBuffer];
  return D3D_OK;
}

// Validates the request against the format table and the caps, then hands a TextureDesc to the
// texture class. The output is cleared before the first check that can fail after it, so a failed
// call leaves null behind.
HRESULT CDirect3DDevice9::CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format,
                                        D3DPOOL Pool, IDirect3DTexture9** pp, HANDLE* pSharedHandle) {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  Log("CreateTexture", Width, Height, Levels, Usage, FormatName(Format), Pool);
  if (!pp) return D3DERR_INVALIDCALL;
  *pp = nullptr;
  HRESULT hr;
  if (Fault("CreateTexture", &hr)) return hr;
  const FormatInfo* info = FindFormat(Format);
  // The size limits are the caps stored at creation, so an adapter description with a smaller
  // maximum takes effect here. Levels 0 passes and reaches Create unchanged. Shared handles are
  // not offered.
  if (pSharedHandle || !info || Width == 0 || Height == 0 || Width > m_creation.caps.MaxTextureWidth ||
      Height > m_creation.caps.MaxTextureHeight || Levels > FullChainLevels(Width, Height) || Pool > D3DPOOL_SCRATCH)
    return D3DERR_INVALIDCALL;
  // Compressed formats are stored in 4x4 blocks, so the top level must be a multiple of 4 each
  // way: 8 passes, 6 fails because 6 & 3 is 2.
  if (info->compressed && ((Width & 3) || (Height & 3))) return D3DERR_INVALIDCALL;
  // Targets and depth textures live in the default pool; managed textures are not dynamic.
  if ((Usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) && Pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
  if ((Usage & D3DUSAGE_DYNAMIC) && Pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
  if ((Usage & D3DUSAGE_RENDERTARGET) && !info->renderTarget) return D3DERR_INVALIDCALL;
  // Depth format and depth usage must come together. A D16 texture without the usage fails, and so
  // does a colour format with it.
  if (info->depth != ((Usage & D3DUSAGE_DEPTHSTENCIL) != 0)) return D3DERR_INVALIDCALL;
  TextureDesc d;
  d.width = Width;
  d.height = Height;
  // Direct3D 9 shows a texture with generated mipmaps as one level.
  if ((Usage & D3DUSAGE_AUTOGENMIPMAP) && Levels > 1) return D3DERR_INVALIDCALL;
  // With generated mipmaps both 0 and 1 requested levels become 1; otherwise the request is kept,
  // including 0.
  d.levels = (Usage & D3DUSAGE_AUTOGENMIPMAP) ? 1 : Levels;
  d.usage = Usage;
  d.format = Format;
  d.pool = Pool;
  CDirect3DTexture9* t = nullptr;
  hr = CDirect3DTexture9::Create(m_link, d, &t);
  if (FAILED(hr)) return hr;
  *pp = t;
  return D3D_OK;
}

HRESULT CDirect3DDevice9::CreateCubeTexture(UINT Edge, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                            IDirect3DCubeTexture9** pp, HANDLE* pSharedHandle) {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  Log("CreateCubeTexture", Edge, Levels, Usage, FormatName(Format), Pool);
  if (!pp) return D3DERR_INVALIDCALL;
  *pp = nullptr;
  HRESULT hr;
  if (Fault("CreateCubeTexture", &hr)) return hr;
  const FormatInfo* info = FindFormat(Format);
  // Depth formats are refused here and depth usage is refused below, so no depth cube texture can
  // be made. The single edge is compared with the width limit only, as there is no separate cube
  // limit.
  if (pSharedHandle || !info || info->depth || Edge == 0 || Edge > m_creation.caps.MaxTextureWidth ||
      Levels > FullChainLevels(Edge, Edge) || Pool > D3DPOOL_SCRATCH)
    return D3DERR_INVALIDCALL;
  if (info->compressed && (Edge & 3)) return D3DERR_INVALIDCALL;
  if ((Usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) && Pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
  if ((Usage & D3DUSAGE_DYNAMIC) && Pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
  if ((Usage & D3DUSAGE_RENDERTARGET) && !info->renderTarget) return D3DERR_INVALIDCALL;
  if (Usage & D3DUSAGE_DEPTHSTENCIL) return D3DERR_INVALIDCALL;
  TextureDesc d;
  if ((Usage & D3DUSAGE_AUTOGENMIPMAP) && Levels > 1) return D3DERR_INVALIDCALL;
  d.width = d.height = Edge;
  d.levels = (Usage & D3DUSAGE_AUTOGENMIPMAP) ? 1 : Levels;
  d.usage = Usage;
  d.format = Format;
  d.pool = Pool;
  CDirect3DCubeTexture9* t = nullptr;
  hr = CDirect3DCubeTexture9::Create(m_link, d, &t);
  if (FAILED(hr)) return hr;
  *pp = t;
  return D3D_OK;
}

HRESULT CDirect3DDevice9::CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                                             IDirect3DVertexBuffer9** pp, HANDLE* pSharedHandle) {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  Log("CreateVertexBuffer", Length, Usage, FVF, Pool);
  if (!pp) return D3DERR_INVALIDCALL;
  *pp = nullptr;
  HRESULT hr;
  if (Fault("CreateVertexBuffer", &hr)) return hr;
  // A zero length fails as in Direct3D 9; so does a length below one vertex of the FVF.
  if (pSharedHandle || Length == 0 || Pool > D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
  // FVF 0 means the buffer has no fixed layout and skips this test. Otherwise the code must
  // describe a valid layout; the null argument asks only for that verdict. For example, position
  // plus diffuse takes 12 + 4 = 16 bytes, so a length of 15 fails.
  if (FVF && (!DeclarationFromFVF(FVF, nullptr) || Length < FVFVertexSize(FVF))) return D3DERR_INVALIDCALL;
  // Target and depth usages make no sense for a buffer, and a managed buffer may not be dynamic,
  // the same rule as for textures.
  if ((Usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) || ((Usage & D3DUSAGE_DYNAMIC) && Pool == D3DPOOL_MANAGED))
    return D3DERR_INVALIDCALL;
  CDirect3DVertexBuffer9* b = nullptr;
  hr = CDirect3DVertexBuffer9::Create(m_link, Length, Usage, FVF, Pool, &b);
  if (FAILED(hr)) return hr;
  *pp = b;
  return D3D_OK;
}

HRESULT CDirect3DDevice9::CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                            IDirect3DIndexBuffer9** pp, HANDLE* pSharedHandle) {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  Log("CreateIndexBuffer", Length, Usage, FormatName(Format), Pool);
  if (!pp) return D3DERR_INVALIDCALL;
  *pp = nullptr;
  HRESULT hr;
  if (Fault("CreateIndexBuffer", &hr)) return hr;
  if (pSharedHandle || Pool > D3DPOOL_SYSTEMMEM || (Format != D3DFMT_INDEX16 && Format != D3DFMT_INDEX32))
    return D3DERR_INVALIDCALL;
  // The buffer must hold at least one index. A length of 3 is enough for 16-bit indices but not
  // for 32-bit ones, and 0 fails for both.
  if (Length < (Format == D3DFMT_INDEX32 ? 4u : 2u)) return D3DERR_INVALIDCALL;
  if ((Usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) || ((Usage & D3DUSAGE_DYNAMIC) && Pool == D3DPOOL_MANAGED))
    return D3DERR_INVALIDCALL;
  CDirect3DIndexBuffer9* b = nullptr;
  hr = CDirect3DIndexBuffer9::Create(m_link, Length, Usage, Format, Pool, &b);
  if (FAILED(hr)) return hr;
  *pp = b;
  return D3D_OK;
}

// Common last step of the three standalone surface calls. It takes no guard and does not clear the
// output, so the caller must have done both. The reference from Create passes to the application.
HRESULT CDirect3DDevice9::CreateSurface(const SurfaceDesc& desc, IDirect3DSurface9** out) {
  HRESULT hr;
  CDirect3DSurface9* s = CDirect3DSurface9::Create(m_link, desc, nullptr, &hr);
  if (!s) return hr;
  *out = s;
  return D3D_OK;
}

HRESULT CDirect3DDevice9::CreateRenderTarget(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE ms,
                                             DWORD quality, BOOL Lockable, IDirect3DSurface9** pp,
                                             HANDLE* pSharedHandle) {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  Log("CreateRenderTarget", Width, Height, FormatName(Format), ms, quality, Lockable);
  if (!pp) return D3DERR_INVALIDCALL;
  *pp = nullptr;
  HRESULT hr;
  if (Fault("CreateRenderTarget", &hr)) return hr;
  const FormatInfo* info = FindFormat(Format);
  DWORD levels = 0;
  // Standalone surfaces may be up to twice kMaxTextureSize, independent of the texture caps. The
  // order of the tests matters: levels is filled by the multisample query, and quality is compared
  // only if that query succeeded. Quality counts from 0, so one level allows only quality 0. A
  // multisampled target cannot be lockable.
  if (pSharedHandle || !info || !info->renderTarget || Width == 0 || Height == 0 || Width > 2 * kMaxTextureSize ||
      Height > 2 * kMaxTextureSize ||
      FAILED(m_runtime->CheckDeviceMultiSampleType(m_creation.adapter, m_creation.type, Format, TRUE, ms, &levels)) ||
      quality >= levels || (Lockable && ms != D3DMULTISAMPLE_NONE))
    return D3DERR_INVALIDCALL;
  SurfaceDesc d;
  d.format = Format;
  d.usage = D3DUSAGE_RENDERTARGET;
  d.pool = D3DPOOL_DEFAULT;
  d.multiSample = ms;
  d.multiSampleQuality = quality;
  d.width = Width;
  d.height = Height;
  d.lockable = Lockable != FALSE;
  return CreateSurface(d, pp);
}

HRESULT CDirect3DDevice9::CreateDepthStencilSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE ms,
                                                    DWORD quality, BOOL Discard, IDirect3DSurface9** pp,
                                                    HANDLE* pSharedHandle) {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  Log("CreateDepthStencilSurface", Width, Height, FormatName(Format), ms, quality, Discard);
  if (!pp) return D3DERR_INVALIDCALL;
  *pp = nullptr;
  HRESULT hr;
  if (Fault("CreateDepthStencilSurface", &hr)) return hr;
  const FormatInfo* info = FindFormat(Format);
  DWORD levels = 0;
  // Same size and multisample rules as for a render target, but the format must be a depth format.
  if (pSharedHandle || !info || !info->depth || Width == 0 || Height == 0 || Width > 2 * kMaxTextureSize ||
      Height > 2 * kMaxTextureSize ||
      FAILED(m_runtime->CheckDeviceMultiSampleType(m_creation.adapter, m_creation.type, Format, TRUE, ms, &levels)) ||
      quality >= levels)
    return D3DERR_INVALIDCALL;
  SurfaceDesc d;
  d.format = Format;
  d.usage = D3DUSAGE_DEPTHSTENCIL;
  d.pool = D3DPOOL_DEFAULT;
  d.multiSample = ms;
  d.multiSampleQuality = quality;
  d.width = Width;
  d.height = Height;
  // This call has no lockable argument, so the format decides, as for the automatic depth surface.
  d.lockable = Format == D3DFMT_D16_LOCKABLE;
  return CreateSurface(d, pp);
}

HRESULT CDirect3DDevice9::CreateOffscreenPlainSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool,
                                                      IDirect3DSurface9** pp, HANDLE* pSharedHandle) {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  Log("CreateOffscreenPlainSurface", Width, Height, FormatName(Format), Pool);
  if (!pp) return D3DERR_INVALIDCALL;
  *pp = nullptr;
  HRESULT hr;
  if (Fault("CreateOffscreenPlainSurface", &hr)) return hr;
  const FormatInfo* info = FindFormat(Format);
  // Default, system memory and scratch pools are accepted, managed is not. Depth formats are
  // refused because these surfaces are plain pixel storage.
  if (pSharedHandle || !info || info->depth || Width == 0 || Height == 0 || Width > 2 * kMaxTextureSize ||
      Height > 2 * kMaxTextureSize || Pool == D3DPOOL_MANAGED || Pool > D3DPOOL_SCRATCH)
    return D3DERR_INVALIDCALL;
  SurfaceDesc d;
  d.format = Format;
  d.pool = Pool;
  d.width = Width;
  d.height = Height;
  // Offscreen plain surfaces can be locked in every accepted pool. Usage and multisampling keep
  // the defaults of SurfaceDesc.
  d.lockable = true;
  return CreateSurface(d, pp);
}

HRESULT CDirect3DDevice9::SetRenderTarget(DWORD index, IDirect3DSurface9* pRenderTarget) {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  Log("SetRenderTarget", index, pRenderTarget);
  HRESULT hr;
  if (Fault("SetRenderTarget", &hr)) return hr;
  if (index >= kMaxRenderTargets) return D3DERR_INVALIDCALL;
  CDirect3DSurface9* s = Own<CDirect3DSurface9>(pRenderTarget);
  // Nothing has been bound before this check, so a rejected surface leaves the current target and
  // viewport in place.
  if (!s || !s->IsRenderTarget()) return D3DERR_INVALIDCALL;
  m_state.BindRenderTarget(index, s);
  // Direct3D 9: setting target 0 resets the viewport and the scissor rectangle to it.
  FullViewport(s);
  return D3D_OK;
}

// An empty slot returns D3DERR_NOTFOUND with a null output, while a bad index returns before the
// output is written.
HRESULT CDirect3DDevice9::GetRenderTarget(DWORD index, IDirect3DSurface9** pp) {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  if (!pp || index >= kMaxRenderTargets) return D3DERR_INVALIDCALL;
  *pp = m_state.renderTargets[index];
  if (!*pp) return D3DERR_NOTFOUND;
  (*pp)->AddRef();
  return D3D_OK;
}

HRESULT CDirect3DDevice9::SetDepthStencilSurface(IDirect3DSurface9* pNewZStencil) {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  Log("SetDepthStencilSurface", pNewZStencil);
  HRESULT hr;
  if (Fault("SetDepthStencilSurface", &hr)) return hr;
  // A null argument is valid and unbinds the depth surface: s stays null and is passed on. Only a
  // non-null argument has to prove that it is a depth surface.
  CDirect3DSurface9* s = nullptr;
  if (pNewZStencil) {
    s = Own<CDirect3DSurface9>(pNewZStencil);
    if (!s || !s->IsDepthStencil()) return D3DERR_INVALIDCALL;
  }
  m_state.BindDepthStencil(s);
  return D3D_OK;
}

HRESULT CDirect3DDevice9::GetDepthStencilSurface(IDirect3DSurface9** pp) {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  Log("GetDepthStencilSurface");
  if (!pp) return D3DERR_INVALIDCALL;
  *pp = nullptr;
  HRESULT hr;
  if (Fault("GetDepthStencilSurface", &hr)) return hr;
  *pp = m_state.depthStencil;
  // Having no depth surface bound is reported as not found rather than as a bad call, which lets a
  // caller tell the two apart.
  if (!*pp) return D3DERR_NOTFOUND;
  (*pp)->AddRef();
  return D3D_OK;
}

HRESULT CDirect3DDevice9::BeginScene() {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  Log("BeginScene");
  HRESULT hr;
  if (Fault("BeginScene", &hr)) return hr;
  // Scenes do not nest: a second BeginScene fails and the first scene stays open. An injected
  // fault returns before this point, so it leaves m_inScene unchanged.
  if (m_inScene) return D3DERR_INVALIDCALL;
  m_inScene = true;
  return D3D_OK;
}

HRESULT CDirect3DDevice9::EndScene() {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  Log("EndScene");
  HRESULT hr;
  if (Fault("EndScene", &hr)) return hr;
  // Mirror of BeginScene: it fails without an open scene, and after an injected fault the scene is
  // still open and can be ended by a later call.
  if (!m_inScene) return D3DERR_INVALIDCALL;
  m_inScene = false;
  return D3D_OK;
}

HRESULT CDirect3DDevice9::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                                  IDirect3DVertexDeclaration9** pp) {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  Log("CreateVertexDeclaration", elements);
  if (!pp) return D3DERR_INVALIDCALL;
  *pp = nullptr;
  HRESULT hr;
  if (Fault("CreateVertexDeclaration", &hr)) return hr;
  CDirect3DVertexDeclaration9* d = nullptr;
  // The element list is not checked here; Create judges it, and its HRESULT goes back to the
  // application unchanged.
  hr = CDirect3DVertexDeclaration9::Create(m_link, elements, &d);
  if (FAILED(hr)) return hr;
  *pp = d;
  return D3D_OK;
}

HRESULT CDirect3DDevice9::CreateVertexShader(const DWORD* pFunction, IDirect3DVertexShader9** pp) {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  Log("CreateVertexShader", pFunction);
  if (!pp) return D3DERR_INVALIDCALL;
  *pp = nullptr;
  HRESULT hr;
  if (Fault("CreateVertexShader", &hr)) return hr;
  CDirect3DVertexShader9* s = nullptr;
  // The text is local and dropped on return; the application sees only the HRESULT, since the
  // Direct3D 9 call has no way to return a message.
  std::string error;
  hr = CDirect3DVertexShader9::Create(m_link, pFunction, &s, &error);
  if (FAILED(hr)) return hr;
  *pp = s;
  return D3D_OK;
}

HRESULT CDirect3DDevice9::CreatePixelShader(const DWORD* pFunction, IDirect3DPixelShader9** pp) {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  Log("CreatePixelShader", pFunction);
  if (!pp) return D3DERR_INVALIDCALL;
  *pp = nullptr;
  HRESULT hr;
  if (Fault("CreatePixelShader", &hr)) return hr;
  CDirect3DPixelShader9* s = nullptr;
  std::string error;
  // Works like CreateVertexShader: the shader class judges the token stream, and the output stays
  // null unless it succeeds.
  hr = CDirect3DPixelShader9::Create(m_link, pFunction, &s, &error);
  if (FAILED(hr)) return hr;
  *pp = s;
  return D3D_OK;
}

}  // namespace d3d9
}  // namespace platform
