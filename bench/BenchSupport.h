// Shared pieces of the benchmark programs: the Google Benchmark reporter that collects the
// MB/s of every repetition, and the 640x480 software device of the raster workloads.
#pragma once

#include <benchmark/benchmark.h>
#include <d3d9.h>

#include <algorithm>
#include <vector>

namespace bench {

// Keeps the console table and collects MB/s of every repetition.
class RateReporter : public benchmark::ConsoleReporter {
 public:
  // No colours: the figure line must start clean for whoever reads the log.
  RateReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        auto it = run.counters.find("bytes_per_second");
        if (it != run.counters.end()) rates.push_back(it->second.value / 1e6);
      }
    ConsoleReporter::ReportRuns(runs);
  }
  // The median of the collected rates; false when there were none.
  bool Median(double* median) {
    if (rates.empty()) return false;
    std::sort(rates.begin(), rates.end());
    *median = rates[rates.size() / 2];
    return true;
  }
  std::vector<double> rates;
};

// A 640x480 A8R8G8B8 device with a D24S8 depth buffer; false when it cannot be made.
inline bool CreateDevice640x480(IDirect3D9** d3d, IDirect3DDevice9** dev) {
  *d3d = Direct3DCreate9(D3D_SDK_VERSION);
  if (!*d3d) return false;
  D3DPRESENT_PARAMETERS p = {};
  p.BackBufferWidth = 640;
  p.BackBufferHeight = 480;
  p.BackBufferFormat = D3DFMT_A8R8G8B8;
  p.SwapEffect = D3DSWAPEFFECT_DISCARD;
  p.Windowed = TRUE;
  p.EnableAutoDepthStencil = TRUE;
  p.AutoDepthStencilFormat = D3DFMT_D24S8;
  *dev = nullptr;
  if (FAILED((*d3d)->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, dev))) {
    (*d3d)->Release();
    return false;
  }
  return true;
}

}  // namespace bench
