// The effect state manager: each kind of state reaches the Core's caches (cached kinds only
// at the flush), the returned results, the interfaces it answers and its reference count.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/fx/VantorEffectStateManager.h"
#include "platform/testing/D3D9Testing.h"
#include "platform/testing/Testing.h"
#include "tests/engine/core/CoreTestSupport.h"

namespace {

using coretest::ErrorLog;
namespace pt = platform::testing;

// Each test gets a Core with a created device and a manager of its own on top of that Core. States
// are set through the manager and then read back from the device through the platform's testing
// functions, so the tests see what really arrived and when.
class EffectStateManagerTest : public coretest::CoreFixture {
 protected:
  // The manager takes the Core's pointer, so the Core has to exist and have its device before the
  // manager is made.
  void SetUp() override {
    CoreFixture::SetUp();
    ASSERT_EQ(S_OK, Create());
    m_pManager = new vantor::VantorEffectStateManager(m_pCore.get());
  }
  // The order matters: the device holds a reference to a bound texture, so it is unbound first.
  // The manager's Release must then return 0, which fails if a test left a reference behind. The
  // texture goes before the base class takes the Core down.
  void TearDown() override {
    if (Device()) Device()->SetTexture(0, nullptr);
    EXPECT_EQ(0u, m_pManager->Release());
    if (m_pTexture) m_pTexture->Release();
    CoreFixture::TearDown();
  }
  vantor::VantorEffectStateManager* m_pManager = nullptr;
  // Stays null unless a test creates a texture; TearDown then releases it, even when an assertion
  // ended the test early.
  IDirect3DTexture9* m_pTexture = nullptr;
};

TEST_F(EffectStateManagerTest, CachedStatesReachTheDeviceOnlyAtTheFlush) {
  EXPECT_EQ(S_OK, m_pManager->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE));
  EXPECT_EQ(S_OK, m_pManager->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD));
  EXPECT_EQ(S_OK, m_pManager->SetSamplerState(2, D3DSAMP_MAGFILTER, D3DTEXF_POINT));
  // The Core already knows the wanted value while the device's call log is still empty, so the
  // three setters above have only filled caches.
  EXPECT_EQ(static_cast<DWORD>(TRUE), m_pCore->GetWantedRenderState(D3DRS_ALPHABLENDENABLE));
  EXPECT_TRUE(pt::CallLog(Device()).empty());

  m_pCore->MVFlushStates();
  EXPECT_EQ(static_cast<DWORD>(TRUE), pt::RenderState(Device(), D3DRS_ALPHABLENDENABLE));
  EXPECT_EQ(static_cast<DWORD>(D3DTOP_ADD), pt::StageState(Device(), 1, D3DTSS_COLOROP));
  EXPECT_EQ(static_cast<DWORD>(D3DTEXF_POINT), pt::SamplerState(Device(), 2, D3DSAMP_MAGFILTER));

  // The same value again costs no device call.
  pt::ClearD3D9Records(Device());
  // The records were cleared just before, so any SetRenderState call found below could only come
  // from this repeated value.
  m_pManager->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  m_pCore->MVFlushStates();
  EXPECT_TRUE(coretest::Calls(Device(), "SetRenderState").empty());
}

TEST_F(EffectStateManagerTest, ImmediateStatesReachTheDeviceAtOnce) {
  ASSERT_EQ(D3D_OK, Device()->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &m_pTexture, nullptr));
  EXPECT_EQ(S_OK, m_pManager->SetTexture(0, m_pTexture));
  EXPECT_EQ(m_pTexture, pt::BoundTexture(Device(), 0));

  EXPECT_EQ(S_OK, m_pManager->SetFVF(0x142));
  EXPECT_EQ(0x142u, pt::BoundFVF(Device()));

  const float afV[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const INT aiV[4] = {9, 8, 7, 6};
  const BOOL abV[2] = {TRUE, FALSE};
  // The count is in registers of four floats: 2 registers from 20 on put afV[0..3] in 20 and
  // afV[4..7] in 21. Checking register 21 below proves that the whole range was passed on.
  EXPECT_EQ(S_OK, m_pManager->SetVertexShaderConstantF(20, afV, 2));
  EXPECT_EQ(S_OK, m_pManager->SetVertexShaderConstantI(3, aiV, 1));
  // For booleans the count is in single values, so TRUE lands in register 4 and FALSE in 5.
  EXPECT_EQ(S_OK, m_pManager->SetVertexShaderConstantB(4, abV, 2));
  EXPECT_EQ(S_OK, m_pManager->SetPixelShaderConstantF(6, afV + 4, 1));
  EXPECT_EQ(S_OK, m_pManager->SetPixelShaderConstantI(1, aiV, 1));
  EXPECT_EQ(S_OK, m_pManager->SetPixelShaderConstantB(2, abV, 1));
  EXPECT_EQ((std::array<float, 4>{5, 6, 7, 8}), pt::VertexShaderConstantF(Device(), 21));
  EXPECT_EQ((std::array<int, 4>{9, 8, 7, 6}), pt::VertexShaderConstantI(Device(), 3));
  EXPECT_EQ(TRUE, pt::VertexShaderConstantB(Device(), 4));
  EXPECT_EQ(FALSE, pt::VertexShaderConstantB(Device(), 5));
  EXPECT_EQ((std::array<float, 4>{5, 6, 7, 8}), pt::PixelShaderConstantF(Device(), 6));
  EXPECT_EQ((std::array<int, 4>{9, 8, 7, 6}), pt::PixelShaderConstantI(Device(), 1));
  EXPECT_EQ(TRUE, pt::PixelShaderConstantB(Device(), 2));

  D3DLIGHT9 Light = {};
  Light.Type = D3DLIGHT_POINT;
  Light.Range = 10.0f;
  Light.Diffuse.r = 1.0f;
  EXPECT_EQ(S_OK, m_pManager->SetLight(3, &Light));
  D3DLIGHT9 Seen = {};
  bool bEnabled = true;
  // 5 is used instead of TRUE because any non-zero BOOL has to switch the light on.
  EXPECT_EQ(S_OK, m_pManager->LightEnable(3, 5));
  ASSERT_TRUE(pt::Light(Device(), 3, &Seen, &bEnabled));
  EXPECT_TRUE(bEnabled);
  EXPECT_EQ(1.0f, Seen.Diffuse.r);
  EXPECT_EQ(S_OK, m_pManager->LightEnable(3, 0));
  ASSERT_TRUE(pt::Light(Device(), 3, &Seen, &bEnabled));
  EXPECT_FALSE(bEnabled);

  D3DMATERIAL9 Material = {};
  Material.Power = 12.0f;
  EXPECT_EQ(S_OK, m_pManager->SetMaterial(&Material));
  EXPECT_EQ(12.0f, pt::Material(Device()).Power);
}

TEST_F(EffectStateManagerTest, TransformsGoToTheDeviceWithoutTouchingTheCoresMatrices) {
  // The last row holds the translation 1, 2, 3, so m[3][2] is 3 on the device.
  D3DMATRIX Matrix = {{{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1}}};
  // This must be a copy. A reference to the Core's matrix would be compared with itself below and
  // could never differ.
  const D3DMATRIX Before = m_pCore->GetProjectionTransform();
  EXPECT_EQ(S_OK, m_pManager->SetTransform(D3DTS_PROJECTION, &Matrix));
  EXPECT_EQ(3.0f, pt::Transform(Device(), D3DTS_PROJECTION).m[3][2]);
  EXPECT_EQ(0, std::memcmp(&Before, &m_pCore->GetProjectionTransform(), sizeof(D3DMATRIX)));
  EXPECT_EQ(S_OK, m_pManager->SetNPatchMode(2.0f));
}

TEST_F(EffectStateManagerTest, AFailedMaterialIsLoggedAndItsResultStaysForTheCachedSetters) {
  // The failure is injected at the device, so the call still runs through the manager and the
  // Core, which writes the log line.
  pt::FailNext("IDirect3DDevice9::SetMaterial", 1, static_cast<uint32_t>(D3DERR_INVALIDCALL));
  D3DMATERIAL9 Material = {};
  EXPECT_EQ(D3DERR_INVALIDCALL, m_pManager->SetMaterial(&Material));
  EXPECT_NE(std::string::npos, ErrorLog().find("[vantor][core]: Could not set material!!!\r\n"));
  // A cached setter stores no result of its own.
  EXPECT_EQ(D3DERR_INVALIDCALL, m_pManager->SetRenderState(D3DRS_ZENABLE, FALSE));
  // Null pointers are refused before they reach the Core.
  EXPECT_EQ(D3DERR_INVALIDCALL, m_pManager->SetLight(0, nullptr));
}

TEST_F(EffectStateManagerTest, AnswersItsTwoInterfacesAndCountsReferences) {
  struct Row {
    const char* pszName;
    GUID Iid;
    bool bKnown;
  };
  const GUID Other = {0x12345678, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
  const Row aRows[] = {{"IUnknown", IID_IUnknown, true},
                       {"ID3DXEffectStateManager", IID_ID3DXEffectStateManager, true},
                       {"other", Other, false}};
  for (const Row& row : aRows) {
    SCOPED_TRACE(row.pszName);
    // Starts as a non-null value so that the refused interface visibly has to set it to null.
    void* pOut = reinterpret_cast<void*>(1);
    HRESULT hr = m_pManager->QueryInterface(row.Iid, &pOut);
    if (row.bKnown) {
      EXPECT_EQ(S_OK, hr);
      // pOut is a void pointer, so the manager is converted to the interface type first; the
      // address compared is then the one a COM caller would use.
      EXPECT_EQ(static_cast<ID3DXEffectStateManager*>(m_pManager), pOut);
      // A successful query adds a reference, 1 to 2. The Release below brings it back to 1, so
      // each row starts from the same count and TearDown can reach 0.
      EXPECT_EQ(2u, m_pManager->m_uRefCount.load());
      EXPECT_EQ(1u, m_pManager->Release());
    } else {
      EXPECT_EQ(E_NOINTERFACE, hr);
      EXPECT_EQ(nullptr, pOut);
      EXPECT_EQ(1u, m_pManager->m_uRefCount.load());
    }
  }
  EXPECT_EQ(2u, m_pManager->AddRef());
  EXPECT_EQ(1u, m_pManager->Release());
}

// Needs no fixture, as the shared manager is fetched without a Core being created here.
TEST(EffectStateManagerInstance, IsOneObjectWithAPermanentReference) {
  vantor::VantorEffectStateManager* pFirst = vantor::GetEffectStateManager();
  EXPECT_EQ(pFirst, vantor::GetEffectStateManager());
  pFirst->AddRef();
  // The count goes from 1 to 2 and back to 1, so the two fetches above added no reference and the
  // permanent one remains.
  EXPECT_EQ(1u, pFirst->Release());
}

}  // namespace
