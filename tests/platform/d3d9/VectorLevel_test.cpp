// The instruction set the generated code is made for: MV_D3D9_VECTORS (CTest's
// platform_d3d9_tests.vectors_* entries set it) is the level in force, unless the host lacks
// it, and the routines made hold no instruction above it: no AVX one (VEX-encoded, the BMI
// forms aside) for `sse`, no AVX-512 one (EVEX-encoded) for `avx2`. The routines' object code
// is read from the disk cache a child process fills, and decoded by LLVM's disassembler.
#ifdef MV_D3D9_JIT_BUILT
#include <llvm/MC/MCAsmInfo.h>
#include <llvm/MC/MCContext.h>
#include <llvm/MC/MCDisassembler/MCDisassembler.h>
#include <llvm/MC/MCInst.h>
#include <llvm/MC/MCRegisterInfo.h>
#include <llvm/MC/MCSubtargetInfo.h>
#include <llvm/MC/MCTargetOptions.h>
#include <llvm/MC/TargetRegistry.h>
#include <llvm/Object/ObjectFile.h>
#include <llvm/Support/Host.h>
#include <llvm/Support/TargetSelect.h>
#include <llvm/Support/raw_ostream.h>

#include <gtest/gtest.h>

#include <d3d9.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d9/PixelJit.h"
#include "platform/d3d9/ShaderInterpreter.h"
#include "platform/d3d9/VertexJit.h"
#include "platform/d3d9/jit/VectorLevel.h"
#include "platform/testing/D3D9Testing.h"
#include "platform/testing/Testing.h"
#include "tests/support/DeviceFixture.h"
#include "tests/support/JitPaths.h"
#include "tools/shasm/Assembler.h"

namespace {

namespace d3d9 = platform::d3d9;
namespace fs = std::filesystem;
namespace pt = platform::testing;

// The level MV_D3D9_VECTORS asks for, at most the host's.
d3d9::VectorLevel ExpectedLevel() {
  const d3d9::VectorLevel host = d3d9::HostVectorLevel();
  const char* asked = std::getenv("MV_D3D9_VECTORS");
  if (!asked) return host;
  for (d3d9::VectorLevel l : {d3d9::kVectorsSse, d3d9::kVectorsAvx2, d3d9::kVectorsAvx512})
    if (std::strcmp(asked, d3d9::VectorLevelName(l)) == 0) return l < host ? l : host;
  return host;
}

TEST(VectorLevel, TheLevelAskedForIsInForce) {
  const d3d9::VectorLevel expected = ExpectedLevel();
  EXPECT_EQ(expected, d3d9::ChosenVectors().level);
  EXPECT_STREQ(d3d9::VectorLevelName(expected), d3d9::ChosenVectors().name);
  EXPECT_EQ(expected == d3d9::kVectorsAvx512 ? 16u : expected == d3d9::kVectorsAvx2 ? 8u : 4u,
            d3d9::ChosenVectors().registerLanes);
}

// The level an instruction's encoding needs: EVEX is AVX-512's; VEX is AVX's, but for the
// BMI and BMI2 forms on general registers (map 0F38 F0-F7, map 0F3A F0), which `sse` keeps.
d3d9::VectorLevel EncodingLevel(const uint8_t* at, size_t size) {
  const uint8_t* end = at + size;
  while (at < end && (*at == 0x66 || *at == 0x67 || *at == 0xf0 || *at == 0xf2 || *at == 0xf3 || *at == 0x26 ||
                      *at == 0x2e || *at == 0x36 || *at == 0x3e || *at == 0x64 || *at == 0x65))
    ++at;
  if (at == end) return d3d9::kVectorsSse;
  if (*at == 0x62) return d3d9::kVectorsAvx512;  // no BOUND in 64-bit code
  if (*at == 0xc5) return d3d9::kVectorsAvx2;     // map 0F: no BMI form
  if (*at == 0xc4 && end - at >= 4) {
    const unsigned map = at[1] & 0x1f, opcode = at[3];
    const bool bmi = (map == 2 && opcode >= 0xf0 && opcode <= 0xf7) || (map == 3 && opcode == 0xf0);
    return bmi ? d3d9::kVectorsSse : d3d9::kVectorsAvx2;
  }
  return d3d9::kVectorsSse;
}

// Counts of the instructions of an object's code sections by the level their encoding needs.
struct Census {
  unsigned at[3] = {0, 0, 0};
  unsigned undecoded = 0;
  std::string firstAbove;  // the first instruction above `limit`, as text
};

class Decoder {
 public:
  Decoder() {
    llvm::InitializeNativeTarget();
    llvm::InitializeNativeTargetDisassembler();
    const std::string triple = llvm::sys::getProcessTriple();
    std::string error;
    const llvm::Target* target = llvm::TargetRegistry::lookupTarget(triple, error);
    if (!target) return;
    m_registers.reset(target->createMCRegInfo(triple));
    llvm::MCTargetOptions options;
    m_asm.reset(target->createMCAsmInfo(*m_registers, triple, options));
    // Every encoding decodes, whatever this host has.
    m_subtarget.reset(target->createMCSubtargetInfo(triple, "", "+avx512f,+avx512bw,+avx512dq,+avx512vl,+bmi2"));
    m_context = std::make_unique<llvm::MCContext>(llvm::Triple(triple), m_asm.get(), m_registers.get(),
                                                  m_subtarget.get());
    m_disassembler.reset(target->createMCDisassembler(*m_subtarget, *m_context));
  }
  bool Ready() const { return m_disassembler != nullptr; }

  void Count(const std::string& object, d3d9::VectorLevel limit, Census* census) const {
    auto file = llvm::object::ObjectFile::createObjectFile(llvm::MemoryBufferRef(object, "routine"));
    if (!file) {
      llvm::consumeError(file.takeError());
      ++census->undecoded;
      return;
    }
    for (const llvm::object::SectionRef& section : (*file)->sections()) {
      if (!section.isText()) continue;
      auto contents = section.getContents();
      if (!contents) {
        llvm::consumeError(contents.takeError());
        continue;
      }
      const auto* bytes = reinterpret_cast<const uint8_t*>(contents->data());
      const size_t count = contents->size();
      uint64_t size = 0;
      for (size_t at = 0; at < count; at += size) {
        llvm::MCInst inst;
        if (m_disassembler->getInstruction(inst, size, llvm::ArrayRef<uint8_t>(bytes + at, count - at), at,
                                           llvm::nulls()) != llvm::MCDisassembler::Success) {
          ++census->undecoded;
          size = size ? size : 1;
          continue;
        }
        const d3d9::VectorLevel level = EncodingLevel(bytes + at, size_t(size));
        ++census->at[level];
        if (level > limit && census->firstAbove.empty()) {
          static const char digits[] = "0123456789abcdef";
          for (uint64_t i = 0; i < size; ++i)
            census->firstAbove += std::string(i ? " " : "") + digits[bytes[at + i] >> 4] + digits[bytes[at + i] & 15];
        }
      }
    }
  }

 private:
  std::unique_ptr<llvm::MCRegisterInfo> m_registers;
  std::unique_ptr<llvm::MCAsmInfo> m_asm;
  std::unique_ptr<llvm::MCSubtargetInfo> m_subtarget;
  std::unique_ptr<llvm::MCContext> m_context;
  std::unique_ptr<llvm::MCDisassembler> m_disassembler;
};

TEST(VectorLevel, EncodingsAreTold) {
  struct Case {
    std::vector<uint8_t> bytes;
    d3d9::VectorLevel level;
  };
  const Case cases[] = {
      {{0x0f, 0x58, 0xc1}, d3d9::kVectorsSse},                          // addps xmm0, xmm1
      {{0x66, 0x0f, 0x38, 0x00, 0xc1}, d3d9::kVectorsSse},              // pshufb (SSSE3)
      {{0xf3, 0x48, 0x0f, 0xb8, 0xc1}, d3d9::kVectorsSse},              // popcnt rax, rcx
      {{0xc4, 0xe2, 0x70, 0xf2, 0xc2}, d3d9::kVectorsSse},              // andn (BMI)
      {{0xc4, 0xe2, 0xf1, 0xf7, 0xc2}, d3d9::kVectorsSse},              // shlx (BMI2)
      {{0xc4, 0xe3, 0x7b, 0xf0, 0xc1, 0x05}, d3d9::kVectorsSse},        // rorx (BMI2)
      {{0xc5, 0xf0, 0x58, 0xc2}, d3d9::kVectorsAvx2},                   // vaddps xmm0, xmm1, xmm2
      {{0xc5, 0xf8, 0x77}, d3d9::kVectorsAvx2},                         // vzeroupper
      {{0xc4, 0xe2, 0x71, 0xa8, 0xc2}, d3d9::kVectorsAvx2},             // vfmadd213ps (FMA)
      {{0x62, 0xf1, 0x74, 0x48, 0x58, 0xc2}, d3d9::kVectorsAvx512},     // vaddps zmm0, zmm1, zmm2
      {{0x67, 0x62, 0xf1, 0x74, 0x48, 0x58, 0x00}, d3d9::kVectorsAvx512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.bytes[1]));
    EXPECT_EQ(c.level, EncodingLevel(c.bytes.data(), c.bytes.size()));
  }
}

// The folder of the test, the same in its child (which inherits it).
std::string TestFolder() {
  if (const char* inherited = std::getenv("MV_VECTOR_LEVEL_TEST_FOLDER")) return inherited;
  std::string pattern = (fs::temp_directory_path() / "vectorlevel-XXXXXX").string();
  if (!::mkdtemp(&pattern[0])) return std::string();
  ::setenv("MV_VECTOR_LEVEL_TEST_FOLDER", pattern.c_str(), 1);
  return pattern;
}

// In a child, so that every routine is compiled anew and stored in `folder`: a vertex shader
// and a textured pixel shader of wide float work, drawn with the routines waited for.
void CompileRoutinesInto(const std::string& folder) {
  pt::Inject("d3d9:jit", "wait");
  pt::Inject("d3d9:jit-disk", folder);
  std::vector<uint32_t> vs, ps;
  std::string error;
  if (!shasm::Assemble("vs_1_1\ndcl_position v0\ndcl_normal v1\nm4x4 oPos, v0, c0\ndp3 r0.x, v1, c4\n"
                       "rsq r0.y, r0.x\nmul oT0, v1, r0.y\nexp r1.x, r0.x\nmov oD0, r1.x\n",
                       &vs, &error) ||
      !shasm::Assemble("ps_2_0\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\nmad r1, r0, c0, c1\nrcp r2.x, r1.w\n"
                       "mul r1, r1, r2.x\nmax r1, r1, c2\nmov oC0, r1\n",
                       &ps, &error))
    std::_Exit(2);
  d3d9::CompiledShader shader;
  const std::vector<DWORD> words(vs.begin(), vs.end());
  if (!shader.CompileTokens(words.data(), words.size(), &error) || !d3d9::FindVertexRoutine(shader, 8).code)
    std::_Exit(3);
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS params = mvtest::WindowedParameters(24, 24);
  IDirect3DDevice9* device = nullptr;
  if (!d3d || d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device) != D3D_OK)
    std::_Exit(4);
  IDirect3DTexture9* texture = nullptr;
  IDirect3DPixelShader9* pixel = nullptr;
  const std::vector<DWORD> pixelWords(ps.begin(), ps.end());
  if (device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr) != D3D_OK ||
      device->CreatePixelShader(pixelWords.data(), &pixel) != D3D_OK)
    std::_Exit(5);
  const float constants[3][4] = {{0.5f, 1.5f, 2.0f, 1.0f}, {0.1f, 0.2f, 0.3f, 0.4f}, {0, 0, 0, 0}};
  device->SetPixelShaderConstantF(0, &constants[0][0], 3);
  device->SetTexture(0, texture);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  device->SetPixelShader(pixel);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  struct Vertex {
    float x, y, z, rhw, u, v;
  };
  const Vertex quad[] = {{0, 0, 0.5f, 1, 0, 0}, {24, 0, 0.5f, 1, 1, 0}, {0, 24, 0.5f, 1, 0, 1}, {24, 24, 0.5f, 1, 1, 1}};
  device->BeginScene();
  device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
  device->EndScene();
  pixel->Release();
  texture->Release();
  device->Release();
  d3d->Release();
  std::fflush(nullptr);
  std::_Exit(0);
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(VectorLevel, RoutinesHoldNoInstructionAboveTheLevel) {
  pt::Scope scope;
  if (!mvtest::JitBuilt(d3d9::PixelJitEnabled)) GTEST_SKIP() << "built without the code generator";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string folder = TestFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EXIT(CompileRoutinesInto(folder + "/routines"), ::testing::ExitedWithCode(0), "");
  const d3d9::VectorLevel level = ExpectedLevel();
  Decoder decoder;
  ASSERT_TRUE(decoder.Ready());
  Census census;
  unsigned entries = 0;
  std::error_code ignored;
  for (const auto& e : fs::directory_iterator(folder + "/routines", ignored)) {
    const std::string entry = ReadFile(e.path());
    // An entry: a 32-byte header (its fingerprint's size at 12), the fingerprint, the object.
    uint32_t print = 0;
    ASSERT_GE(entry.size(), 32u);
    std::memcpy(&print, entry.data() + 12, sizeof print);
    ASSERT_LE(32u + print, entry.size());
    const std::string fingerprint = entry.substr(32, print);
    EXPECT_EQ(0u, fingerprint.rfind(std::string("vectors ") + d3d9::VectorLevelName(level) + "\n", 0))
        << fingerprint.substr(0, 40);
    decoder.Count(entry.substr(32 + print), level, &census);
    ++entries;
  }
  fs::remove_all(folder, ignored);
  ::unsetenv("MV_VECTOR_LEVEL_TEST_FOLDER");
  EXPECT_GE(entries, 2u);  // the vertex shader's and the pixel shader's at least
  EXPECT_EQ(0u, census.undecoded);
  EXPECT_GT(census.at[0] + census.at[1] + census.at[2], 100u);
  EXPECT_EQ("", census.firstAbove) << "code made for " << d3d9::VectorLevelName(level);
  // And the level reaches the code: it uses what the level adds.
  if (level > d3d9::kVectorsSse) {
    EXPECT_GT(census.at[level], 0u) << d3d9::VectorLevelName(level);
  }
}

}  // namespace
#endif
