// The drawable bases of the engine (namespace vantor).
// IAbstractRenderable: anything the engine can draw: the render target it draws into (null
//   for the back buffer), the timeline interval of the modifier that last drew it (written by
//   that modifier, never read here) and the is-input flag; Render takes the time in seconds.
// Renderable: a drawable that the render queue files by group and material. It adds the draw
//   parameters (group, fill mode, counts, stride, declaration, base vertex, 16-bit index
//   buffer, culling and visibility flags, alpha id) and a default indexed draw through the
//   Core's state cache. The queue skips a drawable unless m_bVisible and m_bInView are set,
//   then calls Update, GetWorldMatrix and Render with one time.
// Failures: the default Render throws CMVException "No index buffer! Only indexed primitives
//   please (graphic cards are optimized for that)" before anything is drawn when no index
//   buffer is set, and passes on the "Rendertarget not initalized" exception of a target
//   without a slot; a failed declaration set is logged and the draw goes on.
// Ownership: the index buffer is owned (released once by the destructor); the declaration
//   belongs to the subclass that created it; the render target and interval are borrowed.
// Threads: main thread only, inside the frame.
#pragma once

#include <d3d9.h>

namespace Morvek {
namespace Time {
template <class T>
class CMVGenInterval;
}  // namespace Time
}  // namespace Morvek

namespace vantor {

class Material;
class RenderTarget;

class IAbstractRenderable {
 public:
  IAbstractRenderable() : m_pRenderTarget(nullptr), m_pInterval(nullptr), m_bIsInput(false) {}
  virtual ~IAbstractRenderable() {}
  virtual void SetIsInput(bool bIsInput) { m_bIsInput = bIsInput; }
  virtual void SetRenderTarget(RenderTarget* pRenderTarget) { m_pRenderTarget = pRenderTarget; }
  virtual void Render(float fTime) = 0;

  RenderTarget* m_pRenderTarget;
  Morvek::Time::CMVGenInterval<int>* m_pInterval;
  bool m_bIsInput;

 private:
  IAbstractRenderable(const IAbstractRenderable&) = delete;
  IAbstractRenderable& operator=(const IAbstractRenderable&) = delete;
};

class Renderable : public IAbstractRenderable {
 public:
  // The render-queue groups (RenderQueue::RenderQueueGroupKey).
  enum { GROUP_SOLID = 100, GROUP_ALPHA = 200, GROUP_EFFECTS = 220 };

  Renderable();
  ~Renderable() override;

  void Render(float fTime) override;
  // The world matrix at that time (16 floats, row vectors); valid until the next call.
  virtual D3DMATRIX* GetWorldMatrix(float fTime) = 0;
  virtual Material* GetMaterial() = 0;
  virtual void SetMaterial(Material* pMaterial) = 0;
  virtual void Update(float fTime) { (void)fTime; }
  virtual int GetFillMode() { return m_iFillMode; }
  virtual int GetRenderGroup() { return m_iRenderGroup; }

  int m_iRenderGroup;
  int m_iFillMode;
  unsigned int m_uiPrimitiveCount;
  unsigned int m_uiVertexCount;
  unsigned int m_uiStride;
  IDirect3DVertexDeclaration9* m_pVertexDeclaration;
  unsigned int m_uiBaseVertex;
  IDirect3DIndexBuffer9* m_pIndexBuffer;
  bool m_bInView;
  bool m_bVisible;
  int m_iAlphaId;
};

}  // namespace vantor
