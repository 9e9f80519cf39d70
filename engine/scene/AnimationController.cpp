/*
 * Finds the value of a keyed track at a given time and moves tracks to and from streams. Both
 * Sample methods clamp to the first and last key; in between, Search picks the two keys around the
 * time, Factor turns the time into a weight and a lerp blends the values. The index Search ends on
 * is kept in m_uiSearchKey as the start of the next search, so sampling changes the track's state.
 * The track readers gather keys in a local array and append them, so a track whose keys should be
 * replaced has to be cleared first.
 */
#include "engine/scene/AnimationController.h"

#include "engine/scene/AnimationControllerIO.h"
#include "engine/scene/MeshPacker.h"
#include "framework/Data/Serialization/MVSerializationContext.h"
#include "framework/common/MVException.h"

namespace vantor {

namespace {

using Morvek::Data::CMVArray;
using Morvek::Data::Exceptions::CMVException;
using Morvek::Data::Serialization::CMVSerializationContext;
using Morvek::IO::IMVIStream;
using Morvek::IO::IMVOStream;

bool IsCompression(const CMVSerializationContext* pContext) {
  // Without a context the raw layout is used. Nothing in the record tells which layout its
  // matrices have, so reading needs the same choice as writing: 30 bytes per matrix against 64.
  return pContext != nullptr && pContext->m_CName == "compression";
}

// The interpolation factor between key p - 1 and key p. Two keys at one time would make it
// 0 x infinity; the later key's value is then taken.
float Factor(float fPrevious, float fNext, float fTime) {
  const float fSpan = fNext - fPrevious;
  // Keys at 2 and 4 with time 2.5 give 0.5 x 0.5 = 0.25, a quarter of the way from the earlier key
  // to the later one.
  if (fSpan == 0.0f) return 1.0f;
  const float fInv = 1.0f / fSpan;
  const float fOffset = fTime - fPrevious;
  return fInv * fOffset;
}

// Moves p from the last search position to the first key whose time is at or after t, with
// time(p - 1) <= t; the caller has handled t at or before the first and at or after the last key.
template <class T>
unsigned int Search(const CMVArray<KEY<T>>& CKeys, unsigned int p, float fTime) {
  const unsigned int uLast = CKeys.Size() - 1;
  // A stored index past the end, possible when the public m_Keys was shortened directly, restarts
  // the search at the first key.
  if (p > uLast) p = 0;
  if (fTime < CKeys[p].time) {
    while (p > 0 && CKeys[p].time > fTime) --p;
    // The walk back stops on a key at or before the time; this step makes p the upper key of the
    // pair again. With keys at 0, 1, 2, 3, p = 3 and time 1.5, p falls to 1 and ends as 2.
    ++p;
  } else if (fTime > CKeys[p].time) {
    while (p < uLast && CKeys[p].time < fTime) ++p;
  }
  // Callers read key p - 1, so 0 must not be returned. A NaN time can arrive here with p still 0,
  // because its comparisons are all false.
  if (p == 0) p = 1;
  return p;
}

}  // namespace

void AnimationController::Serialize(IMVOStream<char>*, CMVSerializationContext*) {}
void AnimationController::Deserialize(IMVIStream<char>*, CMVSerializationContext*) {}

// The later value comes first in the argument list; swapping the two runs the blend backwards.
// Each component depends only on its own inputs, so out may be the same object as next or
// previous.
void VectorLerp(const Vector& next, const Vector& previous, Vector& out, float f) {
  out.x = previous.x + (next.x - previous.x) * f;
  out.y = previous.y + (next.y - previous.y) * f;
  out.z = previous.z + (next.z - previous.z) * f;
}

void MatrixLerp(const Matrix& next, const Matrix& previous, Matrix& out, float f) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out.m[r][c] = previous.m[r][c] + (next.m[r][c] - previous.m[r][c]) * f;
}

// --- vector track ---

AnimationControllerVec::AnimationControllerVec() : m_iKeyIndex(0) {}

// The base copy restarts the search, but m_iKeyIndex carries over, so the copy still reports the
// key its source last passed.
AnimationControllerVec::AnimationControllerVec(const AnimationControllerVec& other)
    : AnimationTrack(other), m_iKeyIndex(other.m_iKeyIndex) {}

AnimationControllerVec& AnimationControllerVec::operator=(const AnimationControllerVec& other) {
  if (this == &other) return *this;
  AnimationTrack::operator=(other);
  m_iKeyIndex = other.m_iKeyIndex;
  return *this;
}

AnimationControllerVec::~AnimationControllerVec() {}

bool AnimationControllerVec::Sample(Vector& out, float fTime) {
  if (fTime < 0.0f) return false;
  const unsigned int uCount = m_Keys.Size();
  if (uCount == 0) return false;
  if (uCount == 1 || fTime <= m_Keys[0].time) {
    out = m_Keys[0].value;
    // A time before the first key also gives index 0, so 0 does not prove that the first key has
    // been reached.
    m_iKeyIndex = 0;
    m_uiSearchKey = 0;
    return true;
  }
  const unsigned int uLast = uCount - 1;
  if (fTime >= m_Keys[uLast].time) {
    out = m_Keys[uLast].value;
    m_iKeyIndex = static_cast<int>(uLast);
    m_uiSearchKey = uLast;
    return true;
  }
  const unsigned int p = Search(m_Keys, m_uiSearchKey, fTime);
  const KEY<Vector>& CPrevious = m_Keys[p - 1];
  const KEY<Vector>& CNext = m_Keys[p];
  VectorLerp(CNext.value, CPrevious.value, out, Factor(CPrevious.time, CNext.time, fTime));
  m_uiSearchKey = p;
  // m_iKeyIndex is the last key at or before the time, while p is the upper key of the pair. The
  // loop steps over keys that share a time: with keys at 0, 1, 1, 2 and time 1, it ends on index
  // 2.
  unsigned int k = m_Keys[p].time <= fTime ? p : p - 1;
  while (k + 1 < uCount && m_Keys[k + 1].time <= fTime) ++k;
  m_iKeyIndex = static_cast<int>(k);
  return true;
}

void AnimationControllerVec::GetKey(unsigned int uIndex, Vector& out) const { out = m_Keys[uIndex].value; }

void AnimationControllerVec::Serialize(IMVOStream<char>* pStream, CMVSerializationContext*) {
  RecordWriter CWriter;
  CWriter.U32(m_Keys.Size());
  for (const KEY<Vector>& CKey : m_Keys) {
    CWriter.F32(CKey.time);
    CWriter.F32(CKey.value.x);
    CWriter.F32(CKey.value.y);
    CWriter.F32(CKey.value.z);
  }
  CWriter.Flush(pStream);
}

void AnimationControllerVec::Deserialize(IMVIStream<char>* pStream, CMVSerializationContext*) {
  RecordReader CReader(pStream, "[vantor][AnimationControllerVec]: Track record ends before its last key.");
  // Read as signed, so a count from 0x80000000 up turns negative and is treated like an empty
  // record.
  const int32_t iCount = static_cast<int32_t>(CReader.U32());
  if (iCount < 1) return;
  // The keys join the track only once the whole record has arrived.
  CMVArray<KEY<Vector>> CRead;
  for (int32_t i = 0; i < iCount; ++i) {
    float fTime = CReader.F32();
    float x = CReader.F32();
    float y = CReader.F32();
    float z = CReader.F32();
    CRead.push_back(KEY<Vector>{fTime, Vector(x, y, z)});
  }
  // The new keys go behind the existing ones without sorting; they must not start before the
  // track's last time, or the ascending order Search relies on is lost.
  m_Keys.insert(m_Keys.end(), CRead.begin(), CRead.end());
  m_uiSearchKey = 0;
  m_iKeyIndex = 0;
}

// --- transform track ---

AnimationControllerTM::AnimationControllerTM() : m_byFlags(0) {}

AnimationControllerTM::AnimationControllerTM(const AnimationControllerTM& other)
    : AnimationTrack(other), m_byFlags(other.m_byFlags) {}

AnimationControllerTM& AnimationControllerTM::operator=(const AnimationControllerTM& other) {
  if (this == &other) return *this;
  AnimationTrack::operator=(other);
  m_byFlags = other.m_byFlags;
  return *this;
}

AnimationControllerTM::~AnimationControllerTM() {}

bool AnimationControllerTM::Sample(Matrix& out, float fTime) {
  const unsigned int uCount = m_Keys.Size();
  if (uCount == 0) return false;
  if (uCount == 1 || fTime <= m_Keys[0].time) {
    out = m_Keys[0].value;
    m_uiSearchKey = 0;
    return true;
  }
  const unsigned int uLast = uCount - 1;
  if (fTime >= m_Keys[uLast].time) {
    out = m_Keys[uLast].value;
    m_uiSearchKey = uLast;
    return true;
  }
  const unsigned int p = Search(m_Keys, m_uiSearchKey, fTime);
  const KEY<Matrix>& CPrevious = m_Keys[p - 1];
  const KEY<Matrix>& CNext = m_Keys[p];
  MatrixLerp(CNext.value, CPrevious.value, out, Factor(CPrevious.time, CNext.time, fTime));
  m_uiSearchKey = p;
  return true;
}

void AnimationControllerTM::Serialize(IMVOStream<char>* pStream, CMVSerializationContext* pContext) {
  RecordWriter CWriter;
  CWriter.U8(m_byFlags);
  CWriter.U32(m_Keys.Size());
  // All times come before all matrices. Two keys take 1 + 4 + 8 bytes and then 60 packed, 73 in
  // total, or 128 raw, 141 in total.
  for (const KEY<Matrix>& CKey : m_Keys) CWriter.F32(CKey.time);
  if (IsCompression(pContext)) {
    MeshPacker CPacker;
    for (const KEY<Matrix>& CKey : m_Keys) {
      unsigned char Packed[30];
      CPacker.PackMatrix(&CKey.value.m[0][0], Packed);
      CWriter.Bytes(Packed, 30);
    }
  } else {
    for (const KEY<Matrix>& CKey : m_Keys)
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) CWriter.F32(CKey.value.m[r][c]);
  }
  CWriter.Flush(pStream);
}

void AnimationControllerTM::Deserialize(IMVIStream<char>* pStream, CMVSerializationContext* pContext) {
  RecordReader CReader(pStream, "[vantor][AnimationControllerTM]: Track record ends before its last key.");
  m_byFlags = CReader.U8();
  const int32_t iCount = static_cast<int32_t>(CReader.U32());
  if (iCount < 1)
    throw CMVException(Morvek::Data::MVFormat("[vantor][AnimationControllerTM]: Number of read keys is %d. Miserable.",
                                              iCount));
  CMVArray<KEY<Matrix>> CRead;
  // The times arrive first, so this pass creates the keys with an identity matrix and the pass
  // below fills in the values in the same order.
  for (int32_t i = 0; i < iCount; ++i) {
    KEY<Matrix> CKey;
    CKey.time = CReader.F32();
    CKey.value = Matrix(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    CRead.push_back(CKey);
  }
  if (IsCompression(pContext)) {
    MeshPacker CPacker;
    for (KEY<Matrix>& CKey : CRead) {
      unsigned char Packed[30];
      CReader.Bytes(Packed, 30);
      CPacker.UnpackMatrix(Packed, &CKey.value.m[0][0]);
    }
  } else {
    for (KEY<Matrix>& CKey : CRead)
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) CKey.value.m[r][c] = CReader.F32();
  }
  m_Keys.insert(m_Keys.end(), CRead.begin(), CRead.end());
  m_uiSearchKey = 0;
}

}  // namespace vantor
