// IAttatchableModifier (the class name is spelled so throughout the system): the base of the
// particle-system modifiers. It gives a modifier one input for a sub-mesh instance ("class
// vantor::SubMeshInstance") and the parameter "Attatchable Parameters" > "Input Vertex Index",
// and ties both to the vantor::IAttatchable of the engine object the derived modifier makes, so
// that the particles follow that vertex.
// It takes over the execution of the two modifiers that produce the vertex: connecting flags
// the sub-mesh instance's owner (the mesh-instance modifier) as skipped; Execute runs it, then
// the scene modifier of its mesh instance (which is skipped from then on), then it again, so
// the vertex and the scene's camera are those of this frame. Several particle modifiers below
// one scene modifier run it once a frame, the first of them (a scene clears its target when it
// draws; the scene modifier keeps the record of that run); one whose input is emptied or
// replaced, or that goes, no longer counts as having run it. Disconnecting clears both flags.
// Refusals, shown by a message box captioned "Error" (nothing is thrown, the command succeeds):
//   "Please connect scene first!!!": the sub-mesh instance's owner has no input, or that input
//     no owner; the input is not stored and the attachment stays.
//   "Input index out of bounds...": the attachable rejected "Input Vertex Index" (no instance
//     yet, or no such vertex); the parameter keeps its value.
// A connection over an occupied slot first lets the earlier instance's modifiers run again.
// Lifetime: the complex empties the input before the instance's scene goes or is reloaded
//   (SetInput (0, null)), so the chain above a connected instance always lives.
// Without an attachable (rain, splash) SetInput stores nothing and Execute does nothing.
// Destruction lets the producers of a connection that still holds run again, then deletes a
// non-null attachable (a derived modifier whose attachable is part of its system clears it).
// Threads: the command and frame thread, one at a time.
#pragma once

#include "demosys/MVAnimatable.h"
#include "demosys/MVModifier.h"
#include "framework/Data/MVObject.h"

namespace vantor {
class IAttatchable;
}  // namespace vantor

class IAttatchableModifier;
MV_TYPE_NAME(IAttatchableModifier, "class IAttatchableModifier")

class IAttatchableModifier : public Morvek::DemoSys::CMVModifier<IAttatchableModifier>,
                             public Morvek::DemoSys::CMVAnimatable {
 public:
  explicit IAttatchableModifier(Morvek::DemoSys::IEntityFactory* pFactory);
  ~IAttatchableModifier() override;

  bool Execute(const int* piTimeMs) override;
  void SetInput(unsigned int uIndex, Morvek::DemoSys::IModifierData* pData) override;

  void SetAttatchable(vantor::IAttatchable* pAttatchable) { m_pAttatchable = pAttatchable; }
  void OnVertexIndexChanged();

  vantor::IAttatchable* m_pAttatchable;

 private:
  // The "Input Vertex Index" parameter.
  Morvek::Data::CMVObject<int, int> m_VertexIndex;

 private:
  // The chain above a connected instance: its owner, the owner's input 0 (the mesh instance)
  // and the owner of that mesh instance's scene; each null when missing.
  struct _sChain {
    Morvek::DemoSys::IEntity* m_pMesh;
    Morvek::DemoSys::IModifierData* m_pInstance;
    Morvek::DemoSys::IEntity* m_pScene;
  };

  static _sChain ChainOf(Morvek::DemoSys::IModifierData* pData);
  // Clears the skip flags the connection of that data set.
  static void ReleaseProducers(Morvek::DemoSys::IModifierData* pData);
  // Forgets the run of the scene above that data (the scene modifier's record) if this
  // modifier made it.
  void ForgetRun(Morvek::DemoSys::IModifierData* pData);
  // Whether this modifier runs the scene modifier now (see Execute in the .cpp).
  bool RunsScene(Morvek::DemoSys::IEntity* pScene, int iTime);
};
