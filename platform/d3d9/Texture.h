// 2D and cube textures: a chain of memory-backed surface levels (six chains for a cube).
// Internal to platform/d3d9. Managed and system-memory textures lock read/write; default-
// pool textures lock only when dynamic (render-target textures are read back through
// GetRenderTargetData), as in Direct3D 9.
#pragma once

#include <memory>
#include <vector>

#include "platform/d3d9/Surface.h"

namespace platform {
namespace d3d9 {

struct TextureDesc {
  UINT width = 0;
  UINT height = 0;
  UINT levels = 0;  // 0: the full chain down to 1x1
  DWORD usage = 0;
  D3DFORMAT format = D3DFMT_UNKNOWN;
  D3DPOOL pool = D3DPOOL_MANAGED;
};

// Levels of a full chain for a top level of width x height.
UINT FullChainLevels(UINT width, UINT height);

// The state shared by both texture kinds.
class CTextureLevels {
 public:
  UINT LevelCount() const { return m_levelCount; }
  const TextureDesc& Desc() const { return m_desc; }
  // Level `level` of face `face` (0 for 2D textures), or null when out of range.
  CDirect3DSurface9* Level(UINT face, UINT level) const;
  UINT FaceCount() const { return static_cast<UINT>(m_faces.size()); }

 protected:
  HRESULT Build(std::shared_ptr<DeviceLink> link, const TextureDesc& desc, UINT faces,
                IDirect3DBaseTexture9* owner);
  // Makes a texture of either kind with `make` and builds its `faces` chains; on failure the
  // half-built texture is released and *out is left alone.
  template <class T, class Make>
  static HRESULT CreateWith(std::shared_ptr<DeviceLink> link, const TextureDesc& desc, UINT faces, Make make,
                            T** out);
  // The setters both kinds share; each returns what the interface call returns.
  DWORD ExchangePriority(DWORD p);
  DWORD ExchangeLOD(DWORD lod);
  HRESULT StoreAutoGenFilter(D3DTEXTUREFILTERTYPE f);
  TextureDesc m_desc;
  UINT m_levelCount = 0;
  std::vector<std::vector<std::unique_ptr<CDirect3DSurface9>>> m_faces;
  DWORD m_lod = 0;
  DWORD m_priority = 0;
  D3DTEXTUREFILTERTYPE m_autoGenFilter = D3DTEXF_LINEAR;
};

// The base-texture calls both kinds answer alike; Type is what GetType reports.
template <class I, D3DRESOURCETYPE Type>
class TTexture : public TObject<I>, public CTextureLevels {
 public:
  HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** ppDevice) override { return this->GetDeviceRef(ppDevice); }
  DWORD STDMETHODCALLTYPE SetPriority(DWORD p) override { return ExchangePriority(p); }
  DWORD STDMETHODCALLTYPE GetPriority() override { return m_priority; }
  void STDMETHODCALLTYPE PreLoad() override {}
  D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return Type; }
  DWORD STDMETHODCALLTYPE SetLOD(DWORD LODNew) override { return ExchangeLOD(LODNew); }
  DWORD STDMETHODCALLTYPE GetLOD() override { return m_lod; }
  DWORD STDMETHODCALLTYPE GetLevelCount() override { return m_levelCount; }
  HRESULT STDMETHODCALLTYPE SetAutoGenFilterType(D3DTEXTUREFILTERTYPE FilterType) override {
    return StoreAutoGenFilter(FilterType);
  }
  D3DTEXTUREFILTERTYPE STDMETHODCALLTYPE GetAutoGenFilterType() override { return m_autoGenFilter; }
  void STDMETHODCALLTYPE GenerateMipSubLevels() override {}

 protected:
  explicit TTexture(std::shared_ptr<DeviceLink> link) : TObject<I>(std::move(link)) {}
};

class CDirect3DTexture9 : public TTexture<IDirect3DTexture9, D3DRTYPE_TEXTURE> {
 public:
  static HRESULT Create(std::shared_ptr<DeviceLink> link, const TextureDesc& desc, CDirect3DTexture9** out);

  HRESULT STDMETHODCALLTYPE GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) override;
  HRESULT STDMETHODCALLTYPE GetSurfaceLevel(UINT Level, IDirect3DSurface9** ppSurfaceLevel) override;
  HRESULT STDMETHODCALLTYPE LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect,
                                     DWORD Flags) override;
  HRESULT STDMETHODCALLTYPE UnlockRect(UINT Level) override;
  HRESULT STDMETHODCALLTYPE AddDirtyRect(const RECT*) override { return D3D_OK; }

 protected:
  bool Supports(REFIID riid) const override {
    return riid == IID_IDirect3DResource9 || riid == IID_IDirect3DBaseTexture9 || riid == IID_IDirect3DTexture9;
  }

 private:
  using TTexture::TTexture;
};

class CDirect3DCubeTexture9 : public TTexture<IDirect3DCubeTexture9, D3DRTYPE_CUBETEXTURE> {
 public:
  static HRESULT Create(std::shared_ptr<DeviceLink> link, const TextureDesc& desc, CDirect3DCubeTexture9** out);

  HRESULT STDMETHODCALLTYPE GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) override;
  HRESULT STDMETHODCALLTYPE GetCubeMapSurface(D3DCUBEMAP_FACES FaceType, UINT Level,
                                              IDirect3DSurface9** ppCubeMapSurface) override;
  HRESULT STDMETHODCALLTYPE LockRect(D3DCUBEMAP_FACES FaceType, UINT Level, D3DLOCKED_RECT* pLockedRect,
                                     const RECT* pRect, DWORD Flags) override;
  HRESULT STDMETHODCALLTYPE UnlockRect(D3DCUBEMAP_FACES FaceType, UINT Level) override;
  HRESULT STDMETHODCALLTYPE AddDirtyRect(D3DCUBEMAP_FACES, const RECT*) override { return D3D_OK; }

 protected:
  bool Supports(REFIID riid) const override {
    return riid == IID_IDirect3DResource9 || riid == IID_IDirect3DBaseTexture9 ||
           riid == IID_IDirect3DCubeTexture9;
  }

 private:
  using TTexture::TTexture;
};

// Our texture behind a base-texture pointer (either kind), or null for a foreign object.
CTextureLevels* AsTextureLevels(IDirect3DBaseTexture9* texture);
CObjectCore* AsObject(IDirect3DBaseTexture9* texture);

}  // namespace d3d9
}  // namespace platform
