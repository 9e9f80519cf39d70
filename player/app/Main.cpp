// The program's entry point: registers the program's resources, then hands WinMain the
// argument text, the words after the program's name joined by blanks (no quoting).
#include <windows.h>

#include <string>

#include "framework/common/MVException.h"
#include "framework/sound/MVMusicPlayer.h"
#include "framework/time/MVTimer.h"
#include "resources/Resources.h"

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nShowCmd);

namespace {

// Before WinMain: the time-stamp frequency the frame loop converts its readings with.
[[maybe_unused]] const bool s_bTimerCalibrated = (Morvek::Time::MVCalibrateTimer(), true);

}  // namespace

int main(int argc, char** argv) {
  // Before anything can show a box: the dialogs, bitmaps and pictures of the program.
  MVRegisterProgramResources();
  std::string CArguments;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) CArguments += ' ';
    CArguments += argv[i];
  }
  int iResult = WinMain(GetModuleHandleA(nullptr), nullptr, &CArguments[0], 1);
  // The music thread's named lock is per-thread state of the platform, which is gone by the
  // time the exit list would shut the music player down: end the music while it still exists.
  try {
    Morvek::Sound::CMVMusicPlayer& CMusic = Morvek::Sound::CMVMusicPlayer::GetInstance();
    if (CMusic.m_bInitialised) CMusic.ShutDown();
  } catch (const Morvek::Data::Exceptions::CMVException&) {
  }
  return iResult;
}
