// Building an effect from its syntax tree: parameters and annotations with their values,
// sampler states, techniques, passes and their state actions, compiled or assembled shaders.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/d3dx9/effect/EffectRuntimeInternal.h"
#include "platform/d3dx9/effect/ShaderAssembler.h"

namespace platform {
namespace d3dx9 {
namespace effect {
namespace detail {

namespace {

// Turns a parsed effect tree into the runtime's nodes. Build drives it in an order that matters:
// first a ParamNode for each non-static variable, then the sampler states, then techniques and
// passes, because state values look parameters up through m_paramOfVariable. StateAction
// translates one assignment into an Action, and shader states go on through CompileShader or
// AssembleShaderState to CreateShaderObject, which appends to m_shaders. Errors are reported and
// the walk goes on, so one run can report several; Build's result is then read from the
// diagnostics. Parameters, annotations, passes and techniques are entered in m_handles as they are
// finished.
bool IsNumeric(BaseType b) {
  return b == BaseType::Bool || b == BaseType::Int || b == BaseType::Uint || b == BaseType::Half ||
         b == BaseType::Float || b == BaseType::Double;
}

// Numbers of a literal initialiser: literals, negation, constructors and {} lists.
bool EvalNumbers(const Expr& e, std::vector<double>* out) {
  switch (e.kind) {
    case ExprKind::IntLiteral: out->push_back(double(e.intValue)); return true;
    case ExprKind::FloatLiteral: out->push_back(e.floatValue); return true;
    case ExprKind::BoolLiteral: out->push_back(e.boolValue ? 1 : 0); return true;
    case ExprKind::Unary: {
      if (e.operands.empty() || (e.op != Op::Negate && e.op != Op::Plus)) return false;
      // Remembers where this operand's numbers begin, so that the negation touches only them: in
      // {1, -float2(2, 3)} `at` is 1 and the list ends as 1, -2, -3.
      size_t at = out->size();
      if (!EvalNumbers(*e.operands[0], out)) return false;
      if (e.op == Op::Negate)
        for (size_t i = at; i < out->size(); ++i) (*out)[i] = -(*out)[i];
      return true;
    }
    case ExprKind::Constructor:
    case ExprKind::InitList:
    case ExprKind::Cast:
      // Nested lists are flattened in source order: {{1, 2}, {3, 4}} gives 1, 2, 3, 4. Numbers
      // appended before a failing operand stay in `out`, so a caller must not use the list after a
      // false result.
      for (const ExprPtr& o : e.operands)
        if (!o || !EvalNumbers(*o, out)) return false;
      return true;
    default: return false;
  }
}

}  // namespace

// Half and double are reported as FLOAT and uint as INT, which matches the four bytes per number
// that MakeParam stores. A struct has no type of its own here and falls to VOID; its class tells
// it apart.
D3DXPARAMETER_TYPE TypeOf(BaseType b) {
  switch (b) {
    case BaseType::Void: return D3DXPT_VOID;
    case BaseType::Bool: return D3DXPT_BOOL;
    case BaseType::Int: case BaseType::Uint: return D3DXPT_INT;
    case BaseType::Half: case BaseType::Float: case BaseType::Double: return D3DXPT_FLOAT;
    case BaseType::String: return D3DXPT_STRING;
    case BaseType::Texture: return D3DXPT_TEXTURE;
    case BaseType::Texture1D: return D3DXPT_TEXTURE1D;
    case BaseType::Texture2D: return D3DXPT_TEXTURE2D;
    case BaseType::Texture3D: return D3DXPT_TEXTURE3D;
    case BaseType::TextureCube: return D3DXPT_TEXTURECUBE;
    case BaseType::Sampler: return D3DXPT_SAMPLER;
    case BaseType::Sampler1D: return D3DXPT_SAMPLER1D;
    case BaseType::Sampler2D: return D3DXPT_SAMPLER2D;
    case BaseType::Sampler3D: return D3DXPT_SAMPLER3D;
    case BaseType::SamplerCube: return D3DXPT_SAMPLERCUBE;
    case BaseType::PixelShader: return D3DXPT_PIXELSHADER;
    case BaseType::VertexShader: return D3DXPT_VERTEXSHADER;
    default: return D3DXPT_VOID;
  }
}

// Returns a node even after an error, so callers need no null check and the remaining declarations
// are still examined. The same routine serves parameters and annotations, which differ in the flag
// and in the qualifiers passed.
std::unique_ptr<ParamNode> CEffect::MakeParam(const HlslType& type, const std::string& name,
                                              const std::string& semantic, const std::vector<ExprPtr>& arraySizes,
                                              uint32_t qualifiers, const Expr* init, bool annotation,
                                              SourcePos pos) {
  auto p = std::make_unique<ParamNode>();
  p->name = name;
  p->semantic = semantic;
  p->rowMajor = (qualifiers & kQualRowMajor) != 0;
  D3DXPARAMETER_DESC& d = p->desc;
  d.Type = TypeOf(type.base);
  d.Rows = UINT(type.rows);
  d.Columns = UINT(type.columns);
  d.Flags = annotation ? D3DX_PARAMETER_ANNOTATION : 0;
  if (qualifiers & kQualShared) d.Flags |= D3DX_PARAMETER_SHARED;
  // Stays 1 for a variable that is no array, so the size computed below needs no special case;
  // desc.Elements is written only for arrays.
  UINT elements = 1;
  if (!arraySizes.empty()) {
    for (const ExprPtr& s : arraySizes) {
      // An empty [] arrives as a null entry, so the pointer is tested before its kind.
      if (!s || s->kind != ExprKind::IntLiteral || s->intValue <= 0 || s->intValue > 4096) {
        Error(pos, 3001, "array sizes must be constants from 1 to 4096");
        return p;
      }
      elements *= UINT(s->intValue);
    }
    if (elements > 4096) {
      Error(pos, 3001, "array too large");
      return p;
    }
    // Dimensions are flattened into one count: a[2][3] has 6 elements.
    d.Elements = elements;
  }
  switch (type.shape) {
    case TypeShape::Scalar: d.Class = D3DXPC_SCALAR; break;
    case TypeShape::Vector: d.Class = D3DXPC_VECTOR; break;
    // Without row_major a matrix counts as column-major, whether or not column_major was written.
    case TypeShape::Matrix: d.Class = p->rowMajor ? D3DXPC_MATRIX_ROWS : D3DXPC_MATRIX_COLUMNS; break;
    case TypeShape::Struct: d.Class = D3DXPC_STRUCT; break;
    default: d.Class = D3DXPC_OBJECT; break;
  }
  if (IsNumeric(type.base) && type.shape != TypeShape::Struct) {
    // Each number takes four bytes whatever its base type, so float4x4 m[2] gives 4 * 4 * 2 = 32
    // numbers and 128 bytes. The buffer is zeroed first, which is the value of a parameter without
    // an initialiser.
    const size_t count = size_t(type.rows) * size_t(type.columns) * elements;
    p->value.assign(count * 4, 0);
    d.Bytes = UINT(count * 4);
    if (init) {
      std::vector<double> numbers;
      if (!EvalNumbers(*init, &numbers)) {
        Error(init->pos, 3001, "initial values must be constants");
        return p;
      }
      // One number fills the whole parameter, arrays included: float4 c = 1 holds 1, 1, 1, 1.
      if (numbers.size() == 1)
        numbers.assign(count, numbers[0]);
      // Surplus numbers are dropped and missing ones keep the zero assigned above: float4 c = {1,
      // 2} holds 1, 2, 0, 0.
      std::vector<double> v(numbers.begin(), numbers.begin() + std::min(numbers.size(), count));
      ParamNode* saved = p.get();
      // SetNumbers reads through a handle; fill directly instead.
      for (size_t i = 0; i < v.size(); ++i) {
        // The value is a byte buffer, so numbers are copied in with memcpy rather than written
        // through a cast pointer.
        uint8_t* at = saved->value.data() + 4 * i;
        if (d.Type == D3DXPT_FLOAT) {
          float f = float(v[i]);
          std::memcpy(at, &f, 4);
        } else {
          // A bool is stored as 0 or 1. For integers the magnitude is tested before the
          // conversion, because converting a double outside the int32 range is undefined; the
          // fraction is cut, so 2.7 becomes 2.
          int32_t k = d.Type == D3DXPT_BOOL ? (v[i] != 0) : (std::fabs(v[i]) < 2147483647.0 ? int32_t(v[i]) : 0);
          std::memcpy(at, &k, 4);
        }
      }
    }
  } else if (type.base == BaseType::String) {
    // The size is that of a pointer, since a string's value is handed over as one; the characters
    // themselves are kept in the node's text.
    d.Bytes = sizeof(void*);
    if (init && init->kind == ExprKind::StringLiteral) p->text = init->name;
    else if (init) Error(init->pos, 3017, "a string needs a string literal");
  } else if (d.Type >= D3DXPT_TEXTURE && d.Type <= D3DXPT_TEXTURECUBE) {
    // The range tests on desc.Type rely on the D3DXPT texture types being consecutive, from
    // TEXTURE to TEXTURECUBE, and likewise the sampler types.
    d.Bytes = sizeof(void*);
  } else if (d.Type >= D3DXPT_SAMPLER && d.Type <= D3DXPT_SAMPLERCUBE) {
    d.Bytes = sizeof(void*);  // the sampler states are read once every parameter exists
  }
  // These pointers refer to the node's own strings. They stay valid when the owning unique_ptr is
  // moved, because the node itself does not move, but the strings must not be changed afterwards.
  // A missing semantic is given as null, not as an empty string.
  d.Name = p->name.c_str();
  d.Semantic = p->semantic.empty() ? nullptr : p->semantic.c_str();
  return p;
}

void CEffect::MakeAnnotations(const std::vector<Annotation>& list, std::vector<std::unique_ptr<ParamNode>>* out) {
  for (const Annotation& a : list) {
    auto p = MakeParam(a.type, a.name, "", a.arraySizes, 0, a.value.get(), true, a.pos);
    // Must come before the move below, which leaves `p` null. The handle is taken from the node,
    // whose address the move does not change.
    m_handles[HandleOf(p.get())] = HandleKind::Param;
    out->push_back(std::move(p));
  }
}

// Returns an index into m_shaders, -1 for NULL, or -2 after a failure. NULL is a valid value of
// the state, so the two negative results must stay distinct.
int CEffect::CompileShader(const Expr& e, bool vertex) {
  if (e.kind == ExprKind::Null) return -1;
  if (e.kind == ExprKind::Asm) return AssembleShaderState(e, vertex);
  if (e.kind != ExprKind::Compile || e.resolved < 0) {
    Error(e.pos, 3001, "a shader state needs compile <profile> <function>() or NULL");
    return -2;
  }
  ShaderTarget target;
  // The last test compares two truths: vs_1_1 must go with a vertex shader state and the pixel
  // profiles with a pixel shader state, so a mismatch either way is refused. tx_1_0 parses as a
  // target but is no shader a pass can set.
  if (!ParseShaderTarget(e.name, &target) || target == ShaderTarget::TX10 ||
      (target == ShaderTarget::VS11) != vertex) {
    Error(e.pos, 3001, "unsupported shader profile '" + e.name + "' (vs_1_1, ps_1_1 to ps_1_4 and ps_2_0 are supported)");
    return -2;
  }
  std::vector<const Expr*> arguments;
  // Operand 0 is the call, and its operands are the arguments. The pointers are borrowed from the
  // tree in m_file, which outlives the compilation.
  if (!e.operands.empty() && e.operands[0])
    for (const ExprPtr& a : e.operands[0]->operands) arguments.push_back(a.get());
  ShaderNode s;
  s.vertex = vertex;
  // The compiler is given m_diagnostics to report through, so no message is added here.
  if (!CompileFunction(m_file, e.resolved, target, &s.code, m_diagnostics, arguments)) return -2;
  return CreateShaderObject(std::move(s), e.pos);
}

// The top-level parameter a state value names: <Name>, (Name) or Name.
ParamNode* CEffect::NamedParam(const Expr& v) {
  int variable = -1;
  if (v.kind == ExprKind::ParamRef) variable = v.resolved;
  if (v.kind == ExprKind::Identifier)
    for (size_t i = 0; i < m_file.variables.size(); ++i)
      if (m_file.variables[i].name == v.name) variable = int(i);
  // A static variable resolves to an index too, but its entry in m_paramOfVariable is null, so the
  // caller sees it as no parameter.
  if (variable < 0 || size_t(variable) >= m_paramOfVariable.size()) return nullptr;
  return m_paramOfVariable[size_t(variable)];
}

// Fills `a` and returns true, or returns false, whereupon Build drops the action. The order of the
// attempts decides what a name means: object states first, then the state's own constants, the
// boolean words, parameters and finally literal numbers.
bool CEffect::StateAction(const StateAssignment& s, bool inSampler, Action* a) {
  StateInfo info;
  a->pos = s.pos;
  if (!FindState(s.name, &info) || (inSampler && info.kind != StateKind::Sampler && info.kind != StateKind::Texture)) {
    Error(s.pos, 3001, "unknown state '" + s.name + "'");
    return false;
  }
  a->kind = info.kind;
  a->number = info.number;
  a->isFloat = info.isFloat;
  // Transforms and shader constants count registers and matrices; the rest count stages,
  // samplers and lights.
  const bool wide = info.kind == StateKind::Transform || info.kind == StateKind::VsConstant ||
                    info.kind == StateKind::PsConstant;
  const int64_t maxIndex = wide ? 255 : 15;
  if (s.index) {
    // Only a plain literal passes, so an index such as -1, which is a negation applied to a
    // literal, is refused by its kind.
    if (s.index->kind != ExprKind::IntLiteral || s.index->intValue < 0 || s.index->intValue > maxIndex) {
      Error(s.pos, 3001, "state indices must be constants from 0 to " + std::to_string(maxIndex));
      return false;
    }
    a->index = DWORD(s.index->intValue);
  }
  const Expr* v = s.value.get();
  if (!v) return false;
  switch (info.kind) {
    case StateKind::VertexShader:
    case StateKind::PixelShader:
      if (inSampler) return false;
      a->shader = CompileShader(*v, info.kind == StateKind::VertexShader);
      // The -1 of a NULL shader counts as success, so the action is kept.
      return a->shader != -2;
    case StateKind::Texture:
      if (v->kind == ExprKind::Null) return true;
      if (ParamNode* p = NamedParam(*v))
        if (p->desc.Type >= D3DXPT_TEXTURE && p->desc.Type <= D3DXPT_TEXTURECUBE) {
          // The action stores a position in m_params, not the variable's index. The two differ
          // once a static variable comes earlier: with a static variable 0 and a texture as
          // variable 1, the texture is parameter 0.
          for (size_t i = 0; i < m_params.size(); ++i)
            if (m_params[i].get() == p) a->textureParam = int(i);
          return true;
        }
      Error(v->pos, 3017, "Texture needs <a texture parameter> or NULL");
      return false;
    case StateKind::SamplerBind:
      if (ParamNode* p = NamedParam(*v))
        if (p->desc.Type >= D3DXPT_SAMPLER && p->desc.Type <= D3DXPT_SAMPLERCUBE) {
          a->param = p;
          return true;
        }
      Error(v->pos, 3017, "Sampler needs <a sampler parameter>");
      return false;
    default: break;
  }
  // These states may take several numbers, such as a colour or a matrix; the others must have
  // exactly one.
  const bool vectorState = info.kind == StateKind::Light || info.kind == StateKind::Material ||
                           info.kind == StateKind::Transform || info.kind == StateKind::VsConstant ||
                           info.kind == StateKind::PsConstant || info.kind == StateKind::NPatchMode;
  // The state's own constants are tried before parameters, so a plain identifier spelled like a
  // constant means the constant. A ParamRef skips this test and names the parameter. The result is
  // stored both as value and as a number.
  if (v->kind == ExprKind::Identifier && info.values >= 0 && ResolveStateValue(info, v->name, &a->value)) {
    a->numbers.push_back(float(a->value));
    return true;
  }
  if (v->kind == ExprKind::Identifier && (v->name == "true" || v->name == "TRUE" || v->name == "false" || v->name == "FALSE")) {
    ResolveStateValue(info, v->name, &a->value);
    return true;
  }
  if (ParamNode* p = NamedParam(*v)) {
    // MakeParam gives a value buffer to numeric parameters only, so an empty one marks a string,
    // texture, sampler, shader or struct. The action refers to the node instead of copying its
    // numbers.
    if (p->value.empty()) {
      Error(v->pos, 3017, "parameter '" + p->name + "' holds no numbers for state '" + s.name + "'");
      return false;
    }
    a->param = p;
    return true;
  }
  // EvalNumbers would refuse an identifier as well; catching it here gives a message that names
  // the unknown word.
  if (v->kind == ExprKind::Identifier) {
    Error(v->pos, 3004, "unknown value '" + v->name + "' for state '" + s.name + "'");
    return false;
  }
  std::vector<double> n;
  if (!EvalNumbers(*v, &n) || n.empty() || (!vectorState && n.size() != 1) || n.size() > 1024) {
    Error(v->pos, 3001, "state values must be constants");
    return false;
  }
  for (double d : n) a->numbers.push_back(float(d));
  if (vectorState) return true;
  if (info.isFloat || v->kind == ExprKind::FloatLiteral) {
    // A float state takes the bits of the float as its DWORD, so 1.0 is stored as 0x3F800000. For
    // the other states a float literal is truncated, 2.0 giving 2.
    float f = float(n[0]);
    if (info.isFloat) std::memcpy(&a->value, &f, 4);
    else a->value = DWORD(int64_t(f));
  } else {
    // Going through int64_t gives negative numbers a defined wrap: -1 becomes 0xFFFFFFFF.
    a->value = DWORD(int64_t(n[0]));
  }
  return true;
}

// An asm { } block: assembled as written; its registers are its own (the pass sets the
// constants it reads). Messages carry the line inside the effect file.
int CEffect::AssembleShaderState(const Expr& e, bool vertex) {
  std::vector<uint32_t> tokens;
  std::string error;
  int line = 0;
  if (!AssembleShader(e.name, &tokens, &error, &line)) {
    SourcePos at = e.pos;
    if (line > 0) {
      at.line = e.pos.line + line - 1;
      at.column = line == 1 ? e.pos.column : 1;
      // Removes the assembler's own line prefix, whose number is relative to the block and would
      // contradict the position printed with the diagnostic.
      const std::string prefix = "line " + std::to_string(line) + ": ";
      if (error.compare(0, prefix.size(), prefix) == 0) error = error.substr(prefix.size());
    }
    Error(at, 4600, "asm: " + error);
    return -2;
  }
  // The first token is the version: its high word is 0xFFFE for vertex shaders and 0xFFFF for
  // pixel shaders, so vs_1_1 is 0xFFFE0101.
  const bool isVertex = (tokens[0] >> 16) == 0xFFFE;
  if (isVertex != vertex) {
    Error(e.pos, 4600, std::string("asm: a ") + (vertex ? "vertex" : "pixel") + " shader is needed here");
    return -2;
  }
  ShaderNode s;
  s.vertex = vertex;
  // The target is nominal here, chosen by the kind of shader alone; the real version is the one in
  // the first token.
  s.code.target = vertex ? ShaderTarget::VS11 : ShaderTarget::PS20;
  s.code.tokens.assign(tokens.begin(), tokens.end());
  return CreateShaderObject(std::move(s), e.pos);
}

// Takes the shader over on success and returns its index. Actions and passes keep that index
// rather than an address, because a later push_back may move the entries of m_shaders.
int CEffect::CreateShaderObject(ShaderNode&& s, SourcePos pos) {
  HRESULT hr;
  if (s.vertex) {
    IDirect3DVertexShader9* vs = nullptr;
    hr = m_device->CreateVertexShader(s.code.tokens.data(), &vs);
    s.object = vs;
  } else {
    IDirect3DPixelShader9* ps = nullptr;
    hr = m_device->CreatePixelShader(s.code.tokens.data(), &ps);
    s.object = ps;
  }
  if (FAILED(hr)) {
    Error(pos, 4500, "the device refused the shader");
    return -2;
  }
  m_shaders.push_back(std::move(s));
  return int(m_shaders.size() - 1);
}

bool CEffect::Build(std::vector<Diagnostic>* diagnostics) {
  m_diagnostics = diagnostics;
  // One slot per variable, null for statics. This keeps the parser's variable indices usable
  // although m_params has no gaps.
  m_paramOfVariable.assign(m_file.variables.size(), nullptr);
  for (size_t i = 0; i < m_file.variables.size(); ++i) {
    const VariableDecl& v = m_file.variables[i];
    if (v.qualifiers & kQualStatic) continue;
    auto p = MakeParam(v.type, v.name, v.semantic, v.arraySizes, v.qualifiers, v.initializer.get(), false, v.pos);
    MakeAnnotations(v.annotations, &p->annotations);
    p->desc.Annotations = UINT(p->annotations.size());
    m_handles[HandleOf(p.get())] = HandleKind::Param;
    // The raw pointer stays good after the move into m_params, since the vector holds unique_ptrs
    // and growing it does not move the nodes.
    m_paramOfVariable[i] = p.get();
    m_params.push_back(std::move(p));
  }
  // Sampler states may name textures declared after the sampler: resolve them now.
  for (size_t i = 0; i < m_file.variables.size(); ++i) {
    ParamNode* p = m_paramOfVariable[i];
    const VariableDecl& v = m_file.variables[i];
    if (!p || !v.initializer || v.initializer->kind != ExprKind::SamplerState) continue;
    for (const StateAssignment& s : v.initializer->states) {
      Action a;
      // A state that fails is left out and the next ones are still read.
      if (StateAction(s, true, &a)) p->samplerStates.push_back(a);
    }
  }
  for (const effect::Technique& t : m_file.techniques) {
    auto tn = std::make_unique<TechniqueNode>();
    tn->name = t.name;
    MakeAnnotations(t.annotations, &tn->annotations);
    for (const Pass& pass : t.passes) {
      auto pn = std::make_unique<PassNode>();
      pn->name = pass.name;
      MakeAnnotations(pass.annotations, &pn->annotations);
      for (const StateAssignment& s : pass.states) {
        Action a;
        if (!StateAction(s, false, &a)) continue;
        // When a pass sets the same shader state twice, the later one wins in vs and ps, while
        // both stay in the action list.
        if (a.kind == StateKind::VertexShader) pn->vs = a.shader;
        if (a.kind == StateKind::PixelShader) pn->ps = a.shader;
        pn->actions.push_back(a);
      }
      m_handles[HandleOf(pn.get())] = HandleKind::Pass;
      tn->passes.push_back(std::move(pn));
    }
    m_handles[HandleOf(tn.get())] = HandleKind::Technique;
    m_techniques.push_back(std::move(tn));
  }
  // The first technique in source order is the current one after a build; an effect without
  // techniques has none.
  m_current = m_techniques.empty() ? nullptr : m_techniques[0].get();
  // Looks at the whole list, so an error already in it when Build was called makes the result
  // false as well.
  return !HasErrors(*diagnostics);
}

}  // namespace detail
}  // namespace effect
}  // namespace d3dx9
}  // namespace platform
