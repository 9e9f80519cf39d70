// Syntax tree of an effect file, as the effect parser builds it and the HLSL compiler and the
// effect runtime read it. It also holds what every stage of the effect framework shares:
// source positions and diagnostics.
// The tree keeps the source's structure: top-level variables (the effect's parameters unless
// static), structs, functions with their bodies as statement and expression trees,
// techniques with passes and their state assignments. It makes no semantic checks beyond
// the name resolution the parser documents (parameter references and compiled functions).
// Nodes own their children through std::unique_ptr; an EffectFile is movable, not copyable.
// Plain data: no shared state, no locks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {
namespace d3dx9 {
namespace effect {

// ---- Positions and diagnostics ------------------------------------------------------------

// A place in the source: `file` indexes EffectFile::files (0 is the main source, the others
// are included files in the order they were first opened); line and column count from 1,
// columns in bytes (a tab is one column). Tokens that come from a macro carry the place of
// the macro's use.
struct SourcePos {
  int file = 0;
  int line = 0;
  int column = 0;
};

enum class Severity { Error, Warning };

// One message. Codes (our own numbering, in the style of the D3DX compiler's):
//   X1000 bad character or token           X1001 unterminated string, comment or asm block
//   X1500 preprocessor directive error     X1507 include cannot be opened
//   X1508 include nested too deep or cycle X1509 source, token or macro limit exceeded
//   X3000 syntax error                     X3001 unsupported construct
//   X3004 undeclared name                  X3005 nesting too deep
//   X3013 wrong arguments                  X3014 wrong number of components
//   X3017 type mismatch                    X3018 invalid member or swizzle
//   X3025 bad assignment target            X3206 implicit truncation (warning)
//   X3504 index out of range               X3511 a loop that does not unroll
//   X3999 too many errors, parsing stopped X4500 a shader exceeds its target's limits
//   X4600 shader assembly error (asm blocks)
struct Diagnostic {
  Severity severity = Severity::Error;
  int code = 0;
  std::string file;  // the source name, or the include name as written in #include
  int line = 0;
  int column = 0;
  std::string message;
};

// "file(line,col): error X3000: message" (or "warning"); without a line, "file: error ...".
std::string FormatDiagnostic(const Diagnostic& diagnostic);
// Every diagnostic formatted, each followed by '\n'; the text of the compiler's error buffer.
std::string FormatDiagnostics(const std::vector<Diagnostic>& diagnostics);
bool HasErrors(const std::vector<Diagnostic>& diagnostics);

// ---- Types --------------------------------------------------------------------------------

enum class BaseType {
  Void, Bool, Int, Uint, Half, Float, Double, String,
  Texture, Texture1D, Texture2D, Texture3D, TextureCube,
  Sampler, Sampler1D, Sampler2D, Sampler3D, SamplerCube,
  PixelShader, VertexShader,
  Struct,  // a user struct, named by HlslType::structName
};

enum class TypeShape { Scalar, Vector, Matrix, Object, Struct };

// float: Scalar 1x1; float1..float4: Vector with rows 1 and 1..4 columns; float3x4: Matrix of
// 3 rows, 4 columns; vector<T,n> and matrix<T,r,c> (and bare vector / matrix: float4 and
// float4x4) map onto the same. Strings, textures, samplers and shaders are Object.
struct HlslType {
  BaseType base = BaseType::Void;
  TypeShape shape = TypeShape::Scalar;
  int rows = 1;
  int columns = 1;
  std::string structName;
  SourcePos pos;
};

// Storage and parameter qualifiers, as a bit set.
enum Qualifier : uint32_t {
  kQualUniform = 1u << 0,
  kQualStatic = 1u << 1,
  kQualShared = 1u << 2,
  kQualConst = 1u << 3,
  kQualExtern = 1u << 4,
  kQualVolatile = 1u << 5,
  kQualRowMajor = 1u << 6,
  kQualColumnMajor = 1u << 7,
  kQualIn = 1u << 8,
  kQualOut = 1u << 9,
  kQualInOut = 1u << 10,
  kQualInline = 1u << 11,
};

// ---- Expressions --------------------------------------------------------------------------

enum class ExprKind {
  IntLiteral,     // intValue (text in `name`: the spelling, for messages)
  FloatLiteral,   // floatValue; `isHalf` for the h suffix
  BoolLiteral,    // boolValue
  StringLiteral,  // name: the decoded text
  Identifier,     // name
  Unary,          // op, operands[0]
  Binary,         // op, operands[0] op operands[1]; also the comma operator
  Assign,         // op (Assign or a compound op), operands[0] = target, operands[1] = value
  Ternary,        // operands[0] ? operands[1] : operands[2]
  Call,           // name: the callee; operands: the arguments
  Constructor,    // type; operands: the arguments (float4(1, 2, 3, 4))
  Cast,           // type; operands[0]
  Member,         // operands[0] . name: a field or a swizzle, told apart by the compiler
  Index,          // operands[0] [ operands[1] ]
  InitList,       // { operands... }, nested lists as operands of kind InitList
  SamplerState,   // sampler_state { states... }
  Compile,        // compile name(the profile) operands[0] (a Call)
  Asm,            // asm { name }: the text between the braces, as written; pos: the '{'
  Null,           // NULL
  ParamRef,       // < name >, in state assignments; `resolved` is the variable's index
};

enum class Op {
  None,
  // unary
  Negate, Plus, Not, BitNot, PreIncrement, PreDecrement, PostIncrement, PostDecrement,
  // binary
  Add, Sub, Mul, Div, Mod, Shl, Shr, Less, Greater, LessEqual, GreaterEqual, Equal, NotEqual,
  BitAnd, BitOr, BitXor, LogicalAnd, LogicalOr, Comma,
  // assignment
  Assign, AddAssign, SubAssign, MulAssign, DivAssign, ModAssign, ShlAssign, ShrAssign,
  AndAssign, OrAssign, XorAssign,
};

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

// `Name = value;` or `Name[index] = value;` in a pass or a sampler_state block. The name is
// kept as written; state names are matched without case by the runtime.
struct StateAssignment {
  std::string name;
  ExprPtr index;  // null without [i]
  ExprPtr value;
  SourcePos pos;
};

struct Expr {
  ExprKind kind = ExprKind::Null;
  SourcePos pos;
  Op op = Op::None;
  std::string name;
  HlslType type;
  int64_t intValue = 0;
  double floatValue = 0.0;
  bool boolValue = false;
  bool isHalf = false;
  bool isUnsigned = false;
  int resolved = -1;  // ParamRef: index in EffectFile::variables; Compile: in ::functions
  int height = 1;     // levels of the tree from here down; the parser bounds it (kMaxExprHeight)
  std::vector<ExprPtr> operands;
  std::vector<StateAssignment> states;  // SamplerState
};

// ---- Declarations -------------------------------------------------------------------------

struct Annotation {
  HlslType type;
  std::string name;
  std::vector<ExprPtr> arraySizes;
  ExprPtr value;  // a literal, a constructor, an InitList, a string
  SourcePos pos;
};

// A variable: a top-level parameter, a struct member, a local, or a function parameter.
struct VariableDecl {
  uint32_t qualifiers = 0;
  HlslType type;
  std::string name;
  std::vector<ExprPtr> arraySizes;  // one per [n], outermost first; [] gives a null entry
  std::string semantic;             // as written; empty when none
  std::string registerBinding;      // the text inside register(...), e.g. "c0" or "ps, s1"
  std::vector<Annotation> annotations;
  ExprPtr initializer;  // null when none
  SourcePos pos;
};

struct StructDecl {
  std::string name;
  std::vector<VariableDecl> members;
  SourcePos pos;
};

enum class StmtKind {
  Block, Declaration, Expression, Return, If, For, While, DoWhile, Break, Continue, Discard,
  Empty,
};

struct Stmt;
using StmtPtr = std::unique_ptr<Stmt>;

struct Stmt {
  StmtKind kind = StmtKind::Empty;
  SourcePos pos;
  std::vector<std::string> attributes;  // [unroll], [loop(4)]: the text inside the brackets
  std::vector<StmtPtr> body;            // Block
  std::vector<VariableDecl> decls;      // Declaration (float a, b = 2;)
  ExprPtr expr;      // Expression; Return's value (may be null); If/While/DoWhile/For condition
  ExprPtr step;      // For: the expression after the second ';' (may be null)
  StmtPtr init;      // For: a Declaration, an Expression or null
  StmtPtr then;      // If: the branch taken; loops: the body
  StmtPtr otherwise; // If: the else branch or null
};

struct FunctionDecl {
  uint32_t qualifiers = 0;  // inline, static
  HlslType returnType;
  std::string name;
  std::vector<VariableDecl> parameters;  // qualifiers in/out/inout/uniform; default values
  std::string returnSemantic;
  StmtPtr body;  // a Block; null for a prototype
  SourcePos pos;
};

struct Pass {
  std::string name;  // empty when the pass has none
  std::vector<Annotation> annotations;
  std::vector<StateAssignment> states;
  SourcePos pos;
};

struct Technique {
  std::string name;  // empty when the technique has none
  std::vector<Annotation> annotations;
  std::vector<Pass> passes;
  SourcePos pos;
};

enum class TopLevelKind { Variable, Struct, Function, Technique };

struct TopLevelItem {
  TopLevelKind kind;
  int index;  // into the list of that kind
};

struct EffectFile {
  std::vector<std::string> files;       // names for SourcePos::file
  std::vector<VariableDecl> variables;  // top-level, in order; the non-static ones are the
                                        // effect's parameters
  std::vector<StructDecl> structs;
  std::vector<FunctionDecl> functions;
  std::vector<Technique> techniques;
  std::vector<TopLevelItem> order;  // every top-level item in source order
};

}  // namespace effect
}  // namespace d3dx9
}  // namespace platform
