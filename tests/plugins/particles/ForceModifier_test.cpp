// The force modifier: its parameters, the force it publishes and the inputs it ignores.
#include <gtest/gtest.h>

#include <string>

#include "engine/particles/Force.h"
#include "plugins/PluginFactory.h"
#include "plugins/particles/ForceModifier.h"
#include "tests/support/ParamByName.h"

namespace {

using Morvek::DemoSys::CMVParam;
using Morvek::DemoSys::IEntity;
using Morvek::DemoSys::IModifier;

using testsupport::GetParam;
using testsupport::SetParam;

// GoogleTest builds a new fixture for each test, so parameter changes in one test never reach the
// next.
class ForceModifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Morvek::DemoSys::IEntityFactory* pFactory = CPluginFactory::GetInstance().FindFactory("PSys\\Force", false);
    // A failure here ends SetUp and skips the test body, but TearDown still runs, with m_pEntity
    // null.
    ASSERT_NE(nullptr, pFactory);
    m_pEntity = pFactory->Create();
    // Both pointers refer to one object, so the single Release in TearDown covers them; the
    // downcast is unchecked and relies on the type name requested above.
    m_pModifier = static_cast<IModifier*>(m_pEntity);
  }
  void TearDown() override {
    if (m_pEntity) m_pEntity->Release();
  }
  vantor::Force* Published() { return static_cast<vantor::Force*>(m_pModifier->GetOutput(0)); }

  IEntity* m_pEntity = nullptr;
  IModifier* m_pModifier = nullptr;
};

// The force keeps its own strength 1 until the first change writes all five values.
TEST_F(ForceModifierTest, FirstChangeWritesEveryValue) {
  EXPECT_STREQ("PSys\\Force", m_pEntity->GetTypeName()->c_str());
  ASSERT_EQ(1u, m_pModifier->GetNumOutputs());
  EXPECT_STREQ("class vantor::Force", Published()->GetDataType()->GetName()->c_str());
  EXPECT_EQ(m_pEntity, Published()->GetProducer());
  EXPECT_EQ(1.0f, Published()->m_fStrength);
  // Comparing only the first character leaves the number of decimals open. The parameter already
  // reads 0 here while the force still holds 1.
  EXPECT_EQ("0", GetParam(m_pEntity, "Strength (radius)").substr(0, 1));
  EXPECT_EQ("Attract", GetParam(m_pEntity, "Type"));

  SetParam(m_pEntity, "X-Pos", "2.5");
  // Changing X-Pos also pushed the untouched strength parameter, so the force went from 1 to 0.
  EXPECT_EQ(0.0f, Published()->m_fStrength);
  EXPECT_EQ(2.5f, Published()->m_Position.x);
  EXPECT_TRUE(Published()->m_bEnabled);

  SetParam(m_pEntity, "Enabled", "false");
  SetParam(m_pEntity, "Strength (radius)", "4");
  SetParam(m_pEntity, "Type", "Gravity");
  EXPECT_FALSE(Published()->m_bEnabled);
  EXPECT_EQ(4.0f, Published()->m_fStrength);
  EXPECT_EQ(vantor::Force::GRAVITY, Published()->m_iType);
  EXPECT_EQ(2.5f, Published()->m_Position.x);  // only the type changed meaning
}

TEST_F(ForceModifierTest, NameRenamesTheEntityAndInputsAreIgnored) {
  SetParam(m_pEntity, "Name", "wind");
  EXPECT_STREQ("wind", m_pEntity->GetName()->c_str());
  EXPECT_EQ(1.0f, Published()->m_fStrength);  // "Name" writes nothing into the force

  vantor::Force COther;
  // The modifier reports no inputs, so offering a force at index 0 must leave the count at 0 and
  // let Execute still succeed.
  m_pModifier->SetInput(0, &COther);
  EXPECT_EQ(0u, m_pModifier->GetNumInputs());
  const int iTime = 1000;
  EXPECT_TRUE(m_pEntity->Execute(&iTime));
}

}  // namespace
