// vantor::Importer: whole scene files written by the scene's own writer (or patched by hand)
// read back from the data pack and from the disk: the header checks and their texts, the
// version gates of the material kinds, the compressed flag and the clone section, and files
// that are missing, empty or damaged.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/fx/FXMaterial.h"
#include "engine/scene/Importer.h"
#include "framework/common/MVException.h"
#include "tests/engine/scene/SceneFileTestSupport.h"
#include "tests/support/ThrownText.h"

namespace {

using Morvek::Data::CMVString;
using Morvek::Data::Exceptions::CMVException;
using scenetest::Put;
using scenetest::PutString;

bool Contains(const std::string& CText, const std::string& CPart) { return CText.find(CPart) != std::string::npos; }

const char kWrongVersion[] =
    " was exported using a wrong exporter version. Either your vantor version or your vantporter version is "
    "outdated. Tits. See Error.log for details.";

class ImporterTest : public scenetest::SceneFixture {
 protected:
  // Loads the bytes as the pack member "scene.vtr".
  std::unique_ptr<vantor::Scene> LoadBytes(const std::string& CBytes) {
    UsePack({{"scene.vtr", CBytes}});
    vantor::Importer CImporter;
    std::unique_ptr<vantor::Scene> CScene(CImporter.Load(CMVString("scene.vtr")));
    EXPECT_EQ(nullptr, CImporter.m_pStream);
    return CScene;
  }
  std::string LoadError(const std::string& CBytes) {
    return testsupport::ThrownText([&] { LoadBytes(CBytes); });
  }

  // The file of MakeScene in the given version and packing, without its clone section.
  static std::string File(int iVersion, bool bCompressed = false) {
    std::unique_ptr<vantor::Scene> CScene(scenetest::MakeScene());
    return scenetest::SceneFileBytes(CScene.get(), iVersion, bCompressed);
  }
  // A clone record: names and a one-key raw transform track (a translation).
  static std::string CloneRecord(const std::string& CName, const std::string& CSource, float x) {
    std::string CBytes;
    PutString(CBytes, CName);
    PutString(CBytes, CSource);
    Put<unsigned char>(CBytes, 0);
    Put<unsigned int>(CBytes, 1);
    Put<float>(CBytes, 0.0f);
    vantor::Matrix M = scenetest::Translation(x, 0, 0);
    CBytes.append(reinterpret_cast<const char*>(&M), 64);
    return CBytes;
  }
};

TEST_F(ImporterTest, ReadsWhatTheWriterWroteInEveryVersion) {
  struct _sCase {
    int iVersion;
    bool bCompressed;
  };
  const _sCase kCases[] = {{22, false}, {23, true}, {25, false}, {26, true}, {27, false}, {29, true}};
  for (const _sCase& C : kCases) {
    SCOPED_TRACE(::testing::Message() << "version " << C.iVersion << (C.bCompressed ? " compressed" : ""));
    std::unique_ptr<vantor::Scene> CScene = LoadBytes(File(C.iVersion, C.bCompressed));
    EXPECT_STREQ("scene.vtr", CScene->GetName()->c_str());
    EXPECT_EQ(2u, CScene->GetCameraCount());
    EXPECT_STREQ("A", CScene->GetActiveCamera()->m_Name.c_str());
    EXPECT_EQ(2u, CScene->GetMeshInstanceCount());
    vantor::MaterialManager* pMaterials = CScene->GetMaterialManager();
    ASSERT_NE(nullptr, pMaterials);
    for (const char* pszName : {"A", "b", "Glass"}) {
      vantor::Material* pMaterial = static_cast<vantor::Material*>(pMaterials->Get(CMVString(pszName)));
      ASSERT_NE(nullptr, pMaterial) << pszName;
      EXPECT_EQ(CScene.get(), pMaterial->m_pScene);
    }
    EXPECT_TRUE(static_cast<vantor::Material*>(pMaterials->Get(CMVString("Glass")))->m_bAlphaBlending);
  }
}

// Version 29 with a plain and an effect-file material, a body and nothing after it.
TEST_F(ImporterTest, Version29ReadsMaterialKindsAndReportsNoClones) {
  std::unique_ptr<vantor::Scene> CSource(scenetest::MakeScene());
  std::string CBody;
  {
    scenetest::CStringOStream COut;
    Morvek::Data::Serialization::CMVSerializationContext CContext{CMVString("binary")};
    CSource->Serialize(&COut, &CContext);
    CBody = COut.m_CBytes;
  }
  std::string CBytes = scenetest::Header(29);
  Put<unsigned int>(CBytes, 2);
  Put<unsigned int>(CBytes, 0);
  {
    scenetest::CStringOStream COut;
    Morvek::Data::Serialization::CMVSerializationContext CContext{CMVString("binary")};
    std::unique_ptr<vantor::Material> CMaterial(scenetest::MakeMaterial("A"));
    CMaterial->Serialize(&COut, &CContext);
    CBytes += COut.m_CBytes;
  }
  Put<unsigned int>(CBytes, 1);
  CBytes += scenetest::FXMaterialRecord("Lit");
  Put<unsigned char>(CBytes, 0);
  CBytes += CBody;

  std::unique_ptr<vantor::Scene> CScene = LoadBytes(CBytes);
  vantor::fx::FXMaterial* pFx =
      dynamic_cast<vantor::fx::FXMaterial*>(CScene->GetMaterialManager()->Get(CMVString("Lit")));
  ASSERT_NE(nullptr, pFx);
  EXPECT_EQ(1, pFx->m_iKind);
  EXPECT_EQ(0, static_cast<vantor::Material*>(CScene->GetMaterialManager()->Get(CMVString("A")))->m_iKind);
  EXPECT_TRUE(Contains(scenetest::InfoLog(), "No clone information found...\r\n")) << scenetest::InfoLog();
}

TEST_F(ImporterTest, HeaderFaultsAreRefusedWithTheirTexts) {
  const std::string CNotVantor = "File scene.vtr does not appear to be a valid vantor file.";
  std::string CLongMagic;
  Put<unsigned int>(CLongMagic, 300);
  CLongMagic += std::string(300, 'V');
  Put<signed char>(CLongMagic, 29);
  std::string CNoVersion;
  PutString(CNoVersion, "VANTOR_MODEL_EXPORTER");
  struct _sCase {
    const char* pszWhat;
    std::string CBytes;
    std::string CMessage;
  };
  const _sCase kCases[] = {
      {"other magic", scenetest::Header(29, "VANTOR_MODEL_EXPORTEX") + File(29).substr(26), CNotVantor},
      {"magic over 255 bytes", CLongMagic, CNotVantor},
      {"empty member", "", CNotVantor},
      {"no version byte", CNoVersion, CNotVantor},
      {"version 21", scenetest::Header(21) + File(29).substr(26), "File scene.vtr" + std::string(kWrongVersion)},
      {"version 30", scenetest::Header(30) + File(29).substr(26), "File scene.vtr" + std::string(kWrongVersion)},
      {"version -1", scenetest::Header(-1) + File(29).substr(26), "File scene.vtr" + std::string(kWrongVersion)},
  };
  for (const _sCase& C : kCases) {
    SCOPED_TRACE(C.pszWhat);
    coretest::ErrorLog().clear();
    EXPECT_EQ(C.CMessage, LoadError(C.CBytes));
  }
  coretest::ErrorLog().clear();
  LoadError(scenetest::Header(-1) + File(29).substr(26));
  EXPECT_TRUE(Contains(coretest::ErrorLog(), "[vantor][importer]: Version in .vtr file: -1\r\n")) << coretest::ErrorLog();
  EXPECT_TRUE(Contains(coretest::ErrorLog(), "[vantor][importer]: Your Version: 29\r\n"));
}

TEST_F(ImporterTest, CompressedVersion22AndUnknownKindsAreRefused) {
  std::string CCompressed22 = File(23, true);
  CCompressed22[25] = 22;  // the version byte after the 4 + 21 magic bytes
  EXPECT_EQ(
      "File scene.vtr was exported using a vantporter version smaller than a critical point.  This won't work with "
      "compressed files, sorry :/.",
      LoadError(CCompressed22));

  std::string CKind = scenetest::Header(27);
  Put<unsigned int>(CKind, 1);
  Put<unsigned int>(CKind, 2);
  EXPECT_EQ("[vantor][importer]: Unknown material type encountered...too old engine version?", LoadError(CKind));

  // A material count beyond the data ends with the data, in versions with and without kinds.
  for (int iVersion : {26, 29}) {
    SCOPED_TRACE(iVersion);
    std::string CCount = scenetest::Header(iVersion);
    Put<unsigned int>(CCount, 0x08000001u);
    EXPECT_EQ("[vantor][importer]: The scene file ends early.", LoadError(CCount));
  }
}

// Version 26 reads materials without kinds and a clone section: each clone is named after
// its source and the mesh's count, takes the track of its record, and joins the scene.
TEST_F(ImporterTest, CloneSectionAddsClonesWithTheirTracks) {
  std::string CBytes = File(26);
  Put<int>(CBytes, 2);
  CBytes += CloneRecord("Copy", "box", 7.0f) + CloneRecord("Copy2", "Pane", -4.0f);
  std::unique_ptr<vantor::Scene> CScene = LoadBytes(CBytes);
  ASSERT_EQ(4u, CScene->GetMeshInstanceCount());
  vantor::MeshInstance* pClone = CScene->GetMeshInstance(2);
  EXPECT_STREQ("Box_Instance1", pClone->m_Name.c_str());
  EXPECT_EQ(CScene->GetMeshInstance(0)->m_pMesh, pClone->m_pMesh);
  EXPECT_EQ(CScene.get(), pClone->GetScene());
  vantor::Matrix CWorld;
  pClone->GetWorldMatrix(CWorld, 0.0f);
  EXPECT_FLOAT_EQ(7.0f, CWorld._41);
  EXPECT_STREQ("Pane_Instance1", CScene->GetMeshInstance(3)->m_Name.c_str());
  EXPECT_FALSE(Contains(scenetest::InfoLog(), "No clone information found"));

  for (int iCount : {0, -3}) {
    SCOPED_TRACE(iCount);
    std::string CNone = File(26);
    Put<int>(CNone, iCount);
    EXPECT_EQ(2u, LoadBytes(CNone)->GetMeshInstanceCount());
  }
}

TEST_F(ImporterTest, DamagedCloneRecordsAreRefused) {
  std::string CUnknown = File(29);
  Put<int>(CUnknown, 1);
  CUnknown += CloneRecord("Copy", "Nowhere", 0.0f);
  EXPECT_EQ("[vantor][importer]: Clone 'Copy' names mesh instance 'Nowhere', which the scene does not hold.",
            LoadError(CUnknown));

  std::string CLong = File(29);
  Put<int>(CLong, 1);
  Put<unsigned int>(CLong, 5000);
  CLong += std::string(5000, 'x');
  EXPECT_TRUE(Contains(LoadError(CLong), "at most 2047")) << LoadError(CLong);

  std::string CCut = File(29);
  Put<int>(CCut, 1);
  CCut += CloneRecord("Copy", "Box", 0.0f).substr(0, 9);
  EXPECT_EQ("[vantor][importer]: The scene file ends early.", LoadError(CCut));
  CCut = File(29);
  Put<int>(CCut, 1);
  CCut += CloneRecord("Copy", "Box", 0.0f).substr(0, 40);  // inside the track
  EXPECT_NE("<nothing thrown>", LoadError(CCut));
  EXPECT_NE("<nothing thrown>", LoadError(File(29).substr(0, File(29).size() - 7)));
}

TEST_F(ImporterTest, MissingFilesFailAsTheirSourceSays) {
  // A member missing from the pack opens empty and is no vantor file.
  UsePack({});
  EXPECT_EQ("File absent.vtr does not appear to be a valid vantor file.",
            testsupport::ThrownText([] { vantor::Importer().Load(CMVString("absent.vtr")); }));
  // A plain file that is not there passes the dispatcher's exception on.
  UsePlainFiles();
  EXPECT_THROW(vantor::Importer().Load(CMVString((m_CDir / "absent.vtr").c_str())),
               Morvek::Data::Exceptions::CMVFileNotFoundException);
  // And one that is there loads.
  const std::string CPath = Save("plain.vtr", File(29, true));
  std::unique_ptr<vantor::Scene> CScene(vantor::Importer().Load(CMVString(CPath.c_str())));
  EXPECT_EQ(2u, CScene->GetMeshInstanceCount());
}

}  // namespace
