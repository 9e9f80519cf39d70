// The frame-fault record as the graph's rule for what goes tells it: an entity that goes takes
// its fault with it, whoever sends it (a "delen", a "reset", the player's end), and the faults
// of the entities that stay are kept.
#include "player/FrameFaults.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "demosys/MVEntitityFactory.h"
#include "framework/common/MVException.h"
#include "tests/support/TestEntities.h"

namespace {

using Morvek::DemoSys::CMVComplex;
using Morvek::DemoSys::CMVEntitityFactory;
using Morvek::DemoSys::IEntity;

class CFailingModifier : public testsupport::CTestModifier {
 public:
  explicit CFailingModifier(Morvek::DemoSys::IEntityFactory* pFactory) : CTestModifier(pFactory) {}
  bool Execute(const int*) override { throw Morvek::Data::Exceptions::CMVException("Set an input first!"); }
};

TEST(CFrameFaults, AnEntityThatGoesTakesItsFaultWithIt) {
  CMVEntitityFactory<CFailingModifier> CFactory;
  std::vector<std::unique_ptr<CMVComplex>> COwned;
  std::vector<CMVComplex*> CAll;
  for (const char* pszName : {"stays", "goes"}) {
    COwned.emplace_back(new CMVComplex());
    IEntity* pEntity = CFactory.Create();
    pEntity->SetName(pszName);
    COwned.back()->AddEntity(pEntity);
    CAll.push_back(COwned.back().get());
  }
  CFrameFaults CFaults;
  const int iTime = 0;
  for (CMVComplex* pComplex : CAll) CFaults.Run(pComplex->GetVertices()[0]->m_Data, &iTime);
  ASSERT_EQ(2u, CFaults.RecordCount());

  Morvek::DemoSys::DisconnectComplexes(CAll, {CAll[1]}, {&CFaults});
  CAll[1]->DestroyEntities();
  EXPECT_FALSE(CFaults.IsEmpty());
  EXPECT_EQ("", std::string(CFaults.Touch({"goes"}, nullptr).c_str()));
  EXPECT_NE("", std::string(CFaults.Touch({"stays"}, nullptr).c_str()));

  Morvek::DemoSys::DisconnectEverywhere(CAll, CAll[0]->GetVertices()[0]->m_Data, {&CFaults});
  EXPECT_TRUE(CFaults.IsEmpty());
  CAll[0]->DestroyEntities();
}

// A frame that leaves a faulted entity out is as wrong as the one it failed in: every frame's
// reports name it, while a frame it is not part of names nothing.
TEST(CFrameFaults, EveryFrameThatLeavesAFaultOutReportsIt) {
  CMVEntitityFactory<CFailingModifier> CFactory;
  CMVComplex CComplex;
  IEntity* pEntity = CFactory.Create();
  pEntity->SetName("w");
  CComplex.AddEntity(pEntity);
  CFrameFaults CFaults;
  const int iTime = 0;
  for (int iFrame = 0; iFrame < 3; ++iFrame) {
    SCOPED_TRACE(iFrame);
    const unsigned int uBefore = CFaults.RecordCount();
    CFaults.Run(pEntity, &iTime);
    const std::string CReports = CFaults.TakeReportsSince(uBefore).c_str();
    EXPECT_NE(std::string::npos, CReports.find("'w' is left out of the frames: Set an input first!")) << CReports;
  }
  EXPECT_EQ("", std::string(CFaults.TakeReportsSince(CFaults.RecordCount()).c_str()));
  Morvek::DemoSys::DisconnectEverywhere({&CComplex}, pEntity, {&CFaults});
  CComplex.DestroyEntities();
}

}  // namespace
