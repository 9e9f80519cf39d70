// What the controller tests share: a probe modifier with one parameter of every value class
// the controllers drive (and one they never drive), each counting its change callbacks;
// controllers made through the built-in factory and released through their factory; and the
// "setparam" and "ackf" steps as the player performs them.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "demosys/MVController.h"
#include "demosys/MVEntitityFactory.h"
#include "demosys/MVKeyFrameable.h"
#include "demosys/MVModifier.h"
#include "engine/core/Vector.h"
#include "framework/Data/MVEnum.h"
#include "framework/common/MVMethodPtr.h"
#include "plugins/PluginFactory.h"
#include "tests/support/ParamByName.h"

namespace controllertest {

using Morvek::Common::CMVMethodPtr;
using Morvek::DemoSys::CMVParam;
using Morvek::DemoSys::IController;
using Morvek::DemoSys::IEntity;

// A test attaches a controller to one of this probe's parameters, runs it at chosen times in
// milliseconds, and reads back both the value and the number of callbacks. The parameters point at
// the probe's own member objects, and their callbacks count into one shared map, so a write to the
// wrong parameter shows up as well. For a keyed controller the order is Attach, then AddKey, then
// RunAt, because attaching selects the key maker that turns a key's text into a value.
class CProbeModifier : public Morvek::DemoSys::CMVModifier<CProbeModifier>, public Morvek::DemoSys::CMVAnimatable {
 public:
  // Add uses the same names that the callbacks count under, so one string serves Param, Calls and
  // SetParam. A new value needs a member, a callback and an Add line that agree on it.
  explicit CProbeModifier(Morvek::DemoSys::IEntityFactory* pFactory = nullptr)
      : Morvek::DemoSys::CMVModifier<CProbeModifier>(pFactory), m_CEnum(true) {
    m_CEnum.AddName(0, "Zero");
    m_CEnum.AddName(1, "One");
    m_CEnum.AddName(2, "Two");
    Add(&m_CInt, "Int", &CProbeModifier::OnInt);
    Add(&m_CUInt, "UInt", &CProbeModifier::OnUInt);
    Add(&m_CFloat, "Float", &CProbeModifier::OnFloat);
    Add(&m_CBool, "Bool", &CProbeModifier::OnBool);
    Add(&m_CEnum, "Enum", &CProbeModifier::OnEnum);
    Add(&m_CColour, "Colour", &CProbeModifier::OnColour);
    Add(&m_CText, "Text", &CProbeModifier::OnText);
  }
  bool Execute(const int*) override { return true; }

  CMVParam* Param(const char* pszName) { return GetParamByName(pszName); }
  // Uses find instead of operator[], so asking about a parameter that was never written gives 0
  // and adds no entry. A misspelt name gives 0 too.
  int Calls(const std::string& CName) const {
    auto it = m_CCalls.find(CName);
    return it == m_CCalls.end() ? 0 : it->second;
  }
  // Together with Calls this shows that nothing else was written: a count of 1 for "Float" and a
  // total of 1 leave no room for a second callback.
  int TotalCalls() const {
    int iSum = 0;
    for (const auto& rCall : m_CCalls) iSum += rCall.second;
    return iSum;
  }

  Morvek::Data::CMVObject<int, int> m_CInt;
  Morvek::Data::CMVObject<unsigned int, unsigned int> m_CUInt;
  Morvek::Data::CMVObject<float, float> m_CFloat;
  Morvek::Data::CMVObject<bool, bool> m_CBool;
  Morvek::Data::CMVEnum m_CEnum;
  vantor::Color m_CColour;
  Morvek::Data::CMVString m_CText;

 private:
  // Both the parameter and its bound callback are allocated here and handed on; the probe keeps no
  // pointer of its own to delete. The callback holds this, so it is tied to this very probe
  // object.
  void Add(Morvek::Data::IObject* pValue, const char* pszName, void (CProbeModifier::*pfnCallback)()) {
    m_CParamBlock.Append(new CMVParam(pValue, pszName, new CMVMethodPtr<CProbeModifier>(this, pfnCallback)));
  }
  void OnInt() { ++m_CCalls["Int"]; }
  void OnUInt() { ++m_CCalls["UInt"]; }
  void OnFloat() { ++m_CCalls["Float"]; }
  void OnBool() { ++m_CCalls["Bool"]; }
  void OnEnum() { ++m_CCalls["Enum"]; }
  void OnColour() { ++m_CCalls["Colour"]; }
  void OnText() { ++m_CCalls["Text"]; }

  std::map<std::string, int> m_CCalls;
};

struct ReleaseEntity {
  // unique_ptr would use delete by default; this sends the entity through Release instead.
  void operator()(IEntity* pEntity) const {
    if (pEntity) pEntity->Release();
  }
};
typedef std::unique_ptr<IController, ReleaseEntity> ControllerPtr;

// A controller of the built-in type, made by its registered factory.
inline ControllerPtr MakeController(const char* pszTypeName) {
  Morvek::DemoSys::IEntityFactory* pFactory = CPluginFactory::GetInstance().FindFactory(pszTypeName, true);
  EXPECT_NE(nullptr, pFactory) << pszTypeName;
  // EXPECT_NE records a failure but carries on, and ASSERT cannot be used in a function that
  // returns a value, so the empty pointer has to be returned by hand.
  if (!pFactory) return ControllerPtr();
  IEntity* pEntity = pFactory->Create();
  EXPECT_TRUE(pEntity && pEntity->IsController());
  return ControllerPtr(static_cast<IController*>(pEntity));
}

using testsupport::GetParam;
using testsupport::GetParamAs;
using testsupport::ParamObject;
using testsupport::SetParam;

// "ackf": a key made by the controller's key maker, inserted in time order.
inline void AddKey(IController* pController, int iTimeMs, const char* pszText) {
  Morvek::DemoSys::CMVKeyFrameable* pKeys = pController->GetKeyFrameable();
  // A keyless controller returns null here. The assertion leaves only AddKey, so the calling test
  // continues.
  ASSERT_NE(nullptr, pKeys);
  pKeys->InsertKeyFrame(pKeys->CreateKeyFrame(iTimeMs, pszText));
}

inline void AddKeys(IController* pController, const std::vector<std::pair<int, const char*>>& CKeys) {
  for (const auto& rKey : CKeys) AddKey(pController, rKey.first, rKey.second);
}

// Takes the time by value because Execute wants a pointer to it. True is expected even when the
// frame writes nothing.
inline void RunAt(IController* pController, int iTimeMs) { EXPECT_TRUE(pController->Execute(&iTimeMs)); }

}  // namespace controllertest

MV_TYPE_NAME(controllertest::CProbeModifier, "class CProbeModifier")
