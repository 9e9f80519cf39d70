// frame_demo: the bundled demo drawn headless at 640x480 for 300 frames on the capture clock;
// then at 1280x720, each on all threads (MV_D3D9_THREADS, else the machine's processors) and
// on one (the two take turns), with the scaling between them; and the load alone: the script
// run with a demo length of one frame.
// The demo's members (build/demo: the script, the tune, the pictures) are packed again with
// the script's demo length set to 5000 ms, i.e. 300 frames of 1000/60 ms, and the plain player
// plays that archive with "-w -video -i FILE". The capture files go to a scratch home in
// memory (/dev/shm where there is one) and are removed after each run, so the disk takes no
// part in the figure (the player refuses to write through a link, so /dev/null cannot stand
// in for them); the display reports 1000 Hz, so the
// player's pacing to the refresh rate does not hold the frames back. Several runs; best and median of the
// frames per second over the whole run (start-up included); for the load, the median time of
// the whole run.
// Usage: frame_demo [BUILD_DIR] [--write-pack FILE [FRAMES]] (default: the folder above this
// program's); --write-pack writes the archive of 300 frames (or FRAMES) to FILE and stops, for
// profiling the player by hand.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/pack/RarStoredWriter.h"

namespace fs = std::filesystem;

namespace {

const int kFrames = 300;
const int kRuns = 3;
// The player paces frames to the display's refresh rate; a 1000 Hz display leaves the pace to
// the drawing.
const char kAdapter[] = "adapter bench;desktop 1920 1080 1000 X8R8G8B8;mode 640 480 1000 X8R8G8B8;"
                        "mode 1024 768 1000 X8R8G8B8;mode 1280 720 1000 X8R8G8B8";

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

}  // namespace

int main(int argc, char** argv) {
  fs::path build = fs::absolute(fs::path(argv[0])).parent_path().parent_path();
  const char* packOnly = nullptr;
  int packFrames = kFrames;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--write-pack" && i + 1 < argc) {
      packOnly = argv[++i];
      if (i + 1 < argc && std::atoi(argv[i + 1]) > 0) packFrames = std::atoi(argv[++i]);
    } else
      build = argv[i];
  }
  const fs::path demo = build / "demo";
  const fs::path player = build / "bin" / "zirbel";
  std::vector<Message> script;
  if (!Decode(ReadFile(demo / "script.txt"), script) || !fs::exists(player)) {
    std::fprintf(stderr, "frame_demo: no demo under %s (build zirbel_demo first)\n", build.c_str());
    return 1;
  }
  // The script with its demo length (the argument before "setdemolength") set, packed with
  // the demo's other members.
  auto archive = [&](int frames) -> std::vector<uint8_t> {
    std::vector<Message> patched = script;
    bool found = false;
    for (size_t k = 1; k < patched.size(); ++k)
      if (patched[k].type == 1 && patched[k].text == "setdemolength" && patched[k - 1].type == 3) {
        patched[k - 1].text = std::to_string(frames * 1000 / 60);
        found = true;
      }
    if (!found) return {};
    std::string text;
    for (const Message& m : patched) text += Encode(m);
    mvpack::RarStoredWriter writer;
    writer.Add("script.txt", text);
    for (const fs::directory_entry& e : fs::directory_iterator(demo))
      if (e.is_regular_file() && e.path().filename() != "script.txt")
        writer.Add(e.path().filename().string(), ReadFile(e.path()));
    return writer.Build();
  };
  const std::vector<uint8_t> frames = archive(kFrames), load = archive(1);
  if (frames.empty()) {
    std::fprintf(stderr, "frame_demo: the demo's script sets no demo length\n");
    return 1;
  }
  if (packOnly) {
    const std::vector<uint8_t> pack = packFrames == kFrames ? frames : archive(packFrames);
    std::ofstream out(packOnly, std::ios::binary);
    out.write(reinterpret_cast<const char*>(pack.data()), static_cast<std::streamsize>(pack.size()));
    return out ? 0 : 1;
  }

  char pattern[64];
  std::snprintf(pattern, sizeof(pattern), "%s/frame_demo.XXXXXX", fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp");
  if (!::mkdtemp(pattern)) {
    std::perror("frame_demo: mkdtemp");
    return 1;
  }
  const fs::path scratch = pattern;
  fs::create_directories(scratch / "tmp");
  auto write = [&](const char* name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(scratch / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  write("demo.rar", frames);
  write("load.rar", load);
  // One run's seconds, or a negative number when the player fails.
  auto play = [&](const char* rar, const std::string& dim, const char* threads) {
    const std::string command = "cd '" + scratch.string() + "' && HOME='" + scratch.string() +
                                "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy MV_D3D9_ADAPTERS='" + kAdapter + "' " +
                                (threads ? std::string("MV_D3D9_THREADS=") + threads + " " : std::string()) + "'" +
                                player.string() + "' -w -video" + dim + " -i FILE " + rar + " >/dev/null 2>&1";
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (const fs::directory_entry& e : fs::directory_iterator(scratch / "tmp")) fs::remove(e.path());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "frame_demo: the player failed (status %d)\n", status);
      return -1.0;
    }
    return seconds;
  };
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  auto best = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
  // Per resolution the runs on all threads and on one take turns, so a machine that slows
  // down or speeds up meanwhile weighs on both figures alike.
  struct Resolution {
    const char* label;
    const char* dim;
  };
  const Resolution kResolutions[] = {{"640x480", ""}, {"1280x720", " -dim 1280 720"}};
  std::vector<std::string> lines;
  bool ok = true;
  for (const Resolution& r : kResolutions) {
    const std::string all = std::string("frame_demo") + (r.dim[0] ? std::string(" ") + r.label : std::string());
    const std::string one = std::string("frame_demo ") + r.label + " one thread";
    std::vector<double> times[2];
    for (int run = 0; ok && run < kRuns; ++run)
      for (int k = 0; ok && k < 2; ++k) {
        const double seconds = play("demo.rar", r.dim, k ? "1" : nullptr);
        if (!(ok = seconds >= 0)) break;
        std::printf("%s run %d: %.3f s\n", (k ? one : all).c_str(), run + 1, seconds);
        times[k].push_back(seconds);
      }
    if (!ok) break;
    char line[512];
    std::snprintf(line, sizeof(line),
                  "%s: %.1f frames/s\n%s best: %.1f frames/s\n%s: %.1f frames/s\n%s best: %.1f frames/s\n"
                  "frame_demo %s scaling: %.2fx (best against best: %.2fx)\n",
                  all.c_str(), kFrames / median(times[0]), all.c_str(), kFrames / best(times[0]), one.c_str(),
                  kFrames / median(times[1]), one.c_str(), kFrames / best(times[1]), r.label,
                  median(times[1]) / median(times[0]), best(times[1]) / best(times[0]));
    lines.push_back(line);
  }
  std::vector<double> loads;
  for (int run = 0; ok && run < kRuns; ++run) {
    const double seconds = play("load.rar", "", nullptr);
    if (!(ok = seconds >= 0)) break;
    std::printf("load run %d: %.3f s\n", run + 1, seconds);
    loads.push_back(seconds);
  }
  fs::remove_all(scratch);
  if (!ok) return 1;
  const double loadMedian = median(loads);
  std::printf("frame_demo load (%zu messages): %.3f s\n", script.size(), loadMedian);
  for (const std::string& l : lines) std::printf("%s", l.c_str());
  return 0;
}
