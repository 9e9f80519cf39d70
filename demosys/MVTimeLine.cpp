/*
 * Plays complexes against the music clock. Update reads the clock into m_iPosition and hands it to
 * Execute, which asks each slot for the entry covering that time and runs its complex. The editing
 * methods keep a slot sorted by start, which FindEntry's forward search relies on, and renew the
 * cached entry pointer when they change the entry array.
 */
#include "demosys/MVTimeLine.h"

#include <windows.h>

#include "framework/common/MVException.h"
#include "framework/sound/MVMusicPlayer.h"

namespace Morvek {
namespace DemoSys {

namespace {
bool Covers(const CMVTimeLine::Slot::_sEntry& e, int t) { return e.m_CInterval.GetStart() <= t && t < e.m_CInterval.GetEnd(); }
[[noreturn]] void ThrowOutOfBounds() { throw Data::Exceptions::CMVException("Index out of bounds"); }
}  // namespace

// A hit on the cached entry ends the search at once; otherwise it resumes at m_uCachedIndex, or at
// 0 when that entry starts after t. With entries [0,1000) and [2000,3000), time 1500 misses the
// first, moves the index to 1 and returns null because 2000 is later than 1500.
CMVTimeLine::Slot::_sEntry* CMVTimeLine::Slot::FindEntry(const int* piTime) {
  const int t = *piTime;
  if (m_CEntries.empty()) return nullptr;
  if (m_pCachedEntry && Covers(*m_pCachedEntry, t)) return m_pCachedEntry;
  if (m_uCachedIndex >= m_CEntries.Size()) m_uCachedIndex = 0;
  if (m_uCachedIndex != 0 && m_CEntries[m_uCachedIndex].m_CInterval.GetStart() > t) m_uCachedIndex = 0;
  for (unsigned int i = m_uCachedIndex;; ++i) {
    if (Covers(m_CEntries[i], t)) return m_pCachedEntry = &m_CEntries[i];
    if (i + 1 >= m_CEntries.Size()) return nullptr;
    m_uCachedIndex = i + 1;
    if (m_CEntries[i + 1].m_CInterval.GetStart() > t) return nullptr;
  }
}

CMVTimeLine::CMVTimeLine()
    : m_bPaused(true), m_CInterval(0, 10000), m_iPosition(0), m_pMusicPlayer(&Sound::CMVMusicPlayer::GetInstance()) {
  MVMusicStop();
}

int CMVTimeLine::ReadMusicMs() {
  const int iMs = MVMusicValuesToMs(MVMusicGetPosition());
  OutputDebugStringA(Data::MVFormat("GetPos: %d\r\n", iMs).c_str());
  return iMs;
}

// The pointer refers to the member, so the next reading changes what the caller sees; unlike in
// Update, a negative reading is kept.
int* CMVTimeLine::GetTime() {
  m_iPosition = ReadMusicMs();
  return &m_iPosition;
}

bool CMVTimeLine::IsRunning() {
  int iMs = ReadMusicMs();
  if (iMs < 0) iMs = 0;
  return m_CInterval.GetStart() <= iMs && iMs < m_CInterval.GetEnd();
}

void CMVTimeLine::Update(bool bModifiersOnly) {
  m_iPosition = ReadMusicMs();
  // Before the first play the clock reads minus the buffer's length; the demo then stands at
  // its start, as IsRunning counts it, so that a preview drawn then shows time 0.
  if (m_iPosition < 0) m_iPosition = 0;
  Execute(&m_iPosition, bModifiersOnly);
}

void CMVTimeLine::Execute(const int* piTimeMs, bool bModifiersOnly) {
  if (m_iPosition >= m_CInterval.GetEnd()) return;
  for (unsigned int i = 0; i < m_CSlots.Size(); ++i) {
    // Slots are searched at m_iPosition while the complex receives piTimeMs; Update passes the
    // same variable for both.
    Slot::_sEntry* pEntry = m_CSlots[i].FindEntry(&m_iPosition);
    if (pEntry && pEntry->m_pComplex) pEntry->m_pComplex->Execute(bModifiersOnly, &pEntry->m_CInterval, piTimeMs);
  }
}

void CMVTimeLine::AddEntry(unsigned int uSlot, const Time::CMVGenInterval<int>& CInterval, CMVComplex* pComplex) {
  Slot& CSlot = m_CSlots[uSlot];
  unsigned int i = 0;
  while (i < CSlot.m_CEntries.Size() && CSlot.m_CEntries[i].m_CInterval.GetStart() < CInterval.GetStart()) ++i;
  // With starts 0, 500 and 1000, a new 500 goes to index 1. The insert may move entries in memory,
  // so the cached pointer is dropped.
  CSlot.m_CEntries.insert(CSlot.m_CEntries.begin() + i, Slot::_sEntry{pComplex, CInterval});
  CSlot.m_pCachedEntry = nullptr;
}

void CMVTimeLine::RemoveEntry(unsigned int uSlot, unsigned int uIndex) {
  Slot& CSlot = m_CSlots[uSlot];
  if (uIndex >= CSlot.m_CEntries.Size()) ThrowOutOfBounds();
  CSlot.m_CEntries.erase(CSlot.m_CEntries.begin() + uIndex);
  // The successor is just a guess; FindEntry still tests whether it covers the time.
  CSlot.m_pCachedEntry = uIndex < CSlot.m_CEntries.Size() ? &CSlot.m_CEntries[uIndex] : nullptr;
}

void CMVTimeLine::UpdateEntry(unsigned int uSlot, unsigned int uIndex, const Time::CMVGenInterval<int>& CInterval) {
  // Read first, because RemoveEntry erases the entry that holds the pointer.
  CMVComplex* pComplex = m_CSlots[uSlot].m_CEntries[uIndex].m_pComplex;
  RemoveEntry(uSlot, uIndex);
  AddEntry(uSlot, CInterval, pComplex);
}

void CMVTimeLine::MoveEntry(unsigned int uSlot, unsigned int uIndex, unsigned int uNewSlot,
                            const Time::CMVGenInterval<int>& CInterval) {
  // Checked before the removal, as a failing AddEntry would otherwise lose the entry.
  if (uNewSlot >= m_CSlots.Size()) ThrowOutOfBounds();
  CMVComplex* pComplex = m_CSlots[uSlot].m_CEntries[uIndex].m_pComplex;
  RemoveEntry(uSlot, uIndex);
  AddEntry(uNewSlot, CInterval, pComplex);
}

void CMVTimeLine::SetSlotCount(unsigned int uCount) { m_CSlots.resize(uCount); }

// A null replacement is allowed: Execute skips entries without a complex.
void CMVTimeLine::ReplaceComplex(CMVComplex* pOld, CMVComplex* pReplacement) {
  for (Slot& CSlot : m_CSlots)
    for (Slot::_sEntry& CEntry : CSlot.m_CEntries)
      if (CEntry.m_pComplex == pOld) CEntry.m_pComplex = pReplacement;
}

// Open in the timeline's contract how many slots remain: exactly as many as before.
void CMVTimeLine::Reset() {
  const unsigned int uCount = m_CSlots.Size();
  m_CSlots.clear();
  m_CSlots.resize(uCount);
  m_CInterval = Time::CMVGenInterval<int>(0, 10000);
  m_bPaused = true;
}

}  // namespace DemoSys
}  // namespace Morvek
