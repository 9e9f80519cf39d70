// Parser of effect files: recursive descent over the token list, one error per broken
// declaration or statement, then the resolution of parameter references and compiled
// functions.
#include "platform/d3dx9/effect/EffectParser.h"

#include <algorithm>
#include <map>
#include <set>

namespace platform {
namespace d3dx9 {
namespace effect {
namespace {

// Thrown once an error is recorded; caught where parsing can resume.
struct ParseError {};

// Trees this high come only from generated garbage; recursive walks of the compiler (and
// the destructors) stay far from the stack's end below it.
constexpr int kMaxExprHeight = 512;

const char* const kReservedWords[] = {
    "technique", "pass", "compile", "sampler_state", "struct", "typedef", "return", "if",
    "else", "for", "while", "do", "break", "continue", "discard", "true", "false", "NULL",
    "asm", "in", "out", "inout", "uniform", "static", "shared", "const", "extern", "volatile",
    "row_major", "column_major", "inline", "void", "vector", "matrix", "switch", "case",
    "default", "register"};

bool IsReserved(const std::string& word) {
  for (const char* r : kReservedWords)
    if (word == r) return true;
  return false;
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// float, float3, float4x4, int2, bool, half, uint, dword, double and the object types. The
// object types are matched without case ("Texture", "samplerCUBE" and "PixelShader" are all
// written in effect files); the numeric ones are exact, as HLSL has them.
bool BuiltinType(const std::string& name, TypeSpec* type) {
  struct Object { const char* name; BaseType base; };
  static const Object kObjects[] = {
      {"string", BaseType::String},           {"texture", BaseType::Texture},
      {"texture1d", BaseType::Texture1D},     {"texture2d", BaseType::Texture2D},
      {"texture3d", BaseType::Texture3D},     {"texturecube", BaseType::TextureCube},
      {"sampler", BaseType::Sampler},         {"sampler1d", BaseType::Sampler1D},
      {"sampler2d", BaseType::Sampler2D},     {"sampler3d", BaseType::Sampler3D},
      {"samplercube", BaseType::SamplerCube}, {"pixelshader", BaseType::PixelShader},
      {"vertexshader", BaseType::VertexShader}};
  std::string lower = Lower(name);
  for (const Object& o : kObjects) {
    if (lower == o.name) {
      type->base = o.base;
      type->shape = TypeShape::Object;
      type->rows = type->columns = 1;
      return true;
    }
  }
  if (name == "void") {
    type->base = BaseType::Void;
    type->shape = TypeShape::Scalar;
    return true;
  }
  struct Numeric { const char* name; BaseType base; };
  static const Numeric kNumeric[] = {{"bool", BaseType::Bool},   {"int", BaseType::Int},
                                     {"uint", BaseType::Uint},   {"dword", BaseType::Uint},
                                     {"half", BaseType::Half},   {"float", BaseType::Float},
                                     {"double", BaseType::Double}};
  for (const Numeric& n : kNumeric) {
    size_t len = std::char_traits<char>::length(n.name);
    if (name.compare(0, len, n.name) != 0) continue;
    std::string rest = name.substr(len);
    auto dim = [](char c) { return c >= '1' && c <= '4'; };
    if (rest.empty()) {
      type->shape = TypeShape::Scalar;
      type->rows = type->columns = 1;
    } else if (rest.size() == 1 && dim(rest[0])) {
      type->shape = TypeShape::Vector;
      type->rows = 1;
      type->columns = rest[0] - '0';
    } else if (rest.size() == 3 && dim(rest[0]) && rest[1] == 'x' && dim(rest[2])) {
      type->shape = TypeShape::Matrix;
      type->rows = rest[0] - '0';
      type->columns = rest[2] - '0';
    } else {
      continue;
    }
    type->base = n.base;
    return true;
  }
  return false;
}

uint32_t QualifierBit(const std::string& word) {
  struct Entry { const char* name; uint32_t bit; };
  static const Entry kEntries[] = {
      {"uniform", kQualUniform},      {"static", kQualStatic},     {"shared", kQualShared},
      {"const", kQualConst},          {"extern", kQualExtern},     {"volatile", kQualVolatile},
      {"row_major", kQualRowMajor},   {"column_major", kQualColumnMajor}, {"in", kQualIn},
      {"out", kQualOut},              {"inout", kQualInOut},       {"inline", kQualInline}};
  for (const Entry& e : kEntries)
    if (word == e.name) return e.bit;
  return 0;
}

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
    TypeSpec type;
    bool keywordType = BuiltinType(name, &type) &&
                       (type.shape != TypeShape::Object || name == Lower(name) ||
                        name == "PixelShader" || name == "VertexShader");
    if (IsReserved(name) || keywordType || m_structs.count(name))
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
  bool IsDeclarationStart() const;
  TypeSpec ParseType();
  void ParseArrayAndSemantics(VariableDecl* v);
  std::vector<Annotation> ParseAnnotations();
  void ParseStruct();
  void ParseFunction(uint32_t qualifiers, const TypeSpec& type, const std::string& name,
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

bool Parser::Run() {
  if (m_tokens.tokens.empty() || m_tokens.tokens.back().kind != TokenKind::End) {
    Report(SourcePos{0, 1, 1}, 3000, "internal: token list without end");
    return false;
  }
  m_out->files = m_tokens.files;
  while (Peek().kind != TokenKind::End && !m_stopped) {
    size_t start = m_index;
    try {
      TopLevel();
    } catch (const ParseError&) {
      if (!m_stopped) Synchronize(start);
    }
  }
  if (!m_stopped) Resolve();
  return m_ok;
}

// Skips the rest of a broken top-level declaration: to the ';' that ends it or the '}' that
// closes its body. Always moves on by at least one token.
void Parser::Synchronize(size_t start) {
  int depth = 0;
  for (size_t i = start; i < m_index; ++i) {
    const Token& t = m_tokens.tokens[i];
    if (t.kind != TokenKind::Punct) continue;
    if (t.text == "{") ++depth;
    if (t.text == "}") depth = std::max(0, depth - 1);
  }
  if (m_index == start) {
    const Token& t = Next();
    if (t.kind == TokenKind::Punct && (t.text == "}" || t.text == ";")) return;
    if (t.kind == TokenKind::Punct && t.text == "{") ++depth;
  }
  while (Peek().kind != TokenKind::End) {
    const Token& t = Next();
    if (t.kind != TokenKind::Punct) continue;
    if (t.text == "{") ++depth;
    if (t.text == "}" && --depth <= 0) {
      Accept(";");
      return;
    }
    if (t.text == ";" && depth <= 0) return;
  }
}

void Parser::TopLevel() {
  if (Accept(";")) return;
  const Token& first = Peek();
  if (IsWord("technique")) {
    ParseTechnique();
    return;
  }
  if (IsWord("struct")) {
    ParseStruct();
    return;
  }
  if (IsWord("technique10") || IsWord("technique11") || IsWord("typedef") ||
      IsWord("cbuffer") || IsWord("tbuffer") || IsWord("namespace") || IsWord("interface") ||
      IsWord("class"))
    Fail(first, 3001, "'" + first.text + "' is not supported");
  if (first.kind != TokenKind::Identifier)
    Fail(first, 3000, "syntax error: unexpected " + Describe(first));

  uint32_t qualifiers = ParseQualifiers();
  TypeSpec type = ParseType();
  SourcePos namePos = Peek().pos;
  std::string name = ExpectDeclName();
  if (IsPunct("(")) {
    ParseFunction(qualifiers, type, name, namePos);
    return;
  }
  if (type.base == BaseType::Void) Fail(type.pos, 3000, "variable '" + name + "' of type void");
  for (;;) {
    VariableDecl v;
    v.qualifiers = qualifiers;
    v.type = type;
    v.name = name;
    v.pos = namePos;
    ParseArrayAndSemantics(&v);
    if (IsPunct("<")) v.annotations = ParseAnnotations();
    if (Accept("=")) v.initializer = ParseInitializer();
    m_out->variables.push_back(std::move(v));
    m_out->order.push_back({TopLevelKind::Variable, static_cast<int>(m_out->variables.size() - 1)});
    if (!Accept(",")) break;
    namePos = Peek().pos;
    name = ExpectDeclName();
  }
  Expect(";");
}

uint32_t Parser::ParseQualifiers() {
  uint32_t bits = 0;
  while (Peek().kind == TokenKind::Identifier) {
    uint32_t bit = QualifierBit(Peek().text);
    if (!bit) break;
    bits |= bit;
    Next();
  }
  return bits;
}

bool Parser::IsTypeStart(size_t k) const {
  const Token& t = Peek(k);
  if (t.kind != TokenKind::Identifier) return false;
  TypeSpec ignored;
  return t.text == "vector" || t.text == "matrix" || m_structs.count(t.text) ||
         BuiltinType(t.text, &ignored);
}

bool Parser::IsDeclarationStart() const {
  const Token& t = Peek();
  if (t.kind != TokenKind::Identifier) return false;
  if (QualifierBit(t.text)) return true;
  if (!IsTypeStart()) return false;
  // float4(...) and vector<float, 2>(...) are constructors.
  size_t after = 1;
  if ((t.text == "vector" || t.text == "matrix") && IsPunct("<", 1)) {
    while (after < 8 && !IsPunct(">", after)) ++after;
    ++after;
  }
  return !IsPunct("(", after);
}

TypeSpec Parser::ParseType() {
  TypeSpec type;
  const Token& t = Peek();
  type.pos = t.pos;
  if (t.kind != TokenKind::Identifier)
    Fail(t, 3000, "syntax error: expected a type, found " + Describe(t));
  Next();
  if (m_structs.count(t.text)) {
    type.base = BaseType::Struct;
    type.shape = TypeShape::Struct;
    type.structName = t.text;
    return type;
  }
  if (t.text == "vector" || t.text == "matrix") {
    bool isVector = t.text == "vector";
    type.base = BaseType::Float;
    type.shape = isVector ? TypeShape::Vector : TypeShape::Matrix;
    type.rows = isVector ? 1 : 4;
    type.columns = 4;
    if (!Accept("<")) return type;
    TypeSpec element = ParseType();
    if (element.shape != TypeShape::Scalar || element.base == BaseType::Void)
      Fail(element.pos, 3000, "syntax error: a scalar type is expected in " + t.text + "<>");
    type.base = element.base;
    auto dimension = [this]() {
      Expect(",");
      const Token& n = Peek();
      if (n.kind != TokenKind::Integer || n.intValue < 1 || n.intValue > 4)
        Fail(n, 3000, "syntax error: a dimension from 1 to 4 is expected");
      Next();
      return static_cast<int>(n.intValue);
    };
    if (isVector) {
      type.columns = dimension();
    } else {
      type.rows = dimension();
      type.columns = dimension();
    }
    Expect(">");
    return type;
  }
  if (!BuiltinType(t.text, &type)) Fail(t, 3000, "syntax error: unknown type '" + t.text + "'");
  return type;
}

void Parser::ParseArrayAndSemantics(VariableDecl* v) {
  while (IsPunct("[")) {
    DepthGuard guard(*this, Peek());
    Next();
    if (Accept("]")) {
      v->arraySizes.push_back(nullptr);
      continue;
    }
    v->arraySizes.push_back(ParseExpression());
    Expect("]");
  }
  while (Accept(":")) {
    if (IsWord("register") && IsPunct("(", 1)) {
      Next();
      Next();
      std::string text;
      while (!IsPunct(")")) {
        const Token& t = Peek();
        if (t.kind == TokenKind::End || (t.kind == TokenKind::Punct && t.text != ","))
          Fail(t, 3000, "syntax error: unexpected " + Describe(t) + " in register()");
        text += t.text == "," ? ", " : t.text;
        Next();
      }
      Next();
      v->registerBinding = text;
    } else if (IsWord("packoffset")) {
      Fail(Peek(), 3001, "'packoffset' is not supported");
    } else {
      v->semantic = ExpectName("a semantic");
    }
  }
}

std::vector<Annotation> Parser::ParseAnnotations() {
  std::vector<Annotation> list;
  Expect("<");
  while (!Accept(">")) {
    Annotation a;
    a.pos = Peek().pos;
    a.type = ParseType();
    a.name = ExpectName("an annotation name");
    while (Accept("[")) {
      a.arraySizes.push_back(ParseExpression());
      Expect("]");
    }
    Expect("=");
    a.value = ParseInitializer();
    Expect(";");
    list.push_back(std::move(a));
  }
  return list;
}

void Parser::ParseStruct() {
  StructDecl s;
  s.pos = Next().pos;  // struct
  s.name = ExpectDeclName();
  Expect("{");
  while (!Accept("}")) {
    uint32_t qualifiers = ParseQualifiers();
    TypeSpec type = ParseType();
    if (type.base == BaseType::Void) Fail(type.pos, 3000, "struct member of type void");
    do {
      VariableDecl member;
      member.qualifiers = qualifiers;
      member.type = type;
      member.pos = Peek().pos;
      member.name = ExpectDeclName();
      ParseArrayAndSemantics(&member);
      s.members.push_back(std::move(member));
    } while (Accept(","));
    Expect(";");
  }
  if (Peek().kind == TokenKind::Identifier)
    Fail(Peek(), 3001, "a variable declared with its struct definition is not supported");
  Expect(";");
  m_structs.insert(s.name);
  m_out->structs.push_back(std::move(s));
  m_out->order.push_back({TopLevelKind::Struct, static_cast<int>(m_out->structs.size() - 1)});
}

VariableDecl Parser::ParseParameter() {
  VariableDecl p;
  p.qualifiers = ParseQualifiers();
  p.type = ParseType();
  if (p.type.base == BaseType::Void) Fail(p.type.pos, 3000, "parameter of type void");
  p.pos = Peek().pos;
  p.name = ExpectDeclName();
  ParseArrayAndSemantics(&p);
  if (Accept("=")) p.initializer = ParseInitializer();
  return p;
}

void Parser::ParseFunction(uint32_t qualifiers, const TypeSpec& type, const std::string& name,
                           const SourcePos& pos) {
  FunctionDecl f;
  f.qualifiers = qualifiers;
  f.returnType = type;
  f.name = name;
  f.pos = pos;
  Expect("(");
  if (IsWord("void") && IsPunct(")", 1)) Next();
  if (!Accept(")")) {
    do {
      f.parameters.push_back(ParseParameter());
    } while (Accept(","));
    Expect(")");
  }
  if (Accept(":")) f.returnSemantic = ExpectName("a semantic");
  if (!Accept(";")) {
    if (!IsPunct("{"))
      Fail(Peek(), 3000, "syntax error: expected a function body, found " + Describe(Peek()));
    f.body = ParseBlock();
  }
  m_out->functions.push_back(std::move(f));
  m_out->order.push_back({TopLevelKind::Function, static_cast<int>(m_out->functions.size() - 1)});
}

void Parser::ParseTechnique() {
  Technique t;
  t.pos = Next().pos;  // technique
  if (Peek().kind == TokenKind::Identifier) t.name = ExpectName("a technique name");
  if (IsPunct("<")) t.annotations = ParseAnnotations();
  Expect("{");
  while (!Accept("}")) {
    if (!IsWord("pass"))
      Fail(Peek(), 3000, "syntax error: expected 'pass', found " + Describe(Peek()));
    Pass p;
    p.pos = Next().pos;
    if (Peek().kind == TokenKind::Identifier) p.name = ExpectName("a pass name");
    if (IsPunct("<")) p.annotations = ParseAnnotations();
    p.states = ParseStateBlock();
    t.passes.push_back(std::move(p));
  }
  m_out->techniques.push_back(std::move(t));
  m_out->order.push_back({TopLevelKind::Technique, static_cast<int>(m_out->techniques.size() - 1)});
}

// { Name = value; Name[i] = value; ... } of a pass or a sampler_state.
std::vector<StateAssignment> Parser::ParseStateBlock() {
  std::vector<StateAssignment> states;
  DepthGuard guard(*this, Peek());
  Expect("{");
  StateContext context(*this);
  while (!Accept("}")) {
    StateAssignment s;
    s.pos = Peek().pos;
    s.name = ExpectName("a state name");
    if (Accept("[")) {
      s.index = ParseExpression();
      Expect("]");
    }
    Expect("=");
    s.value = ParseInitializer();
    Expect(";");
    states.push_back(std::move(s));
  }
  return states;
}

// ---- statements --------------------------------------------------------------------------

StmtPtr Parser::ParseBlock() {
  StmtPtr block = std::make_unique<Stmt>();
  block->kind = StmtKind::Block;
  block->pos = Peek().pos;
  DepthGuard guard(*this, Peek());
  Expect("{");
  while (!Accept("}")) {
    if (Peek().kind == TokenKind::End)
      Fail(Peek(), 3000, "syntax error: unexpected end of file, '}' expected");
    size_t start = m_index;
    int depth = m_depth;
    try {
      block->body.push_back(ParseStatement());
    } catch (const ParseError&) {
      // At the end of the file every enclosing block would report the same missing '}'.
      if (m_stopped || Peek().kind == TokenKind::End) throw;
      m_depth = depth;
      SkipInBlock(start);
    }
  }
  return block;
}

// Skips a broken statement: to its ';', or to the '}' that closes the enclosing block, which
// is left for the block. Always moves on by at least one token.
void Parser::SkipInBlock(size_t start) {
  int depth = 0;
  for (size_t i = start; i < m_index; ++i) {
    const Token& t = m_tokens.tokens[i];
    if (t.kind != TokenKind::Punct) continue;
    if (t.text == "{") ++depth;
    if (t.text == "}") --depth;
  }
  if (depth < 0) {
    // The statement consumed the enclosing block's '}': step back onto it.
    while (m_index > start && !(m_tokens.tokens[m_index - 1].text == "}")) --m_index;
    if (m_index > start) --m_index;
    if (m_index == start) Next();
    return;
  }
  if (m_index == start && !IsPunct("}")) {
    if (IsPunct("{")) ++depth;
    Next();
  }
  while (Peek().kind != TokenKind::End) {
    if (IsPunct("}") && depth == 0) return;
    const Token& t = Next();
    if (t.kind != TokenKind::Punct) continue;
    if (t.text == "{") ++depth;
    if (t.text == "}") --depth;
    if ((t.text == ";" || t.text == "}") && depth == 0) return;
  }
}

StmtPtr Parser::ParseStatement() {
  DepthGuard guard(*this, Peek());
  std::vector<std::string> attributes;
  while (IsPunct("[")) {
    Next();
    std::string text;
    while (!Accept("]")) {
      const Token& t = Peek();
      if (t.kind == TokenKind::End || IsPunct("{") || IsPunct(";"))
        Fail(t, 3000, "syntax error: unterminated attribute");
      text += t.text;
      Next();
    }
    attributes.push_back(text);
  }
  StmtPtr s;
  const Token& t = Peek();
  SourcePos pos = t.pos;
  auto make = [&](StmtKind kind) {
    StmtPtr n = std::make_unique<Stmt>();
    n->kind = kind;
    n->pos = pos;
    return n;
  };
  if (IsPunct("{")) {
    s = ParseBlock();
  } else if (Accept(";")) {
    s = make(StmtKind::Empty);
  } else if (IsWord("if")) {
    Next();
    s = make(StmtKind::If);
    Expect("(");
    s->expr = ParseExpression();
    Expect(")");
    s->then = ParseStatement();
    if (IsWord("else")) {
      Next();
      s->otherwise = ParseStatement();
    }
  } else if (IsWord("for")) {
    Next();
    s = make(StmtKind::For);
    Expect("(");
    if (!Accept(";")) {
      if (IsDeclarationStart()) {
        s->init = ParseDeclarationStatement();
      } else {
        StmtPtr init = make(StmtKind::Expression);
        init->expr = ParseExpression();
        Expect(";");
        s->init = std::move(init);
      }
    }
    if (!IsPunct(";")) s->expr = ParseExpression();
    Expect(";");
    if (!IsPunct(")")) s->step = ParseExpression();
    Expect(")");
    s->then = ParseStatement();
  } else if (IsWord("while")) {
    Next();
    s = make(StmtKind::While);
    Expect("(");
    s->expr = ParseExpression();
    Expect(")");
    s->then = ParseStatement();
  } else if (IsWord("do")) {
    Next();
    s = make(StmtKind::DoWhile);
    s->then = ParseStatement();
    if (!IsWord("while"))
      Fail(Peek(), 3000, "syntax error: expected 'while', found " + Describe(Peek()));
    Next();
    Expect("(");
    s->expr = ParseExpression();
    Expect(")");
    Expect(";");
  } else if (IsWord("return")) {
    Next();
    s = make(StmtKind::Return);
    if (!IsPunct(";")) s->expr = ParseExpression();
    Expect(";");
  } else if (IsWord("break") || IsWord("continue") || IsWord("discard")) {
    std::string word = Next().text;
    s = make(word == "break" ? StmtKind::Break
                             : word == "continue" ? StmtKind::Continue : StmtKind::Discard);
    Expect(";");
  } else if (IsWord("switch") || IsWord("struct") || IsWord("typedef")) {
    Fail(t, 3001, "'" + t.text + "' inside a function is not supported");
  } else if (IsDeclarationStart()) {
    s = ParseDeclarationStatement();
  } else {
    s = make(StmtKind::Expression);
    s->expr = ParseExpression();
    Expect(";");
  }
  s->attributes = std::move(attributes);
  return s;
}

StmtPtr Parser::ParseDeclarationStatement() {
  StmtPtr s = std::make_unique<Stmt>();
  s->kind = StmtKind::Declaration;
  s->pos = Peek().pos;
  uint32_t qualifiers = ParseQualifiers();
  TypeSpec type = ParseType();
  if (type.base == BaseType::Void) Fail(type.pos, 3000, "variable of type void");
  do {
    VariableDecl v;
    v.qualifiers = qualifiers;
    v.type = type;
    v.pos = Peek().pos;
    v.name = ExpectDeclName();
    ParseArrayAndSemantics(&v);
    if (Accept("=")) v.initializer = ParseInitializer();
    s->decls.push_back(std::move(v));
  } while (Accept(","));
  Expect(";");
  return s;
}

// ---- expressions -------------------------------------------------------------------------

ExprPtr Parser::Finish(ExprPtr e) {
  int height = 0;
  for (const ExprPtr& o : e->operands)
    if (o) height = std::max(height, o->height);
  for (const StateAssignment& s : e->states) {
    if (s.index) height = std::max(height, s.index->height);
    if (s.value) height = std::max(height, s.value->height);
  }
  e->height = height + 1;
  if (e->height > kMaxExprHeight)
    Fail(e->pos, 3005, "expression too complex (more than " + std::to_string(kMaxExprHeight) +
                           " levels)");
  return e;
}

ExprPtr Parser::ParseInitializer() {
  if (!IsPunct("{")) return ParseAssignment();
  DepthGuard guard(*this, Peek());
  ExprPtr list = NewExpr(ExprKind::InitList, Next().pos);
  while (!Accept("}")) {
    list->operands.push_back(ParseInitializer());
    if (!Accept(",")) {
      Expect("}");
      break;
    }
  }
  return Finish(std::move(list));
}

ExprPtr Parser::ParseExpression() {
  ExprPtr left = ParseAssignment();
  while (IsPunct(",")) {
    ExprPtr e = NewExpr(ExprKind::Binary, Next().pos);
    e->op = Op::Comma;
    e->operands.push_back(std::move(left));
    e->operands.push_back(ParseAssignment());
    left = Finish(std::move(e));
  }
  return left;
}

ExprPtr Parser::ParseAssignment() {
  DepthGuard guard(*this, Peek());
  ExprPtr target = ParseTernary();
  struct Entry { const char* text; Op op; };
  static const Entry kOps[] = {{"=", Op::Assign},       {"+=", Op::AddAssign},
                               {"-=", Op::SubAssign},   {"*=", Op::MulAssign},
                               {"/=", Op::DivAssign},   {"%=", Op::ModAssign},
                               {"<<=", Op::ShlAssign},  {">>=", Op::ShrAssign},
                               {"&=", Op::AndAssign},   {"|=", Op::OrAssign},
                               {"^=", Op::XorAssign}};
  for (const Entry& entry : kOps) {
    if (!IsPunct(entry.text)) continue;
    ExprPtr e = NewExpr(ExprKind::Assign, Next().pos);
    e->op = entry.op;
    e->operands.push_back(std::move(target));
    e->operands.push_back(ParseAssignment());
    return Finish(std::move(e));
  }
  return target;
}

ExprPtr Parser::ParseTernary() {
  ExprPtr condition = ParseBinary(0);
  if (!IsPunct("?")) return condition;
  ExprPtr e = NewExpr(ExprKind::Ternary, Next().pos);
  e->operands.push_back(std::move(condition));
  e->operands.push_back(ParseAssignment());
  Expect(":");
  e->operands.push_back(ParseAssignment());
  return Finish(std::move(e));
}

ExprPtr Parser::ParseBinary(int minLevel) {
  struct Entry { const char* text; Op op; int level; };
  static const Entry kOps[] = {
      {"||", Op::LogicalOr, 0}, {"&&", Op::LogicalAnd, 1}, {"|", Op::BitOr, 2},
      {"^", Op::BitXor, 3},     {"&", Op::BitAnd, 4},      {"==", Op::Equal, 5},
      {"!=", Op::NotEqual, 5},  {"<", Op::Less, 6},        {">", Op::Greater, 6},
      {"<=", Op::LessEqual, 6}, {">=", Op::GreaterEqual, 6}, {"<<", Op::Shl, 7},
      {">>", Op::Shr, 7},       {"+", Op::Add, 8},         {"-", Op::Sub, 8},
      {"*", Op::Mul, 9},        {"/", Op::Div, 9},         {"%", Op::Mod, 9}};
  ExprPtr left = ParseUnary();
  for (;;) {
    const Entry* found = nullptr;
    if (Peek().kind == TokenKind::Punct)
      for (const Entry& entry : kOps)
        if (Peek().text == entry.text) found = &entry;
    if (!found || found->level < minLevel) return left;
    ExprPtr e = NewExpr(ExprKind::Binary, Next().pos);
    e->op = found->op;
    e->operands.push_back(std::move(left));
    e->operands.push_back(ParseBinary(found->level + 1));
    left = Finish(std::move(e));
  }
}

ExprPtr Parser::ParseUnary() {
  DepthGuard guard(*this, Peek());
  struct Entry { const char* text; Op op; };
  static const Entry kOps[] = {{"-", Op::Negate},        {"+", Op::Plus},
                               {"!", Op::Not},           {"~", Op::BitNot},
                               {"++", Op::PreIncrement}, {"--", Op::PreDecrement}};
  for (const Entry& entry : kOps) {
    if (!IsPunct(entry.text)) continue;
    ExprPtr e = NewExpr(ExprKind::Unary, Next().pos);
    e->op = entry.op;
    e->operands.push_back(ParseUnary());
    return Finish(std::move(e));
  }
  // (float3)x: a type in parentheses; a type followed by '(' is a constructor instead.
  if (IsPunct("(") && IsTypeStart(1) && !IsPunct("(", 2)) {
    ExprPtr e = NewExpr(ExprKind::Cast, Next().pos);
    e->type = ParseType();
    Expect(")");
    e->operands.push_back(ParseUnary());
    return Finish(std::move(e));
  }
  return ParsePostfix();
}

ExprPtr Parser::ParsePostfix() {
  ExprPtr e = ParsePrimary();
  for (;;) {
    if (IsPunct("[")) {
      ExprPtr index = NewExpr(ExprKind::Index, Next().pos);
      index->operands.push_back(std::move(e));
      index->operands.push_back(ParseExpression());
      Expect("]");
      e = Finish(std::move(index));
    } else if (IsPunct(".")) {
      ExprPtr member = NewExpr(ExprKind::Member, Next().pos);
      member->name = ExpectName("a member or swizzle");
      if (IsPunct("("))
        Fail(Peek(), 3001, "method calls ('." + member->name + "(') are not supported");
      member->operands.push_back(std::move(e));
      e = Finish(std::move(member));
    } else if (IsPunct("++") || IsPunct("--")) {
      ExprPtr post = NewExpr(ExprKind::Unary, Peek().pos);
      post->op = Next().text == "++" ? Op::PostIncrement : Op::PostDecrement;
      post->operands.push_back(std::move(e));
      e = Finish(std::move(post));
    } else {
      return e;
    }
  }
}

void Parser::ParseArguments(Expr* call) {
  Expect("(");
  if (Accept(")")) return;
  do {
    call->operands.push_back(ParseAssignment());
  } while (Accept(","));
  Expect(")");
}

ExprPtr Parser::ParsePrimary() {
  const Token& t = Peek();
  switch (t.kind) {
    case TokenKind::Integer: {
      ExprPtr e = NewExpr(ExprKind::IntLiteral, Next().pos);
      e->intValue = static_cast<int64_t>(t.intValue);
      e->isUnsigned = t.isUnsigned;
      e->name = t.text;
      return e;
    }
    case TokenKind::Float: {
      ExprPtr e = NewExpr(ExprKind::FloatLiteral, Next().pos);
      e->floatValue = t.floatValue;
      e->isHalf = t.isHalf;
      e->name = t.text;
      return e;
    }
    case TokenKind::String: {
      ExprPtr e = NewExpr(ExprKind::StringLiteral, Next().pos);
      e->name = t.text;
      while (Peek().kind == TokenKind::String) e->name += Next().text;  // "a" "b"
      return e;
    }
    case TokenKind::Identifier: break;
    default: {
      if (IsPunct("(")) {
        DepthGuard guard(*this, t);
        Next();
        ExprPtr e = ParseExpression();
        Expect(")");
        return e;
      }
      if (IsPunct("<") && m_stateContext > 0) {
        ExprPtr e = NewExpr(ExprKind::ParamRef, Next().pos);
        e->name = ExpectName("a parameter name");
        Expect(">");
        return e;
      }
      Fail(t, 3000, "syntax error: unexpected " + Describe(t));
    }
  }
  const std::string& word = t.text;
  // State values are matched without case by the runtime (TRUE, False, null).
  std::string lower = m_stateContext > 0 ? Lower(word) : word;
  if (lower == "true" || lower == "false") {
    ExprPtr e = NewExpr(ExprKind::BoolLiteral, Next().pos);
    e->boolValue = lower == "true";
    return e;
  }
  if (word == "NULL" || (m_stateContext > 0 && lower == "null")) return NewExpr(ExprKind::Null, Next().pos);
  if (word == "sampler_state") {
    ExprPtr e = NewExpr(ExprKind::SamplerState, Next().pos);
    e->states = ParseStateBlock();
    return Finish(std::move(e));
  }
  if (word == "compile") {
    ExprPtr e = NewExpr(ExprKind::Compile, Next().pos);
    e->name = ExpectName("a shader profile");
    ExprPtr call = NewExpr(ExprKind::Call, Peek().pos);
    call->name = ExpectName("a function name");
    ParseArguments(call.get());
    e->operands.push_back(Finish(std::move(call)));
    return Finish(std::move(e));
  }
  if (word == "asm") {
    SourcePos pos = Next().pos;
    if (Peek().kind != TokenKind::AsmText)
      Fail(Peek(), 3000, "syntax error: expected '{' after asm, found " + Describe(Peek()));
    ExprPtr e = NewExpr(ExprKind::Asm, pos);
    e->name = Next().text;
    return e;
  }
  if (IsTypeStart() && (IsPunct("(", 1) || IsPunct("<", 1))) {
    ExprPtr e = NewExpr(ExprKind::Constructor, t.pos);
    e->type = ParseType();
    if (e->type.base == BaseType::Void || e->type.shape == TypeShape::Object)
      Fail(e->type.pos, 3000, "syntax error: no constructor for this type");
    ParseArguments(e.get());
    return Finish(std::move(e));
  }
  if (IsReserved(word) && word != "vector" && word != "matrix")
    Fail(t, 3000, "syntax error: unexpected '" + word + "'");
  if (IsPunct("(", 1)) {
    ExprPtr e = NewExpr(ExprKind::Call, Next().pos);
    e->name = word;
    ParseArguments(e.get());
    return Finish(std::move(e));
  }
  ExprPtr e = NewExpr(ExprKind::Identifier, Next().pos);
  e->name = word;
  return e;
}

// ---- name resolution ---------------------------------------------------------------------

void Parser::ResolveExpr(Expr* e) {
  if (!e) return;
  if (e->kind == ExprKind::ParamRef) {
    auto it = m_variableIndex.find(e->name);
    if (it == m_variableIndex.end()) {
      RecordError(e->pos, 3004, "undeclared identifier '" + e->name + "'");
    } else {
      e->resolved = it->second;
    }
  }
  if (e->kind == ExprKind::Compile && !e->operands.empty() && e->operands[0]) {
    auto it = m_functionIndex.find(e->operands[0]->name);
    if (it == m_functionIndex.end()) {
      RecordError(e->operands[0]->pos, 3004,
                  "undeclared function '" + e->operands[0]->name + "'");
    } else {
      e->resolved = it->second;
    }
  }
  for (ExprPtr& o : e->operands) ResolveExpr(o.get());
  ResolveStates(e->states);
}

void Parser::ResolveStates(std::vector<StateAssignment>& states) {
  for (StateAssignment& s : states) {
    ResolveExpr(s.index.get());
    ResolveExpr(s.value.get());
  }
}

void Parser::Resolve() {
  for (size_t i = 0; i < m_out->variables.size(); ++i)
    m_variableIndex.emplace(m_out->variables[i].name, static_cast<int>(i));
  for (size_t i = 0; i < m_out->functions.size(); ++i)
    m_functionIndex.emplace(m_out->functions[i].name, static_cast<int>(i));
  for (VariableDecl& v : m_out->variables) ResolveExpr(v.initializer.get());
  for (Technique& t : m_out->techniques)
    for (Pass& p : t.passes) ResolveStates(p.states);
}

}  // namespace

bool ParseTokens(const TokenList& tokens, EffectFile* out, std::vector<Diagnostic>* diagnostics) {
  *out = EffectFile();
  Parser parser(tokens, out, diagnostics);
  return parser.Run();
}

bool ParseEffect(const char* source, size_t size, const LexerOptions& options, EffectFile* out,
                 std::vector<Diagnostic>* diagnostics) {
  TokenList tokens;
  bool lexed = Tokenize(source, size, options, &tokens, diagnostics);
  bool parsed = ParseTokens(tokens, out, diagnostics);
  return lexed && parsed;
}

}  // namespace effect
}  // namespace d3dx9
}  // namespace platform
