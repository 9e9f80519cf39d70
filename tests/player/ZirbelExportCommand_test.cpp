// "expsc" through the interpreter: its replies, the container it writes (head, material
// records in name order with their kinds, the flag byte) in both forms, the round trip of a
// loaded and edited scene through the importer, and the names a script may not write to.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <memory>
#include <string>
#include <vector>

#include "engine/fx/FXMaterial.h"
#include "engine/scene/Importer.h"
#include "plugins/PluginFactory.h"
#include "plugins/material/MaterialModifier.h"
#include "plugins/scene/MaterialManagerModifier.h"
#include "plugins/scene/SceneModifier.h"
#include "framework/common/MVPath.h"
#include "tests/engine/effects/EffectsTestSupport.h"
#include "tests/engine/scene/SceneFileTestSupport.h"
// After the entity headers: the player's header brings the Windows names along.
#include "platform/testing/UiTesting.h"
#include "tests/player/editor_harness.h"
#include "tests/support/BuiltInEntity.h"
#include "tests/support/ZirbelTestAccess.h"

namespace {

using editortest::CEditorHarness;
using editortest::Reply;
using Morvek::Data::CMVString;
using editortest::Replies;

const char kMagic[] = "VANTOR_MODEL_EXPORTER";

using testsupport::SetParam;

unsigned int U32At(const std::string& CBytes, size_t uOffset) {
  unsigned int u = 0;
  for (int i = 3; i >= 0; --i) u = (u << 8) | static_cast<unsigned char>(CBytes.at(uOffset + i));
  return u;
}

std::string RecordOf(vantor::Material* pMaterial) {
  scenetest::CStringOStream COut;
  Morvek::Data::Serialization::CMVSerializationContext CContext{CMVString("binary")};
  pMaterial->Serialize(&COut, &CContext);
  return COut.m_CBytes;
}

class ExportCommandTest : public scenetest::SceneFixture {
 protected:
  void SetUp() override {
    scenetest::SceneFixture::SetUp();
    // The test scene with an effect-file material besides the plain ones.
    std::unique_ptr<vantor::Scene> CScene(scenetest::MakeScene());
    vantor::fx::FXMaterial* pLit = new vantor::fx::FXMaterial(CMVString("Lit"));
    pLit->Load(CMVString("engine_lights.fx"));
    CScene->GetMaterialManager()->Register(pLit, false);
    m_CSceneFile = scenetest::SceneFileBytes(CScene.get());
    UsePack({{"scene.vtr", m_CSceneFile}, {"d.bmp", m_CPicture}});
    m_pHarness.reset(new CEditorHarness());
    m_pWork = new Morvek::DemoSys::CMVComplex();
    m_pWork->SetName("Work");
    CZirbelTestAccess::AddComplex(Player(), m_pWork);
  }
  void TearDown() override {
    CZirbelTestAccess::RemoveComplex(Player(), m_pWork);
    m_pWork->DestroyEntities();
    delete m_pWork;
    m_pHarness.reset();
    scenetest::SceneFixture::TearDown();
    // The scene fixture took the open error channel for its own capture: give it back to the
    // player tests' capture, or every later test of the program reads an empty log.
    Morvek::IO::CMVLog::GetInstance().SetErrorFactory(&editortest::ErrorSinkFactory, true);
  }
  CZirbel& Player() { return m_pHarness->m_CPlayer; }
  // An entity of the built-in plug-in in the complex "Work".
  template <class T>
  T* Add(const char* pszType, const char* pszName) {
    Morvek::DemoSys::IEntityFactory* pFactory = CPluginFactory::GetInstance().FindFactory(CMVString(pszType), false);
    T* p = dynamic_cast<T*>(pFactory->Create());
    p->SetName(pszName);
    p->SetOwner(&Player());
    m_pWork->AddEntity(p);
    return p;
  }
  CSceneModifier* LoadedScene(const char* pszName, const char* pszFile) {
    CSceneModifier* p = Add<CSceneModifier>("Scene", pszName);
    SetParam(p, "FileName", pszFile);
    return p;
  }
  Replies Export(const char* pszEntity, const std::string& CFile, const char* pszCompressed) {
    return m_pHarness->Do("expsc", {pszEntity, "Work", CFile, pszCompressed});
  }

  std::string m_CSceneFile;
  const std::string m_CPicture = enginetest::Bmp24(2, 2, 0xFF0000);
  std::unique_ptr<CEditorHarness> m_pHarness;
  Morvek::DemoSys::CMVComplex* m_pWork = nullptr;
};

TEST_F(ExportCommandTest, EveryReplyOfTheCommand) {
  LoadedScene("S", "scene.vtr");
  Add<CMaterialManagerModifier>("Misc\\Material Manager", "MM");
  Add<CSceneModifier>("Scene", "Empty");
  const std::string CFile = m_CDir / "out.vtr";
  struct Case {
    const char* pszCase;
    std::vector<std::string> CArgs;  // in pop order
    Reply CReply;
    bool bWritten;
  };
  const Case kCases[] = {
      {"no complex of that name", {"S", "Nowhere", CFile, "false"}, {1, "OK"}, false},
      {"no entity of that name", {"Nobody", "Work", CFile, "false"}, {1, "OK"}, false},
      {"not a scene", {"MM", "Work", CFile, "false"}, {2, "Type error: Selected entity seems not to be a scene!"}, false},
      {"no scene loaded", {"Empty", "Work", CFile, "false"}, {2, "Error exporting scene: 'Empty' has no scene loaded!"},
       false},
      {"exported", {"S", "Work", CFile, "false"}, {1, "OK"}, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszCase);
    std::remove(CFile.c_str());
    std::string CBytes;
    for (size_t i = c.CArgs.size(); i-- > 0;) CBytes += editortest::Arg(c.CArgs[i]);
    Replies CReplies = m_pHarness->Run(CBytes + editortest::Cmd("expsc"));
    ASSERT_EQ(5u, CReplies.size());
    EXPECT_EQ(c.CReply, CReplies.back());
    EXPECT_EQ(c.bWritten, m_CDir.Exists("out.vtr"));
    EXPECT_EQ(0u, m_pHarness->ArgumentCount());
  }

  // Too few arguments: the error, and the arguments stay.
  EXPECT_EQ((Replies{{2, "Error exporting scene: not enough arguments!"}}),
            m_pHarness->Do("expsc", {"S", "Work", CFile}));
  EXPECT_EQ(3u, m_pHarness->ArgumentCount());
  CZirbelTestAccess::DropArguments(Player());

  // A file that cannot be created fails the command with the file's error.
  Replies CReplies = Export("S", m_CDir / "missing/out.vtr", "false");
  ASSERT_EQ(1u, CReplies.size());
  EXPECT_EQ(1, CReplies[0].m_iType);
  EXPECT_EQ(0u, CReplies[0].m_CText.find("FAILED: ")) << CReplies[0].m_CText;
}

// The head, then the records in the name order of the manager (ignoring case), each after its
// kind, then the flag; "True" in any case is the packed form, every other word the binary one.
TEST_F(ExportCommandTest, WritesTheHeadTheKindedRecordsInNameOrderAndTheFlag) {
  CSceneModifier* pScene = LoadedScene("S", "scene.vtr");
  struct Case {
    const char* pszWord;
    unsigned char byFlag;
  };
  const Case kCases[] = {{"True", 1}, {"tRUE", 1}, {"false", 0}, {"1", 0}, {"yes", 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszWord);
    ASSERT_EQ((Replies{{1, "OK"}}), Export("S", m_CDir / "out.vtr", c.pszWord));
    const std::string CBytes = m_CDir.Read("out.vtr");
    ASSERT_GT(CBytes.size(), 30u);
    EXPECT_EQ(std::string("\x15\0\0\0", 4), CBytes.substr(0, 4));
    EXPECT_EQ(kMagic, CBytes.substr(4, 21));
    EXPECT_EQ('\x1D', CBytes[25]);
    EXPECT_EQ(4u, U32At(CBytes, 26));
    const struct {
      const char* pszName;
      unsigned int uKind;
    } kRecords[] = {{"A", 0}, {"b", 0}, {"Glass", 0}, {"Lit", 1}};
    size_t uOffset = 30;
    for (const auto& r : kRecords) {
      SCOPED_TRACE(r.pszName);
      EXPECT_EQ(r.uKind, U32At(CBytes, uOffset));
      const std::string CRecord = RecordOf(
          static_cast<vantor::Material*>(pScene->GetScene()->GetMaterialManager()->Get(CMVString(r.pszName))));
      EXPECT_EQ(CRecord, CBytes.substr(uOffset + 4, CRecord.size()));
      uOffset += 4 + CRecord.size();
    }
    EXPECT_EQ(c.byFlag, static_cast<unsigned char>(CBytes.at(uOffset)));
  }
}

// A loaded scene with an edited material exports as the player holds it; the importer reads
// it back with the same materials, objects, tracks and cameras, and exporting what it read
// gives the same bytes again, in both forms.
TEST_F(ExportCommandTest, RoundTripOfAnEditedSceneThroughTheImporter) {
  CSceneModifier* pScene = LoadedScene("S", "scene.vtr");
  vantor::Material* pA = static_cast<vantor::Material*>(pScene->GetScene()->GetMaterialManager()->Get(CMVString("A")));
  // A diffuse pass with a map, so the modifier reads the mode back from it.
  pA->GetStage(1)->SetTexture(0, CMVString("d.bmp"));
  CMaterialModifier* pEdit = Add<CMaterialModifier>("Scene Part\\Material", "Edit");
  pEdit->SetInput(0, pA);
  SetParam(pEdit, "Diffuse Color", "4278255360");  // 0xFF00FF00
  SetParam(pEdit, "Specular Enable", "true");
  ASSERT_NE(nullptr, pA->GetStage(4));

  for (const char* pszWord : {"false", "True"}) {
    SCOPED_TRACE(pszWord);
    ASSERT_EQ((Replies{{1, "OK"}}), Export("S", m_CDir / "first.vtr", pszWord));
    const std::string CFirst = m_CDir.Read("first.vtr");
    UsePack({{"scene.vtr", m_CSceneFile}, {"d.bmp", m_CPicture}, {"first.vtr", CFirst}});
    std::unique_ptr<vantor::Scene> CBack(vantor::Importer().Load(CMVString("first.vtr")));
    CBack->LoadAll();

    vantor::Scene* pHeld = pScene->GetScene();
    for (const char* pszName : {"A", "b", "Glass", "Lit"}) {
      SCOPED_TRACE(pszName);
      vantor::Material* pMine = static_cast<vantor::Material*>(pHeld->GetMaterialManager()->Get(CMVString(pszName)));
      vantor::Material* pRead = static_cast<vantor::Material*>(CBack->GetMaterialManager()->Get(CMVString(pszName)));
      ASSERT_NE(nullptr, pRead);
      EXPECT_EQ(pMine->m_iKind, pRead->m_iKind);
      EXPECT_EQ(RecordOf(pMine), RecordOf(pRead));
    }
    vantor::Material* pReadA = static_cast<vantor::Material*>(CBack->GetMaterialManager()->Get(CMVString("A")));
    EXPECT_EQ(0xFF00FF00u, pReadA->m_CDiffuse.GetARGB());
    EXPECT_NE(nullptr, pReadA->GetStage(4));
    ASSERT_EQ(pHeld->GetMeshInstanceCount(), CBack->GetMeshInstanceCount());
    for (unsigned short i = 0; i < CBack->GetMeshInstanceCount(); ++i) {
      vantor::MeshInstance* pMine = pHeld->GetMeshInstance(i);
      vantor::MeshInstance* pRead = CBack->GetMeshInstance(i);
      EXPECT_EQ(pMine->m_Name, pRead->m_Name);
      EXPECT_EQ(pMine->m_SubMeshInstances.Size(), pRead->m_SubMeshInstances.Size());
      vantor::Matrix CMine, CRead;
      pMine->GetWorldMatrix(CMine, 0.0f);
      pRead->GetWorldMatrix(CRead, 0.0f);
      EXPECT_NEAR(CMine._41, CRead._41, 1e-3f);
      EXPECT_NEAR(CMine._43, CRead._43, 1e-3f);
    }
    ASSERT_EQ(pHeld->GetCameraCount(), CBack->GetCameraCount());
    for (unsigned short i = 0; i < CBack->GetCameraCount(); ++i) {
      EXPECT_EQ(pHeld->GetCamera(i)->m_Name, CBack->GetCamera(i)->m_Name);
      EXPECT_EQ(pHeld->GetCamera(i)->m_PositionTrack.GetKeyCount(), CBack->GetCamera(i)->m_PositionTrack.GetKeyCount());
    }
    EXPECT_EQ(pHeld->GetLightCount(), CBack->GetLightCount());
    EXPECT_FLOAT_EQ(pHeld->GetLength(), CBack->GetLength());

    // Exported again, the binary form gives the same bytes. The packed form quantises the
    // vertex streams anew from what it read, so it matches within the packer's error.
    CSceneModifier* pAgain = LoadedScene(pszWord[0] == 'f' ? "Again0" : "Again1", "first.vtr");
    ASSERT_EQ((Replies{{1, "OK"}}), Export(pAgain->GetName()->c_str(), m_CDir / "second.vtr", pszWord));
    if (pszWord[0] == 'f') {
      EXPECT_TRUE(CFirst == m_CDir.Read("second.vtr")) << "the second export differs";
    }
    for (unsigned short i = 0; i < CBack->GetMeshInstanceCount(); ++i) {
      const vantor::Geometry* pMine = pHeld->GetMeshInstance(i)->m_SubMeshInstances[0]->GetSubMesh()->GetGeometry(0.0f);
      const vantor::Geometry* pRead = CBack->GetMeshInstance(i)->m_SubMeshInstances[0]->GetSubMesh()->GetGeometry(0.0f);
      for (int k = 0; k < 12; ++k) EXPECT_NEAR(pMine->m_pPositions[k], pRead->m_pPositions[k], 1e-2f) << k;
    }
  }
}

// From a script (no reply stream) only names inside the current folder are written; the
// editor names its files freely (the other tests write absolute names).
TEST_F(ExportCommandTest, AScriptMayOnlyWriteBelowTheCurrentFolder) {
  // The script plays in <scratch>/play; "up.vtr" would land in <scratch>.
  const std::string CPlay = m_CDir / "play";
  ASSERT_EQ(0, ::mkdir(CPlay.c_str(), 0700));
  ASSERT_EQ(0, ::mkdir((CPlay + "/sub").c_str(), 0700));
  // A script has no reply stream. Both come back whatever happens below.
  struct _sScriptMode {
    _sScriptMode(CZirbel& CPlayer, const std::string& CDir)
        : m_CPlayer(CPlayer), m_pReplies(CZirbelTestAccess::UseReplyStream(CPlayer, nullptr)) {
      m_bMoved = ::getcwd(m_szOld, sizeof(m_szOld)) && ::chdir(CDir.c_str()) == 0;
    }
    ~_sScriptMode() {
      CZirbelTestAccess::UseReplyStream(m_CPlayer, m_pReplies);
      if (m_bMoved && ::chdir(m_szOld) != 0) ADD_FAILURE() << "cwd not restored";
    }
    CZirbel& m_CPlayer;
    Morvek::IO::IMVOStream<char>* m_pReplies;
    char m_szOld[4096];
    bool m_bMoved;
  } CScriptMode(Player(), CPlay);
  ASSERT_TRUE(CScriptMode.m_bMoved);
  CZirbelTestAccess::SetStartDirectory(Player(), Morvek::Common::CMVPath::GetCurrentDirectory());
  LoadedScene("S", "scene.vtr");
  struct Case {
    std::string CName;
    bool bWritten;
  };
  const Case kCases[] = {
      {CPlay + "/absolute.vtr", false}, {"\\absolute.vtr", false}, {"c:\\drive.vtr", false},
      {"../up.vtr", false},             {"sub/../../up.vtr", false}, {"sub\\..\\..\\up.vtr", false},
      {"..", false},                    {"here.vtr", true},          {"sub/deeper.vtr", true},
      {"..dots.vtr", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.CName);
    const size_t uBoxes = platform::testing::MessageBoxes().size();
    m_pHarness->Run(editortest::Command("expsc", {"S", "Work", c.CName, "false"}));
    if (c.bWritten) {
      EXPECT_TRUE(m_CDir.Exists("play/" + c.CName));
      EXPECT_EQ(uBoxes, platform::testing::MessageBoxes().size());
    } else {
      ASSERT_EQ(uBoxes + 1, platform::testing::MessageBoxes().size());
      EXPECT_NE(std::string::npos,
                platform::testing::MessageBoxes().back().text.find("a script may only write below the current folder"));
    }
  }
  EXPECT_FALSE(m_CDir.Exists("play/absolute.vtr"));
  EXPECT_FALSE(m_CDir.Exists("up.vtr"));

  // "setcurdir" does not move the limit: a plain name in a folder outside the one the player
  // started in is refused, one in a folder below it is written.
  const struct {
    std::string CFolder;
    bool bWritten;
  } kFolders[] = {{m_CDir.Path(), false}, {CPlay + "/sub", true}, {CPlay + "sub", false}};
  ASSERT_EQ(0, ::mkdir((CPlay + "sub").c_str(), 0700));
  for (const auto& f : kFolders) {
    SCOPED_TRACE(f.CFolder);
    m_pHarness->Run(editortest::Command("setcurdir", {f.CFolder}));
    const size_t uBoxes = platform::testing::MessageBoxes().size();
    m_pHarness->Run(editortest::Command("expsc", {"S", "Work", "moved.vtr", "false"}));
    EXPECT_EQ(f.bWritten, ::access((f.CFolder + "/moved.vtr").c_str(), F_OK) == 0);
    if (!f.bWritten) {
      ASSERT_EQ(uBoxes + 1, platform::testing::MessageBoxes().size());
      EXPECT_NE(std::string::npos,
                platform::testing::MessageBoxes().back().text.find("below the folder the player started in"));
    }
  }

  // Links on the way count where they lead: a folder link out of the start folder and a
  // planted file link are refused (the file it points to keeps what it holds), a folder link
  // that stays inside is written through.
  m_pHarness->Run(editortest::Command("setcurdir", {CPlay}));
  m_CDir.Write("victim", "keep");
  ASSERT_EQ(0, ::symlink(m_CDir.Path().c_str(), (CPlay + "/out").c_str()));
  ASSERT_EQ(0, ::symlink((CPlay + "/sub").c_str(), (CPlay + "/in").c_str()));
  ASSERT_EQ(0, ::symlink((m_CDir / "victim").c_str(), (CPlay + "/planted.vtr").c_str()));
  const struct {
    const char* pszName;
    const char* pszWritten;  // where it lands, below the scratch folder; null when refused
    const char* pszWhy;
  } kLinks[] = {
      {"out/escaped.vtr", nullptr, "below the folder the player started in"},
      {"planted.vtr", nullptr, "The file cannot be accessed by the system."},
      {"in/through.vtr", "play/sub/through.vtr", nullptr},
  };
  for (const auto& l : kLinks) {
    SCOPED_TRACE(l.pszName);
    const size_t uBoxes = platform::testing::MessageBoxes().size();
    m_pHarness->Run(editortest::Command("expsc", {"S", "Work", l.pszName, "false"}));
    if (l.pszWritten) {
      EXPECT_TRUE(m_CDir.Exists(l.pszWritten));
      EXPECT_EQ(uBoxes, platform::testing::MessageBoxes().size());
    } else {
      ASSERT_EQ(uBoxes + 1, platform::testing::MessageBoxes().size());
      EXPECT_NE(std::string::npos, platform::testing::MessageBoxes().back().text.find(l.pszWhy))
          << platform::testing::MessageBoxes().back().text;
    }
  }
  EXPECT_FALSE(m_CDir.Exists("escaped.vtr"));
  EXPECT_EQ("keep", m_CDir.Read("victim"));
}

}  // namespace
