#include "platform/d3d9/ShaderBytecode.h"

namespace platform {
namespace d3d9 {

namespace {
const DWORD kEndToken = 0x0000FFFF;
const DWORD kCommentOpcode = 0xFFFE;
const size_t kScanLimit = 1u << 20;  // a bound for streams given without a length
}  // namespace

// First cut: version, comments, instruction/parameter token shape, end token. The opcode
// table refines it.
bool ValidateShaderBytecode(const DWORD* tokens, bool vertexShader, size_t maxTokens,
                            size_t* lengthInTokens, std::string* error) {
  auto fail = [&](const char* why) {
    if (error) *error = why;
    return false;
  };
  if (!tokens) return fail("no bytecode");
  const size_t limit = maxTokens ? maxTokens : kScanLimit;
  if (limit < 2) return fail("bytecode too short");
  const DWORD version = tokens[0];
  const DWORD kind = version >> 16;
  if (kind != (vertexShader ? 0xFFFEu : 0xFFFFu)) return fail("wrong shader kind in the version token");
  size_t i = 1;
  while (i < limit) {
    const DWORD t = tokens[i];
    if (t == kEndToken) {
      if (lengthInTokens) *lengthInTokens = i + 1;
      return true;
    }
    if ((t & 0xFFFF) == kCommentOpcode) {
      const size_t len = (t >> 16) & 0x7FFF;
      if (i + 1 + len > limit) return fail("comment runs past the end");
      i += 1 + len;
      continue;
    }
    if (t & 0x80000000u) return fail("parameter token where an instruction was expected");
    ++i;
    while (i < limit && (tokens[i] & 0x80000000u)) ++i;
  }
  return fail("no end token");
}

}  // namespace d3d9
}  // namespace platform
