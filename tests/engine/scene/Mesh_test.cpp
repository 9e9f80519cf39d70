// The mesh record, instance counting with its log lines, and the mesh manager.
#include <gtest/gtest.h>

#include "engine/scene/Mesh.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/MeshManager.h"
#include "framework/common/MVException.h"
#include "tests/engine/scene/MeshTestSupport.h"

namespace {

using meshtest::Bytes;
using meshtest::StreamOf;
using Morvek::Data::Exceptions::CMVException;
using Morvek::Data::Serialization::CMVSerializationContext;

// A transform track record of one key: flags, count, time, 16 floats.
std::string TrackRecord(float fX) {
  Bytes b;
  // fX is the 13th float, the first of the matrix's fourth row, so it comes back as _41 when the
  // track is sampled.
  b.U8(0).U32(1).F32(0.0f).Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, fX, 0, 0, 1});
  return b.s;
}

// A sub-mesh of three vertices with one key at time 0.0, whose nine floats are the three
// positions. The same indices 0, 1, 2 are repeated for each face, so the face count can vary
// without needing more vertices: two faces give six 16-bit indices.
std::string SubMeshRecord(const char* pszName, uint32_t uFaces) {
  Bytes b;
  b.Str(pszName).U32(uFaces).U32(3).U32(0x2).U8(0).U8(0).U32(1).F32(0.0f).Floats({0, 0, 0, 1, 0, 0, 0, 1, 0});
  for (uint32_t i = 0; i < uFaces; ++i) b.U16(0).U16(1).U16(2);
  return b.s;
}

class MeshTest : public meshtest::MeshFixture {};

TEST_F(MeshTest, RecordReadsSubMeshesThenTheTrackAndWritesTheSameBytes) {
  Bytes b;
  b.Str("Box01").U32(2).Raw(SubMeshRecord("A", 1)).Raw(SubMeshRecord("B", 2)).Raw(TrackRecord(5.0f));
  vantor::Mesh C("");
  CMVSerializationContext CContext("binary");
  C.Deserialize(StreamOf(b.s).get(), &CContext);
  EXPECT_STREQ("Box01", C.GetName()->c_str());
  ASSERT_EQ(2u, C.m_SubMeshes.Size());
  EXPECT_EQ(&C, C.m_SubMeshes[1]->m_pOwner);
  EXPECT_STREQ("B", C.m_SubMeshes[1]->m_CName.c_str());
  // The total is the sum over the sub-meshes: 1 face in "A" plus 2 in "B".
  EXPECT_EQ(3u, C.m_uiTotalFaceCount);
  ASSERT_EQ(1u, C.m_Track.GetKeyCount());
  // Starting from identity, where _41 is 0, means the 5 below can only come from the track's key.
  vantor::Matrix CSample(meshtest::Identity());
  C.m_Track.Sample(CSample, 0.0f);
  EXPECT_EQ(5.0f, CSample._41);

  CCaptureStream COut;
  C.Serialize(&COut, &CContext);
  EXPECT_EQ(b.s, COut.m_CBytes);
}

TEST_F(MeshTest, RecordWithoutSubMeshesStillHoldsATrack) {
  Bytes b;
  // The four extra bytes show where reading stops: they can be read in full afterwards only if
  // Deserialize consumed the record and nothing beyond it.
  b.Str("Null").U32(0).Raw(TrackRecord(1.0f)).Raw("tail");
  vantor::Mesh C("");
  CMVSerializationContext CContext("binary");
  auto pStream = StreamOf(b.s);
  C.Deserialize(pStream.get(), &CContext);
  EXPECT_EQ(0u, C.m_SubMeshes.Size());
  EXPECT_EQ(0u, C.m_uiTotalFaceCount);
  EXPECT_EQ(1u, C.m_Track.GetKeyCount());
  char Tail[4];
  EXPECT_EQ(4, pStream->Read(Tail, 4));
}

// The first sub-mesh record is complete, yet the mesh must still end up with no sub-meshes after
// the throw.
TEST_F(MeshTest, SubMeshCountBeyondTheStreamIsRefused) {
  Bytes b;
  b.Str("Bad").U32(0x7FFFFFFF).Raw(SubMeshRecord("A", 1));
  vantor::Mesh C("");
  CMVSerializationContext CContext("binary");
  EXPECT_THROW(C.Deserialize(StreamOf(b.s).get(), &CContext), CMVException);
  EXPECT_EQ(0u, C.m_SubMeshes.Size());
}

TEST_F(MeshTest, InstancesCountThemselvesOnTheMesh) {
  vantor::Mesh* pMesh = meshtest::MakeMesh("Box01", {}, meshtest::Identity());
  EXPECT_TRUE(pMesh->m_bCastShadows);
  {
    vantor::MeshInstance CFirst("A", pMesh, false);
    // Held by pointer so that it can be destroyed while the first instance and the mesh are still
    // alive.
    std::unique_ptr<vantor::MeshInstance> pSecond(new vantor::MeshInstance("B", pMesh, false));
    EXPECT_EQ(2, pMesh->m_iInstanceCount);
    pSecond.reset();
    EXPECT_EQ(1, pMesh->m_iInstanceCount);
    EXPECT_EQ(
        "[vantor][mesh]: Instance count incremented. 1 instances of mesh Box01\r\n"
        "[vantor][mesh]: Instance count incremented. 2 instances of mesh Box01\r\n"
        "[vantor][mesh]: Instance count decremented. 1 instances of mesh Box01\r\n",
        coretest::DebugLog());
    delete pMesh;  // with an instance left: logged, destroyed anyway
    EXPECT_EQ("[Mesh][Dtor]: Tried to delete mesh with non-zero instance count. This should not be done.\r\n",
              coretest::ErrorLog());
    // The instance's destructor would otherwise count itself down on the mesh deleted above.
    CFirst.m_pMesh = nullptr;
  }
}

// Creating a name that is already registered must keep the existing object, since instances may
// point to it; an unknown name gets a new object whose runtime type is Mesh.
TEST_F(MeshTest, ManagerCreateLeavesARegisteredMeshInPlace) {
  vantor::MeshManager CManager;
  vantor::Mesh* pMesh = new vantor::Mesh("Box01");
  CManager.Register(pMesh, false);
  CManager.Create("Box01");
  EXPECT_EQ(pMesh, CManager.Get("Box01"));
  CManager.Create("Other");
  ASSERT_NE(nullptr, CManager.Get("Other"));
  EXPECT_NE(nullptr, dynamic_cast<vantor::Mesh*>(CManager.Get("Other")));
}

}  // namespace
