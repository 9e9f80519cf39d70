// Expressions of the effect parser: precedence climbing over the HLSL operators, primaries
// with constructors, casts, calls, sampler_state, compile, asm and <parameter> references.
#include <algorithm>

#include "platform/d3dx9/effect/EffectParserInternal.h"

namespace platform {
namespace d3dx9 {
namespace effect {
namespace detail {

// ---- expressions -------------------------------------------------------------------------

ExprPtr Parser::Finish(ExprPtr e) {
  // The height is counted here because loops such as a + b + c + ... in ParseBinary deepen the
  // tree to the left without deeper recursion, so DepthGuard does not notice them. Operand slots
  // may be null and are then passed over.
  int height = 0;
  for (const ExprPtr& o : e->operands)
    if (o) height = std::max(height, o->height);
  // A sampler_state node keeps its subtrees in states, not in operands, so both the index and the
  // value of each state count towards its height.
  for (const StateAssignment& s : e->states) {
    if (s.index) height = std::max(height, s.index->height);
    if (s.value) height = std::max(height, s.value->height);
  }
  e->height = height + 1;
  // Fail throws, so a tree that is too high is dropped at the first node above the limit and its
  // parents are not built.
  if (e->height > kMaxExprHeight)
    Fail(e->pos, 3005, "expression too complex (more than " + std::to_string(kMaxExprHeight) +
                           " levels)");
  return e;
}

// Braced lists nest by recursion, and everything else is one assignment expression. The comma is
// tested before the next '}', so {1, 2, } gives two operands and {} gives an empty list. At the
// end of the file the element parser fails, which ends the loop.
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

// Chains to the left: a, b, c becomes ((a, b), c). Arguments, initialisers and ternary branches
// call ParseAssignment instead, because a comma there separates items or does not belong to the
// expression.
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

// The right side recurses into this method, so a = b = c becomes a = (b = c). Whether the target
// can be assigned to is not checked here.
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

// Operands are stored as condition, value if true, value if false. The last branch goes back
// through ParseAssignment, so a ? b : c ? d : e groups as a ? b : (c ? d : e).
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

// Reads operators whose level is at least minLevel; a higher level binds tighter. For a - b * c -
// d, the first '-' (8) asks for a right side at level 9, which takes b * c and stops at the second
// '-'. The loop then makes (a - (b * c)) - d.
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
    // The operator is left unread, so a caller with a lower minLevel can take it.
    if (!found || found->level < minLevel) return left;
    ExprPtr e = NewExpr(ExprKind::Binary, Next().pos);
    e->op = found->op;
    e->operands.push_back(std::move(left));
    // The + 1 makes operators of equal level group to the left; without it a - b - c would become
    // a - (b - c).
    e->operands.push_back(ParseBinary(found->level + 1));
    left = Finish(std::move(e));
  }
}

// Prefix operators bind tighter than binary ones and looser than postfix ones: -a.x * b is
// (-(a.x)) * b. The guard is needed because a chain such as - - - a recurses once per sign.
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
  // This must come before ParsePostfix, which would read the '(' as a plain parenthesis. The
  // operand is a unary expression, so (float)a * b casts only a.
  if (IsCastStart()) {
    ExprPtr e = NewExpr(ExprKind::Cast, Next().pos);
    e->type = ParseType();
    Expect(")");
    e->operands.push_back(ParseUnary());
    return Finish(std::move(e));
  }
  return ParsePostfix();
}

// Each suffix wraps the tree read so far, so a[0].xy++ becomes a post-increment of the member of
// the index. An Index node holds the indexed value first and the index second.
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
      // The position is taken with Peek because the token is consumed on the next line, where its
      // text selects the operator.
      ExprPtr post = NewExpr(ExprKind::Unary, Peek().pos);
      post->op = Next().text == "++" ? Op::PostIncrement : Op::PostDecrement;
      post->operands.push_back(std::move(e));
      e = Finish(std::move(post));
    } else {
      return e;
    }
  }
}

// An empty list is accepted, but a comma must be followed by another argument: f(a, ) fails in
// ParsePrimary at the ')'.
void Parser::ParseArguments(Expr* call) {
  Expect("(");
  if (Accept(")")) return;
  do {
    call->operands.push_back(ParseAssignment());
  } while (Accept(","));
  Expect(")");
}

ExprPtr Parser::ParsePrimary() {
  // The reference stays valid after Next, which only moves the index; the token list is not
  // changed while parsing.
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
        // One parenthesis costs three guard levels, this one and those of ParseAssignment and
        // ParseUnary inside it, so kMaxNesting of 128 allows about 42 nested parentheses.
        DepthGuard guard(*this, t);
        Next();
        ExprPtr e = ParseExpression();
        Expect(")");
        return e;
      }
      // Outside state blocks '<' can only be a comparison, so it is an error at the start of an
      // operand. The name is looked up after parsing, in the resolve step.
      if (IsPunct("<") && m_stateContext > 0) {
        ExprPtr e = NewExpr(ExprKind::ParamRef, Next().pos);
        e->name = ExpectName("a parameter name");
        Expect(">");
        return e;
      }
      // Fail does not return, so below the switch the token is known to be an identifier.
      Fail(t, 3000, "syntax error: unexpected " + Describe(t));
    }
  }
  const std::string& word = t.text;
  // State values are matched without case by the runtime (TRUE, False, null).
  std::string lower = m_stateContext > 0 ? Lower(word) : word;
  // Outside state blocks only the lower-case spellings are literals; TRUE there goes on as an
  // ordinary name.
  if (lower == "true" || lower == "false") {
    ExprPtr e = NewExpr(ExprKind::BoolLiteral, Next().pos);
    e->boolValue = lower == "true";
    return e;
  }
  if (word == "NULL" || (m_stateContext > 0 && lower == "null"))
    return NewExpr(ExprKind::Null, Next().pos);
  if (word == "sampler_state") {
    ExprPtr e = NewExpr(ExprKind::SamplerState, Next().pos);
    e->states = ParseStateBlock();
    return Finish(std::move(e));
  }
  // The node keeps the profile in name and the call as its only operand, so compile vs_2_0 Main(1)
  // has a Call named Main with one argument.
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
    Next();
    if (Peek().kind != TokenKind::AsmText)
      Fail(Peek(), 3000, "syntax error: expected '{' after asm, found " + Describe(Peek()));
    // At the brace, so that the assembler can place its messages inside the text.
    ExprPtr e = NewExpr(ExprKind::Asm, Peek().pos);
    e->name = Next().text;
    return e;
  }
  // A type word starts a constructor only before '(' or '<', as in float4(...) or vector<float,
  // 4>(...). Otherwise it falls through to the checks below.
  if (IsTypeStart() && (IsPunct("(", 1) || IsPunct("<", 1))) {
    ExprPtr e = NewExpr(ExprKind::Constructor, t.pos);
    e->type = ParseType();
    if (e->type.base == BaseType::Void || e->type.shape == TypeShape::Object)
      Fail(e->type.pos, 3000, "syntax error: no constructor for this type");
    ParseArguments(e.get());
    return Finish(std::move(e));
  }
  // vector and matrix are let through here although they may be reserved, so they can still be
  // read as plain names.
  if (IsReserved(word) && !IsGenericType(word))
    Fail(t, 3000, "syntax error: unexpected '" + word + "'");
  // The callee is not checked here, so calls to intrinsics, to user functions and to unknown names
  // all give the same node.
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

}  // namespace detail
}  // namespace effect
}  // namespace d3dx9
}  // namespace platform
