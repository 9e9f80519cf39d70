// vantor::BillBoard: a textured quad with its own material "BILLBOARD_OWN_MATERIAL" (pass 1,
// layer 0 modulating CURRENT by TEXTURE), placed by position, scale and two rotation
// quaternions; and the base of vantor::Overlay (Overlay.h).
// Its four vertices go into the shared static streams of the Core's vertex pool at
// construction (positions in stream 0, colours in stream 3, texture coordinates in stream 2)
// and are never reclaimed. Draw goes through the Core's state cache: the material, pass 1's
// textures, shaders and stage states, the input target's texture on stage 0, then a
// triangle strip of 2 primitives from the base vertex.
// Refuses: SetTexture with a cube texture throws CMVException "Can't set a cube texture as
//   billboard texture..."; a null texture is ignored.
// Failures: SetTexture by name passes on the texture manager's exception and keeps the
//   earlier texture and name; SetAlphaMap swallows every CMVException (the material keeps
//   its earlier texture); a target without a Core slot throws from Draw ("Rendertarget not
//   initalized"); an input without a slot binds no texture; a failed declaration set is
//   logged by the Core and the draw goes on.
// Ownership: the world matrix, the material (also one given to SetMaterial) and the vertex
//   declaration are the billboard's; targets and textures are borrowed.
// Threads: the drawing thread only; no locks.
#pragma once

#include <d3dx9math.h>

#include "engine/core/Matrix.h"
#include "engine/core/Vector.h"
#include "engine/effects/Effect.h"
#include "framework/common/MVString.h"

namespace vantor {

class ITexture;
class Material;
class ShaderStage;

class BillBoard : public IEffect, public virtual Renderable {
 public:
  BillBoard();
  ~BillBoard() override;

  // Appends the quad to the static streams, makes the declaration and resets the placement.
  virtual void BuildQuad();
  virtual void Draw(float fTime);

  void Render(float fTime) override { Draw(fTime); }
  // Rebuilt from scale, rotation and position when dirty.
  D3DMATRIX* GetWorldMatrix(float fTime) override;
  Material* GetMaterial() override { return m_pMaterial; }
  // Deletes the held material and keeps the new one.
  void SetMaterial(Material* pMaterial) override;

  // Creates the own material unless one is held.
  void CreateMaterial();
  // Loads the named texture (nothing when it is the current name) into pass 1, layer 0.
  void SetTexture(const Morvek::Data::CMVString& CName);
  // The texture itself into pass 1, layer 0; the texture name stays.
  void SetTexture(ITexture* pTexture);
  // Merges the named alpha map into the current texture and blends with it.
  void SetAlphaMap(const Morvek::Data::CMVString& CName);

  Matrix* m_pWorldMatrix;
  Material* m_pMaterial;
  Vector m_Position;
  Vector m_Scale;
  D3DXQUATERNION m_qRotation;
  D3DXQUATERNION m_qRotation2;
  bool m_bDirty;
  // The overlay's blending switch; its owner sets it before the first draw (a billboard
  // blends by its material's flag instead).
  bool m_bAlphaBlend;
  bool m_bCullBackFaces;
  Morvek::Data::CMVString m_CTextureName;
  Morvek::Data::CMVString m_CAlphaMapName;

 protected:
  // For a subclass that draws from buffers of its own (an overlay): no quad in the static
  // streams (they are never reclaimed) and no declaration; the placement is reset.
  struct OwnGeometry {};
  explicit BillBoard(OwnGeometry);
  // Position (0, 0, 0), scale (1, 1, 1), m_qRotation identity, world matrix identity.
  void ResetPlacement();
  // Pass 1 of the material, or null when a material given to SetMaterial has none.
  ShaderStage* PassOne() const;
  // The input target's texture on stage 0 (none while the input has no slot).
  void BindInputTexture();
  void BindTarget();
};

}  // namespace vantor
