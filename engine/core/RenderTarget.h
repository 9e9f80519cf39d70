// Render targets (namespace vantor): a named off-screen picture in one of the device core's
// target slots (1 to 99) whose colour texture is published in the TextureManager under the
// target's name as a RenderTexture, so anything that takes textures by name can read it.
// A name already held by another texture is made unique by appending a number (from the
// slot index up) and a debug line says so; names are never refused.
// Failures: without a free slot the target stays without one (slot -1) and registers
//   nothing; Bind then throws CMVException "[vantor][rendertarget]: Rendertarget not
//   initalized. Not set." and GetTexture gives null.
// Ownership: the target owns its slot; the TextureManager owns the RenderTexture, which
//   borrows the slot's texture; both end when the slot is freed (resize, depth change,
//   destruction), so a pointer from GetTexture is stale after those.
// Threads: none of its own; main thread or the command thread under the editor lock.
#pragma once

#include <d3d9.h>

#include "demosys/MVModifierData.h"
#include "engine/core/Texture.h"

namespace vantor {
class RenderTarget;
}  // namespace vantor
MV_TYPE_NAME(vantor::RenderTarget, "class vantor::RenderTarget")

namespace vantor {

class RenderTexture : public ITexture {
 public:
  explicit RenderTexture(const Morvek::Data::CMVString& CName) : ITexture(CName), m_pTexture(nullptr) {}
  ~RenderTexture() override {}
  void Load() override {}
  void Unload() override {}
  IDirect3DBaseTexture9* GetTexture() override { return m_pTexture; }
  void SetTexture(IDirect3DTexture9* pTexture) { m_pTexture = pTexture; }

 private:
  IDirect3DTexture9* m_pTexture;  // the slot's, not owned
};

class RenderTarget : public Morvek::DemoSys::CMVModifierData<RenderTarget> {
 public:
  RenderTarget(const Morvek::Data::CMVString& CName, int iWidth, int iHeight, bool bWithDepth);
  ~RenderTarget() override;

  // Takes a new slot and publishes its texture; returns the (possibly renumbered) name.
  Morvek::Data::CMVString Create(int iWidth, int iHeight, bool bWithDepth);
  void Bind(bool bClear);
  static void BindBackBuffer(bool bClear);
  ITexture* GetTexture();
  void SetSize(int iWidth, int iHeight);
  void SetDepth(bool bWithDepth);
  void SetClearColor(D3DCOLOR Color) { m_ClearColor = Color; }

  const Morvek::Data::CMVString& GetTargetName() const { return m_CTargetName; }
  int GetSlot() const { return m_iSlot; }
  int GetWidth() const { return m_iWidth; }
  int GetHeight() const { return m_iHeight; }
  bool HasDepth() const { return m_bWithDepth; }
  D3DCOLOR GetClearColor() const { return m_ClearColor; }

 private:
  RenderTarget(const RenderTarget&) = delete;
  RenderTarget& operator=(const RenderTarget&) = delete;
  void FreeSlot();

  Morvek::Data::CMVString m_CTargetName;
  int m_iSlot;
  int m_iWidth;
  int m_iHeight;
  bool m_bWithDepth;
  D3DCOLOR m_ClearColor;
};

}  // namespace vantor
