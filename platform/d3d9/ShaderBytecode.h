// Decoding and validation of Direct3D 9 shader bytecode (vs_1_1, ps_1_1 to ps_1_4, ps_2_0).
// The device validates every shader it creates with it; the assembler and the interpreter
// share its opcode table.
// A token stream is valid when it starts with a version token of the expected kind, holds
// well-formed instructions (comments included) and ends with the end token 0x0000FFFF.
// Pure functions; safe on any thread.
#pragma once

#include <windef.h>

#include <string>

namespace platform {
namespace d3d9 {

// True when `tokens` is a valid shader of the given kind. On success *lengthInTokens (when
// not null) receives the number of DWORDs including the end token; on failure *error (when
// not null) says why. `maxTokens` bounds the scan (0: no bound beyond the end token).
bool ValidateShaderBytecode(const DWORD* tokens, bool vertexShader, size_t maxTokens,
                            size_t* lengthInTokens, std::string* error);

}  // namespace d3d9
}  // namespace platform
