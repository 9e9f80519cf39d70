// The effect lexer and preprocessor: tokens, positions, macros and conditionals, includes
// through the include handler, errors, limits and garbage.
#include "platform/d3dx9/effect/EffectLexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/d3dx9/effect/EffectTestSupport.h"

namespace {

using namespace platform::d3dx9::effect;
using effect_test::TableIncludes;

// Holds the outcome of one run: ok is Tokenize's own return value, while tokens and diagnostics
// are filled through the pointers passed to it. A failed run still leaves tokens here, and several
// tests read them after ok came back false.
struct Lexed {
  bool ok = false;
  TokenList tokens;
  std::vector<Diagnostic> diagnostics;
};

// Runs the lexer over source under the name "main.fx", which the expected messages and files[0]
// rely on. With no handler given, an #include in the source is an error. The macros are name and
// value pairs that count as defined before the first line is read.
Lexed Lex(const std::string& source, IncludeHandler* includes = nullptr,
          std::vector<std::pair<std::string, std::string>> macros = {}) {
  Lexed r;
  LexerOptions options;
  options.sourceName = "main.fx";
  options.includes = includes;
  options.macros = std::move(macros);
  // Pointer and length go in separately, so zero bytes inside the text, which the garbage test can
  // produce, do not cut the source short.
  r.ok = Tokenize(source.data(), source.size(), options, &r.tokens, &r.diagnostics);
  return r;
}

// The token texts, space-separated, without the End token.
std::string Texts(const Lexed& r) {
  std::string s;
  for (const Token& t : r.tokens.tokens) {
    // Stopping at End keeps it out of the result, so a test that cares about End has to look at
    // the token list itself.
    if (t.kind == TokenKind::End) break;
    if (!s.empty()) s += ' ';
    s += t.text;
  }
  return s;
}

// Each row is a source that must give exactly one token and then End. Numbers keep their spelling
// in text, suffix included, while the value is checked apart from it. Strings lose their quotes
// and have their escapes resolved, so \x41 followed by \n becomes the letter A and a newline.
TEST(EffectLexer, NumbersStringsAndOperators) {
  struct Case {
    const char* source;
    TokenKind kind;
    const char* text;
    // One double serves both number kinds. The largest integer in the table, 4294967295, fits a
    // double exactly, so the cast back to uint64_t below loses nothing.
    double value;  // intValue or floatValue
    bool flag;     // isUnsigned or isHalf
  };
  const Case kCases[] = {
      {"12", TokenKind::Integer, "12", 12, false},
      {"007", TokenKind::Integer, "007", 7, false},  // leading zeros stay decimal
      {"0x1F", TokenKind::Integer, "0x1F", 31, false},
      {"0XffFFffFF", TokenKind::Integer, "0XffFFffFF", 4294967295.0, false},
      {"12u", TokenKind::Integer, "12u", 12, true},
      {"1.0", TokenKind::Float, "1.0", 1.0, false},
      {"1.0f", TokenKind::Float, "1.0f", 1.0, false},
      {".5", TokenKind::Float, ".5", 0.5, false},
      {"2.", TokenKind::Float, "2.", 2.0, false},
      {"1e-3", TokenKind::Float, "1e-3", 0.001, false},
      {"2.5E+2F", TokenKind::Float, "2.5E+2F", 250.0, false},
      {"3f", TokenKind::Float, "3f", 3.0, false},
      {"0.5h", TokenKind::Float, "0.5h", 0.5, true},
      {"\"a\\tb\\\"c\\\\\"", TokenKind::String, "a\tb\"c\\", 0, false},
      {"\"\\x41\\n\"", TokenKind::String, "A\n", 0, false},
      {"<<=", TokenKind::Punct, "<<=", 0, false},
      {">=", TokenKind::Punct, ">=", 0, false},
      {"&&", TokenKind::Punct, "&&", 0, false},
      {"sampler_state", TokenKind::Identifier, "sampler_state", 0, false},
      {"_m00", TokenKind::Identifier, "_m00", 0, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.source);
    Lexed r = Lex(c.source);
    ASSERT_TRUE(r.ok) << FormatDiagnostics(r.diagnostics);
    // Must be fatal, because the lines below index tokens 0 and 1.
    ASSERT_EQ(2u, r.tokens.tokens.size());
    const Token& t = r.tokens.tokens[0];
    EXPECT_EQ(c.kind, t.kind);
    EXPECT_EQ(c.text, t.text);
    // The number fields are compared just for their own kind; in string, operator and identifier
    // rows value and flag are fillers.
    if (c.kind == TokenKind::Integer) {
      EXPECT_EQ(static_cast<uint64_t>(c.value), t.intValue);
      EXPECT_EQ(c.flag, t.isUnsigned);
    }
    if (c.kind == TokenKind::Float) {
      EXPECT_DOUBLE_EQ(c.value, t.floatValue);
      EXPECT_EQ(c.flag, t.isHalf);
    }
    EXPECT_EQ(TokenKind::End, r.tokens.tokens[1].kind);
  }
}

// The longest operator wins, so "+=" and "<<" stay whole, but "=-" splits into two because no such
// operator exists. The minus is a token of its own and not part of 1.5e1f. The line comment ends
// at its newline, and the block comment may span lines and still separates xyz from "=".
TEST(EffectLexer, SplitsOperatorsGreedilyAndSkipsComments) {
  Lexed r = Lex("a+=b<<2;// x\nc.xyz/*y\n*/=-1.5e1f>>1|~d");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ("a += b << 2 ; c . xyz = - 1.5e1f >> 1 | ~ d", Texts(r));
}

TEST(EffectLexer, KeepsLineAndColumnOfEveryToken) {
  Lexed r = Lex("float a;\n  /* two\nlines */ b\n\n\tc // end\n#define X 1\nX");
  ASSERT_TRUE(r.ok);
  struct Where { const char* text; int line, column; };
  const Where kExpected[] = {
      {"float", 1, 1}, {"a", 1, 7}, {";", 1, 8}, {"b", 3, 10}, {"c", 5, 2}, {"1", 7, 1}};
  // Six expected tokens and the End token. The loop below indexes the first six, so a wrong count
  // has to stop the test here.
  ASSERT_EQ(7u, r.tokens.tokens.size());
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(kExpected[i].text);
    EXPECT_EQ(kExpected[i].text, r.tokens.tokens[i].text);
    // pos.file is an index into tokens.files, and the main source has index 0.
    EXPECT_EQ(0, r.tokens.tokens[i].pos.file);
    EXPECT_EQ(kExpected[i].line, r.tokens.tokens[i].pos.line);
    EXPECT_EQ(kExpected[i].column, r.tokens.tokens[i].pos.column);
  }
  EXPECT_EQ("main.fx", r.tokens.files[0]);
}

// After the asm keyword the block becomes a single AsmText token with the characters between the
// outer braces, untouched: comment, newline and spaces included. The braces themselves yield no
// tokens, which leaves PixelShader, "=", asm, the text, ";" and End. The braces in the comment
// must not end the block early.
TEST(EffectLexer, KeepsAsmBlocksAsText) {
  Lexed r = Lex("PixelShader = asm { ps_1_1 // {comment}\n mov r0, c0 } ;");
  ASSERT_TRUE(r.ok) << FormatDiagnostics(r.diagnostics);
  ASSERT_EQ(6u, r.tokens.tokens.size());
  EXPECT_EQ("asm", r.tokens.tokens[2].text);
  EXPECT_EQ(TokenKind::AsmText, r.tokens.tokens[3].kind);
  EXPECT_EQ(" ps_1_1 // {comment}\n mov r0, c0 ", r.tokens.tokens[3].text);
  EXPECT_EQ(";", r.tokens.tokens[4].text);
}

// Compares just the token texts that survive preprocessing. A macro body is expanded where it is
// used and not where it is defined, which is why A may name B before B exists and still give "x
// x".
TEST(EffectLexer, PreprocessorMacrosAndConditionals) {
  struct Case { const char* source; const char* tokens; };
  // Several rows guard what must not be evaluated. In a skipped group #error and #include have no
  // effect; this run has no include handler, so an #include that was obeyed would fail. The last
  // row goes further: "@" and "$" sit in conditions nested in a skipped group, and 1 / 0 in an
  // #elif after a branch already taken, and none of them may report an error.
  const Case kCases[] = {
      {"#define N 4\nfloat a[N];", "float a [ 4 ] ;"},
      {"#define A B B\n#define B x\nA", "x x"},
      {"#define SELF SELF + 1\nSELF", "SELF + 1"},  // no endless self-expansion
      {"#define E\na E b", "a b"},
      {"#define X 1\n#undef X\nX", "X"},
      {"#ifdef X\na\n#else\nb\n#endif", "b"},
      {"#define X\n#ifdef X\na\n#else\nb\n#endif", "a"},
      {"#ifndef X\na\n#endif\nc", "a c"},
      {"#if 0\n#error not here\n#include \"none\"\n#endif\nok", "ok"},
      {"#define V 3\n#if V * 2 == 6 && defined(V) && !defined W\nyes\n#endif", "yes"},
      {"#if 0\na\n#elif 1\nb\n#elif 1\nc\n#else\nd\n#endif", "b"},
      {"#if 1\n#if 0\na\n#else\nb\n#endif\n#else\nc\n#endif", "b"},
      {"#if (1 ? 2 : 3) == 2 && (-1 < 0) && (7 % 4 == 3) && (1 << 3) == 8\ny\n#endif", "y"},
      {"#if 0 /* comment\n#endif */\nno\n#endif\nyes", "yes"},
      {"#define LONG a \\\n b\nLONG", "a b"},
      {"  # define X 2\nX", "2"},
      {"#pragma warning(disable: 3206)\nz", "z"},
      {"/* c */ #define Y 5\nY", "5"},
      {"#define X 1\r\n#ifdef X\r\na X\r\n#endif\r\n", "a 1"},
      {"#if 1\n#if 0\n#if @\n#elif $\n#endif\n#endif\na\n#elif 1 / 0\n#endif", "a"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.source);
    Lexed r = Lex(c.source);
    EXPECT_TRUE(r.ok) << FormatDiagnostics(r.diagnostics);
    EXPECT_EQ(c.tokens, Texts(r));
  }
}

TEST(EffectLexer, PredefinedMacrosAndTokensFromMacrosPointAtTheUse) {
  Lexed r = Lex("a\n  HALF", nullptr, {{"HALF", "0.5 * 2"}});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ("a 0.5 * 2", Texts(r));
  EXPECT_EQ(2, r.tokens.tokens[1].pos.line);
  EXPECT_EQ(3, r.tokens.tokens[1].pos.column);
  EXPECT_EQ(3, r.tokens.tokens[3].pos.column);
}

// The text of an include takes the place of its directive, and the nested one does so inside the
// outer, which gives m1 a1 b1 a2 m2. The handler's record then shows the order of its calls and
// the arguments they got.
TEST(EffectLexer, IncludesNestedFilesThroughTheHandler) {
  TableIncludes includes;
  includes.files["a.fxh"] = "a1\n#include <sub\\b.fxh>\na2";
  includes.files["sub\\b.fxh"] = "b1";
  Lexed r = Lex("m1\n#include \"a.fxh\"\nm2", &includes);
  ASSERT_TRUE(r.ok) << FormatDiagnostics(r.diagnostics);
  EXPECT_EQ("m1 a1 b1 a2 m2", Texts(r));

  ASSERT_EQ(2u, includes.opens.size());
  EXPECT_EQ(IncludeType::Local, includes.opens[0].type);
  EXPECT_EQ("a.fxh", includes.opens[0].name);
  EXPECT_EQ(nullptr, includes.opens[0].parent);  // the main source
  EXPECT_EQ(IncludeType::System, includes.opens[1].type);
  EXPECT_EQ("sub\\b.fxh", includes.opens[1].name);  // as written: backslash is no escape
  // The parent passed for a nested include is the data pointer the handler returned for the
  // including file, which lets a handler tell who is asking.
  EXPECT_EQ(includes.opens[0].data, includes.opens[1].parent);
  // The inner file closes first; the outer one stayed open while it was read.
  ASSERT_EQ(2u, includes.closes.size());
  EXPECT_EQ(includes.opens[1].data, includes.closes[0]);
  EXPECT_EQ(includes.opens[0].data, includes.closes[1]);
  // Every Open that succeeded must be matched by a Close, or the handler would keep its buffers.
  EXPECT_EQ(0, includes.openNow);

  // Every token names its file and its line there.
  ASSERT_EQ((std::vector<std::string>{"main.fx", "a.fxh", "sub\\b.fxh"}), r.tokens.files);
  const Token& b1 = r.tokens.tokens[2];
  EXPECT_EQ(2, b1.pos.file);
  EXPECT_EQ(1, b1.pos.line);
  const Token& a2 = r.tokens.tokens[3];
  EXPECT_EQ(1, a2.pos.file);
  EXPECT_EQ(3, a2.pos.line);
  EXPECT_EQ(0, r.tokens.tokens[4].pos.file);
  EXPECT_EQ(3, r.tokens.tokens[4].pos.line);
}

// Each row names where the first error must be reported: in the file that holds the offending
// directive or character, which may be an include and not the main source.
TEST(EffectLexer, IncludeFailuresAreErrorsWithTheLineOfTheDirective) {
  struct Case {
    const char* name;
    const char* source;
    // Makes the handler claim success but hand back null data, which must be reported like a file
    // that cannot be opened.
    bool nullData;
    int code;
    const char* file;
    int line;
    const char* message;
  };
  const Case kCases[] = {
      {"missing", "a\n#include \"none.fxh\"\nb", false, 1507, "main.fx", 2,
       "cannot open include file 'none.fxh'"},
      {"null data", "#include \"none.fxh\"", true, 1507, "main.fx", 1,
       "cannot open include file 'none.fxh'"},
      {"self", "#include \"self.fxh\"", false, 1508, "self.fxh", 2, "#include cycle"},
      {"cycle", "#include \"c1.fxh\"", false, 1508, "c2.fxh", 1, "'C1.FXH' is already"},
      {"main again", "#include \"main.fx\"", false, 1508, "main.fx", 1, "#include cycle"},
      {"bad form", "#include none", false, 1500, "main.fx", 1, "expects"},
      {"empty name", "#include \"\"", false, 1507, "main.fx", 1, "empty"},
      {"error inside", "#include \"bad.fxh\"", false, 1000, "bad.fxh", 3, "'@'"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TableIncludes includes;
    includes.openSucceedsWithNullData = c.nullData;
    includes.files["self.fxh"] = "x\n#include \"self.fxh\"";
    includes.files["c1.fxh"] = "#include \"c2.fxh\"";
    // Spells the name in capitals on purpose: the cycle is found without regard to letter case,
    // and the message quotes the name as this directive writes it.
    includes.files["c2.fxh"] = "#include \"C1.FXH\"";
    // The table does hold a main.fx, so the "main again" row must be refused as a cycle, code
    // 1508, and not as a file that is missing, code 1507.
    includes.files["main.fx"] = "m";
    includes.files["bad.fxh"] = "ok\nok\n  @";
    Lexed r = Lex(c.source, &includes);
    EXPECT_FALSE(r.ok);
    ASSERT_FALSE(r.diagnostics.empty());
    // Later diagnostics may follow from the first, so just the first is pinned down.
    const Diagnostic& d = r.diagnostics[0];
    EXPECT_EQ(c.code, d.code);
    EXPECT_EQ(c.file, d.file);
    EXPECT_EQ(c.line, d.line);
    EXPECT_NE(std::string::npos, d.message.find(c.message)) << d.message;
    EXPECT_EQ(0, includes.openNow);
    // Even on the error paths the opened files are closed again, including the outer ones when a
    // nested include fails.
    EXPECT_EQ(includes.opens.size(), includes.closes.size());
  }
}

// The failed directive is dropped and lexing goes on, so the declaration on the next line still
// arrives. The full text of the message is checked here: file, line and column, severity, code,
// then the reason.
TEST(EffectLexer, IncludeWithoutHandlerIsAnError) {
  Lexed r = Lex("#include \"x.fxh\"\nfloat a;");
  EXPECT_FALSE(r.ok);
  ASSERT_EQ(1u, r.diagnostics.size());
  EXPECT_EQ("main.fx(1,1): error X1507: cannot open include file 'x.fxh': no include handler",
            FormatDiagnostic(r.diagnostics[0]));
  EXPECT_EQ("float a ;", Texts(r));
}

// A chain of distinct files, each including the next: the depth bound ends it.
class EndlessIncludes : public TableIncludes {
 public:
  bool Open(IncludeType type, const char* name, const void* parent, const void** data,
            uint32_t* bytes) override {
    // Skips the leading "d" to read the number, so opening "d1" creates a file that includes "d2".
    int n = std::atoi(name + 1);
    // The entry has to be in the table before the base class is called, since that call serves the
    // name from it. A new name at each level keeps the cycle check from ending the chain first.
    files[name] = "#include \"d" + std::to_string(n + 1) + "\"\n";
    return TableIncludes::Open(type, name, parent, data, bytes);
  }
};

TEST(EffectLexer, IncludeDepthIsBounded) {
  EndlessIncludes includes;
  Lexed r = Lex("#include \"d1\"", &includes);
  EXPECT_FALSE(r.ok);
  ASSERT_EQ(1u, r.diagnostics.size());
  EXPECT_EQ(1508, r.diagnostics[0].code);
  // The directive that would exceed the depth is refused before the handler is asked, so the
  // number of opens equals the limit exactly.
  EXPECT_EQ(static_cast<size_t>(kMaxIncludeDepth), includes.opens.size());
  EXPECT_EQ(0, includes.openNow);
}

// Three limits share the code 1509: the size of one source, the bytes of all sources together, and
// the number of includes.
TEST(EffectLexer, SourceSizeAndIncludeCountAreBounded) {
  std::string huge(kMaxSourceBytes + 1, ' ');
  Lexed r = Lex(huge);
  EXPECT_FALSE(r.ok);
  ASSERT_EQ(1u, r.diagnostics.size());
  EXPECT_EQ(1509, r.diagnostics[0].code);

  TableIncludes includes;
  // Two halves fill the limit and the main source adds its own bytes, so the second include goes
  // over it. The third is not reported as well, since a single diagnostic is expected.
  includes.files["big"] = std::string(kMaxSourceBytes / 2, ' ');
  r = Lex("#include \"big\"\n#include \"big\"\n#include \"big\"\n", &includes);
  EXPECT_FALSE(r.ok);
  ASSERT_EQ(1u, r.diagnostics.size());
  EXPECT_EQ(1509, r.diagnostics[0].code);
  EXPECT_EQ(2, r.diagnostics[0].line);  // the main source and one include fit
  EXPECT_EQ(0, includes.openNow);

  // The same small file included again and again, as no real effect does.
  TableIncludes again;
  again.files["e"] = "x";
  std::string source;
  // Each directive is 13 bytes long and adds a file of one byte, 28000 bytes in all for 2000
  // rounds, so this case aims at the number of includes and not at their size.
  for (int i = 0; i < 2000; ++i) source += "#include \"e\"\n";
  r = Lex(source, &again);
  EXPECT_FALSE(r.ok);
  ASSERT_EQ(1u, r.diagnostics.size());
  EXPECT_EQ(1509, r.diagnostics[0].code);
  EXPECT_EQ(0, again.openNow);
}

// "#line" renumbers the lines after it and, with a name, names the file of their tokens and
// messages; an included file keeps its own name and lines.
TEST(EffectLexer, LineDirectiveRenumbersAndRenames) {
  TableIncludes includes;
  includes.files["inc.fxh"] = "i\n$";
  Lexed r = Lex("a\n#line 20 \"dir\\\\broken.fx\"\nb\n#include \"inc.fxh\"\nc $\n#line 7\nd", &includes);
  struct Where { const char* text; const char* file; int line; };
  const Where kExpected[] = {{"a", "main.fx", 1}, {"b", "dir\\broken.fx", 20}, {"i", "inc.fxh", 1},
                             {"c", "dir\\broken.fx", 22}, {"d", "dir\\broken.fx", 7}};
  // Five tokens and End: each "$" is reported and leaves no token behind.
  ASSERT_EQ(6u, r.tokens.tokens.size()) << Texts(r);
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(kExpected[i].text);
    const Token& t = r.tokens.tokens[i];
    EXPECT_EQ(kExpected[i].text, t.text);
    // Checked before the cast to size_t, which would turn a negative index into a huge one.
    ASSERT_GE(t.pos.file, 0);
    EXPECT_EQ(kExpected[i].file, r.tokens.files[size_t(t.pos.file)]);
    EXPECT_EQ(kExpected[i].line, t.pos.line);
  }
  ASSERT_EQ(2u, r.diagnostics.size());
  EXPECT_EQ("inc.fxh(2,1): error X1000: unexpected character '$'", FormatDiagnostic(r.diagnostics[0]));
  EXPECT_EQ("dir\\broken.fx(22,3): error X1000: unexpected character '$'", FormatDiagnostic(r.diagnostics[1]));
}

// Something left open is reported where it starts and not at the end of the source: the string at
// its quote, the asm block at its brace, the #if at its own line. A bad number is reported at its
// first character, and the directive errors here point to the "#" at column 1.
TEST(EffectLexer, ErrorsCarryTheirPosition) {
  struct Case { const char* source; int code; int line; int column; const char* message; };
  const Case kCases[] = {
      {"a\n \"open", 1001, 2, 2, "unterminated string"},
      {"a /* never closed", 1001, 1, 3, "unterminated comment"},
      {"x = asm { mov", 1001, 1, 9, "unterminated asm block"},
      {"float $x;", 1000, 1, 7, "unexpected character '$'"},
      {"\x01", 1000, 1, 1, "unexpected character '\\x01'"},
      {"y = 1.0fx;", 1000, 1, 5, "invalid number '1.0fx'"},
      {"y = 0x;", 1000, 1, 5, "invalid hexadecimal number"},
      {"y = 99999999999;", 1000, 1, 5, "integer constant too large"},
      {"y = 1e999;", 1000, 1, 5, "out of range"},
      {"\n#foo", 1500, 2, 1, "unsupported preprocessor directive '#foo'"},
      {"#line 0", 1500, 1, 1, "#line needs a line number from 1"},
      {"#line \"a.fx\"", 1500, 1, 1, "#line needs a line number from 1"},
      {"#line 4 a.fx", 1500, 1, 1, "#line needs a line number from 1"},
      {"#line 4 \"a.fx\" 5", 1500, 1, 1, "#line needs a line number from 1"},
      {"#define F(x) x", 3001, 1, 1, "function-like macro 'F'"},
      {"#else", 1500, 1, 1, "#else without #if"},
      {"#endif", 1500, 1, 1, "#endif without #if"},
      {"#if 1\n#else\n#else\n#endif", 1500, 3, 1, "#else after #else"},
      {"a\n#ifdef X\nb", 1500, 2, 1, "unterminated #if"},
      {"#if 1 / 0\n#endif", 1500, 1, 1, "division by zero"},
      {"#if (1\n#endif", 1500, 1, 1, "expected ')'"},
      {"#if\n#endif", 1500, 1, 1, "needs an expression"},
      {"#ifdef\n#endif", 1500, 1, 1, "needs one macro name"},
      {"#error stop here", 1500, 1, 1, "#error: stop here"},
      {"#define", 1500, 1, 1, "needs a macro name"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.source);
    Lexed r = Lex(c.source);
    EXPECT_FALSE(r.ok);
    ASSERT_FALSE(r.diagnostics.empty());
    const Diagnostic& d = r.diagnostics[0];
    EXPECT_EQ(Severity::Error, d.severity);
    EXPECT_EQ(c.code, d.code);
    EXPECT_EQ("main.fx", d.file);
    EXPECT_EQ(c.line, d.line);
    EXPECT_EQ(c.column, d.column);
    EXPECT_NE(std::string::npos, d.message.find(c.message)) << d.message;
    // End closes the list after an error too, so a reader of the tokens can rely on finding it.
    EXPECT_EQ(TokenKind::End, r.tokens.tokens.back().kind);
  }
}

TEST(EffectLexer, RunawayMacrosStopAtTheLimits) {
  // Each level doubles the one below: 2^40 tokens if nothing stopped it.
  std::string source = "#define M0 x\n";
  for (int i = 1; i <= 40; ++i)
    source += "#define M" + std::to_string(i) + " M" + std::to_string(i - 1) + " M" +
              std::to_string(i - 1) + "\n";
  source += "M40\n";
  Lexed r = Lex(source);
  EXPECT_FALSE(r.ok);
  ASSERT_FALSE(r.diagnostics.empty());
  // The limit has to be the last diagnostic, as nothing more is read once it is hit.
  EXPECT_EQ(1509, r.diagnostics.back().code);
  // The extra one is room for the End token.
  EXPECT_LE(r.tokens.tokens.size(), kMaxTokens + 1);

  // The same with empty macros produces nothing but work, which is bounded too.
  std::string empty = "#define M0\n";
  for (int i = 1; i <= 40; ++i)
    empty += "#define M" + std::to_string(i) + " M" + std::to_string(i - 1) + " M" +
             std::to_string(i - 1) + "\n";
  // No token ever comes out of this expansion, so the token limit cannot stop it and a bound on
  // the work itself must.
  empty += "M40\n";
  Lexed e = Lex(empty);
  EXPECT_FALSE(e.ok);
  EXPECT_EQ(1509, e.diagnostics.back().code);
}

// The seed is fixed, so each run of the test sees the same bytes. Nothing is said about which
// errors appear, just that the run ends with End, a bounded list of diagnostics and no include
// left open.
TEST(EffectLexer, GarbageEndsWithBoundedErrors) {
  uint32_t seed = 12345;
  for (int round = 0; round < 200; ++round) {
    // Lengths grow from 1 byte in round 0 to 1394 in round 199.
    std::string bytes(1 + round * 7, '\0');
    for (char& b : bytes) {
      seed = seed * 1103515245u + 12345u;
      // Takes the top byte of the state, because the low bits of such a generator repeat after
      // short periods.
      b = static_cast<char>(seed >> 24);
    }
    SCOPED_TRACE(round);
    TableIncludes includes;
    // Gives an #include "x" that turns up by chance something to open, and that is garbage too.
    includes.files["x"] = bytes.substr(0, bytes.size() / 2);
    Lexed r = Lex(bytes, &includes);
    ASSERT_FALSE(r.tokens.tokens.empty());
    EXPECT_EQ(TokenKind::End, r.tokens.tokens.back().kind);
    // Room for 100 errors and one closing message that the list was cut off.
    EXPECT_LE(r.diagnostics.size(), 101u);
    EXPECT_EQ(0, includes.openNow);
  }
}

}  // namespace
