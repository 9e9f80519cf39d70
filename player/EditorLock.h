// CEditorLock: holds the editor-mode critical section (g_CEditorModeSection) for one message
// or one frame. Whether it is taken is decided once, when it is built, so that a change of
// editor mode meanwhile never leaves a section that was not entered; every way out (an
// exception too) gives it back. Release gives it back early.
// Threads: the thread that built it.
#pragma once

#include <windows.h>

#include "player/Zirbel.h"

class CEditorLock {
 public:
  explicit CEditorLock(bool bTake) : m_bHeld(bTake) {
    if (m_bHeld) EnterCriticalSection(&g_CEditorModeSection);
  }
  ~CEditorLock() { Release(); }
  CEditorLock(const CEditorLock&) = delete;
  CEditorLock& operator=(const CEditorLock&) = delete;

  void Release() {
    if (m_bHeld) LeaveCriticalSection(&g_CEditorModeSection);
    m_bHeld = false;
  }

 private:
  bool m_bHeld;
};
