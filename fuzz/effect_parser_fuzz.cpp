// Lexer, parser and shader compilers of effect files on arbitrary bytes. The input is split
// at the first two NUL bytes into the main source and two include files ("a.fxh" and
// "b.fxh"), so includes, nesting and cycles are reached too; every other name fails to open.
// What parses is compiled: every compile statement and asm block of the passes, and the
// first functions for each target (the compiler bounds its own work: inlining depth, loop
// iterations, instruction count).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/d3dx9/effect/EffectParser.h"
#include "platform/d3dx9/effect/HlslCompiler.h"
#include "platform/d3dx9/effect/ShaderAssembler.h"

namespace {

using platform::d3dx9::effect::IncludeHandler;
using platform::d3dx9::effect::IncludeType;

class FakeIncludes : public IncludeHandler {
 public:
  std::string a, b;
  int open = 0;

  bool Open(IncludeType, const char* name, const void*, const void** data,
            uint32_t* bytes) override {
    const std::string* file = nullptr;
    if (std::string(name) == "a.fxh") file = &a;
    if (std::string(name) == "b.fxh") file = &b;
    if (!file) return false;
    // A fresh copy per open: the lexer must not read it after Close.
    char* copy = static_cast<char*>(std::malloc(file->size() + 1));
    file->copy(copy, file->size());
    *data = copy;
    *bytes = static_cast<uint32_t>(file->size());
    ++open;
    return true;
  }
  void Close(const void* data) override {
    std::free(const_cast<void*>(data));
    --open;
  }
};

namespace effect = platform::d3dx9::effect;

void CompileOne(const effect::EffectFile& file, int function, effect::ShaderTarget target,
                const std::vector<const effect::Expr*>& arguments) {
  effect::CompiledShaderCode code;
  std::vector<effect::Diagnostic> diagnostics;
  const bool ok = effect::CompileFunction(file, function, target, &code, &diagnostics, arguments);
  if (ok == effect::HasErrors(diagnostics)) std::abort();
  if (ok && (code.tokens.empty() || code.tokens.back() != 0x0000FFFFu)) std::abort();
  (void)effect::FormatDiagnostics(diagnostics);
}

void CompileAll(const effect::EffectFile& file) {
  for (const effect::Technique& t : file.techniques)
    for (const effect::Pass& p : t.passes)
      for (const effect::StateAssignment& s : p.states) {
        const effect::Expr* v = s.value.get();
        if (!v) continue;
        if (v->kind == effect::ExprKind::Asm) {
          std::vector<uint32_t> tokens;
          std::string error;
          const bool assembled = effect::AssembleShader(v->name, &tokens, &error);
          if (assembled ? tokens.empty() : error.empty()) std::abort();
        }
        effect::ShaderTarget target;
        if (v->kind == effect::ExprKind::Compile && v->resolved >= 0 && effect::ParseShaderTarget(v->name, &target)) {
          std::vector<const effect::Expr*> arguments;
          if (!v->operands.empty() && v->operands[0])
            for (const effect::ExprPtr& a : v->operands[0]->operands) arguments.push_back(a.get());
          CompileOne(file, v->resolved, target, arguments);
        }
      }
  const effect::ShaderTarget targets[] = {effect::ShaderTarget::VS11, effect::ShaderTarget::PS20,
                                          effect::ShaderTarget::PS11, effect::ShaderTarget::PS14,
                                          effect::ShaderTarget::TX10};
  for (size_t f = 0; f < file.functions.size() && f < 3; ++f)
    for (effect::ShaderTarget target : targets) CompileOne(file, int(f), target, {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  FakeIncludes includes;
  std::string source = input;
  size_t first = input.find('\0');
  if (first != std::string::npos) {
    source = input.substr(0, first);
    std::string rest = input.substr(first + 1);
    size_t second = rest.find('\0');
    includes.a = rest.substr(0, second);
    if (second != std::string::npos) includes.b = rest.substr(second + 1);
  }
  platform::d3dx9::effect::LexerOptions options;
  options.sourceName = "fuzz.fx";
  options.includes = &includes;
  options.macros.push_back({"FUZZ", "1"});
  platform::d3dx9::effect::EffectFile file;
  std::vector<platform::d3dx9::effect::Diagnostic> diagnostics;
  bool ok = platform::d3dx9::effect::ParseEffect(source.data(), source.size(), options, &file,
                                                 &diagnostics);
  if (includes.open != 0) std::abort();  // every opened include is closed again
  if (ok == platform::d3dx9::effect::HasErrors(diagnostics)) std::abort();
  (void)platform::d3dx9::effect::FormatDiagnostics(diagnostics);
  if (ok) CompileAll(file);
  return 0;
}
