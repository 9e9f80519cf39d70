// CMVTimeLine (namespace Morvek::DemoSys): slots of entries, each running one complex over
// its interval [start, end); the demo interval (0..10000 ms by default); the music player's
// position in ms as the clock ("GetPos: %d\r\n" to the debugger on every reading).
// Entries of a slot stay sorted by start (an entry added with an equal start goes first);
// FindEntry caches the last entry and searches forward, so a frame costs one comparison
// per slot while time stays inside an entry. Nothing runs at or after the demo's end.
// Refuses: a slot or entry index not below its count throws CMVException "Index out of
//   bounds" before anything changes. Reset keeps the number of slots (emptied).
// Complexes are not owned. Threads: the command and frame threads, one at a time (beside an
// editor link the player holds its editor lock around every use, IsRunning too).
#pragma once

#include "demosys/MVComplex.h"
#include "framework/common/MVArray.h"
#include "framework/time/MVTimer.h"

namespace Morvek {
namespace Sound {
class CMVMusicPlayer;
}

namespace DemoSys {

class CMVTimeLine {
 public:
  class Slot {
   public:
    struct _sEntry {
      CMVComplex* m_pComplex;
      Time::CMVGenInterval<int> m_CInterval;
    };
    Slot() : m_pCachedEntry(nullptr), m_uCachedIndex(0) {}
    Slot(const Slot& other) : m_CEntries(other.m_CEntries), m_pCachedEntry(nullptr), m_uCachedIndex(other.m_uCachedIndex) {}
    Slot& operator=(const Slot& other) {
      m_CEntries = other.m_CEntries;
      m_pCachedEntry = nullptr;
      m_uCachedIndex = other.m_uCachedIndex;
      return *this;
    }

    _sEntry* FindEntry(const int* piTime);
    unsigned int GetEntryCount() const { return m_CEntries.Size(); }
    _sEntry* GetEntry(unsigned int uIndex) { return &m_CEntries[uIndex]; }

    Data::CMVArray<_sEntry> m_CEntries;
    _sEntry* m_pCachedEntry;
    unsigned int m_uCachedIndex;
  };

  CMVTimeLine();

  int* GetTime();
  bool IsRunning();
  void Update(bool bModifiersOnly);
  void Execute(const int* piTimeMs, bool bModifiersOnly);
  void AddEntry(unsigned int uSlot, const Time::CMVGenInterval<int>& CInterval, CMVComplex* pComplex);
  void RemoveEntry(unsigned int uSlot, unsigned int uIndex);
  void UpdateEntry(unsigned int uSlot, unsigned int uIndex, const Time::CMVGenInterval<int>& CInterval);
  void MoveEntry(unsigned int uSlot, unsigned int uIndex, unsigned int uNewSlot, const Time::CMVGenInterval<int>& CInterval);
  void SetSlotCount(unsigned int uCount);
  void ReplaceComplex(CMVComplex* pOld, CMVComplex* pReplacement);
  void Reset();

  unsigned int GetSlotCount() const { return m_CSlots.Size(); }
  Slot* GetSlot(unsigned int uSlot) { return &m_CSlots[uSlot]; }
  Time::CMVGenInterval<int>& GetInterval() { return m_CInterval; }
  Sound::CMVMusicPlayer* GetMusicPlayer() const { return m_pMusicPlayer; }
  bool IsPaused() const { return m_bPaused; }
  void SetPaused(bool bPaused) { m_bPaused = bPaused; }
  int GetPosition() const { return m_iPosition; }

 private:
  int ReadMusicMs();

  bool m_bPaused;
  Time::CMVGenInterval<int> m_CInterval;
  int m_iPosition;
  Data::CMVArray<Slot> m_CSlots;
  Sound::CMVMusicPlayer* m_pMusicPlayer;
};

}  // namespace DemoSys
}  // namespace Morvek
