// "Effects\Ribbon" as a script drives it: created through the built-in factory, parameters
// set through their values and change callbacks, Execute with timeline times.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "demosys/MVParam.h"
#include "engine/core/Material.h"
#include "framework/Data/Serialization/MVSerializationContext.h"
#include "framework/time/MVTimer.h"
#include "plugins/PluginFactory.h"
#include "plugins/ribbon/RibbonModifier.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/scene/TrackTestSupport.h"
#include "tests/support/ParamByName.h"
#include "tests/support/ScratchDir.h"

namespace {

using Morvek::Data::CMVString;

// Makes a fresh modifier for each test and offers helpers that reach its parameters by name, plus
// PathFile and Write to produce a ribbon path file on disk.
class RibbonModifierTest : public enginetest::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    Morvek::DemoSys::IEntityFactory* pFactory = CPluginFactory::GetInstance().FindFactory(CMVString("Effects\\Ribbon"), false);
    ASSERT_NE(nullptr, pFactory);
    m_pModifier.reset(dynamic_cast<CRibbonModifier*>(pFactory->Create()));
    ASSERT_NE(nullptr, m_pModifier);
  }
  void TearDown() override {
    // The modifier goes before the engine fixture is torn down, not later with the fixture's
    // members.
    m_pModifier.reset();
    EngineFixture::TearDown();
  }
  void Set(const char* pszName, const char* pszValue) { testsupport::SetParam(m_pModifier.get(), pszName, pszValue); }
  std::string Get(const char* pszName) { return testsupport::GetParam(m_pModifier.get(), pszName); }
  float GetFloat(const char* pszName) { return testsupport::GetParamAs<float>(m_pModifier.get(), pszName); }
  // Builds the bytes of a small path file in the order the loader reads them. The four floats are
  // animation speed, ribbon length, start scale and end scale. The magic is a parameter so that a
  // test can make a file that differs from a good one in nothing else.
  std::string PathFile(uint32_t uMagic) {
    std::string C;
    tracktest::PutU32(C, uMagic);
    tracktest::PutU16(C, 5);
    tracktest::PutU32(C, 0);
    for (float f : {0.5f, 12.0f, 2.0f, 4.0f}) tracktest::PutF32(C, f);
    tracktest::PutU8(C, 0);
    tracktest::PutU8(C, 1);
    // Two keys, at times 0 and 1, move the point from x = 0 to x = 1, so x equals the path time in
    // between.
    C += tracktest::VecTrack({{0, 0, 0, 0}, {1, 1, 0, 0}});
    tracktest::PutU32(C, 0);  // no lights
    vantor::Material CMaterial(CMVString("m"));
    Morvek::Data::Serialization::CMVSerializationContext CContext("dummy");
    // The material part is written by the engine's own Serialize and collected as bytes, so it
    // follows the material format without a hand-made copy.
    tracktest::CCollect COut;
    CMaterial.Serialize(&COut, &CContext);
    return C + COut.m_CBytes;
  }
  std::string Write(const std::string& CBytes) {
    std::string CPath = m_CDir.Path() + "/path.rbp";
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before its path is returned. Each call overwrites the same file.
    std::ofstream(CPath, std::ios::binary) << CBytes;
    return CPath;
  }
  std::unique_ptr<CRibbonModifier> m_pModifier;
  CScratchDir m_CDir;
};

TEST_F(RibbonModifierTest, ParametersAndTheirInitialValues) {
  EXPECT_STREQ("Effects\\Ribbon", m_pModifier->GetTypeName()->c_str());
  EXPECT_EQ(0u, m_pModifier->GetNumInputs());
  struct Row {
    const char* pszName;
    const char* pszValue;
  };
  const Row Rows[] = {{"Filename", ""},       {"Ribbon Type", "Grow"}, {"Ribbon Shape", "Line"}, {"Owns Lights", "false"},
                      {"Owns Cameras", "false"}};
  for (const Row& CRow : Rows) {
    SCOPED_TRACE(CRow.pszName);
    EXPECT_EQ(CRow.pszValue, Get(CRow.pszName));
  }
  // The parameter shows 0 while the animator still holds 0.001, as checked below: the two agree
  // only after a change callback or a load.
  EXPECT_EQ(0.0f, GetFloat("Animation Speed"));
  EXPECT_FALSE(testsupport::ParamObject<Morvek::Data::IObject>(m_pModifier.get(), "Filename").IsFixedSet());
  EXPECT_STREQ("Ribbon Files (*.rbp)|*.rbp", testsupport::ParamObject<Morvek::Data::IObject>(m_pModifier.get(), "Filename").GetRange());
  // The initial values never reached the animator.
  EXPECT_EQ(0.001f, m_pModifier->m_Animator.GetAnimationSpeed());
  EXPECT_EQ(1.0f, m_pModifier->m_Animator.GetStartScale());
}

TEST_F(RibbonModifierTest, CallbacksForwardToTheAnimator) {
  // The callback turns the name into the shape's number, here 2, and marks the ribbon dirty.
  Set("Ribbon Shape", "Star5");
  EXPECT_EQ(2, m_pModifier->m_Animator.m_Ribbon.m_Shape.m_iKind);
  EXPECT_TRUE(m_pModifier->m_Animator.m_bDirty);
  Set("Animation Speed", "2.5");
  Set("Start Scale", "3");
  Set("Ribbon Type", "Fixed Length");
  Set("Owns Cameras", "true");
  EXPECT_EQ(2.5f, m_pModifier->m_Animator.GetAnimationSpeed());
  EXPECT_EQ(3.0f, m_pModifier->m_Animator.GetStartScale());
  EXPECT_EQ(1, m_pModifier->m_Animator.GetRibbonType());
  EXPECT_TRUE(m_pModifier->m_Animator.GetOwnsCameras());
}

TEST_F(RibbonModifierTest, LoadingWritesTheFileValuesBackAndExecuteUsesTheEntryTime) {
  // Before any file: nothing to draw.
  int iTime = 0;
  EXPECT_TRUE(m_pModifier->Execute(&iTime));
  // Position 0, not npos, is expected: the log begins with this message. Execute still returns
  // true.
  EXPECT_EQ(0u, coretest::ErrorLog().find("[Ribbon]: Tried to render ribbon with less than two elements"));

  Set("Filename", Write(PathFile(vantor::RibbonAnimator::MAGIC)).c_str());
  // Loading works in the opposite direction to the callbacks: the animator's values from the file
  // are written back into the parameters.
  EXPECT_EQ(0.5f, GetFloat("Animation Speed"));
  EXPECT_EQ(12.0f, GetFloat("Ribbon Length"));
  EXPECT_EQ(2.0f, GetFloat("Start Scale"));
  EXPECT_EQ(4.0f, GetFloat("End Scale"));
  EXPECT_EQ("true", Get("Owns Lights"));
  EXPECT_EQ("Grow", Get("Ribbon Type"));

  Morvek::Time::CMVGenInterval<int> CEntry(5000, 9000);
  m_pModifier->SetInterval(&CEntry);
  iTime = 6500;  // 1.5 s into the entry, path time 0.75
  EXPECT_TRUE(m_pModifier->Execute(&iTime));
  ASSERT_EQ(2, m_pModifier->m_Animator.m_Ribbon.m_iElementCount);
  // 6500 - 5000 = 1500 ms, times the file's speed of 0.5, gives path time 0.75 and so x = 0.75.
  EXPECT_EQ(0.75f, m_pModifier->m_Animator.m_Ribbon.m_Elements[1].m_Position.x);
  // The interval is a local of this test and the modifier outlives it, so it is detached here.
  m_pModifier->SetInterval(nullptr);

  // A wrong file: a message box, and the parameters show the animator's unchanged values.
  Set("Animation Speed", "9");
  ::testing::internal::CaptureStderr();
  Set("Filename", Write(PathFile(0x01020304)).c_str());
  EXPECT_NE(std::string::npos,
            ::testing::internal::GetCapturedStderr().find("Tried to load corrupt ribbon path file (wrong file?)"));
  // The rejected file also carries speed 0.5, so 9 surviving shows that none of its values were
  // taken over after the magic failed.
  EXPECT_EQ(9.0f, GetFloat("Animation Speed"));
  // The path loaded earlier keeps its two keys; a failed load neither empties nor extends it.
  EXPECT_EQ(2u, m_pModifier->m_Animator.m_Path.GetKeyCount());
}

}  // namespace
