// Front half of the HLSL compiler, statements: assignments, declarations, blocks, if/else
// (both branches computed and merged), unrolled loops with break and continue.
#include <algorithm>
#include <cstring>
#include <functional>

#include "platform/d3dx9/effect/HlslCompilerFront.h"

namespace platform {
namespace d3dx9 {
namespace effect {
namespace hlsl {

// Executes statements at compile time over a symbolic state: m_scopes maps each variable to a
// Value naming the operands that hold it, and control flow becomes flags or selects instead of
// jumps. Assign never overwrites a register that a variable refers to; it writes a fresh temp and
// repoints the variable. If depends on this, since it copies the scopes, runs both branches from
// the same start and merges what differs. Return, break and continue only set flags, which Body
// checks before each statement and Loop after each pass.
void Compiler::Assign(const Expr& target, const Value& value, SourcePos pos) {
  // Finds the variable and the path of members below it; swizzles apply at the end.
  std::vector<const Expr*> path;
  const Expr* t = &target;
  int element = -1;  // v[i] = ...: a vector component or a matrix row
  // Only an outermost index is taken off. s.v[1] works, while m[1].x stops the loop below at the
  // index, which is not an identifier, and fails.
  if (t->kind == ExprKind::Index) {
    element = ConstantIndex(*t->operands[1]);
    t = t->operands[0].get();
  }
  while (t->kind == ExprKind::Member) {
    path.push_back(t);
    t = t->operands[0].get();
  }
  if (t->kind != ExprKind::Identifier) Fail(pos, 3025, "the left side of an assignment must be a variable");
  Value* v = FindLocal(t->name);
  if (!v) Fail(pos, 3025, "'" + t->name + "' cannot be written (parameters are read-only)");
  std::reverse(path.begin(), path.end());
  Value* cur = v;
  size_t k = 0;
  // Walks down while the value is a struct. For s.light.color.xy the path is light, color, xy, and
  // the walk stops at the vector with xy left over as the write mask.
  for (; k < path.size() && cur->kind == Value::Struct; ++k) {
    Value* next = nullptr;
    for (auto& m : cur->members)
      if (m.first == path[k]->name) next = &m.second;
    if (!next) Fail(path[k]->pos, 3018, "no member '" + path[k]->name + "'");
    cur = next;
  }
  if (k == path.size() && element >= 0) {
    if (cur->kind == Value::Mat) {
      // Rows are needed to replace one of them, so a matrix held as columns stays in row form
      // after this assignment.
      Value rows = RowsOf(*cur, pos);
      if (element >= rows.rows) Fail(pos, 3504, "matrix row index out of range");
      rows.lines[size_t(element)] =
          Convert(value, HlslType{BaseType::Float, TypeShape::Vector, 1, rows.cols, "", pos}, pos).op;
      *cur = rows;
      return;
    }
    if (cur->kind != Value::Vec || element >= cur->op.n) Fail(pos, 3504, "index out of range in an assignment");
    // The old components are copied first because the variable will refer to the new temp as a
    // whole.
    Operand fresh = NewTemp(cur->op.n);
    Emit("mov", fresh, MaskOf(cur->op.n), {cur->op});
    Operand src = Vector(value, pos);
    Operand sw = Comp(src, 0);
    // A mov reads the source channel at the position it writes, so the first component must stand
    // in all four positions to reach any element.
    sw.n = 4;
    Emit("mov", fresh, BYTE(1 << element), {sw});
    cur->op = fresh;
    return;
  }
  if (element >= 0) Fail(pos, 3025, "unsupported assignment target");
  if (k == path.size()) {
    // The value is converted to the shape the variable already has, so an assignment cannot change
    // the variable's type.
    if (cur->kind == Value::Vec) *cur = Convert(value, HlslType{BaseType::Float, cur->op.n == 1 ? TypeShape::Scalar : TypeShape::Vector, 1, cur->op.n, "", pos}, pos);
    else if (cur->kind == Value::Mat) *cur = Convert(value, HlslType{BaseType::Float, TypeShape::Matrix, cur->rows, cur->cols, "", pos}, pos);
    else if (cur->kind == Value::Struct) *cur = Convert(value, HlslType{BaseType::Struct, TypeShape::Struct, 1, 1, cur->structName, pos}, pos);
    else Fail(pos, 3025, "cannot assign to this variable");
    return;
  }
  if (k + 1 != path.size() || cur->kind != Value::Vec) Fail(pos, 3025, "unsupported assignment target");
  BYTE comp[4];
  int count = 0;
  if (!SwizzleChars(path[k]->name, cur->op.n, comp, &count)) Fail(pos, 3018, "invalid write mask '" + path[k]->name + "'");
  BYTE mask = 0;
  for (int i = 0; i < count; ++i) {
    // Rejects targets such as v.xx, where two source components would compete for one channel.
    if (mask & (1 << comp[i])) Fail(pos, 3025, "a component is written twice");
    mask |= BYTE(1 << comp[i]);
  }
  Operand src = Vector(value, pos);
  if (src.n != 1 && src.n < count) Fail(pos, 3017, "the value is smaller than the write mask");
  if (src.n > count) Warn(pos, 3206, "implicit truncation of vector type");
  Operand fresh = NewTemp(cur->op.n);
  Emit("mov", fresh, MaskOf(cur->op.n), {cur->op});
  Operand s = src;
  // Source components move to the positions they are written to. For v.zx = w, comp is {2, 0}:
  // position 2 reads w.x, position 0 reads w.y and the mask is 5. A scalar source repeats its only
  // component.
  for (int i = 0; i < count; ++i) s.comp[comp[i]] = src.comp[std::min(i, src.n - 1)];
  s.n = 4;
  Emit("mov", fresh, mask, {s});
  cur->op = fresh;
}

void Compiler::Declare(const VariableDecl& d) {
  if (!d.arraySizes.empty()) Fail(d.pos, 3001, "local arrays are not supported");
  if (d.type.shape == TypeShape::Object) Fail(d.pos, 3001, "local objects are not supported");
  // The initialiser is evaluated before the name enters the scope, so a use of the same name
  // inside it finds an outer variable.
  Value v = d.initializer ? Initial(*d.initializer, d.type, d.pos) : Storage(d.type, d.pos);
  m_scopes.back().vars[d.name] = v;
}

// An initialiser: an expression, or a { } list of components (nested lists flattened).
Value Compiler::Initial(const Expr& init, const HlslType& type, SourcePos pos) {
  if (init.kind != ExprKind::InitList) return Convert(Expression(init), type, pos);
  if (type.shape == TypeShape::Struct || type.shape == TypeShape::Object)
    Fail(pos, 3001, "{ } initialisers are supported for numbers, vectors and matrices");
  std::vector<Operand> comps;
  std::vector<const Expr*> leaves;
  std::function<void(const Expr&)> flatten = [&](const Expr& e) {
    if (e.kind == ExprKind::InitList) {
      for (const ExprPtr& o : e.operands) flatten(*o);
      return;
    }
    leaves.push_back(&e);
  };
  flatten(init);
  for (const Expr* leaf : leaves) {
    // A leaf may itself be a vector: { a.xy, 0, 1 } yields 2 + 1 + 1 = 4 components.
    Operand o = Vector(Expression(*leaf), leaf->pos);
    for (int i = 0; i < o.n; ++i) comps.push_back(Comp(o, i));
  }
  if (type.shape == TypeShape::Matrix) {
    if (int(comps.size()) != type.rows * type.columns) Fail(pos, 3014, "wrong number of initialiser values");
    Value m;
    m.kind = Value::Mat;
    m.rows = type.rows;
    m.cols = type.columns;
    m.columns = false;
    for (int r = 0; r < type.rows; ++r) {
      // Components fill the matrix row by row: in a 2x3 matrix, row 1 takes components 3 to 5.
      std::vector<Operand> row(comps.begin() + r * type.columns, comps.begin() + (r + 1) * type.columns);
      m.lines.push_back(Gather(row, type.columns, pos).op);
    }
    return m;
  }
  const int n = type.shape == TypeShape::Vector ? type.columns : 1;
  return Gather(comps, n, pos);
}

// Statements up to a return, break or continue; what follows those is not reached.
void Compiler::Body(const std::vector<StmtPtr>& body) {
  for (const StmtPtr& b : body) {
    if (m_returned.back() || m_breaking || m_continuing) return;
    Statement(*b);
  }
}

void Compiler::Statement(const Stmt& s) {
  // Checked at every statement so that unrolling stops soon after the limit is passed, not after
  // the whole loop has been expanded.
  if (m_program.code.size() > kMaxInstructions) Fail(s.pos, 4500, "the function is too long");
  m_pos = s.pos;
  switch (s.kind) {
    case StmtKind::Empty: return;
    case StmtKind::Block:
      m_scopes.push_back(Frame());
      Body(s.body);
      m_scopes.pop_back();
      return;
    case StmtKind::Declaration:
      for (const VariableDecl& d : s.decls) Declare(d);
      return;
    case StmtKind::Expression:
      if (s.expr) Expression(*s.expr);
      return;
    case StmtKind::Return:
      // m_returns and m_returned are stacks whose top belongs to the function being inlined, so a
      // return ends only that function.
      if (s.expr) m_returns.back() = Expression(*s.expr);
      m_returned.back() = true;
      return;
    case StmtKind::If: If(s); return;
    case StmtKind::For:
    case StmtKind::While:
    case StmtKind::DoWhile: Loop(s); return;
    case StmtKind::Break:
    case StmtKind::Continue:
      if (m_loops == 0) Fail(s.pos, 3001, std::string(s.kind == StmtKind::Break ? "break" : "continue") + " outside a loop");
      (s.kind == StmtKind::Break ? m_breaking : m_continuing) = true;
      return;
    default:
      // The kill gets the constant 1 here even inside a branch; the enclosing If narrows it to
      // that branch when it merges m_kill.
      Kill(Scalar(1.0f), s.pos);
      return;
  }
}

// Both branches are computed; every variable they leave different is selected by the
// condition. A constant condition takes one branch only.
void Compiler::If(const Stmt& s) {
  Operand mask = Condition(*s.expr);
  bool truth = false;
  if (ConstantTruth(mask, &truth)) {
    if (truth) Statement(*s.then);
    else if (s.otherwise) Statement(*s.otherwise);
    return;
  }
  // Scopes, return value and kill condition are saved so that the else branch starts from the
  // state the then branch started from. The emitted instructions are not rolled back; both
  // branches stay in the program.
  const std::vector<Frame> before = m_scopes;
  const Value returnBefore = m_returns.back();
  const Operand killBefore = m_kill;
  Statement(*s.then);
  const Operand killThen = m_kill;
  m_kill = killBefore;
  const bool thenReturned = m_returned.back();
  const Value thenReturn = m_returns.back();
  const bool thenJumped = m_breaking || m_continuing;
  std::vector<Frame> thenScopes = m_scopes;
  m_scopes = before;
  m_returned.back() = false;
  m_returns.back() = returnBefore;
  if (s.otherwise) Statement(*s.otherwise);
  // Unrolling needs to know at compile time whether a pass goes on, which a jump chosen at run
  // time would leave open.
  if (thenJumped || m_breaking || m_continuing)
    Fail(s.pos, 3001, "break and continue are supported only under conditions that are compile-time constants");
  if (thenReturned != m_returned.back())
    Fail(s.pos, 3001, "a return under a condition needs a return in the other branch too "
                      "(or a condition that is a compile-time constant)");
  if (thenReturned) m_returns.back() = Merge(mask, thenReturn, m_returns.back(), s.pos);
  // An unchanged kill condition gets no select, which spares instructions for branches without a
  // discard.
  if (!SameOperand(killThen, m_kill)) m_kill = Select(mask, VecOf(killThen), VecOf(m_kill), s.pos).op;
  // Only variables visible before the statement survive it.
  for (size_t k = 0; k < before.size(); ++k)
    for (auto& var : m_scopes[k].vars) {
      // A Block pops the frame it pushed, so frame k is the same scope in both copies. With no
      // else branch, var.second is simply the value from before the statement.
      auto other = thenScopes[k].vars.find(var.first);
      if (other != thenScopes[k].vars.end()) var.second = Merge(mask, other->second, var.second, s.pos);
    }
}

// True when both operands read the same register with the same offset, width, sign and swizzle.
// All four swizzle entries count, even those beyond n; a mismatch there costs at most a needless
// select.
bool SameOperand(const Operand& a, const Operand& b) {
  return a.type == b.type && a.index == b.index && a.offset == b.offset && a.n == b.n && a.neg == b.neg &&
         std::memcmp(a.comp, b.comp, 4) == 0;
}

// mask ? a : b for values of one type.
Value Compiler::Merge(const Operand& mask, const Value& a, const Value& b, SourcePos pos) {
  if (a.kind != b.kind) Fail(pos, 3017, "the branches leave a variable with different types");
  switch (a.kind) {
    case Value::Vec:
      if (SameOperand(a.op, b.op)) return a;
      return Select(mask, a, b, pos);
    case Value::Mat: {
      // One branch may have turned the matrix into rows while the other kept columns; both are
      // brought to rows so that lines with the same index can be merged.
      if (a.lines.size() != b.lines.size() || a.columns != b.columns) {
        Value ra = RowsOf(a, pos), rb = RowsOf(b, pos);
        return Merge(mask, ra, rb, pos);
      }
      Value r = a;
      for (size_t i = 0; i < a.lines.size(); ++i)
        if (!SameOperand(a.lines[i], b.lines[i])) r.lines[i] = Select(mask, VecOf(a.lines[i]), VecOf(b.lines[i]), pos).op;
      return r;
    }
    case Value::Struct: {
      Value r = a;
      for (size_t i = 0; i < a.members.size() && i < b.members.size(); ++i)
        r.members[i].second = Merge(mask, a.members[i].second, b.members[i].second, pos);
      return r;
    }
    case Value::Sampler:
      // The registers of a sampler cannot be blended, so both branches must leave the same one.
      if (a.variable != b.variable) Fail(pos, 3001, "a sampler chosen at run time is not supported");
      return a;
    default: return a;
  }
}

// Loops are unrolled: the condition must fold to a constant on every iteration.
void Compiler::Loop(const Stmt& s) {
  // This frame holds the variable declared in a for header: it outlives each pass and goes away
  // with the loop.
  m_scopes.push_back(Frame());
  if (s.kind == StmtKind::For && s.init) Statement(*s.init);
  ++m_loops;
  for (int iteration = 0;; ++iteration) {
    if (s.kind != StmtKind::DoWhile || iteration > 0) {
      if (s.expr) {
        Operand c = Condition(*s.expr);
        bool truth = false;
        if (!ConstantTruth(c, &truth))
          Fail(s.expr->pos, 3511, "loop conditions must be compile-time constants (loops are unrolled)");
        if (!truth) break;
      }
    }
    // Tested after the condition, so a loop of exactly kMaxLoopIterations passes is accepted: its
    // condition turns false before this line is reached again.
    if (iteration >= kMaxLoopIterations)
      Fail(s.pos, 3511, "the loop does not end within " + std::to_string(kMaxLoopIterations) + " iterations");
    if (s.then) Statement(*s.then);
    // A continue has done its work once the rest of the body was skipped; clearing it here lets
    // the step below and the next pass run.
    m_continuing = false;
    if (m_breaking || m_returned.back()) break;
    if (s.step) Expression(*s.step);
  }
  // The break is used up by this loop, so statements after it run again. m_returned stays set,
  // which also ends the enclosing blocks and loops of the function.
  m_breaking = false;
  --m_loops;
  m_scopes.pop_back();
}

}  // namespace hlsl
}  // namespace effect
}  // namespace d3dx9
}  // namespace platform
