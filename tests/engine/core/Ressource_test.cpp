// Resources and their registry: create-once, lookups ignoring case, the logged miss, ownership
// through Register, Unregister, Remove, Clear and the destructor, and the walks in name order.
#include "engine/core/Ressource.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/common/MVException.h"
#include "framework/common/MVLog.h"
#include "tests/support/ThrownText.h"

using Morvek::Common::CMVSmartPtr;
using Morvek::Data::CMVString;
using Morvek::Data::Exceptions::CMVException;
using Morvek::IO::CMVLog;
using Morvek::IO::CMVOStream;
using Morvek::IO::IMVOStream;
using vantor::Ressource;
using vantor::RessourceManager;

namespace {

// What reaches the log's error channel while these tests run.
std::string g_CErrors;
class CErrorSink : public CMVOStream<char> {
 public:
  void Close() override {}
  int Write(const char* pData, int iCount) override {
    g_CErrors.append(pData, static_cast<size_t>(iCount));
    return iCount;
  }
};
CMVSmartPtr<IMVOStream<char>> ErrorSinkFactory() { return CMVSmartPtr<IMVOStream<char>>(new CErrorSink()); }

// Every Load, Unload and destruction, by name, in order.
std::string g_CEvents;

class CTestRessource : public Ressource {
 public:
  explicit CTestRessource(const char* pszName, int iSize = 0) : Ressource(pszName) { m_iSize = iSize; }
  ~CTestRessource() override { g_CEvents += "~" + std::string(GetName().c_str()) + " "; }
  void Load() override {
    m_bLoaded = true;
    g_CEvents += "L" + std::string(GetName().c_str()) + " ";
  }
  void Unload() override {
    m_bLoaded = false;
    g_CEvents += "U" + std::string(GetName().c_str()) + " ";
  }
};

// A registry of the usual kind: a known name is left alone, a new one is made, loaded, counted
// and entered.
class CTestManager : public RessourceManager {
 public:
  void Create(const CMVString& CName) override {
    if (IsRegistered(CName)) return;
    CTestRessource* pRessource = new CTestRessource(CName.c_str(), 10);
    pRessource->Load();
    m_iTotal += pRessource->GetSize();
    Register(pRessource, false);
  }
};

class RessourceManagerTest : public ::testing::Test {
 protected:
  // The channel is opened here on the sink, whatever opened it before, so that its start
  // line is behind us.
  static void SetUpTestSuite() {
    CMVLog::GetInstance().SetErrorFactory(&ErrorSinkFactory, true);
    CMVLog::GetInstance().GetErrorStream();
  }
  void SetUp() override {
    g_CErrors.clear();
    g_CEvents.clear();
  }
};

}  // namespace

TEST_F(RessourceManagerTest, CreateLoadsOnceAndGetIgnoresCase) {
  CTestManager manager;
  manager.Create("Wood.jpg");
  Ressource* pFirst = manager.Get("Wood.jpg");
  manager.Create("WOOD.JPG");
  ASSERT_NE(nullptr, pFirst);
  EXPECT_EQ(pFirst, manager.Get("wood.jpg"));
  EXPECT_EQ(pFirst, manager.Get("WOOD.JPG"));
  EXPECT_TRUE(pFirst->IsLoaded());
  EXPECT_STREQ("Wood.jpg", pFirst->GetName().c_str());
  EXPECT_TRUE(manager.IsRegistered("wOOD.jpg"));
  EXPECT_FALSE(manager.IsRegistered("Wood.png"));
  EXPECT_EQ("LWood.jpg ", g_CEvents);
  EXPECT_EQ(10, manager.GetTotal());
  EXPECT_EQ("", g_CErrors);
}

TEST_F(RessourceManagerTest, GetOfAnUnknownNameLogsOneLineAndReturnsNull) {
  CTestManager manager;
  manager.Create("a.png");
  EXPECT_EQ(nullptr, manager.Get("Missing.TGA"));
  EXPECT_EQ("[vantor]: Requested unknown Ressource: Missing.TGA.\r\n", g_CErrors);
  EXPECT_FALSE(manager.IsRegistered("Missing.TGA"));  // a miss enters nothing
}

TEST_F(RessourceManagerTest, RegisterKeepsOrReplacesWithoutDeleting) {
  CTestManager manager;
  CTestRessource* pA = new CTestRessource("tex");
  pA->Load();
  manager.Register(pA, false);
  CTestRessource b("TEX");
  manager.Register(&b, false);  // the name is taken: nothing changes, the caller keeps b
  EXPECT_EQ(pA, manager.Get("tex"));
  EXPECT_TRUE(pA->IsLoaded());

  CTestRessource* pC = new CTestRessource("Tex");
  g_CEvents.clear();
  manager.Register(pC, true);  // a is unloaded and handed back, c is owned now
  EXPECT_EQ(pC, manager.Get("TEX"));
  EXPECT_FALSE(pA->IsLoaded());
  EXPECT_EQ("Utex ", g_CEvents);
  manager.Register(nullptr, true);
  EXPECT_EQ(pC, manager.Get("tex"));
  delete pA;
}

TEST_F(RessourceManagerTest, UnregisterUnloadsAndHandsBackOrThrowsForAnUnknownName) {
  CTestManager manager;
  manager.Create("mesh");
  Ressource* pMesh = manager.Get("mesh");
  manager.Unregister(nullptr);
  g_CEvents.clear();
  manager.Unregister(pMesh);
  EXPECT_EQ("Umesh ", g_CEvents);
  EXPECT_FALSE(manager.IsRegistered("mesh"));

  ASSERT_EQ("[vantor]: Tried to unregister unknown Ressource: mesh",
            testsupport::ThrownText([&] { manager.Unregister(pMesh); }));
  delete pMesh;
}

TEST_F(RessourceManagerTest, RemoveUnloadsAndDeletesAndIgnoresUnknownNames) {
  CTestManager manager;
  manager.Create("one");
  manager.Create("two");
  g_CEvents.clear();
  manager.Remove("ONE");
  EXPECT_EQ("Uone ~one ", g_CEvents);
  EXPECT_FALSE(manager.IsRegistered("one"));
  manager.Remove("none");
  EXPECT_TRUE(manager.IsRegistered("two"));
  EXPECT_EQ("", g_CErrors);
}

TEST_F(RessourceManagerTest, WalksGoInNameOrderIgnoringCase) {
  CTestManager manager;
  for (const char* pszName : {"c", "B", "a", "_x"}) manager.Create(pszName);
  g_CEvents.clear();
  manager.UnloadAll();
  EXPECT_EQ("U_x Ua UB Uc ", g_CEvents);
  g_CEvents.clear();
  manager.LoadAll();
  EXPECT_EQ("L_x La LB Lc ", g_CEvents);
  EXPECT_EQ(40, manager.GetTotal());
  std::string CNames;
  for (const auto& pair : manager.GetRessources()) CNames += std::string(pair.key.c_str()) + " ";
  EXPECT_EQ("_x a B c ", CNames);
}

TEST_F(RessourceManagerTest, ClearDeletesAllButKeepsTheNamesAndTheDestructorClears) {
  {
    CTestManager manager;
    manager.Create("b");
    manager.Create("A");
    g_CEvents.clear();
    manager.Clear();
    EXPECT_EQ("UA ~A Ub ~b ", g_CEvents);
    EXPECT_TRUE(manager.IsRegistered("a"));
    EXPECT_EQ(nullptr, manager.Get("a"));
    EXPECT_EQ("", g_CErrors);  // a known name with no resource is not a miss
    // Null entries are passed over by everything that walks or replaces them.
    g_CEvents.clear();
    manager.LoadAll();
    manager.UnloadAll();
    manager.Remove("b");
    EXPECT_EQ("", g_CEvents);
    manager.Create("a");  // known: left alone
    EXPECT_EQ(nullptr, manager.Get("a"));
    CTestRessource* pNew = new CTestRessource("a");
    manager.Register(pNew, true);
    EXPECT_EQ(pNew, manager.Get("A"));
    manager.Create("z");
    g_CEvents.clear();
  }
  EXPECT_EQ("Ua ~a Uz ~z ", g_CEvents);
}
