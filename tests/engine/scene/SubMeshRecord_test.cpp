// The sub-mesh record in the plain and packed forms (exact bytes both ways), the tangent
// frames built on reading, the refusal of damaged records, the writer's inconsistency
// checks, and the sampled vertex tracks.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/scene/SubMesh.h"
#include "framework/common/MVException.h"
#include "tests/engine/scene/MeshTestSupport.h"
#include "tests/support/ThrownText.h"

namespace {

using meshtest::Bytes;
using meshtest::StreamOf;
using Morvek::Data::Exceptions::CMVException;
using Morvek::Data::Serialization::CMVSerializationContext;

// FVF 0x152: position, normal, diffuse, one texture set. One face over three vertices.
std::string PlainRecord() {
  Bytes b;
  b.Str("Mat01").U32(1).U32(3).U32(0x152).U8(0).U8(0).U32(1);
  b.F32(0.0f).Floats({0, 0, 0, 1, 0, 0, 0, 1, 0});  // positions
  b.U16(0).U16(1).U16(2);                           // indices
  b.Floats({0, 0, 1, 0, 0, 1, 0, 0, 1});             // normals
  b.Floats({0, 0, 1, 0, 0, 1});                      // texture coordinates
  b.U32(0xFF102030).U32(0xFF405060).U32(0xFF708090);  // colours
  return b.s;
}

// The same shape with every packed array's values equal, so each packs to the narrowest
// width (4 bits, codes 0) and its bytes follow from the layout alone.
std::string PackedRecord() {
  Bytes b;
  b.Str("Mat01").U32(1).U32(3).U32(0x152).U8(0).U8(0).U32(1);
  b.F32(0.0f);
  // 9 positions of 1.0: min, max, N = 4, 36 bits of zero codes: 108 bits, 14 bytes.
  b.U32(14).F32(1.0f).F32(1.0f).U8(4).Raw(std::string(5, '\0'));
  b.U16(0).U16(1).U16(2);
  // Three normals (0, 0, 1): elevation code 255, azimuth code 128 each.
  b.U32(6).U8(0xFF).U8(0x80).U8(0xFF).U8(0x80).U8(0xFF).U8(0x80);
  // 6 texture coordinates of 0.5: 72 + 24 bits, 12 bytes.
  b.U32(12).F32(0.5f).F32(0.5f).U8(4).Raw(std::string(3, '\0'));
  b.U32(0xFF102030).U32(0xFF405060).U32(0xFF708090);
  return b.s;
}

class SubMeshRecordTest : public meshtest::MeshFixture {};

TEST_F(SubMeshRecordTest, PlainRecordReadsEveryArrayAndWritesTheSameBytes) {
  std::string CRecord = PlainRecord();
  vantor::SubMesh C(nullptr);
  CMVSerializationContext CContext("binary");
  C.Deserialize(StreamOf(CRecord + "tail").get(), &CContext);
  EXPECT_STREQ("Mat01", C.m_CName.c_str());
  EXPECT_EQ(1u, C.m_uiFaceCount);
  EXPECT_EQ(3u, C.m_uiVertexCount);
  EXPECT_EQ(0x152u, C.m_uiFVF);
  vantor::Geometry* pKey = C.GetGeometry(0.0f);
  ASSERT_NE(nullptr, pKey);
  EXPECT_EQ(1.0f, pKey->m_pPositions[3]);
  EXPECT_EQ(2, pKey->m_pIndices[2]);
  EXPECT_EQ(1.0f, pKey->m_pNormals[2]);
  EXPECT_EQ(1.0f, pKey->m_pTexCoords[5]);
  EXPECT_EQ(0xFF708090u, pKey->m_pColors[2]);
  // u runs along x and v along y, so the frames are x and y.
  ASSERT_NE(nullptr, pKey->m_pTangents);
  ASSERT_NE(nullptr, pKey->m_pBinormals);
  EXPECT_NEAR(1.0f, pKey->m_pTangents[0], 1e-6);
  EXPECT_NEAR(1.0f, std::fabs(pKey->m_pBinormals[1]), 1e-6);
  // Static: a bounding sphere around the mean of the positions.
  EXPECT_FLOAT_EQ(1.0f / 3.0f, C.m_CBoundingCenter.x);
  EXPECT_GT(C.m_fBoundingRadius, 0.7f);

  CCaptureStream COut;
  C.Serialize(&COut, &CContext);
  EXPECT_EQ(CRecord, COut.m_CBytes);
}

TEST_F(SubMeshRecordTest, PackedRecordReadsAByteCountBeforeEachPackedArrayAndWritesTheSameBytes) {
  std::string CRecord = PackedRecord();
  vantor::SubMesh C(nullptr);
  CMVSerializationContext CContext("compression");
  auto pStream = StreamOf(CRecord + "tail");
  C.Deserialize(pStream.get(), &CContext);
  char Tail[4];
  EXPECT_EQ(4, pStream->Read(Tail, 4));  // the record's bytes exactly
  EXPECT_EQ("tail", std::string(Tail, 4));
  vantor::Geometry* pKey = C.GetGeometry(0.0f);
  ASSERT_NE(nullptr, pKey);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(1.0f, pKey->m_pPositions[i]);
  EXPECT_NEAR(1.0f, pKey->m_pNormals[2], 1e-6);
  EXPECT_EQ(0.5f, pKey->m_pTexCoords[3]);
  EXPECT_EQ(0xFF405060u, pKey->m_pColors[1]);

  // Decoded normals are only near (0, 0, 1) and pack to other azimuths: the writer gets the
  // exact ones.
  for (int i = 0; i < 9; ++i) pKey->m_pNormals[i] = i % 3 == 2 ? 1.0f : 0.0f;
  CCaptureStream COut;
  C.Serialize(&COut, &CContext);
  EXPECT_EQ(CRecord, COut.m_CBytes);
}

TEST_F(SubMeshRecordTest, NoVerticesEndsTheRecordWithALogLine) {
  Bytes b;
  b.Str("Empty").U32(0).U32(0).Raw("tail");
  vantor::SubMesh C(nullptr);
  CMVSerializationContext CContext("binary");
  auto pStream = StreamOf(b.s);
  C.Deserialize(pStream.get(), &CContext);
  EXPECT_EQ("[vantor][submesh](Deserialize): Read number of vertices == 0. No vertex data read. Returning...",
            coretest::ErrorLog());
  EXPECT_EQ(0u, C.m_CGeometry.Size());
  char Tail[4];
  EXPECT_EQ(4, pStream->Read(Tail, 4));
}

// A time without a key is no geometry, and the error log names the time in the typed
// values' own number text.
TEST_F(SubMeshRecordTest, MissingKeyIsNullAndLogged) {
  vantor::SubMesh C(nullptr);
  CMVSerializationContext CContext("binary");
  C.Deserialize(StreamOf(PlainRecord()).get(), &CContext);
  coretest::ErrorLog().clear();
  EXPECT_EQ(nullptr, C.GetGeometry(2.5f));
  EXPECT_EQ("[vantor][SubMesh]: Tried to retrieve Geometry at time 2.5, but there is none.\r\n",
            coretest::ErrorLog());
}

// Damaged records are refused before anything reads or writes beyond the arrays, and the
// sub-mesh keeps no geometry.
TEST_F(SubMeshRecordTest, DamagedRecordsAreRefused) {
  std::string CPlain = PlainRecord();
  std::string CBadIndex = CPlain;
  CBadIndex[27 + 4 + 36 + 4] = 3;  // the third index names vertex 3 of 3
  Bytes CHuge;
  CHuge.Str("Big").U32(1).U32(0x40000000).U32(0x2).U8(0).U8(0).U32(1).F32(0.0f).Floats({1, 2, 3});
  Bytes CNotAtZero;
  CNotAtZero.Str("Late").U32(1).U32(3).U32(0x2).U8(0).U8(0).U32(1).F32(1.0f).Floats({0, 0, 0, 1, 0, 0, 0, 1, 0});
  CNotAtZero.U16(0).U16(1).U16(2);
  Bytes CShortPacked;  // 3 vertices need at least 72 + 9 bits of positions
  CShortPacked.Str("P").U32(1).U32(3).U32(0x2).U8(0).U8(0).U32(1).F32(0.0f).U32(4).U32(0);
  Bytes CHugeName;
  CHugeName.U32(0xFFFFFFF0u).Raw("abc");
  struct Row {
    const char* name;
    std::string bytes;
    const char* context;
  } Rows[] = {
      {"truncated in the colours", CPlain.substr(0, CPlain.size() - 2), "binary"},
      {"truncated in the name", CPlain.substr(0, 6), "binary"},
      {"index beyond the vertices", CBadIndex, "binary"},
      {"vertex count beyond the stream", CHuge.s, "binary"},
      {"first key not at 0.0", CNotAtZero.s, "binary"},
      {"packed array shorter than its values", CShortPacked.s, "compression"},
      {"name longer than the stream", CHugeName.s, "binary"},
  };
  for (const Row& r : Rows) {
    SCOPED_TRACE(r.name);
    vantor::SubMesh C(nullptr);
    CMVSerializationContext CContext(r.context);
    EXPECT_THROW(C.Deserialize(StreamOf(r.bytes).get(), &CContext), CMVException);
    EXPECT_EQ(0u, C.m_CGeometry.Size());
  }
}

TEST_F(SubMeshRecordTest, WriterRefusesArraysTheFormatDoesNotAnnounce) {
  CMVSerializationContext CContext("binary");
  {
    std::unique_ptr<vantor::SubMesh> p(meshtest::MakeSubMesh(
        nullptr, {{0.0f, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 1, 0, 0, 1, 0, 0, 1}, {}, {0, 1, 2}}}, false));
    p->m_uiFVF = D3DFVF_XYZ;
    CCaptureStream COut;
    EXPECT_EQ("FUCKED UP!!!", testsupport::ThrownText([&] { p->Serialize(&COut, &CContext); }));
  }
  coretest::ErrorLog().clear();  // exceptions log their text as they are made
  {
    std::unique_ptr<vantor::SubMesh> p(meshtest::MakeSubMesh(
        nullptr,
        {{0.0f, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {}, {0, 0, 1, 0, 0, 1}, {0, 1, 2}},
         {1.0f, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {}, {0, 0, 1, 0, 0, 1}, {}}},
        true));
    p->m_uiFVF = D3DFVF_XYZ;
    CCaptureStream COut;
    p->Serialize(&COut, &CContext);
    EXPECT_EQ("[vantor][submesh](serialize): geometry doesn't match vertex format!\r\n", coretest::ErrorLog());
    // Header (name, counts, FVF, flags, key count), then the first key's time, positions and
    // indices; the second key is never written.
    EXPECT_EQ(size_t(4 + 3 + 4 + 4 + 4 + 2 + 4 + 4 + 36 + 6), COut.m_CBytes.size());
  }
}

// A vertex-animated record turns its keys into tracks; the sampled values come from the
// keys as time runs before, on, between and after them.
TEST_F(SubMeshRecordTest, AnimatedRecordSamplesItsTracks) {
  Bytes b;
  b.Str("Anim").U32(1).U32(3).U32(0x102).U8(1).U8(0).U32(2);
  b.F32(0.0f).Floats({0, 0, 0, 1, 0, 0, 0, 1, 0}).U16(0).U16(1).U16(2).Floats({0, 0, 1, 0, 0, 1});
  b.F32(2.0f).Floats({4, 0, 0, 5, 0, 0, 4, 1, 0}).Floats({0, 0, 1, 0, 0, 1});
  vantor::SubMesh C(nullptr);
  CMVSerializationContext CContext("binary");
  C.Deserialize(StreamOf(b.s).get(), &CContext);
  ASSERT_NE(nullptr, C.m_pPositionTrack);
  ASSERT_NE(nullptr, C.m_pTexCoordTrack);
  ASSERT_NE(nullptr, C.m_pTangentTrack);
  EXPECT_EQ(nullptr, C.m_pNormalTrack);
  EXPECT_EQ(2u, C.m_pPositionTrack->GetKeyCount());
  struct Row {
    float time;
    float x0;
  } Rows[] = {{-1.0f, 0.0f}, {0.0f, 0.0f}, {0.5f, 1.0f}, {2.0f, 4.0f}, {7.0f, 4.0f}};
  for (const Row& r : Rows) {
    SCOPED_TRACE(r.time);
    float Positions[9] = {};
    float TexCoords[6] = {};
    C.Sample(Positions, nullptr, TexCoords, nullptr, nullptr, r.time);
    EXPECT_FLOAT_EQ(r.x0, Positions[0]);
    EXPECT_FLOAT_EQ(r.x0 + 1.0f, Positions[3]);
    EXPECT_EQ(1.0f, TexCoords[2]);
  }
  EXPECT_EQ(0.0f, C.m_pPositionTrack->GetKeyTime(0));
  EXPECT_EQ(2.0f, C.m_pPositionTrack->GetKeyTime(1));
  EXPECT_EQ(-1.0f, C.m_pPositionTrack->GetKeyTime(-1));
  EXPECT_EQ(-1.0f, C.m_pPositionTrack->GetKeyTime(2));
}

TEST_F(SubMeshRecordTest, DeclarationHasOneElementPerArray) {
  vantor::SubMesh C(nullptr);
  CMVSerializationContext CContext("binary");
  C.Deserialize(StreamOf(PlainRecord()).get(), &CContext);
  IDirect3DVertexDeclaration9* pDeclaration = C.CreateVertexDeclaration(C.GetGeometry(0.0f));
  ASSERT_NE(nullptr, pDeclaration);
  D3DVERTEXELEMENT9 Elements[8];
  UINT uCount = 8;
  ASSERT_EQ(D3D_OK, pDeclaration->GetDeclaration(Elements, &uCount));
  ASSERT_EQ(7u, uCount);
  const BYTE Usages[6] = {D3DDECLUSAGE_POSITION, D3DDECLUSAGE_NORMAL,  D3DDECLUSAGE_TEXCOORD,
                          D3DDECLUSAGE_COLOR,    D3DDECLUSAGE_TANGENT, D3DDECLUSAGE_BINORMAL};
  const BYTE Types[6] = {D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT2,
                         D3DDECLTYPE_D3DCOLOR, D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT3};
  for (WORD i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(i, Elements[i].Stream);
    EXPECT_EQ(0, Elements[i].Offset);
    EXPECT_EQ(Types[i], Elements[i].Type);
    EXPECT_EQ(Usages[i], Elements[i].Usage);
  }
  EXPECT_EQ(0xFF, Elements[6].Stream);
  pDeclaration->Release();
}

}  // namespace
