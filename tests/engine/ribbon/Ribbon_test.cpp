// Ribbons and the ribbon animator on the software device: cross-sections, ring geometry and
// draw counts, buffer growth, the path file (headers refused with a message box, damaged
// files refused whole, a second load replacing the first) and the grow steps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "engine/core/Material.h"
#include "engine/ribbon/RibbonAnimator.h"
#include "framework/Data/Serialization/MVSerializationContext.h"
#include "framework/common/MVException.h"
#include "framework/io/MVStreamDispatcher.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/scene/TrackTestSupport.h"
#include "tests/support/RarStoredWriter.h"
#include "tests/support/ScratchDir.h"

namespace {

using Morvek::Data::CMVString;
using vantor::Ribbon;
using vantor::RibbonAnimator;
using vantor::RibbonElement;
using vantor::Vector;

// Adds nothing to the engine fixture; it names the suite and is the base of the animator's
// fixture.
class RibbonTest : public enginetest::EngineFixture {};

TEST_F(RibbonTest, CrossSectionKinds) {
  struct Row {
    int iKind;
    unsigned int uPoints;
    int iStored;
    bool bLogged;
  };
  // Kinds 3 and 4 are accepted and stored without a log line, although they have no points. Kinds
  // outside the known range, 7 and -1, fall back to kind 0 with its two points and log the error.
  const Row Rows[] = {{0, 2, 0, false}, {1, 5, 1, false}, {2, 11, 2, false}, {3, 0, 3, false},
                      {4, 0, 4, false}, {7, 2, 0, true},  {-1, 2, 0, true}};
  for (const Row& CRow : Rows) {
    SCOPED_TRACE(CRow.iKind);
    // The log keeps growing between calls, so it is emptied for each row; the check below compares
    // the whole text.
    coretest::ErrorLog().clear();
    vantor::RibbonShape CShape;
    CShape.SetShape(CRow.iKind);
    EXPECT_EQ(CRow.uPoints, CShape.m_Points.Size());
    EXPECT_EQ(CRow.iStored, CShape.m_iKind);
    EXPECT_EQ(CRow.bLogged, coretest::ErrorLog() == "[RibbonShape]: Unknown shape, returning default.");
  }
}

TEST_F(RibbonTest, TwoElementLineDrawsFourVerticesFacingTheEye) {
  Ribbon C;
  // Rendering an empty ribbon is allowed: it logs and returns.
  C.Render(0.0f);
  EXPECT_EQ("[Ribbon]: Tried to render ribbon with less than two elements, not rendering.", coretest::ErrorLog());
  // The eye must be set before UpdateGeometry, because a flat band is turned towards the eye when
  // its vertices are computed, not when it is drawn.
  Core()->SetEyePosition(Vector(0, 0, -10));
  C.AddElement(RibbonElement(Vector(0, 0, 0), 1.0f));
  C.AddElement(RibbonElement(Vector(2, 0, 0), 0.5f));
  // The range names the first and last element, both included.
  C.UpdateGeometry(0, 1);
  coretest::ErrorLog().clear();
  C.Render(0.0f);
  EXPECT_EQ("", coretest::ErrorLog());
  // Two elements x two points per cross-section give 4 vertices, and the single quad between them
  // gives 2 triangles.
  EXPECT_EQ(4u, C.m_uiVertexCount);
  EXPECT_EQ(2u, C.m_uiPrimitiveCount);
  EXPECT_EQ(static_cast<DWORD>(D3DCULL_NONE), Core()->GetAppliedRenderState(D3DRS_CULLMODE));
  EXPECT_EQ(static_cast<DWORD>(TRUE), Core()->GetAppliedRenderState(D3DRS_LIGHTING));
  EXPECT_EQ(32u, C.m_uiStride);
  // D = +x, U = D x (eye - p) = -y... so the band spans y: ring points (1,0) and (-1,0) lie
  // along W = S x D.
  const Ribbon::_sVertex* V = C.m_pVertices;
  EXPECT_FLOAT_EQ(0.0f, V[0].m_Position[0]);
  // The absolute value leaves open which edge lies on which side. The next line just demands that
  // the two edges mirror each other around the centre line, and the second ring checks the half
  // scale of its element.
  EXPECT_FLOAT_EQ(1.0f, std::fabs(V[0].m_Position[1]));
  EXPECT_FLOAT_EQ(-V[0].m_Position[1], V[1].m_Position[1]);
  EXPECT_FLOAT_EQ(0.5f, std::fabs(V[2].m_Position[1]));
  EXPECT_FLOAT_EQ(2.0f, V[3].m_Position[0]);
  EXPECT_EQ(0.0f, V[0].m_TexCoord[1]);
  EXPECT_EQ(1.0f, V[1].m_TexCoord[1]);
  EXPECT_FLOAT_EQ(1.0f, std::fabs(V[0].m_Normal[1]));
  // The upload reached the ribbon's own region of the dynamic position stream.
  void* pData = nullptr;
  IDirect3DVertexBuffer9* pStream = Core()->GetVertexBufferCore().m_pDynamic[0];
  // A position takes 12 bytes in this stream, so the region starts at base vertex x 12 and four
  // vertices fill 48 bytes. The fourth one is found at offset 36.
  ASSERT_EQ(S_OK, pStream->Lock(C.m_uiBaseVertex * 12, 48, &pData, D3DLOCK_READONLY));
  EXPECT_EQ(0, std::memcmp(pData, V[0].m_Position, 12));
  EXPECT_EQ(0, std::memcmp(static_cast<char*>(pData) + 36, V[3].m_Position, 12));
  pStream->Unlock();
  // The prefilled index pattern of the line: (e, e+2, e+1), (e+1, e+2, e+3) per quad.
  ASSERT_NE(nullptr, C.m_pIndexBuffer);
  // 24 bytes hold 12 indices, the pattern for two quads, though this ribbon draws one. The buffer
  // is filled ahead of use, so adding elements within the capacity needs no new indices.
  ASSERT_EQ(S_OK, C.m_pIndexBuffer->Lock(0, 24, &pData, D3DLOCK_READONLY));
  const WORD Expected[12] = {0, 2, 1, 1, 2, 3, 2, 4, 3, 3, 4, 5};
  EXPECT_EQ(0, std::memcmp(Expected, pData, sizeof(Expected)));
  C.m_pIndexBuffer->Unlock();
}

TEST_F(RibbonTest, ClosedShapesAndCollapsedRings) {
  Ribbon C;
  C.SetShape(1);
  for (int i = 0; i < 3; ++i) C.AddElement(RibbonElement(Vector(0, 0, float(i)), 1.0f));
  C.UpdateGeometry(0, 2);
  C.Render(0.0f);
  // Three rings of five points each. The two gaps between rings have four sides of two triangles,
  // which makes the 16 primitives.
  EXPECT_EQ(15u, C.m_uiVertexCount);
  EXPECT_EQ(16u, C.m_uiPrimitiveCount);
  // A closed tube hides its inside, so back faces are culled, while the flat line above is drawn
  // with culling off to show both sides.
  EXPECT_EQ(static_cast<DWORD>(D3DCULL_CCW), Core()->GetAppliedRenderState(D3DRS_CULLMODE));
  EXPECT_EQ(6144u, C.m_uiIndexCapacity);  // first doubling of 1536 not below 2 x 3 x 5 x 128
  // Quad point (-1, 1) at ring 0 lies at p - W + S with W = y and S = -x for D = +z.
  const Ribbon::_sVertex& V = C.m_pVertices[0];
  EXPECT_FLOAT_EQ(1.0f, std::fabs(V.m_Position[0]));
  EXPECT_FLOAT_EQ(1.0f, std::fabs(V.m_Position[1]));
  // Vertex 6 is point 1 of ring 1, since each ring has five points. The coordinate runs around the
  // ring in four equal parts, so point 1 has 1/4.
  EXPECT_EQ(0.25f, C.m_pVertices[6].m_TexCoord[1]);

  Ribbon CStar;
  CStar.SetShape(2);
  // The star has 11 points: 2 x 3 x 11 x 128 = 8448. Doubling from 1536 passes 3072 and 6144, both
  // too small, and stops at 12288.
  EXPECT_EQ(12288u, CStar.m_uiIndexCapacity);
  IDirect3DIndexBuffer9* pBuffer = CStar.m_pIndexBuffer;
  CStar.SetShape(2);  // the same kind again: nothing rebuilt
  EXPECT_EQ(pBuffer, CStar.m_pIndexBuffer);

  // Two elements at the same place give no direction to build a ring from. The vertices must fall
  // onto the centre with a zero normal; a division by the zero length would leave NaN, which fails
  // the equality checks.
  Ribbon CSame;
  CSame.AddElement(RibbonElement(Vector(1, 1, 1), 1.0f));
  CSame.AddElement(RibbonElement(Vector(1, 1, 1), 1.0f));
  CSame.UpdateGeometry(0, 1);
  for (int v = 0; v < 4; ++v) {
    SCOPED_TRACE(v);
    EXPECT_EQ(1.0f, CSame.m_pVertices[v].m_Position[0]);
    EXPECT_EQ(0.0f, CSame.m_pVertices[v].m_Normal[0]);
  }
}

TEST_F(RibbonTest, GrowingPastTheCapacityMovesTheRegionAndKeepsTheRecords) {
  Ribbon C;
  // 64 elements x 2 points fill the capacity of 128 vertices exactly, so the next AddElement is
  // the one that must grow.
  for (int i = 0; i < 64; ++i) C.AddElement(RibbonElement(Vector(float(i), 0, 0), 1.0f));
  C.UpdateGeometry(0, 63);
  const unsigned int uBase = C.m_uiBaseVertex;
  // Taken by value, because the records may be stored elsewhere after the growth and a reference
  // could then dangle.
  const Ribbon::_sVertex CLast = C.m_pVertices[127];
  EXPECT_EQ(128u, C.m_uiVertexCapacity);
  coretest::DebugLog().clear();
  C.AddElement(RibbonElement(Vector(64, 0, 0), 1.0f));
  EXPECT_EQ(256u, C.m_uiVertexCapacity);
  EXPECT_EQ(3072u, C.m_uiIndexCapacity);
  // The new region is the last 256 vertices handed out of the shared dynamic stream. It starts
  // behind the old region instead of extending it in place, so a base vertex remembered from
  // before the growth is out of date.
  EXPECT_EQ(Core()->GetVertexBufferCore().m_uDynamicCount - 256u, C.m_uiBaseVertex);
  EXPECT_GE(C.m_uiBaseVertex, uBase + 128u);
  EXPECT_EQ(0, std::memcmp(&CLast, &C.m_pVertices[127], sizeof(CLast)));
  EXPECT_NE(std::string::npos, coretest::DebugLog().find("[CheckResize]: DBG MSG: Resized vertex buffer to 256.\r\n"));
  // The new ring has to be computed before drawing. 65 elements then give 130 vertices and 64 x 2
  // = 128 triangles.
  C.UpdateGeometry(0, 64);
  C.Render(0.0f);
  EXPECT_EQ(130u, C.m_uiVertexCount);
  EXPECT_EQ(128u, C.m_uiPrimitiveCount);
}

// --- animator and path files ---

std::string MaterialRecord() {
  // The record is written by Material's own Serialize, so the test files follow the engine's
  // format without repeating it here.
  vantor::Material CMaterial(CMVString("ribbonmat"));
  Morvek::Data::Serialization::CMVSerializationContext CContext("dummy");
  tracktest::CCollect COut;
  CMaterial.Serialize(&COut, &CContext);
  return COut.m_CBytes;
}

// Builds a path file field by field in the order the loader reads it: a 28-byte header, the path
// track, the cameras if flagged, then the material. Changing the order or width of one field
// shifts everything after it.
std::string PathFile(uint32_t uMagic, uint16_t uVersion, int32_t iType, const std::string& CPath, bool bCameras,
                     const std::string& CCameras, float fStart = 1.0f, float fEnd = 3.0f) {
  std::string C;
  tracktest::PutU32(C, uMagic);
  tracktest::PutU16(C, uVersion);
  tracktest::PutU32(C, static_cast<uint32_t>(iType));
  tracktest::PutF32(C, 1.0f);  // speed: path time = seconds
  tracktest::PutF32(C, 10.0f);
  tracktest::PutF32(C, fStart);
  tracktest::PutF32(C, fEnd);
  tracktest::PutU8(C, bCameras ? 1 : 0);
  tracktest::PutU8(C, 0);
  C += CPath;
  // The flag in the header and this block have to agree, because the material record follows
  // directly when there are no cameras.
  if (bCameras) C += CCameras;
  return C + MaterialRecord();
}

class RibbonAnimatorTest : public RibbonTest {
 protected:
  // The unnamed stream is closed at the end of its statement, so the bytes are on disk before the
  // returned path is loaded.
  std::string Write(const std::string& CName, const std::string& CBytes) {
    std::string CPath = m_CDir.Path() + "/" + CName;
    std::ofstream(CPath, std::ios::binary) << CBytes;
    return CPath;
  }
  CScratchDir m_CDir;
};

TEST_F(RibbonAnimatorTest, GrowsAlongThePathForwardAndBack) {
  // Each key is time, x, y, z. Here x equals the time, so the head's x can be checked directly
  // against the time passed to Render.
  const std::string CPath = tracktest::VecTrack({{0, 0, 0, 0}, {1, 1, 0, 0}, {2, 2, 0, 0}, {3, 3, 0, 0}});
  RibbonAnimator C;
  C.Load(CMVString(Write("a.rbp", PathFile(RibbonAnimator::MAGIC, 5, 0, CPath, false, "")).c_str()));
  ASSERT_EQ(4u, C.m_Path.GetKeyCount());
  ASSERT_NE(nullptr, C.m_pMaterial);
  EXPECT_EQ(C.m_pMaterial, C.m_Ribbon.GetMaterial());
  EXPECT_EQ(3.0f, C.GetEndScale());

  // No key after key 0 has been passed, so the head still has the start scale of 1.
  C.Render(0.5f);  // key 0 and the head
  ASSERT_EQ(2, C.m_Ribbon.m_iElementCount);
  EXPECT_EQ(0.5f, C.m_Ribbon.m_Elements[1].m_Position.x);
  EXPECT_EQ(1.0f, C.m_Ribbon.m_Elements[1].m_fScale);
  EXPECT_EQ(static_cast<DWORD>(FALSE), Core()->GetWantedRenderState(D3DRS_LIGHTING) == TRUE ? TRUE : FALSE);

  // With d = 0.5 the rings grow from 1 to 1.5 and 2, and the head gets 2.5. A long frame must add
  // a ring for each key it jumped over, not just the latest, or the ribbon would cut the corner.
  C.Render(2.5f);  // keys 1 and 2 passed in one frame, d = (3 - 1) / 4
  ASSERT_EQ(4, C.m_Ribbon.m_iElementCount);
  EXPECT_EQ(1.5f, C.m_Ribbon.m_Elements[1].m_fScale);
  EXPECT_EQ(2.0f, C.m_Ribbon.m_Elements[2].m_fScale);
  EXPECT_EQ(2.5f, C.m_Ribbon.m_Elements[3].m_fScale);
  EXPECT_EQ(2.5f, C.m_Ribbon.m_Elements[3].m_Position.x);
  // Counts the keys added after key 0; neither key 0 nor the moving head is included.
  EXPECT_EQ(2, C.m_iKeysAdded);

  C.Render(0.25f);  // back: rings beyond key 0 go, the head returns with scale 1
  ASSERT_EQ(2, C.m_Ribbon.m_iElementCount);
  EXPECT_EQ(1.0f, C.m_Ribbon.m_Elements[1].m_fScale);
  EXPECT_EQ(0.25f, C.m_Ribbon.m_Elements[1].m_Position.x);

  // A changed scale rebuilds from the start on the next frame.
  C.SetStartScale(2.0f);
  // The step becomes (3 - 2) / 4 = 0.25, so key 0 has scale 2 and key 1 has 2.25. The head at 1.5
  // is the third element.
  C.Render(1.5f);
  ASSERT_EQ(3, C.m_Ribbon.m_iElementCount);
  EXPECT_EQ(2.0f, C.m_Ribbon.m_Elements[0].m_fScale);
  EXPECT_EQ(2.25f, C.m_Ribbon.m_Elements[1].m_fScale);
}

TEST_F(RibbonAnimatorTest, OneKeyTypeOneAndMissingCameras) {
  RibbonAnimator COne;
  std::string CCameras;
  // The file says it has cameras, but the list holds none. Loading accepts this, and the message
  // appears when rendering.
  tracktest::PutU32(CCameras, 0);
  COne.Load(CMVString(Write("one.rbp", PathFile(RibbonAnimator::MAGIC, 5, 0, tracktest::VecTrack({{0, 4, 5, 6}}), true,
                                                 CCameras))
                           .c_str()));
  coretest::ErrorLog().clear();
  COne.Render(3.0f);
  // A single key still yields two elements, the key and the head, both at its position, which is
  // the minimum the ribbon needs to render.
  ASSERT_EQ(2, COne.m_Ribbon.m_iElementCount);
  EXPECT_EQ(4.0f, COne.m_Ribbon.m_Elements[1].m_Position.x);
  EXPECT_EQ(4.0f, COne.m_Ribbon.m_Elements[0].m_Position.x);
  // The queue's passes may add their own lines (no shaders loaded here).
  EXPECT_EQ(0u, coretest::ErrorLog().find("[vantor][ribbonanimator]: Camera selected, but no own cameras found.["));

  RibbonAnimator CFixed;
  // Type 1 with the same kind of path adds no elements, so the ribbon reports that it has too few.
  CFixed.Load(CMVString(
      Write("fixed.rbp", PathFile(RibbonAnimator::MAGIC, 5, 1, tracktest::VecTrack({{0, 0, 0, 0}, {1, 1, 1, 1}}), false, ""))
          .c_str()));
  coretest::ErrorLog().clear();
  CFixed.Render(0.5f);
  EXPECT_EQ(0, CFixed.m_Ribbon.m_iElementCount);
  EXPECT_EQ(0u, coretest::ErrorLog().find("[Ribbon]: Tried to render ribbon with less than two elements, not rendering.["));
}

TEST_F(RibbonAnimatorTest, OwnCameraSetsTheTransforms) {
  std::string CCameras;
  tracktest::PutU32(CCameras, 1);
  tracktest::PutString(CCameras, "RibbonCam");
  for (float f : {0.8f, 2.0f, 500.0f, 1.0f}) tracktest::PutF32(CCameras, f);
  tracktest::PutU32(CCameras, 0);
  // One key per track keeps the camera still, so the expected matrices do not depend on the render
  // time.
  CCameras += tracktest::VecTrack({{0, 0, 0, -10}});
  CCameras += tracktest::VecTrack({{0, 0, 0, 0}});
  RibbonAnimator C;
  C.Load(CMVString(
      Write("cam.rbp", PathFile(RibbonAnimator::MAGIC, 5, 0, tracktest::VecTrack({{0, 0, 0, 0}, {1, 1, 0, 0}}), true, CCameras))
          .c_str()));
  ASSERT_EQ(1u, C.m_Cameras.Size());
  EXPECT_STREQ("RibbonCam", C.m_Cameras[0].GetName()->c_str());
  C.Render(0.5f);
  // With the eye at z = -10 the view matrix moves the world by +10 along z. In the projection, 1
  // at _34 copies z into w, the mark of a left-handed perspective; an identity matrix has 0 there.
  EXPECT_EQ(10.0f, Core()->GetViewTransform()._43);
  EXPECT_EQ(1.0f, Core()->GetProjectionTransform()._34);
}

TEST_F(RibbonAnimatorTest, BadFilesChangeNothing) {
  const std::string CPath = tracktest::VecTrack({{0, 0, 0, 0}, {1, 1, 0, 0}});
  RibbonAnimator C;
  C.Load(CMVString(Write("good.rbp", PathFile(RibbonAnimator::MAGIC, 5, 0, CPath, false, "")).c_str()));
  // Remembers the material of the good file. Each refused file must leave this very object in
  // place.
  vantor::Material* pMaterial = C.m_pMaterial;
  struct Row {
    const char* pszName;
    std::string CBytes;
    const char* pszBox;
  };
  // The start scale of 7 differs from the 1 already loaded, so a header value that slips through
  // before the file is refused shows up in the check below.
  const std::string CGood = PathFile(RibbonAnimator::MAGIC, 5, 0, CPath, false, "", 7.0f);
  // A bad header ends in a message box and a normal return, while damage behind a good header
  // throws; a null pszBox marks the second case. Cutting at 40 bytes leaves the 28-byte header
  // whole and 12 bytes of the path.
  const Row Rows[] = {
      {"magic", PathFile(0x12345678, 5, 0, CPath, false, "", 7.0f), "msgbox: : Tried to load corrupt ribbon path file (wrong file?)\n"},
      {"version", PathFile(RibbonAnimator::MAGIC, 4, 0, CPath, false, "", 7.0f), "msgbox: : Version of ribbon path file doesn't match.\n"},
      {"short", std::string("\x50\x84", 2), "msgbox: : Tried to load corrupt ribbon path file (wrong file?)\n"},
      {"truncated in the path", CGood.substr(0, 40), nullptr},
  };
  for (const Row& CRow : Rows) {
    SCOPED_TRACE(CRow.pszName);
    const std::string CFile = Write(std::string(CRow.pszName) + ".rbp", CRow.CBytes);
    ::testing::internal::CaptureStderr();
    if (CRow.pszBox) {
      C.Load(CMVString(CFile.c_str()));
    } else {
      EXPECT_THROW(C.Load(CMVString(CFile.c_str())), Morvek::Data::Exceptions::CMVException);
    }
    // The text of the message box is looked for in the captured stderr, where this platform layer
    // prints it.
    const std::string CStderr = ::testing::internal::GetCapturedStderr();
    if (CRow.pszBox) {
      EXPECT_NE(std::string::npos, CStderr.find(CRow.pszBox)) << CStderr;
    }
    EXPECT_EQ(1.0f, C.GetStartScale());
    EXPECT_EQ(2u, C.m_Path.GetKeyCount());
    EXPECT_EQ(pMaterial, C.m_pMaterial);
  }
  EXPECT_ANY_THROW(C.Load(CMVString((m_CDir.Path() + "/missing.rbp").c_str())));
}

// A demo in one file carries its path files in its data pack: with the pack as the source a
// member of that name is read (case and slashes as the pack finds them); a name the pack
// lacks is still read from disk.
TEST_F(RibbonAnimatorTest, PathFilesComeFromTheDataPackFirst) {
  using Morvek::DemoSys::CMVStreamDispatcher;
  testsupport::RarStoredWriter CWriter;
  // Stored with a backslash and a capital K but requested below as paths/knot.rbp. Its three keys,
  // against two in the disk file, tell which source was read.
  CWriter.Add("paths\\Knot.rbp",
              PathFile(RibbonAnimator::MAGIC, 5, 0, tracktest::VecTrack({{0, 0, 0, 0}, {1, 1, 0, 0}, {2, 2, 0, 0}}), false, ""));
  const std::vector<uint8_t> CArchive = CWriter.Build();
  const std::string CDisk =
      Write("disk.rbp", PathFile(RibbonAnimator::MAGIC, 5, 0, tracktest::VecTrack({{0, 0, 0, 0}, {1, 1, 0, 0}}), false, ""));
  CMVStreamDispatcher::GetInstance().Init(reinterpret_cast<const char*>(CArchive.data()),
                                          CMVStreamDispatcher::MV_SOURCE_RAR_MEMORY, static_cast<int>(CArchive.size()));
  RibbonAnimator CPacked, COnDisk;
  CPacked.Load(CMVString("paths/knot.rbp"));
  COnDisk.Load(CMVString(CDisk.c_str()));
  // The dispatcher is one instance shared by the whole process, so the file source is restored
  // before the next test loads from disk.
  CMVStreamDispatcher::GetInstance().Init(nullptr, CMVStreamDispatcher::MV_SOURCE_FILES, 0);
  EXPECT_EQ(3u, CPacked.m_Path.GetKeyCount());
  EXPECT_NE(nullptr, CPacked.m_pMaterial);
  EXPECT_EQ(2u, COnDisk.m_Path.GetKeyCount());
}

TEST_F(RibbonAnimatorTest, SecondLoadReplacesTheFirst) {
  RibbonAnimator C;
  C.Load(CMVString(
      Write("a.rbp", PathFile(RibbonAnimator::MAGIC, 5, 0, tracktest::VecTrack({{0, 0, 0, 0}, {1, 1, 0, 0}}), false, "")).c_str()));
  C.Render(0.5f);
  ASSERT_EQ(2, C.m_Ribbon.m_iElementCount);
  C.Load(CMVString(
      Write("b.rbp", PathFile(RibbonAnimator::MAGIC, 5, 0, tracktest::VecTrack({{0, 5, 0, 0}, {1, 6, 0, 0}, {2, 7, 0, 0}}), false, ""))
          .c_str()));
  EXPECT_EQ(3u, C.m_Path.GetKeyCount());
  // Load has to drop the rings of the first path. Otherwise the next Render would add to rings
  // that start at x = 0.
  EXPECT_EQ(0, C.m_Ribbon.m_iElementCount);
  // Keys 0 and 1 of the new path lie at x = 5 and 6, and halfway to the key at 7 the head is at
  // 6.5.
  C.Render(1.5f);
  ASSERT_EQ(3, C.m_Ribbon.m_iElementCount);
  EXPECT_EQ(5.0f, C.m_Ribbon.m_Elements[0].m_Position.x);
  EXPECT_EQ(6.5f, C.m_Ribbon.m_Elements[2].m_Position.x);
}

}  // namespace
