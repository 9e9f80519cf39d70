// Lexer and parser of effect files on arbitrary bytes. The input is split at the first two
// NUL bytes into the main source and two include files ("a.fxh" and "b.fxh"), so includes,
// nesting and cycles are reached too; every other name fails to open.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/d3dx9/effect/EffectParser.h"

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
  return 0;
}
