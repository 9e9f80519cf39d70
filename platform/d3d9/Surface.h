// Memory-backed surfaces: render targets, depth-stencil surfaces, offscreen plain surfaces,
// back buffers and the levels (or cube faces) of textures. Internal to platform/d3d9.
// Rows are padded (Formats.h RowPitch) so code that ignores the lock pitch goes wrong.
// A surface that belongs to a texture forwards AddRef/Release to the texture.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/d3d9/Formats.h"
#include "platform/d3d9/Object.h"
#include "platform/d3d9/ZeroedBytes.h"

namespace platform {
namespace d3d9 {

struct SurfaceDesc {
  D3DFORMAT format = D3DFMT_UNKNOWN;
  DWORD usage = 0;
  D3DPOOL pool = D3DPOOL_DEFAULT;
  D3DMULTISAMPLE_TYPE multiSample = D3DMULTISAMPLE_NONE;
  DWORD multiSampleQuality = 0;
  UINT width = 0;
  UINT height = 0;
  bool lockable = true;
};

class CDirect3DSurface9 : public TObject<IDirect3DSurface9> {
 public:
  // Null with *hr set when the format is not stored or memory runs out. `container` (a
  // texture, not AddRef'd) owns the surface when given.
  static CDirect3DSurface9* Create(std::shared_ptr<DeviceLink> link, const SurfaceDesc& desc,
                                   IDirect3DBaseTexture9* container, HRESULT* hr);

  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** ppDevice) override { return GetDeviceRef(ppDevice); }
  DWORD STDMETHODCALLTYPE SetPriority(DWORD p) override;
  DWORD STDMETHODCALLTYPE GetPriority() override { return m_priority; }
  void STDMETHODCALLTYPE PreLoad() override {}
  D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_SURFACE; }

  HRESULT STDMETHODCALLTYPE GetContainer(REFIID riid, void** ppContainer) override;
  HRESULT STDMETHODCALLTYPE GetDesc(D3DSURFACE_DESC* pDesc) override;
  HRESULT STDMETHODCALLTYPE LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
  HRESULT STDMETHODCALLTYPE UnlockRect() override;

  // For the device and the read-back API.
  const SurfaceDesc& Desc() const { return m_desc; }
  const FormatInfo& Info() const { return *m_info; }
  UINT Width() const { return m_desc.width; }
  UINT Height() const { return m_desc.height; }
  D3DFORMAT Format() const { return m_desc.format; }
  unsigned Pitch() const { return m_pitch; }
  // The pixels once every pending draw has written them.
  BYTE* Bits() {
    FinishDraws(Link());
    return m_bits.data();
  }
  const BYTE* Bits() const {
    FinishDraws(Link());
    return m_bits.data();
  }
  BYTE* Row(UINT y) { return Bits() + size_t(y) * m_pitch; }
  // The pixels as they stand: for the rasteriser's own draws (they are ordered among
  // themselves) and for device calls, which wait for the pending draws first.
  BYTE* RasterBits() { return m_bits.data(); }
  const BYTE* RasterBits() const { return m_bits.data(); }
  BYTE* RasterRow(UINT y) { return m_bits.data() + size_t(y) * m_pitch; }
  bool IsLocked() const { return m_locked; }
  // A system-memory surface that a queued GetRenderTargetData copy writes: the number of
  // that flush (0: none pending; an earlier copy is drawn before it). Nothing else a pending
  // draw does writes system memory, so a read-only lock of it waits for that flush alone.
  void SetPendingCopy(uint64_t serial) { m_pendingCopy = serial; }
  bool IsRenderTarget() const { return (m_desc.usage & D3DUSAGE_RENDERTARGET) != 0; }
  bool IsDepthStencil() const { return (m_desc.usage & D3DUSAGE_DEPTHSTENCIL) != 0; }
  IDirect3DBaseTexture9* Container() const { return m_container; }
  // Lock and fault names use the container's interface when there is one.
  const char* InterfaceName() const;

  // The descriptor, without the fault hook of GetDesc (texture GetLevelDesc uses it).
  void FillDesc(D3DSURFACE_DESC* pDesc) const;
  // Lock checks shared with the texture interfaces' LockRect.
  HRESULT LockChecked(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags);
  HRESULT UnlockChecked();

 protected:
  bool Supports(REFIID riid) const override {
    return riid == IID_IDirect3DResource9 || riid == IID_IDirect3DSurface9;
  }

 private:
  CDirect3DSurface9(std::shared_ptr<DeviceLink> link, const SurfaceDesc& desc, const FormatInfo& info,
                    IDirect3DBaseTexture9* container);

  SurfaceDesc m_desc;
  const FormatInfo* m_info;
  IDirect3DBaseTexture9* m_container;
  unsigned m_pitch;
  ZeroedBytes m_bits;
  bool m_locked = false;
  bool m_lockedReadOnly = false;  // a read-only lock of system memory: the unlock waits for nothing
  uint64_t m_pendingCopy = 0;
  DWORD m_priority = 0;
};

// Our surface behind an interface pointer, or null for a foreign object.
CDirect3DSurface9* AsSurface(IDirect3DSurface9* surface);

}  // namespace d3d9
}  // namespace platform
