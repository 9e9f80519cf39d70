// The front half of the HLSL compiler: the Compiler class, which walks a function's
// statements, inlining calls, and emits virtual instructions over immutable values (see
// HlslCompilerInternal.h). Its expression code is in HlslCompiler.cpp, its statements and
// control flow in HlslCompilerStatements.cpp. Internal to platform/d3dx9/effect.
#pragma once

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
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

inline bool SwizzleChars(const std::string& name, int n, BYTE* comp, int* count) {
  if (name.empty() || name.size() > 4) return false;
  static const char* kSets[2] = {"xyzw", "rgba"};
  for (const char* set : kSets) {
    bool ok = true;
    for (size_t i = 0; i < name.size() && ok; ++i) {
      const char* p = std::strchr(set, name[i]);
      if (!p || *p == 0 || p - set >= n) ok = false;
      else comp[i] = BYTE(p - set);
    }
    if (ok) {
      *count = int(name.size());
      return true;
    }
  }
  return false;
}

class Compiler {
 public:
  Compiler(const EffectFile& file, ShaderTarget target, std::vector<Diagnostic>* diagnostics,
           const std::vector<const Expr*>& uniformArguments)
      : m_file(file), m_diagnostics(diagnostics), m_uniformArguments(uniformArguments) {
    m_program.target = target;
    m_program.paramUsed.assign(file.variables.size(), false);
    m_kill = Scalar(0.0f);
  }

  bool Run(int function, CompiledShaderCode* out) {
    const FunctionDecl& f = m_file.functions[size_t(function)];
    try {
      if (!f.body) Fail(f.pos, 3001, "function '" + f.name + "' has no body");
      std::vector<Value> args;
      std::vector<Value> outs;
      int nextInput = 0;
      size_t nextUniform = 0;
      for (const VariableDecl& p : f.parameters) {
        if (p.qualifiers & kQualUniform) {
          if (nextUniform >= m_uniformArguments.size())
            Fail(p.pos, 3013, "uniform parameter '" + p.name + "' needs an argument in the compile statement");
          const Expr* a = m_uniformArguments[nextUniform++];
          args.push_back(Convert(Expression(*a), p.type, a->pos));
          continue;
        }
        Value v = Storage(p.type, p.pos);
        if (!(p.qualifiers & kQualOut) || (p.qualifiers & kQualInOut)) v = Input(p.type, p.semantic, p.pos, &nextInput);
        args.push_back(v);
      }
      if (nextUniform < m_uniformArguments.size())
        Fail(m_uniformArguments[nextUniform]->pos, 3013, "too many arguments for the uniform parameters of '" + f.name + "'");
      Value result = Inline(f, args, &outs, f.pos);
      WriteOutputs(f, result, outs);
      EmitKill(f.pos);
      if (m_program.code.size() > kMaxInstructions) Fail(f.pos, 4500, "the function is too long");
    } catch (const CompileError&) {
      return false;
    }
    if (PS1()) return LowerPs1Program(m_file, m_program, f.pos, out, m_diagnostics);
    return LowerProgram(m_file, m_program, f.pos, out, m_diagnostics);
  }

 private:
  [[noreturn]] void Fail(SourcePos pos, int code, const std::string& message) {
    m_diagnostics->push_back(MakeDiagnostic(m_file, Severity::Error, code, pos, message));
    throw CompileError();
  }
  void Warn(SourcePos pos, int code, const std::string& message) {
    m_diagnostics->push_back(MakeDiagnostic(m_file, Severity::Warning, code, pos, message));
  }

  bool VS() const { return IsVertexTarget(m_program.target); }
  bool PS1() const { return IsPs1x(m_program.target); }

  // ---- values -------------------------------------------------------------------------

  // Components past the last repeat it, so that widening a scalar replicates it.
  static Operand Replicated(Operand o) {
    for (int i = o.n; i < 4; ++i) o.comp[i] = o.comp[o.n - 1];
    return o;
  }

  Operand NewTemp(int n) {
    Operand o;
    o.type = kVTemp;
    o.index = m_program.vtemps++;
    o.n = n;
    return Replicated(o);
  }
  static Value VecOf(const Operand& o) {
    Value v;
    v.kind = Value::Vec;
    v.cols = o.n;
    v.op = o;
    return v;
  }
  Operand Literal(const std::vector<float>& values) {
    std::vector<float>& lit = m_program.literals;
    if (values.size() > 1) {
      for (size_t r = 0; r + 4 <= lit.size(); r += 4)
        if (std::memcmp(&lit[r], values.data(), values.size() * sizeof(float)) == 0) {
          Operand o;
          o.type = kVLiteral;
          o.index = int(r / 4);
          o.n = int(values.size());
          return Replicated(o);
        }
    }
    if (values.size() == 1) {
      for (size_t i = 0; i < lit.size(); ++i)
        if (std::memcmp(&lit[i], &values[0], sizeof(float)) == 0) {
          Operand o;
          o.type = kVLiteral;
          o.index = int(i / 4);
          o.comp[0] = o.comp[1] = o.comp[2] = o.comp[3] = BYTE(i % 4);
          o.n = 1;
          return o;
        }
    }
    Operand o;
    o.type = kVLiteral;
    o.index = int(lit.size() / 4);
    o.n = int(values.size());
    for (int i = 0; i < 4; ++i) lit.push_back(i < o.n ? values[size_t(i)] : 0.0f);
    return Replicated(o);
  }
  Operand Scalar(float f) { return Literal({f}); }

  Operand Comp(const Operand& o, int i) const {
    Operand r = o;
    BYTE c = o.comp[std::min(i, o.n - 1)];
    r.comp[0] = r.comp[1] = r.comp[2] = r.comp[3] = c;
    r.n = 1;
    return r;
  }
  static Operand Neg(Operand o) {
    o.neg = !o.neg;
    return o;
  }

  void Emit(const char* mn, const Operand& dst, BYTE mask, std::initializer_list<Operand> src,
            bool sat = false) {
    VInstr ins;
    ins.mnemonic = mn;
    ins.dst = dst;
    ins.mask = mask;
    ins.saturate = sat;
    for (const Operand& s : src) ins.src[ins.srcCount++] = s;
    ins.pos = m_pos;
    m_program.code.push_back(ins);
  }

  // The values of a literal operand, per component (negation applied).
  bool LiteralValues(const Operand& o, float v[4]) const {
    if (o.type != kVLiteral) return false;
    for (int i = 0; i < 4; ++i) {
      v[i] = m_program.literals[size_t(o.index) * 4 + o.comp[i]];
      if (o.neg) v[i] = -v[i];
    }
    return true;
  }
  static bool FoldScalar(const char* mn, float x, float* r) {
    if (!std::strcmp(mn, "rcp")) *r = 1.0f / x;
    else if (!std::strcmp(mn, "rsq")) *r = 1.0f / std::sqrt(std::fabs(x));
    else if (!std::strcmp(mn, "exp")) *r = std::exp2(x);
    else if (!std::strcmp(mn, "log")) *r = std::log2(std::fabs(x));
    else if (!std::strcmp(mn, "frc")) *r = x - std::floor(x);
    else if (!std::strcmp(mn, "abs")) *r = std::fabs(x);
    else if (!std::strcmp(mn, "mov")) *r = x;
    else return false;
    return std::isfinite(*r);
  }
  // Computes an instruction over literals at compile time; false when it cannot.
  bool Fold(const char* mn, int n, std::initializer_list<Operand> src, Operand* out) {
    float v[3][4];
    int k = 0;
    for (const Operand& o : src)
      if (!LiteralValues(o, v[k++])) return false;
    std::vector<float> r(size_t(n), 0.0f);
    auto is = [&](const char* m) { return std::strcmp(mn, m) == 0; };
    for (int i = 0; i < n; ++i) {
      float a = v[0][i], b = k > 1 ? v[1][i] : 0, c = k > 2 ? v[2][i] : 0;
      if (is("add")) r[size_t(i)] = a + b;
      else if (is("mul")) r[size_t(i)] = a * b;
      else if (is("mad")) r[size_t(i)] = a * b + c;
      else if (is("slt")) r[size_t(i)] = a < b ? 1.0f : 0.0f;
      else if (is("sge")) r[size_t(i)] = a >= b ? 1.0f : 0.0f;
      else if (is("min")) r[size_t(i)] = std::min(a, b);
      else if (is("max")) r[size_t(i)] = std::max(a, b);
      else if (is("cmp")) r[size_t(i)] = a >= 0 ? b : c;
      else if (is("dp3") || is("dp4")) {
        float d = 0;
        for (int j = 0; j < (is("dp3") ? 3 : 4); ++j) d += v[0][j] * v[1][j];
        r[size_t(i)] = d;
      } else if (k != 1 || !FoldScalar(mn, a, &r[size_t(i)])) {
        return false;
      }
      if (!std::isfinite(r[size_t(i)])) return false;
    }
    *out = Literal(r);
    return true;
  }
  static BYTE MaskOf(int n) { return BYTE((1 << n) - 1); }

  Operand Gen(const char* mn, int n, std::initializer_list<Operand> src) {
    Operand folded;
    if (Fold(mn, n, src, &folded)) return folded;
    Operand t = NewTemp(n);
    Emit(mn, t, MaskOf(n), src);
    return t;
  }
  // A scalar instruction per component.
  Operand PerComponent(const char* mn, const Operand& a) {
    float v[4];
    if (LiteralValues(a, v)) {
      std::vector<float> r(size_t(a.n));
      bool ok = true;
      for (int i = 0; i < a.n && ok; ++i) ok = FoldScalar(mn, v[i], &r[size_t(i)]);
      if (ok) return Literal(r);
    }
    Operand t = NewTemp(a.n);
    for (int i = 0; i < a.n; ++i) Emit(mn, t, BYTE(1 << i), {Comp(a, i)});
    return t;
  }

  Value Storage(const HlslType& type, SourcePos pos) {
    Value v;
    if (type.shape == TypeShape::Struct) {
      const StructDecl* s = FindStruct(type.structName, pos);
      v.kind = Value::Struct;
      v.structName = s->name;
      for (const VariableDecl& m : s->members) v.members.push_back({m.name, Storage(m.type, m.pos)});
      return v;
    }
    if (type.shape == TypeShape::Object) Fail(pos, 3001, "object variables are not supported here");
    if (type.shape == TypeShape::Matrix) {
      v.kind = Value::Mat;
      v.rows = type.rows;
      v.cols = type.columns;
      v.columns = false;
      for (int r = 0; r < type.rows; ++r) {
        Operand z = Scalar(0.0f);
        z.n = type.columns;
        v.lines.push_back(z);
      }
      return v;
    }
    Operand z = Scalar(0.0f);
    z.n = type.shape == TypeShape::Vector ? type.columns : 1;
    return VecOf(z);
  }

  int TexCoordLimit() const {
    return m_program.target == ShaderTarget::PS20 ? 8 : m_program.target == ShaderTarget::PS14 ? 6 : 4;
  }

  const StructDecl* FindStruct(const std::string& name, SourcePos pos) {
    for (const StructDecl& s : m_file.structs)
      if (s.name == name) return &s;
    Fail(pos, 3004, "undeclared struct '" + name + "'");
  }

  // ---- inputs and outputs -------------------------------------------------------------

  static bool SplitSemantic(const std::string& semantic, std::string* name, int* index) {
    std::string s;
    for (char c : semantic) s += char(std::toupper(static_cast<unsigned char>(c)));
    size_t digits = s.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(s[digits - 1]))) --digits;
    *name = s.substr(0, digits);
    *index = digits < s.size() ? std::atoi(s.c_str() + digits) : 0;
    return !name->empty();
  }

  Value Input(const HlslType& type, const std::string& semantic, SourcePos pos, int* next) {
    if (type.shape == TypeShape::Struct) {
      const StructDecl* s = FindStruct(type.structName, pos);
      Value v;
      v.kind = Value::Struct;
      v.structName = s->name;
      for (const VariableDecl& m : s->members) v.members.push_back({m.name, Input(m.type, m.semantic, m.pos, next)});
      return v;
    }
    if (type.shape != TypeShape::Scalar && type.shape != TypeShape::Vector)
      Fail(pos, 3001, "inputs must be scalars or vectors");
    int n = type.shape == TypeShape::Vector ? type.columns : 1;
    Operand o;
    o.n = n;
    o = Replicated(o);
    std::string name;
    int index = 0;
    if (m_program.target == ShaderTarget::TX10) {
      o.type = kShaderRegInput;
      o.index = (*next)++;
      if (o.index > 1) Fail(pos, 3001, "a texture function takes a position and a texel size");
      m_program.inputs.push_back({kShaderRegInput, o.index, 5, BYTE(o.index)});
      return VecOf(o);
    }
    if (semantic.empty() || !SplitSemantic(semantic, &name, &index))
      Fail(pos, 3001, "an input needs a semantic");
    static const char* kUsages[] = {"POSITION", "BLENDWEIGHT", "BLENDINDICES", "NORMAL", "PSIZE",
                                    "TEXCOORD", "TANGENT", "BINORMAL", "TESSFACTOR", "POSITIONT",
                                    "COLOR", "FOG", "DEPTH", "SAMPLE"};
    int usage = -1;
    for (int u = 0; u < 14; ++u)
      if (name == kUsages[u]) usage = u;
    if (name == "SV_POSITION") usage = 0;
    if (usage < 0 || index > 15) Fail(pos, 3001, "unknown input semantic '" + semantic + "'");
    for (const InputDecl& d : m_program.inputs)
      if (d.usage == usage && d.usageIndex == index) {
        o.type = d.type;
        o.index = d.index;
        return VecOf(o);
      }
    if (VS()) {
      o.type = kShaderRegInput;
      o.index = (*next)++;
      if (o.index > 15) Fail(pos, 4500, "too many vertex inputs");
    } else if (usage == 10 && index < 2) {
      o.type = kShaderRegInput;
      o.index = index;
    } else if (usage == 5 && index < TexCoordLimit()) {
      o.type = kShaderRegTexture;
      o.index = index;
    } else {
      Fail(pos, 3001, m_program.target == ShaderTarget::PS20 ? "ps_2_0 reads only COLOR0-1 and TEXCOORD0-7"
                      : m_program.target == ShaderTarget::PS14 ? "ps_1_4 reads only COLOR0-1 and TEXCOORD0-5"
                                                               : "ps_1_1 to ps_1_3 read only COLOR0-1 and TEXCOORD0-3");
    }
    m_program.inputs.push_back({o.type, o.index, BYTE(usage), BYTE(index)});
    return VecOf(o);
  }

  void WriteOutput(const Value& v, const std::string& semantic, SourcePos pos) {
    if (v.kind == Value::Struct) {
      const StructDecl* s = FindStruct(v.structName, pos);
      for (size_t i = 0; i < v.members.size() && i < s->members.size(); ++i)
        WriteOutput(v.members[i].second, s->members[i].semantic, s->members[i].pos);
      return;
    }
    if (v.kind != Value::Vec) Fail(pos, 3001, "outputs must be scalars or vectors");
    Operand dst;
    BYTE mask = MaskOf(v.op.n);
    if (m_program.target == ShaderTarget::TX10) {
      dst.type = d3d9::kShaderRegRastOut;
      dst.index = 0;
      Emit("mov", dst, mask, {v.op});
      m_wroteOutput = true;
      return;
    }
    std::string name;
    int index = 0;
    if (semantic.empty() || !SplitSemantic(semantic, &name, &index))
      Fail(pos, 3001, "an output needs a semantic");
    if (name == "SV_POSITION") name = "POSITION";
    if (name == "SV_TARGET") name = "COLOR";
    if (VS()) {
      if (name == "POSITION" && index == 0) dst.type = d3d9::kShaderRegRastOut, dst.index = 0;
      else if (name == "FOG" && index == 0) dst.type = d3d9::kShaderRegRastOut, dst.index = 1, mask = 1;
      else if (name == "PSIZE" && index == 0) dst.type = d3d9::kShaderRegRastOut, dst.index = 2, mask = 1;
      else if (name == "COLOR" && index < 2) dst.type = d3d9::kShaderRegAttrOut, dst.index = index;
      else if (name == "TEXCOORD" && index < 8) dst.type = d3d9::kShaderRegTexCrdOut, dst.index = index;
      else Fail(pos, 3001, "unknown vertex shader output semantic '" + semantic + "'");
    } else if (PS1()) {
      if (name == "COLOR" && index == 0) dst.type = d3d9::kShaderRegColorOut, dst.index = 0;
      else Fail(pos, 3001, "ps_1_x shaders write only COLOR0");
    } else {
      if (name == "COLOR" && index < 4) dst.type = d3d9::kShaderRegColorOut, dst.index = index;
      else if (name == "DEPTH" && index == 0) dst.type = d3d9::kShaderRegDepthOut, dst.index = 0, mask = 1;
      else Fail(pos, 3001, "unknown pixel shader output semantic '" + semantic + "'");
    }
    Emit("mov", dst, mask, {v.op});
    m_wroteOutput = true;
  }

  void WriteOutputs(const FunctionDecl& f, const Value& result, const std::vector<Value>& outs) {
    if (result.kind != Value::Void) WriteOutput(result, f.returnSemantic, f.pos);
    size_t k = 0;
    for (const VariableDecl& p : f.parameters)
      if (p.qualifiers & (kQualOut | kQualInOut)) {
        if (k < outs.size()) WriteOutput(outs[k], p.semantic, p.pos);
        ++k;
      }
    if (!m_wroteOutput) Fail(f.pos, 3001, "the function writes no output");
  }

  // ---- variables ----------------------------------------------------------------------

  Value* FindLocal(const std::string& name) {
    for (auto it = m_scopes.rbegin(); it != m_scopes.rend(); ++it) {
      auto f = it->vars.find(name);
      if (f != it->vars.end()) return &f->second;
      if (it->barrier) break;
    }
    return nullptr;
  }

  Value Global(int index, SourcePos pos) {
    const VariableDecl& v = m_file.variables[size_t(index)];
    if (v.type.base == BaseType::Sampler || v.type.base == BaseType::Sampler1D ||
        v.type.base == BaseType::Sampler2D || v.type.base == BaseType::Sampler3D ||
        v.type.base == BaseType::SamplerCube) {
      Value s;
      s.kind = Value::Sampler;
      s.variable = index;
      s.cube = v.type.base == BaseType::SamplerCube;
      return s;
    }
    // Texture functions run without the effect's constants: parameters read as their
    // initial values.
    const bool constant = (v.qualifiers & kQualStatic) || m_program.target == ShaderTarget::TX10;
    if (constant && !v.initializer) return Storage(v.type, v.pos);
    if (constant && v.initializer) {
      if (++m_globalDepth > 8) Fail(pos, 3005, "static initialisers nested too deep");
      Value r = Initial(*v.initializer, v.type, pos);
      --m_globalDepth;
      return r;
    }
    if (!v.arraySizes.empty()) Fail(pos, 3001, "array parameters cannot be read by shaders");
    if (v.type.shape == TypeShape::Object || v.type.shape == TypeShape::Struct || RegistersOf(v) == 0)
      Fail(pos, 3001, "parameter '" + v.name + "' cannot be read by a shader");
    m_program.paramUsed[size_t(index)] = true;
    Operand o;
    o.type = kVParam;
    o.index = index;
    if (v.type.shape == TypeShape::Matrix) {
      Value m;
      m.kind = Value::Mat;
      m.rows = v.type.rows;
      m.cols = v.type.columns;
      m.columns = !(v.qualifiers & kQualRowMajor);
      int lines = m.columns ? m.cols : m.rows;
      for (int i = 0; i < lines; ++i) {
        o.offset = i;
        o.n = m.columns ? m.rows : m.cols;
        m.lines.push_back(o);
      }
      return m;
    }
    o.n = v.type.shape == TypeShape::Vector ? v.type.columns : 1;
    if (o.n == 1) o.comp[1] = o.comp[2] = o.comp[3] = 0;
    return VecOf(o);
  }

  Value Lookup(const std::string& name, SourcePos pos) {
    if (Value* local = FindLocal(name)) return *local;
    for (size_t i = 0; i < m_file.variables.size(); ++i)
      if (m_file.variables[i].name == name) return Global(int(i), pos);
    Fail(pos, 3004, "undeclared identifier '" + name + "'");
  }

  // ---- conversions --------------------------------------------------------------------

  Operand Vector(const Value& v, SourcePos pos) {
    if (v.kind != Value::Vec) Fail(pos, 3017, "a scalar or vector is needed here");
    return v.op;
  }

  Value Convert(const Value& v, const HlslType& type, SourcePos pos) {
    if (type.shape == TypeShape::Struct) {
      if (v.kind != Value::Struct || v.structName != type.structName) Fail(pos, 3017, "cannot convert to struct " + type.structName);
      return v;
    }
    if (type.shape == TypeShape::Matrix) {
      if (v.kind != Value::Mat) Fail(pos, 3017, "cannot convert a non-matrix to a matrix");
      if (v.rows < type.rows || v.cols < type.columns) Fail(pos, 3017, "cannot convert to a larger matrix");
      if (v.rows == type.rows && v.cols == type.columns) return v;
      Value m = v;
      m.rows = type.rows;
      m.cols = type.columns;
      int lines = m.columns ? m.cols : m.rows;
      int comps = m.columns ? m.rows : m.cols;
      m.lines.resize(size_t(lines));
      for (Operand& o : m.lines) o.n = comps;
      return m;
    }
    if (type.shape == TypeShape::Object) Fail(pos, 3017, "cannot convert to an object type");
    int n = type.shape == TypeShape::Vector ? type.columns : 1;
    Operand o = Vector(v, pos);
    if (o.n == n) return VecOf(o);
    if (o.n == 1) {
      Operand r = o;
      r.n = n;
      return VecOf(r);
    }
    if (o.n > n) {
      if (n > 1) Warn(pos, 3206, "implicit truncation of vector type");
      o.n = n;
      return VecOf(o);
    }
    Fail(pos, 3017, "cannot implicitly convert float" + std::to_string(o.n) + " to float" + std::to_string(n));
  }

  // Brings two operands to a common width, warning about truncation.
  void Balance(Operand* a, Operand* b, SourcePos pos) {
    if (a->n == b->n) return;
    if (a->n == 1) a->n = b->n;
    else if (b->n == 1) b->n = a->n;
    else {
      Warn(pos, 3206, "implicit truncation of vector type");
      a->n = b->n = std::min(a->n, b->n);
    }
  }

  // ---- expressions --------------------------------------------------------------------

  Value Expression(const Expr& e) {
    const SourcePos saved = m_pos;
    m_pos = e.pos;
    Value v = ExpressionAt(e);
    m_pos = saved;
    return v;
  }
  Value ExpressionAt(const Expr& e);

  Operand Dot(Operand a, Operand b, SourcePos pos) {
    Balance(&a, &b, pos);
    if (a.n == 3) return Gen("dp3", 1, {a, b});
    if (a.n == 4) return Gen("dp4", 1, {a, b});
    Operand m = Gen("mul", a.n, {a, b});
    if (a.n == 1) return m;
    return Gen("add", 1, {Comp(m, 0), Comp(m, 1)});
  }

  Operand Compare(Op op, Operand a, Operand b, SourcePos pos) {
    Balance(&a, &b, pos);
    int n = a.n;
    Operand one = Scalar(1.0f), zero = Scalar(0.0f);
    one.n = zero.n = n;
    auto ge = [&](const Operand& x, const Operand& y) {  // x >= y
      if (VS()) return Gen("sge", n, {x, y});
      Operand d = Gen("add", n, {x, Neg(y)});
      Operand m = Gen("cmp", n, {d, one, zero});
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
      case Op::Equal: return Gen("mul", n, {ge(a, b), ge(b, a)});
      case Op::NotEqual: {
        Operand eq = Gen("mul", n, {ge(a, b), ge(b, a)});
        return Gen("add", n, {one, Neg(eq)});
      }
      default: Fail(pos, 3001, "unsupported comparison");
    }
  }

  Value Binary(const Expr& e) {
    const Op op = e.op;
    if (op == Op::Comma) {
      Expression(*e.operands[0]);
      return Expression(*e.operands[1]);
    }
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
          for (int i = 0; i < a.n; ++i) finite = finite && std::isfinite(r[size_t(i)] = std::fmod(x[i], y[i]));
          if (finite) return VecOf(Literal(r));
        }
        Operand q = Gen("mul", a.n, {a, PerComponent("rcp", b)});
        Operand f = Gen("add", a.n, {q, Neg(Gen("frc", a.n, {q}))});
        return VecOf(Gen("mad", a.n, {Neg(b), f, a}));
      }
      case Op::LogicalAnd: Balance(&a, &b, e.pos); return VecOf(Gen("mul", a.n, {a, b}));
      case Op::LogicalOr: Balance(&a, &b, e.pos); return VecOf(Gen("max", a.n, {a, b}));
      default: Fail(e.pos, 3001, "unsupported operator");
    }
  }

  Value Select(const Operand& c, Value x, Value y, SourcePos pos) {
    if (x.kind == Value::Struct || y.kind == Value::Struct || x.kind == Value::Mat || y.kind == Value::Mat)
      Fail(pos, 3001, "?: selects only scalars and vectors");
    Operand a = Vector(x, pos), b = Vector(y, pos), m = c;
    Balance(&a, &b, pos);
    if (m.n != 1 && m.n != a.n) Balance(&m, &a, pos), Balance(&a, &b, pos);
    // A mask that a pixel shader computed with cmp from a difference: one cmp selects.
    auto mask = m.type == kVTemp ? m_masks.find(m.index) : m_masks.end();
    if (mask != m_masks.end() && !m.neg && (m.n == 1 || m.n == a.n)) {
      Operand diff = mask->second.first;
      bool identity = true;
      for (int i = 0; i < m.n; ++i) identity = identity && m.comp[i] == i;
      if (identity || m.n == 1) {
        if (m.n == 1) diff = Comp(diff, m.comp[0]), diff.n = a.n;
        return VecOf(mask->second.second ? Gen("cmp", a.n, {diff, a, b}) : Gen("cmp", a.n, {diff, b, a}));
      }
    }
    Operand d = Gen("add", a.n, {a, Neg(b)});
    return VecOf(Gen("mad", a.n, {m, d, b}));
  }

  Operand Saturate(const Operand& a) {
    if (!VS()) {
      Operand t = NewTemp(a.n);
      Emit("mov", t, MaskOf(a.n), {a}, true);
      return t;
    }
    Operand zero = Scalar(0.0f), one = Scalar(1.0f);
    Operand t = Gen("max", a.n, {a, zero});
    return Gen("min", a.n, {t, one});
  }

  Value Mul(const Value& x, const Value& y, SourcePos pos) {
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
    if ((x.kind == Value::Vec && x.op.n == 1 && y.kind == Value::Mat) ||
        (y.kind == Value::Vec && y.op.n == 1 && x.kind == Value::Mat))
      return MatrixBinary(Op::Mul, x, y, pos);
    if (x.kind == Value::Vec && y.kind == Value::Mat) return VecOf(VecTimesMat(x.op, y, pos, false));
    if (x.kind == Value::Mat && y.kind == Value::Vec) return VecOf(VecTimesMat(y.op, x, pos, true));
    Fail(pos, 3017, "mul needs numeric arguments");
  }

  // v * M, or M * v when `transposed`.
  Operand VecTimesMat(Operand v, const Value& m, SourcePos pos, bool transposed) {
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

  Value Sample(const Expr& e, const Value& sampler, const Operand& coord, bool projected) {
    if (VS()) Fail(e.pos, 3001, e.name + " is available only in pixel shaders");
    if (sampler.kind != Value::Sampler) Fail(e.pos, 3017, e.name + " needs a sampler");
    if (PS1()) return SamplePs1(e, sampler, coord, projected);
    int index = -1;
    for (size_t i = 0; i < m_program.samplers.size(); ++i)
      if (m_program.samplers[i] == sampler.variable) index = int(i);
    if (index < 0) {
      index = int(m_program.samplers.size());
      if (index >= 16) Fail(e.pos, 4500, "too many samplers");
      m_program.samplers.push_back(sampler.variable);
      m_program.samplerCube.push_back(sampler.cube || e.name == "texCUBE");
    }
    Operand c = coord;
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
    Emit(projected ? "texldp" : "texld", t, 0xF, {c, s});
    return VecOf(t);
  }

  // ps 1.x samples stage n at texture coordinate set n: the coordinate must be that input
  // as it arrives, and the sampler takes the stage of its coordinate.
  Value SamplePs1(const Expr& e, const Value& sampler, const Operand& coord, bool projected) {
    bool plain = coord.type == kShaderRegTexture && !coord.neg && coord.n >= 2;
    for (int i = 0; i < coord.n && plain; ++i) plain = coord.comp[i] == i;
    if (!plain)
      Fail(e.pos, 3001, e.name + " in ps_1_x needs an unmodified TEXCOORDn input as its coordinate "
                        "(dependent reads are not supported)");
    if (projected) Fail(e.pos, 3001, "tex2Dproj is not supported in ps_1_x");
    const int stage = coord.index;
    if (m_program.samplers.size() <= size_t(stage)) {
      m_program.samplers.resize(size_t(stage) + 1, -1);
      m_program.samplerCube.resize(size_t(stage) + 1, false);
    }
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

  std::vector<Value> Args(const Expr& e, size_t count) {
    if (e.operands.size() != count)
      Fail(e.pos, 3013, e.name + " takes " + std::to_string(count) + " arguments");
    std::vector<Value> v;
    for (const ExprPtr& a : e.operands) v.push_back(Expression(*a));
    return v;
  }

  Value Intrinsic(const Expr& e, bool* found);

  // discard and clip: a 0/1 kill flag, merged like a variable by if/else, and one texkill
  // at the end of the shader (ps_2_0 only).
  void Kill(const Operand& flag, SourcePos pos) {
    if (m_program.target != ShaderTarget::PS20) Fail(pos, 3001, "discard and clip are supported in ps_2_0 only");
    m_kill = Gen("max", 1, {m_kill, Comp(flag, 0)});
  }
  void EmitKill(SourcePos pos) {
    float v[4];
    if (LiteralValues(m_kill, v) && v[0] == 0.0f) return;
    m_pos = pos;
    Operand t = NewTemp(4);
    Emit("mov", t, 0xF, {Neg(Comp(m_kill, 0))});
    Emit("texkill", t, 0xF, {});
  }

  // sin (or cos) of every component: the angle reduced to [-pi, pi) and a polynomial of
  // degree 13 (error below 3e-5).
  Operand Sine(const Operand& x, bool cosine) {
    const float kInvTwoPi = 0.159154943f, kTwoPi = 6.28318531f;
    Operand u = Gen("mad", x.n, {x, Scalar(kInvTwoPi), Scalar(cosine ? 0.75f : 0.5f)});
    Operand f = Gen("add", x.n, {Gen("frc", x.n, {u}), Scalar(-0.5f)});
    Operand y = Gen("mul", x.n, {f, Scalar(kTwoPi)});
    Operand y2 = Gen("mul", x.n, {y, y});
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
  Operand Condition(const Expr& ce);
  void If(const Stmt& s);
  void Loop(const Stmt& s);
  void Body(const std::vector<StmtPtr>& body);
  Value Merge(const Operand& mask, const Value& a, const Value& b, SourcePos pos);
  bool ConstantTruth(const Operand& m, bool* truth) {
    float v[4];
    if (!LiteralValues(m, v)) return false;
    *truth = v[0] != 0.0f;
    return true;
  }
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
  std::map<int, Operand> m_ps1Samples;
  std::map<int, std::pair<Operand, bool>> m_masks;  // pixel cmp masks: difference, true for >=  // ps 1.x: stage -> its sample
  bool m_wroteOutput = false;
};

bool SameOperand(const Operand& a, const Operand& b);

}  // namespace hlsl
}  // namespace effect
}  // namespace d3dx9
}  // namespace platform
