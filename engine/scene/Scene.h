// vantor::Scene: one loaded scene file: its cameras, lights, meshes, mesh instances and
// materials, and the render queue that draws them. It is modifier data ("class
// vantor::Scene", published by the scene modifier), a drawable (Render updates the active
// camera, culls, sets view and projection, clears the target and runs the queue's passes
// 0-5, the effect pass and pass 6, all with the time in seconds) and the reader and writer
// of the scene body of a ".vtr" file:
//   u32 ambient 0xAARRGGBB, f32 length (s), u16 camera count + camera records, u16 light
//   count + light records, u32 mesh count + mesh records.
// The serialization context is passed on unchanged to the inner records.
// Reading: a camera count of 0 throws CMVException "Number of cameras in scene is 0!
//   Aborting."; the active camera is then the camera with the smallest name (ignoring case),
//   not the first in the file. Each mesh read gets one mesh instance (named after the mesh,
//   placed in this scene). Errors of inner records pass through; what was read before them
//   stays owned by the scene and goes with it.
// LoadAll (once, after the importer): loads the materials, gives every sub-mesh the material
//   of its name and queues every sub-mesh instance once: group 200 for an alpha-blended
//   plain material, 100 for another plain one, 220 for an effect-file material. An instance
//   without material gets the material "dummy" and is not queued (one error-log line).
// Render throws "[vantor][Scene]: No Cameras specified in scene..." (logged too) when the
//   scene has no camera, and passes on the render target's exception of a target without a
//   slot. Device failures are logged by the Core and drawing goes on.
// Shadows: the stencil-shadow pass (mesh instances' shadow volumes, then a darkening quad)
//   runs after the passes while SetShadows(true) is in force or while one of the scene's
//   mesh instances casts a shadow (its flag is on and its volume is built): switching an
//   instance's shadow on is what asks for the pass, so nothing else has to. The pass ends
//   with colour writes on and the stencil test off again.
// Ownership: the scene owns its cameras, lights, mesh instances (clones included), the
//   material manager, the mesh manager (with the meshes), the render queue and the
//   time-display font. A render target given to it is borrowed.
// Threads: main thread, or the command thread under the editor lock.
#pragma once

#include <d3d9.h>

#include "demosys/MVModifierData.h"
#include "engine/core/Vector.h"
#include "engine/scene/Renderable.h"
#include "framework/Data/MVObject.h"
#include "framework/Data/Serialization/MVSerializable.h"
#include "framework/common/MVArray.h"
#include "framework/common/MVMap.h"
#include "framework/common/MVString.h"

namespace vantor {
class Scene;
}  // namespace vantor
MV_TYPE_NAME(vantor::Scene, "class vantor::Scene")

namespace vantor {

class Camera;
class Font2D;
class Light;
class Material;
class MaterialManager;
class Mesh;
class MeshInstance;
class MeshManager;
class RenderQueue;

class Scene : public Morvek::Data::Serialization::CMVSerializable,
              public Morvek::DemoSys::CMVModifierData<Scene>,
              public IAbstractRenderable {
 public:
  // The alpha sorting strategies the render queue knows (the scene modifier's enum keys).
  enum {
    SORT_FURTHEST_POINT = 0,
    SORT_NEAREST_POINT = 1,
    SORT_BOUNDING_SPHERE = 2,
    SORT_ASSIGNED_ID = 3,
    SORT_ALPHA_TEST = 4,
    SORT_WORLD_Z = 5,
  };

  // The darkening quad of the shadow pass: 4 XYZ | DIFFUSE vertices over the back buffer.
  struct _sShadowQuad {
    IDirect3DVertexBuffer9* m_pVertexBuffer;
    float m_fAlpha;
    Color m_CColor;
  };

  typedef Morvek::Data::CMVMap<Morvek::Data::CMVString, Camera*> CameraMap;
  typedef Morvek::Data::CMVArray<Light*> LightArray;

  explicit Scene(const Morvek::Data::CMVString& CName);
  ~Scene() override;

  // CMVSerializable: the scene body.
  void Serialize(Morvek::IO::IMVOStream<char>* pStream,
                 Morvek::Data::Serialization::CMVSerializationContext* pContext) override;
  void Deserialize(Morvek::IO::IMVIStream<char>* pStream,
                   Morvek::Data::Serialization::CMVSerializationContext* pContext) override;

  // CMVModifierData: a scene has no parameters of its own; its name is the file name.
  Morvek::DemoSys::IAnimatable* GetAnimatable() override { return nullptr; }
  Morvek::Data::CMVString* GetName() override { return &m_CName; }

  // IAbstractRenderable.
  void SetIsInput(bool bIsInput) override;
  void SetRenderTarget(RenderTarget* pRenderTarget) override;
  void Render(float fTime) override;

  void LoadAll();
  // A name no camera has leaves the active camera as it is.
  void SetActiveCamera(const Morvek::Data::CMVString& CName);
  Camera* GetActiveCamera() const { return m_pActiveCamera; }
  // Indices must be below the counts ("Index out of bounds" otherwise).
  Camera* GetCamera(unsigned short usIndex) { return m_CCameraList[usIndex]; }
  Light* GetLight(unsigned short usIndex) { return m_CLights[usIndex]; }
  MeshInstance* GetMeshInstance(unsigned short usIndex) { return m_CMeshInstances[usIndex]; }
  unsigned int GetCameraCount() const { return m_CCameraList.Size(); }
  unsigned int GetLightCount() const { return m_CLights.Size(); }
  unsigned int GetMeshInstanceCount() const { return m_CMeshInstances.Size(); }
  // The first instance of that name (ignoring case), or null.
  MeshInstance* FindMeshInstance(const Morvek::Data::CMVString& CName);
  // Takes the clone over and gives it this scene; LoadAll gives it its materials and
  // queues it like every other instance.
  void AddClonedMeshInstance(MeshInstance* pClone);
  void ReplaceMaterial(Material* pOld, Material* pNew);
  void SetCulling(bool bCulling);
  bool GetCulling() const { return m_bCulling; }
  void SetAlphaSortingStrategy(int iStrategy);
  int GetAlphaSortingStrategy() const { return m_iAlphaSortingStrategy; }
  void EnableTimeDisplay();
  void SetShadows(bool bShadows) { m_bShadows = bShadows; }

  // The importer hands over the materials it read (the scene owns and deletes them).
  void SetMaterialManager(MaterialManager* pManager);
  MaterialManager* GetMaterialManager() const { return m_pMaterialManager; }
  MeshManager* GetMeshManager() const { return m_pMeshManager; }
  RenderQueue* GetRenderQueue() const { return m_pRenderQueue; }
  LightArray* GetLights() { return &m_CLights; }
  const Morvek::Data::CMVArray<Morvek::Data::CMVString>& GetMeshNames() const { return m_CMeshNames; }
  // The time of the last Render, in seconds; attachments read it as the scene's time.
  float GetCurrentTime() const { return m_CCurrentTime.GetValue(); }
  float GetLength() const { return m_CLength.GetValue(); }
  void SetLength(float fSeconds) { m_CLength.SetValue(fSeconds); }
  unsigned int GetAmbientColor() const { return m_CAmbientColor.GetValue(); }
  void SetAmbientColor(unsigned int uARGB) { m_CAmbientColor.SetValue(uARGB); }

  // Scene building in code (the scene-file tool, tests): the scene takes each object over.
  // Cameras go into the name map (a second camera of a taken name is refused with a
  // CMVException and stays the caller's); a mesh is registered in the mesh manager (same
  // rule) and gets its mesh instance, which is returned.
  void AddCamera(Camera* pCamera);
  void AddLight(Light* pLight);
  MeshInstance* AddMesh(Mesh* pMesh);

  Font2D* m_pTimeDisplayFont;
  Morvek::Data::CMVString m_CName;
  Morvek::Data::CMVObject<float, float> m_CLength;
  Morvek::Data::CMVObject<float, float> m_CCurrentTime;
  MaterialManager* m_pMaterialManager;
  MeshManager* m_pMeshManager;
  Camera* m_pActiveCamera;
  Morvek::Data::CMVObject<unsigned int, unsigned int> m_CAmbientColor;
  unsigned short m_usCameraCount;
  unsigned short m_usLightCount;
  RenderQueue* m_pRenderQueue;
  CameraMap m_CCameras;
  Morvek::Data::CMVArray<Camera*> m_CCameraList;
  LightArray m_CLights;
  Morvek::Data::CMVArray<Morvek::Data::CMVString> m_CMeshNames;
  Morvek::Data::CMVArray<MeshInstance*> m_CMeshInstances;
  bool m_bCulling;
  bool m_bShadows;
  _sShadowQuad m_ShadowQuad;
  int m_iAlphaSortingStrategy;

 private:
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  void BuildShadowQuad();
  void RenderShadows(float fTime);
  void DrawShadowQuad();
  bool InstanceCastsShadow() const;
  void ClearTarget();
  // Gives the instance's sub-mesh instances their materials ("dummy" where none) and queues
  // those that have one.
  void QueueInstance(MeshInstance* pInstance);
};

}  // namespace vantor
