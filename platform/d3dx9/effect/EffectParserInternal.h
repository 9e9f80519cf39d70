// Internals of the effect parser, shared by EffectParser.cpp (declarations, statements, name
// resolution) and EffectParserExpressions.cpp (expressions). Not for other callers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/d3dx9/effect/EffectParser.h"

namespace platform {
namespace d3dx9 {
namespace effect {
namespace detail {

// Thrown once an error is recorded; caught where parsing can resume.
struct ParseError {};

// Trees this high come only from generated garbage; recursive walks of the compiler (and
// the destructors) stay far from the stack's end below it.
constexpr int kMaxExprHeight = 512;

bool IsReserved(const std::string& word);
std::string Lower(std::string s);
// float, float3, float4x4, int2, bool, half, uint, dword, double and the object types.
bool BuiltinType(const std::string& name, HlslType* type);
// vector and matrix, alone or with <type, dimensions>; also in capitals, as older files have.
bool IsGenericType(const std::string& word);
// The Qualifier bit of a qualifier keyword; 0 for other words.
uint32_t QualifierBit(const std::string& word);

class Parser {
 public:
  Parser(const TokenList& tokens, EffectFile* out, std::vector<Diagnostic>* diagnostics)
      : m_tokens(tokens), m_out(out), m_diagnostics(diagnostics) {}

  bool Run();

 private:
  // ---- tokens ----
  const Token& Peek(size_t k = 0) const {
    size_t i = std::min(m_index + k, m_tokens.tokens.size() - 1);
    return m_tokens.tokens[i];
  }
  const Token& Next() {
    const Token& t = Peek();
    if (t.kind != TokenKind::End) ++m_index;
    return t;
  }
  bool IsPunct(const char* p, size_t k = 0) const {
    const Token& t = Peek(k);
    return t.kind == TokenKind::Punct && t.text == p;
  }
  bool IsWord(const char* w, size_t k = 0) const {
    const Token& t = Peek(k);
    return t.kind == TokenKind::Identifier && t.text == w;
  }
  bool Accept(const char* p) {
    if (!IsPunct(p)) return false;
    Next();
    return true;
  }
  void Expect(const char* p) {
    if (!Accept(p)) Fail(Peek(), 3000, std::string("syntax error: expected '") + p + "', found " +
                                           Describe(Peek()));
  }
  std::string ExpectName(const char* what) {
    const Token& t = Peek();
    if (t.kind != TokenKind::Identifier)
      Fail(t, 3000, std::string("syntax error: expected ") + what + ", found " + Describe(t));
    Next();
    return t.text;
  }
  // A declared name must not be a keyword as HLSL spells it, nor a struct's name. Object
  // types match without case only as types: "Texture" stays usable as a name.
  std::string ExpectDeclName() {
    const Token& t = Peek();
    std::string name = ExpectName("a name");
    HlslType type;
    bool keywordType = BuiltinType(name, &type) &&
                       (type.shape != TypeShape::Object || name == Lower(name) ||
                        name == "PixelShader" || name == "VertexShader");
    if (IsReserved(name) || IsGenericType(name) || keywordType || m_structs.count(name))
      Fail(t, 3000, "syntax error: '" + name + "' is a reserved word or a type");
    return name;
  }
  static std::string Describe(const Token& t) {
    switch (t.kind) {
      case TokenKind::End: return "end of file";
      case TokenKind::String: return "string \"" + t.text.substr(0, 32) + "\"";
      case TokenKind::AsmText: return "asm block";
      default: return "'" + t.text + "'";
    }
  }

  // ---- errors ----
  void Report(const SourcePos& pos, int code, const std::string& message) {
    Diagnostic d;
    d.code = code;
    d.file = pos.file >= 0 && pos.file < static_cast<int>(m_tokens.files.size())
                 ? m_tokens.files[pos.file]
                 : std::string("memory");
    d.line = pos.line;
    d.column = pos.column;
    d.message = message;
    m_diagnostics->push_back(std::move(d));
  }
  [[noreturn]] void Fail(const Token& at, int code, const std::string& message) {
    Fail(at.pos, code, message);
  }
  [[noreturn]] void Fail(const SourcePos& pos, int code, const std::string& message) {
    RecordError(pos, code, message);
    throw ParseError();
  }
  void RecordError(const SourcePos& pos, int code, const std::string& message) {
    if (m_stopped) return;
    Report(pos, code, message);
    m_ok = false;
    if (++m_errors >= kMaxErrors) {
      Report(pos, 3999, "too many errors, parsing stopped");
      m_stopped = true;
    }
  }

  struct DepthGuard {
    DepthGuard(Parser& p, const Token& at) : parser(p) {
      if (parser.m_depth >= kMaxNesting)
        parser.Fail(at, 3005, "nesting too deep (more than " + std::to_string(kMaxNesting) +
                                  " levels)");
      ++parser.m_depth;
    }
    ~DepthGuard() { --parser.m_depth; }
    Parser& parser;
  };

  struct StateContext {
    explicit StateContext(Parser& p) : parser(p) { ++parser.m_stateContext; }
    ~StateContext() { --parser.m_stateContext; }
    Parser& parser;
  };

  // ---- declarations ----
  void TopLevel();
  uint32_t ParseQualifiers();
  bool IsTypeStart(size_t k = 0) const;
  bool IsCastStart() const;
  bool IsDeclarationStart() const;
  HlslType ParseType();
  void ParseArrayAndSemantics(VariableDecl* v);
  std::vector<Annotation> ParseAnnotations();
  void ParseStruct();
  void ParseFunction(uint32_t qualifiers, const HlslType& type, const std::string& name,
                     const SourcePos& pos);
  VariableDecl ParseParameter();
  void ParseTechnique();
  std::vector<StateAssignment> ParseStateBlock();

  // ---- statements ----
  StmtPtr ParseStatement();
  StmtPtr ParseBlock();
  StmtPtr ParseDeclarationStatement();
  void SkipInBlock(size_t start);

  // ---- expressions ----
  ExprPtr ParseInitializer();
  ExprPtr ParseExpression();
  ExprPtr ParseAssignment();
  ExprPtr ParseTernary();
  ExprPtr ParseBinary(int minLevel);
  ExprPtr ParseUnary();
  ExprPtr ParsePostfix();
  ExprPtr ParsePrimary();
  void ParseArguments(Expr* call);
  ExprPtr NewExpr(ExprKind kind, const SourcePos& pos) {
    ExprPtr e = std::make_unique<Expr>();
    e->kind = kind;
    e->pos = pos;
    return e;
  }
  ExprPtr Finish(ExprPtr e);

  // ---- after parsing ----
  void Synchronize(size_t start);
  void Resolve();
  void ResolveExpr(Expr* e);
  void ResolveStates(std::vector<StateAssignment>& states);

  const TokenList& m_tokens;
  EffectFile* m_out;
  std::vector<Diagnostic>* m_diagnostics;
  size_t m_index = 0;
  int m_depth = 0;
  int m_stateContext = 0;  // > 0 inside pass and sampler_state blocks: <name> is allowed
  int m_errors = 0;
  bool m_ok = true;
  bool m_stopped = false;
  std::set<std::string> m_structs;
  std::map<std::string, int> m_variableIndex;
  std::map<std::string, int> m_functionIndex;
};

}  // namespace detail
}  // namespace effect
}  // namespace d3dx9
}  // namespace platform
