// script_exec: a script of 100,000 messages, arguments and "setparam"
// on a float parameter of one entity (created and selected first), through the interpreter
// without a reply stream. The test plug-in provides the entity. Figure: messages/s, median of
// repetitions.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "demosys/MVComplex.h"
#include "framework/io/MVIStream.h"
#include "bench/BenchSupport.h"
#include "player/Zirbel.h"
#include "tests/support/ZirbelTestAccess.h"

namespace {

using bench::Message;
using bench::CFeed;
using bench::TestPluginDirectory;

double RunScript(CZirbel& CPlayer, const std::string& CScript) {
  CFeed CStream(CScript);
  CZirbelTestAccess::UseCommandStream(CPlayer, &CStream);
  CZirbelTestAccess::SetRunning(CPlayer, true);
  const auto start = std::chrono::steady_clock::now();
  CZirbel::Listen(&CPlayer);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  const int kMessages = 100000;
  CZirbel CPlayer;
  CZirbelTestAccess::ForgetPlugins(CPlayer);
  CZirbelTestAccess::SetPluginDirectory(CPlayer, TestPluginDirectory());
  CPlayer.LoadPlugins();
  RunScript(CPlayer, Message(3, "bench") + Message(3, "Test Modifier") + Message(1, "createmodifier"));
  if (!CZirbelTestAccess::SelectedAnimatable(CPlayer)) {
    std::fprintf(stderr, "script_exec: the test plug-in's modifier could not be created\n");
    return 1;
  }
  // Value, name, command: the last argument pushed is the first the handler takes.
  std::string CScript;
  int iCount = 0;
  for (int i = 0; iCount < kMessages; ++i) {
    const std::string CMessages[] = {Message(3, std::to_string(i % 100) + ".5"), Message(3, "Speed"),
                                     Message(1, "setparam")};
    for (const std::string& CMessage : CMessages)
      if (iCount < kMessages) {
        CScript += CMessage;
        ++iCount;
      }
  }
  std::vector<double> CRates;
  for (int r = 0; r < 5; ++r) CRates.push_back(kMessages / RunScript(CPlayer, CScript));
  CZirbelTestAccess::DropArguments(CPlayer);
  std::sort(CRates.begin(), CRates.end());
  std::printf("script_exec: %.0f messages/s\n", CRates[CRates.size() / 2]);
  return 0;
}
