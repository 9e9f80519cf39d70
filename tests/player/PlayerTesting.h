// What the player's tests share: the log's error channel caught in a string for the whole
// run, and the boxes and dialogs shown since a test began.
// The tests never reset the layer's UI tables (platform::testing::ResetUi): that would drop
// the window class, which the player's window registers once per process.
#pragma once

#include <string>
#include <vector>

#include "framework/common/MVException.h"
#include "framework/common/MVLog.h"
#include "framework/sound/MVMusicPlayer.h"
#include "platform/testing/UiTesting.h"
#include "tests/player/editor_harness.h"

namespace playertest {

// Sends the error channel to editortest::ErrorLogText() before anything opens it (the string
// first, so that it outlives the log's end line at exit).
inline void CaptureErrorLog() {
  static const bool s_bDone = [] {
    editortest::ErrorLogText();
    Morvek::IO::CMVLog::GetInstance().SetErrorFactory(&editortest::ErrorSinkFactory);
    return true;
  }();
  (void)s_bDone;
}

// Ends the music player a test started (the engine's start-up initialises it): left to the
// exit list, its shutdown would take the named lock after the platform's per-thread state of
// the main thread is gone.
inline void ShutDownMusic() {
  try {
    Morvek::Sound::CMVMusicPlayer& CMusic = Morvek::Sound::CMVMusicPlayer::GetInstance();
    if (CMusic.m_bInitialised) CMusic.ShutDown();
  } catch (const Morvek::Data::Exceptions::CMVException&) {
  }
}

// Every test of the program, the editor's too, gets the capture before its first use of the
// log (an inline variable: one initialiser for the whole program, run before main).
inline const bool g_bErrorLogCaptured = (CaptureErrorLog(), true);

class CUiMark {
 public:
  CUiMark()
      : m_uBoxes(platform::testing::MessageBoxes().size()), m_uDialogs(platform::testing::Dialogs().size()) {
    CaptureErrorLog();
  }
  void Restart() {
    m_uBoxes = platform::testing::MessageBoxes().size();
    m_uDialogs = platform::testing::Dialogs().size();
  }
  std::vector<platform::testing::MessageBoxShown> Boxes() const {
    std::vector<platform::testing::MessageBoxShown> CAll = platform::testing::MessageBoxes();
    return std::vector<platform::testing::MessageBoxShown>(CAll.begin() + static_cast<long>(m_uBoxes), CAll.end());
  }
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> CTexts;
    for (const platform::testing::MessageBoxShown& CBox : Boxes()) CTexts.push_back(CBox.text);
    return CTexts;
  }
  std::vector<platform::testing::DialogShown> Dialogs() const {
    std::vector<platform::testing::DialogShown> CAll = platform::testing::Dialogs();
    return std::vector<platform::testing::DialogShown>(CAll.begin() + static_cast<long>(m_uDialogs), CAll.end());
  }

 private:
  size_t m_uBoxes;
  size_t m_uDialogs;
};

}  // namespace playertest
