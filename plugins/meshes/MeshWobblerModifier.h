// CMeshWobblerModifier ("Effects\Mesh-Wobbel"): the mesh wobbler as a modifier. It is a
// vantor::MeshWobbler whose six values ("Function" > "Amplitude", "Frequency", "Phase";
// "Influence" > "X/Y/Z Influence") are its parameters, read at every Deform (no callbacks),
// plus "General" > "Name", the connected instance's name. One input (0, "class
// vantor::MeshInstance"); no outputs; draws nothing.
// SetInput stores the data, then attaches the instance to the deformer, which throws
//   "Can only work on meshes with one submesh (multimaterial not supported)" for an instance
//   of several sub-meshes (the data and the instance stay), then sets "Name" (empty for null).
// Execute (ms): the start time is the timeline entry's start in seconds (0 without an entry),
//   then Deform (time / 1000); without an instance it throws "Set an input first!
//   (MeshDeformer)". An instance of a scene modifier is let go once that modifier no longer
//   publishes it, so a frame after its scene went fails with that message instead of reading
//   freed memory.
// The factory returns the modifier part. Threads: main thread.
#pragma once

#include "demosys/MVModifier.h"
#include "engine/scene/MeshWobbler.h"
#include "framework/common/MVString.h"
#include "plugins/PluginFactory.h"

class CSceneModifier;
class CMeshWobblerModifier;
MV_TYPE_NAME(CMeshWobblerModifier, "class CMeshWobblerModifier")

class CMeshWobblerModifier : public vantor::MeshWobbler, public Morvek::DemoSys::CMVModifier<CMeshWobblerModifier> {
 public:
  explicit CMeshWobblerModifier(Morvek::DemoSys::IEntityFactory* pFactory);
  ~CMeshWobblerModifier() override;

  const Morvek::Data::CMVString* GetTypeName() override;
  bool Execute(const int* piTimeMs) override;
  void SetInput(unsigned int uIndex, Morvek::DemoSys::IModifierData* pData) override;

  Morvek::Data::CMVString m_CName;
  // The scene modifier whose instance is deformed (null for other producers).
  CSceneModifier* m_pSceneProducer;
};

// The type table's factory of the type: creates a CMeshWobblerModifier with itself.
class CMeshWobblerModifierFactory : public CBuiltInEntityFactory<CMeshWobblerModifier> {};
