// CMeshWobblerModifier ("Effects\Mesh-Wobbel"): the mesh wobbler as a modifier. It is a
// vantor::MeshWobbler whose six values ("Function" > "Amplitude", "Frequency", "Phase";
// "Influence" > "X/Y/Z Influence") are its parameters, read at every Deform (no callbacks),
// plus "General" > "Name", the connected instance's name. One input (0, "class
// vantor::MeshInstance"); no outputs; draws nothing.
// SetInput stores the data, lets the previous instance draw its shared vertices again, then attaches the new one to the deformer, which throws "Can only
//   work on meshes with one submesh (multimaterial not supported)" for an instance of several
//   sub-meshes (the data and the instance stay), then sets "Name" (empty for null). The
//   attached instance draws the deformed vertices from a range of its own, so its clones
//   stay as they are.
// Execute (ms): the start time is the timeline entry's start in seconds (0 without an entry),
//   then Deform (time / 1000); without an instance it throws "Set an input first!
//   (MeshDeformer)". The complex empties the slot before the instance's scene goes, so a
//   frame after that fails with that message instead of reading freed memory.
// The factory returns the modifier part. Threads: main thread.
#pragma once

#include "demosys/MVModifier.h"
#include "engine/scene/MeshWobbler.h"
#include "framework/common/MVString.h"
#include "plugins/BuiltInEntityFactory.h"
class CMeshWobblerModifier;
MV_TYPE_NAME(CMeshWobblerModifier, "class CMeshWobblerModifier")

class CMeshWobblerModifier : public vantor::MeshWobbler, public Morvek::DemoSys::CMVModifier<CMeshWobblerModifier> {
 public:
  explicit CMeshWobblerModifier(Morvek::DemoSys::IEntityFactory* pFactory);
  ~CMeshWobblerModifier() override;

  const Morvek::Data::CMVString* GetTypeName() override;
  bool Execute(const int* piTimeMs) override;
  void SetInput(unsigned int uIndex, Morvek::DemoSys::IModifierData* pData) override;

 private:
  // The "Name" parameter.
  Morvek::Data::CMVString m_CName;

  // Detaches the instance, which gets its shared vertices back.
  void Detach();
};

// The type table's factory of the type: creates a CMeshWobblerModifier with itself.
class CMeshWobblerModifierFactory : public CBuiltInEntityFactory<CMeshWobblerModifier> {};
