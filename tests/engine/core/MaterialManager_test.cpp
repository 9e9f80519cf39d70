// The material registries: Create refuses a registered name and keeps the first material;
// the program's registry is made on first use and again after the engine deleted it.
#include <gtest/gtest.h>

#include "engine/core/MaterialManager.h"
#include "framework/common/MVException.h"
#include "tests/engine/core/CoreTestSupport.h"
#include "tests/support/ThrownText.h"

namespace {

using vantor::Material;
using vantor::MaterialManager;
using vantor::MaterialManagerSingleton;

TEST(MaterialManager, CreateEntersAnUnloadedMaterialOnceAndRefusesTheNameAgain) {
  coretest::CaptureLog();
  MaterialManager CManager;
  CManager.Create("Default");
  Material* pFirst = dynamic_cast<Material*>(CManager.Get("DEFAULT"));
  ASSERT_NE(nullptr, pFirst);
  EXPECT_STREQ("Default", pFirst->GetName()->c_str());
  EXPECT_FALSE(pFirst->IsLoaded());
  pFirst->m_fPower = 7.0f;
  EXPECT_EQ("[vantor][MaterialManager]: Material default has already been registered. Not creating.",
            testsupport::ThrownText([&] { CManager.Create("default"); }));
  EXPECT_EQ(pFirst, CManager.Get("Default"));
  EXPECT_EQ(7.0f, pFirst->m_fPower);
  EXPECT_EQ(0, CManager.GetTotal());
}

TEST(MaterialManager, TheProgramRegistryLivesFromFirstUseToItsDeletion) {
  MaterialManagerSingleton* pFirst = MaterialManagerSingleton::GetInstance();
  EXPECT_EQ(pFirst, MaterialManagerSingleton::GetInstance());
  pFirst->Create("Kept");
  delete pFirst;
  MaterialManagerSingleton* pSecond = MaterialManagerSingleton::GetInstance();
  EXPECT_FALSE(pSecond->IsRegistered("Kept"));
  delete pSecond;
}

}  // namespace
