// Lexer and preprocessor of the effect language; also the diagnostic formatting every stage
// of the effect framework shares.
#include "platform/d3dx9/effect/EffectLexer.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>

namespace platform {
namespace d3dx9 {
namespace effect {

// Turns effect source into a flat token list while carrying out the preprocessor, and formats the
// diagnostics. Tokenize creates a Lexer whose Run loop works on the top of a stack of open files:
// it skips space, hands '#' lines to Directive, and sends other tokens through Expand to Emit.
// Include pushes a file and EndFile pops it, so nested text lands in place. Macros, limits and the
// stop flag are shared by the whole run; once the flag is set, Run only closes what is still open.
// An End token finishes the list even after errors.
std::string FormatDiagnostic(const Diagnostic& d) {
  std::string s = d.file;
  if (d.line > 0) s += "(" + std::to_string(d.line) + "," + std::to_string(d.column) + ")";
  s += d.severity == Severity::Error ? ": error X" : ": warning X";
  s += std::to_string(d.code) + ": " + d.message;
  return s;
}

std::string FormatDiagnostics(const std::vector<Diagnostic>& diagnostics) {
  std::string s;
  for (const Diagnostic& d : diagnostics) s += FormatDiagnostic(d) + "\n";
  return s;
}

bool HasErrors(const std::vector<Diagnostic>& diagnostics) {
  for (const Diagnostic& d : diagnostics)
    if (d.severity == Severity::Error) return true;
  return false;
}

namespace {

// A file with thousands of bad characters says nothing more after the first hundred, and
// garbage input must not build a message per byte.
constexpr int kMaxLexErrors = 100;
// Sequential includes are bounded too: a file including another a thousand times, which
// does the same, would otherwise multiply the work without tripping the depth bound.
constexpr int kMaxIncludeOpens = 1024;
// Empty macros expanded in a chain do work without producing tokens; bound the work itself.
constexpr size_t kMaxExpansionSteps = 4 * kMaxTokens;

// Plain ranges are used instead of isalpha, which depends on the locale and does not accept the
// negative values a char above 0x7F may have.
bool IsIdentStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || IsDigit(c); }
bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// The caller must have checked the character with IsHexDigit, since anything else falls through to
// the last line. 'b' gives 11.
int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Include names compare like the names of the data pack: without case, either slash.
std::string NormalizedName(const std::string& name) {
  // Used for comparison only; messages and the include handler get the name as written.
  // "Lib\Common.fxh" and "lib/common.fxh" become equal.
  std::string s = name;
  for (char& c : s) {
    if (c == '\\') c = '/';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

std::string Printable(char c) {
  // The unsigned copy keeps bytes above 0x7F from giving a negative table index. A tab comes out
  // as \x09.
  unsigned char u = static_cast<unsigned char>(c);
  if (u >= 0x20 && u < 0x7F) return std::string(1, c);
  static const char kHex[] = "0123456789ABCDEF";
  return std::string("\\x") + kHex[u >> 4] + kHex[u & 15];
}

// One open #if group. `active` is never true unless `parentActive` is, so Active needs to look
// only at the innermost group.
struct Conditional {
  bool parentActive;
  bool active;
  bool taken;  // some branch of this #if was active already
  bool seenElse;
  SourcePos pos;
};

// Reading position in one source. The text is borrowed: the main source belongs to the caller, an
// included one to the include handler until EndFile closes it.
struct FileState {
  const char* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
  int line = 1;
  int column = 1;
  int fileIndex = 0;
  std::string normalizedName;
  const void* handle = nullptr;  // data given by the include handler; null for the main source
  bool opened = false;
  // True until something other than space or a comment has been met on the line; only then does
  // '#' begin a directive.
  bool lineStart = true;
  std::vector<Conditional> conditionals;
};

// Meant for one run: Run clears the output but not the macros, counters or stop flag.
class Lexer {
 public:
  Lexer(const LexerOptions& options, TokenList* out, std::vector<Diagnostic>* diagnostics)
      : m_options(options), m_out(out), m_diagnostics(diagnostics) {}

  bool Run(const char* source, size_t size);

 private:
  // ---- characters ----
  static bool AtEnd(const FileState& f) { return f.pos >= f.size; }
  // Gives '\0' past the end, so lookahead needs no bounds check. A zero byte in the source looks
  // the same, which is why loops that must tell the end apart use AtEnd.
  static char Cur(const FileState& f) { return f.pos < f.size ? f.data[f.pos] : '\0'; }
  static char At(const FileState& f, size_t k) {
    return f.pos + k < f.size ? f.data[f.pos + k] : '\0';
  }
  // The one place that moves `pos`, so line, column and lineStart stay in step with it. At the end
  // it does nothing, which lets callers step over a two-character mark without checking.
  static void Advance(FileState& f) {
    if (f.pos >= f.size) return;
    if (f.data[f.pos] == '\n') {
      ++f.line;
      f.column = 1;
      f.lineStart = true;
    } else {
      ++f.column;
    }
    ++f.pos;
  }
  static SourcePos Pos(const FileState& f) { return SourcePos{f.fileIndex, f.line, f.column}; }
  static bool AtLineEnd(const FileState& f) { return AtEnd(f) || Cur(f) == '\n'; }

  void SkipSpace(FileState& f, bool directive);
  void SkipToLineEnd(FileState& f);

  // ---- tokens ----
  bool LexToken(FileState& f, Token* tok);
  void LexNumber(FileState& f, Token* tok);
  void LexString(FileState& f, Token* tok);
  void LexLine(FileState& f, std::vector<Token>* tokens);
  void LexAsmBlock(FileState& f);

  // ---- preprocessor ----
  void Directive(FileState& f);
  void Include(FileState& f, const SourcePos& pos);
  void Define(FileState& f, const SourcePos& pos);
  void LineDirective(FileState& f, const SourcePos& pos);
  void ConditionalDirective(FileState& f, const std::string& name, const SourcePos& pos);
  bool EvaluateCondition(std::vector<Token> line, const SourcePos& pos);
  void Expand(const Token& tok, std::vector<Token>* out, int depth);
  void Emit(const Token& tok);
  void EndFile(bool checkConditionals);
  bool Active(const FileState& f) const {
    return f.conditionals.empty() || f.conditionals.back().active;
  }
  int FileIndex(const std::string& name);

  void Error(const SourcePos& pos, int code, const std::string& message);
  void Stop() { m_stopped = true; }

  // Held by reference, so the options must outlive the lexer.
  const LexerOptions& m_options;
  TokenList* m_out;
  std::vector<Diagnostic>* m_diagnostics;
  std::vector<FileState> m_files;
  std::map<std::string, std::vector<Token>> m_macros;
  // Names of the macros now being expanded, outermost first; Expand uses it to stop
  // self-reference.
  std::vector<std::string> m_expanding;
  size_t m_totalBytes = 0;
  size_t m_expansionSteps = 0;
  int m_includeOpens = 0;
  int m_errors = 0;
  bool m_stopped = false;
  // Where the file closed last ended; it becomes the position of the End token.
  SourcePos m_lastPos{0, 1, 1};

  friend class ConditionEvaluator;
};

void Lexer::Error(const SourcePos& pos, int code, const std::string& message) {
  // Once the limit is reached further errors are dropped, as the closing message has already been
  // added.
  if (m_errors >= kMaxLexErrors) return;
  Diagnostic d;
  d.severity = Severity::Error;
  d.code = code;
  // A position whose file index is not in the table falls back to the main source's name.
  d.file = pos.file >= 0 && pos.file < static_cast<int>(m_out->files.size())
               ? m_out->files[pos.file]
               : m_options.sourceName;
  d.line = pos.line;
  d.column = pos.column;
  d.message = message;
  m_diagnostics->push_back(std::move(d));
  // The hundredth error is itself recorded, then followed by one X3999 at the same place, and the
  // run stops.
  if (++m_errors >= kMaxLexErrors) {
    Diagnostic stop;
    stop.code = 3999;
    stop.file = m_diagnostics->back().file;
    stop.line = pos.line;
    stop.column = pos.column;
    stop.message = "too many errors, stopped";
    m_diagnostics->push_back(std::move(stop));
    Stop();
  }
}

int Lexer::FileIndex(const std::string& name) {
  // Names are matched exactly as spelled, so a file included twice under one spelling keeps one
  // index.
  for (size_t i = 0; i < m_out->files.size(); ++i)
    if (m_out->files[i] == name) return static_cast<int>(i);
  m_out->files.push_back(name);
  return static_cast<int>(m_out->files.size() - 1);
}

// With `directive` set the line break is left unread, because it ends the directive. A continued
// line or a block comment is still crossed, so a directive can run over several lines.
void Lexer::SkipSpace(FileState& f, bool directive) {
  while (!AtEnd(f)) {
    char c = Cur(f);
    if (c == '\n') {
      if (directive) return;
      Advance(f);
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
      Advance(f);
    } else if (c == '\\' && (At(f, 1) == '\n' || (At(f, 1) == '\r' && At(f, 2) == '\n'))) {
      // A continued line: the directive goes on, and a line start does not begin here.
      bool lineStart = f.lineStart;
      Advance(f);
      while (Cur(f) != '\n') Advance(f);
      Advance(f);
      f.lineStart = lineStart;
    } else if (c == '/' && At(f, 1) == '/') {
      while (!AtEnd(f) && Cur(f) != '\n') Advance(f);
    } else if (c == '/' && At(f, 1) == '*') {
      SourcePos start = Pos(f);
      bool lineStart = f.lineStart;
      Advance(f);
      Advance(f);
      while (!AtEnd(f) && !(Cur(f) == '*' && At(f, 1) == '/')) Advance(f);
      if (AtEnd(f)) {
        Error(start, 1001, "unterminated comment");
        return;
      }
      Advance(f);
      Advance(f);
      f.lineStart = lineStart;  // a comment before '#' keeps the directive valid
    } else {
      return;
    }
  }
}

void Lexer::SkipToLineEnd(FileState& f) {
  while (!AtEnd(f) && Cur(f) != '\n') {
    // A block comment is skipped as a whole, so that a line break inside it does not end the
    // directive.
    if (Cur(f) == '/' && At(f, 1) == '*') {
      SkipSpace(f, true);
      continue;
    }
    Advance(f);
  }
}

// Expects `f` on a character that is neither space nor the end. A false result means a bad
// character was reported and stepped over, so the caller can simply go on without looping on it.
bool Lexer::LexToken(FileState& f, Token* tok) {
  *tok = Token();
  tok->pos = Pos(f);
  char c = Cur(f);
  if (IsIdentStart(c)) {
    size_t start = f.pos;
    while (!AtEnd(f) && IsIdentChar(Cur(f))) Advance(f);
    tok->kind = TokenKind::Identifier;
    tok->text.assign(f.data + start, f.pos - start);
    return true;
  }
  // A dot starts a number only when a digit follows: ".5" is a number, while the dot in "v.x" is
  // punctuation.
  if (IsDigit(c) || (c == '.' && IsDigit(At(f, 1)))) {
    LexNumber(f, tok);
    return true;
  }
  if (c == '"') {
    LexString(f, tok);
    return true;
  }
  // The first match wins, so longer operators must stand before their own prefixes: with "<" ahead
  // of "<<=", the text "a <<= 1" would fall into three operators.
  static const char* const kOperators[] = {
      "<<=", ">>=", "<<", ">>", "<=", ">=", "==", "!=", "&&", "||", "++", "--", "+=", "-=",
      "*=",  "/=",  "%=", "&=", "|=", "^=", "+",  "-",  "*",  "/",  "%",  "=",  "<",  ">",
      "!",   "~",   "&",  "|",  "^",  "?",  ":",  ";",  ",",  ".",  "(",  ")",  "[",  "]",
      "{",   "}"};
  for (const char* op : kOperators) {
    size_t n = std::strlen(op);
    bool match = true;
    for (size_t k = 0; k < n && match; ++k) match = At(f, k) == op[k];
    if (match) {
      for (size_t k = 0; k < n; ++k) Advance(f);
      tok->kind = TokenKind::Punct;
      tok->text = op;
      return true;
    }
  }
  Error(tok->pos, 1000, "unexpected character '" + Printable(c) + "'");
  Advance(f);
  return false;
}

void Lexer::LexNumber(FileState& f, Token* tok) {
  size_t start = f.pos;
  bool isFloat = false;
  if (Cur(f) == '0' && (At(f, 1) == 'x' || At(f, 1) == 'X')) {
    Advance(f);
    Advance(f);
    uint64_t value = 0;
    bool any = false, overflow = false;
    while (IsHexDigit(Cur(f))) {
      // Tested before the shift: a value above 0x0FFFFFFF has no room for another digit in 32
      // bits. The flag is kept because a long run of digits could shift the excess out of 64 bits
      // and leave a small value.
      if (value > (0xFFFFFFFFull >> 4)) overflow = true;
      value = (value << 4) | static_cast<uint64_t>(HexValue(Cur(f)));
      any = true;
      Advance(f);
    }
    if (!any) Error(tok->pos, 1000, "invalid hexadecimal number");
    if (overflow || value > 0xFFFFFFFFull) Error(tok->pos, 1000, "integer constant too large");
    tok->intValue = value & 0xFFFFFFFFull;
  } else {
    while (IsDigit(Cur(f))) Advance(f);
    if (Cur(f) == '.') {
      isFloat = true;
      Advance(f);
      while (IsDigit(Cur(f))) Advance(f);
    }
    // The 'e' belongs to the number only when digits follow, after a sign or not. In "1e" it is
    // left over and reported below as part of an invalid number.
    if ((Cur(f) == 'e' || Cur(f) == 'E') &&
        (IsDigit(At(f, 1)) || ((At(f, 1) == '+' || At(f, 1) == '-') && IsDigit(At(f, 2))))) {
      isFloat = true;
      Advance(f);
      if (Cur(f) == '+' || Cur(f) == '-') Advance(f);
      while (IsDigit(Cur(f))) Advance(f);
    }
    // Copied before the suffix is read, because from_chars must consume the whole string. The
    // suffix alone makes a float as well: "2f" is 2.0.
    std::string digits(f.data + start, f.pos - start);
    if (Cur(f) == 'f' || Cur(f) == 'F' || Cur(f) == 'h' || Cur(f) == 'H') {
      tok->isHalf = Cur(f) == 'h' || Cur(f) == 'H';
      isFloat = true;
      Advance(f);
    }
    if (isFloat) {
      // from_chars, not strtod: the value must not depend on the process's locale.
      double value = 0.0;
      auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
      if (result.ec != std::errc() || result.ptr != digits.data() + digits.size()) {
        Error(tok->pos, 1000, "floating-point constant out of range");
        value = 0.0;
      }
      tok->floatValue = value;
    } else {
      // Leading zeros are decimal: the language's integers have no octal form here.
      uint64_t value = 0;
      bool overflow = false;
      for (char d : digits) {
        value = value * 10 + static_cast<uint64_t>(d - '0');
        // Clamping at each digit keeps the next multiplication far from the 64-bit limit.
        // 4294967296 is reported and kept as 4294967295.
        if (value > 0xFFFFFFFFull) overflow = true, value = 0xFFFFFFFFull;
      }
      if (overflow) Error(tok->pos, 1000, "integer constant too large");
      tok->intValue = value;
    }
  }
  if (!isFloat) {
    // The suffixes may come in either case, order and number; only 'u' leaves a mark on the token.
    while (Cur(f) == 'u' || Cur(f) == 'U' || Cur(f) == 'l' || Cur(f) == 'L') {
      if (Cur(f) == 'u' || Cur(f) == 'U') tok->isUnsigned = true;
      Advance(f);
    }
  }
  tok->kind = isFloat ? TokenKind::Float : TokenKind::Integer;
  tok->text.assign(f.data + start, f.pos - start);
  // Letters, digits or dots stuck to a number are consumed with it, so "12abc" and "1.2.3" each
  // give one error rather than stray tokens. The number read so far is still returned.
  if (IsIdentChar(Cur(f)) || Cur(f) == '.') {
    size_t badStart = f.pos;
    while (IsIdentChar(Cur(f)) || Cur(f) == '.') Advance(f);
    Error(tok->pos, 1000,
          "invalid number '" + tok->text + std::string(f.data + badStart, f.pos - badStart) +
              "'");
  }
}

void Lexer::LexString(FileState& f, Token* tok) {
  tok->kind = TokenKind::String;
  Advance(f);  // the opening quote
  for (;;) {
    // A string cannot cross a line break. The text collected so far stays in the token, and the
    // break is left for the caller.
    if (AtLineEnd(f)) {
      Error(tok->pos, 1001, "unterminated string");
      return;
    }
    char c = Cur(f);
    Advance(f);
    if (c == '"') return;
    if (c != '\\') {
      tok->text += c;
      continue;
    }
    if (AtLineEnd(f)) continue;  // reported as unterminated on the next round
    char e = Cur(f);
    Advance(f);
    switch (e) {
      case 'n': tok->text += '\n'; break;
      case 't': tok->text += '\t'; break;
      case 'r': tok->text += '\r'; break;
      case 'a': tok->text += '\a'; break;
      case 'b': tok->text += '\b'; break;
      case 'f': tok->text += '\f'; break;
      case 'v': tok->text += '\v'; break;
      case '0': tok->text += '\0'; break;
      case 'x': {
        // At most two digits are taken: "\x41B" is 'A' followed by 'B'. With no digit at all the
        // result is a zero byte.
        int value = 0, n = 0;
        while (n < 2 && IsHexDigit(Cur(f))) value = value * 16 + HexValue(Cur(f)), Advance(f), ++n;
        tok->text += static_cast<char>(value);
        break;
      }
      default: tok->text += e; break;  // \\ \" \' and unknown escapes keep the character
    }
  }
}

// Collects the rest of a directive's line and leaves the line break unread. Macro names are stored
// unexpanded, so a #define may mention a macro that is defined later; the lookup happens at each
// use.
void Lexer::LexLine(FileState& f, std::vector<Token>* tokens) {
  for (;;) {
    SkipSpace(f, true);
    if (AtLineEnd(f) || m_stopped) return;
    Token tok;
    if (LexToken(f, &tok)) tokens->push_back(std::move(tok));
  }
}

void Lexer::LexAsmBlock(FileState& f) {
  // Shader assembly is another language: it is kept as written, between the braces.
  SourcePos open = Pos(f);
  // Expects `f` on the '{'. Its position is the token's, and the text begins one character later.
  Advance(f);
  size_t start = f.pos;
  int depth = 1;
  while (!AtEnd(f)) {
    char c = Cur(f);
    // Comments are passed over so that braces in them do not upset the depth, but they remain in
    // the text.
    if (c == '/' && At(f, 1) == '/') {
      while (!AtEnd(f) && Cur(f) != '\n') Advance(f);
      continue;
    }
    if (c == '/' && At(f, 1) == '*') {
      Advance(f);
      Advance(f);
      while (!AtEnd(f) && !(Cur(f) == '*' && At(f, 1) == '/')) Advance(f);
      // At the end of the source these two steps do nothing, and an unterminated comment is then
      // reported as an unterminated block.
      Advance(f);
      Advance(f);
      continue;
    }
    if (c == '{') ++depth;
    // Leaves the loop with `f` still on the closing brace, which keeps the brace out of the text.
    if (c == '}' && --depth == 0) break;
    Advance(f);
  }
  Token tok;
  tok.kind = TokenKind::AsmText;
  tok.pos = open;
  if (AtEnd(f)) {
    Error(open, 1001, "unterminated asm block");
    tok.text.assign(f.data + start, f.size - start);
  } else {
    tok.text.assign(f.data + start, f.pos - start);
    Advance(f);  // the closing brace
  }
  // Line breaks inside the block have set the flag; a '#' after the closing brace is not at the
  // start of its line.
  f.lineStart = false;
  Emit(tok);
}

void Lexer::Emit(const Token& tok) {
  // Run appends the End token directly, past this check, so a list cut off at the limit still ends
  // properly.
  if (m_out->tokens.size() >= kMaxTokens) {
    Error(tok.pos, 1509, "too many tokens (more than " + std::to_string(kMaxTokens) + ")");
    Stop();
    return;
  }
  m_out->tokens.push_back(tok);
}

// Replaces macros recursively. With `out` null the results go to the token list through Emit; with
// a vector they are collected there, which #if needs.
void Lexer::Expand(const Token& tok, std::vector<Token>* out, int depth) {
  if (m_stopped) return;
  // Counts each call, plain tokens included, so the bound holds even when the macros expand to
  // nothing.
  if (++m_expansionSteps > kMaxExpansionSteps) {
    Error(tok.pos, 1509, "macro expansion too large");
    Stop();
    return;
  }
  auto it = tok.kind == TokenKind::Identifier ? m_macros.find(tok.text) : m_macros.end();
  // A macro met within its own expansion is passed through as a plain name. With a defined as b
  // and b as a, the text "a" goes to b, then to a, and stops there.
  if (it == m_macros.end() ||
      std::find(m_expanding.begin(), m_expanding.end(), tok.text) != m_expanding.end()) {
    if (out) {
      if (out->size() >= kMaxTokens) {
        Error(tok.pos, 1509, "too many tokens (more than " + std::to_string(kMaxTokens) + ")");
        Stop();
        return;
      }
      out->push_back(tok);
    } else {
      Emit(tok);
    }
    return;
  }
  if (depth >= kMaxMacroDepth) {
    Error(tok.pos, 1509, "macro expansion nested too deeply in '" + tok.text + "'");
    Stop();
    return;
  }
  // No #define runs during an expansion, and std::map keeps its elements in place.
  const std::vector<Token>& body = it->second;
  m_expanding.push_back(tok.text);
  for (const Token& b : body) {
    Token t = b;
    t.pos = tok.pos;  // messages point at the use, which is where the reader looks
    // Once the run is stopped, the remaining calls return at their first line, so the name pushed
    // above is still popped.
    Expand(t, out, depth + 1);
  }
  m_expanding.pop_back();
}

// Expects `f` on a '#' that starts its line. Each path leaves the line break unread, except that
// an include leads the main loop into the new file first.
void Lexer::Directive(FileState& f) {
  SourcePos pos = Pos(f);
  Advance(f);  // '#'
  f.lineStart = false;
  SkipSpace(f, true);
  if (AtLineEnd(f)) return;  // the null directive
  if (!IsIdentStart(Cur(f))) {
    Error(pos, 1500, "invalid preprocessor directive");
    SkipToLineEnd(f);
    return;
  }
  size_t start = f.pos;
  while (IsIdentChar(Cur(f))) Advance(f);
  std::string name(f.data + start, f.pos - start);
  // Conditionals are handled before the test for an inactive group: nested #if and #endif must be
  // counted in skipped text too, or the groups would pair wrongly.
  if (name == "if" || name == "ifdef" || name == "ifndef" || name == "elif" ||
      name == "else" || name == "endif") {
    ConditionalDirective(f, name, pos);
    return;
  }
  if (!Active(f)) {
    SkipToLineEnd(f);
    return;
  }
  if (name == "include") {
    // The call may push onto m_files and so move its elements, after which `f` is invalid; nothing
    // below may use it.
    Include(f, pos);
  } else if (name == "define") {
    Define(f, pos);
  } else if (name == "undef") {
    // Removing a name that is not defined is no error: the erase then does nothing.
    std::vector<Token> line;
    LexLine(f, &line);
    if (line.size() != 1 || line[0].kind != TokenKind::Identifier)
      Error(pos, 1500, "#undef needs one macro name");
    else
      m_macros.erase(line[0].text);
  } else if (name == "error") {
    SkipSpace(f, true);
    // The message is the raw text of the line, not tokens, so it may hold characters the lexer
    // would refuse.
    size_t textStart = f.pos;
    SkipToLineEnd(f);
    Error(pos, 1500, "#error: " + std::string(f.data + textStart, f.pos - textStart));
  } else if (name == "pragma") {
    SkipToLineEnd(f);  // warning controls and the like change nothing here
  } else if (name == "line") {
    LineDirective(f, pos);
  } else {
    Error(pos, 1500, "unsupported preprocessor directive '#" + name + "'");
    SkipToLineEnd(f);
  }
}

// "#line N" numbers the next line N; "#line N \"name\"" also names the file in messages from
// there on (a caller compiling from memory names its source so).
void Lexer::LineDirective(FileState& f, const SourcePos& pos) {
  std::vector<Token> line;
  LexLine(f, &line);
  // Keeps the number well inside an int, with room to count the lines that follow.
  constexpr uint64_t kMaxLine = 1u << 30;
  if (line.empty() || line.size() > 2 || line[0].kind != TokenKind::Integer || line[0].intValue < 1 ||
      line[0].intValue > kMaxLine || (line.size() == 2 && line[1].kind != TokenKind::String)) {
    Error(pos, 1500, "#line needs a line number from 1 and at most a file name after it");
    return;
  }
  if (line.size() == 2) f.fileIndex = FileIndex(line[1].text);
  // The line break ending the directive brings the count to N.
  f.line = static_cast<int>(line[0].intValue) - 1;
}

void Lexer::Define(FileState& f, const SourcePos& pos) {
  SkipSpace(f, true);
  if (!IsIdentStart(Cur(f))) {
    Error(pos, 1500, "#define needs a macro name");
    SkipToLineEnd(f);
    return;
  }
  size_t start = f.pos;
  while (IsIdentChar(Cur(f))) Advance(f);
  std::string name(f.data + start, f.pos - start);
  // Only a '(' directly after the name means parameters: "#define A(x)" is refused, while "#define
  // A (1)" defines A with the body (1).
  if (Cur(f) == '(') {
    Error(pos, 3001, "function-like macro '" + name + "' is not supported");
    SkipToLineEnd(f);
    return;
  }
  // EvaluateCondition gives this word its own meaning, so a macro of that name could not be used
  // consistently.
  if (name == "defined") {
    Error(pos, 1500, "'defined' cannot be defined as a macro");
    SkipToLineEnd(f);
    return;
  }
  std::vector<Token> body;
  LexLine(f, &body);
  // A later #define replaces the earlier one without a message. An empty body is valid: the name
  // then expands to nothing but still counts as defined.
  m_macros[name] = std::move(body);
}

void Lexer::Include(FileState& f, const SourcePos& pos) {
  SkipSpace(f, true);
  char open = Cur(f);
  char close = open == '<' ? '>' : '"';
  if (open != '"' && open != '<') {
    Error(pos, 1500, "#include expects \"name\" or <name>");
    SkipToLineEnd(f);
    return;
  }
  Advance(f);
  // Read as written: Windows names carry backslashes, which are not escapes here.
  size_t start = f.pos;
  while (!AtLineEnd(f) && Cur(f) != close) Advance(f);
  if (Cur(f) != close) {
    Error(pos, 1500, "#include name is not terminated");
    return;
  }
  std::string name(f.data + start, f.pos - start);
  Advance(f);
  std::vector<Token> rest;
  // The rest of the line is read before the new file is pushed, so this file resumes at its line
  // break when the included one ends.
  LexLine(f, &rest);
  if (!rest.empty()) Error(rest[0].pos, 1500, "unexpected text after #include");
  if (name.empty()) {
    Error(pos, 1507, "empty #include name");
    return;
  }
  IncludeType type = open == '<' ? IncludeType::System : IncludeType::Local;
  const void* parent = f.handle;  // `f` is not touched after the push below

  if (!m_options.includes) {
    Error(pos, 1507, "cannot open include file '" + name + "': no include handler");
    return;
  }
  // The stack also holds the main source, so its size is the level the new file would get; a size
  // equal to the limit is still allowed.
  if (static_cast<int>(m_files.size()) > kMaxIncludeDepth) {
    Error(pos, 1508, "#include nested too deeply (more than " +
                         std::to_string(kMaxIncludeDepth) + " levels)");
    return;
  }
  std::string normalized = NormalizedName(name);
  // Only files now open are compared. Including the same file twice in sequence is allowed, and
  // only the limit on opens bounds it.
  for (const FileState& reading : m_files) {
    if (reading.normalizedName == normalized) {
      Error(pos, 1508, "#include cycle: '" + name + "' is already being read");
      return;
    }
  }
  if (++m_includeOpens > kMaxIncludeOpens) {
    Error(pos, 1509, "too many #include files (more than " +
                         std::to_string(kMaxIncludeOpens) + ")");
    Stop();
    return;
  }
  const void* data = nullptr;
  uint32_t bytes = 0;
  if (!m_options.includes->Open(type, name.c_str(), parent, &data, &bytes)) {
    Error(pos, 1507, "cannot open include file '" + name + "'");
    return;
  }
  if (!data) {
    // The handler reported success, so its Close is called even though there is no data; each
    // successful Open is paired this way.
    m_options.includes->Close(data);
    Error(pos, 1507, "cannot open include file '" + name + "'");
    return;
  }
  for (const FileState& reading : m_files) {
    // The same data address means the handler returned a file that is still open, reached under
    // another name.
    if (reading.handle == data) {
      m_options.includes->Close(data);
      Error(pos, 1508, "#include cycle: '" + name + "' is already being read");
      return;
    }
  }
  // Written as a subtraction so that no sum can overflow. It cannot go below zero, because
  // m_totalBytes starts at or below the limit and grows only after this test.
  if (bytes > kMaxSourceBytes - m_totalBytes) {
    m_options.includes->Close(data);
    Error(pos, 1509, "source too large (more than " + std::to_string(kMaxSourceBytes) +
                         " bytes with its includes)");
    Stop();
    return;
  }
  // The total does not shrink when a file closes, so a file included twice counts twice.
  m_totalBytes += bytes;
  FileState child;
  child.data = static_cast<const char*>(data);
  child.size = bytes;
  child.fileIndex = FileIndex(name);
  child.normalizedName = normalized;
  child.handle = data;
  child.opened = true;
  // From here the main loop reads the new file until its end, then returns to the including one.
  m_files.push_back(std::move(child));
}

void Lexer::ConditionalDirective(FileState& f, const std::string& name, const SourcePos& pos) {
  // Lines in skipped groups are not read: they need not be valid tokens.
  bool active = Active(f);
  bool opening = name == "if" || name == "ifdef" || name == "ifndef";
  // Decides whether the rest of the line is read as tokens. An #elif after a taken branch is
  // skipped unread, so its expression is neither evaluated nor able to cause an error.
  bool read = opening ? active
                      : !f.conditionals.empty() && f.conditionals.back().parentActive &&
                            (name != "elif" || !f.conditionals.back().taken);
  std::vector<Token> line;
  if (read)
    LexLine(f, &line);
  else
    SkipToLineEnd(f);
  if (name == "if" || name == "ifdef" || name == "ifndef") {
    bool value = false;
    if (active) {
      if (name == "if") {
        value = EvaluateCondition(std::move(line), pos);
      } else if (line.size() != 1 || line[0].kind != TokenKind::Identifier) {
        Error(pos, 1500, "#" + name + " needs one macro name");
      } else {
        // One comparison serves both forms: #ifdef wants the name present, #ifndef wants it
        // absent.
        value = (m_macros.count(line[0].text) != 0) == (name == "ifdef");
      }
    }
    // An #if in skipped text is pushed as well, so that its #endif finds a partner. Its
    // parentActive is false, which keeps all its branches off.
    f.conditionals.push_back({active, active && value, active && value, false, pos});
    return;
  }
  if (f.conditionals.empty()) {
    Error(pos, 1500, "#" + name + " without #if");
    return;
  }
  Conditional& c = f.conditionals.back();
  if (name == "endif") {
    if (!line.empty()) Error(pos, 1500, "unexpected text after #endif");
    f.conditionals.pop_back();
    return;
  }
  if (c.seenElse) {
    Error(pos, 1500, "#" + name + " after #else");
    return;
  }
  if (name == "else") {
    if (!line.empty()) Error(pos, 1500, "unexpected text after #else");
    c.seenElse = true;
    // At most one branch of a group is read. For #if 0, #elif 1, #else the second sets `taken`, so
    // the third stays inactive.
    c.active = c.parentActive && !c.taken;
    c.taken = c.taken || c.active;
    return;
  }
  // #elif
  bool value = false;
  if (read) value = EvaluateCondition(std::move(line), pos);
  c.active = c.parentActive && !c.taken && value;
  c.taken = c.taken || c.active;
}

// Integer expression of #if, over 64-bit values with wrapping arithmetic.
class ConditionEvaluator {
 public:
  ConditionEvaluator(const std::vector<Token>& tokens) : m_tokens(tokens) {}

  // Parses and computes in one pass over the tokens. `value` is meaningful only on a true result;
  // tokens left after a complete expression are an error.
  bool Evaluate(int64_t* value, std::string* error) {
    *value = Ternary(0);
    if (m_error.empty() && m_index < m_tokens.size()) Fail("unexpected '" + Peek() + "'");
    *error = m_error;
    return m_error.empty();
  }

 private:
  std::string Peek() const { return m_index < m_tokens.size() ? m_tokens[m_index].text : ""; }
  bool Take(const char* punct) {
    if (m_index < m_tokens.size() && m_tokens[m_index].kind == TokenKind::Punct &&
        m_tokens[m_index].text == punct) {
      ++m_index;
      return true;
    }
    return false;
  }
  // Keeps the first message, since later ones are mostly its consequences, and jumps to the end of
  // the tokens so that the pending loops find nothing more and unwind.
  void Fail(const std::string& message) {
    if (m_error.empty()) m_error = message;
    m_index = m_tokens.size();
  }

  int64_t Ternary(int depth) {
    if (depth > 64) {
      Fail("expression nested too deeply");
      return 0;
    }
    int64_t c = Binary(0, depth);
    if (!Take("?")) return c;
    int64_t a = Ternary(depth + 1);
    if (!Take(":")) Fail("expected ':'");
    // Recursing here makes the operator group to the right. Both branches are computed as they are
    // parsed, so an error in the branch not chosen still fails the expression.
    int64_t b = Ternary(depth + 1);
    return c ? a : b;
  }

  static int Precedence(const std::string& op) {
    // The row is the binding strength, from 0 for || to 9 for multiplication. Unfilled places in a
    // row are null, which the search has to skip.
    static const char* const kLevels[][4] = {
        {"||"}, {"&&"}, {"|"}, {"^"}, {"&"}, {"==", "!="}, {"<", ">", "<=", ">="},
        {"<<", ">>"}, {"+", "-"}, {"*", "/", "%"}};
    for (int level = 0; level < 10; ++level)
      for (const char* o : kLevels[level])
        if (o && op == o) return level;
    return -1;
  }

  // Precedence climbing: the right operand may contain only stronger operators. In 1 + 2 * 3 the
  // '+' is level 8, so its right side starts at 9 and takes 2 * 3, giving 7. Equal levels group to
  // the left: 10 - 4 - 3 is 3.
  int64_t Binary(int minLevel, int depth) {
    int64_t left = Unary(depth);
    for (;;) {
      if (m_index >= m_tokens.size() || m_tokens[m_index].kind != TokenKind::Punct) break;
      std::string op = m_tokens[m_index].text;
      int level = Precedence(op);
      if (level < minLevel || level < 0) break;
      ++m_index;
      int64_t right = Binary(level + 1, depth + 1);
      left = Apply(op, left, right);
    }
    return left;
  }

  int64_t Apply(const std::string& op, int64_t a, int64_t b) {
    // The unsigned copies make addition, subtraction and multiplication wrap, where signed
    // overflow would be undefined.
    uint64_t ua = static_cast<uint64_t>(a), ub = static_cast<uint64_t>(b);
    if (op == "||") return a || b;
    if (op == "&&") return a && b;
    if (op == "|") return static_cast<int64_t>(ua | ub);
    if (op == "^") return static_cast<int64_t>(ua ^ ub);
    if (op == "&") return static_cast<int64_t>(ua & ub);
    if (op == "==") return a == b;
    if (op == "!=") return a != b;
    if (op == "<") return a < b;
    if (op == ">") return a > b;
    if (op == "<=") return a <= b;
    if (op == ">=") return a >= b;
    // A shift by a negative count or by more than 63 is undefined in C++, so it is given the
    // result 0.
    if (op == "<<") return b < 0 || b > 63 ? 0 : static_cast<int64_t>(ua << b);
    if (op == ">>") return b < 0 || b > 63 ? 0 : static_cast<int64_t>(ua >> b);
    if (op == "+") return static_cast<int64_t>(ua + ub);
    if (op == "-") return static_cast<int64_t>(ua - ub);
    if (op == "*") return static_cast<int64_t>(ua * ub);
    if (b == 0) {
      Fail("division by zero in #if");
      return 0;
    }
    // This quotient does not fit in 64 bits and the division can trap, so the wrapped results are
    // returned directly.
    if (a == INT64_MIN && b == -1) return op == "/" ? a : 0;
    return op == "/" ? a / b : a % b;
  }

  int64_t Unary(int depth) {
    // Bounds the recursion for input such as a long row of '(' or '!', which would otherwise use
    // up the stack.
    if (depth > 64) {
      Fail("expression nested too deeply");
      return 0;
    }
    if (Take("-")) return static_cast<int64_t>(0 - static_cast<uint64_t>(Unary(depth + 1)));
    if (Take("+")) return Unary(depth + 1);
    if (Take("!")) return !Unary(depth + 1);
    if (Take("~")) return static_cast<int64_t>(~static_cast<uint64_t>(Unary(depth + 1)));
    if (Take("(")) {
      int64_t v = Ternary(depth + 1);
      if (!Take(")")) Fail("expected ')'");
      return v;
    }
    if (m_index >= m_tokens.size()) {
      Fail("expression expected");
      return 0;
    }
    const Token& t = m_tokens[m_index++];
    if (t.kind == TokenKind::Integer) return static_cast<int64_t>(t.intValue);
    if (t.kind == TokenKind::Identifier) return t.text == "true" ? 1 : 0;  // unknown names: 0
    Fail("invalid token '" + t.text + "' in #if");
    return 0;
  }

  // A reference, so the token list must outlive the evaluator.
  const std::vector<Token>& m_tokens;
  size_t m_index = 0;
  std::string m_error;
};

bool Lexer::EvaluateCondition(std::vector<Token> line, const SourcePos& pos) {
  // `defined X` and `defined(X)` are answered before macros expand.
  std::vector<Token> expanded;
  for (size_t i = 0; i < line.size() && !m_stopped; ++i) {
    if (line[i].kind == TokenKind::Identifier && line[i].text == "defined") {
      bool paren = i + 1 < line.size() && line[i + 1].text == "(";
      // Index of the macro's name. For "defined ( X )" starting at 0 it is 2, and `i` is then set
      // to 3, the closing parenthesis, which the loop steps past.
      size_t n = i + (paren ? 2 : 1);
      if (n >= line.size() || line[n].kind != TokenKind::Identifier ||
          (paren && (n + 1 >= line.size() || line[n + 1].text != ")"))) {
        Error(pos, 1500, "'defined' needs a macro name");
        return false;
      }
      // Copied from the word `defined` so that the number put in its place keeps a position in the
      // source.
      Token value = line[i];
      value.kind = TokenKind::Integer;
      value.intValue = m_macros.count(line[n].text) ? 1 : 0;
      value.text = value.intValue ? "1" : "0";
      expanded.push_back(value);
      i = n + (paren ? 1 : 0);
      continue;
    }
    Expand(line[i], &expanded, 0);
  }
  if (m_stopped) return false;
  if (expanded.empty()) {
    Error(pos, 1500, "#if needs an expression");
    return false;
  }
  int64_t value = 0;
  std::string error;
  if (!ConditionEvaluator(expanded).Evaluate(&value, &error)) {
    Error(pos, 1500, "#if: " + error);
    return false;
  }
  return value != 0;
}

// Closes the innermost file. Run sends each file through here, after a stop too, so everything the
// handler opened is closed once.
void Lexer::EndFile(bool checkConditionals) {
  FileState& f = m_files.back();
  // Only the innermost open group is reported. After a stop the check is left out, because the
  // rest of the file was not read.
  if (checkConditionals && !f.conditionals.empty())
    Error(f.conditionals.back().pos, 1500, "unterminated #if");
  // Taken before the file is popped. The main source is closed last, so the End token gets its end
  // as position.
  m_lastPos = Pos(f);
  if (f.opened) m_options.includes->Close(f.handle);
  m_files.pop_back();
}

bool Lexer::Run(const char* source, size_t size) {
  m_out->files.clear();
  m_out->tokens.clear();
  m_out->files.push_back(m_options.sourceName);
  // The caller's list may already hold messages; only those added from here on decide the result.
  size_t errorsBefore = m_diagnostics->size();
  bool ok = true;

  // Predefined macros go through the same tokenizer as a #define line. Only the first line of a
  // value is read, and errors in it are placed in the main source.
  for (const auto& macro : m_options.macros) {
    FileState f;
    f.data = macro.second.data();
    f.size = macro.second.size();
    std::vector<Token> body;
    LexLine(f, &body);
    m_macros[macro.first] = std::move(body);
  }

  // No file is pushed in this case, so the loop below does not run and the list holds only the End
  // token.
  if (size > kMaxSourceBytes) {
    Error(SourcePos{0, 1, 1}, 1509,
          "source too large (more than " + std::to_string(kMaxSourceBytes) + " bytes)");
  } else {
    FileState root;
    root.data = source;
    // A null source is treated as empty whatever size was given.
    root.size = source ? size : 0;
    root.normalizedName = NormalizedName(m_options.sourceName);
    m_totalBytes = root.size;
    m_files.push_back(std::move(root));
  }

  while (!m_files.empty()) {
    if (m_stopped) {
      EndFile(false);
      continue;
    }
    // Fetched anew on each round, because an include may have moved the stack's elements or
    // changed its top.
    FileState& f = m_files.back();
    SkipSpace(f, false);
    if (AtEnd(f)) {
      EndFile(true);
      continue;
    }
    if (Cur(f) == '#' && f.lineStart) {
      Directive(f);
      continue;
    }
    f.lineStart = false;
    // Skipped text is passed one character at a time and never tokenized. SkipSpace still removes
    // comments and notes line starts, so the directive ending the group is found.
    if (!Active(f)) {
      Advance(f);
      continue;
    }
    Token tok;
    if (!LexToken(f, &tok)) continue;
    // Tested before macros are looked up, so no macro can replace this word. The keyword is
    // emitted first, then the block as one raw token; without a '{' the keyword stands alone.
    if (tok.kind == TokenKind::Identifier && tok.text == "asm") {
      Emit(tok);
      SkipSpace(f, false);
      if (Cur(f) == '{') LexAsmBlock(f);
      continue;
    }
    Expand(tok, nullptr, 0);
  }

  Token end;
  end.kind = TokenKind::End;
  end.pos = m_lastPos;
  m_out->tokens.push_back(end);
  // Warnings do not count, so a run that only warned still succeeds.
  for (size_t i = errorsBefore; i < m_diagnostics->size(); ++i)
    if ((*m_diagnostics)[i].severity == Severity::Error) ok = false;
  return ok;
}

}  // namespace

bool Tokenize(const char* source, size_t size, const LexerOptions& options, TokenList* out,
              std::vector<Diagnostic>* diagnostics) {
  // A new lexer for each call, so macros defined by one source do not reach the next.
  Lexer lexer(options, out, diagnostics);
  return lexer.Run(source, size);
}

}  // namespace effect
}  // namespace d3dx9
}  // namespace platform
