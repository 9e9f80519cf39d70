// Cameras: view and projection against hand-built LookAtLH / PerspectiveFovLH, static and
// track modes with offsets and the extra transform, the frustum, the record (fixed target,
// aspect from the back buffer, damaged records) and copies.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "engine/core/mvcore.h"
#include "engine/scene/Camera.h"
#include "framework/common/MVException.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/scene/TrackTestSupport.h"

namespace {

using Morvek::Data::Exceptions::CMVException;
using tracktest::PutF32;
using tracktest::PutString;
using tracktest::PutU32;
using tracktest::StreamOf;
using vantor::Camera;
using vantor::Matrix;
using vantor::Vector;

// Recomputes view and projection in double precision and compares them element by element with
// what Camera::Update leaves in its matrices. Each test first sets members or track keys, then
// calls Update with a time; the frustum test calls UpdateFrustum after that, once the matrices are
// current. The small vector helpers exist for LookAtLH, which writes a row-vector matrix with the
// translation in elements 12 to 14. The record tests assemble bytes by hand, read them into a
// camera and compare what the camera writes back.
struct D3 {
  double x, y, z;
};
D3 Sub(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3 Cross(D3 a, D3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Needs a vector of non-zero length. For LookAtLH this means that eye and target must differ and
// the view must not run straight along the y axis.
D3 Norm(D3 a) {
  double l = std::sqrt(Dot(a, a));
  return {a.x / l, a.y / l, a.z / l};
}

// The left-handed look-at matrix, computed independently in double precision.
void LookAtLH(D3 eye, D3 at, double out[16]) {
  D3 z = Norm(Sub(at, eye));
  // The order of the factors makes the system left-handed: up (0, 1, 0) crossed with a forward
  // axis of (0, 0, 1) gives (1, 0, 0), so x points right.
  D3 x = Norm(Cross({0, 1, 0}, z));
  // Needs no normalizing, as z and x are perpendicular unit vectors.
  D3 y = Cross(z, x);
  // The axes stand in the columns, and the last row holds the negated eye position along each
  // axis, so the eye itself maps to the origin.
  const double m[16] = {x.x, y.x, z.x, 0, x.y, y.y, z.y, 0, x.z, y.z, z.z, 0, -Dot(x, eye), -Dot(y, eye), -Dot(z, eye), 1};
  std::copy(m, m + 16, out);
}

void ExpectMatrixNear(const double expected[16], const Matrix& M, double dTolerance) {
  for (int e = 0; e < 16; ++e) EXPECT_NEAR(expected[e], (&M._11)[e], dTolerance) << "element " << e;
}

// An 800x600 back buffer: records take their aspect from it.
class CameraTest : public enginetest::EngineFixture {
 protected:
  // gtest constructs the fixture before it calls SetUp, so the sizes are in place by the time the
  // setup runs.
  CameraTest() {
    m_uWidth = 800;
    m_uHeight = 600;
  }
};

std::string CameraRecord(const std::string& CName, uint32_t uFixedTarget, const std::string& CTracks) {
  std::string CBytes;
  PutString(CBytes, CName);
  // Field of view, near, far and aspect, in this order. The aspect of 99 matches no back buffer,
  // so a camera that took it from the record would be noticed.
  for (float f : {1.2f, 3.0f, 900.0f, 99.0f}) PutF32(CBytes, f);
  PutU32(CBytes, uFixedTarget);
  return CBytes + CTracks;
}

TEST_F(CameraTest, StaticCameraBuildsLookAtAndProjection) {
  Camera C("cam");
  C.m_bStatic = true;
  C.m_Eye = Vector(1, 2, -10);
  C.m_Target = Vector(0, 1, 0);
  C.m_fAspect = 800.0f / 600.0f;
  // A scaling transform and, below, an eye offset of 100 are set although the camera is static.
  // The expected view contains neither, so static mode must ignore both.
  Matrix CExtra(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 5, 5, 5, 1);
  C.m_pExtraTransform = &CExtra;
  C.m_bUseOffsets = true;
  C.m_EyeOffset = Vector(100, 0, 0);
  C.Update(1.0f);
  double View[16];
  LookAtLH({1, 2, -10}, {0, 1, 0}, View);
  ExpectMatrixNear(View, C.m_View, 1e-6);

  // The default field of view of 0.8 is divided by a fixed value close to 4/3 to get the vertical
  // angle, not by m_fAspect. The division runs in double and is rounded to float once, which the
  // exact comparison below depends on.
  const float fFovY = static_cast<float>(0.8f / 1.3333330154418945);
  char Printed[32];
  std::snprintf(Printed, sizeof(Printed), "%.7g", fFovY);
  EXPECT_STREQ("0.6000001", Printed);
  EXPECT_EQ(0.600000143f, fFovY);
  const double h = 1.0 / std::tan(double(fFovY) / 2.0);
  // Depth uses near 2 and far 5000: z = 2 maps to 0, and z = 5000 maps to 5000 before the division
  // by w, so to 1 after it. The 1 in the third row copies the view depth into w.
  const double Projection[16] = {h / (800.0 / 600.0), 0, 0, 0, 0, h, 0, 0, 0, 0, 5000.0 / 4998.0, 1,
                                 0, 0, -2.0 * 5000.0 / 4998.0, 0};
  ExpectMatrixNear(Projection, C.m_Projection, 1e-4);
  EXPECT_FALSE(C.m_bProjectionDirty);
  // Update also passes the eye on to the Core. It is 1 and not 101, so the offset stays out here
  // too.
  EXPECT_EQ(1.0f, vantor::Core::GetInstance()->GetEyePosition().x);
  EXPECT_EQ(-10.0f, vantor::Core::GetInstance()->GetEyePosition().z);

  // Track mode without position keys is still static.
  C.m_bStatic = false;
  C.Update(1.0f);
  ExpectMatrixNear(View, C.m_View, 1e-6);
}

TEST_F(CameraTest, TrackModeSamplesAddsOffsetsAndAppliesTheExtraTransform) {
  Camera C("cam");
  C.m_PositionTrack.AddKey(Vector(0, 0, -10), 0.0f);
  C.m_PositionTrack.AddKey(Vector(0, 0, -20), 2.0f);
  C.m_TargetTrack.AddKey(Vector(0, 0, 0), 0.0f);
  C.m_TargetTrack.AddKey(Vector(10, 0, 0), 2.0f);
  // Time 1 is halfway between the keys at 0 and 2: the eye goes from -10 to -15 and the target
  // from 0 to 5.
  C.Update(1.0f);
  EXPECT_FLOAT_EQ(-15.0f, C.m_Eye.z);
  EXPECT_FLOAT_EQ(5.0f, C.m_Target.x);
  double View[16];
  LookAtLH({0, 0, -15}, {5, 0, 0}, View);
  ExpectMatrixNear(View, C.m_View, 1e-6);

  C.m_bUseOffsets = true;
  C.m_EyeOffset = Vector(0, 3, 0);
  C.m_TargetOffset = Vector(0, 0, 1);
  Matrix CExtra(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, 8, 9, 1);
  C.m_pExtraTransform = &CExtra;
  C.Update(1.0f);
  EXPECT_FLOAT_EQ(-15.0f, C.m_Eye.z);  // stored without the offset
  EXPECT_FLOAT_EQ(0.0f, C.m_Eye.y);
  LookAtLH({0, 3, -15}, {5, 0, 1}, View);
  // The extra transform is multiplied behind the view. As it has no rotation, it only adds 7, 8
  // and 9 to the last row; applied before the view, the shift would be turned by the camera axes.
  View[12] += 7;
  View[13] += 8;
  View[14] += 9;
  ExpectMatrixNear(View, C.m_View, 1e-5);

  // A negative time keeps eye and target and rebuilds the view from them.
  C.m_pExtraTransform = nullptr;
  C.m_bUseOffsets = false;
  C.Update(-1.0f);
  EXPECT_FLOAT_EQ(-15.0f, C.m_Eye.z);
  LookAtLH({0, 0, -15}, {5, 0, 0}, View);
  ExpectMatrixNear(View, C.m_View, 1e-6);

  // A fixed target stays where it is while the eye moves.
  C.m_uiFixedTarget = 1;
  // The target track still holds keys and would give (10, 0, 0) at time 2, so an unchanged target
  // shows that the track was not sampled.
  C.m_Target = Vector(1, 1, 1);
  C.Update(2.0f);
  EXPECT_FLOAT_EQ(-20.0f, C.m_Eye.z);
  EXPECT_EQ(1.0f, C.m_Target.x);
}

TEST_F(CameraTest, FrustumPlanesSeparateInsideFromOutside) {
  Camera C("cam");
  C.m_bStatic = true;
  C.m_Eye = Vector(0, 0, 0);
  C.m_Target = Vector(0, 0, 1);
  C.m_fAspect = 1.0f;
  // The factor cancels the fixed division in Update. With an aspect of 1 the view opens 45 degrees
  // to each side, so at depth 10 the limits are -10 and 10 in x and y.
  C.m_fFov = 1.5707964f * 1.333333f;  // 90 degrees vertically
  C.m_fNear = 1.0f;
  C.m_fFar = 100.0f;
  C.Update(0.0f);
  C.UpdateFrustum();
  auto Inside = [&](int iPlane, Vector p) {
    const vantor::Plane& P = C.m_Frustum[iPlane];
    // The plane normals point inwards: a point is inside when its dot product with the normal plus
    // the plane's length is not negative.
    return P.second.x * p.x + P.second.y * p.y + P.second.z * p.z + P.length >= 0.0f;
  };
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(Inside(i, Vector(0, 0, 50)));
    const vantor::Vector& N = C.m_Frustum[i].second;
    EXPECT_NEAR(1.0, std::sqrt(N.x * N.x + N.y * N.y + N.z * N.z), 1e-5);
  }
  struct Row {
    int iPlane;
    Vector CPoint;
  };
  // The planes come in the order left, right, top, bottom, near, far, and each point violates the
  // plane it is listed with: 20 exceeds the limit of 10 at depth 10, 0.5 lies before near 1 and
  // 150 beyond far 100.
  const Row Outside[] = {{0, Vector(-20, 0, 10)}, {1, Vector(20, 0, 10)}, {2, Vector(0, 20, 10)},
                         {3, Vector(0, -20, 10)}, {4, Vector(0, 0, 0.5f)}, {5, Vector(0, 0, 150)}};
  for (const Row& CRow : Outside) {
    SCOPED_TRACE(CRow.iPlane);
    EXPECT_FALSE(Inside(CRow.iPlane, CRow.CPoint));
  }
  EXPECT_NEAR(-1.0f, C.m_Frustum[4].length, 1e-5);  // the near plane z >= 1
}

TEST_F(CameraTest, RecordReadTakesTheBackBufferAspectAndSkipsAFixedTargetsTrack) {
  const std::string CPosition = tracktest::VecTrack({{0, 1, 2, 3}, {1, 4, 5, 6}});
  const std::string CTarget = tracktest::VecTrack({{0, 9, 9, 9}});
  struct Row {
    uint32_t uFixed;
    std::string CTracks;
    unsigned int uTargetKeys;
  };
  // With a fixed target no target track follows the position track. Reading one anyway would
  // swallow the Z placed behind the record.
  const Row Rows[] = {{0, CPosition + CTarget, 1}, {1, CPosition, 0}};
  for (const Row& CRow : Rows) {
    SCOPED_TRACE(CRow.uFixed);
    // The explicit length keeps the zero byte and the junk in the string. All 13 bytes must be
    // consumed or the following fields would shift, but the camera's name ends at the zero.
    std::string CName("Camera01\0junk", 13);
    std::unique_ptr<Morvek::IO::CMVIMStream<char>> pStream(StreamOf(CameraRecord(CName, CRow.uFixed, CRow.CTracks) + "Z"));
    Camera C("");
    // Cleared so that the check below proves that Deserialize sets it; a new aspect and field of
    // view need a new projection.
    C.m_bProjectionDirty = false;
    C.Deserialize(pStream.get(), nullptr);
    char Rest;
    ASSERT_EQ(1, pStream->Read(&Rest, 1));
    EXPECT_EQ('Z', Rest);
    EXPECT_STREQ("Camera01", C.GetName()->c_str());
    EXPECT_EQ(1.2f, C.m_fFov);
    EXPECT_EQ(3.0f, C.m_fNear);
    EXPECT_EQ(900.0f, C.m_fFar);
    EXPECT_EQ(1.3333334f, C.m_fAspect);
    EXPECT_TRUE(C.m_bProjectionDirty);
    EXPECT_EQ(CRow.uFixed, C.m_uiFixedTarget);
    EXPECT_EQ(2u, C.m_PositionTrack.GetKeyCount());
    EXPECT_EQ(CRow.uTargetKeys, C.m_TargetTrack.GetKeyCount());

    tracktest::CCollect COut;
    C.Serialize(&COut, nullptr);
    std::string CExpected = CameraRecord("Camera01", CRow.uFixed, CRow.CTracks);
    PutF32(CExpected, 0);  // placeholder overwritten below: the aspect written is the current one
    CExpected.resize(CExpected.size() - 4);
    float fAspect = 1.3333334f;
    // The aspect lies behind the 4-byte name length, the 8 characters of the name and three
    // floats, so at byte 24. The 99 there gives way to the aspect the camera really uses.
    std::memcpy(&CExpected[4 + 8 + 12], &fAspect, 4);
    EXPECT_EQ(CExpected, COut.m_CBytes);
  }
}

TEST_F(CameraTest, DamagedRecordThrowsAndLeavesTheCameraAsItWas) {
  std::string CBytes = CameraRecord("Cam", 0, tracktest::VecTrack({{0, 1, 2, 3}}) + tracktest::VecTrack({{0, 1, 1, 1}}));
  // The cuts fall inside the name length, inside the field of view (the name ends at 4 + 3 = 7,
  // the float would end at 11) and one byte before the end. In the last case nearly everything has
  // been read, and still nothing may reach the camera.
  for (size_t uCut : {size_t(2), size_t(10), CBytes.size() - 1}) {
    SCOPED_TRACE(uCut);
    Camera C("before");
    C.m_PositionTrack.AddKey(Vector(5, 5, 5), 0.0f);
    std::unique_ptr<Morvek::IO::CMVIMStream<char>> pStream(StreamOf(CBytes.substr(0, uCut)));
    EXPECT_THROW(C.Deserialize(pStream.get(), nullptr), CMVException);
    EXPECT_STREQ("before", C.GetName()->c_str());
    EXPECT_EQ(0.8f, C.m_fFov);
    EXPECT_EQ(1u, C.m_PositionTrack.GetKeyCount());
    EXPECT_EQ(0u, C.m_TargetTrack.GetKeyCount());
  }
  // A name length beyond the bytes is never allocated ahead.
  std::string CHuge;
  PutU32(CHuge, 0xFFFFFFF0u);
  CHuge += "abc";
  std::unique_ptr<Morvek::IO::CMVIMStream<char>> pHuge(StreamOf(CHuge));
  Camera C("x");
  EXPECT_THROW(C.Deserialize(pHuge.get(), nullptr), CMVException);
}

TEST_F(CameraTest, CopiesAndModifierData) {
  Camera C("orig");
  C.m_PositionTrack.AddKey(Vector(0, 0, -5), 0.0f);
  C.m_PositionTrack.AddKey(Vector(0, 0, -9), 1.0f);
  C.m_fFov = 1.0f;
  Matrix CExtra(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  C.m_pExtraTransform = &CExtra;
  C.Update(0.5f);
  Camera CCopy(C);
  Camera CAssigned("other");
  CAssigned = C;
  for (Camera* p : {&CCopy, &CAssigned}) {
    EXPECT_STREQ("orig", p->GetName()->c_str());
    EXPECT_EQ(1.0f, p->m_fFov);
    // Copies take over the pointer and not the matrix, so all of them refer to the caller's
    // matrix, which has to outlive their updates.
    EXPECT_EQ(&CExtra, p->m_pExtraTransform);
    EXPECT_EQ(0u, p->m_PositionTrack.m_uiSearchKey);
    p->Update(0.75f);
    // Three quarters of the way from -5 to -9 is -5 - 4 x 0.75 = -8, sampled from each copy's own
    // keys.
    EXPECT_FLOAT_EQ(-8.0f, p->m_Eye.z);
  }
  EXPECT_STREQ("class vantor::Camera", C.GetDataType()->GetName()->c_str());
  EXPECT_EQ(nullptr, C.GetAnimatable());
  EXPECT_FALSE(C.IsAnimatable());
}

}  // namespace
