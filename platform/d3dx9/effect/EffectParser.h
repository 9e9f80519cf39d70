// Parser of effect files: reads the tokens of EffectLexer into the syntax tree of EffectAst.h.
// Handles: top-level variables (every numeric, string, texture, sampler and shader type,
// arrays, qualifiers, semantics, register(...), annotations < type name = value; ... >,
// initialisers with {...} lists, sampler_state blocks, compile and asm), structs, functions
// with in/out/inout/uniform parameters, semantics and full bodies (declarations, every
// expression and assignment form, if/else, for, while, do/while, break, continue, discard,
// return, [attributes]), techniques and passes with annotations and state assignments
// `Name = value;` / `Name[i] = value;`.
// Resolves: `<name>` references (to a top-level variable; undeclared names are errors X3004)
// and the functions named by `compile` (to the first function of that name).
// Refuses, as errors with a position: syntax errors (X3000); constructs outside the subset
// (X3001): typedef, cbuffer/tbuffer, technique10/11, switch, struct definitions inside
// functions or with a variable after them, method calls (t.Sample()), packoffset; nesting
// deeper than kMaxNesting parser levels or expression trees higher than 512 (X3005). After
// kMaxErrors errors parsing stops (X3999). Duplicate names and types are not checked here:
// that is the compiler's semantic pass.
// Messages: "file(line,col): error Xcode: text" (FormatDiagnostics in EffectAst.h), where file
// is the source name of the options or the include name as written.
// Never crashes and always ends on any input: after an error it skips to the next ';' or
// '}' at the top level and goes on, so one run collects the errors of every declaration.
// The tree is filled even when there were errors (with what could be read); callers use it
// only when ParseEffect returned true. No shared state: runs may overlap on threads.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/d3dx9/effect/EffectAst.h"
#include "platform/d3dx9/effect/EffectLexer.h"

namespace platform {
namespace d3dx9 {
namespace effect {

constexpr int kMaxNesting = 128;  // blocks, parentheses, unary chains: bounds the recursion
constexpr int kMaxErrors = 100;

// Parses tokens already read; appends diagnostics. True when no error was reported.
bool ParseTokens(const TokenList& tokens, EffectFile* out, std::vector<Diagnostic>* diagnostics);

// Lexes and parses `size` bytes of `source` with the options of the lexer (source name,
// include handler, predefined macros). True when neither stage reported an error.
bool ParseEffect(const char* source, size_t size, const LexerOptions& options, EffectFile* out,
                 std::vector<Diagnostic>* diagnostics);

}  // namespace effect
}  // namespace d3dx9
}  // namespace platform
