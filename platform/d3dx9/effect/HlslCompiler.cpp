// Front half of the HLSL compiler: walks a function's statements, inlining calls, and emits
// virtual instructions over immutable values (see HlslCompilerInternal.h).
#include "platform/d3dx9/effect/HlslCompiler.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>

#include "platform/d3dx9/effect/HlslCompilerInternal.h"

namespace platform {
namespace d3dx9 {
namespace effect {

using namespace hlsl;
using d3d9::kShaderRegInput;
using d3d9::kShaderRegTexture;

bool ParseShaderTarget(const std::string& profile, ShaderTarget* target) {
  std::string p;
  for (char c : profile) p += char(std::tolower(static_cast<unsigned char>(c)));
  if (p == "vs_1_1") *target = ShaderTarget::VS11;
  else if (p == "ps_2_0") *target = ShaderTarget::PS20;
  else if (p == "tx_1_0") *target = ShaderTarget::TX10;
  else if (p == "ps_1_1") *target = ShaderTarget::PS11;
  else if (p == "ps_1_2") *target = ShaderTarget::PS12;
  else if (p == "ps_1_3") *target = ShaderTarget::PS13;
  else if (p == "ps_1_4") *target = ShaderTarget::PS14;
  else return false;
  return true;
}

unsigned RegistersOf(const VariableDecl& v) {
  unsigned per = 0;
  switch (v.type.shape) {
    case TypeShape::Scalar:
    case TypeShape::Vector: per = 1; break;
    case TypeShape::Matrix:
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
  return count > 256 ? 0 : per * count;
}

namespace hlsl {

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

namespace {

constexpr int kMaxInlineDepth = 16;
constexpr size_t kMaxInstructions = 4096;
constexpr int kMaxLoopIterations = 256;

bool SwizzleChars(const std::string& name, int n, BYTE* comp, int* count) {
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
  std::map<int, Operand> m_ps1Samples;
  std::map<int, std::pair<Operand, bool>> m_masks;  // pixel cmp masks: difference, true for >=  // ps 1.x: stage -> its sample
  bool m_wroteOutput = false;
};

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
        one.n = a.n;
        Value next = VecOf(Gen("add", a.n, {a, one}));
        Assign(*e.operands[0], next, e.pos);
        return e.op == Op::PostIncrement || e.op == Op::PostDecrement ? v : next;
      }
      if (e.op == Op::Negate) {
        if (v.kind == Value::Mat) {
          for (Operand& o : v.lines) o.neg = !o.neg;
          return v;
        }
        return VecOf(Neg(Vector(v, e.pos)));
      }
      if (e.op == Op::Not) {
        Operand a = Vector(v, e.pos);
        Operand zero = Scalar(0.0f);
        zero.n = a.n;
        return VecOf(Compare(Op::Equal, a, zero, e.pos));
      }
      Fail(e.pos, 3001, "unsupported unary operator");
    }
    case ExprKind::Binary: return Binary(e);
    case ExprKind::Assign: {
      Value v = Expression(*e.operands[1]);
      if (e.op != Op::Assign) {
        Value old = Expression(*e.operands[0]);
        Operand a = Vector(old, e.pos), b = Vector(v, e.pos);
        Operand wide = b;
        if (wide.n == 1) wide.n = a.n;
        if (wide.n != a.n) Fail(e.pos, 3017, "operands of a compound assignment differ in size");
        switch (e.op) {
          case Op::AddAssign: v = VecOf(Gen("add", a.n, {a, wide})); break;
          case Op::SubAssign: v = VecOf(Gen("add", a.n, {a, Neg(wide)})); break;
          case Op::MulAssign: v = VecOf(Gen("mul", a.n, {a, wide})); break;
          case Op::DivAssign: v = VecOf(Gen("mul", a.n, {a, PerComponent("rcp", wide)})); break;
          default: Fail(e.pos, 3001, "unsupported assignment operator");
        }
      }
      Assign(*e.operands[0], v, e.pos);
      return Expression(*e.operands[0]);
    }
    case ExprKind::Ternary: {
      Operand m = Condition(*e.operands[0]);
      return Select(m, Expression(*e.operands[1]), Expression(*e.operands[2]), e.pos);
    }
    case ExprKind::Call: {
      bool found = false;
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
    Operand d = Dot(v, v, e.pos);
    Operand r = Gen("rsq", 1, {d});
    return VecOf(Gen("mul", v.n, {v, r}));
  }
  if (n == "length") {
    Operand v = vec(Args(e, 1)[0]);
    Operand d = Dot(v, v, e.pos);
    return VecOf(Gen("rcp", 1, {Gen("rsq", 1, {d})}));
  }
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
    return VecOf(Gen("max", v.n, {v, Neg(v)}));
  }
  if (n == "min" || n == "max") {
    std::vector<Value> a = Args(e, 2);
    Operand x = vec(a[0]), y = vec(a[1]);
    Balance(&x, &y, e.pos);
    return VecOf(Gen(n == "min" ? "min" : "max", x.n, {x, y}));
  }
  if (n == "clamp") {
    std::vector<Value> a = Args(e, 3);
    Operand x = vec(a[0]), lo = vec(a[1]), hi = vec(a[2]);
    Balance(&x, &lo, e.pos);
    Operand t = Gen("max", x.n, {x, lo});
    Balance(&t, &hi, e.pos);
    return VecOf(Gen("min", t.n, {t, hi}));
  }
  if (n == "lerp") {
    std::vector<Value> a = Args(e, 3);
    Operand x = vec(a[0]), y = vec(a[1]), t = vec(a[2]);
    Balance(&x, &y, e.pos);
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
    Operand t = Gen("mul", 3, {sw(x, 1, 2, 0), sw(y, 2, 0, 1)});
    return VecOf(Gen("mad", 3, {Neg(sw(x, 2, 0, 1)), sw(y, 1, 2, 0), t}));
  }
  if (n == "exp" || n == "log") {
    Operand v = vec(Args(e, 1)[0]);
    if (n == "exp") return VecOf(PerComponent("exp", Gen("mul", v.n, {v, Scalar(1.44269504f)})));
    return VecOf(Gen("mul", v.n, {PerComponent("log", v), Scalar(0.693147181f)}));
  }
  if (n == "floor" || n == "ceil") {
    Operand v = vec(Args(e, 1)[0]);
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
    return VecOf(Compare(Op::GreaterEqual, vec(a[1]), vec(a[0]), e.pos));
  }
  if (n == "smoothstep") {
    std::vector<Value> a = Args(e, 3);
    Operand lo = vec(a[0]), hi = vec(a[1]), x = vec(a[2]);
    Balance(&x, &lo, e.pos);
    Balance(&x, &hi, e.pos);
    Balance(&lo, &hi, e.pos);
    Operand range = Gen("add", x.n, {hi, Neg(lo)});
    Operand t = Saturate(Gen("mul", x.n, {Gen("add", x.n, {x, Neg(lo)}), PerComponent("rcp", range)}));
    Operand k = Gen("mad", x.n, {t, Scalar(-2.0f), Scalar(3.0f)});
    return VecOf(Gen("mul", x.n, {Gen("mul", x.n, {t, t}), k}));
  }
  if (n == "sin" || n == "cos") {
    Operand v = vec(Args(e, 1)[0]);
    return VecOf(Sine(v, n == "cos"));
  }
  if (n == "transpose") {
    Value m = Args(e, 1)[0];
    if (m.kind != Value::Mat) Fail(e.pos, 3017, "transpose needs a matrix");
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
    if ((p.qualifiers & kQualOut) && !(p.qualifiers & kQualInOut)) args.push_back(Storage(p.type, p.pos));
    else args.push_back(Convert(Expression(*e.operands[i]), p.type, e.operands[i]->pos));
  }
  std::vector<Value> outs;
  Value r = Inline(*f, args, &outs, e.pos);
  size_t k = 0;
  for (size_t i = 0; i < f->parameters.size(); ++i)
    if (f->parameters[i].qualifiers & (kQualOut | kQualInOut)) Assign(*e.operands[i], outs[k++], e.pos);
  return r;
}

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
      std::vector<Operand> row(comps.begin() + r * type.columns, comps.begin() + (r + 1) * type.columns);
      m.lines.push_back(Gather(row, type.columns, e.pos).op);
    }
    return m;
  }
  int n = type.shape == TypeShape::Vector ? type.columns : 1;
  if (parts.size() == 1 && parts[0].n == 1) {
    Operand r = parts[0];
    r.n = n;
    return VecOf(r);
  }
  return Gather(parts, n, e.pos);
}

// Element-wise arithmetic of matrices (and of a matrix and a scalar).
Value Compiler::MatrixBinary(Op op, const Value& a, const Value& b, SourcePos pos) {
  if (op != Op::Add && op != Op::Sub && op != Op::Mul && op != Op::Div)
    Fail(pos, 3001, "unsupported operator on matrices");
  const Value& m = a.kind == Value::Mat ? a : b;
  Value r = RowsOf(m, pos);
  Value other;
  if (a.kind == Value::Mat && b.kind == Value::Mat) {
    if (a.rows != b.rows || a.cols != b.cols) Fail(pos, 3017, "the matrices differ in size");
    r = RowsOf(a, pos);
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
  m_program.paramUsed[size_t(variable)] = true;
  const int per = int(RegistersOf(v)) / count;
  Operand o;
  o.type = kVParam;
  o.index = variable;
  if (v.type.shape == TypeShape::Matrix) {
    Value m;
    m.kind = Value::Mat;
    m.rows = v.type.rows;
    m.cols = v.type.columns;
    m.columns = !(v.qualifiers & kQualRowMajor);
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
    if (literal) values.insert(values.end(), v, v + p.n);
  }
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
    for (int j = 0; j < m.cols; ++j) parts.push_back(Comp(m.lines[size_t(j)], i));
    Operand t = NewTemp(m.cols);
    bool literal = true;
    std::vector<float> values;
    for (const Operand& p : parts) {
      float v[4];
      literal = literal && LiteralValues(p, v);
      if (literal) values.push_back(v[0]);
    }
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
    for (int j = 0; j < base.cols; ++j) Emit("mov", t, BYTE(1 << j), {Comp(base.lines[size_t(j)], i)});
    return VecOf(t);
  }
  if (base.kind == Value::Vec) {
    if (i < 0 || i >= base.op.n) Fail(e.pos, 3504, "vector index out of range");
    return VecOf(Comp(base.op, i));
  }
  Fail(e.pos, 3001, "indexing is supported on vectors and matrices only");
}

void Compiler::Assign(const Expr& target, const Value& value, SourcePos pos) {
  // Finds the variable and the path of members below it; swizzles apply at the end.
  std::vector<const Expr*> path;
  const Expr* t = &target;
  int element = -1;  // v[i] = ...: a vector component or a matrix row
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
  for (; k < path.size() && cur->kind == Value::Struct; ++k) {
    Value* next = nullptr;
    for (auto& m : cur->members)
      if (m.first == path[k]->name) next = &m.second;
    if (!next) Fail(path[k]->pos, 3018, "no member '" + path[k]->name + "'");
    cur = next;
  }
  if (k == path.size() && element >= 0) {
    if (cur->kind == Value::Mat) {
      Value rows = RowsOf(*cur, pos);
      if (element >= rows.rows) Fail(pos, 3504, "matrix row index out of range");
      rows.lines[size_t(element)] =
          Convert(value, HlslType{BaseType::Float, TypeShape::Vector, 1, rows.cols, "", pos}, pos).op;
      *cur = rows;
      return;
    }
    if (cur->kind != Value::Vec || element >= cur->op.n) Fail(pos, 3504, "index out of range in an assignment");
    Operand fresh = NewTemp(cur->op.n);
    Emit("mov", fresh, MaskOf(cur->op.n), {cur->op});
    Operand src = Vector(value, pos);
    Operand sw = Comp(src, 0);
    sw.n = 4;
    Emit("mov", fresh, BYTE(1 << element), {sw});
    cur->op = fresh;
    return;
  }
  if (element >= 0) Fail(pos, 3025, "unsupported assignment target");
  if (k == path.size()) {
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
    if (mask & (1 << comp[i])) Fail(pos, 3025, "a component is written twice");
    mask |= BYTE(1 << comp[i]);
  }
  Operand src = Vector(value, pos);
  if (src.n != 1 && src.n < count) Fail(pos, 3017, "the value is smaller than the write mask");
  if (src.n > count) Warn(pos, 3206, "implicit truncation of vector type");
  Operand fresh = NewTemp(cur->op.n);
  Emit("mov", fresh, MaskOf(cur->op.n), {cur->op});
  Operand s = src;
  for (int i = 0; i < count; ++i) s.comp[comp[i]] = src.comp[std::min(i, src.n - 1)];
  s.n = 4;
  Emit("mov", fresh, mask, {s});
  cur->op = fresh;
}

void Compiler::Declare(const VariableDecl& d) {
  if (!d.arraySizes.empty()) Fail(d.pos, 3001, "local arrays are not supported");
  if (d.type.shape == TypeShape::Object) Fail(d.pos, 3001, "local objects are not supported");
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
      Fail(s.pos, 3001, "discard is not supported in shaders of this compiler");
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
  const std::vector<Frame> before = m_scopes;
  const Value returnBefore = m_returns.back();
  Statement(*s.then);
  const bool thenReturned = m_returned.back();
  const Value thenReturn = m_returns.back();
  const bool thenJumped = m_breaking || m_continuing;
  std::vector<Frame> thenScopes = m_scopes;
  m_scopes = before;
  m_returned.back() = false;
  m_returns.back() = returnBefore;
  if (s.otherwise) Statement(*s.otherwise);
  if (thenJumped || m_breaking || m_continuing)
    Fail(s.pos, 3001, "break and continue are supported only under conditions that are compile-time constants");
  if (thenReturned != m_returned.back())
    Fail(s.pos, 3001, "a return under a condition needs a return in the other branch too "
                      "(or a condition that is a compile-time constant)");
  if (thenReturned) m_returns.back() = Merge(mask, thenReturn, m_returns.back(), s.pos);
  // Only variables visible before the statement survive it.
  for (size_t k = 0; k < before.size(); ++k)
    for (auto& var : m_scopes[k].vars) {
      auto other = thenScopes[k].vars.find(var.first);
      if (other != thenScopes[k].vars.end()) var.second = Merge(mask, other->second, var.second, s.pos);
    }
}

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
      if (a.variable != b.variable) Fail(pos, 3001, "a sampler chosen at run time is not supported");
      return a;
    default: return a;
  }
}

// Loops are unrolled: the condition must fold to a constant on every iteration.
void Compiler::Loop(const Stmt& s) {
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
    if (iteration >= kMaxLoopIterations)
      Fail(s.pos, 3511, "the loop does not end within " + std::to_string(kMaxLoopIterations) + " iterations");
    if (s.then) Statement(*s.then);
    m_continuing = false;
    if (m_breaking || m_returned.back()) break;
    if (s.step) Expression(*s.step);
  }
  m_breaking = false;
  --m_loops;
  m_scopes.pop_back();
}

}  // namespace
}  // namespace hlsl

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
