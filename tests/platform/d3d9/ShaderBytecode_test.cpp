// Decoding and validation of shader bytecode: what the device accepts on shader creation
// and the instruction lists the interpreter reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/d3d9/ShaderBytecode.h"

namespace {

using namespace platform::d3d9;

// vs_1_1: dcl_position v0; dcl_normal v1; dp3 r0.w, v1, c[a0.x + 2] ... kept short:
// dcl_position v0 / mov oPos, v0 / mul oD0, v1, c19.
const std::vector<DWORD> kVertex = {0xfffe0101, 0x0000001f, 0x80000000, 0x900f0000, 0x0000001f,
                                    0x80000003, 0x900f0001, 0x00000001, 0xc00f0000, 0x90e40000,
                                    0x00000005, 0xd00f0000, 0x90e40001, 0xa0e40013, 0x0000ffff};
// ps_2_0: dcl t0.xy / dcl_2d s0 / texld r0, t0, s0 / mov oC0, r0.
const std::vector<DWORD> kPixel = {0xffff0200, 0x0200001f, 0x80000000, 0xb0030000, 0x0200001f,
                                   0x90000000, 0xa00f0800, 0x03000042, 0x800f0000, 0xb0e40000,
                                   0xa0e40800, 0x02000001, 0x800f0800, 0x80e40000, 0x0000ffff};
// ps_1_1: tex t0 / mul_x2_sat r0.rgb, t0_bx2, -v0 / +mov r0.a, 1-c1.a.
const std::vector<DWORD> kPixel11 = {0xffff0101, 0x00000042, 0xb00f0000, 0x00000005, 0x81170000,
                                     0xb4e40000, 0x91e40000, 0x40000001, 0x80080000, 0xa6ff0001,
                                     0x0000ffff};

// A max of 0 stands for the whole vector, so a bound of 0 can't reach the validator through this
// helper; the tests that need one call it directly. The length result is dropped, and why is
// overwritten on success as well, with whatever the validator left in error.
bool Valid(const std::vector<DWORD>& t, bool vs, std::string* why = nullptr, size_t max = 0) {
  std::string error;
  const bool ok = ValidateShaderBytecode(t.data(), vs, max ? max : t.size(), nullptr, &error);
  if (why) *why = error;
  return ok;
}

TEST(ShaderBytecode, AcceptsWellFormedShadersAndReportsTheirLength) {
  size_t length = 0;
  std::string error;
  // The reported length counts the version word and the end token: 1 + 3 + 3 + 3 + 4 + 1 = 15 for
  // kVertex.
  EXPECT_TRUE(ValidateShaderBytecode(kVertex.data(), true, kVertex.size(), &length, &error)) << error;
  EXPECT_EQ(kVertex.size(), length);
  // A bound of 0 must still give the full 15 words here, so it does not mean an empty stream; the
  // end token ends the scan.
  EXPECT_TRUE(ValidateShaderBytecode(kPixel.data(), false, 0, &length, &error)) << error;
  EXPECT_EQ(kPixel.size(), length);
  EXPECT_TRUE(Valid(kPixel11, false, &error)) << error;
  // Words after the end token are not part of the shader.
  std::vector<DWORD> padded = kVertex;
  // The bound is now 16 words while the shader still ends at 15, so the length has to come from
  // the end token and not from the bound.
  padded.push_back(0xdeadbeef);
  EXPECT_TRUE(ValidateShaderBytecode(padded.data(), true, padded.size(), &length, &error)) << error;
  EXPECT_EQ(kVertex.size(), length);
}

TEST(ShaderBytecode, SkipsComments) {
  std::vector<DWORD> t = kVertex;
  // The low half 0xfffe marks a comment and the high half holds the count of payload words. It
  // goes in right after the version word, which has to stay first.
  t.insert(t.begin() + 1, {0x0002fffe, 0x12345678, 0xffffffff});  // a 2-word comment
  EXPECT_TRUE(Valid(t, true));
  ShaderProgram p;
  ASSERT_TRUE(DecodeShaderBytecode(t.data(), t.size(), &p, nullptr, nullptr));
  // Two dcl, one mov and one mul: a comment leaves no entry in the instruction list.
  EXPECT_EQ(4u, p.instructions.size());
  // A comment claiming more words than there are.
  std::vector<DWORD> bad = {0xfffe0101, 0x0009fffe, 0x0, 0x0000ffff};
  // The count is 9, but two words follow it, one of them the end token. The validator has to
  // compare the count with the bound before it skips ahead.
  EXPECT_FALSE(Valid(bad, true));
}

// The vs field is the kind the caller asks for, which need not match the version word in tokens.
// The fragment is a piece of the expected error text, so rewording a validator message can break a
// row.
struct BadCase {
  const char* name;
  bool vs;
  std::vector<DWORD> tokens;
  const char* fragment;
};

TEST(ShaderBytecode, RefusesMalformedStreams) {
  // Dropping the last word removes 0x0000ffff, so the 14 words left are whole instructions with
  // nothing to end them.
  std::vector<DWORD> noEnd(kVertex.begin(), kVertex.end() - 1);
  // Version, two dcl and the mov take 10 words; words 11 and 12 are the mul opcode and its
  // destination, so both sources are missing.
  std::vector<DWORD> truncated(kVertex.begin(), kVertex.begin() + 12);  // inside the mul
  // A row should break one rule only, or another message may come first. The r12 row therefore
  // also writes oPos, since vs_1_1 has r0 to r11 and a missing oPos would be a second error. In
  // the wrong length row 0x03000001 announces three parameters for a mov that takes two, and in
  // the co-issue row the second mov carries bit 0x40000000.
  const BadCase kCases[] = {
      {"empty version", true, {0x0000ffff}, "short"},
      {"pixel shader as vertex shader", true, kPixel, "kind"},
      {"vertex shader as pixel shader", false, kVertex, "kind"},
      {"vs_2_0", true, {0xfffe0200, 0x0000ffff}, "version"},
      {"ps_3_0", false, {0xffff0300, 0x0000ffff}, "version"},
      {"ps_1_0", false, {0xffff0100, 0x0000ffff}, "version"},
      {"missing end token", true, noEnd, "end token"},
      {"truncated instruction", true, truncated, "truncated"},
      {"unknown opcode", true, {0xfffe0101, 0x00000063, 0x800f0000, 0x0000ffff}, "unknown opcode"},
      {"opcode of another profile", true, {0xfffe0101, 0x00000042, 0xb00f0000, 0x0000ffff}, "unknown opcode"},
      {"texldp outside ps_2_0", false, {0xffff0104, 0x00010042, 0x800f0000, 0xb0e40000, 0x0000ffff},
       "unknown opcode"},
      {"parameter token in place of an instruction", true, {0xfffe0101, 0x800f0000, 0x0000ffff}, "parameter"},
      {"instruction token in place of a parameter", true,
       {0xfffe0101, 0x00000001, 0xc00f0000, 0x00000001, 0x0000ffff}, "malformed"},
      {"length field in 1.x", true, {0xfffe0101, 0x02000001, 0xc00f0000, 0x90e40000, 0x0000ffff}, "length"},
      {"wrong ps_2_0 length", false,
       {0xffff0200, 0x03000001, 0x800f0800, 0xa0e40000, 0x0000ffff}, "parameter tokens"},
      {"predicated", false, {0xffff0200, 0x12000001, 0x800f0800, 0xa0e40000, 0x0000ffff}, "predicated"},
      // Decodes, but breaks a profile rule.
      {"temporary out of range", true,
       {0xfffe0101, 0x00000001, 0x800f000c, 0xa0e40000, 0x00000001, 0xc00f0000, 0xa0e40000, 0x0000ffff},
       "r12"},
      {"constant out of range", false,
       {0xffff0101, 0x00000001, 0x800f0000, 0xa0e40008, 0x0000ffff}, "c8"},
      {"no oPos", true, {0xfffe0101, 0x00000001, 0x800f0000, 0xa0e40000, 0x0000ffff}, "oPos"},
      {"undeclared input", true, {0xfffe0101, 0x00000001, 0xc00f0000, 0x90e40000, 0x0000ffff}, "declared"},
      {"co-issue in a vertex shader", true,
       {0xfffe0101, 0x00000001, 0xc0070000, 0xa0e40000, 0x40000001, 0xc0080000, 0xa0e40000, 0x0000ffff},
       "co-issue"},
      {"relative pixel constant", false, {0xffff0101, 0x00000001, 0x800f0000, 0xa0e42000, 0x0000ffff},
       "relative"},
      {"sampler read by mov", false,
       {0xffff0200, 0x0200001f, 0x90000000, 0xa00f0800, 0x02000001, 0x800f0800, 0xa0e40800, 0x0000ffff},
       "sampler"},
  };
  for (const BadCase& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string why;
    EXPECT_FALSE(Valid(c.tokens, c.vs, &why));
    // Checking the text as well as the result shows that the stream was refused for the intended
    // reason and not for some earlier error.
    EXPECT_NE(std::string::npos, why.find(c.fragment)) << why;
  }
  // A null stream is refused even with a bound of 0, and the length and error pointers may be
  // null.
  EXPECT_FALSE(ValidateShaderBytecode(nullptr, true, 0, nullptr, nullptr));
}

TEST(ShaderBytecode, NeverReadsPastTheBound) {
  // Every prefix of a valid stream fails cleanly (ASan checks the reads).
  for (const std::vector<DWORD>* s : {&kVertex, &kPixel, &kPixel11}) {
    for (size_t n = 1; n < s->size(); ++n) {
      // The copy matters: the prefix gets a buffer of its own, so a read past n leaves the
      // allocation and ASan can see it. A pointer into the full stream with a smaller bound would
      // hide such a read.
      std::vector<DWORD> prefix(s->begin(), s->begin() + n);
      SCOPED_TRACE(n);
      // The first word tells the kind: 0xfffe0101 is the vertex shader, the other two streams are
      // pixel shaders.
      EXPECT_FALSE(ValidateShaderBytecode(prefix.data(), (*s)[0] == 0xfffe0101, prefix.size(), nullptr, nullptr));
    }
  }
}

TEST(ShaderBytecode, DecodesInstructionsForTheInterpreter) {
  ShaderProgram p;
  size_t length = 0;
  ASSERT_TRUE(DecodeShaderBytecode(kPixel11.data(), kPixel11.size(), &p, &length, nullptr));
  EXPECT_EQ(0xffff0101u, p.version);
  ASSERT_EQ(3u, p.instructions.size());
  const ShaderInstruction& tex = p.instructions[0];
  EXPECT_EQ(kOpTex, tex.info->opcode);
  EXPECT_STREQ("tex", tex.info->mnemonic);
  // In ps_1_1 tex names just its texture register, and that is the destination, so there are no
  // sources.
  EXPECT_EQ(0, tex.srcCount);
  EXPECT_EQ(kShaderRegTexture, tex.dst.type);
  const ShaderInstruction& mul = p.instructions[1];
  EXPECT_EQ(kOpMul, mul.info->opcode);
  // The destination word 0x81170000 packs three fields from bit 16 up: mask 7 (rgb), result
  // modifier 1 (saturate) and shift 1 (times two).
  EXPECT_EQ(7, mul.dst.writeMask);
  EXPECT_EQ(kResultSaturate, mul.dst.resultModifier);
  EXPECT_EQ(1, mul.dst.shift);
  ASSERT_EQ(2, mul.srcCount);
  // The modifier sits in bits 24 to 27: 4 in 0xb4e40000 is _bx2, 1 in 0x91e40000 is negation and 6
  // in 0xa6ff0001 is the 1-x complement.
  EXPECT_EQ(kSrcModSign, mul.src[0].modifier);
  EXPECT_EQ(kShaderRegInput, mul.src[1].type);
  EXPECT_EQ(kSrcModNeg, mul.src[1].modifier);
  const ShaderInstruction& mov = p.instructions[2];
  EXPECT_TRUE(mov.coissue);
  EXPECT_EQ(8, mov.dst.writeMask);
  EXPECT_EQ(kSrcModComp, mov.src[0].modifier);
  // A swizzle is four 2-bit selectors. 0xFF picks component 3 four times, which is .a; the
  // identity is 0xE4.
  EXPECT_EQ(0xFF, mov.src[0].swizzle);
  EXPECT_EQ(1, mov.src[0].index);

  // Result shifts are signed: 0xD is _d8 in ps_1_4.
  const std::vector<DWORD> d8 = {0xffff0104, 0x00000001, 0x8d0f0000, 0xa0e40000, 0x0000ffff};
  ASSERT_TRUE(DecodeShaderBytecode(d8.data(), d8.size(), &p, nullptr, nullptr));
  // The shift is a 4-bit two's complement field: 0xD is 13, and 13 - 16 = -3, a division by 8.
  EXPECT_EQ(-3, p.instructions[0].dst.shift);

  // dcl and def carry their extra tokens; relative addressing is kept.
  const std::vector<DWORD> vs = {0xfffe0101, 0x0000001f, 0x80010005, 0x900f0003, 0x00000051, 0xa00f0005,
                                 0x3f800000, 0xbf800000, 0x00000000, 0x40490fdb, 0x00000001, 0xc00f0000,
                                 0xa0e4203c, 0x0000ffff};
  ASSERT_TRUE(DecodeShaderBytecode(vs.data(), vs.size(), &p, nullptr, nullptr));
  // The same p already held two other programs. A count of 3 requires that decoding replaces the
  // old list and does not append to it.
  ASSERT_EQ(3u, p.instructions.size());
  // The usage word 0x80010005 holds the usage in its low bits (5) and the usage index from bit 16
  // (1).
  EXPECT_EQ(5, p.instructions[0].usage);
  EXPECT_EQ(1, p.instructions[0].usageIndex);
  EXPECT_EQ(3, p.instructions[0].dst.index);
  // The def values are kept as raw words, so this compares the bit pattern of -1.0f and no float
  // conversion can alter it.
  EXPECT_EQ(0xbf800000u, p.instructions[1].values[1]);
  // In 0xa0e4203c bit 0x2000 marks a0-relative addressing and the low bits 0x3c give the base, 60.
  EXPECT_TRUE(p.instructions[2].src[0].relative);
  EXPECT_EQ(60, p.instructions[2].src[0].index);
  // Encoding the decoded program gives the same words back.
  EXPECT_EQ(vs, EncodeShaderProgram(p));
  ASSERT_TRUE(DecodeShaderBytecode(kPixel.data(), kPixel.size(), &p, nullptr, nullptr));
  // In ps_2_0 the instruction word also carries its parameter count, such as the 3 in 0x03000042,
  // so the encoder has to restore that field too.
  EXPECT_EQ(kPixel, EncodeShaderProgram(p));
  // The dcl_2d word 0x90000000 keeps the texture type in bits 27 to 30, which gives 2.
  EXPECT_EQ(2, p.instructions[1].textureType);
}

TEST(ShaderBytecode, OneTableServesMnemonicsAndOpcodes) {
  // The per-profile operand layouts of opcode 66.
  EXPECT_EQ(0, FindShaderOpcode("tex", kProfilePS11)->srcCount);
  EXPECT_EQ(1, FindShaderOpcode("texld", kProfilePS14)->srcCount);
  EXPECT_EQ(2, FindShaderOpcode("texld", kProfilePS20)->srcCount);
  // Opcode 66 exists in ps_1_1, but under the name tex. A lookup by name succeeds only for the
  // spelling of the given profile, and gives null otherwise.
  EXPECT_EQ(nullptr, FindShaderOpcode("texld", kProfilePS11));
  EXPECT_EQ(nullptr, FindShaderOpcode("lrp", kProfileVS11));
  // The second argument is the control field above the opcode, which tells apart instructions that
  // share opcode 66: 2 selects texldb.
  EXPECT_STREQ("texldb", FindShaderOpcode(kOpTex, 2, kProfilePS20)->mnemonic);
  EXPECT_STREQ("texcrd", FindShaderOpcode(kOpTexCoord, 0, kProfilePS14)->mnemonic);
  // This check takes no profile, so a mnemonic counts as known if some profile has it.
  EXPECT_TRUE(IsKnownShaderMnemonic("texm3x3vspec"));
  EXPECT_FALSE(IsKnownShaderMnemonic("frob"));
}

}  // namespace
