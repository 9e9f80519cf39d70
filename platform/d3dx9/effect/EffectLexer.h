// Lexer and preprocessor of the effect language: turns the source of an effect file into
// tokens, each with the file, line and column it came from.
// Handles: identifiers, numbers (12, 0x1F, 12u, 1.0, .5, 1., 1e-3, 1.0f, 0.5h), strings with
// C escapes, operators and punctuation, // and /* */ comments, backslash-newline,
// `asm { ... }` blocks (kept as one token of raw text), and the preprocessor directives
// #include "x" / <x> (through an IncludeHandler), #define / #undef of object-like macros,
// #if / #ifdef / #ifndef / #elif / #else / #endif (integer expressions with defined()),
// #error, and #pragma (ignored).
// Refuses (with an error and a position): function-like macros, #line, unknown directives,
// characters outside the language, unterminated strings/comments/asm blocks/#if, includes
// nested deeper than kMaxIncludeDepth or including a file that is already open (a cycle;
// names compare without case and with '\' as '/'), more than 1024 include files in all,
// sources, tokens or macro expansions beyond the limits below.
// Failure never stops the scan early except at a limit: every error is collected, and the
// tokens read so far are kept. The token list always ends with one End token.
// Includes: every file the handler opens is closed again (Close with the data Open gave)
// before Tokenize returns; a file stays open while the files it includes are read.
// No shared state: separate calls may run on separate threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/d3dx9/effect/EffectAst.h"

namespace platform {
namespace d3dx9 {
namespace effect {

constexpr int kMaxIncludeDepth = 32;
constexpr size_t kMaxSourceBytes = 16u << 20;  // the main source and its includes together
constexpr size_t kMaxTokens = 1u << 18;  // stops runaway macros; large effects have ~30,000
constexpr int kMaxMacroDepth = 64;

enum class IncludeType { Local = 0, System = 1 };  // "x" and <x>, the values of D3DXINCLUDE_TYPE

// Source of #include files. The effect runtime adapts ID3DXInclude to it: an Open that does
// not return S_OK, or returns null data, is a file that cannot be opened.
class IncludeHandler {
 public:
  virtual ~IncludeHandler() = default;
  // Opens `name` as written in the directive. `parent` is the data of the file holding the
  // directive (null for the main source). Returns true when the file was opened; then *data
  // and *bytes describe its text, which must stay valid until Close(*data). After a true
  // result the lexer calls Close exactly once, with *data even when that is null.
  virtual bool Open(IncludeType type, const char* name, const void* parent, const void** data,
                    uint32_t* bytes) = 0;
  virtual void Close(const void* data) = 0;
};

enum class TokenKind { End, Identifier, Integer, Float, String, Punct, AsmText };

struct Token {
  TokenKind kind = TokenKind::End;
  std::string text;  // identifier, operator, decoded string, asm text, or number spelling
  SourcePos pos;
  uint64_t intValue = 0;     // Integer
  double floatValue = 0.0;   // Float
  bool isHalf = false;       // Float with the h suffix
  bool isUnsigned = false;   // Integer with the u suffix
};

struct LexerOptions {
  std::string sourceName = "memory";  // the main source's name in messages
  IncludeHandler* includes = nullptr;  // null: every #include is an error
  std::vector<std::pair<std::string, std::string>> macros;  // predefined NAME -> text
};

struct TokenList {
  std::vector<std::string> files;  // SourcePos::file names: [0] the main source
  std::vector<Token> tokens;
};

// Tokenizes `size` bytes of `source` (need not be NUL-terminated). Returns true when no
// error was reported; diagnostics are appended to *diagnostics.
bool Tokenize(const char* source, size_t size, const LexerOptions& options, TokenList* out,
              std::vector<Diagnostic>* diagnostics);

}  // namespace effect
}  // namespace d3dx9
}  // namespace platform
