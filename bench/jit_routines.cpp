// jit_routines: the bundled demo's compiled routines, cold (an empty disk cache) on one
// compiling thread and on N (MV_D3D9_JIT_THREADS, default the engine's own count), and warm
// (every routine on disk). Each run is a process of its own (the engine is the process's):
// the whole player, as "zirbel -w -i FILE demo.rar" runs it, plays the demo to its end on
// the system clock (no sound device), drawing new states by the reference while their code
// compiles, as a real-time run does.
// Figures per run: the routines (compiled or loaded) and those loaded from disk; the
// processor seconds of the compiling threads (JitGroupStats: building, optimising and
// emitting, or reading and linking an entry), in all and the longest routine's (a load
// that queues every state at once waits at least that long); the wall seconds during which a compile was
// queued or under way (summed over the demo: a section that brings new states fills the
// queue at once, so this is what the threads take for the demo's bursts); and the entries'
// size on disk.
// The archive is bench/frame_demo's (--write-pack), written to a scratch folder.
// Usage: jit_routines [BUILD_DIR] [--threads N] (BUILD_DIR default: the folder above this program's)
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/sound/MVMusicPlayer.h"
#include "platform/d3d9/jit/JitEngine.h"
#include "player/Zirbel.h"
#include "resources/Resources.h"

namespace fs = std::filesystem;

namespace {

// The child: plays the archive, then prints its figures on one line.
int Play(const std::string& pack) {
  MVRegisterProgramResources();
  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  {
    CZirbel player;
    const std::string line = "-w -i FILE " + pack;
    if (player.ParseCommandLine(line.c_str()) == 0) status = player.Run();
  }
  platform::d3d9::JitEngine& engine = platform::d3d9::JitEngine::Instance();
  engine.Wait();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  unsigned routines = 0, loaded = 0, refused = 0;
  double seconds = 0, longest = 0;
  for (char group : {'p', 'v', 'f'}) {
    const platform::d3d9::JitGroupStats s = engine.Stats(group);
    routines += s.routines, loaded += s.loaded, refused += s.refused, seconds += s.compileSeconds;
    if (s.longestSeconds > longest) longest = s.longestSeconds;
  }
  std::printf("figures %d %u %u %u %.3f %.3f %.1f %.3f\n", status, routines, loaded, refused, seconds,
              engine.BusySeconds(), wall, longest);
  std::fflush(stdout);
  try {
    Morvek::Sound::CMVMusicPlayer& music = Morvek::Sound::CMVMusicPlayer::GetInstance();
    if (music.m_bInitialised) music.ShutDown();
  } catch (...) {
  }
  return status;
}

struct Figures {
  int status = -1;
  unsigned routines = 0, loaded = 0, refused = 0;
  double seconds = 0, busy = 0, wall = 0, longest = 0;
};

Figures Run(const std::string& self, const std::string& pack, const std::string& cache, const std::string& threads,
            const std::string& scratch) {
  const std::string command = "cd '" + scratch + "' && HOME='" + scratch +
                              "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy MV_D3D9_JIT_CACHE='" + cache + "'" +
                              (threads.empty() ? std::string() : " MV_D3D9_JIT_THREADS=" + threads) + " '" + self +
                              "' --child '" + pack + "' 2>/dev/null";
  Figures f;
  if (FILE* out = ::popen(command.c_str(), "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, out))
      if (std::strncmp(line, "figures ", 8) == 0)
        std::sscanf(line + 8, "%d %u %u %u %lf %lf %lf %lf", &f.status, &f.routines, &f.loaded, &f.refused,
                    &f.seconds, &f.busy, &f.wall, &f.longest);
    ::pclose(out);
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--child") == 0) return Play(argv[2]);
  const std::string self = fs::canonical("/proc/self/exe").string();
  std::string build = fs::path(self).parent_path().parent_path().string(), threads;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
      threads = argv[++i];
    else
      build = argv[i];
  }
  char pattern[] = "/tmp/jit_routines.XXXXXX";
  if (!::mkdtemp(pattern)) {
    std::perror("jit_routines: mkdtemp");
    return 1;
  }
  const std::string scratch = pattern, pack = scratch + "/demo.rar", cache = scratch + "/routines";
  const std::string write = "'" + build + "/bench/frame_demo' '" + build + "' --write-pack '" + pack + "' >/dev/null";
  int result = 0;
  if (std::system(write.c_str()) != 0 || !fs::exists(pack)) {
    std::fprintf(stderr, "jit_routines: %s failed\n", write.c_str());
    result = 1;
  }
  const struct {
    const char* name;
    std::string threads;
    bool clear;
  } runs[] = {{"cold_1_thread", "1", true}, {"cold_threads", threads, true}, {"warm_threads", threads, false}};
  for (const auto& r : runs) {
    if (result) break;
    if (r.clear) fs::remove_all(cache);
    std::fprintf(stderr, "jit_routines: %s ...\n", r.name);
    const Figures f = Run(self, pack, cache, r.threads, scratch);
    if (f.status != 0) {
      std::fprintf(stderr, "jit_routines: %s: the player ended with status %d\n", r.name, f.status);
      result = 1;
      break;
    }
    std::printf("jit_routines_%s: %u routines\n", r.name, f.routines);
    std::printf("jit_routines_%s_loaded: %u routines\n", r.name, f.loaded);
    std::printf("jit_routines_%s_compile: %.3f s (processor)\n", r.name, f.seconds);
    std::printf("jit_routines_%s_longest: %.3f s (processor)\n", r.name, f.longest);
    std::printf("jit_routines_%s_busy: %.3f s (wall)\n", r.name, f.busy);
    std::fflush(stdout);
  }
  if (!result) {
    uintmax_t bytes = 0;
    std::error_code ignored;
    for (const auto& e : fs::directory_iterator(cache, ignored)) bytes += e.file_size(ignored);
    std::printf("jit_routines_disk: %.2f MB\n", double(bytes) / (1 << 20));
  }
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
  return result;
}
