// CMeshInstanceModifier ("Scene Part\Mesh Instance"): edits one mesh instance of a loaded
// scene (input 0, "class vantor::MeshInstance") and publishes its sub-mesh instances as its
// outputs, in the instance's order (null entries kept). It draws nothing and Execute does
// nothing: the scene draws the instance.
// Connecting makes this modifier the owner (producer) of the instance and of each sub-mesh
//   instance, loads "Name", the position, the scale and the axis/angle of the rotation into
//   the parameters without running their callbacks, applies "Cast shadows" (building the
//   shadow volume once) and "Alpha ID", then the visibility, and rebuilds the outputs.
// Disconnecting forgets the instance and clears the skip flags of its previous owner and of
//   this modifier; the outputs stay while their scene lives (consumers of the sub-mesh
//   instances keep them): the complex tells this modifier (LetGoOf) before the scene goes,
//   and the outputs go then. An instance this modifier stops editing (disconnected,
//   replaced by another, or the modifier destroyed) is handed back to its scene modifier as
//   owner, so no part names a modifier that no longer edits it.
// Callbacks (nothing happens without an instance): visibility, position and scale (mark the
//   user transform), rotation (axis and angle, radians), shadows and alpha id.
// Failures: a failed shadow build passes out of SetInput or the callback.
// Threads: main thread; callbacks on the command thread under the editor lock.
#pragma once

#include "demosys/MVAnimatable.h"
#include "demosys/MVModifier.h"
#include "framework/Data/MVObject.h"
#include "framework/common/MVString.h"
#include "plugins/BuiltInEntityFactory.h"
#include "demosys/MVComplex.h"

namespace vantor {
class MeshInstance;
}  // namespace vantor

class CMeshInstanceModifier;
MV_TYPE_NAME(CMeshInstanceModifier, "class CMeshInstanceModifier")

class CMeshInstanceModifier : public Morvek::DemoSys::CMVModifier<CMeshInstanceModifier>,
                              public Morvek::DemoSys::CMVAnimatable,
                              public Morvek::DemoSys::IDataHolder {
 public:
  explicit CMeshInstanceModifier(Morvek::DemoSys::IEntityFactory* pFactory);
  ~CMeshInstanceModifier() override;

  const Morvek::Data::CMVString* GetTypeName() override;
  bool Execute(const int*) override { return true; }
  void SetInput(unsigned int uIndex, Morvek::DemoSys::IModifierData* pData) override;
  // Drops the outputs once one of them goes (they are one instance's).
  void LetGoOf(const std::function<bool(Morvek::DemoSys::IModifierData*)>& Goes) override;

  void UpdateOutputs();
  void OnVisibilityChanged();
  void OnPositionChanged();
  void OnScaleChanged();
  void OnRotationChanged();
  void OnShadowChanged();

  vantor::MeshInstance* m_pMeshInstance;

 private:
  // Parameters (reached by name).
  Morvek::Data::CMVString m_CName;
  Morvek::Data::CMVObject<float, float> m_CXPos;
  Morvek::Data::CMVObject<float, float> m_CYPos;
  Morvek::Data::CMVObject<float, float> m_CZPos;
  Morvek::Data::CMVObject<float, float> m_CXScale;
  Morvek::Data::CMVObject<float, float> m_CYScale;
  Morvek::Data::CMVObject<float, float> m_CZScale;
  Morvek::Data::CMVObject<float, float> m_CXRotationAxis;
  Morvek::Data::CMVObject<float, float> m_CYRotationAxis;
  Morvek::Data::CMVObject<float, float> m_CZRotationAxis;
  Morvek::Data::CMVObject<float, float> m_CRotationAngle;
  Morvek::Data::CMVObject<bool, bool> m_CDoNotRender;
  Morvek::Data::CMVObject<bool, bool> m_CCastShadows;
  Morvek::Data::CMVObject<int, int> m_CAlphaId;

 public:
  // The modifier the connected instance goes back to: the producer whose own data it is
  // (its scene modifier), null for other producers.
  Morvek::DemoSys::IEntity* m_pSceneOwner;

 private:
  void ApplyShadows();
  // Gives the connected instance and its sub-mesh instances back to their scene modifier
  // (null for other producers) where they still name this one.
  void HandBack();
  // Sets the producer of the instance and of its sub-mesh instances.
  void SetOwners(Morvek::DemoSys::IEntity* pOwner);
};

// The type table's factory of the type: creates a CMeshInstanceModifier with itself.
class CMeshInstanceModifierFactory : public CBuiltInEntityFactory<CMeshInstanceModifier> {};
