// Keyframes (namespace Morvek::DemoSys): CMVKeyFrameable, the time-ordered key list of a keyed
// controller, and MakeKeyFrame<V>, the key makers per value class. A key is a time in ms and
// a pointer to a value object; several keys may share a time. The key list owns no values:
// the key makers keep every value they make in one pool per value class until exit.
// The key maker is installed when the controller is attached (by the parameter's value type).
// FindKeyFrame(t) gives the key in effect at t, starting from the index of the previous
// search, so it is constant-time while time moves forward between two keys: a time before the
// first key gives the first key; searching forward stops on the last key before t (a key at t
// takes effect from t + 1), searching backward on the last key at or before t.
// Refuses: CreateKeyFrame without a key maker throws CMVException "Couldn't create keyframe!";
//   FindKeyFrame on an empty list throws "No keyframe available!"; GetFirstKeyFrame and
//   GetKeyFrame outside the list throw "Index out of bounds". A value text the value class
//   refuses throws its own text and makes no key.
// Every insertion writes the key list to the debug log. Threads: one thread at a time.
#pragma once

#include "framework/Data/MVObject.h"
#include "framework/common/MVArray.h"
#include "framework/common/MVMap.h"
#include "framework/common/MVSmartPtr.h"
#include "framework/common/MVString.h"

namespace Morvek {
namespace Time {

// A point in time, ordered by its value (the key lists use ms).
template <class T>
class CMVGenTimeValue {
 public:
  CMVGenTimeValue() : m_Value() {}
  CMVGenTimeValue(const T& value) : m_Value(value) {}
  const T& GetValue() const { return m_Value; }
  void SetValue(const T& value) { m_Value = value; }
  operator T() const { return m_Value; }
  bool operator<(const CMVGenTimeValue& other) const { return m_Value < other.m_Value; }

 private:
  T m_Value;
};

}  // namespace Time

namespace DemoSys {

class CMVKeyFrameable {
 public:
  typedef Common::Pair<Time::CMVGenTimeValue<int>, Data::IObject*,
                       Common::Less<Time::CMVGenTimeValue<int>>>
      KeyFrame;
  // Builds into rKey a key at the time with a new value object parsed from the text.
  typedef KeyFrame& (*KeyFrameMaker)(KeyFrame& rKey, int iTimeMs, const Data::CMVString& CText,
                                     CMVKeyFrameable* pOwner);

  CMVKeyFrameable() : m_pfnMaker(nullptr), m_uCachedIndex(0) {}

  unsigned int GetCount() const { return m_CKeys.Size(); }
  void SetKeyFrameMaker(KeyFrameMaker pfnMaker) { m_pfnMaker = pfnMaker; }
  KeyFrameMaker GetKeyFrameMaker() const { return m_pfnMaker; }

  // The key is not inserted.
  KeyFrame CreateKeyFrame(int iTimeMs, const Data::CMVString& CText);
  // Before the keys of the same time.
  void InsertKeyFrame(const KeyFrame& key);
  // The first key of the key's time; nothing when no key has it.
  void RemoveKeyFrame(const KeyFrame& key);
  // The key at the old time goes to the new time with the old key's value.
  void MoveKeyFrame(KeyFrame oldKey, const KeyFrame& newKey);
  // Keys that share a time are told apart only by their index: the editor's key commands
  // address keys by index, so they remove and move by index.
  void RemoveKeyFrameAt(unsigned int uIndex);
  void MoveKeyFrameAt(unsigned int uIndex, int iNewTimeMs);

  KeyFrame* FindKeyFrame(const int* piTimeMs);
  KeyFrame* GetFirstKeyFrame() { return &m_CKeys[0]; }
  KeyFrame* GetKeyFrame(unsigned int uIndex) { return &m_CKeys[uIndex]; }

 protected:
  Data::CMVArray<KeyFrame> m_CKeys;
  KeyFrameMaker m_pfnMaker;
  unsigned int m_uCachedIndex;

 private:
  void WriteKeysToDebugLog(const char* pszHeader) const;
};

namespace Detail {
// Makes a value object of class V at its zero value: the pool's stock.
template <class V>
V* MVNewKeyValue() {
  return new V();
}
}  // namespace Detail

// The key maker for value class V (CMVObject<int,int>, ... ; CMVString for enumerations,
// whose Assign reads the text). The values stay in V's pool until exit, also after their
// keys are removed; a text V refuses leaves the pool as it was.
template <class V>
CMVKeyFrameable::KeyFrame& MakeKeyFrame(CMVKeyFrameable::KeyFrame& rKey, int iTimeMs,
                                        const Data::CMVString& CText, CMVKeyFrameable*) {
  static Data::CMVArray<Common::CMVSmartPtr<V>> s_CPool;
  Common::CMVSmartPtr<V> CValue(Detail::MVNewKeyValue<V>());
  CValue->FromString(CText.c_str());
  Data::IObject* pValue = CValue->GetObject();
  s_CPool.push_back(std::move(CValue));
  rKey.key = Time::CMVGenTimeValue<int>(iTimeMs);
  rKey.value = pValue;
  return rKey;
}

}  // namespace DemoSys
}  // namespace Morvek
