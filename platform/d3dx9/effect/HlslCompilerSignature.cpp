// Front half of the HLSL compiler, the entry function: its uniform arguments, its inputs by
// semantic (registers per target) and its outputs, then the hand-over to the back end.
#include <cctype>
#include <cstdlib>

#include "platform/d3dx9/effect/HlslCompilerFront.h"

namespace platform {
namespace d3dx9 {
namespace effect {
namespace hlsl {

// Compiles an entry function as if it were called once: Run builds an argument for each parameter,
// inlines the body, moves the results to output registers and passes the program to the back end
// for the target. Input maps a semantic to a register and records it in m_program.inputs;
// WriteOutput does the mapping for results and sets m_wroteOutput, which WriteOutputs checks last.
// Errors in the front half surface as CompileError, which Run turns into false, so the back end
// sees only programs that got through it.
bool Compiler::Run(int function, CompiledShaderCode* out) {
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
        // Uniform arguments are matched by position among the uniform parameters alone; other
        // parameters in between do not use one up.
        args.push_back(Convert(Expression(*a), p.type, a->pos));
        continue;
      }
      Value v = Storage(p.type, p.pos);
      // A parameter that is only out starts as fresh storage; in and inout parameters are read
      // from registers. nextInput runs on across parameters and struct members, so register
      // numbers follow declaration order.
      if (!(p.qualifiers & kQualOut) || (p.qualifiers & kQualInOut)) v = Input(p.type, p.semantic, p.pos, &nextInput);
      args.push_back(v);
    }
    if (nextUniform < m_uniformArguments.size())
      Fail(m_uniformArguments[nextUniform]->pos, 3013, "too many arguments for the uniform parameters of '" + f.name + "'");
    Value result = Inline(f, args, &outs, f.pos);
    WriteOutputs(f, result, outs);
    EmitKill(f.pos);
    // Statement makes the same check before it emits anything, so the last statement, the output
    // moves and the kill are covered only here.
    if (m_program.code.size() > kMaxInstructions) Fail(f.pos, 4500, "the function is too long");
  } catch (const CompileError&) {
    return false;
  }
  if (PS1()) return LowerPs1Program(m_file, m_program, f.pos, out, m_diagnostics);
  return LowerProgram(m_file, m_program, f.pos, out, m_diagnostics);
}

bool Compiler::SplitSemantic(const std::string& semantic, std::string* name, int* index) {
  std::string s;
  for (char c : semantic) s += char(std::toupper(static_cast<unsigned char>(c)));
  // Trailing digits form the index: "texcoord3" gives TEXCOORD and 3, "COLOR" gives COLOR and 0. A
  // semantic of digits alone leaves the name empty and returns false.
  size_t digits = s.size();
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(s[digits - 1]))) --digits;
  *name = s.substr(0, digits);
  *index = digits < s.size() ? std::atoi(s.c_str() + digits) : 0;
  return !name->empty();
}

Value Compiler::Input(const HlslType& type, const std::string& semantic, SourcePos pos, int* next) {
  if (type.shape == TypeShape::Struct) {
    const StructDecl* s = FindStruct(type.structName, pos);
    Value v;
    v.kind = Value::Struct;
    v.structName = s->name;
    // Each member brings its own semantic; the one on the struct parameter itself is not used.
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
    // Texture functions need no semantics: the first input is register 0, the second register 1,
    // and both are recorded as usage 5, TEXCOORD, with the register number as index.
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
  // The position in kUsages is the usage number stored in the declaration, so the order of the
  // table matters: 5 is TEXCOORD and 10 is COLOR in the tests below.
  int usage = -1;
  for (int u = 0; u < 14; ++u)
    if (name == kUsages[u]) usage = u;
  if (name == "SV_POSITION") usage = 0;
  if (usage < 0 || index > 15) Fail(pos, 3001, "unknown input semantic '" + semantic + "'");
  // A semantic asked for twice shares the register of the first request, so no second declaration
  // is recorded.
  for (const InputDecl& d : m_program.inputs)
    if (d.usage == usage && d.usageIndex == index) {
      o.type = d.type;
      o.index = d.index;
      return VecOf(o);
    }
  if (VS()) {
    // Vertex inputs take the next free register, whatever their semantic. In pixel shaders the
    // semantic fixes the register instead: COLOR1 is input 1, TEXCOORD3 is texture register 3.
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

void Compiler::WriteOutput(const Value& v, const std::string& semantic, SourcePos pos) {
  if (v.kind == Value::Struct) {
    const StructDecl* s = FindStruct(v.structName, pos);
    // Values and declarations are paired by position, since the value carries names but no
    // semantics.
    for (size_t i = 0; i < v.members.size() && i < s->members.size(); ++i)
      WriteOutput(v.members[i].second, s->members[i].semantic, s->members[i].pos);
    return;
  }
  if (v.kind != Value::Vec) Fail(pos, 3001, "outputs must be scalars or vectors");
  Operand dst;
  // The width of the value sets the mask, so a float3 colour writes x, y and z only. Fog, point
  // size and depth are scalar registers and narrow the mask to x.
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

void Compiler::WriteOutputs(const FunctionDecl& f, const Value& result, const std::vector<Value>& outs) {
  if (result.kind != Value::Void) WriteOutput(result, f.returnSemantic, f.pos);
  // k counts out and inout parameters alone and must advance in the order in which Inline filled
  // outs.
  size_t k = 0;
  for (const VariableDecl& p : f.parameters)
    if (p.qualifiers & (kQualOut | kQualInOut)) {
      if (k < outs.size()) WriteOutput(outs[k], p.semantic, p.pos);
      ++k;
    }
  if (!m_wroteOutput) Fail(f.pos, 3001, "the function writes no output");
}

}  // namespace hlsl
}  // namespace effect
}  // namespace d3dx9
}  // namespace platform
