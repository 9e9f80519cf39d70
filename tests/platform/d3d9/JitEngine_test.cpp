// The code generator's engine with its disk cache, each run in a fresh process (a death
// test's child, started anew from the program file: the engine is the process's own): a
// routine compiled in one process is loaded from disk in the next and draws the same bytes
// (a pixel routine calling the device's sampler, a vertex shader calling powf: functions
// that lie elsewhere in each process); a damaged entry is rebuilt; with the cache off, or
// in a folder that cannot be written, nothing is stored and the draws are the same.
#ifdef MV_D3D9_JIT_BUILT
#include <gtest/gtest.h>

#include <d3d9.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/d3d9/ShaderInterpreter.h"
#include "platform/d3d9/VertexJit.h"
#include "platform/d3d9/jit/JitEngine.h"
#include "platform/testing/D3D9Testing.h"
#include "platform/testing/Testing.h"
#include "tests/support/DeviceFixture.h"
#include "tools/shasm/Assembler.h"

namespace {

namespace pt = platform::testing;
namespace d3d9 = platform::d3d9;
namespace fs = std::filesystem;

// The folder of one test, the same in its death tests' children (they inherit it).
std::string TestFolder() {
  if (const char* inherited = std::getenv("MV_JIT_ENGINE_TEST_FOLDER")) return inherited;
  std::string pattern = (fs::temp_directory_path() / "jitengine-XXXXXX").string();
  if (!::mkdtemp(&pattern[0])) return std::string();
  ::setenv("MV_JIT_ENGINE_TEST_FOLDER", pattern.c_str(), 1);
  return pattern;
}

struct FolderScope {
  std::string path = TestFolder();
  ~FolderScope() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
    ::unsetenv("MV_JIT_ENGINE_TEST_FOLDER");
  }
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A vertex shader whose lit calls powf, run over fixed vertices: its outputs' bytes.
std::string VertexBytes() {
  std::vector<uint32_t> tokens;
  std::string error;
  if (!shasm::Assemble("vs_1_1\ndcl_position v0\ndcl_normal v1\nm4x4 oPos, v0, c0\nlit oT0, v1\nmov oD0, c4\n",
                       &tokens, &error))
    return "assembly: " + error;
  d3d9::CompiledShader shader;
  const std::vector<DWORD> words(tokens.begin(), tokens.end());
  if (!shader.CompileTokens(words.data(), words.size(), &error)) return "shader: " + error;
  const d3d9::JitVertexRoutine routine = d3d9::FindVertexRoutine(shader, 8).code;
  if (!routine) return "not compiled";
  std::vector<d3d9::ShaderVertexInput> in(d3d9::kJitVertexLanes);
  float constants[8][4];
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 4; ++c) constants[r][c] = 0.25f * float(r * 4 + c) - 3.0f;
  for (size_t v = 0; v < in.size(); ++v)
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 4; ++c) in[v].v[r][c] = 0.3f * float(v) + 0.7f * float(c) - float(r);
  std::vector<d3d9::ShaderVertexOutput> out(d3d9::kJitVertexLanes), expect(d3d9::kJitVertexLanes);
  routine(in.data(), constants, out.data());
  shader.RunVertices(in.data(), int(in.size()), constants, 8, expect.data());
  if (std::memcmp(out.data(), expect.data(), out.size() * sizeof out[0]) != 0) return "not the interpreter's bits";
  return std::string(reinterpret_cast<const char*>(out.data()), out.size() * sizeof out[0]);
}

// A fixed-function draw sampling an R5G6B5 texture (read through the device's sampler, a
// call out of the routine) and modulating by the diffuse colour: the target's bytes.
std::string PixelBytes() {
  struct Vertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    float u, v;
  };
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS params = mvtest::WindowedParameters(16, 16);
  IDirect3DDevice9* device = nullptr;
  if (!d3d || d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device) != D3D_OK)
    return "no device";
  IDirect3DTexture9* texture = nullptr;
  device->CreateTexture(4, 4, 1, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &texture, nullptr);
  D3DLOCKED_RECT r;
  texture->LockRect(0, &r, nullptr, 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      reinterpret_cast<uint16_t*>(static_cast<BYTE*>(r.pBits) + y * r.Pitch)[x] = uint16_t(0x1234 * (y * 4 + x + 1));
  texture->UnlockRect(0);
  device->SetTexture(0, texture);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  const Vertex triangle[] = {{-2, -1, 0.5f, 1, 0xffff8040, -0.3f, 0.1f},
                             {18, 3, 0.5f, 1, 0xff40c0ff, 1.7f, -0.2f},
                             {4, 19, 0.5f, 1, 0xff808080, 0.4f, 1.9f}};
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00203040, 1.0f, 0);
  device->BeginScene();
  device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(Vertex));
  device->EndScene();
  IDirect3DSurface9* target = nullptr;
  device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &target);
  const pt::Image image = pt::ReadSurface(target);
  target->Release();
  texture->Release();
  device->Release();
  d3d->Release();
  return std::string(reinterpret_cast<const char*>(image.pixels.data()), image.pixels.size() * 4);
}

// In a child: draws with the disk cache in `folder` (or "off"), every draw waiting for its
// routine, and writes the bytes drawn and the routines found on disk and compiled to
// `report`. Ends the child: 0 when it drew.
void DrawAndReport(const std::string& folder, const std::string& report) {
  pt::Inject("d3d9:jit", "wait");
  pt::Inject("d3d9:jit-disk", folder);
  const std::string vertex = VertexBytes();
  const std::string pixel = PixelBytes();
  unsigned loaded = 0, routines = 0;
  for (char group : {'p', 'v', 'f'}) {
    const d3d9::JitGroupStats s = d3d9::JitEngine::Instance().Stats(group);
    loaded += s.loaded, routines += s.routines;
  }
  std::ofstream out(report, std::ios::binary);
  out << loaded << ' ' << routines << ' ' << vertex.size() << ' ' << pixel.size() << '\n' << vertex << pixel;
  out.close();
  std::fflush(nullptr);
  std::_Exit(out ? 0 : 1);
}

struct Report {
  unsigned loaded = 0, routines = 0;
  std::string vertex, pixel;
};

Report ReadReport(const std::string& path) {
  std::istringstream in(ReadFile(path));
  Report r;
  size_t vertexBytes = 0, pixelBytes = 0;
  in >> r.loaded >> r.routines >> vertexBytes >> pixelBytes;
  in.get();
  r.vertex.resize(vertexBytes), r.pixel.resize(pixelBytes);
  in.read(&r.vertex[0], std::streamsize(vertexBytes));
  in.read(&r.pixel[0], std::streamsize(pixelBytes));
  return r;
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& e : fs::directory_iterator(folder, ignored)) names.push_back(e.path().string());
  return names;
}

class JitEngineDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // each child starts the program anew
    ASSERT_FALSE(scope.path.empty());
    routines = scope.path + "/routines";
  }
  FolderScope scope;
  std::string routines;
};

TEST_F(JitEngineDisk, RoutinesCompiledOnceAreLoadedByTheNextProcessAndDrawTheSameBytes) {
  const std::string first = scope.path + "/first", second = scope.path + "/second", third = scope.path + "/third";
  EXPECT_EXIT(DrawAndReport(routines, first), ::testing::ExitedWithCode(0), "");
  const std::vector<std::string> stored = Entries(routines);
  EXPECT_EXIT(DrawAndReport(routines, second), ::testing::ExitedWithCode(0), "");
  const Report a = ReadReport(first), b = ReadReport(second);
  ASSERT_GE(a.routines, 2u);  // the vertex shader and at least one pixel routine
  EXPECT_EQ(0u, a.loaded);
  EXPECT_EQ(a.routines, stored.size());
  EXPECT_EQ(a.routines, b.routines);
  EXPECT_EQ(b.routines, b.loaded);
  EXPECT_EQ(a.vertex, b.vertex);
  EXPECT_EQ(a.pixel, b.pixel);
  EXPECT_EQ(a.pixel.size(), 16u * 16u * 4u);

  // A damaged entry is compiled again and stored anew; the others still load. (The child
  // runs the test up to its death test again: the damage is the parent's alone.)
  ASSERT_FALSE(stored.empty());
  std::string damaged = ReadFile(stored[0]);
  damaged[damaged.size() / 2] ^= 0x40;
  if (!::testing::internal::InDeathTestChild())
    std::ofstream(stored[0], std::ios::binary | std::ios::trunc) << damaged;
  EXPECT_EXIT(DrawAndReport(routines, third), ::testing::ExitedWithCode(0), "");
  const Report c = ReadReport(third);
  EXPECT_EQ(a.routines, c.routines);
  EXPECT_EQ(a.routines - 1, c.loaded);
  EXPECT_EQ(a.vertex, c.vertex);
  EXPECT_EQ(a.pixel, c.pixel);
  EXPECT_NE(damaged, ReadFile(stored[0]));
  EXPECT_EQ(stored.size(), Entries(routines).size());
}

TEST_F(JitEngineDisk, OffOrUnwritableStoresNothingAndDrawsTheSame) {
  const std::string on = scope.path + "/on", off = scope.path + "/off", unwritable = scope.path + "/unwritable";
  EXPECT_EXIT(DrawAndReport(routines, on), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(DrawAndReport("off", off), ::testing::ExitedWithCode(0), "");
  // A folder below a file can be made by no one (a folder without write permission can,
  // by root); the one line names the folder.
  std::ofstream(scope.path + "/file") << "x";
  EXPECT_EXIT(DrawAndReport(scope.path + "/file/routines", unwritable), ::testing::ExitedWithCode(0),
              "MV_D3D9_JIT_CACHE: .*/file/routines");
  const Report a = ReadReport(on), b = ReadReport(off), c = ReadReport(unwritable);
  for (const Report* r : {&b, &c}) {
    EXPECT_EQ(a.routines, r->routines);
    EXPECT_EQ(0u, r->loaded);
    EXPECT_EQ(a.vertex, r->vertex);
    EXPECT_EQ(a.pixel, r->pixel);
  }
  // Only the first run stored its routines.
  EXPECT_EQ(a.routines, Entries(routines).size());
  EXPECT_EQ(3u + 2u, Entries(scope.path).size());  // three reports, the file and the cache
}

// Builds that refuse (they need no LLVM) and note when they start. A gate holds its
// thread until three gates run at once and the test has released its level.
struct StartOrder {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> started;
  unsigned running = 0, released = 0;

  // Bounded waits: too few threads fail the test instead of hanging it.
  template <class Ready>
  bool WaitFor(std::unique_lock<std::mutex>& lock, Ready ready) {
    return changed.wait_for(lock, std::chrono::seconds(20), ready);
  }

  d3d9::JitEngine::Build Note(const std::string& name, unsigned gate = 0, unsigned release = 0) {
    return [this, name, gate, release](llvm::LLVMContext&, llvm::Module&, const std::string&) {
      std::unique_lock<std::mutex> lock(mutex);
      started.push_back(name);
      if (release) released = release;
      if (gate) ++running;
      changed.notify_all();
      if (gate) WaitFor(lock, [&] { return running >= 3 && released >= gate; });
      return false;
    };
  }
};

// In a child with MV_D3D9_JIT_THREADS=3: three gates hold all three threads at once; what is
// queued meanwhile then runs on the one thread let go, the `later` ones after the others
// whatever the order they came in. Ends the child: 0 when it did.
void ThreeThreadsKeepTheOrder() {
  d3d9::JitEngine& engine = d3d9::JitEngine::Instance();
  StartOrder order;
  for (const char* gate : {"gate 1", "gate 2"}) engine.Find<void (*)()>('t', gate, order.Note(gate, 2), false);
  engine.Find<void (*)()>('t', "gate 3", order.Note("gate 3", 1), false);
  bool all;
  {
    std::unique_lock<std::mutex> lock(order.mutex);
    all = order.WaitFor(lock, [&] { return order.running == 3; });
  }
  engine.Find<void (*)()>('t', "later 1", order.Note("later 1"), false, true);
  engine.Find<void (*)()>('t', "a", order.Note("a"), false);
  engine.Find<void (*)()>('t', "later 2", order.Note("later 2", 0, 2), false, true);  // lets the gates go
  engine.Find<void (*)()>('t', "b", order.Note("b"), false);
  {
    std::lock_guard<std::mutex> lock(order.mutex);
    order.released = 1;
    order.changed.notify_all();
  }
  engine.Wait();
  const std::vector<std::string>& s = order.started;
  const std::vector<std::string> tail = {"a", "b", "later 1", "later 2"};
  const bool kept = all && s.size() == 7 && std::vector<std::string>(s.begin() + 3, s.end()) == tail;
  if (!kept)
    for (const std::string& name : s) std::fprintf(stderr, "started %s\n", name.c_str());
  std::fflush(nullptr);
  std::_Exit(kept && engine.Stats('t').refused == 7 ? 0 : 1);
}

TEST(JitEngine, CompilingThreadsRunAtOnceAndKeepTheLaterOnesLast) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ::setenv("MV_D3D9_JIT_THREADS", "3", 1);
  EXPECT_EXIT(ThreeThreadsKeepTheOrder(), ::testing::ExitedWithCode(0), "");
  ::unsetenv("MV_D3D9_JIT_THREADS");
}

// A count that is no number from 1 to 64 is refused with one line, and the default serves.
TEST(JitEngine, ThreadCountOutOfRangeIsRefused) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const char* count : {"0", "65", "x", "3x", ""}) {
    SCOPED_TRACE(count);
    ::setenv("MV_D3D9_JIT_THREADS", count, 1);
    EXPECT_EXIT(
        {
          StartOrder order;
          d3d9::JitEngine::Instance().Find<void (*)()>('t', "one", order.Note("one"), true);
          std::_Exit(order.started.size() == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0),
        "MV_D3D9_JIT_THREADS=" + std::string(count) + " is no number from 1 to 64: [0-9]+ compiling threads are used");
  }
  ::unsetenv("MV_D3D9_JIT_THREADS");
}

}  // namespace
#endif
