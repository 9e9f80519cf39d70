// Animation tracks: sampling tables (ends, interpolation, key index, the search from any
// position), the vector and transform records in plain and "compression" form, their
// failures, and copies.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/scene/AnimationController.h"
#include "framework/Data/Serialization/MVSerializationContext.h"
#include "framework/common/MVException.h"
#include "tests/engine/core/CoreTestSupport.h"
#include "tests/engine/scene/TrackTestSupport.h"
#include "tests/support/ThrownText.h"

namespace {

using Morvek::Data::Exceptions::CMVException;
using Morvek::Data::Serialization::CMVSerializationContext;
using tracktest::StreamOf;
using vantor::AnimationControllerTM;
using vantor::AnimationControllerVec;
using vantor::Matrix;
using vantor::Vector;

// Samples, writes and reads back key tracks, checking the returned values together with the state
// the track exposes. Sample leaves two things behind in the track: the index of the key it found
// and the position where the next search begins, so the order of Sample calls inside a test
// matters. Records are collected as bytes, wrapped in a stream and read into another track, often
// with extra bytes behind them to show where reading stopped. RotationZ builds row-vector matrices
// whose translation is the last row, so its fX turns up in _41.
Matrix RotationZ(float fAngle, float fX = 0) {
  const float c = std::cos(fAngle), s = std::sin(fAngle);
  return Matrix(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, fX, 0, 0, 1);
}

class TrackTest : public ::testing::Test {
 protected:
  void SetUp() override { coretest::CaptureLog(); }
};

TEST_F(TrackTest, VectorTrackSamplingTable) {
  AnimationControllerVec CTrack;
  CTrack.AddKey(Vector(0, 0, 0), 0.0f);
  CTrack.AddKey(Vector(2, 4, -6), 1.0f);
  struct Row {
    float fTime;
    bool bResult;
    float x, y, z;
    int iKeyIndex;
  };
  // Between the keys the values scale with time: 0.25 gives 2 x 0.25 = 0.5, 4 x 0.25 = 1 and -6 x
  // 0.25 = -1.5. At and after the last key its value is held with index 1.
  const Row Rows[] = {
      {0.5f, true, 1, 2, -3, 0}, {1.0f, true, 2, 4, -6, 1},   {2.0f, true, 2, 4, -6, 1},
      {0.0f, true, 0, 0, 0, 0},  {0.25f, true, 0.5f, 1, -1.5f, 0}, {-0.1f, false, 9, 9, 9, 0},
  };
  for (const Row& CRow : Rows) {
    SCOPED_TRACE(CRow.fTime);
    // The nines are a marker: the failing row at -0.1 expects them back, so a failed Sample must
    // not write to its output.
    Vector C(9, 9, 9);
    EXPECT_EQ(CRow.bResult, CTrack.Sample(C, CRow.fTime));
    EXPECT_FLOAT_EQ(CRow.x, C.x);
    EXPECT_FLOAT_EQ(CRow.y, C.y);
    EXPECT_FLOAT_EQ(CRow.z, C.z);
    // The index is part of the result only when Sample succeeds; the 0 in the failing row is never
    // compared.
    if (CRow.bResult) {
      EXPECT_EQ(CRow.iKeyIndex, CTrack.m_iKeyIndex);
    }
  }
}

TEST_F(TrackTest, SearchGivesTheSameResultFromAnyStartingKey) {
  AnimationControllerVec CTrack;
  // x grows as i squared, so every segment has its own slope and a search that stops at the wrong
  // key shows up in x. The linear y alone would hide that.
  for (int i = 0; i < 6; ++i) CTrack.AddKey(Vector(float(i * i), float(-i), 1), float(i));
  // The times jump forwards and backwards, and 2.5 occurs twice, so it is reached once from the
  // start and once after a sample at 0.5.
  const float Times[] = {2.5f, 0.5f, 2.5f, 4.0f, 4.75f, 1.0f, 3.2f, 0.1f, 4.9f};
  for (float fTime : Times) {
    SCOPED_TRACE(fTime);
    // The copy begins its search at key 0 and serves as the reference, while CTrack goes on from
    // wherever the previous time left it.
    AnimationControllerVec CFresh(CTrack);
    Vector CExpected, CGot;
    ASSERT_TRUE(CFresh.Sample(CExpected, fTime));
    ASSERT_TRUE(CTrack.Sample(CGot, fTime));
    EXPECT_EQ(CExpected.x, CGot.x);
    EXPECT_EQ(CExpected.y, CGot.y);
    EXPECT_EQ(CFresh.m_iKeyIndex, CTrack.m_iKeyIndex);
    // The keys lie on whole seconds, so the key at or before a time is its floor: 4.75 gives 4 and
    // 4.0 gives 4.
    EXPECT_EQ(int(std::floor(fTime)), CTrack.m_iKeyIndex);
    EXPECT_LT(CTrack.m_uiSearchKey, CTrack.GetKeyCount());
  }
  // The factor is rounded to float in two steps: 1/(3-2) x (2.5-2).
  Vector C;
  CTrack.Sample(C, 2.5f);
  EXPECT_EQ(4.0f + (9.0f - 4.0f) * 0.5f, C.x);
}

TEST_F(TrackTest, OneKeyAndEqualTimes) {
  AnimationControllerVec COne;
  COne.AddKey(Vector(1, 2, 3), 5.0f);
  // A single key has no segment to interpolate, so its value counts for any time, even for 0,
  // which lies before the key at 5.
  for (float fTime : {0.0f, 5.0f, 100.0f}) {
    SCOPED_TRACE(fTime);
    Vector C;
    EXPECT_TRUE(COne.Sample(C, fTime));
    EXPECT_EQ(2.0f, C.y);
    EXPECT_EQ(0, COne.m_iKeyIndex);
  }
  // Two keys at one time never give NaN: the later key counts.
  AnimationControllerVec CStep;
  CStep.AddKey(Vector(0, 0, 0), 0.0f);
  CStep.AddKey(Vector(1, 0, 0), 1.0f);
  // Keys 1 and 2 span no time at all, so a factor of 1 / (1 - 1) would be infinite and could turn
  // into NaN when multiplied by zero.
  CStep.AddKey(Vector(5, 0, 0), 1.0f);
  CStep.AddKey(Vector(6, 0, 0), 2.0f);
  Vector C;
  // This first sample takes the search past the doubled time, so the next one approaches 1.0 from
  // behind instead of from key 0.
  CStep.Sample(C, 1.5f);
  CStep.Sample(C, 1.0f);
  EXPECT_FALSE(std::isnan(C.x));
  EXPECT_EQ(2, CStep.m_iKeyIndex);
}

TEST_F(TrackTest, TransformTrackSamplesNegativeTimesAndLerpsElementwise) {
  AnimationControllerTM CTrack;
  Matrix C;
  EXPECT_FALSE(CTrack.Sample(C, 0.0f));
  CTrack.AddKey(RotationZ(0.0f), 0.0f);
  CTrack.AddKey(RotationZ(1.5707964f, 10.0f), 2.0f);
  // Unlike the vector track, which refuses -0.1, the transform track answers a time before its
  // first key with that key.
  ASSERT_TRUE(CTrack.Sample(C, -1.0f));
  EXPECT_EQ(1.0f, C._11);
  ASSERT_TRUE(CTrack.Sample(C, 1.0f));
  // Halfway between 0 and 90 degrees each element is averaged, giving _11 = _12 = 0.5 and a row
  // length of sqrt(0.25 + 0.25), about 0.707. Interpolating the rotation itself would keep the
  // length at 1.
  EXPECT_NEAR(std::sqrt(0.5), std::sqrt(C._11 * C._11 + C._12 * C._12), 1e-6);
  EXPECT_FLOAT_EQ(5.0f, C._41);
  ASSERT_TRUE(CTrack.Sample(C, 3.0f));
  EXPECT_FLOAT_EQ(10.0f, C._41);
}

TEST_F(TrackTest, VectorRecordRoundTripAppendsAndIgnoresEmptyRecords) {
  AnimationControllerVec CTrack;
  CTrack.AddKey(Vector(1, 2, 3), 0.0f);
  CTrack.AddKey(Vector(4, 5, 6), 0.5f);
  tracktest::CCollect COut;
  CTrack.Serialize(&COut, nullptr);
  EXPECT_EQ(tracktest::VecTrack({{0, 1, 2, 3}, {0.5f, 4, 5, 6}}), COut.m_CBytes);

  AnimationControllerVec CRead;
  CRead.AddKey(Vector(-1, -1, -1), 0.0f);
  // The bytes behind the record must not be taken for keys: one key held plus two read makes
  // three.
  std::unique_ptr<Morvek::IO::CMVIMStream<char>> pStream(StreamOf(COut.m_CBytes + "tail"));
  CRead.Deserialize(pStream.get(), nullptr);
  ASSERT_EQ(3u, CRead.GetKeyCount());  // behind the key already held
  Vector C;
  CRead.GetKey(2, C);
  EXPECT_EQ(6.0f, C.z);
  EXPECT_EQ(0u, CRead.m_uiSearchKey);

  // A count of 0 (or a negative count) consumes the 4 bytes only.
  for (uint32_t uCount : {0u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(uCount);
    std::string CBytes;
    // The count is signed when read, so 0xFFFFFFFF means -1.
    tracktest::PutU32(CBytes, uCount);
    CBytes += "next";
    std::unique_ptr<Morvek::IO::CMVIMStream<char>> pEmpty(StreamOf(CBytes));
    CRead.Deserialize(pEmpty.get(), nullptr);
    EXPECT_EQ(3u, CRead.GetKeyCount());
    char Next[4];
    EXPECT_EQ(4, pEmpty->Read(Next, 4));
    EXPECT_EQ(0, std::memcmp(Next, "next", 4));
  }
}

TEST_F(TrackTest, TruncatedVectorRecordThrowsAndKeepsTheTrack) {
  std::string CBytes = tracktest::VecTrack({{0, 1, 2, 3}, {1, 4, 5, 6}});
  // The count and the first values are intact and only the end is missing. Reading is all or
  // nothing, so not even the complete part may reach the track.
  CBytes.resize(CBytes.size() - 2);
  AnimationControllerVec CTrack;
  CTrack.AddKey(Vector(7, 7, 7), 0.0f);
  std::unique_ptr<Morvek::IO::CMVIMStream<char>> pStream(StreamOf(CBytes));
  EXPECT_THROW(CTrack.Deserialize(pStream.get(), nullptr), CMVException);
  EXPECT_EQ(1u, CTrack.GetKeyCount());
  // A huge count from a damaged file ends with the bytes, not with the memory.
  std::string CHuge;
  tracktest::PutU32(CHuge, 0x7FFFFFFF);
  std::unique_ptr<Morvek::IO::CMVIMStream<char>> pHuge(StreamOf(CHuge));
  EXPECT_THROW(CTrack.Deserialize(pHuge.get(), nullptr), CMVException);
}

TEST_F(TrackTest, TransformRecordSizesInBothContexts) {
  AnimationControllerTM CTrack;
  CTrack.m_byFlags = 0x5A;
  CTrack.AddKey(RotationZ(0.0f, 1.1f), 0.0f);
  CTrack.AddKey(RotationZ(0.3f, 2.0f), 0.5f);
  CTrack.AddKey(RotationZ(0.6f, 3.0f), 1.0f);
  struct Row {
    const char* pszContext;
    size_t uBytes;
    float fTolerance;
  };
  // One flags byte, a 4-byte count and a 4-byte time per key come first. Each matrix then takes 30
  // bytes in the "compression" context or 16 floats = 64 bytes otherwise, so three keys need 107
  // or 209 bytes. The raw form must return exactly, hence its tolerance of 0.
  const Row Rows[] = {{"compression", 1 + 4 + 3 * 4 + 3 * 30, 2e-4f}, {"binary", 1 + 4 + 3 * 4 + 3 * 64, 0.0f},
                      {"dummy", 1 + 4 + 3 * 4 + 3 * 64, 0.0f}};
  for (const Row& CRow : Rows) {
    SCOPED_TRACE(CRow.pszContext);
    CMVSerializationContext CContext(CRow.pszContext);
    tracktest::CCollect COut;
    CTrack.Serialize(&COut, &CContext);
    ASSERT_EQ(CRow.uBytes, COut.m_CBytes.size());
    EXPECT_EQ(0x5A, static_cast<unsigned char>(COut.m_CBytes[0]));

    AnimationControllerTM CRead;
    // The X behind the record must be the next byte read, which shows that Deserialize consumed
    // exactly the record in either form.
    std::unique_ptr<Morvek::IO::CMVIMStream<char>> pStream(StreamOf(COut.m_CBytes + "X"));
    CRead.Deserialize(pStream.get(), &CContext);
    char Rest;
    EXPECT_EQ(1, pStream->Read(&Rest, 1));
    EXPECT_EQ('X', Rest);
    ASSERT_EQ(3u, CRead.GetKeyCount());
    EXPECT_EQ(0x5A, CRead.m_byFlags);
    for (unsigned int k = 0; k < 3; ++k) {
      // Times are stored as full floats even in the "compression" form, so they are compared
      // exactly while the matrices get a tolerance.
      EXPECT_EQ(CTrack.m_Keys[k].time, CRead.m_Keys[k].time);
      for (int e = 0; e < 16; ++e)
        EXPECT_NEAR((&CTrack.m_Keys[k].value._11)[e], (&CRead.m_Keys[k].value._11)[e], CRow.fTolerance);
    }
  }
}

TEST_F(TrackTest, TransformRecordFailures) {
  // A count below 1: the message with the count, only the flags taken.
  for (uint32_t uCount : {0u, 0xFFFFFFFEu}) {
    SCOPED_TRACE(uCount);
    AnimationControllerTM CTrack;
    CTrack.AddKey(RotationZ(0), 0.0f);
    std::string CBytes;
    // The flags precede the count in the record, so they are already stored in the track when the
    // count is rejected.
    tracktest::PutU8(CBytes, 3);
    tracktest::PutU32(CBytes, uCount);
    std::unique_ptr<Morvek::IO::CMVIMStream<char>> pStream(StreamOf(CBytes));
    // The message prints the count as a signed number: 0xFFFFFFFE appears as -2.
    const std::string CExpected = std::string("[vantor][AnimationControllerTM]: Number of read keys is ") +
                                  std::to_string(int32_t(uCount)) + ". Miserable.";
    EXPECT_EQ(CExpected, testsupport::ThrownText([&] { CTrack.Deserialize(pStream.get(), nullptr); }));
    EXPECT_EQ(3, CTrack.m_byFlags);
    EXPECT_EQ(1u, CTrack.GetKeyCount());
  }
  // Cut inside the matrices.
  AnimationControllerTM CSource;
  CSource.AddKey(RotationZ(0), 0.0f);
  CSource.AddKey(RotationZ(1), 1.0f);
  CMVSerializationContext CContext("compression");
  tracktest::CCollect COut;
  CSource.Serialize(&COut, &CContext);
  std::unique_ptr<Morvek::IO::CMVIMStream<char>> pCut(StreamOf(COut.m_CBytes.substr(0, COut.m_CBytes.size() - 1)));
  AnimationControllerTM CRead;
  EXPECT_THROW(CRead.Deserialize(pCut.get(), &CContext), CMVException);
  // Only the last byte is missing, yet no key is kept, not even the first with its complete
  // matrix.
  EXPECT_EQ(0u, CRead.GetKeyCount());
}

TEST_F(TrackTest, CopiesOwnTheirKeysAndStartAtTheFirstKey) {
  std::unique_ptr<AnimationControllerVec> pSource(new AnimationControllerVec);
  for (int i = 0; i < 4; ++i) pSource->AddKey(Vector(float(i), 0, 0), float(i));
  Vector C;
  // Leaves key index 2 in the source. The copies take that index over but restart their search at
  // 0.
  pSource->Sample(C, 2.5f);
  AnimationControllerVec CCopy(*pSource);
  AnimationControllerVec CAssigned;
  CAssigned = *pSource;
  EXPECT_EQ(0u, CCopy.m_uiSearchKey);
  EXPECT_EQ(0u, CAssigned.m_uiSearchKey);
  EXPECT_EQ(2, CCopy.m_iKeyIndex);
  // Destroys the source before the copies are sampled; if they shared its key storage, they would
  // now read freed memory.
  pSource.reset();
  for (AnimationControllerVec* pTrack : {&CCopy, &CAssigned}) {
    ASSERT_TRUE(pTrack->Sample(C, 1.25f));
    // Each key has x equal to its time, so the sample must return the time itself, and 1.25 is
    // exact in float.
    EXPECT_EQ(1.25f, C.x);
  }

  AnimationControllerTM CTM;
  CTM.m_byFlags = 9;
  CTM.AddKey(RotationZ(0), 0.0f);
  CTM.AddKey(RotationZ(1), 1.0f);
  Matrix M;
  CTM.Sample(M, 0.5f);
  AnimationControllerTM CTMCopy(CTM);
  EXPECT_EQ(9, CTMCopy.m_byFlags);
  EXPECT_EQ(0u, CTMCopy.m_uiSearchKey);
  EXPECT_EQ(2u, CTMCopy.GetKeyCount());
}

}  // namespace
