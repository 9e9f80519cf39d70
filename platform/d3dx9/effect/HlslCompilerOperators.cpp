// Front half of the HLSL compiler, operators: dot products, comparisons (sge/slt in vertex
// shaders, cmp over a difference in pixel shaders), arithmetic, ?:, saturate, mul with
// matrices, and the sine polynomial.
#include <algorithm>
#include <cmath>

#include "platform/d3dx9/effect/HlslCompilerFront.h"

namespace platform {
namespace d3dx9 {
namespace effect {
namespace hlsl {

// Turns operators and intrinsics on evaluated operands into instructions of the virtual program,
// mostly through Gen, which hands back the operand holding the result. Binary evaluates both
// sides, then routes matrices to MatrixBinary and comparisons to Compare; Mul chooses between a
// product, Dot and VecTimesMat by the shapes of its arguments. Comparisons yield 0 or 1 per
// component as floats. Compare and Select share m_masks: in pixel shaders Compare records the
// difference behind a mask, so that Select can test that difference directly.
Operand Compiler::Dot(Operand a, Operand b, SourcePos pos) {
  Balance(&a, &b, pos);
  if (a.n == 3) return Gen("dp3", 1, {a, b});
  if (a.n == 4) return Gen("dp4", 1, {a, b});
  Operand m = Gen("mul", a.n, {a, b});
  if (a.n == 1) return m;
  return Gen("add", 1, {Comp(m, 0), Comp(m, 1)});
}

Operand Compiler::Compare(Op op, Operand a, Operand b, SourcePos pos) {
  Balance(&a, &b, pos);
  int n = a.n;
  Operand one = Scalar(1.0f), zero = Scalar(0.0f);
  one.n = zero.n = n;
  auto ge = [&](const Operand& x, const Operand& y) {  // x >= y
    if (VS()) return Gen("sge", n, {x, y});
    Operand d = Gen("add", n, {x, Neg(y)});
    Operand m = Gen("cmp", n, {d, one, zero});
    // Keyed by the mask's register index, hence only for virtual temps. The flag true means the
    // mask is 1 where d >= 0; lt records false because its constants are swapped.
    if (m.type == kVTemp) m_masks[m.index] = {d, true};
    return m;
  };
  auto lt = [&](const Operand& x, const Operand& y) {
    if (VS()) return Gen("slt", n, {x, y});
    Operand d = Gen("add", n, {x, Neg(y)});
    Operand m = Gen("cmp", n, {d, zero, one});
    if (m.type == kVTemp) m_masks[m.index] = {d, false};
    return m;
  };
  switch (op) {
    case Op::Less: return lt(a, b);
    case Op::Greater: return lt(b, a);
    case Op::LessEqual: return ge(b, a);
    case Op::GreaterEqual: return ge(a, b);
    // Equal where both orderings hold: for 2 and 3 the factors are 0 and 1, so the product is 0.
    // The product is not entered in m_masks, so Select blends with it arithmetically.
    case Op::Equal: return Gen("mul", n, {ge(a, b), ge(b, a)});
    case Op::NotEqual: {
      Operand eq = Gen("mul", n, {ge(a, b), ge(b, a)});
      return Gen("add", n, {one, Neg(eq)});
    }
    default: Fail(pos, 3001, "unsupported comparison");
  }
}

Value Compiler::Binary(const Expr& e) {
  const Op op = e.op;
  if (op == Op::Comma) {
    Expression(*e.operands[0]);
    return Expression(*e.operands[1]);
  }
  // Both sides are evaluated before the operator is looked at, so && and || do not short-circuit:
  // an assignment on the right takes effect whatever the left side holds.
  Value lv = Expression(*e.operands[0]);
  Value rv = Expression(*e.operands[1]);
  if (lv.kind == Value::Mat || rv.kind == Value::Mat) return MatrixBinary(op, lv, rv, e.pos);
  Operand a = Vector(lv, e.pos), b = Vector(rv, e.pos);
  switch (op) {
    case Op::Add: Balance(&a, &b, e.pos); return VecOf(Gen("add", a.n, {a, b}));
    case Op::Sub: Balance(&a, &b, e.pos); return VecOf(Gen("add", a.n, {a, Neg(b)}));
    case Op::Mul: Balance(&a, &b, e.pos); return VecOf(Gen("mul", a.n, {a, b}));
    case Op::Div: {
      Balance(&a, &b, e.pos);
      Operand r = PerComponent("rcp", b);
      return VecOf(Gen("mul", a.n, {a, r}));
    }
    case Op::Less: case Op::Greater: case Op::LessEqual: case Op::GreaterEqual:
    case Op::Equal: case Op::NotEqual:
      return VecOf(Compare(op, a, b, e.pos));
    case Op::Mod: {
      // Constants: the remainder with the dividend's sign; at run time x - y * floor(x / y).
      Balance(&a, &b, e.pos);
      float x[4], y[4];
      if (LiteralValues(a, x) && LiteralValues(b, y)) {
        std::vector<float> r(size_t(a.n));
        bool finite = true;
        // A zero divisor makes fmod return NaN; one such component drops the constant result as a
        // whole and leaves the work to the instructions below.
        for (int i = 0; i < a.n; ++i) finite = finite && std::isfinite(r[size_t(i)] = std::fmod(x[i], y[i]));
        if (finite) return VecOf(Literal(r));
      }
      Operand q = Gen("mul", a.n, {a, PerComponent("rcp", b)});
      // q - frc(q) is floor(q). For run-time values 7 and 3, q is 2.333 and f is 2, and the mad
      // gives -3 * 2 + 7 = 1.
      Operand f = Gen("add", a.n, {q, Neg(Gen("frc", a.n, {q}))});
      return VecOf(Gen("mad", a.n, {Neg(b), f, a}));
    }
    case Op::LogicalAnd: Balance(&a, &b, e.pos); return VecOf(Gen("mul", a.n, {a, b}));
    case Op::LogicalOr: Balance(&a, &b, e.pos); return VecOf(Gen("max", a.n, {a, b}));
    default: Fail(e.pos, 3001, "unsupported operator");
  }
}

Value Compiler::Select(const Operand& c, Value x, Value y, SourcePos pos) {
  if (x.kind == Value::Struct || y.kind == Value::Struct || x.kind == Value::Mat || y.kind == Value::Mat)
    Fail(pos, 3001, "?: selects only scalars and vectors");
  Operand a = Vector(x, pos), b = Vector(y, pos), m = c;
  Balance(&a, &b, pos);
  if (m.n != 1 && m.n != a.n) Balance(&m, &a, pos), Balance(&a, &b, pos);
  // A mask that a pixel shader computed with cmp from a difference: one cmp selects.
  auto mask = m.type == kVTemp ? m_masks.find(m.index) : m_masks.end();
  // A negated mask holds 0 and -1, which the recorded difference does not describe, so it takes
  // the general path at the end.
  if (mask != m_masks.end() && !m.neg && (m.n == 1 || m.n == a.n)) {
    Operand diff = mask->second.first;
    bool identity = true;
    for (int i = 0; i < m.n; ++i) identity = identity && m.comp[i] == i;
    if (identity || m.n == 1) {
      if (m.n == 1) diff = Comp(diff, m.comp[0]), diff.n = a.n;
      // cmp picks its second source where diff >= 0. For a mask from x < y the flag is false and
      // diff >= 0 means the condition failed, so b goes second.
      return VecOf(mask->second.second ? Gen("cmp", a.n, {diff, a, b}) : Gen("cmp", a.n, {diff, b, a}));
    }
  }
  Operand d = Gen("add", a.n, {a, Neg(b)});
  // With a = 5 and b = 2, a mask of 1 gives 3 + 2 = 5 and a mask of 0 gives 0 + 2 = 2.
  return VecOf(Gen("mad", a.n, {m, d, b}));
}

Operand Compiler::Saturate(const Operand& a) {
  if (!VS()) {
    Operand t = NewTemp(a.n);
    Emit("mov", t, MaskOf(a.n), {a}, true);
    return t;
  }
  Operand zero = Scalar(0.0f), one = Scalar(1.0f);
  Operand t = Gen("max", a.n, {a, zero});
  return Gen("min", a.n, {t, one});
}

Value Compiler::Mul(const Value& x, const Value& y, SourcePos pos) {
  if (x.kind == Value::Vec && y.kind == Value::Vec) {
    if (x.op.n == 1 || y.op.n == 1) {
      Operand a = x.op, b = y.op;
      Balance(&a, &b, pos);
      return VecOf(Gen("mul", a.n, {a, b}));
    }
    return VecOf(Dot(x.op, y.op, pos));
  }
  if (x.kind == Value::Mat && y.kind == Value::Mat) {
    if (x.cols != y.rows) Fail(pos, 3017, "mul: the matrices' inner sizes differ");
    Value a = RowsOf(x, pos);
    Value r;
    r.kind = Value::Mat;
    r.rows = x.rows;
    r.cols = y.cols;
    r.columns = false;
    for (const Operand& row : a.lines) r.lines.push_back(VecTimesMat(row, y, pos, false));
    return r;
  }
  // Scalar times matrix must be caught before the vector cases, as VecTimesMat rejects a vector of
  // width 1.
  if ((x.kind == Value::Vec && x.op.n == 1 && y.kind == Value::Mat) ||
      (y.kind == Value::Vec && y.op.n == 1 && x.kind == Value::Mat))
    return MatrixBinary(Op::Mul, x, y, pos);
  if (x.kind == Value::Vec && y.kind == Value::Mat) return VecOf(VecTimesMat(x.op, y, pos, false));
  if (x.kind == Value::Mat && y.kind == Value::Vec) return VecOf(VecTimesMat(y.op, x, pos, true));
  Fail(pos, 3017, "mul needs numeric arguments");
}

Operand Compiler::VecTimesMat(Operand v, const Value& m, SourcePos pos, bool transposed) {
  const int inner = transposed ? m.cols : m.rows;
  const int outer = transposed ? m.rows : m.cols;
  if (v.n == 1) Fail(pos, 3017, "mul of a scalar and a matrix is not supported");
  if (v.n > inner) {
    Warn(pos, 3206, "implicit truncation of vector type");
    v.n = inner;
  } else if (v.n < inner) {
    Fail(pos, 3017, "mul: the vector is smaller than the matrix");
  }
  // Lines along the product's inner dimension are dotted; across it they are summed.
  const bool dotLines = m.columns != transposed;
  Operand t = NewTemp(outer);
  if (dotLines) {
    for (int j = 0; j < outer; ++j) {
      Operand line = m.lines[size_t(j)];
      line.n = inner;
      if (inner == 3 || inner == 4) {
        Emit(inner == 3 ? "dp3" : "dp4", t, BYTE(1 << j), {v, line});
      } else {
        Operand d = Dot(v, line, pos);
        Emit("mov", t, BYTE(1 << j), {d});
      }
    }
  } else {
    for (int i = 0; i < inner; ++i) {
      Operand line = m.lines[size_t(i)];
      line.n = outer;
      if (i == 0) Emit("mul", t, MaskOf(outer), {line, Comp(v, 0)});
      else Emit("mad", t, MaskOf(outer), {line, Comp(v, i), t});
    }
  }
  return t;
}

Operand Compiler::Sine(const Operand& x, bool cosine) {
  const float kInvTwoPi = 0.159154943f, kTwoPi = 6.28318531f;
  // Adding half a turn before frc and removing it after leaves y in [-pi, pi) with the same sine.
  // The cosine adds a further quarter turn: x = 0 gives u = 0.75, f = 0.25 and y = pi/2, whose
  // sine is 1.
  Operand u = Gen("mad", x.n, {x, Scalar(kInvTwoPi), Scalar(cosine ? 0.75f : 0.5f)});
  Operand f = Gen("add", x.n, {Gen("frc", x.n, {u}), Scalar(-0.5f)});
  Operand y = Gen("mul", x.n, {f, Scalar(kTwoPi)});
  Operand y2 = Gen("mul", x.n, {y, y});
  // Taylor coefficients from 1/13! down to -1/3!, highest power first for Horner's scheme in y2.
  // The first omitted term, y^15/15!, is about 2e-5 at pi.
  static const float kCoefficients[] = {1.0f / 6227020800.0f, -1.0f / 39916800.0f, 1.0f / 362880.0f,
                                        -1.0f / 5040.0f, 1.0f / 120.0f, -1.0f / 6.0f};
  Operand p = Scalar(kCoefficients[0]);
  p.n = x.n;
  for (size_t i = 1; i < sizeof kCoefficients / sizeof kCoefficients[0]; ++i)
    p = Gen("mad", x.n, {p, y2, Scalar(kCoefficients[i])});
  Operand one = Scalar(1.0f);
  p = Gen("mad", x.n, {p, y2, one});
  return Gen("mul", x.n, {p, y});
}

}  // namespace hlsl
}  // namespace effect
}  // namespace d3dx9
}  // namespace platform
