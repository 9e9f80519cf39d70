// Parser of effect files: recursive descent over the token list, one error per broken
// declaration or statement, then the resolution of parameter references and compiled
// functions. The expressions are in EffectParserExpressions.cpp.
#include "platform/d3dx9/effect/EffectParser.h"

#include <algorithm>

#include "platform/d3dx9/effect/EffectParserInternal.h"

namespace platform {
namespace d3dx9 {
namespace effect {
namespace detail {

namespace {
// Builds an EffectFile from source text or from a token list. ParseEffect tokenizes and calls
// ParseTokens, whose Parser walks the list through Peek, Next, Accept and Expect, all moving one
// shared cursor, m_index. Run repeats TopLevel until the End token; finished declarations are
// appended to the output, and order keeps their sequence across kinds. A syntax error is thrown as
// ParseError and caught either in ParseBlock, which drops one statement, or in Run, which drops
// the rest of the declaration. Names are resolved last, once all variables and functions are
// known.
const char* const kReservedWords[] = {
    "technique", "pass", "compile", "sampler_state", "struct", "typedef", "return", "if",
    "else", "for", "while", "do", "break", "continue", "discard", "true", "false", "NULL",
    "asm", "in", "out", "inout", "uniform", "static", "shared", "const", "extern", "volatile",
    "row_major", "column_major", "inline", "void", "vector", "matrix", "switch", "case",
    "default", "register"};

}  // namespace

// Case counts: "technique" is reserved while "Technique" is not.
bool IsReserved(const std::string& word) {
  for (const char* r : kReservedWords)
    if (word == r) return true;
  return false;
}

// Changes A to Z only, independent of the locale. The argument is a copy, so the caller's string
// stays as it is.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// float, float3, float4x4, int2, bool, half, uint, dword, double and the object types. The
// object types are matched without case ("Texture", "samplerCUBE" and "PixelShader" are all
// written in effect files); the numeric ones are exact, as HLSL has them.
bool BuiltinType(const std::string& name, HlslType* type) {
  struct Object { const char* name; BaseType base; };
  static const Object kObjects[] = {
      {"string", BaseType::String},           {"texture", BaseType::Texture},
      {"texture1d", BaseType::Texture1D},     {"texture2d", BaseType::Texture2D},
      {"texture3d", BaseType::Texture3D},     {"texturecube", BaseType::TextureCube},
      {"sampler", BaseType::Sampler},         {"sampler1d", BaseType::Sampler1D},
      {"sampler2d", BaseType::Sampler2D},     {"sampler3d", BaseType::Sampler3D},
      {"samplercube", BaseType::SamplerCube}, {"pixelshader", BaseType::PixelShader},
      {"vertexshader", BaseType::VertexShader}};
  // Only the object table uses the lower-case copy. Numeric names are compared with name itself,
  // so "Float4" is not a type.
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
  if (name == "DWORD") return BuiltinType("dword", type);  // as older effect files write it
  struct Numeric { const char* name; BaseType base; };
  static const Numeric kNumeric[] = {{"bool", BaseType::Bool},   {"int", BaseType::Int},
                                     {"uint", BaseType::Uint},   {"dword", BaseType::Uint},
                                     {"half", BaseType::Half},   {"float", BaseType::Float},
                                     {"double", BaseType::Double}};
  // Matches the base name as a prefix and then reads the rest as the shape. "float3" leaves "3", a
  // vector of 1 row and 3 columns; "float4x3" leaves "4x3", a matrix of 4 rows and 3 columns.
  // "float5", or a word like "interface" that merely starts with "int", matches nothing and leaves
  // *type unwritten.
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

// Mixed case such as "Vector" is not accepted, only the two spellings of each word.
bool IsGenericType(const std::string& word) {
  return word == "vector" || word == "matrix" || word == "VECTOR" || word == "MATRIX";
}

// 0 means that the word is no qualifier; ParseQualifiers stops on it, so each qualifier's bit must
// be nonzero.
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


bool Parser::Run() {
  // The parsing loops stop at the End token and not at the size of the list, so a list without one
  // is refused before anything is read.
  if (m_tokens.tokens.empty() || m_tokens.tokens.back().kind != TokenKind::End) {
    Report(SourcePos{0, 1, 1}, 3000, "internal: token list without end");
    return false;
  }
  m_out->files = m_tokens.files;
  // m_stopped ends parsing at once and also skips recovery and name resolution. After ordinary
  // errors the loop goes on with the next declaration.
  while (Peek().kind != TokenKind::End && !m_stopped) {
    size_t start = m_index;
    try {
      TopLevel();
    } catch (const ParseError&) {
      if (!m_stopped) Synchronize(start);
    }
  }
  // Also runs after syntax errors, so a reference to a variable whose declaration was dropped is
  // reported as undeclared too.
  if (!m_stopped) Resolve();
  return m_ok;
}

// Skips the rest of a broken top-level declaration: to the ';' that ends it or the '}' that
// closes its body. Always moves on by at least one token.
void Parser::Synchronize(size_t start) {
  // Replays the tokens already consumed to learn how many braces are open. If a technique breaks
  // inside its first pass, "technique T { pass P {" gives depth 2, so the skip ends at the
  // technique's closing brace and not at the pass's. A stray '}' cannot push the count below 0.
  int depth = 0;
  for (size_t i = start; i < m_index; ++i) {
    const Token& t = m_tokens.tokens[i];
    if (t.kind != TokenKind::Punct) continue;
    if (t.text == "{") ++depth;
    if (t.text == "}") depth = std::max(0, depth - 1);
  }
  // Nothing was consumed, so one token is taken here; without it Run would meet the same token
  // again and never end.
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
      // Takes the ';' that follows the brace of a struct, if there is one.
      Accept(";");
      return;
    }
    if (t.text == ";" && depth <= 0) return;
  }
}

// Parses one declaration. Techniques and structs are recognised by their keyword; anything else
// starts with qualifiers, a type and a name, and only the token after the name tells a function
// from a variable.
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
  // Tested before ParseType, so these words get their own message instead of "unknown type".
  if (IsWord("technique10") || IsWord("technique11") || IsWord("typedef") ||
      IsWord("cbuffer") || IsWord("tbuffer") || IsWord("namespace") || IsWord("interface") ||
      IsWord("class"))
    Fail(first, 3001, "'" + first.text + "' is not supported");
  if (first.kind != TokenKind::Identifier)
    Fail(first, 3000, "syntax error: unexpected " + Describe(first));

  uint32_t qualifiers = ParseQualifiers();
  HlslType type = ParseType();
  SourcePos namePos = Peek().pos;
  std::string name = ExpectDeclName();
  if (IsPunct("(")) {
    ParseFunction(qualifiers, type, name, namePos);
    return;
  }
  if (type.base == BaseType::Void) Fail(type.pos, 3000, "variable '" + name + "' of type void");
  // One turn per name in a comma list. Qualifiers and type are shared, while array sizes,
  // semantics, annotations and initializer belong to each name: in "float a, b[2];" only b is an
  // array. Names already stored stay in the output if a later one in the list is broken.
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
    // The index refers to the entry just pushed, so the push has to come first.
    m_out->order.push_back({TopLevelKind::Variable, static_cast<int>(m_out->variables.size() - 1)});
    if (!Accept(",")) break;
    namePos = Peek().pos;
    name = ExpectDeclName();
  }
  Expect(";");
}

// Qualifiers may come in any order, and a repeated one changes nothing because the bits are OR-ed.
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

// Looks k tokens ahead without consuming any. A struct name counts only once its definition has
// been parsed, because ParseStruct is what fills m_structs.
bool Parser::IsTypeStart(size_t k) const {
  const Token& t = Peek(k);
  if (t.kind != TokenKind::Identifier) return false;
  HlslType ignored;
  return IsGenericType(t.text) || m_structs.count(t.text) ||
         BuiltinType(t.text, &ignored);
}

// (float3)x, (MyStruct)0, (vector<float, 2>)v: a numeric or struct type in parentheses.
// Object types are no cast targets, so that the state value (Texture) stays a name; a type
// followed by '(' is a constructor.
bool Parser::IsCastStart() const {
  // "(float3)x" passes. "(float3(1, 2, 3))" does not, because the token after the type is '('.
  if (!IsPunct("(") || !IsTypeStart(1) || IsPunct("(", 2)) return false;
  HlslType type;
  return !BuiltinType(Peek(1).text, &type) || type.shape != TypeShape::Object;
}

bool Parser::IsDeclarationStart() const {
  const Token& t = Peek();
  if (t.kind != TokenKind::Identifier) return false;
  if (QualifierBit(t.text)) return true;
  if (!IsTypeStart()) return false;
  // float4(...) and vector<float, 2>(...) are constructors.
  size_t after = 1;
  // Finds the token after the closing '>'. In vector<float, 2> the '>' is token 5, so token 6 is
  // tested; the longest form, matrix<float, 4, 4>, has it at token 7, which is why the scan may
  // stop at 8.
  if (IsGenericType(t.text) && IsPunct("<", 1)) {
    while (after < 8 && !IsPunct(">", after)) ++after;
    ++after;
  }
  return !IsPunct("(", after);
}

// Consumes one type, with its <...> part if it has one. Struct names are tried first, then vector
// and matrix, then the built-in names; a word that is none of these is a syntax error.
HlslType Parser::ParseType() {
  HlslType type;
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
  if (IsGenericType(t.text)) {
    bool isVector = Lower(t.text) == "vector";
    type.base = BaseType::Float;
    type.shape = isVector ? TypeShape::Vector : TypeShape::Matrix;
    // The bare words have defaults: vector is a float4 and matrix a float4x4.
    type.rows = isVector ? 1 : 4;
    type.columns = 4;
    if (!Accept("<")) return type;
    // Recursion reads the element type; only a scalar passes the check, so vector<float2, 2> is
    // refused.
    HlslType element = ParseType();
    if (element.shape != TypeShape::Scalar || element.base == BaseType::Void)
      Fail(element.pos, 3000, "syntax error: a scalar type is expected in " + t.text + "<>");
    type.base = element.base;
    // Reads the comma and one number. A vector calls it once for its columns, a matrix twice, rows
    // before columns: matrix<float, 4, 3> has 4 rows and 3 columns.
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

// Reads what may follow a declared name: any number of [size] parts, then any number of ':' parts.
// Variables, struct members, parameters and locals all share it.
void Parser::ParseArrayAndSemantics(VariableDecl* v) {
  while (IsPunct("[")) {
    DepthGuard guard(*this, Peek());
    Next();
    if (Accept("]")) {
      // A null entry stands for "[]", a dimension without a written size, and keeps the number of
      // dimensions right.
      v->arraySizes.push_back(nullptr);
      continue;
    }
    v->arraySizes.push_back(ParseExpression());
    Expect("]");
  }
  while (Accept(":")) {
    // A register binding is kept as text, "c4" or "vs, c4", not interpreted here. Punctuation
    // other than a comma is refused, which also stops a missing ')' from swallowing the following
    // code.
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
      // If several semantics are written, the last one is kept.
      v->semantic = ExpectName("a semantic");
    }
  }
}

// Reads "<type name = value; ...>". Each entry needs a value and its own ';', and an empty "<>"
// gives an empty list.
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

// The struct is added to the output only after its closing ';', so a broken one leaves neither a
// declaration nor a known type name.
void Parser::ParseStruct() {
  StructDecl s;
  s.pos = Next().pos;  // struct
  s.name = ExpectDeclName();
  Expect("{");
  while (!Accept("}")) {
    uint32_t qualifiers = ParseQualifiers();
    HlslType type = ParseType();
    if (type.base == BaseType::Void) Fail(type.pos, 3000, "struct member of type void");
    // Members in a comma list share qualifiers and type, but each has its own array sizes and
    // semantic.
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
  // Catches "struct S { ... } s;" to give a specific message; Expect would only report a missing
  // ';'.
  if (Peek().kind == TokenKind::Identifier)
    Fail(Peek(), 3001, "a variable declared with its struct definition is not supported");
  Expect(";");
  // Registering the name after the body means that a struct cannot have a member of its own type.
  // It must also precede the move below, which may empty s.name.
  m_structs.insert(s.name);
  m_out->structs.push_back(std::move(s));
  m_out->order.push_back({TopLevelKind::Struct, static_cast<int>(m_out->structs.size() - 1)});
}

// Unlike a variable in a comma list, each parameter has its own qualifiers and type, and may have
// a default value.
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

// The caller has already read everything up to the '(', so those parts are passed in. Parameters,
// return semantic and body follow.
void Parser::ParseFunction(uint32_t qualifiers, const HlslType& type, const std::string& name,
                           const SourcePos& pos) {
  FunctionDecl f;
  f.qualifiers = qualifiers;
  f.returnType = type;
  f.name = name;
  f.pos = pos;
  Expect("(");
  // "(void)" means no parameters. Skipping the word here keeps ParseParameter from rejecting it as
  // a parameter of type void.
  if (IsWord("void") && IsPunct(")", 1)) Next();
  if (!Accept(")")) {
    do {
      f.parameters.push_back(ParseParameter());
    } while (Accept(","));
    Expect(")");
  }
  if (Accept(":")) f.returnSemantic = ExpectName("a semantic");
  // A ';' in place of the body makes a prototype, stored with a null body. After a real body no
  // ';' is needed; TopLevel accepts a stray one.
  if (!Accept(";")) {
    if (!IsPunct("{"))
      Fail(Peek(), 3000, "syntax error: expected a function body, found " + Describe(Peek()));
    f.body = ParseBlock();
  }
  m_out->functions.push_back(std::move(f));
  m_out->order.push_back({TopLevelKind::Function, static_cast<int>(m_out->functions.size() - 1)});
}

// The names of the technique and its passes are optional. Passes collect in a local object that is
// stored at the closing brace, so an error in any pass drops the whole technique.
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
  // Lives until the block is finished, so it covers the index expressions and values of all
  // entries.
  StateContext context(*this);
  while (!Accept("}")) {
    StateAssignment s;
    s.pos = Peek().pos;
    s.name = ExpectName("a state name");
    // The index is optional and stays null without brackets, which ResolveExpr accepts.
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
    // Thrown outside the try below, so this block does not catch it; the enclosing blocks pass it
    // on up to Run.
    if (Peek().kind == TokenKind::End)
      Fail(Peek(), 3000, "syntax error: unexpected end of file, '}' expected");
    size_t start = m_index;
    // Kept so that an error thrown from deep inside an expression cannot leave the nesting count
    // too high for the statements that follow.
    int depth = m_depth;
    try {
      block->body.push_back(ParseStatement());
    } catch (const ParseError&) {
      // At the end of the file every enclosing block would report the same missing '}'.
      if (m_stopped || Peek().kind == TokenKind::End) throw;
      m_depth = depth;
      // The broken statement is left out and parsing continues with the next one, so one function
      // can report several errors and is still stored.
      SkipInBlock(start);
    }
  }
  return block;
}

// Skips a broken statement: to its ';', or to the '}' that closes the enclosing block, which
// is left for the block. Always moves on by at least one token.
void Parser::SkipInBlock(size_t start) {
  // Braces of the tokens already consumed: above 0 means the error lies inside a nested body,
  // below 0 that the '}' of the enclosing block was eaten.
  int depth = 0;
  for (size_t i = start; i < m_index; ++i) {
    const Token& t = m_tokens.tokens[i];
    if (t.kind != TokenKind::Punct) continue;
    if (t.text == "{") ++depth;
    if (t.text == "}") --depth;
  }
  // An unterminated attribute can cause this, because its loop stops at '{' and ';' but not at
  // '}'. The brace is given back so that ParseBlock can end there.
  if (depth < 0) {
    // The statement consumed the enclosing block's '}': step back onto it.
    while (m_index > start && !(m_tokens.tokens[m_index - 1].text == "}")) --m_index;
    if (m_index > start) --m_index;
    if (m_index == start) Next();
    return;
  }
  // No token was consumed, so one is taken here to make progress, counted if it opens a brace. A
  // '}' stays for the enclosing block.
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
    // A ';' inside nested braces does not end the skip; the '}' that brings the depth back to 0
    // does.
    if ((t.text == ";" || t.text == "}") && depth == 0) return;
  }
}

// Reads leading attributes, then picks the statement by its first token. Declarations are tried
// after the keywords, and whatever is left must be an expression.
StmtPtr Parser::ParseStatement() {
  DepthGuard guard(*this, Peek());
  std::vector<std::string> attributes;
  // Attribute tokens are joined without spaces, so [unroll(4)] is kept as "unroll(4)". Several
  // attributes may precede one statement.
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
  // All nodes made here carry the position of the first token after the attributes.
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
    // An else goes to the nearest if, since the inner ParseStatement sees it first. "else if"
    // becomes an If statement in otherwise.
    if (IsWord("else")) {
      Next();
      s->otherwise = ParseStatement();
    }
  } else if (IsWord("for")) {
    Next();
    s = make(StmtKind::For);
    Expect("(");
    // The first part may be empty, a declaration or an expression. ParseDeclarationStatement takes
    // its own ';', so only the expression branch expects one here.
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
    // Condition and step may both be missing, as in "for (;;)", and then stay null.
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
    // Tested before declarations, so these get a clear message instead of a failed expression.
    Fail(t, 3001, "'" + t.text + "' inside a function is not supported");
  } else if (IsDeclarationStart()) {
    s = ParseDeclarationStatement();
  } else {
    s = make(StmtKind::Expression);
    s->expr = ParseExpression();
    Expect(";");
  }
  // Set last, because a block comes from ParseBlock and a declaration from
  // ParseDeclarationStatement, neither of which knows the attributes.
  s->attributes = std::move(attributes);
  return s;
}

// Like the variable list in TopLevel, but a local takes no annotations, and its names stay
// together in one statement.
StmtPtr Parser::ParseDeclarationStatement() {
  StmtPtr s = std::make_unique<Stmt>();
  s->kind = StmtKind::Declaration;
  s->pos = Peek().pos;
  uint32_t qualifiers = ParseQualifiers();
  HlslType type = ParseType();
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

// ---- name resolution ---------------------------------------------------------------------

void Parser::ResolveExpr(Expr* e) {
  if (!e) return;
  // A parameter reference is looked up among the variables and gets the index of its declaration
  // in the output.
  if (e->kind == ExprKind::ParamRef) {
    auto it = m_variableIndex.find(e->name);
    if (it == m_variableIndex.end()) {
      RecordError(e->pos, 3004, "undeclared identifier '" + e->name + "'");
    } else {
      e->resolved = it->second;
    }
  }
  // The first operand of a compile expression names the function, so it is looked up among the
  // functions, and the index is stored on the compile expression itself.
  if (e->kind == ExprKind::Compile && !e->operands.empty() && e->operands[0]) {
    auto it = m_functionIndex.find(e->operands[0]->name);
    if (it == m_functionIndex.end()) {
      RecordError(e->operands[0]->pos, 3004,
                  "undeclared function '" + e->operands[0]->name + "'");
    } else {
      e->resolved = it->second;
    }
  }
  // Operands and states are walked after an undeclared name too, so one expression can report
  // several. Nested state blocks, such as those of a sampler_state, come back here through
  // ResolveStates.
  for (ExprPtr& o : e->operands) ResolveExpr(o.get());
  ResolveStates(e->states);
}

void Parser::ResolveStates(std::vector<StateAssignment>& states) {
  for (StateAssignment& s : states) {
    ResolveExpr(s.index.get());
    ResolveExpr(s.value.get());
  }
}

// Both indexes are filled before any lookup, so a pass or initializer may name something declared
// further down. Only variable initializers and pass states are walked; annotations and function
// bodies are not.
void Parser::Resolve() {
  // emplace keeps an existing key, so with duplicate names references go to the first declaration.
  for (size_t i = 0; i < m_out->variables.size(); ++i)
    m_variableIndex.emplace(m_out->variables[i].name, static_cast<int>(i));
  for (size_t i = 0; i < m_out->functions.size(); ++i)
    m_functionIndex.emplace(m_out->functions[i].name, static_cast<int>(i));
  for (VariableDecl& v : m_out->variables) ResolveExpr(v.initializer.get());
  for (Technique& t : m_out->techniques)
    for (Pass& p : t.passes) ResolveStates(p.states);
}

}  // namespace detail

// The output is reset first, so nothing from an earlier parse remains in it. After a failure it
// still holds the declarations that were read.
bool ParseTokens(const TokenList& tokens, EffectFile* out, std::vector<Diagnostic>* diagnostics) {
  *out = EffectFile();
  detail::Parser parser(tokens, out, diagnostics);
  return parser.Run();
}

bool ParseEffect(const char* source, size_t size, const LexerOptions& options, EffectFile* out,
                 std::vector<Diagnostic>* diagnostics) {
  TokenList tokens;
  bool lexed = Tokenize(source, size, options, &tokens, diagnostics);
  // Runs even if tokenizing failed, so both stages add to the same diagnostics. Keeping the two
  // results apart avoids the short circuit that a direct && would cause; success needs both.
  bool parsed = ParseTokens(tokens, out, diagnostics);
  return lexed && parsed;
}

}  // namespace effect
}  // namespace d3dx9
}  // namespace platform
