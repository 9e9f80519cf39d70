// The built-in shaders: every source assembles, validates as the device will validate it,
// declares the inputs of the built-in shader table and feeds its pixel shader what it reads.
// The file tests a set, the 42 assembly sources of engine/core/shaders, and not one C++
// source: the folder holds no code of its own, and what can go wrong (a source that no longer
// assembles, a stray or missing file, a stale generated header) is a property of the folder as
// a whole, so it is named after the set.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/shaders/blur20_psh.h"
#include "engine/core/shaders/diffuse_vsh.h"
#include "platform/d3d9/ShaderBytecode.h"
#include "tools/shasm/Assembler.h"

namespace {

using namespace platform::d3d9;

enum Usage { P = 0, N = 3, T = 5, Tan = 6, Bin = 7, C = 10 };
struct Input {
  int usage;
  int index;
};
struct Builtin {
  const char* vertex;
  const char* pixel;  // "" when none
  std::vector<Input> inputs;
  unsigned texcoordsOut;  // oT# written, bit per register
  unsigned coloursOut;    // oD# written
  unsigned stagesSampled; // pixel shader texture stages sampled
};

const std::vector<Input> kPN = {{P, 0}, {N, 0}};
const std::vector<Input> kPNT = {{P, 0}, {N, 0}, {T, 0}};
const std::vector<Input> kPCT = {{P, 0}, {C, 0}, {T, 0}};
const std::vector<Input> kBump = {{P, 0}, {N, 0}, {T, 0}, {Tan, 0}, {Bin, 0}};

// The built-in shader table in its order.
const Builtin kBuiltins[] = {
    {"amb_diffuse_1_light.vsh", "", kPNT, 0x1, 0x1, 0},
    {"blur20.vsh", "blur20.psh", kPCT, 0xFF, 0x1, 0x1},
    {"envmap.vsh", "envmap.psh", kPNT, 0x7, 0x1, 0x1},
    {"shadowvolume.vsh", "", kPN, 0, 0x1, 0},
    {"envmap_diffuse_specular.vsh", "", kPNT, 0x3, 0x3, 0},
    {"ambient.vsh", "ambient.psh", {{P, 0}}, 0, 0x1, 0},
    {"amb_diffuse_5_lights.vsh", "", kPNT, 0x1, 0x1, 0},
    {"amb_diffuse_5_lights_no_tex.vsh", "", kPN, 0, 0x1, 0},
    {"amb_diffuse_3_lights.vsh", "", kPNT, 0x1, 0x1, 0},
    {"diffuse.vsh", "diffuse.psh", kPNT, 0x7, 0x1, 0x1},
    {"glare.vsh", "glare.psh", kPCT, 0xF, 0x1, 0xF},
    {"amb_diffuse_3_lights_no_tex.vsh", "", kPN, 0, 0x1, 0},
    {"bump_diffuse.vsh", "bump_diffuse.psh", kBump, 0x7, 0, 0x7},
    {"amb_diffuse_4_lights_no_tex.vsh", "", kPN, 0, 0x1, 0},
    {"amb_diffuse_2_lights.vsh", "", kPNT, 0x1, 0x1, 0},
    {"specular.vsh", "", kPN, 0, 0x3, 0},
    {"fake_bump_env_diffuse.vsh", "fake_bump_env_diffuse.psh", kBump, 0xF, 0x1, 0xF},
    {"bump_diffuse_specular.vsh", "bump_diffuse_specular.psh", kBump, 0xF, 0, 0xF},
    {"amb_diffuse_2_lights_no_tex.vsh", "", kPN, 0, 0x1, 0},
    {"bump_env.vsh", "bump_env.psh", {{P, 0}, {N, 0}, {T, 0}, {T, 1}, {T, 2}, {T, 3}}, 0xF, 0, 0x9},
    {"amb_diffuse_4_lights.vsh", "", kPNT, 0x1, 0x1, 0},
    {"bump_specular.vsh", "bump_specular.psh", kBump, 0x7, 0, 0x1},
    {"bump.vsh", "bump.psh", kBump, 0x3, 0, 0x3},
    {"envmap_specular.vsh", "envmap_specular.psh", kPNT, 0xF, 0, 0x1},
    {"amb_diffuse_1_light_no_tex.vsh", "", kPN, 0, 0x1, 0},
    {"envmap_diffuse.vsh", "envmap_diffuse.psh", kPNT, 0xF, 0x1, 0x3},
    {"blur.vsh", "blur.psh", kPCT, 0xF, 0x1, 0xF},
    {"diffuse_specular.vsh", "", kPNT, 0x1, 0x3, 0},
};
static_assert(sizeof(kBuiltins) / sizeof(kBuiltins[0]) == 28, "28 built-in vertex shaders");

const std::string kDir = std::string(MV_SOURCE_DIR) + "/engine/core/shaders/";

// The sources of the highlight shaders are named "shiny" where the registry says "specular".
std::string SourceName(std::string name) {
  const std::string from = "specular";
  const size_t at = name.find(from);
  if (at != std::string::npos) name.replace(at, from.size(), "shiny");
  return name;
}

bool Load(const std::string& name, ShaderProgram* program, std::vector<uint32_t>* tokens = nullptr) {
  std::ifstream in(kDir + SourceName(name));
  if (!in) {
    ADD_FAILURE() << "missing " << name;
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::vector<uint32_t> words;
  std::string error;
  if (!shasm::Assemble(text.str(), &words, &error)) {
    ADD_FAILURE() << name << ": " << error;
    return false;
  }
  const bool vs = name.size() > 4 && name.compare(name.size() - 4, 4, ".vsh") == 0;
  size_t length = 0;
  if (!ValidateShaderBytecode(words.data(), vs, words.size(), &length, &error) || length != words.size()) {
    ADD_FAILURE() << name << ": " << error;
    return false;
  }
  if (!DecodeShaderBytecode(words.data(), words.size(), program, nullptr, &error)) {
    ADD_FAILURE() << name << ": " << error;
    return false;
  }
  if (tokens) *tokens = words;
  return true;
}

// Registers of one type written (destinations) by a program, as bits.
unsigned Written(const ShaderProgram& p, BYTE type) {
  unsigned bits = 0;
  for (const ShaderInstruction& ins : p.instructions)
    if (ins.info->dstCount && ins.info->opClass == kOpClassArith && ins.dst.type == type) bits |= 1u << ins.dst.index;
  return bits;
}

TEST(BuiltinShaders, AssembleValidateAndDeclareTheirInputs) {
  int pixelShaders = 0;
  for (const Builtin& b : kBuiltins) {
    SCOPED_TRACE(b.vertex);
    ShaderProgram vs;
    if (!Load(b.vertex, &vs)) continue;
    EXPECT_EQ(0xfffe0101u, vs.version);
    std::vector<std::pair<int, int>> declared, expected;
    for (const ShaderInstruction& ins : vs.instructions)
      if (ins.info->opcode == kOpDcl) declared.push_back({ins.usage, ins.usageIndex});
    for (const Input& in : b.inputs) expected.push_back({in.usage, in.index});
    std::sort(declared.begin(), declared.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, declared);
    EXPECT_EQ(b.texcoordsOut, Written(vs, kShaderRegTexCrdOut));
    EXPECT_EQ(b.coloursOut, Written(vs, kShaderRegAttrOut));
    if (!*b.pixel) continue;
    ++pixelShaders;
    SCOPED_TRACE(b.pixel);
    ShaderProgram ps;
    if (!Load(b.pixel, &ps)) continue;
    const bool sm2 = std::string(b.pixel) == "blur20.psh";
    EXPECT_EQ(sm2 ? 0xffff0200u : 0xffff0101u, ps.version);
    // What the pixel shader reads, the vertex shader must write.
    unsigned coords = 0, colours = 0, sampled = 0;
    for (const ShaderInstruction& ins : ps.instructions) {
      const WORD op = ins.info->opcode;
      if (sm2) {
        if (op == kOpDcl && ins.dst.type == kShaderRegTexture) coords |= 1u << ins.dst.index;
        if (op == kOpDcl && ins.dst.type == kShaderRegInput) colours |= 1u << ins.dst.index;
        if (op == kOpTex) sampled |= 1u << ins.src[1].index;
        continue;
      }
      if (ins.info->opClass == kOpClassTexture) {
        coords |= 1u << ins.dst.index;
        if (op != kOpTexCoord && op != kOpTexM3x3Pad && op != kOpTexKill) sampled |= 1u << ins.dst.index;
      }
      for (int k = 0; k < ins.srcCount; ++k)
        if (ins.src[k].type == kShaderRegInput) colours |= 1u << ins.src[k].index;
    }
    EXPECT_EQ(coords, coords & b.texcoordsOut) << "texture coordinates read but not written";
    EXPECT_EQ(colours, colours & b.coloursOut) << "colours read but not written";
    EXPECT_EQ(b.stagesSampled, sampled);
  }
  EXPECT_EQ(14, pixelShaders);
}

TEST(BuiltinShaders, TheFolderHoldsExactlyTheTable) {
  std::set<std::string> expected, found;
  for (const Builtin& b : kBuiltins) {
    expected.insert(SourceName(b.vertex));
    if (*b.pixel) expected.insert(SourceName(b.pixel));
  }
  EXPECT_EQ(42u, expected.size());
  DIR* dir = opendir(kDir.c_str());
  ASSERT_NE(nullptr, dir);
  while (dirent* e = readdir(dir))
    if (e->d_name[0] != '.') found.insert(e->d_name);
  closedir(dir);
  EXPECT_EQ(expected, found);
}

// The build's generated headers hold what the assembler makes of the sources.
TEST(BuiltinShaders, GeneratedHeadersMatchTheSources) {
  ShaderProgram p;
  std::vector<uint32_t> tokens;
  ASSERT_TRUE(Load("diffuse.vsh", &p, &tokens));
  EXPECT_EQ(std::vector<uint32_t>(kShader_diffuse_vsh, kShader_diffuse_vsh + kShader_diffuse_vsh_length), tokens);
  EXPECT_EQ(kShader_diffuse_vsh_length * 4, kShader_diffuse_vsh_bytes);
  ASSERT_TRUE(Load("blur20.psh", &p, &tokens));
  EXPECT_EQ(std::vector<uint32_t>(kShader_blur20_psh, kShader_blur20_psh + kShader_blur20_psh_length), tokens);
}

}  // namespace
