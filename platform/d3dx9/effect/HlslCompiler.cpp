// Front half of the HLSL compiler, expressions: operators, intrinsics, calls, constructors,
// members and indices (the Compiler class is in HlslCompilerFront.h).
#include "platform/d3dx9/effect/HlslCompiler.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>

#include "platform/d3dx9/effect/HlslCompilerFront.h"
#include "platform/d3dx9/effect/HlslCompilerInternal.h"

namespace platform {
namespace d3dx9 {
namespace effect {

using namespace hlsl;
using d3d9::kShaderRegInput;
using d3d9::kShaderRegTexture;

// Matches the profile name without regard to letter case and writes *target only on a match, so a
// caller that gets false still has its old value there.
bool ParseShaderTarget(const std::string& profile, ShaderTarget* target) {
  std::string p;
  // std::tolower is undefined for negative values other than EOF, and plain char may be signed,
  // hence the cast before the call.
  for (char c : profile) p += char(std::tolower(static_cast<unsigned char>(c)));
  // vs_2_0 shaders of the subset are vs_1_1 programs (the device runs vs_1_1 only); what
  // vs_1_1 cannot hold ends as a compile error as for vs_1_1 itself.
  if (p == "vs_1_1" || p == "vs_2_0") *target = ShaderTarget::VS11;
  else if (p == "ps_2_0") *target = ShaderTarget::PS20;
  else if (p == "tx_1_0") *target = ShaderTarget::TX10;
  else if (p == "ps_1_1") *target = ShaderTarget::PS11;
  else if (p == "ps_1_2") *target = ShaderTarget::PS12;
  else if (p == "ps_1_3") *target = ShaderTarget::PS13;
  else if (p == "ps_1_4") *target = ShaderTarget::PS14;
  else return false;
  return true;
}

// Registers a top-level variable occupies, arrays included. 0 means it has no register layout
// here: an object, struct, string or void type, or an array size that is not an integer literal
// from 1 to 256. Scalars and vectors take a whole register per element, so float a[4] needs 4.
unsigned RegistersOf(const VariableDecl& v) {
  unsigned per = 0;
  switch (v.type.shape) {
    case TypeShape::Scalar:
    case TypeShape::Vector: per = 1; break;
    case TypeShape::Matrix:
      // A matrix is stored one line per register, and the lines are columns unless row_major is
      // given. A float4x3 thus takes 3 registers, a row_major float4x3 takes 4, and float4x3 m[2]
      // takes 3 * 2 = 6.
      per = unsigned((v.qualifiers & kQualRowMajor) ? v.type.rows : v.type.columns);
      break;
    default: return 0;
  }
  if (v.type.base == BaseType::String || v.type.base == BaseType::Void) return 0;
  unsigned count = 1;
  for (const ExprPtr& size : v.arraySizes) {
    if (!size || size->kind != ExprKind::IntLiteral || size->intValue <= 0 || size->intValue > 256)
      return 0;
    count *= unsigned(size->intValue);
  }
  // The limit of 256 applies to the product of all dimensions, counted in elements and not in
  // registers: [16][16] passes, [16][17] gives 272 and returns 0.
  return count > 256 ? 0 : per * count;
}

namespace hlsl {

// Positions carry an index into file.files. An index outside that list, negative ones included, is
// reported under the name "memory" instead of being used to read the list.
Diagnostic MakeDiagnostic(const EffectFile& file, Severity severity, int code, SourcePos pos,
                          const std::string& message) {
  Diagnostic d;
  d.severity = severity;
  d.code = code;
  d.file = pos.file >= 0 && size_t(pos.file) < file.files.size() ? file.files[size_t(pos.file)]
                                                                  : std::string("memory");
  d.line = pos.line;
  d.column = pos.column;
  d.message = message;
  return d;
}

// Compiles one expression with m_pos set to its position and puts the enclosing position back
// afterwards, so that work done for the parent after a subexpression is tied to the parent again.
// Recursion goes through here and not straight to ExpressionAt.
Value Compiler::Expression(const Expr& e) {
  const SourcePos saved = m_pos;
  m_pos = e.pos;
  Value v = ExpressionAt(e);
  m_pos = saved;
  return v;
}

// Dispatches on the expression kind, emitting code for the operands as it goes and returning where
// the result lies. Literals of every type become floats: 3 gives 3.0 and true gives 1.0. Fail must
// not return, since the unary case would otherwise run on into Binary and other callers would use
// values they have just rejected.
Value Compiler::ExpressionAt(const Expr& e) {
  switch (e.kind) {
    case ExprKind::IntLiteral: return VecOf(Scalar(float(e.intValue)));
    case ExprKind::FloatLiteral: return VecOf(Scalar(float(e.floatValue)));
    case ExprKind::BoolLiteral: return VecOf(Scalar(e.boolValue ? 1.0f : 0.0f));
    case ExprKind::Identifier: return Lookup(e.name, e.pos);
    case ExprKind::Unary: {
      if (e.op == Op::Plus) return Expression(*e.operands[0]);
      Value v = Expression(*e.operands[0]);
      if (e.op == Op::PreIncrement || e.op == Op::PreDecrement || e.op == Op::PostIncrement ||
          e.op == Op::PostDecrement) {
        Operand a = Vector(v, e.pos);
        Operand one = Scalar(e.op == Op::PreIncrement || e.op == Op::PostIncrement ? 1.0f : -1.0f);
        // A scalar literal is widened by setting its component count alone. The same step recurs
        // below wherever a constant meets a vector, because both operands of an instruction are
        // given with one size.
        one.n = a.n;
        Value next = VecOf(Gen("add", a.n, {a, one}));
        Assign(*e.operands[0], next, e.pos);
        return e.op == Op::PostIncrement || e.op == Op::PostDecrement ? v : next;
      }
      if (e.op == Op::Negate) {
        if (v.kind == Value::Mat) {
          // The sign is a flag on each operand, so negating a matrix emits no instruction.
          // Toggling rather than setting it lets -(-m) come back to m.
          for (Operand& o : v.lines) o.neg = !o.neg;
          return v;
        }
        return VecOf(Neg(Vector(v, e.pos)));
      }
      if (e.op == Op::Not) {
        Operand a = Vector(v, e.pos);
        Operand zero = Scalar(0.0f);
        zero.n = a.n;
        // !x is x == 0 per component, which gives 1 for 0 and 0 for anything else, so the result
        // can serve as a mask directly.
        return VecOf(Compare(Op::Equal, a, zero, e.pos));
      }
      Fail(e.pos, 3001, "unsupported unary operator");
    }
    case ExprKind::Binary: return Binary(e);
    case ExprKind::Assign: {
      // The right side is compiled before the old value of the left side is read, so side effects
      // on the right are already visible in a compound assignment.
      Value v = Expression(*e.operands[1]);
      if (e.op != Op::Assign) {
        Value old = Expression(*e.operands[0]);
        Operand a = Vector(old, e.pos), b = Vector(v, e.pos);
        Operand wide = b;
        // A scalar on the right applies to each component of the left (v *= 2). The reverse is an
        // error, as the result has to keep the size of the left side.
        if (wide.n == 1) wide.n = a.n;
        if (wide.n != a.n) Fail(e.pos, 3017, "operands of a compound assignment differ in size");
        switch (e.op) {
          case Op::AddAssign: v = VecOf(Gen("add", a.n, {a, wide})); break;
          case Op::SubAssign: v = VecOf(Gen("add", a.n, {a, Neg(wide)})); break;
          case Op::MulAssign: v = VecOf(Gen("mul", a.n, {a, wide})); break;
          // Division is a multiplication by the reciprocal: x /= 4 becomes x * rcp(4) = x * 0.25.
          case Op::DivAssign: v = VecOf(Gen("mul", a.n, {a, PerComponent("rcp", wide)})); break;
          default: Fail(e.pos, 3001, "unsupported assignment operator");
        }
      }
      Assign(*e.operands[0], v, e.pos);
      // The value of an assignment is read back from its target, so in a = b = c the variable a
      // receives what b holds after the store and not the raw value of c.
      return Expression(*e.operands[0]);
    }
    case ExprKind::Ternary: {
      Operand m = Condition(*e.operands[0]);
      // Both arms are compiled whatever the condition is, and the mask then picks between the
      // results. Side effects in either arm, such as an assignment or a clip, therefore take place
      // regardless of the condition.
      return Select(m, Expression(*e.operands[1]), Expression(*e.operands[2]), e.pos);
    }
    case ExprKind::Call: {
      bool found = false;
      // Intrinsics are tried first, so a function in the effect file that shares a name with one
      // of them is not reached by a call.
      Value v = Intrinsic(e, &found);
      if (found) return v;
      return CallUser(e);
    }
    case ExprKind::Constructor: return Constructor(e);
    case ExprKind::Cast: return Convert(Expression(*e.operands[0]), e.type, e.pos);
    case ExprKind::Member: return Member(e);
    case ExprKind::Index: return Index(e);
    default: Fail(e.pos, 3001, "unsupported expression in a shader");
  }
}

// A condition as a 0/1 mask per component.
Operand Compiler::Condition(const Expr& ce) {
  Value c = Expression(ce);
  // These expression kinds already yield 0 or 1 and need no further test. The check looks at the
  // form of the expression and not at its type, so a plain bool variable still goes through the !=
  // 0 comparison below, which turns a value such as 0.25 into 1.
  bool mask = (ce.kind == ExprKind::Binary &&
               (ce.op == Op::Less || ce.op == Op::Greater || ce.op == Op::LessEqual ||
                ce.op == Op::GreaterEqual || ce.op == Op::Equal || ce.op == Op::NotEqual ||
                ce.op == Op::LogicalAnd || ce.op == Op::LogicalOr)) ||
              (ce.kind == ExprKind::Unary && ce.op == Op::Not) || ce.kind == ExprKind::BoolLiteral;
  Operand m = Vector(c, ce.pos);
  if (!mask) {
    Operand zero = Scalar(0.0f);
    zero.n = m.n;
    m = Compare(Op::NotEqual, m, zero, ce.pos);
  }
  return m;
}

// Emits a ps_2_0 texture read; ps_1_x goes to SamplePs1, which has stricter rules. Sampler
// registers are handed out in order of first use, and m_program.samplers maps each register back
// to its variable, so a second read through the same sampler reuses its register.
Value Compiler::Sample(const Expr& e, const Value& sampler, const Operand& coord, bool projected) {
  if (VS()) Fail(e.pos, 3001, e.name + " is available only in pixel shaders");
  if (sampler.kind != Value::Sampler) Fail(e.pos, 3017, e.name + " needs a sampler");
  if (PS1()) return SamplePs1(e, sampler, coord, projected);
  int index = -1;
  for (size_t i = 0; i < m_program.samplers.size(); ++i)
    if (m_program.samplers[i] == sampler.variable) index = int(i);
  if (index < 0) {
    index = int(m_program.samplers.size());
    // Pixel shader model 2.0 has sampler registers s0 to s15. The check comes before the push, so
    // the list never grows past 16 here.
    if (index >= 16) Fail(e.pos, 4500, "too many samplers");
    m_program.samplers.push_back(sampler.variable);
    m_program.samplerCube.push_back(sampler.cube || e.name == "texCUBE");
  }
  Operand c = coord;
  // In ps_2_0 the coordinate of texld must come from a temporary or a texture coordinate register.
  // Constants, literals and other inputs are copied to a temporary first.
  if (c.type != kVTemp && c.type != kShaderRegTexture) {
    Operand t = NewTemp(4);
    Emit("mov", t, MaskOf(c.n), {c});
    c = t;
  }
  c.n = 4;
  Operand s;
  s.type = d3d9::kShaderRegSampler;
  s.index = index;
  Operand t = NewTemp(4);
  // texldp divides the coordinate by its fourth component before the lookup, which is what
  // tex2Dproj asks for.
  Emit(projected ? "texldp" : "texld", t, 0xF, {c, s});
  return VecOf(t);
}

// In ps_1_x the stage, the sampler and the texture coordinate set share one number, so the
// coordinate's register index decides the sampler register. The sampler list is therefore indexed
// by stage here, unlike the first-use order of Sample.
Value Compiler::SamplePs1(const Expr& e, const Value& sampler, const Operand& coord, bool projected) {
  // The coordinate must be a texture coordinate input as it stands: at least two components, not
  // negated, and in the order x, y, z, w. uv.xy passes and uv.yx fails at component 0.
  bool plain = coord.type == kShaderRegTexture && !coord.neg && coord.n >= 2;
  for (int i = 0; i < coord.n && plain; ++i) plain = coord.comp[i] == i;
  if (!plain)
    Fail(e.pos, 3001, e.name + " in ps_1_x needs an unmodified TEXCOORDn input as its coordinate "
                      "(dependent reads are not supported)");
  if (projected) Fail(e.pos, 3001, "tex2Dproj is not supported in ps_1_x");
  const int stage = coord.index;
  if (m_program.samplers.size() <= size_t(stage)) {
    // Stages skipped so far are filled with -1, meaning no sampler. If TEXCOORD2 is sampled first,
    // the list becomes -1, -1, sampler.
    m_program.samplers.resize(size_t(stage) + 1, -1);
    m_program.samplerCube.resize(size_t(stage) + 1, false);
  }
  // Together with the next check this keeps a one-to-one relation between stages and samplers.
  // Both run before the lookup of earlier samples, so a read through a different sampler cannot be
  // answered with the stored result.
  for (size_t i = 0; i < m_program.samplers.size(); ++i)
    if (m_program.samplers[i] == sampler.variable && int(i) != stage)
      Fail(e.pos, 3001, "ps_1_x samples a sampler at one texture coordinate set only");
  if (m_program.samplers[size_t(stage)] >= 0 && m_program.samplers[size_t(stage)] != sampler.variable)
    Fail(e.pos, 3001, "ps_1_x: TEXCOORD" + std::to_string(stage) + " is already sampled by another sampler");
  m_program.samplers[size_t(stage)] = sampler.variable;
  m_program.samplerCube[size_t(stage)] = sampler.cube || e.name == "texCUBE";
  auto done = m_ps1Samples.find(stage);
  if (done != m_ps1Samples.end()) return VecOf(done->second);  // one sample per stage
  Operand c = coord;
  for (int i = 0; i < 4; ++i) c.comp[i] = BYTE(i);
  c.n = 4;
  Operand s;
  s.type = d3d9::kShaderRegSampler;
  s.index = stage;
  Operand t = NewTemp(4);
  Emit("texld", t, 0xF, {c, s});
  m_ps1Samples[stage] = t;
  return VecOf(t);
}

// Checks the argument count and compiles the arguments from left to right. Intrinsics index the
// returned vector without testing its size, relying on this check.
std::vector<Value> Compiler::Args(const Expr& e, size_t count) {
  if (e.operands.size() != count)
    Fail(e.pos, 3013, e.name + " takes " + std::to_string(count) + " arguments");
  std::vector<Value> v;
  for (const ExprPtr& a : e.operands) v.push_back(Expression(*a));
  return v;
}

// Adds a condition to the shader's single kill flag instead of discarding at once. Flags are 0 or
// 1, so max acts as a logical or, and the code after a discard is still compiled and run.
void Compiler::Kill(const Operand& flag, SourcePos pos) {
  if (m_program.target != ShaderTarget::PS20) Fail(pos, 3001, "discard and clip are supported in ps_2_0 only");
  m_kill = Gen("max", 1, {m_kill, Comp(flag, 0)});
}

// Turns the collected flag into one texkill. That instruction discards the pixel when a tested
// component is below zero, so the flag is negated: 1 becomes -1 and kills, 0 does not. A flag that
// is still the literal 0 means nothing asked for a kill, and no instruction is spent.
void Compiler::EmitKill(SourcePos pos) {
  float v[4];
  if (LiteralValues(m_kill, v) && v[0] == 0.0f) return;
  m_pos = pos;
  Operand t = NewTemp(4);
  Emit("mov", t, 0xF, {Neg(Comp(m_kill, 0))});
  Emit("texkill", t, 0xF, {});
}

// Compiles a call by intrinsic name. A matching name either yields a result or fails with an
// error; an unknown one clears *found before any argument is compiled, so CallUser can compile the
// arguments without emitting their code twice.
Value Compiler::Intrinsic(const Expr& e, bool* found) {
  *found = true;
  const std::string& n = e.name;
  auto vec = [&](const Value& v) { return Vector(v, e.pos); };
  if (n == "mul") {
    std::vector<Value> a = Args(e, 2);
    return Mul(a[0], a[1], e.pos);
  }
  if (n == "dot") {
    std::vector<Value> a = Args(e, 2);
    return VecOf(Dot(vec(a[0]), vec(a[1]), e.pos));
  }
  if (n == "normalize") {
    Operand v = vec(Args(e, 1)[0]);
    // Scales v by 1 / sqrt(dot(v, v)). For (3, 4) the dot product is 25, rsq gives 0.2 and the
    // result is (0.6, 0.8). length and distance use the same rsq and take its reciprocal, here 5.
    Operand d = Dot(v, v, e.pos);
    Operand r = Gen("rsq", 1, {d});
    return VecOf(Gen("mul", v.n, {v, r}));
  }
  if (n == "length") {
    Operand v = vec(Args(e, 1)[0]);
    Operand d = Dot(v, v, e.pos);
    return VecOf(Gen("rcp", 1, {Gen("rsq", 1, {d})}));
  }
  // The shader instruction sets have no square root, so it is the reciprocal of rsq: for 9, rsq
  // gives 1/3 and rcp gives 3. PerComponent is needed because rsq and rcp each work on a single
  // scalar.
  if (n == "sqrt") return VecOf(PerComponent("rcp", PerComponent("rsq", vec(Args(e, 1)[0]))));
  if (n == "rsqrt") return VecOf(PerComponent("rsq", vec(Args(e, 1)[0])));
  if (n == "exp2") return VecOf(PerComponent("exp", vec(Args(e, 1)[0])));
  if (n == "log2") return VecOf(PerComponent("log", vec(Args(e, 1)[0])));
  if (n == "rcp") return VecOf(PerComponent("rcp", vec(Args(e, 1)[0])));
  if (n == "saturate") return VecOf(Saturate(vec(Args(e, 1)[0])));
  if (n == "frac") {
    Operand v = vec(Args(e, 1)[0]);
    return VecOf(Gen("frc", v.n, {v}));
  }
  if (n == "abs") {
    Operand v = vec(Args(e, 1)[0]);
    if (!VS()) return VecOf(Gen("abs", v.n, {v}));
    // vs_1_1 has no abs instruction, and max(v, -v) gives the same result.
    return VecOf(Gen("max", v.n, {v, Neg(v)}));
  }
  if (n == "min" || n == "max") {
    std::vector<Value> a = Args(e, 2);
    Operand x = vec(a[0]), y = vec(a[1]);
    // Balance has to come before Gen, which is told one size, x.n, for both operands.
    Balance(&x, &y, e.pos);
    return VecOf(Gen(n == "min" ? "min" : "max", x.n, {x, y}));
  }
  if (n == "clamp") {
    std::vector<Value> a = Args(e, 3);
    Operand x = vec(a[0]), lo = vec(a[1]), hi = vec(a[2]);
    Balance(&x, &lo, e.pos);
    // The lower bound is applied first, so the upper one wins if they cross: clamp(5, 3, 1) gives
    // max 5, then min 1.
    Operand t = Gen("max", x.n, {x, lo});
    Balance(&t, &hi, e.pos);
    return VecOf(Gen("min", t.n, {t, hi}));
  }
  if (n == "lerp") {
    std::vector<Value> a = Args(e, 3);
    Operand x = vec(a[0]), y = vec(a[1]), t = vec(a[2]);
    Balance(&x, &y, e.pos);
    // A scalar t is used as it is. A t of another size is balanced against x, which may change x,
    // so x and y have to be matched again. The result is t * (y - x) + x: for x = 2, y = 6 and t =
    // 0.25 it is 0.25 * 4 + 2 = 3.
    if (t.n != 1 && t.n != x.n) Balance(&t, &x, e.pos), Balance(&x, &y, e.pos);
    Operand d = Gen("add", x.n, {y, Neg(x)});
    return VecOf(Gen("mad", x.n, {t, d, x}));
  }
  if (n == "pow") {
    std::vector<Value> a = Args(e, 2);
    Operand x = vec(a[0]), y = vec(a[1]);
    Balance(&x, &y, e.pos);
    Operand t = NewTemp(x.n);
    for (int i = 0; i < x.n; ++i) {
      if (!VS()) {
        Emit("pow", t, BYTE(1 << i), {Comp(x, i), Comp(y, i)});
      } else {
        // Without a pow instruction, x^y is computed as 2^(y * log2(x)). For 2^3, log gives 1, the
        // product is 3 and exp gives 8.
        Operand l = Gen("log", 1, {Comp(x, i)});
        Operand m = Gen("mul", 1, {l, Comp(y, i)});
        Emit("exp", t, BYTE(1 << i), {m});
      }
    }
    return VecOf(t);
  }
  if (n == "reflect") {
    std::vector<Value> a = Args(e, 2);
    Operand i = vec(a[0]), nn = vec(a[1]);
    Balance(&i, &nn, e.pos);
    Operand d = Dot(i, nn, e.pos);
    Operand d2 = Gen("add", 1, {d, d});
    // Computes i - 2 * dot(i, n) * n, with n expected to have unit length. For i = (1, -1) and n =
    // (0, 1) the doubled dot product is -2 and the result is (1, 1).
    return VecOf(Gen("mad", i.n, {Neg(nn), d2, i}));
  }
  if (n == "cross") {
    std::vector<Value> a = Args(e, 2);
    Operand x = vec(a[0]), y = vec(a[1]);
    if (x.n != 3 || y.n != 3) Fail(e.pos, 3017, "cross takes two float3");
    auto sw = [](Operand o, int p, int q, int r) {
      Operand s = o;
      s.comp[0] = o.comp[p];
      s.comp[1] = o.comp[q];
      s.comp[2] = o.comp[r];
      s.comp[3] = o.comp[r];
      return s;
    };
    // The cross product as two instructions: x.yzx * y.zxy, then minus x.zxy * y.yzx through mad
    // with a negated factor. The fourth swizzle entry repeats the third, since only three
    // components are written.
    Operand t = Gen("mul", 3, {sw(x, 1, 2, 0), sw(y, 2, 0, 1)});
    return VecOf(Gen("mad", 3, {Neg(sw(x, 2, 0, 1)), sw(y, 1, 2, 0), t}));
  }
  if (n == "exp" || n == "log") {
    Operand v = vec(Args(e, 1)[0]);
    // The exp and log instructions work in base 2, so the argument is scaled by log2(e) for exp,
    // and the result by ln(2) for log.
    if (n == "exp") return VecOf(PerComponent("exp", Gen("mul", v.n, {v, Scalar(1.44269504f)})));
    return VecOf(Gen("mul", v.n, {PerComponent("log", v), Scalar(0.693147181f)}));
  }
  if (n == "floor" || n == "ceil") {
    Operand v = vec(Args(e, 1)[0]);
    // ceil(v) is -floor(-v), and floor(v) is v - frc(v). For ceil(1.25), v becomes -1.25, frc
    // gives 0.75, the sum is -2 and the negated result is 2.
    if (n == "ceil") v = Neg(v);
    Operand f = Gen("add", v.n, {v, Neg(Gen("frc", v.n, {v}))});
    return VecOf(n == "ceil" ? Neg(f) : f);
  }
  if (n == "distance") {
    std::vector<Value> a = Args(e, 2);
    Operand x = vec(a[0]), y = vec(a[1]);
    Balance(&x, &y, e.pos);
    Operand d = Gen("add", x.n, {x, Neg(y)});
    return VecOf(Gen("rcp", 1, {Gen("rsq", 1, {Dot(d, d, e.pos)})}));
  }
  if (n == "step") {  // step(edge, x) = x >= edge
    std::vector<Value> a = Args(e, 2);
    // The arguments are swapped, as step takes the edge first while the comparison needs x on its
    // left.
    return VecOf(Compare(Op::GreaterEqual, vec(a[1]), vec(a[0]), e.pos));
  }
  if (n == "smoothstep") {
    std::vector<Value> a = Args(e, 3);
    Operand lo = vec(a[0]), hi = vec(a[1]), x = vec(a[2]);
    Balance(&x, &lo, e.pos);
    Balance(&x, &hi, e.pos);
    Balance(&lo, &hi, e.pos);
    Operand range = Gen("add", x.n, {hi, Neg(lo)});
    // t is the position of x between lo and hi, limited to 0..1, and the result is t * t * (3 - 2
    // * t). For lo = 0, hi = 1 and x = 0.25 that is 0.0625 * 2.5 = 0.15625.
    Operand t = Saturate(Gen("mul", x.n, {Gen("add", x.n, {x, Neg(lo)}), PerComponent("rcp", range)}));
    Operand k = Gen("mad", x.n, {t, Scalar(-2.0f), Scalar(3.0f)});
    return VecOf(Gen("mul", x.n, {Gen("mul", x.n, {t, t}), k}));
  }
  if (n == "clip") {
    Operand v = vec(Args(e, 1)[0]);
    Operand zero = Scalar(0.0f);
    zero.n = v.n;
    Operand below = Compare(Op::Less, v, zero, e.pos);
    // One negative component is enough to clip the pixel, so the per-component masks are merged
    // with max into one flag for Kill.
    Operand any = Comp(below, 0);
    for (int i = 1; i < v.n; ++i) any = Gen("max", 1, {any, Comp(below, i)});
    Kill(any, e.pos);
    return Value();
  }
  if (n == "sin" || n == "cos") {
    Operand v = vec(Args(e, 1)[0]);
    return VecOf(Sine(v, n == "cos"));
  }
  if (n == "transpose") {
    Value m = Args(e, 1)[0];
    if (m.kind != Value::Mat) Fail(e.pos, 3017, "transpose needs a matrix");
    // No code is emitted: the stored lines stay as they are and only their meaning flips. Three
    // lines that were the columns of a 4x3 matrix are afterwards the rows of a 3x4 one.
    std::swap(m.rows, m.cols);
    m.columns = !m.columns;
    return m;
  }
  if (n == "tex2D" || n == "texCUBE" || n == "tex2Dproj") {
    std::vector<Value> a = Args(e, 2);
    return Sample(e, a[0], vec(a[1]), n == "tex2Dproj");
  }
  *found = false;
  return Value();
}

// Calls a function of the effect file by inlining its body. The first function with a body, the
// same name and the same number of parameters is taken; argument types play no part, so overloads
// that differ only in type are not told apart.
Value Compiler::CallUser(const Expr& e) {
  const FunctionDecl* f = nullptr;
  for (const FunctionDecl& g : m_file.functions)
    if (g.name == e.name && g.body && g.parameters.size() == e.operands.size()) {
      f = &g;
      break;
    }
  if (!f) Fail(e.pos, 3004, "undeclared function '" + e.name + "'");
  std::vector<Value> args;
  for (size_t i = 0; i < f->parameters.size(); ++i) {
    const VariableDecl& p = f->parameters[i];
    // Parameters are copied in and out. A pure out parameter gets fresh storage and its argument
    // is not read beforehand; others receive the argument converted to the parameter's type.
    if ((p.qualifiers & kQualOut) && !(p.qualifiers & kQualInOut)) args.push_back(Storage(p.type, p.pos));
    else args.push_back(Convert(Expression(*e.operands[i]), p.type, e.operands[i]->pos));
  }
  std::vector<Value> outs;
  Value r = Inline(*f, args, &outs, e.pos);
  size_t k = 0;
  // Inline fills outs in parameter order for the same qualifiers, so k steps through it in line
  // with this loop. The two conditions must be kept identical.
  for (size_t i = 0; i < f->parameters.size(); ++i)
    if (f->parameters[i].qualifiers & (kQualOut | kQualInOut)) Assign(*e.operands[i], outs[k++], e.pos);
  return r;
}

// Compiles a function body in place, with its own scope and return slot on the stacks. args needs
// one entry per parameter, in order. Since each call compiles the body anew, recursion would not
// end by itself and is stopped by the depth limit.
Value Compiler::Inline(const FunctionDecl& f, const std::vector<Value>& args, std::vector<Value>* outs,
                       SourcePos pos) {
  if (++m_depth > kMaxInlineDepth) Fail(pos, 3005, "function calls nested too deep (recursion?)");
  if (!f.body) Fail(pos, 3001, "function '" + f.name + "' has no body");
  m_scopes.push_back(Frame());
  m_scopes.back().barrier = true;
  for (size_t i = 0; i < f.parameters.size(); ++i) m_scopes.back().vars[f.parameters[i].name] = args[i];
  m_returns.push_back(Value());
  m_returned.push_back(false);
  const int loops = m_loops;
  m_loops = 0;  // break and continue do not leave a function
  Body(f.body->body);
  m_loops = loops;
  if (f.returnType.base != BaseType::Void && !m_returned.back())
    Fail(f.pos, 3001, "function '" + f.name + "' does not return a value");
  // Out values are read from the scope after the body has run and before the scope is popped, as
  // the parameters' final values live only there.
  for (const VariableDecl& p : f.parameters)
    if (p.qualifiers & (kQualOut | kQualInOut)) outs->push_back(m_scopes.back().vars[p.name]);
  Value r = m_returns.back();
  m_returns.pop_back();
  m_returned.pop_back();
  m_scopes.pop_back();
  if (f.returnType.base != BaseType::Void) r = Convert(r, f.returnType, pos);
  --m_depth;
  return r;
}

Value Compiler::Constructor(const Expr& e) {
  const HlslType& type = e.type;
  std::vector<Operand> parts;
  for (const ExprPtr& a : e.operands) {
    Value v = Expression(*a);
    if (v.kind == Value::Mat) {
      Fail(a->pos, 3001, "matrices as constructor arguments are not supported");
    }
    parts.push_back(Vector(v, a->pos));
  }
  int total = 0;
  for (const Operand& p : parts) total += p.n;
  if (type.shape == TypeShape::Matrix) {
    if (total != type.rows * type.columns) Fail(e.pos, 3014, "wrong number of constructor components");
    // Rows of the matrix, each gathered into its own temporary.
    Value m;
    m.kind = Value::Mat;
    m.rows = type.rows;
    m.cols = type.columns;
    m.columns = false;
    // With one argument per row, each exactly one row long, the arguments serve as the rows
    // directly and no components need to be moved.
    if (int(parts.size()) == type.rows) {
      bool rows = true;
      for (const Operand& p : parts) rows = rows && p.n == type.columns;
      if (rows) {
        m.lines = parts;
        return m;
      }
    }
    // Components in row order, each row gathered into its own vector.
    std::vector<Operand> comps;
    for (const Operand& p : parts)
      for (int i = 0; i < p.n; ++i) comps.push_back(Comp(p, i));
    for (int r = 0; r < type.rows; ++r) {
      // Arguments may straddle rows, so they are split into single components first. For
      // float2x2(float3 a, float b) row 0 is a.x, a.y and row 1 is a.z, b.
      std::vector<Operand> row(comps.begin() + r * type.columns, comps.begin() + (r + 1) * type.columns);
      m.lines.push_back(Gather(row, type.columns, e.pos).op);
    }
    return m;
  }
  int n = type.shape == TypeShape::Vector ? type.columns : 1;
  // A single scalar fills the whole vector: float3(0.5) is 0.5 in all three components.
  if (parts.size() == 1 && parts[0].n == 1) {
    Operand r = parts[0];
    r.n = n;
    return VecOf(r);
  }
  return Gather(parts, n, e.pos);
}

// Element-wise arithmetic of matrices (and of a matrix and a scalar).
Value Compiler::MatrixBinary(Op op, const Value& a, const Value& b, SourcePos pos) {
  // Multiplication here is per element, as the * operator demands; the matrix product is the mul
  // intrinsic.
  if (op != Op::Add && op != Op::Sub && op != Op::Mul && op != Op::Div)
    Fail(pos, 3001, "unsupported operator on matrices");
  const Value& m = a.kind == Value::Mat ? a : b;
  Value r = RowsOf(m, pos);
  Value other;
  if (a.kind == Value::Mat && b.kind == Value::Mat) {
    if (a.rows != b.rows || a.cols != b.cols) Fail(pos, 3017, "the matrices differ in size");
    r = RowsOf(a, pos);
    // The operands may be stored by rows or by columns. Both are brought to rows so that line i of
    // one matches line i of the other.
    other = RowsOf(b, pos);
  } else {
    const Value& v = a.kind == Value::Mat ? b : a;
    if (v.kind != Value::Vec || v.op.n != 1) Fail(pos, 3017, "a matrix combines only with a matrix or a scalar");
  }
  const bool scalarFirst = a.kind != Value::Mat;
  for (size_t i = 0; i < r.lines.size(); ++i) {
    Operand x = r.lines[i];
    Operand y = other.kind == Value::Mat ? other.lines[i] : (scalarFirst ? a.op : b.op);
    if (y.n == 1) y.n = x.n;
    // Order matters for subtraction and division. With the scalar on the left, 1 - m has to give 1
    // - element, so the operands change places after the scalar has taken the size of the row.
    if (scalarFirst && other.kind != Value::Mat) std::swap(x, y);
    switch (op) {
      case Op::Add: r.lines[i] = Gen("add", x.n, {x, y}); break;
      case Op::Sub: r.lines[i] = Gen("add", x.n, {x, Neg(y)}); break;
      case Op::Mul: r.lines[i] = Gen("mul", x.n, {x, y}); break;
      default: r.lines[i] = Gen("mul", x.n, {x, PerComponent("rcp", y)}); break;
    }
  }
  return r;
}

Value Compiler::Member(const Expr& e) {
  Value base = Expression(*e.operands[0]);
  if (base.kind == Value::Struct) {
    for (auto& m : base.members)
      if (m.first == e.name) return m.second;
    Fail(e.pos, 3018, "no member '" + e.name + "' in struct " + base.structName);
  }
  if (base.kind != Value::Vec) Fail(e.pos, 3018, "invalid member '" + e.name + "'");
  BYTE comp[4];
  int count = 0;
  if (!SwizzleChars(e.name, base.op.n == 1 ? 1 : base.op.n, comp, &count))
    Fail(e.pos, 3018, "invalid swizzle '" + e.name + "'");
  Operand r = base.op;
  // The new swizzle is applied on top of the one the operand already has, and its last component
  // is repeated to fill four. Taking .yz of an operand that reads z, y, x gives y, x, x, x with a
  // size of 2.
  for (int i = 0; i < 4; ++i) r.comp[i] = base.op.comp[comp[std::min(i, count - 1)]];
  r.n = count;
  return VecOf(r);
}

// An index that folds to a constant.
int Compiler::ConstantIndex(const Expr& ix) {
  Operand o = Vector(Expression(ix), ix.pos);
  float v[4];
  if (!LiteralValues(o, v) || o.n != 1)
    Fail(ix.pos, 3001, "indices must be compile-time constants (dynamic indexing is not supported)");
  // Rounding down instead of toward zero turns -0.5 into -1, which the callers' range checks
  // reject, where a plain cast would select element 0.
  return int(std::floor(v[0]));
}

// Element `i` of a top-level array: a parameter's registers or a static initialiser's entry.
Value Compiler::ArrayElement(int variable, int i, SourcePos pos) {
  const VariableDecl& v = m_file.variables[size_t(variable)];
  if (v.arraySizes.size() != 1 || !v.arraySizes[0] || v.arraySizes[0]->kind != ExprKind::IntLiteral)
    Fail(pos, 3001, "only one-dimensional arrays of constant size can be read by shaders");
  const int count = int(v.arraySizes[0]->intValue);
  if (i < 0 || i >= count) Fail(pos, 3504, "array index out of range");
  const bool constant = (v.qualifiers & kQualStatic) || m_program.target == ShaderTarget::TX10;
  if (constant) {
    if (!v.initializer || v.initializer->kind != ExprKind::InitList) Fail(pos, 3001, "a constant array needs a { } initialiser");
    const Expr& list = *v.initializer;
    // Entries may be written flat ({1, 2, 3, 4} for two float2) or nested.
    if (list.operands.size() == size_t(count)) return Convert(Expression(*list.operands[size_t(i)]), v.type, pos);
    const int per = v.type.rows * v.type.columns;
    if (list.operands.size() != size_t(count * per)) Fail(pos, 3014, "wrong number of initialiser values");
    std::vector<Operand> parts;
    for (int k = 0; k < per; ++k) parts.push_back(Vector(Expression(*list.operands[size_t(i * per + k)]), pos));
    return Convert(Gather(parts, per, pos), v.type, pos);
  }
  if (v.type.shape == TypeShape::Object || v.type.shape == TypeShape::Struct)
    Fail(pos, 3001, "parameter '" + v.name + "' cannot be read by a shader");
  // Records that the shader reads this parameter. Constant arrays returned above, since their
  // values go into the code and take no parameter registers.
  m_program.paramUsed[size_t(variable)] = true;
  // RegistersOf covers the whole array, so dividing by the count gives the registers of one
  // element. For float4x3 m[2] that is 6 / 2 = 3, and element 1 lies at offsets 3 to 5.
  const int per = int(RegistersOf(v)) / count;
  Operand o;
  o.type = kVParam;
  o.index = variable;
  if (v.type.shape == TypeShape::Matrix) {
    Value m = ParamMatrix(v);
    for (int k = 0; k < per; ++k) {
      o.offset = i * per + k;
      o.n = m.columns ? m.rows : m.cols;
      m.lines.push_back(Replicated(o));
    }
    return m;
  }
  o.offset = i * per;
  o.n = v.type.shape == TypeShape::Vector ? v.type.columns : 1;
  return VecOf(Replicated(o));
}

// Components gathered into one vector of n (a literal when they all are).
Value Compiler::Gather(const std::vector<Operand>& parts, int n, SourcePos pos) {
  int total = 0;
  bool literal = true;
  std::vector<float> values;
  for (const Operand& p : parts) {
    total += p.n;
    float v[4];
    literal = literal && LiteralValues(p, v);
    // Values are collected only while every part so far is literal; once one is not, the list is
    // incomplete and is no longer used.
    if (literal) values.insert(values.end(), v, v + p.n);
  }
  // This check also bounds the writes below: the positions at + i stay under n, which must not
  // exceed the four components of a register.
  if (total != n) Fail(pos, 3014, "wrong number of constructor components");
  if (parts.size() == 1) return VecOf(parts[0]);
  if (literal) return VecOf(Literal(values));
  Operand t = NewTemp(n);
  int at = 0;
  for (const Operand& p : parts) {
    Operand s = p;
    BYTE mask = 0;
    for (int i = 0; i < p.n; ++i) {
      mask |= BYTE(1 << (at + i));
      // A swizzle entry belongs to the destination component it feeds, so the part's components
      // are shifted to where they land. In float3(a.xy, b), b is written with mask 4 and its value
      // must stand in entry 2. Reading from p and not from s avoids picking up entries already
      // overwritten.
      s.comp[at + i] = p.comp[i];
    }
    for (int i = 0; i < 4; ++i)
      if (i < at || i >= at + p.n) s.comp[i] = p.comp[0];
    s.n = 4;
    Emit("mov", t, mask, {s});
    at += p.n;
  }
  return VecOf(t);
}

// The same matrix with one line per row.
Value Compiler::RowsOf(const Value& m, SourcePos) {
  if (!m.columns) return m;
  Value r = m;
  r.columns = false;
  r.lines.clear();
  for (int i = 0; i < m.rows; ++i) {
    std::vector<Operand> parts;
    // Line j is column j, so component i of each line in turn makes up row i.
    for (int j = 0; j < m.cols; ++j) parts.push_back(Comp(m.lines[size_t(j)], i));
    Operand t = NewTemp(m.cols);
    bool literal = true;
    std::vector<float> values;
    for (const Operand& p : parts) {
      float v[4];
      literal = literal && LiteralValues(p, v);
      if (literal) values.push_back(v[0]);
    }
    // A row made only of constants stays a literal, so later steps can still fold it and no moves
    // are emitted.
    if (literal) {
      r.lines.push_back(Literal(values));
      continue;
    }
    for (int j = 0; j < m.cols; ++j) Emit("mov", t, BYTE(1 << j), {parts[size_t(j)]});
    r.lines.push_back(t);
  }
  return r;
}

Value Compiler::Index(const Expr& e) {
  const Expr& baseExpr = *e.operands[0];
  // Arrays are looked up by name before the base is compiled, because an array as a whole is not a
  // value that Expression could return. A local variable of the same name hides the array.
  if (baseExpr.kind == ExprKind::Identifier && !FindLocal(baseExpr.name)) {
    for (size_t k = 0; k < m_file.variables.size(); ++k)
      if (m_file.variables[k].name == baseExpr.name && !m_file.variables[k].arraySizes.empty())
        return ArrayElement(int(k), ConstantIndex(*e.operands[1]), e.pos);
  }
  Value base = Expression(baseExpr);
  int i = ConstantIndex(*e.operands[1]);
  if (base.kind == Value::Mat) {
    if (i < 0 || i >= base.rows) Fail(e.pos, 3504, "matrix row index out of range");
    if (!base.columns) return VecOf(base.lines[size_t(i)]);
    Operand t = NewTemp(base.cols);
    // With the matrix stored by columns, a row is spread over all lines, so component i of each
    // column is collected into a temporary. A matrix stored by rows returns its line without any
    // code.
    for (int j = 0; j < base.cols; ++j) Emit("mov", t, BYTE(1 << j), {Comp(base.lines[size_t(j)], i)});
    return VecOf(t);
  }
  if (base.kind == Value::Vec) {
    if (i < 0 || i >= base.op.n) Fail(e.pos, 3504, "vector index out of range");
    return VecOf(Comp(base.op, i));
  }
  Fail(e.pos, 3001, "indexing is supported on vectors and matrices only");
}

}  // namespace hlsl


// Entry point for compiling one function of a parsed effect to the given target. The index is
// checked first and a bad one is reported as a diagnostic, so diagnostics must not be null;
// otherwise the Compiler does the work and its result is passed on.
bool CompileFunction(const EffectFile& file, int function, ShaderTarget target,
                     CompiledShaderCode* out, std::vector<Diagnostic>* diagnostics,
                     const std::vector<const Expr*>& uniformArguments) {
  if (function < 0 || size_t(function) >= file.functions.size()) {
    diagnostics->push_back(hlsl::MakeDiagnostic(file, Severity::Error, 3004, SourcePos{}, "no such function"));
    return false;
  }
  hlsl::Compiler compiler(file, target, diagnostics, uniformArguments);
  return compiler.Run(function, out);
}

}  // namespace effect
}  // namespace d3dx9
}  // namespace platform

