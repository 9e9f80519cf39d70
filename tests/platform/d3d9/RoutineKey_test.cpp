// The pixel routine's cache key against the structs it is written from, field by field: a
// member the key forgets makes two states share one routine (kept across runs by the disk
// cache). Each member of the draw's key and of the program's ops is changed in turn and the
// key must change; the structs' sizes next to the tables fail the build when a member is
// added without a row.
#ifdef MV_D3D9_JIT_BUILT
// The generator's header brings LLVM's, whose link-time check of its build options would
// need LLVM's library; the test uses none of LLVM's code.
#define LLVM_DISABLE_ABI_BREAKING_CHECKS_ENFORCING 1
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/d3d9/ShaderInterpreter.h"
#include "platform/d3d9/ShaderInterpreterInternal.h"
#include "platform/d3d9/jit/PixelGenerator.h"
#include "tools/shasm/Assembler.h"

namespace {

namespace d3d9 = platform::d3d9;

// A member added to one of the key's structs needs a row in the tables below, then its name
// here: each struct's members as a structured binding, which fails to compile when their
// number changes (padding a new member takes included); and its size.
[[maybe_unused]] void KeyStructMembers(d3d9::DrawKey& k, d3d9::ShaderInterpreterOp& op) {
  [[maybe_unused]] auto& [constantCount, projected, stages, output, lanes, split, plainLerp, fixedStages, fixed,
                          specularAdd] = k;
  [[maybe_unused]] auto& [kind, mip, opaque, magLinear, minLinear, addressU, addressV, pow2U, pow2V,
                          pairU] = k.stages[0];
  [[maybe_unused]] auto& [write, opaque1, blend, color, alpha, writeMask, alphaFunc, depth, span] = k.output;
  [[maybe_unused]] auto& [src, dst, blendOp] = k.output.color;
  [[maybe_unused]] auto& [term, alpha1, invert] = k.output.color.src;
  [[maybe_unused]] auto& [format, early, zTest, zWrite, stencil, twoSided, zFunc, side] = k.output.depth;
  [[maybe_unused]] auto& [func, fail, zfail, pass] = k.output.depth.side[0];
  [[maybe_unused]] auto& [colorOp, colorArg, alphaOp, alphaArg, result, sample, projectDivide] = k.fixed[0];
  [[maybe_unused]] auto& [opcode, control, pairNext, texture, mask, saturate, scale, range, dst1, regIndex, stage,
                          kind1, pad, srcCount, sources] = op;
  [[maybe_unused]] auto& [file, modifier, relative, clampConst, identity, index, swizzle] = op.src[0];
}
static_assert(sizeof(d3d9::DrawKey) == 772, "DrawKey changed: give its new member a row in DrawKeyRows");
static_assert(sizeof(d3d9::StageKey) == 20, "StageKey changed: give its new member a row in DrawKeyRows");
static_assert(sizeof(d3d9::JitOutput) == 76, "JitOutput changed: give its new member a row in DrawKeyRows");
static_assert(sizeof(d3d9::BlendForm) == 7, "BlendForm changed: give its new member a row in DrawKeyRows");
static_assert(sizeof(d3d9::BlendFactorForm) == 3, "BlendFactorForm changed: give its new member a row");
static_assert(sizeof(d3d9::JitDepthState) == 44, "JitDepthState changed: give its new member a row");
static_assert(sizeof(d3d9::JitDepthState::Side) == 16, "JitDepthState::Side changed: give its new member a row");
static_assert(sizeof(d3d9::JitStage) == 44, "JitStage changed: give its new member a row in DrawKeyRows");
static_assert(sizeof(d3d9::ShaderInterpreterOp) == 60, "ShaderInterpreterOp changed: give its new member a row");
static_assert(sizeof(d3d9::ShaderOperand) == 12, "ShaderOperand changed: give its new member a row in OpRows");

// A value other than `v`'s.
template <typename T>
void KeyBump(T& v) {
  if constexpr (std::is_same_v<T, bool>)
    v = !v;
  else
    v = T(v + 1);
}

template <typename S>
struct KeyRow {
  std::string name;
  std::function<void(S&)> change;
};


// Every member of the draw's key, nested ones included: the stages for every sampler, the
// fixed stages for every stage the key counts.
std::vector<KeyRow<d3d9::DrawKey>> DrawKeyRows() {
  using K = d3d9::DrawKey;
  std::vector<KeyRow<K>> rows;
  std::string at;  // the index the row's member is at
#define MV_KEY_ROW(member) rows.push_back({#member + at, [=](K& k) { KeyBump(k.member); }})
  MV_KEY_ROW(constantCount);
  MV_KEY_ROW(projected);
  for (unsigned i = 0; i < d3d9::kPixelSamplers; ++i) {
    at = ", i = " + std::to_string(i);
    MV_KEY_ROW(stages[i].kind);
    MV_KEY_ROW(stages[i].mip);
    MV_KEY_ROW(stages[i].opaque);
    MV_KEY_ROW(stages[i].magLinear);
    MV_KEY_ROW(stages[i].minLinear);
    MV_KEY_ROW(stages[i].addressU);
    MV_KEY_ROW(stages[i].addressV);
    MV_KEY_ROW(stages[i].pow2U);
    MV_KEY_ROW(stages[i].pow2V);
    MV_KEY_ROW(stages[i].pairU);
  }
  at.clear();
  MV_KEY_ROW(output.write);
  MV_KEY_ROW(output.opaque);
  MV_KEY_ROW(output.blend);
  for (int a = 0; a < 2; ++a) {
    // The colour channels' blend, then alpha's.
    auto form = [a](K& k) -> d3d9::BlendForm& { return a ? k.output.alpha : k.output.color; };
    const std::string name = a ? "output.alpha." : "output.color.";
#define MV_BLEND_ROW(member) rows.push_back({name + #member, [=](K& k) { KeyBump(form(k).member); }})
    MV_BLEND_ROW(src.term);
    MV_BLEND_ROW(src.alpha);
    MV_BLEND_ROW(src.invert);
    MV_BLEND_ROW(dst.term);
    MV_BLEND_ROW(dst.alpha);
    MV_BLEND_ROW(dst.invert);
    MV_BLEND_ROW(op);
#undef MV_BLEND_ROW
  }
  MV_KEY_ROW(output.writeMask);
  MV_KEY_ROW(output.alphaFunc);
  MV_KEY_ROW(output.depth.format);
  MV_KEY_ROW(output.depth.early);
  MV_KEY_ROW(output.depth.zTest);
  MV_KEY_ROW(output.depth.zWrite);
  MV_KEY_ROW(output.depth.stencil);
  MV_KEY_ROW(output.depth.twoSided);
  MV_KEY_ROW(output.depth.zFunc);
  for (int i = 0; i < 2; ++i) {
    at = ", i = " + std::to_string(i);
    MV_KEY_ROW(output.depth.side[i].func);
    MV_KEY_ROW(output.depth.side[i].fail);
    MV_KEY_ROW(output.depth.side[i].zfail);
    MV_KEY_ROW(output.depth.side[i].pass);
  }
  at.clear();
  MV_KEY_ROW(output.span);
  MV_KEY_ROW(lanes);
  MV_KEY_ROW(split);
  MV_KEY_ROW(plainLerp);
  MV_KEY_ROW(fixedStages);
  for (unsigned i = 0; i < d3d9::kMaxTextureStages; ++i) {
    at = ", i = " + std::to_string(i);
    MV_KEY_ROW(fixed[i].colorOp);
    MV_KEY_ROW(fixed[i].alphaOp);
    for (int a = 0; a < 3; ++a) {
      at = ", i = " + std::to_string(i) + ", a = " + std::to_string(a);
      MV_KEY_ROW(fixed[i].colorArg[a]);
      MV_KEY_ROW(fixed[i].alphaArg[a]);
    }
    MV_KEY_ROW(fixed[i].result);
    MV_KEY_ROW(fixed[i].sample);
    MV_KEY_ROW(fixed[i].projectDivide);
  }
  at.clear();
  MV_KEY_ROW(specularAdd);
#undef MV_KEY_ROW
  return rows;
}

// Every member of an op with three sources, and of each source.
std::vector<KeyRow<d3d9::ShaderInterpreterOp>> OpRows() {
  using O = d3d9::ShaderInterpreterOp;
  std::vector<KeyRow<O>> rows;
  std::string at;  // the index the row's member is at
#define MV_KEY_ROW(member) rows.push_back({#member + at, [=](O& o) { KeyBump(o.member); }})
  MV_KEY_ROW(opcode);
  MV_KEY_ROW(control);
  MV_KEY_ROW(pairNext);
  MV_KEY_ROW(texture);
  MV_KEY_ROW(mask);
  MV_KEY_ROW(saturate);
  MV_KEY_ROW(scale);
  MV_KEY_ROW(range);
  MV_KEY_ROW(dst);
  MV_KEY_ROW(regIndex);
  MV_KEY_ROW(stage);
  MV_KEY_ROW(kind);
  MV_KEY_ROW(pad);
  rows.push_back({"srcCount", [](O& o) { o.srcCount = 2; }});
  for (int s = 0; s < 3; ++s) {
    at = ", s = " + std::to_string(s);
    MV_KEY_ROW(src[s].file);
    MV_KEY_ROW(src[s].modifier);
    MV_KEY_ROW(src[s].relative);
    MV_KEY_ROW(src[s].clampConst);
    MV_KEY_ROW(src[s].identity);
    MV_KEY_ROW(src[s].index);
    for (int c = 0; c < 4; ++c) {
      at = ", s = " + std::to_string(s) + ", c = " + std::to_string(c);
      MV_KEY_ROW(src[s].swizzle[c]);
    }
  }
#undef MV_KEY_ROW
  return rows;
}

// A draw whose every member reaches the key: every fixed stage counted.
void FillDrawKey(d3d9::DrawKey* k) {
  k->constantCount = 4;
  k->fixedStages = int(d3d9::kMaxTextureStages);
  k->output.write = true;
  k->output.depth.format = d3d9::kJitD24S8;
}

d3d9::CompiledShader ShaderOfMad() {
  std::vector<uint32_t> tokens;
  std::string error;
  EXPECT_TRUE(shasm::Assemble("ps_2_0\ndcl t0\ndcl v0\nmad r0, t0, c0, v0\nmov oC0, r0\n", &tokens, &error)) << error;
  d3d9::CompiledShader shader;
  EXPECT_TRUE(shader.CompileTokens(reinterpret_cast<const DWORD*>(tokens.data()), tokens.size(), &error)) << error;
  return shader;
}

// The ops a test changes in place (the shader is the test's own, not const).
std::vector<d3d9::ShaderInterpreterOp>& OpsOf(d3d9::CompiledShader& shader) {
  return const_cast<std::vector<d3d9::ShaderInterpreterOp>&>(shader.Ops());
}

TEST(RoutineKey, EveryMemberOfTheDrawsKeyChangesTheKey) {
  const d3d9::CompiledShader shader = ShaderOfMad();
  d3d9::DrawKey base;
  FillDrawKey(&base);
  const std::string before = d3d9::RoutineKey(shader, base);
  for (const KeyRow<d3d9::DrawKey>& row : DrawKeyRows()) {
    SCOPED_TRACE(row.name);
    d3d9::DrawKey changed = base;
    row.change(changed);
    EXPECT_TRUE(before != d3d9::RoutineKey(shader, changed)) << "the key is the same";
  }
}

TEST(RoutineKey, EveryMemberOfTheProgramsOpsChangesTheKey) {
  d3d9::CompiledShader shader = ShaderOfMad();
  d3d9::DrawKey draw;
  FillDrawKey(&draw);
  const std::string before = d3d9::RoutineKey(shader, draw);
  std::vector<d3d9::ShaderInterpreterOp>& ops = OpsOf(shader);
  ASSERT_FALSE(ops.empty());
  ASSERT_EQ(3, ops[0].srcCount);
  const d3d9::ShaderInterpreterOp original = ops[0];
  for (const KeyRow<d3d9::ShaderInterpreterOp>& row : OpRows()) {
    SCOPED_TRACE(row.name);
    ops[0] = original;
    row.change(ops[0]);
    EXPECT_TRUE(before != d3d9::RoutineKey(shader, draw)) << "the key is the same";
  }
  ops[0] = original;
  EXPECT_TRUE(before == d3d9::RoutineKey(shader, draw));
}

// Equal states give one key whatever their padding holds (a key reading padding would
// compile and store one state many times); members the key does not count (the fixed
// stages past fixedStages, the sources past srcCount) leave it as it is.
TEST(RoutineKey, EqualStatesGiveOneKey) {
  d3d9::CompiledShader shader = ShaderOfMad();
  alignas(d3d9::DrawKey) unsigned char zeros[sizeof(d3d9::DrawKey)], noise[sizeof(d3d9::DrawKey)];
  std::memset(zeros, 0, sizeof zeros);
  std::memset(noise, 0xA5, sizeof noise);
  d3d9::DrawKey* a = new (zeros) d3d9::DrawKey;
  d3d9::DrawKey* b = new (noise) d3d9::DrawKey;
  FillDrawKey(a);
  FillDrawKey(b);
  const std::string key = d3d9::RoutineKey(shader, *a);
  EXPECT_TRUE(key == d3d9::RoutineKey(shader, *b)) << "padding reached the key";

  d3d9::DrawKey fewer = *a;
  fewer.fixedStages = 2;
  const std::string fewerKey = d3d9::RoutineKey(shader, fewer);
  fewer.fixed[2].colorOp += 1;
  fewer.fixed[d3d9::kMaxTextureStages - 1].sample = true;
  EXPECT_TRUE(fewerKey == d3d9::RoutineKey(shader, fewer)) << "an uncounted fixed stage reached the key";

  std::vector<d3d9::ShaderInterpreterOp>& ops = OpsOf(shader);
  ASSERT_GT(ops.size(), 1u);  // the mov: one source
  ASSERT_EQ(1, ops[1].srcCount);
  ops[1].src[2].index += 7;
  EXPECT_TRUE(key == d3d9::RoutineKey(shader, *a)) << "a source past srcCount reached the key";
  a->~DrawKey();
  b->~DrawKey();
}

}  // namespace
#endif  // MV_D3D9_JIT_BUILT
