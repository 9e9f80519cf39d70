/*
 * Builds 2D and cube textures as faces of surface levels and passes each level's locks and
 * descriptors to its surface. Create hands CreateWith a function that makes the object, and
 * CreateWith has Build fill in the levels with the texture as their owner. Later calls find their
 * surface through Level and answer D3DERR_INVALIDCALL when it gives null. Lock state lives in the
 * surfaces, so different levels can be locked at the same time.
 */
#include "platform/d3d9/Texture.h"

#include <new>

namespace platform {
namespace d3d9 {

// Halves the larger side until it reaches 1: 256x64 takes eight halvings, so nine levels. A size
// of zero still counts as one level.
UINT FullChainLevels(UINT width, UINT height) {
  UINT size = width > height ? width : height;
  UINT levels = 1;
  while (size > 1) {
    size >>= 1;
    ++levels;
  }
  return levels;
}

// Adds no reference, so a caller that hands the surface out must do so. The check uses
// m_levelCount, not the face's own length, and so relies on Build having finished.
CDirect3DSurface9* CTextureLevels::Level(UINT face, UINT level) const {
  if (face >= m_faces.size() || level >= m_levelCount) return nullptr;
  return m_faces[face][level].get();
}

HRESULT CTextureLevels::Build(std::shared_ptr<DeviceLink> link, const TextureDesc& desc, UINT faces,
                              IDirect3DBaseTexture9* owner) {
  m_desc = desc;
  m_levelCount = desc.levels ? desc.levels : FullChainLevels(desc.width, desc.height);
  // Desc() then reports the real count, even when the caller asked for 0.
  m_desc.levels = m_levelCount;
  m_faces.resize(faces);
  SurfaceDesc sd;
  sd.format = desc.format;
  sd.usage = desc.usage;
  sd.pool = desc.pool;
  sd.lockable = desc.pool != D3DPOOL_DEFAULT || (desc.usage & D3DUSAGE_DYNAMIC) != 0;
  for (UINT f = 0; f < faces; ++f) {
    for (UINT i = 0; i < m_levelCount; ++i) {
      // Each side stops at 1 on its own: level 2 of an 8x2 texture is 2x1.
      sd.width = desc.width >> i ? desc.width >> i : 1;
      sd.height = desc.height >> i ? desc.height >> i : 1;
      HRESULT hr;
      CDirect3DSurface9* s = CDirect3DSurface9::Create(link, sd, owner, &hr);
      // Levels made so far stay in m_faces and go when CreateWith releases the texture.
      if (!s) return hr;
      m_faces[f].emplace_back(s);
    }
  }
  return D3D_OK;
}

namespace {

// Face 0 answers for a cube too, because Build gives every face the same sizes.
HRESULT LevelDesc(CTextureLevels& t, UINT level, D3DSURFACE_DESC* pDesc) {
  CDirect3DSurface9* s = t.Level(0, level);
  if (!s || !pDesc) return D3DERR_INVALIDCALL;
  s->FillDesc(pDesc);
  return D3D_OK;
}

}  // namespace

template <class T, class Make>
HRESULT CTextureLevels::CreateWith(std::shared_ptr<DeviceLink> link, const TextureDesc& desc, UINT faces,
                                   Make make, T** out) {
  T* t = nullptr;
  // Kept apart from the Build step because here there is no object to release yet.
  try {
    t = make();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  HRESULT hr;
  try {
    // The texture is also passed as owner, so its levels forward their reference counts to it.
    hr = t->Build(link, desc, faces, t);
  } catch (const std::bad_alloc&) {
    hr = desc.pool == D3DPOOL_DEFAULT ? D3DERR_OUTOFVIDEOMEMORY : E_OUTOFMEMORY;
  }
  if (FAILED(hr)) {
    t->Release();
    return hr;
  }
  *out = t;
  return D3D_OK;
}

DWORD CTextureLevels::ExchangePriority(DWORD p) {
  const DWORD old = m_priority;
  m_priority = p;
  return old;
}

// Stores at most the last level: with four levels, 7 becomes 3. Outside the managed pool the value
// is ignored and the current one returned.
DWORD CTextureLevels::ExchangeLOD(DWORD lod) {
  const DWORD old = m_lod;
  // Only managed textures have a level of detail in Direct3D 9.
  if (m_desc.pool == D3DPOOL_MANAGED) m_lod = lod < m_levelCount ? lod : m_levelCount - 1;
  return old;
}

HRESULT CTextureLevels::StoreAutoGenFilter(D3DTEXTUREFILTERTYPE f) {
  if (f != D3DTEXF_POINT && f != D3DTEXF_LINEAR) return D3DERR_INVALIDCALL;
  m_autoGenFilter = f;
  return D3D_OK;
}

HRESULT CDirect3DTexture9::Create(std::shared_ptr<DeviceLink> link, const TextureDesc& desc, CDirect3DTexture9** out) {
  // The lambda stands inside the class because the constructor is not public. It reads link by
  // reference, so link must be copied into this call; moving it could leave the lambda an empty
  // pointer.
  return CreateWith(link, desc, 1, [&] { return new CDirect3DTexture9(link); }, out);
}

HRESULT CDirect3DTexture9::GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) { return LevelDesc(*this, Level, pDesc); }

HRESULT CDirect3DTexture9::GetSurfaceLevel(UINT Level, IDirect3DSurface9** pp) {
  if (!pp) return D3DERR_INVALIDCALL;
  *pp = nullptr;
  HRESULT hr;
  if (TakeObjectFault("IDirect3DTexture9::GetSurfaceLevel", Serial(), &hr)) return hr;
  CDirect3DSurface9* s = this->Level(0, Level);
  if (!s) return D3DERR_INVALIDCALL;
  // This counts on the texture, which therefore outlives the caller's surface pointer.
  s->AddRef();
  *pp = s;
  return D3D_OK;
}

HRESULT CDirect3DTexture9::LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) {
  CallGuard guard(Link());
  HRESULT hr;
  if (TakeObjectFault("IDirect3DTexture9::LockRect", Serial(), &hr)) return hr;
  CDirect3DSurface9* s = this->Level(0, Level);
  if (!s) return D3DERR_INVALIDCALL;
  // Goes past the surface's own LockRect, so the fault is taken once, under the texture's name. A
  // level already locked through its surface is refused here.
  return s->LockChecked(pLockedRect, pRect, Flags);
}

HRESULT CDirect3DTexture9::UnlockRect(UINT Level) {
  CallGuard guard(Link());
  HRESULT hr;
  if (TakeObjectFault("IDirect3DTexture9::UnlockRect", Serial(), &hr)) return hr;
  CDirect3DSurface9* s = this->Level(0, Level);
  if (!s) return D3DERR_INVALIDCALL;
  return s->UnlockChecked();
}

HRESULT CDirect3DCubeTexture9::Create(std::shared_ptr<DeviceLink> link, const TextureDesc& desc, CDirect3DCubeTexture9** out) {
  return CreateWith(link, desc, 6, [&] { return new CDirect3DCubeTexture9(link); }, out);
}

HRESULT CDirect3DCubeTexture9::GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) {
  return LevelDesc(*this, Level, pDesc);
}

HRESULT CDirect3DCubeTexture9::GetCubeMapSurface(D3DCUBEMAP_FACES Face, UINT Level, IDirect3DSurface9** pp) {
  if (!pp) return D3DERR_INVALIDCALL;
  *pp = nullptr;
  HRESULT hr;
  if (TakeObjectFault("IDirect3DCubeTexture9::GetCubeMapSurface", Serial(), &hr)) return hr;
  // A negative face becomes a huge unsigned number, which Level turns away with the other
  // out-of-range faces.
  CDirect3DSurface9* s = this->Level(static_cast<UINT>(Face), Level);
  if (!s) return D3DERR_INVALIDCALL;
  s->AddRef();
  *pp = s;
  return D3D_OK;
}

HRESULT CDirect3DCubeTexture9::LockRect(D3DCUBEMAP_FACES Face, UINT Level, D3DLOCKED_RECT* pLockedRect,
                                        const RECT* pRect, DWORD Flags) {
  CallGuard guard(Link());
  HRESULT hr;
  if (TakeObjectFault("IDirect3DCubeTexture9::LockRect", Serial(), &hr)) return hr;
  CDirect3DSurface9* s = this->Level(static_cast<UINT>(Face), Level);
  if (!s) return D3DERR_INVALIDCALL;
  return s->LockChecked(pLockedRect, pRect, Flags);
}

HRESULT CDirect3DCubeTexture9::UnlockRect(D3DCUBEMAP_FACES Face, UINT Level) {
  CallGuard guard(Link());
  HRESULT hr;
  if (TakeObjectFault("IDirect3DCubeTexture9::UnlockRect", Serial(), &hr)) return hr;
  CDirect3DSurface9* s = this->Level(static_cast<UINT>(Face), Level);
  if (!s) return D3DERR_INVALIDCALL;
  return s->UnlockChecked();
}

// Each kind is tried by its full class, and the return converts to the shared CTextureLevels part.
// No reference is added.
CTextureLevels* AsTextureLevels(IDirect3DBaseTexture9* texture) {
  if (auto* t = dynamic_cast<CDirect3DTexture9*>(texture)) return t;
  if (auto* c = dynamic_cast<CDirect3DCubeTexture9*>(texture)) return c;
  return nullptr;
}

// A cast across the object's bases: null unless it also derives from CObjectCore.
CObjectCore* AsObject(IDirect3DBaseTexture9* texture) { return dynamic_cast<CObjectCore*>(texture); }

}  // namespace d3d9
}  // namespace platform
