// The render queue: constants per object and per light (a disabled light skipped), the alpha
// sort orders, the list rebuild, material replacement and the FX pass.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Material.h"
#include "engine/core/Matrix.h"
#include "engine/core/RenderQueue.h"
#include "engine/core/ShaderManager.h"
#include "engine/fx/FXMaterial.h"
#include "engine/scene/Light.h"
#include "engine/scene/SubMesh.h"
#include "engine/scene/SubMeshInstance.h"
#include "framework/common/MVException.h"
#include "tests/engine/fx/FxTestSupport.h"
#include "tests/support/ThrownText.h"

namespace {

using Morvek::Data::CMVArray;
using vantor::Core;
using vantor::Light;
using vantor::Material;
using vantor::RenderQueue;
using vantor::ShaderManager;
using vantor::ShaderStage;
namespace pt = platform::testing;

// One shader constant register of four floats; std::array supplies the equality that the checks
// compare with.
typedef std::array<float, 4> Reg;

// A sub-mesh instance that records each draw: its name and the constants it met.
class CRecordingInstance : public vantor::SubMeshInstance {
 public:
  CRecordingInstance(const char* pszName, vantor::SubMesh* pSubMesh, std::vector<std::string>* pOrder)
      : SubMeshInstance(pSubMesh, nullptr, false), m_CName(pszName), m_pOrder(pOrder) {}

  // The base class is not called, so no geometry is submitted. The queue's work is judged from the
  // device state at the moment of the draw, read back as registers c0 to c42.
  void Render(float) override {
    m_pOrder->push_back(m_CName);
    IDirect3DDevice9* pDevice = Core::GetInstance()->GetDevice();
    // Just the latest draw is kept. When a pass draws the instance several times, m_CSeen shows
    // the constants of the last one, while m_pOrder logs each draw.
    m_CSeen.clear();
    for (UINT r = 0; r < 43; ++r) m_CSeen.push_back(pt::VertexShaderConstantF(pDevice, r));
    m_pVertexShader = pt::BoundVertexShader(pDevice);
  }

  std::string m_CName;
  // Borrowed, not owned: the instances of a test append to one shared list, which is how the order
  // between them is seen.
  std::vector<std::string>* m_pOrder;
  std::vector<Reg> m_CSeen;
  IDirect3DVertexShader9* m_pVertexShader = nullptr;
};

// Row-vector convention: the translation lies in the fourth row. The global identity is copied,
// not changed.
D3DMATRIX Translation(float x, float y, float z) {
  D3DMATRIX M = vantor::IdentityMatrix;
  M._41 = x;
  M._42 = y;
  M._43 = z;
  return M;
}

Reg Row(const D3DMATRIX& M, int r) { return Reg{M.m[r][0], M.m[r][1], M.m[r][2], M.m[r][3]}; }
Reg Colour(const D3DCOLORVALUE& C) { return Reg{C.r, C.g, C.b, C.a}; }

class RenderQueueTest : public fxtest::FxFixture {
 protected:
  void SetUp() override {
    // The base fixture goes first, because the code below uses the core.
    FxFixture::SetUp();
    vantor::Core* pCore = Core();
    D3DMATRIX View = Translation(0, 0, 5);
    D3DMATRIX Projection = vantor::IdentityMatrix;
    // View and projection are both different from the identity, so a matrix left out or multiplied
    // in the wrong order changes the combined result.
    Projection._11 = 2;
    Projection._34 = 1;
    pCore->MVSetViewTransform(View);
    pCore->MVSetProjectionTransform(Projection);
    // With the eye at the origin, a vertex on the x axis is as far away as its x value, which
    // keeps the sort keys easy to work out.
    pCore->SetEyePosition(vantor::Vector(0, 0, 0));
  }

  // A sub-mesh whose vertices lie on the x axis at the given positions.
  vantor::SubMesh* MakeSubMesh(std::vector<float> CXs) {
    vantor::SubMesh* pSubMesh = new vantor::SubMesh(nullptr);
    vantor::Geometry* pGeometry = new vantor::Geometry();
    // The trailing parentheses zero the array, so y and z are 0 and just the x values have to be
    // filled in.
    pGeometry->m_pPositions = new float[3 * CXs.size()]();
    for (size_t i = 0; i < CXs.size(); ++i) pGeometry->m_pPositions[3 * i] = CXs[i];
    pSubMesh->m_uiVertexCount = static_cast<unsigned int>(CXs.size());
    pSubMesh->AddGeometry(0.0f, pGeometry);
    // The fixture owns the sub-mesh and frees it after the test; callers get a plain pointer.
    m_CSubMeshes.emplace_back(pSubMesh);
    return pSubMesh;
  }
  // Each instance gets a sub-mesh of its own, by default with a single vertex at the origin. All
  // of them log into m_COrder.
  CRecordingInstance* MakeInstance(const char* pszName, Material* pMaterial, const D3DMATRIX& World,
                                   std::vector<float> CXs = {0.0f}) {
    CRecordingInstance* p = new CRecordingInstance(pszName, MakeSubMesh(CXs), &m_COrder);
    p->SetMaterial(pMaterial);
    p->SetWorldMatrix(World);
    m_CInstances.emplace_back(p);
    return p;
  }
  // The slots are the pass numbers given to Render: a pass draws a material that has a stage in
  // that slot and skips one that has none.
  Material* MakeMaterial(const char* pszName, std::initializer_list<int> CSlots, bool bAlpha = false) {
    Material* pMaterial = new Material(pszName);
    for (int iSlot : CSlots) pMaterial->SetStage(iSlot, new ShaderStage());
    pMaterial->m_bAlphaBlending = bAlpha;
    m_CMaterials.emplace_back(pMaterial);
    return pMaterial;
  }
  // The values depend on x, so a register tells which light filled it: x = 3 gives position (3, 6,
  // 9) and ambient red 0.375.
  Light* MakeLight(float x, bool bEnabled) {
    Light* pLight = new Light("light");
    pLight->Position = D3DVECTOR{x, 2 * x, 3 * x};
    pLight->Diffuse = D3DCOLORVALUE{x, 0.5f, 0.25f, 1};
    pLight->Specular = D3DCOLORVALUE{0.5f, x, 0.25f, 1};
    pLight->Ambient = D3DCOLORVALUE{0.125f * x, 0, 0, 0};
    pLight->m_bEnabled = bEnabled;
    m_CLights.emplace_back(pLight);
    // m_CLights owns the light, while this list is what the queue is given. Disabled lights are
    // entered too, so leaving them out is up to the queue.
    m_CLightList.push_back(pLight);
    return pLight;
  }

  std::vector<std::string> m_COrder;
  std::vector<std::unique_ptr<CRecordingInstance>> m_CInstances;
  std::vector<std::unique_ptr<vantor::SubMesh>> m_CSubMeshes;
  std::vector<std::unique_ptr<Material>> m_CMaterials;
  std::vector<std::unique_ptr<Light>> m_CLights;
  CMVArray<Light*> m_CLightList;
};

TEST_F(RenderQueueTest, ObjectAndLightConstantsSkipADisabledLight) {
  Material* pMaterial = MakeMaterial("solid", {0, 1, 2});
  pMaterial->SetAmbient(vantor::Color(0.5f, 0.5f, 0.5f, 1));
  pMaterial->SetEmissive(vantor::Color(0.25f, 0, 0, 0));
  D3DMATRIX W1 = Translation(1, 2, 3);
  D3DMATRIX W2 = vantor::IdentityMatrix;
  // A scale along one axis makes the inverse differ from the transpose, so using one in place of
  // the other would be noticed.
  W2._11 = 2;
  CRecordingInstance* p1 = MakeInstance("one", pMaterial, W1);
  CRecordingInstance* p2 = MakeInstance("two", pMaterial, W2);
  RenderQueue CQueue;
  CQueue.Add(p1, RenderQueue::SOLID);
  CQueue.Add(p2, RenderQueue::SOLID);
  Light* pL0 = MakeLight(1, true);
  MakeLight(2, false);
  Light* pL2 = MakeLight(3, true);

  // Ambient: material ambient x (0,0,0,1 + the enabled lights' ambient) + emissive.
  CQueue.Render(0, 0.0f, &m_CLightList);
  // This has to be a fatal check: if an instance was not drawn, its m_CSeen is empty and the
  // indexing below would run past the end.
  ASSERT_EQ((std::vector<std::string>{"one", "two"}), m_COrder);
  // The enabled lights add 0.125 + 0.375 = 0.5 of red, times the material's 0.5, plus 0.25
  // emissive, which makes 0.5. Counting the disabled light would give 0.5 * 0.75 + 0.25 = 0.625.
  EXPECT_EQ((Reg{0.5f * 0.5f + 0.25f, 0, 0, 1}), p1->m_CSeen[17]);
  EXPECT_EQ(ShaderManager::GetShader(ShaderManager::GetShaderMap(), "ambient.vsh")->m_pVertexShader,
            p1->m_pVertexShader);

  // The log carries on from pass to pass, so it is emptied before each new one.
  m_COrder.clear();
  CQueue.Render(1, 0.0f, &m_CLightList);
  ASSERT_EQ((std::vector<std::string>{"one", "two"}), m_COrder);
  const vantor::Core* pCore = Core();
  for (CRecordingInstance* p : {p1, p2}) {
    SCOPED_TRACE(p->m_CName);
    const D3DMATRIX& W = *p->GetWorldMatrix(0);
    D3DXMATRIX WVP;
    vantor::MatrixMultiply(W, pCore->GetViewTransform(), WVP);
    // The output is also the left operand here, which MatrixMultiply allows.
    vantor::MatrixMultiply(WVP, pCore->GetProjectionTransform(), WVP);
    D3DXMATRIX WI;
    // D3DXMatrixInverse takes D3DXMATRIX pointers, so the plain D3DMATRIX is copied first. The
    // null argument means that the determinant is not wanted.
    D3DXMATRIX WCopy(W);
    D3DXMatrixInverse(&WI, nullptr, &WCopy);
    for (int r = 0; r < 4; ++r) {
      SCOPED_TRACE(r);
      // c0-c3 and c4-c7 hold the transposes: column r of the matrix.
      EXPECT_EQ((Reg{WVP.m[0][r], WVP.m[1][r], WVP.m[2][r], WVP.m[3][r]}), p->m_CSeen[0 + r]);
      EXPECT_EQ((Reg{W.m[0][r], W.m[1][r], W.m[2][r], W.m[3][r]}), p->m_CSeen[4 + r]);
      // The inverse world matrix is stored by rows, unlike the two transposed matrices before it.
      EXPECT_EQ(Row(WI, r), p->m_CSeen[8 + r]);
    }
    // Lights 0 and 2 fill slots 0 and 1; the shader counts all three lights.
    const Light* pLit[2] = {pL0, pL2};
    // Position, ambient, specular and diffuse blocks start at c21, c26, c31 and c36, five
    // registers apart. The enabled lights are packed without gaps: the third light lands in c22,
    // not c23.
    for (int k = 0; k < 2; ++k) {
      SCOPED_TRACE(k);
      // The fourth component of the position is 0 in this pass, whereas the additive pass stores
      // 1.
      EXPECT_EQ((Reg{pLit[k]->Position.x, pLit[k]->Position.y, pLit[k]->Position.z, 0}), p->m_CSeen[21 + k]);
      EXPECT_EQ(Colour(pLit[k]->Ambient), p->m_CSeen[26 + k]);
      EXPECT_EQ(Colour(pLit[k]->Specular), p->m_CSeen[31 + k]);
      EXPECT_EQ(Colour(pLit[k]->Diffuse), p->m_CSeen[36 + k]);
    }
    EXPECT_EQ(ShaderManager::GetDiffuseShader(3, ShaderManager::GetShaderMap(), true)->m_pVertexShader,
              p->m_pVertexShader);
  }

  // The additive pass draws the group once per enabled light, c21 the light's (x, y, z, 1).
  m_COrder.clear();
  std::vector<Reg> CLightPositions;
  CQueue.Render(2, 0.0f, &m_CLightList);
  // The order shows that the loop over lights is the outer one: the group is drawn completely for
  // one light before the next begins.
  EXPECT_EQ((std::vector<std::string>{"one", "two", "one", "two"}), m_COrder);
  // The registers come from the last draw, so this is the second enabled light, made with x = 3.
  EXPECT_EQ((Reg{3, 6, 9, 1}), p1->m_CSeen[21]);

  // A material without the pass's stage is skipped.
  m_COrder.clear();
  CQueue.Render(3, 0.0f, &m_CLightList);
  EXPECT_TRUE(m_COrder.empty());
}

TEST_F(RenderQueueTest, NoEnabledLightDrawsNothingInTheLitAndAlphaPasses) {
  // Between them the two materials have a stage for each pass in the loop below, so an empty log
  // can be due to the missing light alone and not to a missing stage.
  Material* pSolid = MakeMaterial("solid", {0, 1, 2, 3, 4, 5});
  Material* pAlpha = MakeMaterial("alpha", {6}, true);
  RenderQueue CQueue;
  CQueue.Add(MakeInstance("solid", pSolid, vantor::IdentityMatrix), RenderQueue::SOLID);
  CQueue.Add(MakeInstance("alpha", pAlpha, vantor::IdentityMatrix), RenderQueue::ALPHA);
  MakeLight(1, false);
  for (int iPass = 2; iPass <= 6; ++iPass) CQueue.Render(iPass, 0.0f, &m_CLightList);
  EXPECT_TRUE(m_COrder.empty());
}

// Materials are visited in the order they were made, not by where they lie in memory: each
// later one is placed lower, and the objects are filed out of order. A pass's draw order
// decides the pixels where two surfaces meet at equal depth, so it must not follow the heap.
TEST_F(RenderQueueTest, PassesVisitMaterialsInTheOrderTheyWereMade) {
  const int kCount = 3;
  // Raw storage with the alignment of Material lets the test choose the addresses, which the heap
  // would not allow.
  alignas(Material) unsigned char aStorage[kCount][sizeof(Material)];
  const char* const apszNames[kCount] = {"first", "second", "third"};
  Material* apMaterials[kCount];
  for (int i = 0; i < kCount; ++i) {
    // Material 0 goes into the last slot and material 2 into the first, so address order is the
    // exact reverse of creation order.
    apMaterials[i] = new (aStorage[kCount - 1 - i]) Material(apszNames[i]);
    for (int iSlot : {0, 1, 2, 6}) apMaterials[i]->SetStage(iSlot, new ShaderStage());
  }
  MakeLight(1, true);
  struct Case { int pass; RenderQueue::RenderQueueGroupKey group; };
  for (const Case& c : {Case{0, RenderQueue::SOLID}, Case{1, RenderQueue::SOLID}, Case{2, RenderQueue::SOLID},
                        Case{6, RenderQueue::ALPHA}}) {
    SCOPED_TRACE(c.pass);
    RenderQueue CQueue;
    // Filing runs second, third, first. Neither this order nor the address order matches the
    // expected one, so just the order of creation can produce it.
    for (int i : {1, 2, 0}) CQueue.Add(MakeInstance(apszNames[i], apMaterials[i], vantor::IdentityMatrix), c.group);
    m_COrder.clear();
    CQueue.Render(c.pass, 0.0f, &m_CLightList);
    EXPECT_EQ((std::vector<std::string>{"first", "second", "third"}), m_COrder);
  }
  // Objects made by placement new are not freed by delete; their destructors have to be called by
  // hand while the storage still exists.
  for (Material* pMaterial : apMaterials) pMaterial->~Material();
}

// Three alpha objects whose keys order differently under each mode (eye at the origin):
// A vertices x {6, 10}, B {4, 5}, C {1, 1, 16}; z translations A 0.1, B 0.3, C 0.2;
// alpha ids A 2, B 1, C 0; filed B, A, C.
TEST_F(RenderQueueTest, AlphaListFollowsTheSortMode) {
  struct Case { int mode; std::vector<std::string> order; };
  const Case kCases[] = {
      {0, {"C", "A", "B"}},  // farthest vertex 10, 5, 16
      {1, {"A", "B", "C"}},  // nearest vertex 6, 4, 1
      {2, {"A", "C", "B"}},  // centre 8, 4.5, 6 (6 and any other mode)
      {6, {"A", "C", "B"}},
      {3, {"C", "B", "A"}},  // alpha id, smallest first
      {4, {"B", "A", "C"}},  // filing order
      {5, {"B", "C", "A"}},  // _43, largest first
  };
  Material* pAlpha = MakeMaterial("alpha", {6}, true);
  // The centre is the mean of the vertices, and repeated ones count: C has (1 + 1 + 16) / 3 = 6.
  // The middle of its extent would be 8.5 and would put C before A in mode 2. The small z offsets
  // serve mode 5 and are too slight to change the distance orders.
  CRecordingInstance* pA = MakeInstance("A", pAlpha, Translation(0, 0, 0.1f), {6, 10});
  CRecordingInstance* pB = MakeInstance("B", pAlpha, Translation(0, 0, 0.3f), {4, 5});
  CRecordingInstance* pC = MakeInstance("C", pAlpha, Translation(0, 0, 0.2f), {1, 1, 16});
  pA->m_iAlphaId = 2;
  pB->m_iAlphaId = 1;
  pC->m_iAlphaId = 0;
  MakeLight(1, true);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.mode);
    // A new queue for each mode makes sure that the list is built under that mode and not kept
    // from the one before.
    RenderQueue CQueue;
    for (CRecordingInstance* p : {pB, pA, pC}) CQueue.Add(p, RenderQueue::ALPHA);
    CQueue.m_iSortMode = c.mode;
    m_COrder.clear();
    CQueue.Render(6, 0.0f, &m_CLightList);
    EXPECT_EQ(c.order, m_COrder);
    const vantor::Core* pCore = Core();
    // The wanted states are read after the pass, so they show what it leaves set: blending on and
    // depth writes off in each mode.
    EXPECT_EQ(static_cast<DWORD>(FALSE), pCore->GetWantedRenderState(D3DRS_ZWRITEENABLE));
    EXPECT_EQ(static_cast<DWORD>(TRUE), pCore->GetWantedRenderState(D3DRS_ALPHABLENDENABLE));
    EXPECT_EQ(static_cast<DWORD>(c.mode == 4), pCore->GetWantedRenderState(D3DRS_ALPHATESTENABLE));
    if (c.mode == 4) {
      // A reference of 1 with greater-or-equal drops just the pixels whose alpha is 0. Mode 4
      // alone switches this test on.
      EXPECT_EQ(1u, pCore->GetWantedRenderState(D3DRS_ALPHAREF));
      EXPECT_EQ(static_cast<DWORD>(D3DCMP_GREATEREQUAL), pCore->GetWantedRenderState(D3DRS_ALPHAFUNC));
      EXPECT_EQ(static_cast<DWORD>(FALSE), pCore->GetWantedRenderState(D3DRS_DITHERENABLE));
    }
  }
}

// A vertex-animated sub-mesh sorts by its positions sampled at the queue's time; the other
// modes take the world-transformed centre, relative to the eye.
TEST_F(RenderQueueTest, SortPositionSamplesAnimatedVerticesAtTheQueueTime) {
  vantor::SubMesh CSubMesh(nullptr);
  CSubMesh.m_bVertexAnimated = true;
  CSubMesh.m_uiVertexCount = 1;
  for (float fTime : {0.0f, 2.0f}) {
    vantor::Geometry* pKey = new vantor::Geometry();
    // The vertex is at x = 2 at time 0 and at x = 6 at time 2, so the sampled value reveals the
    // time that was used.
    pKey->m_pPositions = new float[3]{fTime == 0.0f ? 2.0f : 6.0f, 0, 0};
    CSubMesh.AddGeometry(fTime, pKey);
  }
  vantor::Vector CEye(1, 0, 0);
  D3DMATRIX World = Translation(0, 0, 0);
  struct Row { float time; float expected; };
  // The eye at x = 1 is subtracted. Time 1 lies halfway, so 4 - 1 = 3. Times before the first key
  // or after the last take that key's position: 2 - 1 = 1 and 6 - 1 = 5.
  for (const Row& r : {Row{-1, 1}, Row{0, 1}, Row{1, 3}, Row{2, 5}, Row{9, 5}}) {
    SCOPED_TRACE(r.time);
    // GetSortPosition takes the mode and time from these statics and not from its arguments, so
    // both must be set before the call.
    RenderQueue::s_iSortMode = 0;
    RenderQueue::s_fSortTime = r.time;
    vantor::Vector COut;
    CSubMesh.GetSortPosition(COut, &CEye, World);
    EXPECT_FLOAT_EQ(r.expected, COut.x);
  }

  vantor::SubMesh* pStatic = MakeSubMesh({2, 4});
  RenderQueue::s_iSortMode = 2;
  vantor::Vector COut;
  pStatic->GetSortPosition(COut, &CEye, Translation(0, 5, 0));
  EXPECT_EQ(2.0f, COut.x);  // centre 3 seen from x = 1
  EXPECT_EQ(5.0f, COut.y);
  // The centre is 3 and the vertices lie at 2 and 4, so the farthest is 1 away.
  EXPECT_EQ(1.0f, pStatic->m_fBoundingRadius);
  // The static outlives this test, so it is set to a fixed mode here instead of being left at 2.
  RenderQueue::s_iSortMode = 4;
}

// The centre's distance is measured from the camera: with the camera beyond the objects the
// far-to-near order turns round (centres x 8, 4.5 and 6; camera at x 20).
TEST_F(RenderQueueTest, CentreSortDrawsFarToNearFromTheCamera) {
  Material* pAlpha = MakeMaterial("alpha", {6}, true);
  MakeInstance("A", pAlpha, vantor::IdentityMatrix, {6, 10});
  MakeInstance("B", pAlpha, vantor::IdentityMatrix, {4, 5});
  MakeInstance("C", pAlpha, vantor::IdentityMatrix, {1, 1, 16});
  MakeLight(1, true);
  for (float fEye : {0.0f, 20.0f}) {
    SCOPED_TRACE(fEye);
    Core::GetInstance()->SetEyePosition(vantor::Vector(fEye, 0, 0));
    RenderQueue CQueue;
    for (auto& p : m_CInstances) CQueue.Add(p.get(), RenderQueue::ALPHA);
    CQueue.m_iSortMode = 2;
    m_COrder.clear();
    CQueue.Render(6, 0.0f, &m_CLightList);
    // From x = 0 the distances are A 8, C 6, B 4.5. From x = 20 they are B 15.5, C 14, A 12, which
    // reverses the order.
    EXPECT_EQ(fEye == 0.0f ? (std::vector<std::string>{"A", "C", "B"}) : (std::vector<std::string>{"B", "C", "A"}),
              m_COrder);
  }
}

// A sorted list keeps its entries until the flag is raised; mode 4 rebuilds every frame.
TEST_F(RenderQueueTest, SortedListsAreRebuiltOnlyWhenFlagged) {
  Material* pAlpha = MakeMaterial("alpha", {6}, true);
  CRecordingInstance* pA = MakeInstance("A", pAlpha, Translation(0, 0, 1));
  CRecordingInstance* pB = MakeInstance("B", pAlpha, Translation(0, 0, 2));
  MakeLight(1, true);
  // Mode 5 keeps a sorted list between frames, mode 4 does not, so the same steps must give
  // different results.
  for (int iMode : {5, 4}) {
    SCOPED_TRACE(iMode);
    RenderQueue CQueue;
    CQueue.Add(pA, RenderQueue::ALPHA);
    CQueue.Add(pB, RenderQueue::ALPHA);
    CQueue.m_iSortMode = iMode;
    // B is out of view while the first list is built, so a list that is kept does not contain it.
    pB->m_bInView = false;
    CQueue.Render(6, 0.0f, &m_CLightList);
    pB->m_bInView = true;
    m_COrder.clear();
    CQueue.Render(6, 0.0f, &m_CLightList);
    // B is back in view, but mode 5 still draws from the old list and shows A alone. Mode 4 has
    // gathered its objects anew and finds both.
    EXPECT_EQ(iMode == 4 ? (std::vector<std::string>{"A", "B"}) : (std::vector<std::string>{"A"}), m_COrder);
    CQueue.m_bRebuild = true;
    m_COrder.clear();
    CQueue.Render(6, 0.0f, &m_CLightList);
    // After the flag is raised mode 5 picks B up and puts it first, as its _43 of 2 is larger than
    // A's 1. Mode 4 stays in filing order.
    EXPECT_EQ(iMode == 4 ? (std::vector<std::string>{"A", "B"}) : (std::vector<std::string>{"B", "A"}), m_COrder);
  }
}

TEST_F(RenderQueueTest, EmptyAlphaGroupTouchesNoState) {
  RenderQueue CQueue;
  MakeLight(1, true);
  vantor::Core* pCore = Core();
  // Both states are set to the opposite of what a pass with objects leaves behind, so any change
  // made for an empty group would show. The enabled light rules out a missing light as the reason.
  pCore->MVSetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  pCore->MVSetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  CQueue.RenderAlpha(0.0f, &m_CLightList);
  EXPECT_EQ(static_cast<DWORD>(TRUE), pCore->GetWantedRenderState(D3DRS_ZWRITEENABLE));
  EXPECT_EQ(static_cast<DWORD>(FALSE), pCore->GetWantedRenderState(D3DRS_ALPHABLENDENABLE));
}

TEST_F(RenderQueueTest, AddGrowsTheAlphaListWhenTheCountReachesTheCapacity) {
  Material* pMaterial = MakeMaterial("solid", {1});
  CRecordingInstance* p = MakeInstance("x", pMaterial, vantor::IdentityMatrix);
  RenderQueue CQueue;
  // The same object is filed again and again, and each call counts. After 255 calls the count is
  // still one short of the capacity of 256.
  for (int i = 0; i < 255; ++i) CQueue.Add(p, RenderQueue::SOLID);
  EXPECT_EQ(256u, CQueue.GetCapacity());
  // The 256th call brings the count up to the capacity, and the list grows fourfold at that point,
  // not one call later.
  CQueue.Add(p, RenderQueue::SOLID);
  EXPECT_EQ(1024u, CQueue.GetCapacity());
  EXPECT_TRUE(CQueue.m_bRebuild);
  // Clear also takes the capacity back to its starting value, besides emptying the groups and the
  // count.
  CQueue.Clear();
  EXPECT_EQ(256u, CQueue.GetCapacity());
  EXPECT_EQ(0u, CQueue.GetAddedCount());
  EXPECT_EQ(0u, CQueue.GetGroup(RenderQueue::SOLID)->Size());
}

TEST_F(RenderQueueTest, ReplaceMaterialMovesRenderablesToTheNewMaterialsGroup) {
  Material* pOpaque = MakeMaterial("opaque", {1});
  Material* pClear = MakeMaterial("clear", {6}, true);
  CRecordingInstance* p1 = MakeInstance("one", pOpaque, vantor::IdentityMatrix);
  CRecordingInstance* p2 = MakeInstance("two", pOpaque, vantor::IdentityMatrix);
  RenderQueue CQueue;
  CQueue.Add(p1, RenderQueue::SOLID);
  CQueue.Add(p2, RenderQueue::SOLID);
  MakeLight(1, true);
  // Before the replacement the alpha pass has nothing to draw: the objects are in the solid group
  // and their material has no stage 6.
  CQueue.Render(6, 0.0f, &m_CLightList);
  EXPECT_TRUE(m_COrder.empty());

  // The new material's blending flag decides the group, so the objects move from SOLID to ALPHA.
  CQueue.ReplaceMaterial(pOpaque, pClear);
  EXPECT_EQ(pClear, p1->GetMaterial());
  EXPECT_EQ(0u, CQueue.GetGroup(RenderQueue::SOLID)->Size());
  // A group's size counts materials, not objects: two objects share this one material, and the
  // size is 1.
  EXPECT_EQ(1u, CQueue.GetGroup(RenderQueue::ALPHA)->Size());
  CQueue.Render(6, 0.0f, &m_CLightList);
  EXPECT_EQ((std::vector<std::string>{"one", "two"}), m_COrder);

  // The first call left no object under the old material, so asking for the same replacement again
  // must throw.
  EXPECT_EQ("ReplaceMaterial could not find the material to replace in the scene.",
            testsupport::ThrownText([&] { CQueue.ReplaceMaterial(pOpaque, pClear); }));
}

TEST_F(RenderQueueTest, EffectPassSetsEachObjectsMatricesAndSkipsUnloadedMaterials) {
  vantor::fx::FXMaterial CEffect("fx");
  CEffect.Load("engine_lights.fx");
  vantor::fx::FXMaterial CUnloaded("idle");
  D3DMATRIX W1 = Translation(1, 0, 0), W2 = Translation(2, 0, 0);
  CRecordingInstance* p1 = MakeInstance("one", &CEffect, W1);
  CRecordingInstance* p2 = MakeInstance("two", &CEffect, W2);
  // This effect material never gets a Load call, so its object has to be missing from the draw
  // log.
  CRecordingInstance* pIdle = MakeInstance("idle", &CUnloaded, W1);
  RenderQueue CQueue;
  for (CRecordingInstance* p : {p1, p2, pIdle}) CQueue.Add(p, RenderQueue::FX);
  MakeLight(4, false);

  // Each draw sees its own world matrix in the effect.
  std::vector<float> CWorldX;
  // The matrix is read inside the draw, because by the end of the pass the effect holds just the
  // values set last.
  class CProbe : public CRecordingInstance {
   public:
    CProbe(vantor::fx::FXMaterial* pFx, std::vector<float>* pOut, vantor::SubMesh* pSubMesh,
           std::vector<std::string>* pOrder)
        : CRecordingInstance("probe", pSubMesh, pOrder), m_pFx(pFx), m_pOut(pOut) {}
    void Render(float fTime) override {
      CRecordingInstance::Render(fTime);
      D3DXMATRIX M;
      m_pFx->GetEffect()->GetMatrix("M0", &M);
      m_pOut->push_back(M._41);
    }
    vantor::fx::FXMaterial* m_pFx;
    std::vector<float>* m_pOut;
  };
  CProbe CProbe1(&CEffect, &CWorldX, MakeSubMesh({0}), &m_COrder);
  CProbe1.SetMaterial(&CEffect);
  CProbe1.SetWorldMatrix(Translation(7, 0, 0));
  CQueue.Add(&CProbe1, RenderQueue::FX);

  CQueue.RenderEffects(0.0f, &m_CLightList);
  EXPECT_EQ((std::vector<std::string>{"one", "two", "probe"}), m_COrder);
  // The one entry is 7, the probe's own translation. Had the pass not set the matrix again for
  // each object, the probe would have seen the 2 of the object drawn before it.
  EXPECT_EQ((std::vector<float>{7}), CWorldX);
  // Disabled lights reach effects too.
  D3DXVECTOR4 V = {};
  CEffect.GetEffect()->GetVector("LightPos0", &V);
  EXPECT_EQ(4.0f, V.x);
  EXPECT_EQ(static_cast<DWORD>(FALSE), Core::GetInstance()->GetWantedRenderState(D3DRS_ALPHABLENDENABLE));
}

}  // namespace
