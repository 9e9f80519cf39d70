// frame_demo: the bundled demo drawn headless at 640x480 for 300 frames on the capture clock.
// The demo's members (build/demo: the script, the tune, the pictures) are packed again with
// the script's demo length set to 5000 ms, i.e. 300 frames of 1000/60 ms, and the plain player
// plays that archive with "-w -video -i FILE". The capture files it opens are links to
// /dev/null in a scratch home, so no file is written; the display reports 1000 Hz, so the
// player's pacing to the refresh rate does not hold the frames back. Several runs; best and median of the
// frames per second over the whole run (start-up included).
// Usage: frame_demo [BUILD_DIR] (default: the folder above this program's).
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
const char kAdapter[] = "adapter bench;desktop 1024 768 1000 X8R8G8B8;mode 640 480 1000 X8R8G8B8;"
                        "mode 1024 768 1000 X8R8G8B8";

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
  const fs::path build = argc > 1 ? fs::path(argv[1]) : fs::absolute(fs::path(argv[0])).parent_path().parent_path();
  const fs::path demo = build / "demo";
  const fs::path player = build / "bin" / "zirbel";
  std::vector<Message> script;
  if (!Decode(ReadFile(demo / "script.txt"), script) || !fs::exists(player)) {
    std::fprintf(stderr, "frame_demo: no demo under %s (build zirbel_demo first)\n", build.c_str());
    return 1;
  }
  // The argument before "setdemolength" is its length.
  bool patched = false;
  for (size_t k = 1; k < script.size(); ++k)
    if (script[k].type == 1 && script[k].text == "setdemolength" && script[k - 1].type == 3) {
      script[k - 1].text = std::to_string(kFrames * 1000 / 60);
      patched = true;
    }
  if (!patched) {
    std::fprintf(stderr, "frame_demo: the demo's script sets no demo length\n");
    return 1;
  }
  std::string text;
  for (const Message& m : script) text += Encode(m);

  mvpack::RarStoredWriter writer;
  writer.Add("script.txt", text);
  for (const fs::directory_entry& e : fs::directory_iterator(demo))
    if (e.is_regular_file() && e.path().filename() != "script.txt")
      writer.Add(e.path().filename().string(), ReadFile(e.path()));
  const std::vector<uint8_t> archive = writer.Build();

  char pattern[] = "/tmp/frame_demo.XXXXXX";
  if (!::mkdtemp(pattern)) {
    std::perror("frame_demo: mkdtemp");
    return 1;
  }
  const fs::path scratch = pattern;
  fs::create_directories(scratch / "tmp");
  for (int i = 0; i < 100; ++i) {
    char name[32];
    std::snprintf(name, sizeof(name), "bla.%02d.avi", i);
    fs::create_symlink("/dev/null", scratch / "tmp" / name);
  }
  {
    std::ofstream out(scratch / "demo.rar", std::ios::binary);
    out.write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
  }
  const std::string command = "cd '" + scratch.string() + "' && HOME='" + scratch.string() +
                              "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy MV_D3D9_ADAPTERS='" + kAdapter + "' '" + player.string() +
                              "' -w -video -i FILE demo.rar >/dev/null 2>&1";
  std::vector<double> rates;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "frame_demo: the player failed (status %d)\n", status);
      fs::remove_all(scratch);
      return 1;
    }
    rates.push_back(kFrames / seconds);
    std::printf("run %d: %d frames in %.3f s\n", run + 1, kFrames, seconds);
  }
  fs::remove_all(scratch);
  std::sort(rates.begin(), rates.end());
  std::printf("frame_demo: %.1f frames/s\n", rates[rates.size() / 2]);
  std::printf("frame_demo best: %.1f frames/s\n", rates.back());
  return 0;
}
