// The test plug-in's entities, shared by the plug-in library and the in-process tests.
// "Test Modifier": one input and one output of CEditorTestData (so two of them connect), a
//   float "Speed" in [0.0,100.0] and a gizmo "General" holding an int "Count" and a bool "Enabled"; it counts its
//   executions and keeps the last time it saw.
// "Test Controller": a keyed controller of float parameters with a float "Offset"; between
//   two keys it interpolates linearly, after the last key it holds it, and it writes key
//   value + offset into its target (calling the target's change callback).
// The library exports GetPluginFactory() with one factory of each kind.
#pragma once

#include "demosys/MVController.h"
#include "demosys/MVEntitityFactory.h"
#include "demosys/MVKeyFrameable.h"
#include "demosys/MVModifier.h"
#include "demosys/MVModifierData.h"
#include "demosys/MVPluginFactory.h"

namespace editortest {

class CEditorTestData : public Morvek::DemoSys::CMVModifierData<CEditorTestData> {
 public:
  CEditorTestData() { m_CName = "Test Output"; }
  Morvek::Data::CMVString* GetName() override { return &m_CName; }
};

class CEditorTestModifier : public Morvek::DemoSys::CMVModifier<CEditorTestModifier>,
                            public Morvek::DemoSys::CMVAnimatable {
 public:
  explicit CEditorTestModifier(Morvek::DemoSys::IEntityFactory* pFactory);
  bool Execute(const int* piTimeMs) override;

  CEditorTestData m_COutput;
  Morvek::Data::CMVObject<float, float> m_Speed;
  Morvek::Data::CMVObject<int, int> m_Count;
  Morvek::Data::CMVObject<bool, bool> m_Enabled;
  int m_iExecutions = 0;
  int m_iLastTime = -1;
};

class CEditorTestController : public Morvek::DemoSys::CMVController<CEditorTestController>,
                              public Morvek::DemoSys::CMVKeyFrameable,
                              public Morvek::DemoSys::CMVAnimatable {
 public:
  explicit CEditorTestController(Morvek::DemoSys::IEntityFactory* pFactory);
  void Attach(Morvek::DemoSys::CMVParam* pParam) override;
  bool Execute(const int* piTimeMs) override;
  // Both bases name the call; the controller side answers.
  Morvek::DemoSys::IAnimatable* GetAnimatable() override { return this; }
  Morvek::DemoSys::CMVKeyFrameable* GetKeyFrameable() override { return this; }

  Morvek::Data::CMVObject<float, float> m_Offset;
};

}  // namespace editortest

MV_TYPE_NAME(editortest::CEditorTestData, "class CEditorTestData")
MV_TYPE_NAME(editortest::CEditorTestModifier, "Test Modifier")
MV_TYPE_NAME(editortest::CEditorTestController, "Test Controller")
