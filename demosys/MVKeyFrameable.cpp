/*
 * Keeps a controller's keys sorted by time and finds the one in effect at a given time. Moving a
 * key is a removal followed by an insertion, which restores the order the search depends on. The
 * search remembers its result in m_uCachedIndex, so even a lookup changes state.
 */
#include "demosys/MVKeyFrameable.h"

#include "framework/common/MVException.h"
#include "framework/common/MVLog.h"

namespace Morvek {
namespace DemoSys {

using Data::CMVString;

namespace {
int TimeOf(const CMVKeyFrameable::KeyFrame& key) { return key.key.GetValue(); }
}  // namespace

CMVKeyFrameable::KeyFrame CMVKeyFrameable::CreateKeyFrame(int iTimeMs, const CMVString& CText) {
  if (!m_pfnMaker) throw Data::Exceptions::CMVException("Couldn't create keyframe!");
  KeyFrame key(Time::CMVGenTimeValue<int>(iTimeMs), nullptr);
  // The maker returns a reference to the local key; returning by value copies it before the local
  // goes away.
  return m_pfnMaker(key, iTimeMs, CText, this);
}

void CMVKeyFrameable::InsertKeyFrame(const KeyFrame& key) {
  for (unsigned int i = 0; i < m_CKeys.Size(); ++i) {
    // With keys at 0 and 100, a new key at 100 lands at index 1 and the older one moves to 2, so
    // RemoveKeyFrame for 100 then takes the newer.
    if (TimeOf(m_CKeys[i]) >= TimeOf(key)) {
      m_CKeys.insert(m_CKeys.begin() + i, key);
      WriteKeysToDebugLog("Inserting keyframe. new count: ");
      return;
    }
  }
  m_CKeys.push_back(key);
  WriteKeysToDebugLog("pushbacking keyframe. new count: ");
}

void CMVKeyFrameable::RemoveKeyFrame(const KeyFrame& key) {
  const int iTime = TimeOf(key);
  for (unsigned int i = 0; i < m_CKeys.Size(); ++i) {
    if (TimeOf(m_CKeys[i]) == iTime) {
      m_CKeys.erase(m_CKeys.begin() + i);
      return;
    }
  }
}

void CMVKeyFrameable::MoveKeyFrame(KeyFrame oldKey, const KeyFrame& newKey) {
  // oldKey is a copy: it may point into the list, which the removal shifts.
  if (TimeOf(oldKey) == TimeOf(newKey)) return;
  RemoveKeyFrame(oldKey);
  InsertKeyFrame(KeyFrame(newKey.key, oldKey.value));
}

void CMVKeyFrameable::RemoveKeyFrameAt(unsigned int uIndex) {
  m_CKeys[uIndex];  // checks the index before anything changes
  m_CKeys.erase(m_CKeys.begin() + uIndex);
}

void CMVKeyFrameable::MoveKeyFrameAt(unsigned int uIndex, int iNewTimeMs) {
  // Copied because the erase below shifts the list. Moving index 0 of 0, 100, 200 to 150 gives
  // 100, 150, 200, so the key's index can change.
  const KeyFrame key = m_CKeys[uIndex];
  if (TimeOf(key) == iNewTimeMs) return;
  m_CKeys.erase(m_CKeys.begin() + uIndex);
  InsertKeyFrame(KeyFrame(Time::CMVGenTimeValue<int>(iNewTimeMs), key.value));
}

CMVKeyFrameable::KeyFrame* CMVKeyFrameable::FindKeyFrame(const int* piTimeMs) {
  if (m_CKeys.IsEmpty()) throw Data::Exceptions::CMVException("No keyframe available!");
  const int t = *piTimeMs;
  if (t < TimeOf(m_CKeys[0])) return &m_CKeys[0];
  const unsigned int uCount = m_CKeys.Size();
  // Removals may have left the cached index past the end; the search then restarts at 0. Any index
  // in range will do as a start, since the search can go both ways.
  unsigned int i = m_uCachedIndex < uCount ? m_uCachedIndex : 0;
  // With keys at 0, 100 and 200 and t = 100, a search from index 0 stays on key 0, while one from
  // index 2 steps back to key 1.
  if (TimeOf(m_CKeys[i]) > t) {
    // Stops at the latest on key 0, whose time is not after t.
    while (TimeOf(m_CKeys[i]) > t) --i;
  } else {
    while (i + 1 < uCount && TimeOf(m_CKeys[i + 1]) < t) ++i;
  }
  m_uCachedIndex = i;
  return &m_CKeys[i];
}

void CMVKeyFrameable::WriteKeysToDebugLog(const char* pszHeader) const {
  CMVString CText(pszHeader);
  CText += Data::MVToString(static_cast<int>(m_CKeys.Size()));
  CText += "\r\n";
  for (unsigned int i = 0; i < m_CKeys.Size(); ++i) {
    CText += "kf ";
    CText += Data::MVToString(static_cast<int>(i));
    CText += ": ";
    CText += Data::MVToString(TimeOf(m_CKeys[i]));
    CText += "\r\n";
  }
  IO::MVLogText(IO::MV_LOG_DEBUG, CText);
}

}  // namespace DemoSys
}  // namespace Morvek
