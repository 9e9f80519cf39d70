// Front half of the HLSL compiler, values: virtual temporaries, literals and constant
// folding, storage of declared types, variable lookup and the implicit conversions.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/d3dx9/effect/HlslCompilerFront.h"

namespace platform {
namespace d3dx9 {
namespace effect {
namespace hlsl {

// Supplies the operands and values that shader code generation works with, and folds arithmetic on
// literals so that it costs no instruction. Gen and PerComponent first try to compute a result
// from literal operands; failing that, they take a new temporary and emit instructions for it.
// Names resolve through Lookup, which tries the local scopes and then Global, and Convert and
// Balance fit the resulting widths together. The literal pool, the code list and the temporary
// counter in m_program are shared state, and an error reported through Fail leaves by exception.
bool SwizzleChars(const std::string& name, int n, BYTE* comp, int* count) {
  if (name.empty() || name.size() > 4) return false;
  static const char* kSets[2] = {"xyzw", "rgba"};
  for (const char* set : kSets) {
    bool ok = true;
    for (size_t i = 0; i < name.size() && ok; ++i) {
      const char* p = std::strchr(set, name[i]);
      // strchr also finds the terminating zero, so a zero character must be refused separately.
      // The position test keeps the swizzle inside an n-component operand: with n = 2, "z" gives
      // position 2 and fails.
      if (!p || *p == 0 || p - set >= n) ok = false;
      else comp[i] = BYTE(p - set);
    }
    // All letters must come from one set, so "xg" matches neither. The count is written only on
    // success, while comp may hold partial results after a failure.
    if (ok) {
      *count = int(name.size());
      return true;
    }
  }
  return false;
}

Compiler::Compiler(const EffectFile& file, ShaderTarget target, std::vector<Diagnostic>* diagnostics,
                   const std::vector<const Expr*>& uniformArguments)
    : m_file(file), m_diagnostics(diagnostics), m_uniformArguments(uniformArguments) {
  m_program.target = target;
  m_program.paramUsed.assign(file.variables.size(), false);
  m_kill = Scalar(0.0f);
}

// Records the error and then throws, so control never comes back. Callers rely on this: FindStruct
// and Lookup end with a call to Fail and no return value.
void Compiler::Fail(SourcePos pos, int code, const std::string& message) {
  m_diagnostics->push_back(MakeDiagnostic(m_file, Severity::Error, code, pos, message));
  throw CompileError();
}

void Compiler::Warn(SourcePos pos, int code, const std::string& message) {
  m_diagnostics->push_back(MakeDiagnostic(m_file, Severity::Warning, code, pos, message));
}

// Each call uses up a fresh index, so a new temporary never aliases an earlier one.
Operand Compiler::NewTemp(int n) {
  Operand o;
  o.type = kVTemp;
  o.index = m_program.vtemps++;
  o.n = n;
  return Replicated(o);
}

// Finds or adds a constant in the pool, a flat float array in which four consecutive entries form
// one register. The bytes are compared, not the values, so 0.0 and -0.0 stay separate entries.
Operand Compiler::Literal(const std::vector<float>& values) {
  std::vector<float>& lit = m_program.literals;
  if (values.size() > 1) {
    // A vector must start at a register boundary, but only its own components are compared. {1, 2}
    // can therefore share the register that already holds {1, 2, 3, 4}.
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
    // A scalar may sit in any slot, including the zero padding of a shorter vector. Slot 6 becomes
    // register 1 with component 2 repeated in all four swizzle places.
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
  // Padding to four floats keeps the pool size a multiple of four, which the index / 4 arithmetic
  // above depends on.
  for (int i = 0; i < 4; ++i) lit.push_back(i < o.n ? values[size_t(i)] : 0.0f);
  return Replicated(o);
}

Operand Compiler::Comp(const Operand& o, int i) const {
  Operand r = o;
  // Clamping to the last component lets a scalar stand in for a vector: component 3 of a
  // one-component operand is its component 0.
  BYTE c = o.comp[std::min(i, o.n - 1)];
  r.comp[0] = r.comp[1] = r.comp[2] = r.comp[3] = c;
  r.n = 1;
  return r;
}

// Appends one instruction, stamped with the current m_pos as its source position.
void Compiler::Emit(const char* mn, const Operand& dst, BYTE mask, std::initializer_list<Operand> src, bool sat) {
  VInstr ins;
  ins.mnemonic = mn;
  ins.dst = dst;
  ins.mask = mask;
  ins.saturate = sat;
  for (const Operand& s : src) ins.src[ins.srcCount++] = s;
  ins.pos = m_pos;
  m_program.code.push_back(ins);
}

// Reads all four components through the swizzle and applies the sign, even those beyond o.n.
// Returns false for anything but a literal, which is how callers detect a value unknown at compile
// time.
bool Compiler::LiteralValues(const Operand& o, float v[4]) const {
  if (o.type != kVLiteral) return false;
  for (int i = 0; i < 4; ++i) {
    v[i] = m_program.literals[size_t(o.index) * 4 + o.comp[i]];
    if (o.neg) v[i] = -v[i];
  }
  return true;
}

// Evaluates a one-operand instruction. rsq and log work on the absolute value, so rsq of -4 gives
// 0.5. An infinite or NaN result, such as rcp of 0, returns false and the operation is left to be
// emitted; *r may have been overwritten by then.
bool Compiler::FoldScalar(const char* mn, float x, float* r) {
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

// Computes an n-component result when every source is a literal, and otherwise returns false
// without touching *out. The local array has room for three sources at most.
bool Compiler::Fold(const char* mn, int n, std::initializer_list<Operand> src, Operand* out) {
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
      // A dot product reads its 3 or 4 components whatever n is, and each result component
      // receives the same sum.
      float d = 0;
      for (int j = 0; j < (is("dp3") ? 3 : 4); ++j) d += v[0][j] * v[1][j];
      r[size_t(i)] = d;
    } else if (k != 1 || !FoldScalar(mn, a, &r[size_t(i)])) {
      return false;
    }
    // A single component that overflows abandons the whole fold, so no infinity or NaN enters the
    // literal pool from here.
    if (!std::isfinite(r[size_t(i)])) return false;
  }
  *out = Literal(r);
  return true;
}

Operand Compiler::Gen(const char* mn, int n, std::initializer_list<Operand> src) {
  Operand folded;
  if (Fold(mn, n, src, &folded)) return folded;
  Operand t = NewTemp(n);
  Emit(mn, t, MaskOf(n), src);
  return t;
}

// Handles instructions that produce one component at a time by emitting one per component, each
// writing its own mask bit. Folding is all or nothing: rcp of {2, 4} becomes the literal {0.5,
// 0.25}, but rcp of {2, 0} emits two instructions.
Operand Compiler::PerComponent(const char* mn, const Operand& a) {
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

// Builds the zero value of a declared type, recursing through struct members in declaration order.
// Matrices built here are stored by rows, unlike parameter matrices, which are stored by columns
// unless declared row-major.
Value Compiler::Storage(const HlslType& type, SourcePos pos) {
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

int Compiler::TexCoordLimit() const {
  return m_program.target == ShaderTarget::PS20 ? 8 : m_program.target == ShaderTarget::PS14 ? 6 : 4;
}

const StructDecl* Compiler::FindStruct(const std::string& name, SourcePos pos) {
  for (const StructDecl& s : m_file.structs)
    if (s.name == name) return &s;
  Fail(pos, 3004, "undeclared struct '" + name + "'");
}

// Searches from the innermost scope outwards, so inner declarations hide outer ones. A barrier
// scope is itself searched, but nothing outside it is. The pointer refers to the stored variable,
// so writing through it changes that variable.
Value* Compiler::FindLocal(const std::string& name) {
  for (auto it = m_scopes.rbegin(); it != m_scopes.rend(); ++it) {
    auto f = it->vars.find(name);
    if (f != it->vars.end()) return &f->second;
    if (it->barrier) break;
  }
  return nullptr;
}

Value Compiler::Global(int index, SourcePos pos) {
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
  // A constant without an initialiser reads as zero rather than as a parameter register.
  if (constant && !v.initializer) return Storage(v.type, v.pos);
  if (constant && v.initializer) {
    // Bounds the recursion through Initial: eight nested levels pass and the ninth is an error.
    if (++m_globalDepth > 8) Fail(pos, 3005, "static initialisers nested too deep");
    Value r = Initial(*v.initializer, v.type, pos);
    --m_globalDepth;
    return r;
  }
  if (!v.arraySizes.empty()) Fail(pos, 3001, "array parameters cannot be read by shaders");
  if (v.type.shape == TypeShape::Object || v.type.shape == TypeShape::Struct || RegistersOf(v) == 0)
    Fail(pos, 3001, "parameter '" + v.name + "' cannot be read by a shader");
  // Reached only for parameters read from a register. Samplers and values taken from initialisers
  // return earlier and leave this flag alone.
  m_program.paramUsed[size_t(index)] = true;
  Operand o;
  o.type = kVParam;
  o.index = index;
  if (v.type.shape == TypeShape::Matrix) {
    Value m = ParamMatrix(v);
    // One operand is made per stored line, with offset counting registers from the start of the
    // parameter. A 4x3 matrix held by columns gives 3 lines of 4 components; row-major gives 4
    // lines of 3.
    int lines = m.columns ? m.cols : m.rows;
    for (int i = 0; i < lines; ++i) {
      o.offset = i;
      o.n = m.columns ? m.rows : m.cols;
      m.lines.push_back(o);
    }
    return m;
  }
  o.n = v.type.shape == TypeShape::Vector ? v.type.columns : 1;
  // A scalar must repeat its component in every swizzle place, because Convert and Balance widen
  // it by raising n alone.
  if (o.n == 1) o.comp[1] = o.comp[2] = o.comp[3] = 0;
  return VecOf(o);
}

// Sets only the shape and the storage order; Global fills in the lines.
Value Compiler::ParamMatrix(const VariableDecl& v) {
  Value m;
  m.kind = Value::Mat;
  m.rows = v.type.rows;
  m.cols = v.type.columns;
  m.columns = !(v.qualifiers & kQualRowMajor);
  return m;
}

// Returns a copy, and a local hides a global of the same name.
Value Compiler::Lookup(const std::string& name, SourcePos pos) {
  if (Value* local = FindLocal(name)) return *local;
  for (size_t i = 0; i < m_file.variables.size(); ++i)
    if (m_file.variables[i].name == name) return Global(int(i), pos);
  Fail(pos, 3004, "undeclared identifier '" + name + "'");
}

Operand Compiler::Vector(const Value& v, SourcePos pos) {
  if (v.kind != Value::Vec) Fail(pos, 3017, "a scalar or vector is needed here");
  return v.op;
}

Value Compiler::Convert(const Value& v, const HlslType& type, SourcePos pos) {
  if (type.shape == TypeShape::Struct) {
    if (v.kind != Value::Struct || v.structName != type.structName) Fail(pos, 3017, "cannot convert to struct " + type.structName);
    return v;
  }
  if (type.shape == TypeShape::Matrix) {
    if (v.kind != Value::Mat) Fail(pos, 3017, "cannot convert a non-matrix to a matrix");
    if (v.rows < type.rows || v.cols < type.columns) Fail(pos, 3017, "cannot convert to a larger matrix");
    if (v.rows == type.rows && v.cols == type.columns) return v;
    // Shrinking keeps the upper left part by dropping trailing lines and shortening the others. A
    // 4x4 converted to 3x3 keeps 3 lines of 3 components, with no warning.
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
    // Narrowing to a scalar is silent; float4 to float3 warns. Widening works only from a scalar,
    // so float2 to float3 falls through to the error.
    if (n > 1) Warn(pos, 3206, "implicit truncation of vector type");
    o.n = n;
    return VecOf(o);
  }
  Fail(pos, 3017, "cannot implicitly convert float" + std::to_string(o.n) + " to float" + std::to_string(n));
}

// Gives both operands one width, changing them in place: a scalar is spread to the other's width,
// and otherwise the longer is cut with a warning.
void Compiler::Balance(Operand* a, Operand* b, SourcePos pos) {
  if (a->n == b->n) return;
  if (a->n == 1) a->n = b->n;
  else if (b->n == 1) b->n = a->n;
  else {
    Warn(pos, 3206, "implicit truncation of vector type");
    a->n = b->n = std::min(a->n, b->n);
  }
}

// The return value says whether the condition is known at compile time; *truth is set only then,
// from the first component.
bool Compiler::ConstantTruth(const Operand& m, bool* truth) {
  float v[4];
  if (!LiteralValues(m, v)) return false;
  *truth = v[0] != 0.0f;
  return true;
}

}  // namespace hlsl
}  // namespace effect
}  // namespace d3dx9
}  // namespace platform
