// vantor::RenderQueue: draws the renderables of one scene in a fixed sequence of passes.
// Renderables are filed by group (100 SOLID, 200 ALPHA, 220 FX) and, within a group, by
// material, so each material's states, textures, shaders and constants are set once per pass
// for all its renderables. Each frame the scene stores its alpha sorting strategy in
// m_iSortMode, then calls Render for passes 0 to 5, RenderEffects, and Render for pass 6,
// with the time it was given and its lights:
//   0 ambient ("ambient.vsh", c17 = material ambient x summed light ambient + emissive);
//   1 diffuse, lit by all lights at once (GetDiffuseShader by the number of lights in the
//     list, constants c21+k.. c36+k from the enabled ones);
//   2-5 additive, the SOLID group once per enabled light with the material's stage p;
//   FX: the FX materials' effects (technique, declaration, parameters, lights, matrices);
//   6 alpha: the ALPHA group sorted by the sort mode, blended, without depth writes.
// Every drawn object gets c0-c3 (world x view x projection, transposed), c4-c7 (world,
// transposed) and c8-c11 (inverse world) and is drawn only when visible and in view.
// Sort modes: 0 farthest vertex, 1 nearest vertex, 3 alpha id (smallest first), 4 none (with
//   alpha testing), 5 the world matrix's _43 (largest first), others the transformed centre;
//   distances (from the eye, largest first) come from SubMesh::GetSortPosition, which reads
//   s_iSortMode and s_fSortTime.
// Failures: ReplaceMaterial of a material that is not filed throws CMVException
//   "ReplaceMaterial could not find the material to replace in the scene."; more than five
//   lights make the lit passes throw (the shader manager's exception). A material without
//   the stage a pass needs is skipped in that pass; BeginPass/EndPass failures are logged.
//   A renderable without a world matrix is never drawn.
// Materials within a group are visited in the order they were made (MadeBefore).
// Ownership: the queue owns its maps, arrays and alpha list; materials, renderables and
//   lights are borrowed and must outlive their entries.
// Threads: main thread (or the command thread under the editor lock); the published sort
//   mode and time are process-wide, so only one queue sorts at a time.
#pragma once

#include <d3d9.h>

#include "engine/core/Material.h"
#include "framework/common/MVArray.h"
#include "framework/common/MVMap.h"

namespace vantor {

class Core;
class Light;
class Renderable;

class RenderQueue {
 public:
  enum RenderQueueGroupKey { SOLID = 100, ALPHA = 200, FX = 220 };
  enum { INITIAL_CAPACITY = 256, CAPACITY_GROWTH = 4 };

  typedef Morvek::Data::CMVArray<Renderable*> RenderableArray;
  // By when the materials were made, not by their addresses, which differ from run to run.
  typedef Morvek::Data::CMVMap<Material*, RenderableArray*, MadeBefore> MaterialMap;
  typedef Morvek::Data::CMVMap<RenderQueueGroupKey, MaterialMap*, Morvek::Common::Less<RenderQueueGroupKey>> GroupMap;
  typedef Morvek::Data::CMVArray<Light*> LightArray;

  explicit RenderQueue(Core* pCore = nullptr);
  virtual ~RenderQueue();

  virtual void Clear();
  virtual void Add(Renderable* pRenderable, RenderQueueGroupKey eGroup);
  virtual void Render(int iPass, float fTime, LightArray* pLights);
  virtual void RenderAlpha(float fTime, LightArray* pLights);
  void RenderEffects(float fTime, LightArray* pLights);
  void ReplaceMaterial(Material* pOld, Material* pNew);
  void SetObjectConstants(Renderable* pRenderable, float fTime);
  // -1, 0 or 1 by the current sort mode; ascending order puts the largest key first.
  int SortCompare(Renderable* pA, Renderable* pB);

  MaterialMap* GetGroup(RenderQueueGroupKey eGroup) { return m_CGroups.Lookup(eGroup); }
  unsigned int GetAddedCount() const { return m_uAddedCount; }
  unsigned int GetCapacity() const { return m_uCapacity; }
  int GetAlphaCount() const { return m_iAlphaCount; }
  Renderable* const* GetAlphaList() const { return m_ppAlphaList; }

  // Published for SortCompare and SubMesh::GetSortPosition while a queue draws.
  static int s_iSortMode;
  static float s_fSortTime;

  GroupMap m_CGroups;
  unsigned int m_uAddedCount;
  unsigned int m_uCapacity;
  Renderable** m_ppAlphaList;
  bool m_bRebuild;
  int m_iAlphaCount;
  int m_iSortMode;
  Core* m_pCore;

 private:
  RenderQueue(const RenderQueue&) = delete;
  RenderQueue& operator=(const RenderQueue&) = delete;

  void RenderAmbient(LightArray* pLights);
  void RenderDiffuse(float fTime, LightArray* pLights);
  void RenderLightPass(int iPass, float fTime, LightArray* pLights);
  // c36+k, c31+k, c26+k and c21+k (w 0) of the enabled lights; their number.
  int SetLightConstants(LightArray* pLights);
  void ReplaceAlphaList(unsigned int uCapacity);

  float m_fTime;
};

}  // namespace vantor
