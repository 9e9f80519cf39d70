// entity_load: scripts of N entities, each created ("createmodifier", a complex of its own),
// selected by name and complex ("selectentity") and given a parameter ("setparam"), run
// through the interpreter without a reply stream, for N from 1,000 to 100,000. The test
// plug-in provides the entity. Figures: seconds per script and per 1,000 entities; linear
// loading keeps the second figure flat as N grows.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "bench/BenchSupport.h"
#include "demosys/MVComplex.h"
#include "framework/io/MVIStream.h"
#include "player/Zirbel.h"
#include "tests/support/ZirbelTestAccess.h"

namespace {

using bench::Message;
using bench::CFeed;
using bench::TestPluginDirectory;

std::string Script(int iEntities) {
  std::string CScript;
  for (int i = 0; i < iEntities; ++i) {
    const std::string CName = "e" + std::to_string(i);
    // Without a run there is no global complex: entity i gets "Complex i".
    CScript += Message(3, CName) + Message(3, "Test Modifier") + Message(1, "createmodifier");
    CScript += Message(3, "Complex " + std::to_string(i)) + Message(3, CName) + Message(1, "selectentity");
    CScript += Message(3, std::to_string(i % 100) + ".5") + Message(3, "Speed") + Message(1, "setparam");
  }
  return CScript;
}

}  // namespace

int main() {
  for (int iEntities : {1000, 3000, 10000, 30000, 100000}) {
    CZirbel CPlayer;
    CZirbelTestAccess::ForgetPlugins(CPlayer);
    CZirbelTestAccess::SetPluginDirectory(CPlayer, TestPluginDirectory());
    CPlayer.LoadPlugins();
    const std::string CScript = Script(iEntities);
    CFeed CStream(CScript);
    CZirbelTestAccess::UseCommandStream(CPlayer, &CStream);
    CZirbelTestAccess::SetRunning(CPlayer, true);
    const auto start = std::chrono::steady_clock::now();
    CZirbel::Listen(&CPlayer);
    const double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    CZirbelTestAccess::UseCommandStream(CPlayer, nullptr);
    if (CPlayer.GetComplexCount() != static_cast<unsigned int>(iEntities)) {
      std::fprintf(stderr, "entity_load: %u complexes for %d entities\n", CPlayer.GetComplexCount(), iEntities);
      return 1;
    }
    std::printf("entity_load: %6d entities %8.3f s, %.4f s per 1000\n", iEntities, dSeconds,
                dSeconds * 1000.0 / iEntities);
    std::fflush(stdout);
  }
  return 0;
}
