// The effect parser: parameters with semantics and annotations, sampler_state, functions and
// their statement trees, techniques and passes, name resolution, errors and recovery.
#include "platform/d3dx9/effect/EffectParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/d3dx9/effect/EffectTestSupport.h"

namespace {

using namespace platform::d3dx9::effect;
using effect_test::FixtureIncludes;
using effect_test::TableIncludes;

// Holds the outcome of one parse. The file keeps whatever could be read even if ok is false, which
// the recovery tests depend on.
struct Parsed {
  bool ok = false;
  EffectFile file;
  std::vector<Diagnostic> diagnostics;
};

// Lexes and parses source in one call, so diagnostics holds the errors of both stages: the include
// tests below find the preprocessor's X1508 in it next to the parser's X3000. The default name is
// the one the error table expects in each message.
Parsed Parse(const std::string& source, IncludeHandler* includes = nullptr,
             const char* name = "test.fx") {
  Parsed r;
  LexerOptions options;
  options.sourceName = name;
  options.includes = includes;
  r.ok = ParseEffect(source.data(), source.size(), options, &r.file, &r.diagnostics);
  return r;
}

// Spells a type the way HLSL does, so that a table row can compare it as text. A vector keeps its
// size in columns, a matrix is written rows first: half2, float3x4. A one-component vector comes
// out as float1 and stays distinct from the scalar float.
std::string TypeName(const HlslType& t) {
  // Indexed by the value of BaseType, so the names must stand in the order of that enum.
  static const char* const kBase[] = {
      "void",      "bool",      "int",       "uint",        "half",        "float",
      "double",    "string",    "texture",   "texture1D",   "texture2D",   "texture3D",
      "textureCUBE", "sampler", "sampler1D", "sampler2D",   "sampler3D",   "samplerCUBE",
      "pixelshader", "vertexshader", "struct"};
  // Catches a base type added before Struct without a name here, as long as Struct stays the last
  // one. It counts the names and cannot notice two that are swapped.
  static_assert(sizeof(kBase) / sizeof(kBase[0]) == static_cast<int>(BaseType::Struct) + 1,
                "one name per base type");
  // A struct goes by its declared name, so the last entry of the table is there for the count and
  // is never returned.
  if (t.base == BaseType::Struct) return t.structName;
  std::string s = kBase[static_cast<int>(t.base)];
  if (t.shape == TypeShape::Vector) s += std::to_string(t.columns);
  if (t.shape == TypeShape::Matrix) s += std::to_string(t.rows) + "x" + std::to_string(t.columns);
  return s;
}

// Gives operators that share a spelling different names: the unary minus is "neg" and the binary
// one "-", and "pre++" differs from "post++". Without that, the trees could not show which one the
// parser chose. The switch has no default, so a compiler that warns about unhandled enumerators
// can point out a new operator.
const char* OpName(Op op) {
  switch (op) {
    case Op::Negate: return "neg";
    case Op::Plus: return "pos";
    case Op::Not: return "!";
    case Op::BitNot: return "~";
    case Op::PreIncrement: return "pre++";
    case Op::PreDecrement: return "pre--";
    case Op::PostIncrement: return "post++";
    case Op::PostDecrement: return "post--";
    case Op::Add: return "+";
    case Op::Sub: return "-";
    case Op::Mul: return "*";
    case Op::Div: return "/";
    case Op::Mod: return "%";
    case Op::Shl: return "<<";
    case Op::Shr: return ">>";
    case Op::Less: return "<";
    case Op::Greater: return ">";
    case Op::LessEqual: return "<=";
    case Op::GreaterEqual: return ">=";
    case Op::Equal: return "==";
    case Op::NotEqual: return "!=";
    case Op::BitAnd: return "&";
    case Op::BitOr: return "|";
    case Op::BitXor: return "^";
    case Op::LogicalAnd: return "&&";
    case Op::LogicalOr: return "||";
    case Op::Comma: return ",";
    case Op::Assign: return "=";
    case Op::AddAssign: return "+=";
    case Op::SubAssign: return "-=";
    case Op::MulAssign: return "*=";
    case Op::DivAssign: return "/=";
    case Op::ModAssign: return "%=";
    case Op::ShlAssign: return "<<=";
    case Op::ShrAssign: return ">>=";
    case Op::AndAssign: return "&=";
    case Op::OrAssign: return "|=";
    case Op::XorAssign: return "^=";
    case Op::None: return "?";
  }
  // Reached just for a value outside the enumerators listed above.
  return "?";
}

// The tree as an S-expression, so that a table row can state a whole tree.
std::string Dump(const Expr* e) {
  // An absent expression prints as "null", while the NULL literal of the effect language prints in
  // capitals, so a table can tell a missing initialiser from one that is NULL.
  if (!e) return "null";
  std::string s;
  // Appends each operand to s with a space before it, calling Dump for the subtree. It captures s
  // by reference, so it works on whatever head the switch has put there.
  auto operands = [&](size_t from) {
    for (size_t i = from; i < e->operands.size(); ++i) s += " " + Dump(e->operands[i].get());
  };
  // Leaves return their text at once. The other kinds either finish on their own or leave an open
  // head in s and break, and the code after the switch adds the operands and the closing bracket.
  // For a + b the head is "(+", the operands add " a b" and the result is "(+ a b)".
  switch (e->kind) {
    case ExprKind::IntLiteral:
    case ExprKind::FloatLiteral:
    case ExprKind::Identifier: return e->name;
    case ExprKind::BoolLiteral: return e->boolValue ? "true" : "false";
    case ExprKind::StringLiteral: return "\"" + e->name + "\"";
    case ExprKind::Null: return "NULL";
    // The angle brackets keep a reference such as <Diffuse> apart from a plain identifier, which
    // prints bare.
    case ExprKind::ParamRef: return "<" + e->name + ">";
    // The assembler text sits in name and is left out here; tests that need it search name
    // directly.
    case ExprKind::Asm: return "(asm)";
    case ExprKind::Unary:
    case ExprKind::Binary:
    case ExprKind::Assign: s = std::string("(") + OpName(e->op); break;
    case ExprKind::Ternary: s = "(?"; break;
    case ExprKind::Call: s = "(call " + e->name; break;
    case ExprKind::Constructor: s = "(ctor " + TypeName(e->type); break;
    case ExprKind::Cast: s = "(cast " + TypeName(e->type); break;
    // Member has one operand, the object, and the member's name comes last, so it cannot use the
    // common ending: a.x prints as "(. a x)".
    case ExprKind::Member: return "(. " + Dump(e->operands[0].get()) + " " + e->name + ")";
    case ExprKind::Index: s = "([]"; break;
    case ExprKind::InitList: {
      s = "{";
      for (size_t i = 0; i < e->operands.size(); ++i)
        s += (i ? " " : "") + Dump(e->operands[i].get());
      return s + "}";
    }
    // Prints each state as name=value in source order. An index on a state is not shown.
    case ExprKind::SamplerState: {
      s = "(sampler_state";
      for (const StateAssignment& st : e->states) s += " " + st.name + "=" + Dump(st.value.get());
      return s + ")";
    }
    // Here name is the shader profile and the operand is the call of the function: "(compile
    // vs_1_1 (call MainVS true))".
    case ExprKind::Compile: s = "(compile " + e->name; break;
  }
  operands(0);
  return s + ")";
}

// Returns the first variable of that name or null. The pointer leads into the file's own vector,
// so it must not be used after that file is gone or its variables have changed.
const VariableDecl* FindVariable(const EffectFile& f, const std::string& name) {
  for (const VariableDecl& v : f.variables)
    if (v.name == name) return &v;
  return nullptr;
}

// Returns an index and not a pointer because resolved holds such an index for a compiled function.
// A prototype and its definition are two entries, and the first match is returned. For an unknown
// name the result is -1, which callers must not use as an index.
int FunctionIndex(const EffectFile& f, const std::string& name) {
  for (size_t i = 0; i < f.functions.size(); ++i)
    if (f.functions[i].name == name) return static_cast<int>(i);
  return -1;
}

// Works on any annotation list, and returns the first match or null. The name is compared with its
// letter case.
const Annotation* FindAnnotation(const std::vector<Annotation>& list, const std::string& name) {
  for (const Annotation& a : list)
    if (a.name == name) return &a;
  return nullptr;
}

// Each row is parsed as the one statement of a function, and the dumped tree shows how the
// operators bind: a - b - c groups to the left, a = b = c to the right. In -a.x++ the member comes
// first, then the postfix, then the minus. Brackets that merely group leave no node. The names
// used are declared nowhere, yet the parse succeeds, so plain names in function bodies are not
// checked at this stage.
TEST(EffectParser, ExpressionsFollowHlslPrecedence) {
  struct Case { const char* source; const char* tree; };
  const Case kCases[] = {
      {"a + b * c", "(+ a (* b c))"},
      {"a - b - c", "(- (- a b) c)"},
      {"a = b = c", "(= a (= b c))"},
      {"x += y * 2", "(+= x (* y 2))"},
      {"x <<= 1 | 2", "(<<= x (| 1 2))"},
      {"a < b == c >= d", "(== (< a b) (>= c d))"},
      {"a || b && c | d ^ e & f", "(|| a (&& b (| c (^ d (& e f)))))"},
      {"a << 1 + 2 % 3", "(<< a (+ 1 (% 2 3)))"},
      {"c ? a : b ? d : e", "(? c a (? b d e))"},
      {"-a.x++", "(neg (post++ (. a x)))"},
      {"!~b", "(! (~ b))"},
      {"++i + j--", "(+ (pre++ i) (post-- j))"},
      {"(float3)m[1].xyz", "(cast float3 (. ([] m 1) xyz))"},
      {"(float2x2)(a)", "(cast float2x2 a)"},
      {"(a + b) * c", "(* (+ a b) c)"},
      {"float4(p.xy, 0, 1.0f)", "(ctor float4 (. p xy) 0 1.0f)"},
      {"vector<half, 2>(1, 2)", "(ctor half2 1 2)"},
      {"matrix<float, 3, 4>(m)", "(ctor float3x4 m)"},
      {"mul(float4(p, 1), M)", "(call mul (ctor float4 p 1) M)"},
      {"s.member[2].y", "(. ([] (. s member) 2) y)"},
      {"x = tex2D(s, uv).rgb * 2.0", "(= x (* (. (call tex2D s uv) rgb) 2.0))"},
      {"i = 0, j = 1", "(, (= i 0) (= j 1))"},
      {"true && !false", "(&& true (! false))"},
      {"f()", "(call f)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.source);
    Parsed r = Parse(std::string("void f() { ") + c.source + "; }");
    ASSERT_TRUE(r.ok) << FormatDiagnostics(r.diagnostics);
    ASSERT_EQ(1u, r.file.functions.size());
    const Stmt& body = *r.file.functions[0].body;
    // The comma row counts as one statement as well, since its comma is an operator and does not
    // separate statements.
    ASSERT_EQ(1u, body.body.size());
    ASSERT_EQ(StmtKind::Expression, body.body[0]->kind);
    EXPECT_EQ(c.tree, Dump(body.body[0]->expr.get()));
  }
}

// The effect of the engine's content: parameters of every kind the engine binds or
// publishes, procedural texture annotations, samplers, shaders and two techniques.
class MaterialEffect : public ::testing::Test {
 protected:
  // Parses the whole fixture again for each test. The ASSERT matters: after a fatal failure in
  // SetUp, GoogleTest does not run the test body, so the tests below may index into the tree
  // without checking ok first.
  void SetUp() override {
    r = Parse(effect_test::ReadFixture("material.fx"), &includes, "material.fx");
    ASSERT_TRUE(r.ok) << FormatDiagnostics(r.diagnostics);
  }
  // Kept as a member, so a test can still ask the handler after the parse whether all files were
  // closed.
  FixtureIncludes includes;
  Parsed r;
};

TEST_F(MaterialEffect, ReadsIncludesNestedAndClosesThem) {
  // Files are listed in the order they are first opened, the main one first, and pos.file indexes
  // this list. The structs therefore have file 2, structs.fxh.
  EXPECT_EQ((std::vector<std::string>{"material.fx", "common.fxh", "structs.fxh"}),
            r.file.files);
  EXPECT_EQ(0, includes.openNow);
  ASSERT_EQ(2u, r.file.structs.size());
  EXPECT_EQ("VsInput", r.file.structs[0].name);
  EXPECT_EQ(2, r.file.structs[0].pos.file);
  ASSERT_EQ(3u, r.file.structs[1].members.size());
  EXPECT_EQ("COLOR0", r.file.structs[1].members[1].semantic);
  EXPECT_EQ("float4", TypeName(r.file.structs[1].members[1].type));
  // Source order across the files: the structs and Hash come first, from the includes.
  ASSERT_GE(r.file.order.size(), 4u);
  EXPECT_EQ(TopLevelKind::Struct, r.file.order[0].kind);
  EXPECT_EQ(TopLevelKind::Struct, r.file.order[1].kind);
  EXPECT_EQ(TopLevelKind::Function, r.file.order[2].kind);
  EXPECT_EQ(TopLevelKind::Variable, r.file.order[3].kind);
  EXPECT_EQ("Hash", r.file.functions[0].name);
  // The macro of the include reached the function that uses it.
  EXPECT_EQ("(call frac (* (call sin (call dot p (ctor float2 12.9898 78.233))) 43758.5453))",
            Dump(r.file.functions[0].body->body[0]->expr.get()));
}

// One row for each parameter of the fixture, in source order, which fixes the indices that
// references resolve to. A semantic is kept in the letter case it was written in, and a missing
// one is an empty string.
TEST_F(MaterialEffect, ParametersKeepTypeSemanticArrayAndInitialiser) {
  struct Case {
    const char* name;
    const char* type;
    const char* semantic;
    size_t arrays;
    size_t annotations;
    const char* initializer;
  };
  const Case kCases[] = {
      {"WorldViewProj", "float4x4", "WorldViewProjection", 0, 0, "null"},
      {"World", "float4x4", "WORLD", 0, 0, "null"},
      {"ViewInv", "float4x4", "VIEWINVERSE", 0, 0, "null"},
      {"LightPos", "float4", "POSITION", 1, 0, "null"},
      {"LightColor", "float4", "LIGHTCOLOR", 0, 0, "{1.0f 1.0f 1.0f 1.0f}"},
      {"EyePos", "float4", "WORLD_CAMERA_POSITION", 0, 0, "null"},
      {"Time", "float", "TIME", 0, 0, "null"},
      {"Shininess", "float", "", 0, 3, "0.5f"},
      {"Enabled", "bool", "", 0, 0, "true"},
      {"Count", "int", "", 0, 0, "3"},
      {"Offset", "float2", "", 0, 0, "(ctor float2 0.5 (neg 0.25))"},
      {"Tint", "float3", "", 0, 0, "{1 0.5 0}"},
      {"Ambient", "float4", "", 0, 0, "{0.1 0.1 0.1 1.0}"},
      {"Flags", "int4", "", 0, 0, "{1 2 3 0x10}"},
      {"One", "float1", "", 0, 0, "1.0"},
      {"Note", "string", "", 0, 0, "\"plain text\""},
      {"Noise", "texture", "", 0, 3, "null"},
      {"Diffuse", "texture2D", "", 0, 1, "null"},
      {"Env", "textureCUBE", "", 0, 0, "null"},
      {"DiffuseSampler", "sampler2D", "", 0, 0,
       "(sampler_state Texture=<Diffuse> MinFilter=Linear MagFilter=LINEAR MipFilter=Point "
       "AddressU=Wrap AddressV=Clamp)"},
      {"EnvSampler", "samplerCUBE", "", 0, 0, "(sampler_state Texture=Env)"},
  };
  // Stops the test on a difference in number, because the loop uses one index for both the table
  // and the parsed variables.
  ASSERT_EQ(sizeof(kCases) / sizeof(kCases[0]), r.file.variables.size());
  for (size_t i = 0; i < r.file.variables.size(); ++i) {
    const Case& c = kCases[i];
    SCOPED_TRACE(c.name);
    const VariableDecl& v = r.file.variables[i];  // in the effect's order
    EXPECT_EQ(c.name, v.name);
    EXPECT_EQ(c.type, TypeName(v.type));
    EXPECT_EQ(c.semantic, v.semantic);
    // Counts the dimensions and not the elements: LightPos has two elements but one entry here,
    // and that entry is the size expression "2" checked further down.
    EXPECT_EQ(c.arrays, v.arraySizes.size());
    EXPECT_EQ(c.annotations, v.annotations.size());
    EXPECT_EQ(c.initializer, Dump(v.initializer.get()));
    // Parameters come from the main source itself and not from its includes.
    EXPECT_EQ(0, v.pos.file);
  }
  // float1 is a vector with one component, so it must not collapse into a scalar.
  EXPECT_EQ(TypeShape::Vector, FindVariable(r.file, "One")->type.shape);
  EXPECT_EQ(TypeShape::Object, FindVariable(r.file, "Noise")->type.shape);
  EXPECT_EQ("2", Dump(FindVariable(r.file, "LightPos")->arraySizes[0].get()));
  // The sampler's texture reference names the parameter's index.
  const Expr& sampler = *FindVariable(r.file, "DiffuseSampler")->initializer;
  // Diffuse is the 18th parameter, so its index is 17. A parameter added before it in the fixture
  // moves this number, and the pass test below uses the same one.
  EXPECT_EQ(17, sampler.states[0].value->resolved);
  EXPECT_EQ("Diffuse", r.file.variables[17].name);
}

// Annotations keep their declared type and their value as an expression, so the minus of minVal is
// a node around 1.0 and not part of the number. The string values arrive with their escapes
// resolved, which leaves a single backslash in the path of wood.jpg.
TEST_F(MaterialEffect, AnnotationsTheEngineReads) {
  struct Case {
    const char* parameter;
    const char* annotation;
    const char* type;
    const char* value;
  };
  const Case kCases[] = {
      {"Shininess", "UIName", "string", "\"Shininess\""},
      {"Shininess", "minVal", "float", "(neg 1.0)"},
      {"Shininess", "maxVal", "float", "1e2"},
      {"Noise", "function", "string", "\"MakeNoise\""},
      {"Noise", "ResourceType", "string", "\"2D\""},
      {"Noise", "Dimensions", "float2", "{64 64}"},
      {"Diffuse", "ResourceName", "string", "\"maps\\wood.jpg\""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.parameter) + "." + c.annotation);
    const VariableDecl* v = FindVariable(r.file, c.parameter);
    // Both lookups return null for an unknown name, so each is checked before it is used.
    ASSERT_NE(nullptr, v);
    const Annotation* a = FindAnnotation(v->annotations, c.annotation);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(c.type, TypeName(a->type));
    EXPECT_EQ(c.value, Dump(a->value.get()));
  }
}

// Walks chosen statements of three functions by position. The positions belong to the fixture, so
// a statement added to one of those functions moves the indices used here.
TEST_F(MaterialEffect, FunctionsKeepSignaturesAndBodies) {
  const FunctionDecl& noise = r.file.functions[FunctionIndex(r.file, "MakeNoise")];
  EXPECT_EQ("float4", TypeName(noise.returnType));
  EXPECT_EQ("COLOR", noise.returnSemantic);
  ASSERT_EQ(2u, noise.parameters.size());
  EXPECT_EQ("POSITION", noise.parameters[0].semantic);
  EXPECT_EQ("PSIZE", noise.parameters[1].semantic);

  const FunctionDecl& vs = r.file.functions[FunctionIndex(r.file, "MainVS")];
  EXPECT_EQ("VsOutput", TypeName(vs.returnType));
  ASSERT_EQ(2u, vs.parameters.size());
  EXPECT_EQ("VsInput", TypeName(vs.parameters[0].type));
  EXPECT_EQ(kQualUniform, vs.parameters[1].qualifiers);
  const std::vector<StmtPtr>& vsBody = vs.body->body;
  // The checks below reach up to index 8, so the count has to hold first.
  ASSERT_EQ(9u, vsBody.size());
  EXPECT_EQ(StmtKind::Declaration, vsBody[0]->kind);
  EXPECT_EQ("(= (. o pos) (call mul (ctor float4 (. input pos) 1) WorldViewProj))",
            Dump(vsBody[1]->expr.get()));
  // A declaration keeps its variables in decls, and the initialiser hangs on the single variable,
  // not on the statement.
  EXPECT_EQ("(call normalize (call mul (. input normal) (cast float3x3 World)))",
            Dump(vsBody[2]->decls[0].initializer.get()));
  const Stmt& branch = *vsBody[6];
  ASSERT_EQ(StmtKind::If, branch.kind);
  EXPECT_EQ("(*= (. (. o color) rgb) Tint)", Dump(branch.then->expr.get()));
  // Guards the else branch, which is null for an if without one.
  ASSERT_NE(nullptr, branch.otherwise);
  EXPECT_EQ(StmtKind::Return, vsBody[8]->kind);

  const FunctionDecl& ps = r.file.functions[FunctionIndex(r.file, "MainPS")];
  EXPECT_EQ("COLOR0", ps.returnSemantic);
  const Stmt& loop = *ps.body->body[1];
  // For a loop, init is a statement of its own, expr the condition and step an expression. The
  // loop's body is stored in then, the field that an if uses for its first branch.
  ASSERT_EQ(StmtKind::For, loop.kind);
  ASSERT_EQ(StmtKind::Declaration, loop.init->kind);
  EXPECT_EQ("i", loop.init->decls[0].name);
  EXPECT_EQ("(< i Count)", Dump(loop.expr.get()));
  EXPECT_EQ("(post++ i)", Dump(loop.step.get()));
  ASSERT_EQ(StmtKind::Block, loop.then->kind);
  // The second statement in the loop's block is an if whose branch is the break itself, without a
  // block around it.
  EXPECT_EQ(StmtKind::Break, loop.then->body[1]->then->kind);
  EXPECT_EQ("(? Enabled c (ctor float4 0 0 0 1))", Dump(ps.body->body[2]->expr.get()));
}

// Checks names, order, indices and values of the states of both passes of Lit, then the references
// in them, then the assembler shaders of the second technique.
TEST_F(MaterialEffect, TechniquesPassesAndStates) {
  ASSERT_EQ(2u, r.file.techniques.size());
  const Technique& lit = r.file.techniques[0];
  EXPECT_EQ("Lit", lit.name);
  ASSERT_EQ(2u, lit.annotations.size());
  EXPECT_EQ("Order", lit.annotations[1].name);
  ASSERT_EQ(2u, lit.passes.size());
  EXPECT_EQ("P0", lit.passes[0].name);
  EXPECT_EQ("P1", lit.passes[1].name);
  EXPECT_EQ(1u, lit.passes[1].annotations.size());

  // index is the number in brackets after a state's name, as in Texture[0], and "null" stands for
  // a state written without one. pass selects the pass of Lit that the row belongs to.
  struct Case { int pass; const char* name; const char* index; const char* value; };
  const Case kCases[] = {
      {0, "VertexShader", "null", "(compile vs_1_1 (call MainVS true))"},
      {0, "PixelShader", "null", "(compile ps_2_0 (call MainPS))"},
      {0, "ZEnable", "null", "true"},
      {0, "ZWriteEnable", "null", "true"},  // TRUE: state values ignore case
      {0, "CullMode", "null", "CCW"},
      {0, "AlphaBlendEnable", "null", "false"},
      {1, "AlphaBlendEnable", "null", "true"},
      {1, "SrcBlend", "null", "One"},
      {1, "DestBlend", "null", "One"},
      {1, "Texture", "0", "<Diffuse>"},
      {1, "ColorOp", "0", "Modulate"},
      {1, "LightEnable", "1", "false"},
      {1, "VertexShader", "null", "(compile vs_1_1 (call MainVS false))"},
      {1, "PixelShader", "null", "NULL"},
  };
  // One cursor for each pass. Rows of a pass are matched with its states in order, and the cursor
  // says which state comes next.
  size_t next[2] = {0, 0};
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.pass) + " " + c.name);
    const std::vector<StateAssignment>& states = lit.passes[c.pass].states;
    // Has to come before the access below, in case a pass has fewer states than the table has
    // rows.
    ASSERT_LT(next[c.pass], states.size());
    const StateAssignment& s = states[next[c.pass]++];
    EXPECT_EQ(c.name, s.name);
    EXPECT_EQ(c.index, Dump(s.index.get()));
    EXPECT_EQ(c.value, Dump(s.value.get()));
  }
  // With both cursors at the end, no state is left over that the table does not mention.
  EXPECT_EQ(lit.passes[0].states.size(), next[0]);
  EXPECT_EQ(lit.passes[1].states.size(), next[1]);
  // compile names the function it compiles; <Diffuse> names the parameter.
  EXPECT_EQ(FunctionIndex(r.file, "MainVS"), lit.passes[0].states[0].value->resolved);
  EXPECT_EQ(FunctionIndex(r.file, "MainPS"), lit.passes[0].states[1].value->resolved);
  // The meaning of resolved depends on the kind of expression: for a compile it is an index into
  // the functions, for a <name> reference an index into the variables. Here it is Diffuse again.
  EXPECT_EQ(17, lit.passes[1].states[3].value->resolved);

  const Technique& flat = r.file.techniques[1];
  EXPECT_EQ("Flat", flat.name);
  ASSERT_EQ(1u, flat.passes.size());
  // A pass may have no name, which is kept as an empty string and is not an error.
  EXPECT_EQ("", flat.passes[0].name);
  const std::vector<StateAssignment>& states = flat.passes[0].states;
  ASSERT_EQ(5u, states.size());
  ASSERT_EQ(ExprKind::Asm, states[0].value->kind);
  // The assembler text keeps its comments and inner spaces, as the lexer took it without splitting
  // it into tokens.
  EXPECT_NE(std::string::npos, states[0].value->name.find("m4x4 oPos, v0, c0   // transform"));
  // This line and the 112 below are lines of material.fx, so adding or removing a line above them
  // in the fixture means changing both numbers.
  EXPECT_EQ(103, states[0].value->pos.line);
  EXPECT_EQ(28, states[0].value->pos.column);  // the brace: the text starts after it
  EXPECT_NE(std::string::npos, states[1].value->name.find("mov r0, c0"));
  EXPECT_EQ("VertexShaderConstant4", states[2].name);
  // Index 0 is the first parameter of the effect. It is also a valid result, so it must not be
  // read as a reference that was not found.
  EXPECT_EQ(0, states[2].value->resolved);  // WorldViewProj
  EXPECT_EQ("Wireframe", Dump(states[4].value.get()));
  EXPECT_EQ(112, states[4].pos.line);
}

// The semantics the engine binds reach it as written, in any letter case; the engine
// compares them itself.
TEST(EffectParser, KeepsEverySemanticTheEngineBinds) {
  // The letter case is mixed on purpose: a parser that changed it would fail the comparison below.
  const char* const kSemantics[] = {
      "WORLD", "WorldI", "WORLDINVERSE", "WORLDIT", "WORLDINVERSETRANSPOSE", "VIEW", "VIEWI",
      "ViewInverse", "VIEWIT", "VIEWINVERSETRANSPOSE", "PROJECTION", "PROJECTIONI",
      "PROJECTIONIT", "WorldView", "WORLDVIEWI", "WORLDVIEWIT", "WORLDVIEWPROJ",
      "worldviewprojection", "WORLDVIEWPROJI", "WORLDVIEWPROJIT", "LIGHTCOLOR", "POSITION",
      "Direction", "WORLD_CAMERA_POSITION", "WORLDCAMERAPOSITION", "TIME"};
  // Builds one declaration for each semantic, each on its own line, starting with "float4x4 p0 :
  // WORLD;". The type is the same throughout, even for TIME or LIGHTCOLOR, so the parser does not
  // match types against semantics.
  std::string source;
  int n = 0;
  for (const char* semantic : kSemantics)
    source += "float4x4 p" + std::to_string(n++) + " : " + semantic + ";\n";
  Parsed r = Parse(source);
  ASSERT_TRUE(r.ok) << FormatDiagnostics(r.diagnostics);
  ASSERT_EQ(sizeof(kSemantics) / sizeof(kSemantics[0]), r.file.variables.size());
  for (size_t i = 0; i < r.file.variables.size(); ++i) {
    SCOPED_TRACE(kSemantics[i]);
    EXPECT_EQ(kSemantics[i], r.file.variables[i].semantic);
    // Parameter i stands on line i + 1, as lines count from 1.
    EXPECT_EQ(static_cast<int>(i) + 1, r.file.variables[i].pos.line);
  }
}

TEST(EffectParser, StatementsOfEveryKind) {
  Parsed r = Parse(
      "float4 f(in float2 uv : TEXCOORD0, out float d, inout int n, float k = 2) : COLOR {\n"
      "  float a = 1, b[2] = {1, 2}, c;\n"
      "  static const float3x3 m = (float3x3)0;\n"
      "  [unroll] for (;;) { break; }\n"
      "  while (a < 4) { a += 1; continue; }\n"
      "  do { a--; } while (a > 0);\n"
      "  if (a) discard;\n"
      "  ;\n"
      "  { { } }\n"
      "  return;\n"
      "}\n");
  ASSERT_TRUE(r.ok) << FormatDiagnostics(r.diagnostics);
  const FunctionDecl& f = r.file.functions[0];
  ASSERT_EQ(4u, f.parameters.size());
  EXPECT_EQ(kQualIn, f.parameters[0].qualifiers);
  EXPECT_EQ(kQualOut, f.parameters[1].qualifiers);
  EXPECT_EQ(kQualInOut, f.parameters[2].qualifiers);
  EXPECT_EQ("2", Dump(f.parameters[3].initializer.get()));
  const std::vector<StmtPtr>& body = f.body->body;
  const StmtKind kKinds[] = {StmtKind::Declaration, StmtKind::Declaration, StmtKind::For,
                             StmtKind::While,       StmtKind::DoWhile,     StmtKind::If,
                             StmtKind::Empty,       StmtKind::Block,       StmtKind::Return};
  // A statement that was lost or split in two would shift all later kinds, so the number is
  // compared first.
  ASSERT_EQ(sizeof(kKinds) / sizeof(kKinds[0]), body.size());
  for (size_t i = 0; i < body.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(kKinds[i], body[i]->kind);
    EXPECT_EQ(static_cast<int>(i) + 2, body[i]->pos.line);
  }
  // Three variables after one type form a single declaration statement with three entries. The
  // array b has its own size and initialiser.
  ASSERT_EQ(3u, body[0]->decls.size());
  EXPECT_EQ("{1 2}", Dump(body[0]->decls[1].initializer.get()));
  EXPECT_EQ(kQualStatic | kQualConst, body[1]->decls[0].qualifiers);
  // The attribute is kept as its bare name, without the brackets.
  EXPECT_EQ(std::vector<std::string>{"unroll"}, body[2]->attributes);
  // Parts left out of for (;;) are null, so code that walks the tree has to check init, expr and
  // step before using them.
  EXPECT_EQ(nullptr, body[2]->init);
  EXPECT_EQ(nullptr, body[2]->expr);
  EXPECT_EQ(StmtKind::Continue, body[3]->then->body[1]->kind);
  EXPECT_EQ(StmtKind::Discard, body[5]->then->kind);
  // A bare return has no expression. The parser accepts it even though f is declared to return
  // float4.
  EXPECT_EQ(nullptr, body[8]->expr);
}

// Gathers the less common ways to declare things. Type names such as VertexShader, Texture, DWORD,
// MATRIX and VECTOR are accepted in the spelling shown, and the last three become uint, float4x4
// and float4.
TEST(EffectParser, DeclarationForms) {
  Parsed r = Parse(
      "shared uniform float a, b = 2;\n"
      "row_major float4x3 m : register(c4);\n"
      "sampler s0 : register(ps, s1);\n"
      "extern float4 arr[2][3];\n"
      "VertexShader vs = compile vs_2_0 f();\n"
      "PixelShader ps = asm { ps_1_1 mov r0, v0 };\n"
      "Texture tex;\n"
      "DWORD Color = 0xff202080;\n"
      "MATRIX mWorld;\n"
      "VECTOR vLight;\n"
      "float4 f();\n"
      "float4 f() { return 0; }\n"
      "technique { pass { VertexShader = (vs); PixelShader = <ps>;\n"
      "                   ColorArg1[0] = (Texture); ColorArg2[0] = Diffuse; } }\n");
  ASSERT_TRUE(r.ok) << FormatDiagnostics(r.diagnostics);
  // The first line declares two variables, a and b, so the ten variable declarations give eleven
  // entries, and the sampler s0 is number 3.
  ASSERT_EQ(11u, r.file.variables.size());
  EXPECT_EQ("uint", TypeName(r.file.variables[8].type));
  EXPECT_EQ("float4x4", TypeName(r.file.variables[9].type));
  EXPECT_EQ("float4", TypeName(r.file.variables[10].type));
  // The brackets around a state's value vanish. Texture and Diffuse are not declared in this
  // source, so a bare name as a state's value is taken as it is and not looked up.
  EXPECT_EQ("Texture", Dump(r.file.techniques[0].passes[0].states[2].value.get()));
  // Qualifiers apply to all variables of a declaration: this is b, the second one, and it is
  // shared and uniform too.
  EXPECT_EQ(kQualShared | kQualUniform, r.file.variables[1].qualifiers);
  EXPECT_EQ("2", Dump(r.file.variables[1].initializer.get()));
  EXPECT_EQ(kQualRowMajor, r.file.variables[2].qualifiers);
  EXPECT_EQ("c4", r.file.variables[2].registerBinding);
  // The binding keeps the text between the brackets, here both the shader kind and the register.
  EXPECT_EQ("ps, s1", r.file.variables[3].registerBinding);
  EXPECT_EQ(2u, r.file.variables[4].arraySizes.size());
  EXPECT_EQ("(compile vs_2_0 (call f))", Dump(r.file.variables[5].initializer.get()));
  EXPECT_EQ(0, r.file.variables[5].initializer->resolved);  // the prototype comes first
  EXPECT_EQ("(asm)", Dump(r.file.variables[6].initializer.get()));
  EXPECT_EQ("texture", TypeName(r.file.variables[7].type));
  // The prototype and the definition are separate entries, and the prototype, without a body,
  // comes first. The compile in vs therefore resolved to 0, although it stands before both of them
  // in the source.
  ASSERT_EQ(2u, r.file.functions.size());
  EXPECT_EQ(nullptr, r.file.functions[0].body);
  EXPECT_EQ("", r.file.techniques[0].name);
  // The pixel shader state refers to the variable ps, which has index 6.
  EXPECT_EQ(6, r.file.techniques[0].passes[0].states[1].value->resolved);
}

TEST(EffectParser, ErrorsCarryFileLineAndColumn) {
  struct Case { const char* source; int code; int line; int column; const char* message; };
  const Case kCases[] = {
      {"float a\nfloat b;", 3000, 2, 1, "expected ';', found 'float'"},
      {"foo x;", 3000, 1, 1, "unknown type 'foo'"},
      {"float x = ;", 3000, 1, 11, "unexpected ';'"},
      {"float texture;", 3000, 1, 7, "'texture' is a reserved word"},
      {"void v;", 3000, 1, 1, "of type void"},
      {"vector<float, 5> v;", 3000, 1, 15, "dimension from 1 to 4"},
      {"float4x4 m : register(c0 +);", 3000, 1, 26, "in register()"},
      {"float x < float y = 1; ;", 3000, 1, 24, "expected a type, found ';'"},
      {"typedef float real;", 3001, 1, 1, "'typedef' is not supported"},
      {"technique10 T { }", 3001, 1, 1, "'technique10'"},
      {"struct S { float a; } s;", 3001, 1, 23, "struct definition"},
      {"float4 f(sampler2D s) { return s.Sample(0); }", 3001, 1, 40, "method calls"},
      {"float4 f() { switch (1) { } }", 3001, 1, 14, "'switch'"},
      {"float f() { return <x>; }", 3000, 1, 20, "unexpected '<'"},
      {"float f() { x = 1 }", 3000, 1, 19, "expected ';', found '}'"},
      {"float f() {\n", 3000, 2, 1, "unexpected end of file"},
      {"technique T { float x; }", 3000, 1, 15, "expected 'pass', found 'float'"},
      {"technique T { pass P { ZEnable = true; }", 3000, 1, 41, "found end of file"},
      {"technique T { pass { ZEnable true; } }", 3000, 1, 30, "expected '='"},
      {"sampler s = sampler_state { Texture = <missing>; };", 3004, 1, 39,
       "undeclared identifier 'missing'"},
      {"technique T { pass { VertexShader = compile vs_1_1 Nope(); } }", 3004, 1, 52,
       "undeclared function 'Nope'"},
      {"technique T { pass { VertexShader = compile vs_1_1; } }", 3000, 1, 51,
       "expected a function name"},
      {"technique T { pass { PixelShader = asm; } }", 3000, 1, 39, "after asm"},
      {"float a[2] = {1, 2;", 3000, 1, 19, "expected '}'"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.source);
    Parsed r = Parse(c.source);
    EXPECT_FALSE(r.ok);
    // Unlike the lexer's table, each row allows just one diagnostic, so recovery must not add
    // errors that follow from the first.
    ASSERT_EQ(1u, r.diagnostics.size()) << FormatDiagnostics(r.diagnostics);
    const Diagnostic& d = r.diagnostics[0];
    EXPECT_EQ(c.code, d.code);
    EXPECT_EQ("test.fx", d.file);
    EXPECT_EQ(c.line, d.line);
    EXPECT_EQ(c.column, d.column);
    EXPECT_NE(std::string::npos, d.message.find(c.message)) << d.message;
  }
}

// Fixes the text of the messages as a whole, one per line in the order of the source, with the
// include's own name and line for an error inside it. The second error stands at column 12 because
// "float B = 1" has 11 characters and the source ends there.
TEST(EffectParser, MessagesUseTheCompilerFormat) {
  FixtureIncludes includes;
  Parsed r = Parse("float A;\n#include \"broken.fxh\"\nfloat B = 1", &includes, "main.fx");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(
      "broken.fxh(2,13): error X3000: syntax error: unexpected ';'\n"
      "main.fx(3,12): error X3000: syntax error: expected ';', found end of file\n",
      FormatDiagnostics(r.diagnostics));
  // What could be read is in the tree all the same.
  ASSERT_EQ(3u, r.file.variables.size());
  EXPECT_EQ("Good", r.file.variables[1].name);

  // Built by hand to check the formatting alone, with the severity that the error tests do not
  // cover.
  Diagnostic warning;
  warning.severity = Severity::Warning;
  warning.code = 3206;
  warning.file = "w.fx";
  warning.line = 4;
  warning.column = 2;
  warning.message = "implicit truncation of vector type";
  EXPECT_EQ("w.fx(4,2): warning X3206: implicit truncation of vector type",
            FormatDiagnostic(warning));
  warning.line = 0;
  EXPECT_EQ("w.fx: warning X3206: implicit truncation of vector type",
            FormatDiagnostic(warning));
}

// The cycle runs over two files and is found in the second, where the directive closes it. The
// parse then goes on with the remaining text, so three variables are still there, and both files
// are closed.
TEST(EffectParser, IncludeCycleInFixturesIsAnError) {
  FixtureIncludes includes;
  Parsed r = Parse("#include \"cycle_a.fxh\"\nfloat C;", &includes);
  EXPECT_FALSE(r.ok);
  ASSERT_EQ(1u, r.diagnostics.size());
  EXPECT_EQ("cycle_b.fxh(2,1): error X1508: #include cycle: 'CYCLE_A.FXH' is already being read",
            FormatDiagnostic(r.diagnostics[0]));
  ASSERT_EQ(3u, r.file.variables.size());
  EXPECT_EQ(0, includes.openNow);
}

// After an error the parser skips to a point where it can go on, and how much is lost depends on
// the place. In a function the broken statement goes and the function stays; in a technique one
// bad state drops the whole technique; at the top level the declaration ends and the next one is
// read.
TEST(EffectParser, RecoversAndCollectsOneErrorPerBrokenDeclaration) {
  Parsed r = Parse(
      "float a = ;\n"
      "float ok1;\n"
      "float4 f() {\n"
      "  float x = 1 +;\n"
      "  x = 2;\n"
      "  y(;\n"
      "  return x;\n"
      "}\n"
      "technique T { pass P { ZEnable = ; CullMode = None; } }\n"
      "float ok2;\n"
      "bogus b;\n"
      "technique U { pass Q { ZEnable = true; } }\n");
  EXPECT_FALSE(r.ok);
  std::vector<int> lines;
  for (const Diagnostic& d : r.diagnostics) lines.push_back(d.line);
  EXPECT_EQ((std::vector<int>{1, 4, 6, 9, 11}), lines) << FormatDiagnostics(r.diagnostics);
  EXPECT_NE(nullptr, FindVariable(r.file, "ok1"));
  EXPECT_NE(nullptr, FindVariable(r.file, "ok2"));
  ASSERT_EQ(1u, r.file.functions.size());
  EXPECT_EQ(2u, r.file.functions[0].body->body.size());  // x = 2 and the return
  ASSERT_EQ(1u, r.file.techniques.size());
  EXPECT_EQ("U", r.file.techniques[0].name);
}

// Each source nests far deeper than the parser allows and must end with code 3005 instead of
// exhausting the stack through recursion.
TEST(EffectParser, NestingAndErrorCountAreBounded) {
  struct Case { const char* name; std::string source; int code; };
  std::string parens = "float x = " + std::string(300, '(') + "1" + std::string(300, ')') + ";";
  std::string unary = "float x = " + std::string(300, '-') + "1;";
  // This one has no nesting in its text. But "+" groups to the left, so 600 additions build a tree
  // about 600 levels deep, and code that walks it by recursion, such as Dump, would go just as
  // deep.
  std::string chain = "float x = 1";
  for (int i = 0; i < 600; ++i) chain += "+1";
  chain += ";";
  std::string blocks = "void f() " + std::string(300, '{') + std::string(300, '}');
  std::string lists = "float x = " + std::string(300, '{') + std::string(300, '}') + ";";
  std::string calls = "float x = ";
  // Writes "f(" 300 times, so that each call is the argument of the one around it, and closes them
  // all afterwards.
  for (int i = 0; i < 300; ++i) calls += "f(";
  calls += std::string(300, ')') + ";";
  const Case kCases[] = {{"parens", parens, 3005}, {"unary", unary, 3005},
                         {"chain", chain, 3005},   {"blocks", blocks, 3005},
                         {"lists", lists, 3005},   {"calls", calls, 3005}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The extra declaration gives the parser something to read after it has left the nested part.
    Parsed r = Parse(c.source + "\nfloat after;");
    EXPECT_FALSE(r.ok);
    ASSERT_FALSE(r.diagnostics.empty());
    EXPECT_EQ(c.code, r.diagnostics[0].code) << FormatDiagnostics(r.diagnostics);
    // Leaving hundreds of open levels must not report an error for each of them.
    EXPECT_LE(r.diagnostics.size(), 3u) << FormatDiagnostics(r.diagnostics);
  }

  std::string many;
  for (int i = 0; i < 150; ++i) many += "bogus x;\n";
  Parsed r = Parse(many);
  ASSERT_EQ(static_cast<size_t>(kMaxErrors) + 1, r.diagnostics.size());
  EXPECT_EQ(3999, r.diagnostics.back().code);
  EXPECT_EQ(100, r.diagnostics.back().line);
}

// Strings together random pieces of the language, which get much further into the parser than raw
// bytes would. The checks are general ones: the parse ends, its errors are bounded, and its
// includes are closed.
TEST(EffectParser, GarbageAlwaysEnds) {
  // Directives carry their own newlines, since they have to start a line. The #if and #endif are
  // drawn independently, so most sources that contain them are unbalanced.
  const char* const kVocabulary[] = {
      "float", "float4", "(", ")", "{", "}", "[", "]", "<", ">", ";", ",", "=", "+=", "technique",
      "pass", "sampler_state", "compile", "vs_1_1", "x", "1", "1.0", "\"s\"", "struct",
      "return", "if", "else", "for", "while", "do", "asm { mov }", "+", "*", "?", ":", ".",
      "NULL", "\n#include \"x\"\n", "\n#define x y\n", "\n#if 1\n", "\n#endif\n", "texture",
      "float4x4", "uniform", "out", "-", "!", "vector", "<", "register", "[unroll]"};
  const size_t n = sizeof(kVocabulary) / sizeof(kVocabulary[0]);
  uint32_t seed = 99;
  // The unsigned state wraps around on overflow, which is well defined. The shift drops the low
  // eight bits, because they repeat after short periods and the remainders taken below would show
  // it.
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (int round = 0; round < 400; ++round) {
    std::string source;
    // Between 0 and 119 words, so an empty source is possible too.
    size_t length = next() % 120;
    for (size_t i = 0; i < length; ++i) source += std::string(kVocabulary[next() % n]) + " ";
    // In every fourth round about one character in eight is replaced by a random byte, which
    // breaks words and directives in the middle.
    if (round % 4 == 3)  // raw bytes too
      for (char& ch : source)
        if (next() % 8 == 0) ch = static_cast<char>(next());
    // Prints the whole source when a check fails, so the case can be repeated by itself.
    SCOPED_TRACE(source);
    TableIncludes includes;
    // This include is valid, so an #include "x" drawn from the list really opens a file, and the
    // check for open files means something.
    includes.files["x"] = "float y;";
    Parsed r = Parse(source, &includes);
    // The return value and the list of diagnostics must agree, as callers may look at either one.
    EXPECT_EQ(r.ok, !HasErrors(r.diagnostics));
    // Twice kMaxErrors + 1, which leaves room for a full list from the lexer and another from the
    // parser, each with its closing entry.
    EXPECT_LE(r.diagnostics.size(), 2u * kMaxErrors + 2);
    EXPECT_EQ(0, includes.openNow);
  }
}

}  // namespace
