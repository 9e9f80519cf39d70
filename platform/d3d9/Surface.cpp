/*
 * Holds the pixels of one surface in memory and gives out pointers into them, one lock at a time.
 * Create checks the descriptor and allocates; LockRect and UnlockRect settle pending drawing
 * through a CallGuard, then leave the locked flag and the address arithmetic to LockChecked and
 * UnlockChecked. Textures call those two directly, so a level has one lock state whichever
 * interface locked it. A surface with a container counts its references on that texture.
 */
#include "platform/d3d9/Surface.h"

#include <new>

namespace platform {
namespace d3d9 {

CDirect3DSurface9* CDirect3DSurface9::Create(std::shared_ptr<DeviceLink> link, const SurfaceDesc& desc,
                                             IDirect3DBaseTexture9* container, HRESULT* hr) {
  const FormatInfo* info = FindFormat(desc.format);
  if (!info || desc.width == 0 || desc.height == 0) {
    if (hr) *hr = D3DERR_INVALIDCALL;
    return nullptr;
  }
  try {
    CDirect3DSurface9* s = new CDirect3DSurface9(std::move(link), desc, *info, container);
    if (hr) *hr = D3D_OK;
    return s;
  } catch (const std::bad_alloc&) {
    // The exception may come from the object or from its pixel buffer; either way nothing is left
    // allocated.
    if (hr) *hr = desc.pool == D3DPOOL_DEFAULT ? D3DERR_OUTOFVIDEOMEMORY : E_OUTOFMEMORY;
    return nullptr;
  }
}

// m_bits is sized from m_pitch, so m_pitch must stay declared before it in the class: members
// initialise in declaration order. The product is taken in size_t so that it does not overflow in
// 32 bits.
CDirect3DSurface9::CDirect3DSurface9(std::shared_ptr<DeviceLink> link, const SurfaceDesc& desc,
                                     const FormatInfo& info, IDirect3DBaseTexture9* container)
    : TObject(std::move(link)),
      m_desc(desc),
      m_info(&info),
      m_container(container),
      m_pitch(RowPitch(info, desc.width)),
      m_bits(size_t(m_pitch) * RowCount(info, desc.height)) {}

// Holding a level keeps the whole texture alive. The texture owns the level, so m_container is a
// plain pointer; a counted one would form a cycle.
ULONG CDirect3DSurface9::AddRef() {
  if (m_container) return m_container->AddRef();
  return TObject::AddRef();
}

// The last release may destroy the texture and this surface with it, so no member may be touched
// after the forwarded call.
ULONG CDirect3DSurface9::Release() {
  if (m_container) return m_container->Release();
  return TObject::Release();
}

DWORD CDirect3DSurface9::SetPriority(DWORD p) {
  const DWORD old = m_priority;
  m_priority = p;
  return old;
}

const char* CDirect3DSurface9::InterfaceName() const {
  if (!m_container) return "IDirect3DSurface9";
  return m_container->GetType() == D3DRTYPE_CUBETEXTURE ? "IDirect3DCubeTexture9" : "IDirect3DTexture9";
}

HRESULT CDirect3DSurface9::GetContainer(REFIID riid, void** ppContainer) {
  if (!ppContainer) return D3DERR_INVALIDCALL;
  *ppContainer = nullptr;
  if (m_container) return m_container->QueryInterface(riid, ppContainer);
  IDirect3DDevice9* device = nullptr;
  if (FAILED(GetDeviceRef(&device))) return E_NOINTERFACE;
  const HRESULT hr = device->QueryInterface(riid, ppContainer);
  // Drops the reference GetDeviceRef took; a successful query holds its own.
  device->Release();
  return hr;
}

HRESULT CDirect3DSurface9::GetDesc(D3DSURFACE_DESC* pDesc) {
  HRESULT hr;
  if (TakeObjectFault("IDirect3DSurface9::GetDesc", Serial(), &hr)) return hr;
  if (!pDesc) return D3DERR_INVALIDCALL;
  FillDesc(pDesc);
  return D3D_OK;
}

void CDirect3DSurface9::FillDesc(D3DSURFACE_DESC* pDesc) const {
  pDesc->Format = m_desc.format;
  pDesc->Type = D3DRTYPE_SURFACE;
  pDesc->Usage = m_desc.usage;
  pDesc->Pool = m_desc.pool;
  pDesc->MultiSampleType = m_desc.multiSample;
  pDesc->MultiSampleQuality = m_desc.multiSampleQuality;
  pDesc->Width = m_desc.width;
  pDesc->Height = m_desc.height;
}

HRESULT CDirect3DSurface9::LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) {
  // Reading system memory waits only for the copies queued into it (the capture reads one
  // frame while the next is drawn); any other lock waits for every pending draw.
  const bool readCopy = m_desc.pool == D3DPOOL_SYSTEMMEM && (Flags & D3DLOCK_READONLY);
  CallGuard guard(Link(), readCopy ? CallGuard::kKeepsDrawing : CallGuard::kFinishesDrawing);
  // The guard left draws pending, so this wait is what ensures the queued copy has written the
  // pixels the caller will read.
  if (readCopy) FinishDrawsThrough(Link(), m_pendingCopy);
  HRESULT hr;
  if (TakeObjectFault("IDirect3DSurface9::LockRect", Serial(), &hr)) return hr;
  hr = LockChecked(pLockedRect, pRect, Flags);
  // A refused second lock must not change the flag of the lock still held, since the unlock
  // chooses its guard from it.
  if (SUCCEEDED(hr)) m_lockedReadOnly = readCopy;
  return hr;
}

HRESULT CDirect3DSurface9::UnlockRect() {
  CallGuard guard(Link(), m_lockedReadOnly ? CallGuard::kKeepsDrawing : CallGuard::kFinishesDrawing);
  HRESULT hr;
  if (TakeObjectFault("IDirect3DSurface9::UnlockRect", Serial(), &hr)) return hr;
  hr = UnlockChecked();
  if (SUCCEEDED(hr)) m_lockedReadOnly = false;
  return hr;
}

// Neither waits for draws nor takes faults: callers do both first.
HRESULT CDirect3DSurface9::LockChecked(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) {
  if (!pLockedRect) return D3DERR_INVALIDCALL;
  // Direct3D 9: default-pool surfaces lock only when made lockable (dynamic textures,
  // lockable render targets and back buffers); multisampled surfaces never.
  if (!m_desc.lockable || m_desc.multiSample != D3DMULTISAMPLE_NONE || m_locked) return D3DERR_INVALIDCALL;
  RECT r = {0, 0, LONG(m_desc.width), LONG(m_desc.height)};
  if (pRect) {
    r = *pRect;
    // The rectangle must be non-empty and inside the surface; right and bottom are exclusive, so
    // they may equal the width and height.
    if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom || r.right > LONG(m_desc.width) ||
        r.bottom > LONG(m_desc.height))
      return D3DERR_INVALIDCALL;
    if (m_info->compressed && ((r.left & 3) || (r.top & 3))) return D3DERR_INVALIDCALL;
  }
  m_locked = true;
  size_t offset;
  // Compressed rows hold 4x4 blocks: left 8, top 4 gives one pitch plus two blocks. Uncompressed,
  // the same corner is four pitches plus eight pixels.
  if (m_info->compressed)
    offset = size_t(r.top / 4) * m_pitch + size_t(r.left / 4) * m_info->bytes;
  else
    offset = size_t(r.top) * m_pitch + size_t(r.left) * m_info->bytes;
  // The pitch is that of the whole surface, also when only a part is locked.
  pLockedRect->Pitch = static_cast<INT>(m_pitch);
  pLockedRect->pBits = m_bits.data() + offset;
  (void)Flags;  // READONLY, DISCARD, NOOVERWRITE: memory stays as it is in every case
  return D3D_OK;
}

HRESULT CDirect3DSurface9::UnlockChecked() {
  if (!m_locked) return D3DERR_INVALIDCALL;
  m_locked = false;
  return D3D_OK;
}

CDirect3DSurface9* AsSurface(IDirect3DSurface9* surface) { return dynamic_cast<CDirect3DSurface9*>(surface); }

}  // namespace d3d9
}  // namespace platform
