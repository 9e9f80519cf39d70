// Textures of the engine (namespace vantor) and their registry.
// ITexture: a named resource with its description (size, levels, format, pool, filters,
//   address mode) that also travels along connections as modifier data. Texture: a 2D
//   texture loaded lazily from the data file of its name through the stream dispatcher
//   (the size from the file, rounded up to powers of two by D3DX), or an empty one made at
//   once with a size. CubeTexture: a cube map from a file, an empty one, or the
//   normalisation cube map. CreateAlphaMap merges an alpha picture into a diffuse texture.
// TextureManager: the program's texture registry; Create loads and warms up a texture once
//   per name (names containing ".dds" try a cube map first and fall back to 2D).
// Failures: a missing or unreadable file or an image D3DX cannot read throws CMVException
//   ("Failed to create texture from file: '<name>'." / "Failed to create cube texture from
//   file <name>.") and leaves the texture unloaded; nothing is registered then.
// Ownership: each texture owns its Direct3D texture; the registry owns what it holds.
// Threads: none of its own; main thread or the command thread under the editor lock.
#pragma once

#include <d3d9.h>
#include <d3dx9.h>

#include "demosys/MVModifierData.h"
#include "engine/core/Ressource.h"
#include "engine/core/Vector.h"

namespace vantor {
class ITexture;
}  // namespace vantor
MV_TYPE_NAME(vantor::ITexture, "class vantor::ITexture")

namespace vantor {

class ITexture : public Ressource, public Morvek::DemoSys::CMVModifierData<ITexture> {
 public:
  explicit ITexture(const Morvek::Data::CMVString& CName);
  ITexture(const Morvek::Data::CMVString& CName, UINT uWidth, UINT uHeight, UINT uMipLevels,
           D3DFORMAT Format, int iKind);
  ~ITexture() override;

  // The resource name; the modifier-data name stays the shared empty one.
  using Ressource::GetName;

  void Load() override = 0;
  void Unload() override {}
  virtual IDirect3DBaseTexture9* GetTexture() = 0;

  void SetMinFilter(D3DTEXTUREFILTERTYPE Filter) { m_MinFilter = Filter; }
  void SetMagFilter(D3DTEXTUREFILTERTYPE Filter) { m_MagFilter = Filter; }
  void SetMipFilter(D3DTEXTUREFILTERTYPE Filter) { m_MipFilter = Filter; }

  UINT m_uWidth;
  UINT m_uHeight;
  UINT m_uMipLevels;
  D3DFORMAT m_Format;
  D3DPOOL m_Pool;
  bool m_bCube;
  D3DTEXTUREADDRESS m_AddressMode;
  int m_iKind;
  D3DTEXTUREFILTERTYPE m_MinFilter;
  D3DTEXTUREFILTERTYPE m_MagFilter;
  D3DTEXTUREFILTERTYPE m_MipFilter;

 protected:
  using Ressource::m_CName;
};

class Texture : public ITexture {
 public:
  explicit Texture(const Morvek::Data::CMVString& CName);
  // An empty texture made at once in the managed pool; loaded even when creation failed
  // (users then draw without it).
  Texture(const Morvek::Data::CMVString& CName, UINT uWidth, UINT uHeight, UINT uMipLevels,
          D3DFORMAT Format, int iKind);
  ~Texture() override;

  void Load() override;
  void Unload() override;
  IDirect3DBaseTexture9* GetTexture() override { return m_pTexture; }
  IDirect3DTexture9* GetTexture2D() const { return m_pTexture; }

  // Throws "Failed to create texture from file: '<name>'." when the file cannot be read.
  void LoadFromFile(const Morvek::Data::CMVString& CFileName);
  HRESULT LoadFromMemory(const void* pData, UINT uSize);

  // The merge of alpha map A into diffuse D (may be null), registered in the TextureManager
  // under A's name, D's name and "_AUTOGENALPHA"; a second call fetches it.
  static ITexture* CreateAlphaMap(ITexture* pDiffuse, ITexture* pAlpha, const Color& CColor);

 protected:
  IDirect3DTexture9* m_pTexture;
};

class CubeTexture : public ITexture {
 public:
  explicit CubeTexture(const Morvek::Data::CMVString& CName);
  // Throws "[vantor][cubetexture]: Error while creating custom cube map." without a texture.
  CubeTexture(const Morvek::Data::CMVString& CName, UINT uEdge);
  ~CubeTexture() override;

  void Load() override;
  void Unload() override;
  IDirect3DBaseTexture9* GetTexture() override { return m_pCubeTexture; }
  IDirect3DCubeTexture9* GetCubeTexture() const { return m_pCubeTexture; }

  // Gives pCube a 256-texel cube map whose texels encode their normalised direction.
  static void MakeNormalizationCubeMap(CubeTexture* pCube);
  // The texel function of that map: colour = 0.5 * normalised direction + 0.5, alpha 1.
  static void WINAPI NormalizationFill(D3DXVECTOR4* pOut, const D3DXVECTOR3* pTexCoord,
                                       const D3DXVECTOR3* pTexelSize, LPVOID pData);

 protected:
  IDirect3DCubeTexture9* m_pCubeTexture;
};

// Loads the texture when needed and draws it once (a triangle covering no pixel) so the
// device has used it before the demo does.
void WarmUpTexture(Texture* pTexture);

class TextureManager : public RessourceManager {
 public:
  static TextureManager* GetInstance();
  ~TextureManager() override;
  void Create(const Morvek::Data::CMVString& CName) override;

 private:
  TextureManager() {}
  static TextureManager* s_pInstance;
};

}  // namespace vantor
