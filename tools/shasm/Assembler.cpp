// The tool's entry point into the shared assembler in platform/d3dx9/effect.
#include "tools/shasm/Assembler.h"

#include "platform/d3dx9/effect/ShaderAssembler.h"

namespace shasm {

bool Assemble(const std::string& source, std::vector<uint32_t>* tokens, std::string* error, int* errorLine) {
  return platform::d3dx9::effect::AssembleShader(source, tokens, error, errorLine);
}

}  // namespace shasm
