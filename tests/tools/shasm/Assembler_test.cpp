// The shader assembler against the reference assembly cases, word for word, and its errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/d3d9/ShaderBytecode.h"
#include "tools/shasm/Assembler.h"

namespace {

// One reference case. A rejected one keeps its tokens empty, as the file lists none for it.
struct Case {
  std::string name;
  std::string source;
  bool rejected = false;
  std::vector<uint32_t> tokens;
};

// cases.txt: "== name", "-- source", text, then "-- tokens" with hex words or "-- rejected".
std::vector<Case> LoadCases() {
  // Reads line by line, with part telling where plain text belongs. A file that cannot be opened
  // gives an empty list, which the count check in the test then catches.
  std::ifstream in(std::string(MV_PROJECT_FIXTURES) + "/shaders/cases.txt");
  std::vector<Case> cases;
  std::string line;
  enum { kNone, kSource, kTokens } part = kNone;
  while (std::getline(in, line)) {
    // getline leaves the carriage return of a CRLF file on the line, and the exact marker
    // comparisons below would then miss.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // rfind from position 0 can match only at the start, so this is a prefix test. The new case
    // resets part, and text before its first marker is dropped.
    if (line.rfind("== ", 0) == 0) {
      cases.emplace_back();
      cases.back().name = line.substr(3);
      part = kNone;
    } else if (cases.empty()) {
      // Before the first name there is no case for back() to return.
      continue;
    } else if (line == "-- source") {
      part = kSource;
    } else if (line == "-- tokens") {
      part = kTokens;
    } else if (line == "-- rejected") {
      cases.back().rejected = true;
      part = kNone;
    } else if (part == kSource) {
      // Puts back the line end that getline took off, so the source keeps its lines.
      cases.back().source += line + "\n";
    } else if (part == kTokens) {
      // A line may hold several words: "fffe0101 0000001f" adds two tokens. A word that does not
      // start as a hex number makes stoul throw, which fails the test.
      std::istringstream words(line);
      std::string w;
      while (words >> w) cases.back().tokens.push_back(uint32_t(std::stoul(w, nullptr, 16)));
    }
  }
  return cases;
}

// Turns tokens into text so that a mismatch prints readably: 0xffff0101 and 1 give "ffff0101
// 00000001 ". Eight digits, a space and the terminator take 10 of the buffer's 12 bytes.
std::string Hex(const std::vector<uint32_t>& tokens) {
  std::string out;
  char buf[12];
  for (uint32_t t : tokens) {
    std::snprintf(buf, sizeof buf, "%08x ", t);
    out += buf;
  }
  return out;
}

// vs_2_0 is outside the assembler's profiles; its one case documents sincos's layout.
bool Unsupported(const Case& c) { return c.name.rfind("vs20_", 0) == 0; }

// The 90 cases split into 74 assembled, 15 rejected and 1 skipped as unsupported. The totals at
// the end keep a case from changing sides or being skipped unnoticed.
TEST(Assembler, MatchesEverySharedCase) {
  const std::vector<Case> cases = LoadCases();
  ASSERT_EQ(90u, cases.size()) << "the reference cases file is missing or changed";
  int assembled = 0, rejected = 0;
  for (const Case& c : cases) {
    if (Unsupported(c)) continue;
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> tokens;
    std::string error;
    const bool ok = shasm::Assemble(c.source, &tokens, &error);
    if (c.rejected) {
      // A refusal has to leave no tokens behind and give a message that starts with "line ".
      EXPECT_FALSE(ok) << "accepted: " << Hex(tokens);
      EXPECT_TRUE(tokens.empty());
      EXPECT_EQ(0u, error.rfind("line ", 0)) << error;
      ++rejected;
      continue;
    }
    // Stops the whole test, not just this case, since the checks below need the tokens.
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(Hex(c.tokens), Hex(tokens));
    // What assembles also passes the device's validation.
    std::string why;
    size_t length = 0;
    // The first letter of the case's name tells the validator whether to expect a vertex shader.
    // The length it finds must equal the token count, so nothing may follow the end of the
    // program.
    EXPECT_TRUE(platform::d3d9::ValidateShaderBytecode(tokens.data(), c.name[0] == 'v', tokens.size(),
                                                       &length, &why))
        << why;
    EXPECT_EQ(tokens.size(), length);
    ++assembled;
  }
  EXPECT_EQ(74, assembled);
  EXPECT_EQ(15, rejected);
}

// Errors name the line of the statement at fault.
struct ErrorCase {
  // The line counts from 1, and 0 means the message belongs to no statement, as with an empty
  // source. The fragment need only occur somewhere in the message.
  const char* source;
  int line;
  const char* fragment;
};
const ErrorCase kErrorCases[] = {
    {"", 0, "no version"},
    {"; only a comment\n", 0, "no version"},
    {"vs_2_0\nmov oPos, v0\n", 1, "unsupported shader version"},
    {"vs_1_1\ndcl_position v0\nmov oPos, v0\nfrob r0\n", 4, "unknown instruction"},
    {"ps_1_1\ntex t0\ntexld r0, t0\n", 3, "not available"},
    {"vs_1_1\ndcl_position v0\nadd r0, v0\nmov oPos, v0\n", 3, "takes 3 operands"},
    {"vs_1_1\ndcl_position v0\nmov oPos, v0.xq\n", 3, "swizzle"},
    {"vs_1_1\ndcl_position v0\nmov r0.yx, v0\nmov oPos, v0\n", 3, "write mask"},
    {"vs_1_1\ndcl_position v0\nmov oPos, c[a0.y + 2]\n", 3, "relative"},
    {"vs_1_1\ndcl_position v0\nmov oPos, c[a0.x + 2\n", 3, "']'"},
    {"vs_1_1\ndcl_position v0\ndef c0, 1.0, 2.0, abc, 4\nmov oPos, v0\n", 3, "bad value"},
    {"vs_1_1\ndcl_position v0\ndef c0, 1.0, 2.0\nmov oPos, v0\n", 3, "4 values"},
    {"vs_1_1\ndcl_position v0\nmov oPos, v1\n", 3, "not declared"},
    {"vs_1_1\ndcl_position v0\nadd r0, c0, c1\nmov oPos, v0\n", 3, "one constant"},
    {"vs_1_1\ndcl_position v0\nmov r0, v0\n", 3, "oPos"},
    {"vs_1_1\ndcl v0\nmov oPos, v0\n", 2, "usage"},
    {"vs_1_1\ndcl_position v0\ndcl_normal v0\nmov oPos, v0\n", 3, "declared twice"},
    {"vs_1_1\ndcl_position v0\nmov_sat oPos, v0\n", 3, "result modifier"},
    {"vs_1_1\ndcl_position v0\nmov oPos, v0\nmov oFog.y, v0\n", 4, ".x"},
    {"vs_1_1\ndcl_position v0\nmov oPos, v0\n+mov oD0, v0\n", 4, "co-issue"},
    {"ps_1_1\ntex t0\nmul r0, t0, v0\ntex t1\n", 4, "after arithmetic"},
    {"ps_1_1\ntex t0\nmov r0.rg, t0\n", 3, "write mask"},
    {"ps_1_1\ntex t0\nmov r0.rgb, t0\n+mov r0.rgb, t0\n", 4, "colour and alpha"},
    {"ps_1_1\ntex t0\nmul_x8 r0, t0, v0\n", 3, "shift"},
    {"ps_1_1\nmov r0, -1-v0\n", 2, "combined"},
    {"ps_1_1\nmov r0, v0_foo\n", 2, "modifier"},
    {"ps_1_1\nmov r0, oPos\n", 2, "does not exist"},
    {"ps_1_4\ntexld r0, t0\nphase\nphase\nmov r0, r0\n", 4, "one phase"},
    {"ps_1_4\ntexld r0, r1\nmov r0, r0\n", 2, "after phase"},
    {"ps_1_4\nmov r0, v0\nphase\ntexld r1, t0\nmov r0, r1\n", 2, "after phase"},
    {"ps_2_0\ndcl t0\ndcl_2d s0\ntexld r0, t0, s1\nmov oC0, r0\n", 4, "not declared"},
    {"ps_2_0\ndcl t0\nmov r0, t0\n", 3, "oC0"},  // program rules: the last line
    {"ps_2_0\ndcl_2d t0\nmov oC0, t0\n", 2, "bad pixel input"},
    {"ps_2_0\ndcl t0\nmov oC0, t0\ncomment /*\n*/ \n", 4, "unknown instruction"},
};

TEST(Assembler, ReportsErrorsWithTheirLine) {
  for (const ErrorCase& c : kErrorCases) {
    SCOPED_TRACE(c.source);
    // Starts with leftover tokens and an impossible line, so the checks show that the failing call
    // cleared the one and set the other.
    std::vector<uint32_t> tokens = {1, 2, 3};
    std::string error;
    int line = -1;
    EXPECT_FALSE(shasm::Assemble(c.source, &tokens, &error, &line));
    EXPECT_TRUE(tokens.empty());
    EXPECT_EQ(c.line, line) << error;
    EXPECT_NE(std::string::npos, error.find(c.fragment)) << error;
    if (c.line > 0) {
      EXPECT_EQ(0u, error.find("line " + std::to_string(c.line) + ": ")) << error;
    }
  }
}

// Forms beyond the reference cases: block comments, the dotted version, relative offsets
// written first, CRLF line ends and upper-case register names.
TEST(Assembler, AcceptsTheDocumentedVariants) {
  // The block comment spans a line end and has a declaration behind it on its last line, which
  // must still be read.
  const char* const kSource =
      "vs.1.1 /* dotted */\r\n"
      "dcl_position v0\r\n"
      "/* a block\r\n comment */ dcl_blendindices v1\r\n"
      "mov a0.x, v1.x\r\n"
      "mov r0, c[4 + a0.x]\r\n"
      "add OPOS, r0, V0\r\n";
  std::vector<uint32_t> tokens;
  std::string error;
  ASSERT_TRUE(shasm::Assemble(kSource, &tokens, &error)) << error;
  // In 0xa0e42004 the low bits hold the offset 4 and 0x2000 marks relative addressing, so c[4 +
  // a0.x] encodes as c[a0.x + 4] would. OPOS and V0 give the same register tokens as oPos and v0.
  const std::vector<uint32_t> expected = {0xfffe0101, 0x0000001f, 0x80000000, 0x900f0000, 0x0000001f,
                                          0x80000002, 0x900f0001, 0x00000001, 0xb0010000, 0x90000001,
                                          0x00000001, 0x800f0000, 0xa0e42004, 0x00000002, 0xc00f0000,
                                          0x80e40000, 0x90e40000, 0x0000ffff};
  EXPECT_EQ(Hex(expected), Hex(tokens));
}

// dcl and def move in front of the code, as the reference assembler orders them.
TEST(Assembler, PutsDeclarationsAndConstantsFirst) {
  // In a, the def and the sampler's dcl follow the first mul, with the def ahead of that dcl. In b
  // both stand in front, the other way round. Equal tokens show that the order written does not
  // matter.
  std::vector<uint32_t> a, b;
  std::string error;
  ASSERT_TRUE(shasm::Assemble("ps_2_0\ndcl t0\nmul r0, t0, c1\ndef c1, 1, 2, 3, 4\ndcl_2d s0\n"
                              "texld r1, t0, s0\nmul r0, r0, r1\nmov oC0, r0\n",
                              &a, &error))
      << error;
  ASSERT_TRUE(shasm::Assemble("ps_2_0\ndcl t0\ndcl_2d s0\ndef c1, 1, 2, 3, 4\nmul r0, t0, c1\n"
                              "texld r1, t0, s0\nmul r0, r0, r1\nmov oC0, r0\n",
                              &b, &error))
      << error;
  EXPECT_EQ(Hex(b), Hex(a));
}

}  // namespace
