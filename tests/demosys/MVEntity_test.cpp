// Entities, modifiers, controllers, modifier data, entity factories and plug-in factories.
#include "demosys/MVEntity.h"

#include <gtest/gtest.h>

#include <string>

#include "demosys/MVController.h"
#include "demosys/MVEntitityFactory.h"
#include "demosys/MVKeyFrameable.h"
#include "demosys/MVModifier.h"
#include "demosys/MVModifierData.h"
#include "demosys/MVPluginFactory.h"

using namespace Morvek::DemoSys;
using Morvek::Data::CMVObject;
using Morvek::Data::CMVString;
using Morvek::Data::Exceptions::CMVException;

namespace entity_test {

// Three empty data types, told apart by the template argument each passes to its base. Wobbler
// also derives from CMVAnimatable, so it stands for data that has an animatable side, while Camera
// and Light have none.
class Camera : public CMVModifierData<Camera> {};
class Light : public CMVModifierData<Light> {};
class Wobbler : public CMVModifierData<Wobbler>, public CMVAnimatable {};

// Raised by the destructor of CPlainModifier and shared by the whole program, so a test sets it to
// 0 right before the step whose destructions it counts.
int g_iDestroyed = 0;

// Two inputs: a light, then a camera. Counts ClearInput calls.
class CPlainModifier : public CMVModifier<CPlainModifier> {
 public:
  // Inputs and input types grow in pairs, so slot i and accepted type i belong together; a null
  // input marks a free slot. The output is a member, so its address in m_COutputs stays valid as
  // long as the modifier lives.
  explicit CPlainModifier(IEntityFactory* pFactory) : CMVModifier<CPlainModifier>(pFactory) {
    m_CInputs.push_back(nullptr);
    m_CInputTypes.push_back(new CMVModifierDataType<Light>());
    m_CInputs.push_back(nullptr);
    m_CInputTypes.push_back(new CMVModifierDataType<Camera>());
    m_COutput.SetProducer(this);
    m_COutputs.push_back(&m_COutput);
  }
  ~CPlainModifier() override { ++g_iDestroyed; }
  bool Execute(const int*) override { return true; }
  // SetInput of the base reaches this override when it replaces an occupied slot, which is how
  // m_iClears shows whether a clear took place. The base call must stay, since it is what empties
  // the slot.
  void ClearInput(unsigned int uIndex) override {
    ++m_iClears;
    CMVModifier<CPlainModifier>::ClearInput(uIndex);
  }

  int m_iClears = 0;
  Camera m_COutput;
};

class CParamModifier : public CMVModifier<CParamModifier>, public CMVAnimatable {
 public:
  explicit CParamModifier(IEntityFactory* pFactory) : CMVModifier<CParamModifier>(pFactory) {
    // The block owns the CMVParam and deletes it, but m_Amount remains a member of the modifier.
    // The parameter also gives the value its name, "Amount".
    m_CParamBlock.Append(new CMVParam(&m_Amount, "Amount"));
  }
  bool Execute(const int*) override { return true; }
  const CMVString* GetTypeName() override {
    // The string is static because the caller receives its address, which must stay valid after
    // the return. All modifiers of this class share it, and it takes the place of the registered
    // class name.
    static const CMVString s_CName("Effects\\Feedback");
    return &s_CName;
  }
  CMVObject<float, float> m_Amount;
};

class CPlainController : public CMVController<CPlainController> {
 public:
  explicit CPlainController(IEntityFactory* pFactory) : CMVController<CPlainController>(pFactory) {
    // The cast removes the const of the pointer that Get() returns, so that it fits the list of
    // value types.
    m_CValueTypes.push_back(const_cast<Morvek::Data::CMVType<CMVObject<int, int>>*>(
        Morvek::Data::CMVType<CMVObject<int, int>>::Get()));
  }
  bool Execute(const int*) override { return true; }
};

// Adds key frames and parameters to a controller, and registers no value type. CPlainController is
// the opposite case, with one value type and neither of the two extra sides.
class CKeyedController : public CMVController<CKeyedController>, public CMVKeyFrameable, public CMVAnimatable {
 public:
  explicit CKeyedController(IEntityFactory* pFactory) : CMVController<CKeyedController>(pFactory) {}
  bool Execute(const int*) override { return true; }
};

class CTestPlugin : public CMVPluginFactory {
 public:
  // The order of the calls fixes the indices: modifier factory 0 makes a CPlainModifier and 1 a
  // CParamModifier. Controllers are counted apart, so the CPlainController factory has index 0
  // again.
  CTestPlugin() {
    AddModifierFactory(new CMVEntitityFactory<CPlainModifier>());
    AddModifierFactory(new CMVEntitityFactory<CParamModifier>());
    AddControllerFactory(new CMVEntitityFactory<CPlainController>());
  }
};

}  // namespace entity_test

// These texts are what the type name checks below compare with. The data types keep their
// namespace in the text, the modifiers and controllers go without it.
MV_TYPE_NAME(entity_test::Camera, "class entity_test::Camera")
MV_TYPE_NAME(entity_test::Light, "class entity_test::Light")
MV_TYPE_NAME(entity_test::Wobbler, "class entity_test::Wobbler")
MV_TYPE_NAME(entity_test::CPlainModifier, "class CPlainModifier")
MV_TYPE_NAME(entity_test::CParamModifier, "class CParamModifier")
MV_TYPE_NAME(entity_test::CPlainController, "class CPlainController")
MV_TYPE_NAME(entity_test::CKeyedController, "class CKeyedController")

using namespace entity_test;

TEST(CMVEntity, NewEntityDefaults) {
  CMVEntitityFactory<CPlainModifier> factory;
  IEntity* pEntity = factory.Create();
  // CMVString operands make this a comparison of contents; two plain char pointers would be
  // compared by address.
  EXPECT_EQ(CMVString("<Unnamed>"), *pEntity->GetName());
  EXPECT_STREQ("class CPlainModifier", pEntity->GetTypeName()->c_str());
  EXPECT_FALSE(pEntity->IsSkipped());
  EXPECT_EQ(nullptr, pEntity->GetOwner());
  EXPECT_EQ(nullptr, pEntity->GetInterval());
  EXPECT_TRUE(pEntity->IsModifier());
  EXPECT_FALSE(pEntity->IsController());
  EXPECT_FALSE(pEntity->IsAnimatable());
  EXPECT_EQ(&factory, static_cast<CMVEntity*>(pEntity)->GetFactory());

  pEntity->SetName("Camera01");
  EXPECT_STREQ("Camera01", pEntity->GetName()->c_str());
  pEntity->SetSkip(true);
  EXPECT_TRUE(pEntity->IsSkipped());
  // Only stored, never used.
  Morvek::DemoSys::IEntityDirectory* pPlayer = reinterpret_cast<Morvek::DemoSys::IEntityDirectory*>(&factory);
  pEntity->SetOwner(pPlayer);
  EXPECT_EQ(pPlayer, pEntity->GetOwner());

  // Earlier tests destroy modifiers too, so the count restarts here. Release goes back to the
  // factory that made the entity and runs the destructor exactly once.
  g_iDestroyed = 0;
  pEntity->Release();
  EXPECT_EQ(1, g_iDestroyed);
  factory.Destroy(nullptr);  // ignored
}

TEST(CMVEntity, EntityWithoutFactoryIgnoresRelease) {
  g_iDestroyed = 0;
  {
    // With a null factory there is nobody to hand the entity back to, so Release leaves it alone.
    // The end of the block then destroys it, which brings the count from 0 to 1; a deletion in
    // Release would destroy it twice.
    CPlainModifier global(nullptr);  // the player's global entity is a local like this
    global.Release();
    EXPECT_EQ(0, g_iDestroyed);
  }
  EXPECT_EQ(1, g_iDestroyed);
}

TEST(CMVModifier, AnimatableModifierAndOverriddenTypeName) {
  CMVEntitityFactory<CParamModifier> factory;
  IEntity* pEntity = factory.Create();
  EXPECT_TRUE(pEntity->IsAnimatable());
  ASSERT_NE(nullptr, pEntity->GetAnimatable());
  EXPECT_EQ(CMVString("Amount"), CMVString(pEntity->GetAnimatable()->GetParam(0)->m_pValue->GetName()));
  EXPECT_STREQ("Effects\\Feedback", pEntity->GetTypeName()->c_str());
  pEntity->Release();
}

TEST(CMVModifier, SetInputGrowsAndClearsOccupiedSlots) {
  CPlainModifier m(nullptr);
  Camera camera;
  Light light;
  EXPECT_EQ(2u, m.GetNumInputs());
  // Slot 0 is still null, so nothing is cleared. The next call finds the light there and clears it
  // once before storing the camera. It also shows that SetInput does not check types, as slot 0 is
  // declared for a Light.
  m.SetInput(0, &light);
  EXPECT_EQ(0, m.m_iClears);
  m.SetInput(0, &camera);
  EXPECT_EQ(1, m.m_iClears);
  EXPECT_EQ(&camera, m.GetInput(0));

  // Index 3 lies past the two slots, so the list grows to four and the new slot 2 is filled with
  // null. Slot 3 was empty as well, hence no further clear and m_iClears stays 1.
  m.SetInput(3, &light);
  EXPECT_EQ(4u, m.GetNumInputs());
  EXPECT_EQ(&camera, m.GetInput(0));
  EXPECT_EQ(nullptr, m.GetInput(1));
  EXPECT_EQ(nullptr, m.GetInput(2));
  EXPECT_EQ(&light, m.GetInput(3));
  EXPECT_EQ(1, m.m_iClears);

  // Clearing empties the slot but does not shorten the list: index 3 can still be read, and 4 is
  // the first one that throws.
  m.ClearInput(3);
  EXPECT_EQ(nullptr, m.GetInput(3));
  EXPECT_THROW(m.GetInput(4), CMVException);
}

TEST(CMVModifier, AcceptsTypesByNameFromAnySlot) {
  CPlainModifier m(nullptr);
  Camera camera;
  Wobbler wobbler;
  // Type names match without regard to case, but only as a whole: "Camera2" below begins with an
  // accepted name and is still refused.
  EXPECT_TRUE(m.AcceptsTypeName("CLASS ENTITY_TEST::CAMERA"));
  EXPECT_TRUE(m.AcceptsType(camera.GetDataType()));  // the camera slot is the second one
  EXPECT_FALSE(m.AcceptsType(wobbler.GetDataType()));
  EXPECT_FALSE(m.AcceptsTypeName("class entity_test::Camera2"));
  EXPECT_STREQ("class entity_test::Light", m.GetInputType(0)->GetName()->c_str());
  EXPECT_EQ(2u, m.GetInputTypes()->Size());

  EXPECT_EQ(1u, m.GetNumOutputs());
  EXPECT_EQ(&m.m_COutput, m.GetOutput(0));
  EXPECT_EQ(&m, m.GetOutput(0)->GetProducer());
}

TEST(CMVModifierData, SharedTagsNamesAndAnimatableSide) {
  Camera a, b;
  Wobbler wobbler;
  // Both sides are pointers, so this proves one tag per data type, shared by all its objects, and
  // not merely equal names.
  EXPECT_EQ(a.GetDataType(), b.GetDataType());
  EXPECT_STREQ("class entity_test::Camera", a.GetDataType()->GetName()->c_str());
  EXPECT_EQ(a.GetDataType()->GetName(), a.GetDataType()->GetDescription());
  EXPECT_EQ(nullptr, a.GetProducer());
  EXPECT_EQ(nullptr, a.GetAnimatable());
  EXPECT_FALSE(a.IsAnimatable());
  // The animatable part lies at an address of its own inside the object, so the expected pointer
  // is first converted to that base.
  EXPECT_EQ(static_cast<IAnimatable*>(&wobbler), wobbler.GetAnimatable());
  // Both bases of Wobbler offer IsAnimatable; the cast selects the one of the modifier data.
  EXPECT_TRUE(static_cast<IModifierData&>(wobbler).IsAnimatable());
  EXPECT_TRUE(a.GetName()->IsEmpty());
  // Compares addresses: unnamed data of different types even share the same empty name object.
  EXPECT_EQ(a.GetName(), wobbler.GetName());
}

TEST(CMVController, AttachTargetsTheParameter) {
  CMVEntitityFactory<CPlainController> factory;
  IEntity* pEntity = factory.Create();
  // The factory returns an IEntity, so the controller side is reached by a run-time cast. The
  // assertion after it ends the test before a null pointer could be used.
  IController* pController = dynamic_cast<IController*>(pEntity);
  ASSERT_NE(nullptr, pController);
  EXPECT_TRUE(pEntity->IsController());
  EXPECT_FALSE(pEntity->IsModifier());
  EXPECT_STREQ("class CPlainController", pEntity->GetTypeName()->c_str());
  EXPECT_EQ(nullptr, pController->GetTarget());
  EXPECT_FALSE(pController->IsKeyFrameable());
  EXPECT_EQ(nullptr, pController->GetKeyFrameable());
  EXPECT_EQ(nullptr, pEntity->GetAnimatable());
  EXPECT_EQ(1u, pController->GetValueTypes()->Size());

  CMVObject<int, int> value(4);
  CMVParam param(&value, "Count");
  // Attach links both ways: the controller's target becomes the value inside the parameter, not
  // the parameter itself, and the parameter records the controller.
  pController->Attach(&param);
  EXPECT_EQ(&value, pController->GetTarget());
  EXPECT_EQ(pController, param.m_pController);
  pEntity->Release();
}

TEST(CMVController, KeyedControllerShowsItsKeyList) {
  CKeyedController c(nullptr);
  EXPECT_TRUE(c.IsKeyFrameable());
  EXPECT_EQ(static_cast<CMVKeyFrameable*>(&c), c.GetKeyFrameable());
  EXPECT_EQ(static_cast<IAnimatable*>(&c), c.GetAnimatable());
}

TEST(CMVPluginFactory, HandsOutItsFactoriesByIndex) {
  CTestPlugin plugin;
  EXPECT_EQ(2u, plugin.GetModifierFactoryCount());
  EXPECT_EQ(1u, plugin.GetControllerFactoryCount());
  // Index 1 is the second factory added, so the entity is a CParamModifier and reports its
  // overridden type name.
  IEntity* pEntity = plugin.GetModifierFactory(1)->Create();
  EXPECT_STREQ("Effects\\Feedback", pEntity->GetTypeName()->c_str());
  pEntity->Release();
  IEntity* pController = plugin.GetControllerFactory(0)->Create();
  EXPECT_TRUE(pController->IsController());
  pController->Release();

  // With two modifier factories, 2 is the first invalid index; 100 lies far outside. Both must
  // give the same message.
  for (unsigned int uIndex : {2u, 100u}) {
    SCOPED_TRACE(uIndex);
    try {
      plugin.GetModifierFactory(uIndex);
      ADD_FAILURE() << "nothing thrown";
    } catch (const CMVException& e) {
      EXPECT_STREQ("Index out of bounds", e.What());
    }
  }
  EXPECT_THROW(plugin.GetControllerFactory(1), CMVException);
}
