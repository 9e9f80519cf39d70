// frame_demo: the bundled demo drawn headless on the capture clock from its first frame to its
// last, at 640x480, 1280x720 and 1920x1080, each on all threads (MV_D3D9_THREADS, else the
// machine's processors) and on one (the two take turns), with the scaling between them; per section of
// the demo and in total the processor milliseconds per frame and the frames per second; and
// the load alone: the script run with a demo length of one frame.
// Sections: the script's timeline items ("nsi") start and end on the demo's section
// boundaries, so every start or end time of an item is a boundary; a section is named after
// the item that starts it (kSectionNames gives the names the demo's parts are known by; of
// several, the last one known: an effect laid over a part, as the glare over the ribbon,
// comes after it in the script and names it).
// The demo's members (build/demo: the script, the tune, the pictures) are packed again with
// the script's demo length set, and the plain player plays that archive with
// "-w -video -i FILE". The player's debug output names each capture frame's clock
// ("SetPos: <ms>"); at each one the player's processor time (all its threads, the capture's
// too) and the wall time are read, so each frame's cost is booked to the section its clock
// lies in. The capture files go to a scratch home in memory (/dev/shm where there is one);
// each file the player has closed is removed at once, so a whole demo never holds more than
// one in memory, and the disk takes no part in the figures (the player refuses to write
// through a link, so /dev/null cannot stand in for them). The display reports 1000 Hz, so the
// player's pacing to the refresh rate does not hold the frames back.
// Figures: frames per second over the whole run (start-up included), its best over the runs;
// per section and in total, processor ms per frame and frames per second of the frames alone,
// medians over the runs; for the load, the median time of the whole run.
// Usage: frame_demo [BUILD_DIR] [options] (BUILD_DIR default: the folder above this program's)
//   --res 640x480|1280x720|1920x1080|all  resolutions (all)
//   --threads all|one|both|N         device threads (both; N: N threads only)
//   --section NAME                   only that section (may be repeated; "list" lists them): its
//                                    items are moved to start at 0, those begun before it lose
//                                    their head, so it costs about what it costs in the whole run
//   --frames N                       only the first N frames (300: the short run of before)
//   --runs N                         runs per resolution and thread count (1)
//   --cold                           every run compiles the routines it draws with, as a first
//                                    play does (by default an untimed run per play compiles
//                                    them first, so every timed run finds the same ones ready;
//                                    MV_D3D9_JIT_CACHE set by hand chooses the cache instead)
//   --write-pack FILE [FRAMES]       writes the archive of the whole demo (or of its first
//                                    FRAMES; with --section, of the first section named) to FILE
//                                    and stops, for profiling the player by hand
//   --realtime HZ                    plays as a user sees it instead: without -video, on the
//                                    system clock (no sound device), on a display of HZ (the
//                                    player presents at most once a refresh; a long frame makes
//                                    the next one jump in time). The player says each picture
//                                    it shows ("Frame: <ms>"); per section the longest and the
//                                    median time between two pictures (wall time, booked to
//                                    the later picture's section), and the load: the wall time
//                                    from the start to the first picture. With --res and
//                                    --threads N (all threads without it) and --runs.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tools/pack/RarStoredWriter.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

const int kFrameRate = 60;
// The player paces frames to the display's refresh rate; a 1000 Hz display leaves the pace to
// the drawing.
const char kAdapter[] = "adapter bench;desktop 1920 1080 1000 X8R8G8B8;mode 640 480 1000 X8R8G8B8;"
                        "mode 1024 768 1000 X8R8G8B8;mode 1280 720 1000 X8R8G8B8;"
                        "mode 1920 1080 1000 X8R8G8B8";
const char kClockMark[] = "SetPos: ";
// A picture shown in a real-time run.
const char kFrameMark[] = "Frame: ";
// The player's line on its load's parts (script, states found, compiled, loaded from disk).
const char kLoadMark[] = "Load: ";

// The adapter with every mode at `hz` (kAdapter's modes).
std::string AdapterAt(int hz) {
  std::string text = kAdapter;
  const std::string from = " 1000 ", to = " " + std::to_string(hz) + " ";
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
  return text;
}

// The demo's parts by the timeline item that opens them; any other section keeps its item's
// name.
const std::map<std::string, std::string> kSectionNames = {
    {"lit", "stage"},     {"spin", "particles"},  {"ribbon", "ribbon"},     {"trails", "break"},
    {"warp", "build"},    {"wipe", "wipe"},       {"flip", "animation"},    {"dream", "ps 2.0 blur"},
    {"graded", "blur + grade"}, {"outro", "outro"}};

struct Message {
  int type;
  std::string text;
};

int Digits(size_t v) { return static_cast<int>(std::to_string(v).size()); }

std::string Encode(const Message& m) {
  size_t size = m.text.size() + static_cast<size_t>(Digits(static_cast<size_t>(m.type)));
  const int before = Digits(size);
  size += static_cast<size_t>(before);
  if (Digits(size) > before) size += static_cast<size_t>(Digits(size) - before);
  std::string out = std::to_string(size) + ";" + std::to_string(m.type) + ";" + m.text + ";";
  out.push_back('\0');
  return out;
}

// The script's messages; false when it is not in the script form.
bool Decode(const std::string& script, std::vector<Message>& out) {
  size_t i = 0;
  while (i < script.size()) {
    if (script[i] == '\0' || script[i] == ' ' || script[i] == '\n' || script[i] == '\r') {
      ++i;
      continue;
    }
    const size_t a = script.find(';', i);
    if (a == std::string::npos) return false;
    const size_t b = script.find(';', a + 1);
    if (b == std::string::npos) return false;
    const long size = std::atol(script.substr(i, a - i).c_str());
    const std::string type = script.substr(a + 1, b - a - 1);
    const long length = size - Digits(static_cast<size_t>(size)) - static_cast<long>(type.size());
    if (length < 0 || b + 1 + static_cast<size_t>(length) > script.size()) return false;
    out.push_back({std::atoi(type.c_str()), script.substr(b + 1, static_cast<size_t>(length))});
    i = b + 1 + static_cast<size_t>(length) + 1;  // the closing ';'
  }
  return true;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool IsCommand(const std::vector<Message>& s, size_t k, const char* name, size_t arguments) {
  if (s[k].type != 1 || s[k].text != name || k < arguments) return false;
  for (size_t a = 1; a <= arguments; ++a)
    if (s[k - a].type == 1) return false;
  return true;
}

// A timeline item: "nsi TRACK NAME START END"; the arguments go before the command, the last
// one first.
struct Item {
  size_t command;
  std::string name;
  int start, end;
};

std::vector<Item> Items(const std::vector<Message>& s) {
  std::vector<Item> items;
  for (size_t k = 0; k < s.size(); ++k)
    if (IsCommand(s, k, "nsi", 4))
      items.push_back({k, s[k - 2].text, std::atoi(s[k - 3].text.c_str()), std::atoi(s[k - 4].text.c_str())});
  return items;
}

struct Section {
  std::string name;
  int start, end;  // ms
};

// The sections between the items' start and end times, up to the demo's length.
std::vector<Section> Sections(const std::vector<Item>& items, int length) {
  std::vector<int> bounds = {0, length};
  for (const Item& i : items)
    for (int t : {i.start, i.end})
      if (t > 0 && t < length) bounds.push_back(t);
  std::sort(bounds.begin(), bounds.end());
  bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
  std::vector<Section> sections;
  for (size_t b = 0; b + 1 < bounds.size(); ++b) {
    std::string name;
    for (const Item& i : items)
      if (i.start == bounds[b] && i.end > i.start) {
        auto known = kSectionNames.find(i.name);
        if (known != kSectionNames.end())
          name = known->second;
        else if (name.empty())
          name = i.name;
      }
    if (name.empty()) name = std::to_string(bounds[b]) + " ms";
    sections.push_back({name, bounds[b], bounds[b + 1]});
  }
  return sections;
}

// The script for the part [from, to) of the demo: the demo length set to its length, every
// item moved back by from (an item that ended before it dropped, one begun before it starting
// at 0).
std::vector<Message> Part(const std::vector<Message>& script, int from, int to) {
  std::vector<Message> out;
  for (size_t k = 0; k < script.size(); ++k) {
    out.push_back(script[k]);
    if (IsCommand(script, k, "setdemolength", 1)) out[out.size() - 2].text = std::to_string(to - from);
    if (from == 0 || !IsCommand(script, k, "nsi", 4)) continue;
    const int start = std::atoi(script[k - 3].text.c_str()), end = std::atoi(script[k - 4].text.c_str());
    if (end <= from) {
      out.resize(out.size() - 5);
      continue;
    }
    out[out.size() - 4].text = std::to_string(std::max(start - from, 0));
    out[out.size() - 5].text = std::to_string(end - from);
  }
  return out;
}

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Processor seconds of all threads of a process; negative when they cannot be read.
double ProcessorSeconds(clockid_t clock) {
  timespec t;
  if (clock_gettime(clock, &t) != 0) return -1;
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// One run: per section the frames, the processor and the wall seconds they took; the whole
// run's wall and processor seconds.
struct Run {
  std::vector<int> frames;
  std::vector<double> processor, wall;
  double seconds = 0, processorTotal = 0;
  // Real time: each picture's demo time (ms) and wall time (s from the start).
  std::vector<std::pair<int, double>> pictures;
  std::string load;  // the player's line on its load's parts, when it prepared
};

struct Player {
  fs::path program, scratch;
  std::vector<Section> sections;  // of the archive played
  int realtime = 0;               // the refresh rate of a real-time run, 0 for a capture
  // The compiled routines the runs share (under the scratch home unless MV_D3D9_JIT_CACHE
  // chooses); `cold` empties them before each run.
  bool cold = false;
  bool ownRoutines = std::getenv("MV_D3D9_JIT_CACHE") == nullptr;
  fs::path Routines() const { return scratch / "routines"; }

  // Plays scratch/rar; false when the player cannot be started or fails.
  bool Play(const std::string& rar, const std::string& width, const std::string& height, const char* threads,
            Run& run) const {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      const std::string key = v.substr(0, v.find('='));
      if (key != "HOME" && key != "SDL_VIDEODRIVER" && key != "SDL_AUDIODRIVER" && key != "MV_D3D9_ADAPTERS" &&
          key != "MV_DEBUG_OUTPUT" && !(threads && key == "MV_D3D9_THREADS"))
        env.push_back(v);
    }
    env.push_back("HOME=" + scratch.string());
    env.push_back("SDL_VIDEODRIVER=dummy");
    env.push_back("SDL_AUDIODRIVER=dummy");
    env.push_back(std::string("MV_D3D9_ADAPTERS=") + (realtime ? AdapterAt(realtime) : std::string(kAdapter)));
    env.push_back("MV_DEBUG_OUTPUT=1");
    if (ownRoutines) {
      env.push_back("MV_D3D9_JIT_CACHE=" + Routines().string());
      std::error_code error;
      if (cold) fs::remove_all(Routines(), error);
    }
    if (threads) env.push_back(std::string("MV_D3D9_THREADS=") + threads);
    std::vector<std::string> args = {program.string(), "-w"};
    if (!realtime) args.push_back("-video");
    if (!width.empty()) args.insert(args.end(), {"-dim", width, height});
    args.insert(args.end(), {"-i", "FILE", rar});
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(&a[0]);
    for (std::string& e : env) envp.push_back(&e[0]);
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return false;
    const double start = Now();
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      if (null < 0 || ::dup2(null, 1) < 0 || ::dup2(pipeFds[1], 2) < 0 || ::chdir(scratch.c_str()) != 0) _exit(126);
      ::close(pipeFds[0]);
      ::execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    ::close(pipeFds[1]);
    clockid_t clock;
    const bool hasClock = clock_getcpuclockid(pid, &clock) == 0;
    run = Run();
    run.frames.assign(sections.size(), 0);
    run.processor.assign(sections.size(), 0.0);
    run.wall.assign(sections.size(), 0.0);
    // The frame that began at the last mark: its clock, processor and wall time then.
    int clockMs = -1;
    double processorAt = 0, wallAt = 0;
    long marks = 0;
    std::string text;
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      text.append(buffer, static_cast<size_t>(n));
      size_t at;
      const char* const mark = realtime ? kFrameMark : kClockMark;
      const size_t markLength = std::strlen(mark);
      while ((at = text.find(kLoadMark)) != std::string::npos) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos) break;
        run.load = text.substr(at + sizeof kLoadMark - 1, end - at - (sizeof kLoadMark - 1));
        text.erase(at, end + 1 - at);
      }
      while (realtime && (at = text.find(mark)) != std::string::npos) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos) break;
        run.pictures.emplace_back(std::atoi(text.c_str() + at + markLength), Now() - start);
        text.erase(0, end + 1);
      }
      while (!realtime && (at = text.find(kClockMark)) != std::string::npos) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos) break;
        const double processor = hasClock ? ProcessorSeconds(clock) : -1, wall = Now();
        const int ms = std::atoi(text.c_str() + at + sizeof kClockMark - 1);
        text.erase(0, end + 1);
        if (clockMs >= 0)
          for (size_t s = 0; s < sections.size(); ++s)
            if (clockMs >= sections[s].start && clockMs < sections[s].end) {
              ++run.frames[s];
              run.processor[s] += processor - processorAt;
              run.wall[s] += wall - wallAt;
            }
        clockMs = ms;
        processorAt = processor;
        wallAt = wall;
        if (++marks % 64 == 0) RemoveClosedCaptures();
      }
      // What holds no mark is of no use; a mark's beginning may be at the end.
      if (text.find(mark) == std::string::npos && text.find(kLoadMark) == std::string::npos &&
          text.size() > markLength + 1)
        text.erase(0, text.size() - markLength - 1);
    }
    ::close(pipeFds[0]);
    int status = 0;
    rusage usage = {};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.seconds = Now() - start;
    run.processorTotal = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    std::error_code error;
    for (const fs::directory_entry& e : fs::directory_iterator(scratch / "tmp", error)) fs::remove(e.path(), error);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "frame_demo: the player failed (status %d)\n", status);
      return false;
    }
    if (!hasClock) std::fill(run.processor.begin(), run.processor.end(), 0.0);
    return true;
  }

  // The capture files but the newest (tmp/bla.NN.avi counts up): the player has closed them.
  void RemoveClosedCaptures() const {
    std::error_code error;
    std::vector<fs::path> files;
    for (const fs::directory_entry& e : fs::directory_iterator(scratch / "tmp", error)) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    if (!files.empty()) files.pop_back();
    for (const fs::path& f : files) fs::remove(f, error);
  }
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double Best(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

// What is played: the whole demo, its first frames, or one chosen section.
struct Play {
  std::string label;  // "" for the whole demo
  std::vector<uint8_t> archive;
  std::vector<Section> sections;
  int frames;
};

struct Resolution {
  const char* label;
  const char* width;
  const char* height;
};

// The real-time runs: per play, resolution and run, the times between pictures by section.
int RealTimeRuns(const Player& player, int hz, const std::vector<Play>& plays,
                 const std::vector<Resolution>& resolutions, int threadCount,
                 int runs, const std::function<void(const std::string&, const std::vector<uint8_t>&)>& write) {
  const std::string threads = threadCount ? std::to_string(threadCount) : "";
  const std::string threadText =
      threadCount ? " " + threads + (threadCount == 1 ? " thread" : " threads") : " all threads";
  std::vector<std::string> lines;
  auto line = [&](const std::string& text) { lines.push_back(text); };
  char text[512];
  for (const Play& p : plays) {
    write("demo.rar", p.archive);
    for (const Resolution& r : resolutions) {
      const std::string name = std::string("frame_demo realtime ") + std::to_string(hz) + " Hz " + r.label +
                               (p.label.empty() ? "" : " " + p.label) + threadText;
      // Per section (the last one: the whole play) each run's longest and median gap.
      const size_t n = p.sections.size();
      std::vector<std::vector<double>> longest(n + 1), median(n + 1);
      std::vector<double> loads;
      for (int run = 0; run < runs; ++run) {
        Run result;
        Player copy = player;
        copy.realtime = hz;
        if (!copy.Play("demo.rar", r.width, r.height, threadCount ? threads.c_str() : nullptr, result)) return 1;
        if (result.pictures.size() < 2) {
          std::fprintf(stderr, "frame_demo: the player showed %zu pictures\n", result.pictures.size());
          return 1;
        }
        loads.push_back(result.pictures.front().second);
        std::vector<std::vector<double>> gaps(n + 1);
        for (size_t k = 1; k < result.pictures.size(); ++k) {
          const double gap = (result.pictures[k].second - result.pictures[k - 1].second) * 1000;
          const int ms = result.pictures[k].first;
          for (size_t s = 0; s < n; ++s)
            if (ms >= p.sections[s].start && ms < p.sections[s].end) gaps[s].push_back(gap);
          gaps[n].push_back(gap);
        }
        std::printf("%s run %d: load %.3f s, %zu pictures in %.3f s\n", name.c_str(), run + 1, loads.back(),
                    result.pictures.size(), result.seconds);
        if (!result.load.empty()) std::printf("%s run %d load: %s\n", name.c_str(), run + 1, result.load.c_str());
        std::fflush(stdout);
        for (size_t s = 0; s <= n; ++s) {
          if (gaps[s].empty()) continue;
          longest[s].push_back(*std::max_element(gaps[s].begin(), gaps[s].end()));
          median[s].push_back(Median(gaps[s]));
        }
      }
      std::snprintf(text, sizeof text, "%s load: %.3f s\n", name.c_str(), Median(loads));
      line(text);
      for (size_t s = 0; s <= n; ++s) {
        if (longest[s].empty()) continue;
        const std::string part = s < n ? p.sections[s].name : std::string("whole");
        const double l = Median(longest[s]), m = Median(median[s]);
        std::snprintf(text, sizeof text, "%s %s: longest %.1f ms, median %.1f ms (%.2fx)\n", name.c_str(),
                      part.c_str(), l, m, m > 0 ? l / m : 0);
        line(text);
        std::snprintf(text, sizeof text, "%s %s longest: %.1f ms\n%s %s median: %.1f ms\n", name.c_str(),
                      part.c_str(), l, name.c_str(), part.c_str(), m);
        line(text);
      }
    }
  }
  for (const std::string& l : lines) std::printf("%s", l.c_str());
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: frame_demo [BUILD_DIR] [--res 640x480|1280x720|1920x1080|all] [--threads all|one|both|N] "
               "[--section NAME|list]... [--frames N] [--runs N] [--cold] [--realtime HZ] [--write-pack FILE [FRAMES]]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path build = fs::absolute(fs::path(argv[0])).parent_path().parent_path();
  const char* packOnly = nullptr;
  int packFrames = 0, onlyFrames = 0, runs = 1, realtime = 0;
  bool cold = false;
  std::string resolutions = "all", threadChoice = "both";
  std::vector<std::string> chosen;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--write-pack" && more) {
      packOnly = argv[++i];
      if (i + 1 < argc && std::atoi(argv[i + 1]) > 0) packFrames = std::atoi(argv[++i]);
    } else if (a == "--res" && more) {
      resolutions = argv[++i];
    } else if (a == "--threads" && more) {
      threadChoice = argv[++i];
    } else if (a == "--section" && more) {
      chosen.push_back(argv[++i]);
    } else if (a == "--frames" && more && std::atoi(argv[i + 1]) > 0) {
      onlyFrames = std::atoi(argv[++i]);
    } else if (a == "--cold") {
      cold = true;
    } else if (a == "--runs" && more && std::atoi(argv[i + 1]) > 0) {
      runs = std::atoi(argv[++i]);
    } else if (a == "--realtime" && more && std::atoi(argv[i + 1]) > 0) {
      realtime = std::atoi(argv[++i]);
    } else if (a.compare(0, 2, "--") == 0) {
      return Usage();
    } else {
      // The player runs in a folder of its own: a relative name would not find it from there.
      build = fs::absolute(a);
    }
  }
  if (onlyFrames && !chosen.empty()) {
    std::fprintf(stderr, "frame_demo: --frames N plays the demo's first N frames and --section a whole section "
                         "(its span is what --section list prints): give one of the two\n");
    return 2;
  }
  // A count of threads plays on that many alone (MV_D3D9_THREADS), named as "all" is.
  const int threadCount = std::atoi(threadChoice.c_str());
  const std::string countText = std::to_string(threadCount);
  if ((resolutions != "all" && resolutions != "640x480" && resolutions != "1280x720" && resolutions != "1920x1080") ||
      (threadChoice != "all" && threadChoice != "one" && threadChoice != "both" &&
       (threadCount < 1 || countText != threadChoice)))
    return Usage();
  const fs::path demo = build / "demo";
  Player player;
  player.program = build / "bin" / "zirbel";
  player.cold = cold;
  std::vector<Message> script;
  if (!Decode(ReadFile(demo / "script.txt"), script) || !fs::exists(player.program)) {
    std::fprintf(stderr, "frame_demo: no demo under %s (build zirbel_demo first)\n", build.c_str());
    return 1;
  }
  int length = -1;
  for (size_t k = 0; k < script.size(); ++k)
    if (IsCommand(script, k, "setdemolength", 1)) length = std::atoi(script[k - 1].text.c_str());
  if (length <= 0) {
    std::fprintf(stderr, "frame_demo: the demo's script sets no demo length\n");
    return 1;
  }
  const std::vector<Section> all = Sections(Items(script), length);
  if (std::find(chosen.begin(), chosen.end(), "list") != chosen.end()) {
    for (const Section& s : all) std::printf("%s: %d to %d ms\n", s.name.c_str(), s.start, s.end);
    return 0;
  }
  auto pack = [&](const std::vector<Message>& patched) {
    std::string text;
    for (const Message& m : patched) text += Encode(m);
    mvpack::RarStoredWriter writer;
    writer.Add("script.txt", text);
    for (const fs::directory_entry& e : fs::directory_iterator(demo))
      if (e.is_regular_file() && e.path().filename() != "script.txt")
        writer.Add(e.path().filename().string(), ReadFile(e.path()));
    return writer.Build();
  };
  auto frameLength = [](int frames) { return frames * 1000 / kFrameRate; };
  if (packOnly) {
    int from = 0, to = packFrames ? frameLength(packFrames) : length;
    if (!chosen.empty()) {
      auto s = std::find_if(all.begin(), all.end(), [&](const Section& c) { return SameName(c.name, chosen[0]); });
      if (s == all.end()) return 2;
      from = s->start;
      to = packFrames ? std::min(s->end, s->start + frameLength(packFrames)) : s->end;
    }
    const std::vector<uint8_t> bytes = pack(Part(script, from, to));
    std::ofstream out(packOnly, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return out ? 0 : 1;
  }

  // What is played: the whole demo, its first frames, or the chosen sections one by one.
  std::vector<Play> plays;
  if (chosen.empty()) {
    const int to = onlyFrames ? std::min(frameLength(onlyFrames), length) : length;
    std::vector<Section> sections;
    for (const Section& s : all)
      if (s.start < to) sections.push_back({s.name, s.start, std::min(s.end, to)});
    plays.push_back({onlyFrames ? std::to_string(onlyFrames) + " frames" : "", pack(Part(script, 0, to)), sections,
                     onlyFrames ? onlyFrames : to * kFrameRate / 1000});
  }
  for (const std::string& name : chosen) {
    auto s = std::find_if(all.begin(), all.end(), [&](const Section& c) { return SameName(c.name, name); });
    if (s == all.end()) {
      std::fprintf(stderr, "frame_demo: no section \"%s\" (--section list names them)\n", name.c_str());
      return 2;
    }
    plays.push_back({s->name, pack(Part(script, s->start, s->end)), {{s->name, 0, s->end - s->start}},
                     (s->end - s->start) * kFrameRate / 1000});
  }

  char pattern[64];
  std::snprintf(pattern, sizeof(pattern), "%s/frame_demo.XXXXXX", fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp");
  if (!::mkdtemp(pattern)) {
    std::perror("frame_demo: mkdtemp");
    return 1;
  }
  player.scratch = pattern;
  fs::create_directories(player.scratch / "tmp");
  auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(player.scratch / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  write("load.rar", pack(Part(script, 0, frameLength(1))));

  std::vector<Resolution> chosenResolutions;
  for (const Resolution& r : {Resolution{"640x480", "", ""}, Resolution{"1280x720", "1280", "720"},
                              Resolution{"1920x1080", "1920", "1080"}})
    if (resolutions == "all" || resolutions == r.label) chosenResolutions.push_back(r);
  std::vector<int> threadRuns;  // 0: all threads, 1: one
  if (threadChoice != "one") threadRuns.push_back(0);
  if (threadChoice != "all" && !threadCount) threadRuns.push_back(1);
  const char* allThreads = threadCount ? countText.c_str() : nullptr;

  std::vector<std::string> lines;
  auto line = [&](const std::string& name, double value, const char* format) {
    char text[512];
    std::snprintf(text, sizeof text, format, name.c_str(), value);
    lines.push_back(text);
  };
  if (realtime) {
    const int code = RealTimeRuns(player, realtime, plays, chosenResolutions, threadCount, runs, write);
    std::error_code error;
    fs::remove_all(player.scratch, error);
    return code;
  }
  bool ok = true;
  for (const Play& p : plays) {
    player.sections = p.sections;
    write("demo.rar", p.archive);
    // The first run would compile the routines the later ones find ready (and draw by the
    // interpreter meanwhile): an untimed run compiles them first, so every timed run finds them.
    if (!player.cold && player.ownRoutines && !chosenResolutions.empty()) {
      Run warm;
      const Resolution& r = chosenResolutions.front();
      if (!(ok = player.Play("demo.rar", r.width, r.height, allThreads, warm))) break;
      std::printf("warm-up %s: %.3f s, %.1f processor s\n", r.label, warm.seconds, warm.processorTotal);
      std::fflush(stdout);
    }
    for (const Resolution& r : chosenResolutions) {
      // "frame_demo" alone is the frame rate of the whole demo at 640x480 on all threads; the
      // detailed figures name the resolution always.
      const std::string detail = std::string("frame_demo ") + r.label + (p.label.empty() ? "" : " " + p.label);
      const std::string base = r.width[0] || !p.label.empty() || threadCount ? detail : std::string("frame_demo");
      // The run on all threads, named by its count when one is given.
      const std::string some = threadCount ? " " + countText + (threadCount == 1 ? " thread" : " threads") : "";
      std::vector<double> seconds[2];
      // Per thread count and section: each run's processor ms per frame and frames per second.
      std::vector<std::vector<double>> msPerFrame[2], framesPerSecond[2];
      std::vector<double> totalMs[2], totalRate[2];
      // The runs on all threads and on one take turns, so a machine that slows down or speeds
      // up meanwhile weighs on both figures alike.
      for (int run = 0; ok && run < runs; ++run)
        for (int k : threadRuns) {
          Run result;
          if (!(ok = player.Play("demo.rar", r.width, r.height, k ? "1" : allThreads, result))) break;
          const std::string name = (k ? detail + " one thread" : base + some);
          std::printf("%s run %d: %.3f s, %.1f processor s\n", name.c_str(), run + 1, result.seconds,
                      result.processorTotal);
          std::fflush(stdout);
          seconds[k].push_back(result.seconds);
          msPerFrame[k].resize(p.sections.size());
          framesPerSecond[k].resize(p.sections.size());
          int frames = 0;
          double processor = 0, wall = 0;
          for (size_t s = 0; s < p.sections.size(); ++s) {
            if (result.frames[s] == 0) continue;
            msPerFrame[k][s].push_back(result.processor[s] * 1000 / result.frames[s]);
            framesPerSecond[k][s].push_back(result.wall[s] > 0 ? result.frames[s] / result.wall[s] : 0);
            frames += result.frames[s];
            processor += result.processor[s];
            wall += result.wall[s];
          }
          if (frames) {
            totalMs[k].push_back(processor * 1000 / frames);
            totalRate[k].push_back(wall > 0 ? frames / wall : 0);
          }
        }
      if (!ok) break;
      for (int k : threadRuns) {
        const std::string name = (k ? detail : base) + (k ? " one thread" : some);
        line(name, p.frames / Median(seconds[k]), "%s: %.1f frames/s\n");
        line(name + " best", p.frames / Best(seconds[k]), "%s: %.1f frames/s\n");
        const std::string each = detail + (k ? " one thread" : some);
        for (size_t s = 0; p.sections.size() > 1 && s < p.sections.size(); ++s) {
          if (msPerFrame[k][s].empty()) continue;
          line(each + " " + p.sections[s].name + " processor", Median(msPerFrame[k][s]), "%s: %.1f ms/frame\n");
          line(each + " " + p.sections[s].name, Median(framesPerSecond[k][s]), "%s: %.2f frames/s\n");
        }
        line(each + " processor", Median(totalMs[k]), "%s: %.1f ms/frame\n");
        line(each + " frames alone", Median(totalRate[k]), "%s: %.2f frames/s\n");
      }
      if (threadRuns.size() == 2) {
        char text[256];
        std::snprintf(text, sizeof text, "frame_demo %s%s scaling: %.2fx (best against best: %.2fx)\n", r.label,
                      p.label.empty() ? "" : (" " + p.label).c_str(), Median(seconds[1]) / Median(seconds[0]),
                      Best(seconds[1]) / Best(seconds[0]));
        lines.push_back(text);
      }
    }
    if (!ok) break;
  }
  std::vector<double> loads;
  for (int run = 0; ok && run < 3; ++run) {
    Run result;
    if (!(ok = player.Play("load.rar", "", "", nullptr, result))) break;
    std::printf("load run %d: %.3f s\n", run + 1, result.seconds);
    loads.push_back(result.seconds);
  }
  std::error_code error;
  fs::remove_all(player.scratch, error);
  if (!ok) return 1;
  std::printf("frame_demo load (%zu messages): %.3f s\n", script.size(), Median(loads));
  for (const std::string& l : lines) std::printf("%s", l.c_str());
  return 0;
}
