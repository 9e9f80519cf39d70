// Shared pieces of the benchmark programs: the Google Benchmark reporter that collects the
// MB/s of every repetition (and the main that prints their median), the 640x480 software
// device of the raster workloads and the wait for its draws, and for the player's workloads the test plug-in's folder
// and the editor's message framing.
#pragma once

#include <benchmark/benchmark.h>
#include <d3d9.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/io/MVIStream.h"
#include "framework/net/MVMessage.h"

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

// Runs the registered benchmarks and prints "<name>: <median> MB/s"; 1 when no repetition
// gave a rate.
inline int RunAndPrintRate(int argc, char** argv, const char* name) {
  benchmark::Initialize(&argc, argv);
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  double median = 0;
  if (!reporter.Median(&median)) return 1;
  std::printf("%s: %.1f MB/s\n", name, median);
  return 0;
}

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

// Waits until the device has written every draw queued so far into the back buffer: the
// draw threads work through the queue while the caller goes on, so a timed draw ends only
// once a read-back queued behind it is done (a copy of 1.2 MB, far below the workloads).
class DrawWait {
 public:
  explicit DrawWait(IDirect3DDevice9* dev) : m_dev(dev) {
    dev->CreateOffscreenPlainSurface(640, 480, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &m_copy, nullptr);
  }
  ~DrawWait() { Close(); }
  // Lets the read-back surface go; before the device's last release.
  void Close() {
    if (m_copy) m_copy->Release();
    m_copy = nullptr;
  }
  void operator()() {
    IDirect3DSurface9* back = nullptr;
    if (!m_copy || FAILED(m_dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) return;
    D3DLOCKED_RECT r;
    if (SUCCEEDED(m_dev->GetRenderTargetData(back, m_copy)) &&
        SUCCEEDED(m_copy->LockRect(&r, nullptr, D3DLOCK_READONLY)))
      m_copy->UnlockRect();
    back->Release();
  }

 private:
  DrawWait(const DrawWait&) = delete;
  DrawWait& operator=(const DrawWait&) = delete;
  IDirect3DDevice9* m_dev;
  IDirect3DSurface9* m_copy = nullptr;
};

// The test plug-in's directory of this build: <build>/testplugins/good beside <build>/bench.
inline std::string TestPluginDirectory() {
  char acPath[4096] = {0};
  GetModuleFileNameA(NULL, acPath, sizeof acPath - 1);
  std::string CPath(acPath);
  for (int i = 0; i < 2 && CPath.find_last_of('/') != std::string::npos; ++i) CPath.erase(CPath.find_last_of('/'));
  return CPath + "/testplugins/good";
}

// One editor message: "<size>;<type>;<text>;".
inline std::string Message(int iType, const std::string& CText) {
  return std::to_string(Morvek::Data::CMVMessage::ComputeSize(static_cast<unsigned int>(CText.size()), iType)) + ";" +
         std::to_string(iType) + ";" + CText + ";";
}

// The script's bytes, read as the interpreter reads a stream that does not seek.
class CFeed : public Morvek::IO::CMVIStream<char> {
 public:
  explicit CFeed(const std::string& CBytes) : m_CBytes(CBytes) { m_bEOS = m_CBytes.empty(); }
  void Open(const Morvek::Data::CMVString&) override {}
  void Close() override {}
  int Read(char* pBuffer, int iCount) override {
    size_t uCount = std::min(static_cast<size_t>(iCount), m_CBytes.size() - m_uPos);
    std::memcpy(pBuffer, m_CBytes.data() + m_uPos, uCount);
    m_uPos += uCount;
    m_bEOS = m_uPos >= m_CBytes.size();
    return static_cast<int>(uCount);
  }

 private:
  const std::string& m_CBytes;
  size_t m_uPos = 0;
};

}  // namespace bench
