// The program's WinMain: the player on its stack, the usage box, and the last-resort boxes.
#include <windows.h>

#include <eh.h>

#include <cstring>

#include "framework/common/MVEHTranslator.h"
#include "framework/common/MVException.h"
#include "framework/gui/MVMessageBox.h"
#include "player/Zirbel.h"

using Morvek::Data::CMVString;
using Morvek::Data::Exceptions::CMVException;

namespace {

void ShowFatal(const CMVString& CText) {
  Morvek::GUI::CMVMessageBox CBox;
  CBox.Show(CMVString("Zirbel.W32"), CText, CMVString("An exception occurred. Terminating."), 2);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR lpCmdLine, int) {
  const char* pszArguments = lpCmdLine ? lpCmdLine : "";
  if (std::strncmp(pszArguments, "-noseh", 6) != 0) Morvek::Data::Exceptions::CMVEHTranslator::GetInstance().Install();
  _set_purecall_handler(&MVPureCallHandler);
  try {
    CZirbel CPlayer;
    int iParse = CPlayer.ParseCommandLine(pszArguments);
    if (iParse == 1) CPlayer.ShowUsage();
    if (iParse == 1) return MV_EXIT_USAGE;
    // A dump that wrote demo.rar keeps the 1 scripts expect; a failed one says so.
    if (iParse == 2) return CPlayer.GetExitStatus() != MV_EXIT_OK ? CPlayer.GetExitStatus() : MV_EXIT_USAGE;
    if (iParse == 3) return CPlayer.GetExitStatus();
    const int iStatus = CPlayer.Run();
    CPlayer.SayErrorCount();
    return iStatus;
  } catch (const CMVException& e) {
    ShowFatal(CMVString(e.What()));
  } catch (...) {
    ShowFatal(CMVString(
        "Due to incompetence the reason of the crash could not be evaluated. We are happy that you chose Morvek "
        "though. Have a nicer day."));
  }
  // The boxes above told the user; the status tells a script that called the program.
  return MV_EXIT_FAILURE;
}
