// The opcode table against both runners of a program: one short program per instruction
// and modifier of ps_1_1 to ps_2_0 and vs_1_1, run compiled and interpreted, must give the
// same bytes (pixels) or bits (vertex outputs); every row must be in some program of each of
// its profiles, and the generators refuse exactly the programs holding a row the table leaves
// to the interpreter.
#include <gtest/gtest.h>

#include <d3d9.h>

#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/d3d9/PixelJit.h"
#include "platform/d3d9/ShaderBytecode.h"
#include "platform/d3d9/ShaderInterpreter.h"
#include "platform/d3d9/VertexJit.h"
#include "platform/testing/D3D9Testing.h"
#include "platform/testing/Testing.h"
#include "tests/support/DeviceFixture.h"
#include "tests/support/JitPaths.h"
#include "tools/shasm/Assembler.h"

namespace {

namespace pt = platform::testing;
namespace d3d9 = platform::d3d9;

// A failed assembly is recorded but does not stop the caller, because gtest's ASSERT macros cannot
// be used in a function that returns a value. Callers must therefore cope with whatever tokens
// come back, and AddRows returns early on an empty list. The copy at the end is there because
// uint32_t and DWORD are distinct types on Windows, so one vector cannot stand in for the other.
std::vector<DWORD> AssembleProgram(const std::string& source) {
  std::vector<uint32_t> tokens;
  std::string error;
  EXPECT_TRUE(shasm::Assemble(source, &tokens, &error)) << error << "\n" << source;
  return std::vector<DWORD>(tokens.begin(), tokens.end());
}

// The rows a program uses, with its profile.
void AddRows(const std::vector<DWORD>& tokens, std::set<std::pair<const d3d9::ShaderOpcodeInfo*, WORD>>* rows) {
  d3d9::ShaderProgram program;
  std::string error;
  // Tokens that are empty or do not decode add no rows, and the decoder's message is dropped. In
  // the coverage test such a program shows up as rows missing from the set; in HoldsInterpretedRow
  // it counts as holding none.
  if (tokens.empty() || !d3d9::DecodeShaderBytecode(tokens.data(), tokens.size(), &program, nullptr, &error)) return;
  const WORD profile = d3d9::ShaderProfileOf(program.version);
  // The key is the address of the table row, not its opcode, so ins.info has to point into the
  // same table that ShaderOpcodeRows returns, or the lookup in the coverage test finds nothing.
  // One row used in two profiles gives two entries; used twice in one program it gives one.
  for (const d3d9::ShaderInstruction& ins : program.instructions) rows->insert({ins.info, profile});
}

// Whether the program holds a row the table leaves to the interpreter (nop leaves no op).
bool HoldsInterpretedRow(const std::vector<DWORD>& tokens) {
  std::set<std::pair<const d3d9::ShaderOpcodeInfo*, WORD>> rows;
  AddRows(tokens, &rows);
  // Rows of any class other than arithmetic and texture are passed over, so they never make a
  // program count as one the generator should refuse. One matching row is enough.
  for (const auto& row : rows)
    if ((row.first->opClass == d3d9::kOpClassArith || row.first->opClass == d3d9::kOpClassTexture) &&
        row.first->opcode != d3d9::kOpNop && row.first->codegen == d3d9::kShaderInterpreted)
      return true;
  return false;
}

// ps_1_1 to ps_1_3: every texture instruction, the arithmetic, the source modifiers (-,
// _bias, _bx2, 1-), the result modifiers and shifts, masks and co-issue.
const char* const kPs1xBodies[] = {
    "tex t0\ntex t1\nmov r0, t0\nadd r0.rgb, r0, t1\n+mul r0.a, t0.a, v0.a",
    "tex t0\ntexbem t1, t0\nmul r0, t1, v0",
    "tex t0\ntexbeml t1, t0_bx2\nmov r0, t1",
    "tex t0\ntexreg2ar t1, t0\ntexreg2gb t2, t0\nadd r0, t1, t2",
    "texcoord t0\ntexm3x2pad t1, t0\ntexm3x2tex t2, t0\nmov r0, t2",
    "tex t0\ntexm3x3pad t1, t0_bx2\ntexm3x3pad t2, t0_bx2\ntexm3x3tex t3, t0_bx2\nmov r0, t3",
    "tex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3spec t3, t0, c0\nmov r0, t3",
    "tex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3vspec t3, t0\nmov r0, t3",
    "texcoord t0\ntexkill t1\nmov r0, t0",
    "def c7, 0.25, -0.5, 1.5, 0.75\nmov r1, c0\nadd_sat r1, v0, -r1\nsub_x2 r1.rgb, r1_bias, v1_bx2\n"
    "mad_x4 r0, 1-r1, v0, c7\nmul_d2 r0.rgb, r0, -v1_bx2\n+mov r0.a, -v0_bias",
    "dp3_sat r0, v0_bx2, v1_bx2\nlrp r0.rgb, v0, r0, c1\ncnd r0, r0.a, v0, v1\nnop",
};
// ps_1_2 and ps_1_3 only; ps_1_3 only.
const char* const kPs12Bodies[] = {
    "tex t0\ntexreg2rgb t1, t0\ndp4 r0, t1, c0\ncmp r0, r0, t1, v0",
    "tex t0\ntexdp3tex t1, t0\ntexdp3 t2, t0\nadd r0, t1, t2",
    "tex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3 t3, t0\nmov r0, t3",
};
// Like the two lists above, these bodies carry no version line; PixelPrograms puts it in front.
// The ps_1_4, ps_2_0 and vs_1_1 lists hold whole programs that begin with their own.
const char* const kPs13Bodies[] = {
    "tex t0\ntexm3x2pad t1, t0\ntexm3x2depth t2, t0\nmov r0, t2",
};
// ps_1_4: texld and texcrd with _dz and _dw, phases, texkill, texdepth, bem, the _x2
// source modifier and the wider shifts.
const char* const kPs14Programs[] = {
    "ps_1_4\ntexcrd r2.rgb, t2\ntexcrd r3.rgb, t3_dw.xyw\nphase\ntexld r0, t0\ntexld r1, r2_dz.xyz\n"
    "add r0, r0, r1\nmad r0.rgb, r2, r3, r0\ndp3 r0.a, r2, r3",
    "ps_1_4\ntexld r0, t0\ntexcrd r5.rgb, t1\nphase\ntexdepth r5\ntexkill t2\nmov r0, r0",
    "ps_1_4\ntexld r0, t0\ntexld r1, t1\nbem r2.rg, r0, r1\nphase\ntexld r3, r2\nmov r0, r3",
    "ps_1_4\ndef c7, 0.25, -0.5, 1.5, 0.75\ntexld r0, t0\ntexcrd r1.rgb, t1\nmul_x8 r2, r0, c0\n"
    "mad_d8 r3, r0_x2, -r1_x2, c7\nadd_d4 r4, r2, r3\ncmp r0, r4, r0, c1\ncnd r0.rgb, r3, r1, r0\n"
    "+lrp_sat r0.a, v0, r0, c2\ndp4 r1, r0, c3\nsub r0, r0, r1_bx2\nnop",
};
// ps_2_0: texld, texldp, texldb, texkill, every arithmetic instruction, the colour and
// depth outputs, swizzles and _sat.
const char* const kPs20Programs[] = {
    "ps_2_0\ndcl t0\ndcl t1\ndcl_2d s0\ndcl_2d s1\ndcl_2d s2\ntexld r0, t0, s0\ntexldp r1, t1, s1\n"
    "texldb r2, t0, s2\nadd r0, r0, r1\nadd r0, r0, r2\nmov oC0, r0",
    "ps_2_0\ndcl t0\ndcl_2d s0\ntexkill t0\ntexld r0, t0, s0\nmov oC0, r0",
    "ps_2_0\ndcl t0\ndcl v0\nrcp r0.x, t0.x\nrsq r0.y, t0.y\nexp r0.z, t0.z\nlog r0.w, t0.w\nfrc r1, t0\n"
    "min r2, r0, r1\nmax r3, r0, -r1\nmul r0, r2, r3\nmov_sat oC0, r0",
    "ps_2_0\ndcl t0\nm4x4 r0, t0, c0\nm4x3 r1.xyz, t0, c4\nm3x4 r2, t0, c0\nm3x3 r3.xyz, t0, c4\n"
    "m3x2 r4.xy, t0, c0\nadd r0, r0, r1\nadd r0, r0, r2\nadd r0, r0, r3\nadd r0, r0, r4\nmov oC0, r0",
    "ps_2_0\ndcl t0\ndcl t1\npow r0, t0.x, t1.y\ncrs r1.xyz, t0, t1\nabs r2, t0\nnrm r3, t1\n"
    "sincos r4.xy, t0.x, c10, c11\nadd r0, r0, r1\nadd r0, r0, r2\nadd r0, r0, r3\nadd r0, r0, r4\nmov oC0, r0",
    "ps_2_0\ndcl t0\ndcl t1\ndp2add r0, t0, t1, c0.x\ncmp r1, t0, t1, c1\nlrp r2, t0, t1, c2\ndp3 r3, t0, t1\n"
    "dp4 r4, t0, c3\nmad r5, r0, r1, r2\nsub r5, r5, -r3.yzxw\nadd r5, r5, r4\nmov oC0, r5\nmov_sat oDepth, r3.x\nnop",
};
// vs_1_1: every instruction of the profile.
const char* const kVs11Programs[] = {
    "vs_1_1\ndcl_position v0\ndcl_normal v1\nmov r1, v1\nmov oPos, v0\nadd oT0, v0, -r1\nsub oT1, r1.yzwx, c3\n"
    "mul oT2.xz, v0, c4.w\nmad oT3, v0, r1, c5\nmin oT4, v0, r1\nmax oT5, v0, -r1\nslt oT6, v0, r1\n"
    "sge oT7, r1, v0\nnop",
    "vs_1_1\ndcl_position v0\ndcl_normal v1\nmov r1, v1\nmov oPos, v0\ndp3 oT0, v0, r1\ndp4 oT1, v0, c7\n"
    "rcp oT2, v0.x\nrsq oT3, v1.y\nexp oT4, v0.x\nlog oT5, v1.z\nexpp oT6, v0.y\nlogp oT7, v1.x",
    "vs_1_1\ndcl_position v0\ndcl_normal v1\nmov r1, v1\nlit oT0, v0\ndst oT1, v0, r1\nfrc oT2, v1\n"
    "m4x4 oPos, v0, c0\nm4x3 oT3.xyz, v1, c4\nm3x4 oT4, v0, c8\nm3x3 oT5.xyz, v1, c12\nm3x2 oT6.xy, v0, c16\n"
    "mov oD0, v0\nmov oD1, v1\nmov oFog, v0.z\nmov oPts, v1.w",
};

// All the pixel programs, each ps_1_x body in every version that has it.
std::vector<std::string> PixelPrograms() {
  std::vector<std::string> programs;
  // The lists add up by version: ps_1_1 gets 11 bodies, ps_1_2 gets 11 + 3 = 14 and ps_1_3 gets 11
  // + 3 + 1 = 15. With the 4 programs of ps_1_4 and the 6 of ps_2_0 that makes 50 programs.
  for (const char* version : {"ps_1_1", "ps_1_2", "ps_1_3"}) {
    const std::string v = version;
    for (const char* body : kPs1xBodies) programs.push_back(v + "\n" + body + "\n");
    if (v != "ps_1_1")
      for (const char* body : kPs12Bodies) programs.push_back(v + "\n" + body + "\n");
    if (v == "ps_1_3")
      for (const char* body : kPs13Bodies) programs.push_back(v + "\n" + body + "\n");
  }
  for (const char* p : kPs14Programs) programs.push_back(std::string(p) + "\n");
  for (const char* p : kPs20Programs) programs.push_back(std::string(p) + "\n");
  return programs;
}

TEST(ShaderOpcodes, EveryRowIsInAProgramOfEachOfItsProfiles) {
  std::set<std::pair<const d3d9::ShaderOpcodeInfo*, WORD>> used;
  for (const std::string& p : PixelPrograms()) AddRows(AssembleProgram(p), &used);
  for (const char* p : kVs11Programs) AddRows(AssembleProgram(std::string(p) + "\n"), &used);
  size_t count = 0;
  const d3d9::ShaderOpcodeInfo* rows = d3d9::ShaderOpcodeRows(&count);
  // An empty or badly shortened table would let the loop below pass without checking anything, so
  // a minimum size is required first.
  ASSERT_GT(count, 60u);
  for (size_t i = 0; i < count; ++i) {
    const d3d9::ShaderOpcodeInfo& row = rows[i];
    if (row.opClass != d3d9::kOpClassArith && row.opClass != d3d9::kOpClassTexture) continue;
    // Walks the profile mask one bit at a time, which matches the single profile stored with each
    // row by AddRows. The walk ends at kProfilePS20, so a profile given a higher bit would go
    // unchecked until this bound is raised. The cast is needed because the shift promotes a WORD
    // to int.
    for (WORD bit = 1; bit <= d3d9::kProfilePS20; bit = WORD(bit << 1))
      if (row.profiles & bit) {
        EXPECT_TRUE(used.count({&row, bit})) << row.mnemonic << " in profile bit " << bit;
      }
  }
}

class ShaderOpcodesDraw : public mvtest::DeviceFixture {
 protected:
  // A fatal failure while creating the device fails SetUp, and gtest then does not run the test
  // body, so the tests can use the device without checking it.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(CreateDevice(mvtest::WindowedParameters(24, 16))); }
};

// Each pixel program over seeded triangles, four bound textures (linear clamp, point wrap,
// mip-mapped linear, linear mirror), bump matrices and constants, with a depth test, so a
// program's depth output reaches the picture.
TEST_F(ShaderOpcodesDraw, EveryPixelProgramDrawsTheInterpretersBytes) {
  if (!mvtest::JitBuilt(d3d9::PixelJitEnabled)) GTEST_SKIP() << "built without the code generator";
  // The fixed seed makes a failure repeatable on the same standard library. Texels, constants and
  // vertices all draw from this one generator in turn, so an extra draw anywhere changes all the
  // data after it.
  std::mt19937 rng(11);
  std::vector<IDirect3DTexture9*> textures;
  // One row per stage: the filter for both magnifying and minifying, the mip filter, and the
  // address mode for both U and V.
  const DWORD filters[4][3] = {{D3DTEXF_LINEAR, D3DTEXF_NONE, D3DTADDRESS_CLAMP},
                               {D3DTEXF_POINT, D3DTEXF_NONE, D3DTADDRESS_WRAP},
                               {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTADDRESS_WRAP},
                               {D3DTEXF_LINEAR, D3DTEXF_NONE, D3DTADDRESS_MIRROR}};
  for (DWORD stage = 0; stage < 4; ++stage) {
    IDirect3DTexture9* t = nullptr;
    // Zero levels asks Direct3D for the whole mip chain, which for 16x16 is 16, 8, 4, 2 and 1,
    // five levels. Only stage 2 has a mip filter and gets it; the other stages have a single
    // level.
    const UINT levels = filters[stage][1] == D3DTEXF_NONE ? 1 : 0;
    ASSERT_EQ(D3D_OK, device->CreateTexture(16, 16, levels, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr));
    for (UINT level = 0; level < t->GetLevelCount(); ++level) {
      D3DSURFACE_DESC desc;
      D3DLOCKED_RECT r;
      t->GetLevelDesc(level, &desc);
      t->LockRect(level, &r, nullptr, 0);
      for (UINT y = 0; y < desc.Height; ++y)
        for (UINT x = 0; x < desc.Width; ++x) {
          // Each level is filled with its own noise rather than a reduced copy of the one above,
          // so sampling the wrong level or a neighbouring texel changes the result.
          const DWORD texel = DWORD(rng());
          // Rows are reached through Pitch, which may be larger than the 64 bytes that 16 texels
          // take.
          std::memcpy(static_cast<BYTE*>(r.pBits) + y * r.Pitch + x * 4, &texel, 4);
        }
      t->UnlockRect(level);
    }
    textures.push_back(t);
    device->SetTexture(stage, t);
    device->SetSamplerState(stage, D3DSAMP_MAGFILTER, filters[stage][0]);
    device->SetSamplerState(stage, D3DSAMP_MINFILTER, filters[stage][0]);
    device->SetSamplerState(stage, D3DSAMP_MIPFILTER, filters[stage][1]);
    device->SetSamplerState(stage, D3DSAMP_ADDRESSU, filters[stage][2]);
    device->SetSamplerState(stage, D3DSAMP_ADDRESSV, filters[stage][2]);
    const float bump[6] = {0.25f, -0.5f, 0.75f, 0.125f, 1.5f, -0.25f};
    const D3DTEXTURESTAGESTATETYPE keys[6] = {D3DTSS_BUMPENVMAT00, D3DTSS_BUMPENVMAT01, D3DTSS_BUMPENVMAT10,
                                              D3DTSS_BUMPENVMAT11, D3DTSS_BUMPENVLSCALE, D3DTSS_BUMPENVLOFFSET};
    for (int k = 0; k < 6; ++k) {
      DWORD v;
      // SetTextureStageState takes a DWORD, and these states expect the bits of a float in it; a
      // plain conversion would turn 0.25 into 0.
      std::memcpy(&v, &bump[k], 4);
      device->SetTextureStageState(stage, keys[k], v);
    }
  }
  float constants[16][4];
  for (auto& c : constants)
    for (float& v : c) v = std::uniform_real_distribution<float>(-1.5f, 1.5f)(rng);
  device->SetPixelShaderConstantF(0, &constants[0][0], 16);
  // The field order and sizes must follow the FVF set below: transformed position with rhw,
  // diffuse, specular, then four sets of four floats. The size of this struct is also the stride
  // passed to DrawPrimitiveUP.
  struct Vertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse, specular;
    float t[4][4];
  };
  std::vector<Vertex> vertices;
  // Positions reach 4 pixels past each edge of the 24x16 target, so triangles may be clipped.
  // Depth stays below the cleared 1.0, and texture coordinates run outside 0 to 1 so that clamp,
  // wrap and mirror give different texels.
  std::uniform_real_distribution<float> X(-4, 28), Y(-4, 20), Z(0, 1), W(0.25f, 3), T(-1.5f, 2.5f);
  // Twelve vertices make four triangles. The first six vertices have rhw 1, so two triangles
  // interpolate without perspective; the other two get a different rhw at each corner. Braced
  // initialisation evaluates left to right, which keeps the order of the random draws fixed.
  for (int i = 0; i < 12; ++i) {
    Vertex v{X(rng), Y(rng), Z(rng), i < 6 ? 1.0f : W(rng), DWORD(rng()), DWORD(rng()), {}};
    for (auto& set : v.t)
      for (float& c : set) c = T(rng);
    vertices.push_back(v);
  }
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX4 | D3DFVF_TEXCOORDSIZE4(0) |
                 D3DFVF_TEXCOORDSIZE4(1) | D3DFVF_TEXCOORDSIZE4(2) | D3DFVF_TEXCOORDSIZE4(3));
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  // Random corners wind either way, so culling would drop some of the triangles.
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_ZENABLE, TRUE);
  device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
  for (const std::string& source : PixelPrograms()) {
    SCOPED_TRACE(source);
    const std::vector<DWORD> tokens = AssembleProgram(source);
    // The refusal count keeps running from one program to the next, so it is read before the
    // shader is created and compared after drawing. A refusal at either point is then charged to
    // this program.
    const unsigned refusedBefore = d3d9::PixelJitStatistics().refused;
    IDirect3DPixelShader9* ps = nullptr;
    ASSERT_EQ(D3D_OK, device->CreatePixelShader(tokens.data(), &ps));
    device->SetPixelShader(ps);
    const double drawn = mvtest::SamePixelsCompiledAndNot(device, backBuffer, [&] {
      // Depth is cleared in every run of the callback. With D3DCMP_LESS, depth left by an earlier
      // run would reject the same triangles drawn again at equal depth.
      device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
      device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(vertices.size() / 3), vertices.data(), sizeof(Vertex));
    });
    // Two pictures in which nothing was drawn would agree as well, so agreement alone is not
    // accepted.
    EXPECT_GT(drawn, 0.0);
    // A refused routine leaves both pictures to the interpreter.
    EXPECT_EQ(HoldsInterpretedRow(tokens), d3d9::PixelJitStatistics().refused != refusedBefore)
        << "the generator refuses exactly the programs holding an interpreted row";
    device->SetPixelShader(nullptr);
    ps->Release();
  }
  // The stages are unbound before the test gives up its own references, so the device no longer
  // holds the textures when they are released.
  for (DWORD stage = 0; stage < 4; ++stage) device->SetTexture(stage, nullptr);
  for (IDirect3DTexture9* t : textures) t->Release();
}

// Each vertex program over seeded vertices (now and then a value at an instruction's edge)
// through the interpreter and its routine: the same bits in every output, a NaN matching any
// NaN (the optimiser may swap a commutative operation's operands, and with them which NaN
// passes on).
TEST(ShaderOpcodes, EveryVertexProgramRunsTheInterpretersBits) {
  if (!mvtest::JitBuilt(d3d9::VertexJitEnabled)) GTEST_SKIP() << "built without the code generator";
  std::mt19937 rng(5);
  const float edges[] = {0.0f, -0.0f, 1.0f, -1.0f, 1e30f, -1e-30f, 255.5f, 127.0f};
  // Two full batches. The size has to stay a multiple of kJitVertexLanes, because the compiled
  // routine is called below on whole batches with no handling of a remainder.
  std::vector<d3d9::ShaderVertexInput> in(size_t(2 * d3d9::kJitVertexLanes));
  // About one component in five takes one of the eight edge values, among them both zeros and a
  // very large and a very small magnitude; the rest lie between -3 and 3. The 8 in the index must
  // follow the length of edges.
  for (auto& v : in)
    for (auto& reg : v.v)
      for (float& c : reg) c = rng() % 5 == 0 ? edges[rng() % 8] : std::uniform_real_distribution<float>(-3, 3)(rng);
  float constants[256][4];
  for (auto& reg : constants)
    for (float& c : reg) c = std::uniform_real_distribution<float>(-3, 3)(rng);
  for (const char* source : kVs11Programs) {
    SCOPED_TRACE(source);
    const std::vector<DWORD> tokens = AssembleProgram(std::string(source) + "\n");
    d3d9::CompiledShader shader;
    std::string error;
    ASSERT_TRUE(shader.CompileTokens(tokens.data(), tokens.size(), &error)) << error;
    // The injected setting covers only the lookup and is cleared before any check on its result,
    // so a failed assertion cannot leave it in force for later tests.
    pt::Inject("d3d9:jit", "wait");
    const d3d9::JitVertexRoutine routine = d3d9::FindVertexRoutine(shader, 256).code;
    pt::ClearInjected();
    // A refused program must give no routine, and then there is nothing to compare, so the loop
    // goes on to the next program.
    if (HoldsInterpretedRow(tokens)) {
      EXPECT_EQ(nullptr, routine) << "a row the table leaves to the interpreter, compiled";
      continue;
    }
    ASSERT_NE(nullptr, routine);
    // Both arrays start out value-initialised alike, so an output register that neither runner
    // writes compares equal.
    std::vector<d3d9::ShaderVertexOutput> expect(in.size()), got(in.size());
    shader.RunVertices(in.data(), int(in.size()), constants, 256, expect.data());
    for (size_t base = 0; base < in.size(); base += d3d9::kJitVertexLanes)
      routine(in.data() + base, constants, got.data() + base);
    for (size_t v = 0; v < in.size(); ++v) {
      // The output struct is read as one flat run of floats starting at position. That holds only
      // while position is its first member and the rest is floats without padding; a member of
      // another kind would need its own comparison.
      const float* e = &expect[v].position[0];
      const float* g = &got[v].position[0];
      // Bytes are compared rather than values, so 0.0 and -0.0 count as different although ==
      // calls them equal. Each mismatch is reported without stopping, which shows every differing
      // float of a program in one run.
      for (size_t k = 0; k < sizeof(d3d9::ShaderVertexOutput) / 4; ++k)
        if (std::memcmp(e + k, g + k, 4) != 0 && !(std::isnan(e[k]) && std::isnan(g[k])))
          ADD_FAILURE() << "vertex " << v << " float " << k << ": interpreted " << e[k] << ", compiled " << g[k];
    }
  }
}

}  // namespace
