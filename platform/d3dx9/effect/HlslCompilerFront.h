// The front half of the HLSL compiler: the Compiler class, which walks a function's
// statements, inlining calls, and emits virtual instructions over immutable values (see
// HlslCompilerInternal.h). Its bodies: the entry function, inputs and outputs in
// HlslCompilerSignature.cpp; values, literals, folding, variables and conversions in
// HlslCompilerValues.cpp; operators in HlslCompilerOperators.cpp; expressions, intrinsics
// and calls in HlslCompiler.cpp; statements and control flow in HlslCompilerStatements.cpp.
// Internal to platform/d3dx9/effect.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "platform/d3dx9/effect/HlslCompilerInternal.h"

namespace platform {
namespace d3dx9 {
namespace effect {
namespace hlsl {

using d3d9::kShaderRegInput;
using d3d9::kShaderRegTexture;

constexpr int kMaxInlineDepth = 16;
constexpr size_t kMaxInstructions = 4096;
constexpr int kMaxLoopIterations = 256;

// The components a swizzle or write mask names (xyzw or rgba, at most 4 of the first n);
// false when it names others.
bool SwizzleChars(const std::string& name, int n, BYTE* comp, int* count);

class Compiler {
 public:
  Compiler(const EffectFile& file, ShaderTarget target, std::vector<Diagnostic>* diagnostics,
           const std::vector<const Expr*>& uniformArguments);

  bool Run(int function, CompiledShaderCode* out);

 private:
  [[noreturn]] void Fail(SourcePos pos, int code, const std::string& message);
  void Warn(SourcePos pos, int code, const std::string& message);

  bool VS() const { return IsVertexTarget(m_program.target); }
  bool PS1() const { return IsPs1x(m_program.target); }

  // ---- values -------------------------------------------------------------------------

  // Components past the last repeat it, so that widening a scalar replicates it.
  static Operand Replicated(Operand o) {
    for (int i = o.n; i < 4; ++i) o.comp[i] = o.comp[o.n - 1];
    return o;
  }

  Operand NewTemp(int n);
  static Value VecOf(const Operand& o) {
    Value v;
    v.kind = Value::Vec;
    v.cols = o.n;
    v.op = o;
    return v;
  }
  Operand Literal(const std::vector<float>& values);
  Operand Scalar(float f) { return Literal({f}); }

  Operand Comp(const Operand& o, int i) const;
  static Operand Neg(Operand o) {
    o.neg = !o.neg;
    return o;
  }

  void Emit(const char* mn, const Operand& dst, BYTE mask, std::initializer_list<Operand> src,
            bool sat = false);

  // The values of a literal operand, per component (negation applied).
  bool LiteralValues(const Operand& o, float v[4]) const;
  static bool FoldScalar(const char* mn, float x, float* r);
  // Computes an instruction over literals at compile time; false when it cannot.
  bool Fold(const char* mn, int n, std::initializer_list<Operand> src, Operand* out);
  static BYTE MaskOf(int n) { return BYTE((1 << n) - 1); }

  Operand Gen(const char* mn, int n, std::initializer_list<Operand> src);
  // A scalar instruction per component.
  Operand PerComponent(const char* mn, const Operand& a);

  Value Storage(const HlslType& type, SourcePos pos);

  int TexCoordLimit() const;

  const StructDecl* FindStruct(const std::string& name, SourcePos pos);

  // ---- inputs and outputs -------------------------------------------------------------

  static bool SplitSemantic(const std::string& semantic, std::string* name, int* index);

  Value Input(const HlslType& type, const std::string& semantic, SourcePos pos, int* next);

  void WriteOutput(const Value& v, const std::string& semantic, SourcePos pos);

  void WriteOutputs(const FunctionDecl& f, const Value& result, const std::vector<Value>& outs);

  // ---- variables ----------------------------------------------------------------------

  Value* FindLocal(const std::string& name);

  Value Global(int index, SourcePos pos);
  // A matrix parameter's value without its lines: its lines are columns unless row_major.
  static Value ParamMatrix(const VariableDecl& v);

  Value Lookup(const std::string& name, SourcePos pos);

  // ---- conversions --------------------------------------------------------------------

  Operand Vector(const Value& v, SourcePos pos);

  Value Convert(const Value& v, const HlslType& type, SourcePos pos);

  // Brings two operands to a common width, warning about truncation.
  void Balance(Operand* a, Operand* b, SourcePos pos);

  // ---- expressions --------------------------------------------------------------------

  Value Expression(const Expr& e);
  Value ExpressionAt(const Expr& e);

  Operand Dot(Operand a, Operand b, SourcePos pos);

  Operand Compare(Op op, Operand a, Operand b, SourcePos pos);

  Value Binary(const Expr& e);

  Value Select(const Operand& c, Value x, Value y, SourcePos pos);

  Operand Saturate(const Operand& a);

  Value Mul(const Value& x, const Value& y, SourcePos pos);

  // v * M, or M * v when `transposed`.
  Operand VecTimesMat(Operand v, const Value& m, SourcePos pos, bool transposed);

  Value Sample(const Expr& e, const Value& sampler, const Operand& coord, bool projected);

  // ps 1.x samples stage n at texture coordinate set n: the coordinate must be that input
  // as it arrives, and the sampler takes the stage of its coordinate.
  Value SamplePs1(const Expr& e, const Value& sampler, const Operand& coord, bool projected);

  std::vector<Value> Args(const Expr& e, size_t count);

  Value Intrinsic(const Expr& e, bool* found);

  // discard and clip: a 0/1 kill flag, merged like a variable by if/else, and one texkill
  // at the end of the shader (ps_2_0 only).
  void Kill(const Operand& flag, SourcePos pos);
  void EmitKill(SourcePos pos);

  // sin (or cos) of every component: the angle reduced to [-pi, pi) and a polynomial of
  // degree 13 (error below 3e-5).
  Operand Sine(const Operand& x, bool cosine);
  Operand Condition(const Expr& ce);
  void If(const Stmt& s);
  void Loop(const Stmt& s);
  void Body(const std::vector<StmtPtr>& body);
  Value Merge(const Operand& mask, const Value& a, const Value& b, SourcePos pos);
  bool ConstantTruth(const Operand& m, bool* truth);
  Value CallUser(const Expr& e);
  Value Constructor(const Expr& e);
  Value Member(const Expr& e);
  Value Index(const Expr& e);
  Value Initial(const Expr& init, const HlslType& type, SourcePos pos);
  int ConstantIndex(const Expr& ix);
  Value ArrayElement(int variable, int i, SourcePos pos);
  Value Gather(const std::vector<Operand>& parts, int n, SourcePos pos);
  Value RowsOf(const Value& m, SourcePos pos);
  Value MatrixBinary(Op op, const Value& a, const Value& b, SourcePos pos);
  void Assign(const Expr& target, const Value& value, SourcePos pos);
  Value Inline(const FunctionDecl& f, const std::vector<Value>& args, std::vector<Value>* outs, SourcePos pos);
  void Statement(const Stmt& s);
  void Declare(const VariableDecl& d);

  const EffectFile& m_file;
  std::vector<Diagnostic>* m_diagnostics;
  const std::vector<const Expr*>& m_uniformArguments;
  VirtualProgram m_program;
  struct Frame {
    std::map<std::string, Value> vars;
    bool barrier = false;  // a function's outermost scope: outer locals are not visible
  };
  std::vector<Frame> m_scopes;
  std::vector<Value> m_returns;
  std::vector<bool> m_returned;
  int m_depth = 0;
  int m_globalDepth = 0;
  int m_loops = 0;           // loops being unrolled around the current statement
  bool m_breaking = false;   // a break was reached: skip to the loop's end
  bool m_continuing = false; // a continue was reached: skip to the next iteration
  SourcePos m_pos;
  Operand m_kill;  // see Kill
  std::map<int, Operand> m_ps1Samples;              // ps 1.x: stage -> its sample
  std::map<int, std::pair<Operand, bool>> m_masks;  // pixel cmp masks: difference, true for >=
  bool m_wroteOutput = false;
};

bool SameOperand(const Operand& a, const Operand& b);

}  // namespace hlsl
}  // namespace effect
}  // namespace d3dx9
}  // namespace platform
