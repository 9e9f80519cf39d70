// capture_codecs: the whole bundled demo captured with "-video" by build/bin/zirbel-demo, once
// per codec (uncompressed "DIB " and each "-codec" asked for), the codecs taking turns round
// after round so that a noisy machine weighs on all of them alike. Each run writes into a
// scratch home of its own (its "tmp" folder, on the disk the scratch folder is on); the files
// are measured and removed after the run.
// Figures per resolution and codec: the median wall time of the runs, the total size of the
// files of the last run, and the wall time as a ratio to the uncompressed capture's median.
// Usage: capture_codecs [BUILD_DIR] [options] (BUILD_DIR default: the folder above this program's)
//   --res WxH          resolution, may be repeated (640x480)
//   --codec NAME       a codec beside uncompressed, may be repeated (h264, ffv1, mjpeg)
//   --runs N           rounds (1)
//   --dir DIR          where the scratch homes go (BUILD_DIR)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string Quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2.0;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path build = fs::canonical("/proc/self/exe").parent_path().parent_path();
  std::vector<std::string> resolutions, codecs;
  int runs = 1;
  fs::path scratch;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--res" && i + 1 < argc) resolutions.push_back(argv[++i]);
    else if (a == "--codec" && i + 1 < argc) codecs.push_back(argv[++i]);
    else if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--dir" && i + 1 < argc) scratch = argv[++i];
    else if (a[0] != '-') build = fs::absolute(a);
    else {
      std::fprintf(stderr, "usage: capture_codecs [BUILD_DIR] [--res WxH] [--codec NAME] [--runs N] [--dir DIR]\n");
      return 2;
    }
  }
  if (resolutions.empty()) resolutions = {"640x480"};
  if (codecs.empty()) codecs = {"h264", "ffv1", "mjpeg"};
  codecs.insert(codecs.begin(), "dib");
  if (scratch.empty()) scratch = build;
  scratch = fs::absolute(scratch);
  const fs::path program = build / "bin" / "zirbel-demo";
  if (!fs::exists(program)) {
    std::fprintf(stderr, "capture_codecs: %s is not built\n", program.c_str());
    return 1;
  }
  const fs::path home = scratch / ("capture_codecs." + std::to_string(getpid()));
  fs::create_directories(home / "tmp");

  std::map<std::string, std::vector<double>> walls;
  std::map<std::string, double> sizes;
  for (int run = 0; run < runs; ++run)
    for (const std::string& res : resolutions)
      for (const std::string& codec : codecs) {
        const std::string key = res + " " + codec;
        const std::string w = res.substr(0, res.find('x')), h = res.substr(res.find('x') + 1);
        const std::string command = "cd " + Quoted(home.string()) + " && HOME=" + Quoted(home.string()) +
                                    " SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " + Quoted(program.string()) +
                                    " -w -dim " + w + " " + h + " -video -codec " + codec + " >/dev/null 2>&1";
        const auto start = std::chrono::steady_clock::now();
        const int status = std::system(command.c_str());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (status != 0) {
          std::fprintf(stderr, "capture_codecs: %s failed (status %d)\n", key.c_str(), status);
          fs::remove_all(home);
          return 1;
        }
        double bytes = 0;
        for (const fs::directory_entry& e : fs::directory_iterator(home / "tmp")) {
          bytes += static_cast<double>(e.file_size());
          fs::remove(e.path());
        }
        walls[key].push_back(seconds);
        sizes[key] = bytes;
        std::fprintf(stderr, "run %d: %s %.1f s, %.1f MB\n", run + 1, key.c_str(), seconds, bytes / 1e6);
      }
  fs::remove_all(home);
  for (const std::string& res : resolutions) {
    const double base = Median(walls[res + " dib"]);
    for (const std::string& codec : codecs) {
      const std::string key = res + " " + codec;
      const std::string name = "capture_" + codec + "_" + res;
      std::printf("%s_wall: %.2f s\n", name.c_str(), Median(walls[key]));
      std::printf("%s_size: %.1f MB\n", name.c_str(), sizes[key] / 1e6);
      std::printf("%s_ratio: %.3f x\n", name.c_str(), base > 0 ? Median(walls[key]) / base : 0.0);
    }
  }
  return 0;
}
