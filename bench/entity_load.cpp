// entity_load: the whole player (the program's Run and its end, as "zirbel -w -i FILE" runs
// them) on scripts of N "Overlay" modifiers, for N from 1,000 to 100,000. Each overlay is
// created (a complex of its own), selected, given a size by "setparam", driven by a "Lin
// Interpol" controller attached to its "X-Pos" (which moves the controller into the
// overlay's complex), and placed on the timeline: overlay i in slot i modulo 10,000, so that
// the first frame runs up to 10,000 overlays with their controllers (the first of each slot)
// and the frames' cost stays that of a demo while the entities it lists grow. The demo is 100 ms long (the clock runs from "play" on:
// far shorter, and the first frame may come too late to be drawn at all). The device draws on one thread (MV_D3D9_THREADS=1
// unless set).
// Figures, in processor seconds (all of the player's threads), the load and the teardown also
// per 1,000 entities (an overlay or a controller), which linear work keeps flat as N grows:
//   load: from the start of Run (engine, plug-ins, the script, the run's set-up) to the first
//     entity the first frame runs;
//   first frame: from there to the last entity of the first frame;
//   teardown: the player's end (every entity released, the complexes and the engine gone).
// With --rename, scripts of N "Sine" controllers instead, each created, selected, given a
// "Phase" and its complex renamed by "renamecplx" (which finds the complex by the entity's
// name): processor seconds of the whole run, and per 1,000 controllers.
// Measured on the 8-core development machine (processor s; load / first frame / teardown, the
// spread of several runs), beside the build before the overlays' allocations were cut in the
// same minutes: quiet (a load of 0 to 6): 10,000: 0.62 / 0.04-0.05 / 0.12-0.13 (before 0.86-1.4
// / 0.03 / 0.23-0.29); 100,000: 4.7-5.2 / 0.04-0.06 / 1.35-1.4, 6.1-6.6 in all (before 6.5-7.6
// / 0.02-0.03 / 2.5-2.6, 9.1-10.2 in all). The first frame now makes the vertex buffers of the
// overlays it draws. While others used it heavily (a load of 20 to 37), 100,000: 8.8-12.6 in
// all. Counted over 5,000 overlays (both runs of the script and the teardown), an overlay with
// its controller and their seven commands makes some 380 allocations (1,100 before). What the
// load still spends is mostly first touches of fresh memory (the heap's new pages fault in;
// some 9.5 KB an overlay: the modifier itself 2.4 KB, its parameters, gizmos and callbacks
// 2.3 KB, its material 1.4 KB), then the interpreter's commands and the complexes' indexes.
// renamecplx: 8,000: 0.54; 30,000: 0.83-1.2; 60,000: 1.9 (a walk of every complex per rename
// took 1.6, 10.4 and 52.8).
// --joined, the same machine while other builds used it (a load of 38-45), load: 4,000:
// 0.48-0.61, 8,000: 0.62-0.74, 16,000: 1.26; before, when each conmods and attachcontroller
// rebuilt the joined complex's order, walked it for the entity and walked every complex for
// the names, 4,000: 4.8 and 8,000: 21.6.
// With --joined, the same overlays and controllers joined into one complex: each overlay after
// the first is connected by "conmods" from the one before (which merges it into the first
// one's complex), and the one complex runs them all in the first frame; the same figures.
// Usage: entity_load [N...] (default 1000 3000 10000 30000 100000)
//        entity_load --joined [N...] (default 1000 4000 8000 16000)
//        entity_load --rename [N...] (default 8000 30000 60000)
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "demosys/MVComplex.h"
#include "framework/sound/MVMusicPlayer.h"
#include "player/Zirbel.h"
#include "resources/Resources.h"

namespace {

using bench::Message;

double ProcessSeconds() {
  timespec CNow;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &CNow);
  return static_cast<double>(CNow.tv_sec) + static_cast<double>(CNow.tv_nsec) * 1e-9;
}

// Notes when the first frame reaches its first entity and when it has run all of them, and
// runs each as the complex would.
class CFirstFrameClock : public Morvek::DemoSys::IEntityRunner {
 public:
  explicit CFirstFrameClock(unsigned long uEntities) : m_uEntities(uEntities) {}
  void Run(Morvek::DemoSys::IEntity* pEntity, const int* piTimeMs) override {
    if (m_uRuns == 0) m_dFirst = ProcessSeconds();
    pEntity->Execute(piTimeMs);
    if (++m_uRuns == m_uEntities) m_dLast = ProcessSeconds();
  }
  const unsigned long m_uEntities;
  double m_dFirst = -1, m_dLast = -1;
  unsigned long m_uRuns = 0;
};

int Slots(int iOverlays) { return iOverlays < 10000 ? iOverlays : 10000; }

// One command in the player's form, every message followed by a NUL: its arguments first,
// the last one first, then its name.
void AddCommand(std::string* pScript, const std::string& CName, const std::vector<std::string>& CArguments) {
  for (size_t i = CArguments.size(); i-- > 0;) *pScript += Message(3, CArguments[i]) + '\0';
  *pScript += Message(1, CName) + '\0';
}

// Both scripts' start: the global complex selected, a 100 ms demo on timeline 0 with
// `iSlots` slots.
std::string ScriptStart(int iSlots) {
  std::string CScript;
  AddCommand(&CScript, "selectentity", {"$global", "__global__"});
  AddCommand(&CScript, "setparam", {"curtl", "0"});
  AddCommand(&CScript, "setdemolength", {"100"});
  AddCommand(&CScript, "ssc", {std::to_string(iSlots)});
  return CScript;
}

// The script in the player's form: every message followed by a NUL.
std::string Script(int iOverlays) {
  std::string CScript = ScriptStart(Slots(iOverlays));
  auto Command = [&CScript](const std::string& CName, const std::vector<std::string>& CArguments) {
    AddCommand(&CScript, CName, CArguments);
  };
  for (int i = 0; i < iOverlays; ++i) {
    const std::string CIndex = std::to_string(i);
    // "__global__" holds "$global": overlay i comes in "Complex i", its controller in the next
    // free one, which the attachment empties ("__unused__") and so frees for overlay i + 1.
    const std::string COverlay = "o" + CIndex, CController = "k" + CIndex, CComplex = "Complex " + CIndex;
    Command("createmodifier", {"Overlay", COverlay});
    Command("selectentity", {COverlay, CComplex});
    Command("setparam", {"X-Scale", "0.01"});
    Command("setparam", {"Y-Scale", "0.01"});
    Command("createcontroller", {"Lin Interpol", CController});
    Command("attachcontroller", {CController, "Complex " + std::to_string(i + 1), COverlay, "X-Pos", CComplex});
    Command("nsi", {std::to_string(i % Slots(iOverlays)), CComplex, "0", "100"});
  }
  Command("play", {});
  return CScript;
}

// The overlays of Script joined into one complex: each after the first is connected by
// "conmods" from the one before (its output into the new one's input), which merges the new
// one's complex into "Complex 0"; its controller is attached there, and the one complex is
// placed on the timeline once, so the first frame runs every entity.
std::string JoinedScript(int iOverlays) {
  std::string CScript = ScriptStart(1);
  auto Command = [&CScript](const std::string& CName, const std::vector<std::string>& CArguments) {
    AddCommand(&CScript, CName, CArguments);
  };
  for (int i = 0; i < iOverlays; ++i) {
    const std::string CIndex = std::to_string(i);
    // The first overlay makes "Complex 0"; every later one comes in "Complex 1", which its
    // merge frees again for its controller, and the attachment for the next overlay.
    const std::string COverlay = "o" + CIndex, CController = "k" + CIndex, CMade = i == 0 ? "Complex 0" : "Complex 1";
    Command("createmodifier", {"Overlay", COverlay});
    Command("selectentity", {COverlay, CMade});
    Command("setparam", {"X-Scale", "0.01"});
    Command("setparam", {"Y-Scale", "0.01"});
    if (i > 0) Command("conmods", {"o" + std::to_string(i - 1), "Complex 0", "0", COverlay, CMade, "0"});
    Command("createcontroller", {"Lin Interpol", CController});
    Command("attachcontroller", {CController, "Complex 1", COverlay, "X-Pos", "Complex 0"});
  }
  Command("nsi", {"0", "Complex 0", "0", "100"});
  Command("play", {});
  return CScript;
}

// N controllers, each created, selected, set and its complex renamed.
std::string RenameScript(int iControllers) {
  std::string CScript = ScriptStart(1);
  auto Command = [&CScript](const std::string& CName, const std::vector<std::string>& CArguments) {
    AddCommand(&CScript, CName, CArguments);
  };
  for (int i = 0; i < iControllers; ++i) {
    const std::string CIndex = std::to_string(i), CName = "s" + CIndex;
    Command("createcontroller", {"Sine", CName});
    Command("selectentity", {CName, "Complex " + CIndex});
    Command("setparam", {"Phase", "90"});
    Command("renamecplx", {CName, "Sines " + CIndex});
  }
  Command("play", {});
  return CScript;
}

int RunRenames(std::vector<int> CSizes, const std::string& CPath) {
  if (CSizes.empty()) CSizes = {8000, 30000, 60000};
  for (int iControllers : CSizes) {
    {
      std::ofstream CFile(CPath, std::ios::binary);
      CFile << RenameScript(iControllers);
    }
    double dSeconds = 0;
    unsigned int uComplexes = 0;
    {
      CZirbel CPlayer;
      const std::string CLine = "-w -i FILE " + CPath;
      const double dStart = ProcessSeconds();
      if (CPlayer.ParseCommandLine(CLine.c_str()) != 0 || CPlayer.Run() != 0) return 1;
      dSeconds = ProcessSeconds() - dStart;
      uComplexes = CPlayer.GetComplexCount();
    }
    if (uComplexes != static_cast<unsigned int>(iControllers)) {
      std::fprintf(stderr, "entity_load: %d controllers, %u complexes\n", iControllers, uComplexes);
      return 1;
    }
    std::printf("entity_load_renamecplx_%d: %.3f s\n", iControllers, dSeconds);
    std::printf("entity_load_renamecplx_per_1000_%d: %.4f s\n", iControllers, dSeconds * 1000.0 / iControllers);
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("MV_D3D9_THREADS", "1", 0);
  MVRegisterProgramResources();
  std::vector<int> CSizes;
  const bool bRenames = argc > 1 && std::string(argv[1]) == "--rename";
  const bool bJoined = argc > 1 && std::string(argv[1]) == "--joined";
  for (int i = bRenames || bJoined ? 2 : 1; i < argc; ++i) CSizes.push_back(std::atoi(argv[i]));
  if (CSizes.empty() && bJoined) CSizes = {1000, 4000, 8000, 16000};
  if (CSizes.empty() && !bRenames) CSizes = {1000, 3000, 10000, 30000, 100000};
  char szTemplate[] = "/tmp/entity_load.XXXXXX";
  const char* pszDir = mkdtemp(szTemplate);
  if (!pszDir) {
    std::perror("entity_load: mkdtemp");
    return 1;
  }
  const std::string CPath = std::string(pszDir) + "/script.txt";
  if (bRenames) {
    const int iResult = RunRenames(CSizes, CPath);
    std::remove(CPath.c_str());
    rmdir(pszDir);
    return iResult;
  }
  int iResult = 0;
  for (int iOverlays : CSizes) {
    {
      std::ofstream CFile(CPath, std::ios::binary);
      CFile << (bJoined ? JoinedScript(iOverlays) : Script(iOverlays));
    }
    // Each run starts the demo's clock at 0, as a program of its own would.
    MVMusicStop();
    MVMusicSetPosition(0);
    const unsigned long uEntities = 2ul * static_cast<unsigned long>(iOverlays);
    CFirstFrameClock CClock(bJoined ? uEntities : 2ul * static_cast<unsigned long>(Slots(iOverlays)));
    Morvek::DemoSys::CMVComplex::SetEntityRunner(&CClock);
    double dStart = 0, dRunEnd = 0, dEnd = 0;
    int iStatus = 0;
    unsigned int uComplexes = 0;
    {
      CZirbel CPlayer;
      const std::string CLine = "-w -i FILE " + CPath;
      dStart = ProcessSeconds();
      if (CPlayer.ParseCommandLine(CLine.c_str()) == 0) iStatus = CPlayer.Run();
      dRunEnd = ProcessSeconds();
      uComplexes = CPlayer.GetComplexCount();
    }
    dEnd = ProcessSeconds();
    Morvek::DemoSys::CMVComplex::SetEntityRunner(nullptr);
    // The first frame ran the first overlay of each slot with its controller (joined: all of
    // them); the complexes are the overlays' and the emptied controllers' ones (the global one
    // is Run's, gone).
    if (iStatus != 0 || CClock.m_dLast < 0 || uComplexes != uEntities) {
      std::fprintf(stderr, "entity_load: %d overlays: status %d, %lu entities run, %u complexes\n", iOverlays, iStatus,
                   CClock.m_uRuns, uComplexes);
      iResult = 1;
      break;
    }
    const double dLoad = CClock.m_dFirst - dStart, dFrame = CClock.m_dLast - CClock.m_dFirst, dTeardown = dEnd - dRunEnd;
    const double dPer = 1000.0 / static_cast<double>(uEntities);
    const struct {
      const char* pszPhase;
      double dSeconds;
    } kPhases[] = {{"load", dLoad}, {"first_frame", dFrame}, {"teardown", dTeardown}};
    const char* pszKind = bJoined ? "joined_" : "";
    for (const auto& P : kPhases) {
      std::printf("entity_load_%s%s_%d: %.3f s\n", pszKind, P.pszPhase, iOverlays, P.dSeconds);
      // The first frame runs at most 10,000 of them (joined: all).
      if (P.dSeconds != dFrame || bJoined)
        std::printf("entity_load_%s%s_per_1000_%d: %.4f s\n", pszKind, P.pszPhase, iOverlays, P.dSeconds * dPer);
    }
    std::fflush(stdout);
  }
  std::remove(CPath.c_str());
  rmdir(pszDir);
  return iResult;
}
