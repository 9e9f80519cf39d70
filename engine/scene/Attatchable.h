// vantor::IAttatchable (spelled so throughout the system): lets an effect (a particle
// system) follow one vertex of a sub-mesh instance. It keeps the instance, the vertex index
// and a track of that vertex's object-space position over the sub-mesh's own key times (one
// key at 0.0 for a static sub-mesh), and answers the vertex's world position at the time of
// the scene the instance belongs to.
// AttachTo: the same instance again changes nothing; null empties the track; another
//   instance rebuilds the track for the current index. Always true.
// SetVertexIndex (i): stores i, then rebuilds; false without an attachment (i kept as given)
//   and for an index outside 0..n-1 (the index is clamped into range, the track keeps the
//   keys of the previous index).
// GetWorldPosition (out, time): false without an attachment or scene (nothing written) and
//   for an empty track (after *time became the scene's time); otherwise the track sampled at
//   the scene's time, transformed by the instance's world matrix (the one of its last frustum
//   test while it is visible and in view), into *out, and true.
// GetCameraMatrices: the view and projection of the active camera of the instance's scene;
//   false (nothing copied) for null outputs, no attachment, no scene or no camera.
// Nothing throws. Ownership: the instance is borrowed and never deleted here; whoever deletes
//   it (a scene reload) must detach first (AttachTo (null)). Threads: main thread.
#pragma once

#include <d3d9.h>

#include "engine/scene/AnimationController.h"

namespace vantor {

class SubMeshInstance;
class Vector;

class IAttatchable {
 public:
  IAttatchable();
  virtual ~IAttatchable();

  virtual bool AttachTo(SubMeshInstance* pInstance);
  virtual bool SetVertexIndex(int iIndex);
  virtual bool GetWorldPosition(Vector* pOut, float* pfTime);

  bool UpdateTrack(int iIndex);
  bool GetCameraMatrices(D3DMATRIX* pView, D3DMATRIX* pProjection);

  SubMeshInstance* GetAttachment() const { return m_pSubMeshInstance; }
  int GetVertexIndex() const { return m_iVertexIndex; }

  SubMeshInstance* m_pSubMeshInstance;
  int m_iVertexIndex;
  AnimationControllerVec m_PositionTrack;

 private:
  IAttatchable(const IAttatchable&) = delete;
  IAttatchable& operator=(const IAttatchable&) = delete;
};

}  // namespace vantor
