// Per-vertex sampled tracks of vertex-animated sub-meshes (namespace vantor).
// SAMPLED_ANIMATION_CONTROLLER<T> (T = Vertex3 or Vertex2) holds one key per sampled time: the
// key's time, a borrowed pointer to the geometry key's array and the count of values in it.
// Keys are kept in the order added (ascending times assumed, never sorted). Sample writes
// count values: the first key's values with one key or at or before the first time, the last
// key's after the last time, a key's own values on its exact time, and otherwise the linear
// blend a + f (b - a) of the two neighbouring keys (f with 0.0001 for a zero span).
// The tracks have no record of their own: Serialize and Deserialize do nothing.
// Failures: none; Sample of an empty track writes nothing; GetKeyTime outside the keys is -1.
// Ownership: the value arrays belong to the sub-mesh's geometry keys and must outlive the
//   track. Threads: main thread only.
#pragma once

#include "engine/scene/AnimationController.h"
#include "framework/common/MVArray.h"

namespace vantor {

struct Vertex3 {
  float x, y, z;
};

struct Vertex2 {
  float u, v;
};

template <class T>
struct SAMPLE_KEY {
  float m_fTime;
  T* m_pValues;  // borrowed
  unsigned int m_uiCount;
};

class SampledAnimationController : public AnimationController {
 public:
  ~SampledAnimationController() override {}
  virtual void AddKey(float fTime, void* pValues, unsigned int uiCount) = 0;
  // Writes uiCount values into pOut (never more than the keys hold).
  virtual void Sample(void* pOut, unsigned int uiCount, float fTime) = 0;
  virtual float GetKeyTime(int iIndex) = 0;
};

template <class T>
class SAMPLED_ANIMATION_CONTROLLER : public SampledAnimationController {
 public:
  void Serialize(Morvek::IO::IMVOStream<char>*, Morvek::Data::Serialization::CMVSerializationContext*) override {}
  void Deserialize(Morvek::IO::IMVIStream<char>*, Morvek::Data::Serialization::CMVSerializationContext*) override {}
  unsigned int GetKeyCount() const override { return m_Keys.Size(); }
  void Clear() override { m_Keys.clear(); }

  void AddKey(float fTime, void* pValues, unsigned int uiCount) override {
    SAMPLE_KEY<T> Key;
    Key.m_fTime = fTime;
    Key.m_pValues = static_cast<T*>(pValues);
    Key.m_uiCount = uiCount;
    m_Keys.push_back(Key);
  }

  void Sample(void* pOut, unsigned int uiCount, float fTime) override {
    SampleInto(static_cast<T*>(pOut), uiCount, fTime);
  }

  void SampleInto(T* pOut, unsigned int uiCount, float fTime) const {
    unsigned int uKeys = m_Keys.Size();
    if (!uKeys) return;
    const SAMPLE_KEY<T>& First = m_Keys[0];
    if (uKeys == 1 || !(fTime > First.m_fTime)) return Copy(pOut, First, uiCount);
    unsigned int uNext = 0;
    while (uNext < uKeys && m_Keys[uNext].m_fTime < fTime) ++uNext;
    if (uNext == uKeys) return Copy(pOut, m_Keys[uKeys - 1], uiCount);
    const SAMPLE_KEY<T>& Next = m_Keys[uNext];
    if (Next.m_fTime == fTime) return Copy(pOut, Next, uiCount);
    const SAMPLE_KEY<T>& Before = m_Keys[uNext - 1];
    float fSpan = Next.m_fTime - Before.m_fTime;
    if (fSpan == 0.0f) fSpan = 0.0001f;
    float f = (fTime - Before.m_fTime) / fSpan;
    unsigned int uCount = uiCount;
    if (uCount > Before.m_uiCount) uCount = Before.m_uiCount;
    if (uCount > Next.m_uiCount) uCount = Next.m_uiCount;
    const float* pA = reinterpret_cast<const float*>(Before.m_pValues);
    const float* pB = reinterpret_cast<const float*>(Next.m_pValues);
    float* pDest = reinterpret_cast<float*>(pOut);
    const unsigned int uFloats = uCount * (sizeof(T) / sizeof(float));
    for (unsigned int i = 0; i < uFloats; ++i) pDest[i] = pA[i] + f * (pB[i] - pA[i]);
  }

  float GetKeyTime(int iIndex) override {
    if (iIndex < 0 || static_cast<unsigned int>(iIndex) >= m_Keys.Size()) return -1.0f;
    return m_Keys[static_cast<unsigned int>(iIndex)].m_fTime;
  }

  Morvek::Data::CMVArray<SAMPLE_KEY<T>> m_Keys;

 private:
  // The first key's own count, bounded by what the caller has room for.
  static void Copy(T* pOut, const SAMPLE_KEY<T>& Key, unsigned int uiCount) {
    unsigned int uCount = Key.m_uiCount < uiCount ? Key.m_uiCount : uiCount;
    for (unsigned int i = 0; i < uCount; ++i) pOut[i] = Key.m_pValues[i];
  }
};

}  // namespace vantor
