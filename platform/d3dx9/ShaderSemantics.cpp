/*
 * Lists the inputs a compiled shader declares by decoding its bytecode and picking out the dcl
 * instructions, capped at MAXD3DDECLLENGTH; a null pSemantics yields just the count.
 */
#include <d3dx9shadersemantics.h>

#include <string>

#include "platform/d3d9/ShaderBytecode.h"

HRESULT WINAPI D3DXGetShaderInputSemantics(const DWORD* pFunction, D3DXSEMANTIC* pSemantics, UINT* pCount) {
  using namespace platform::d3d9;
  if (!pFunction || !pCount) return D3DERR_INVALIDCALL;
  ShaderProgram program;
  size_t length = 0;
  std::string error;
  if (!DecodeShaderBytecode(pFunction, 0, &program, &length, &error)) return D3DERR_INVALIDCALL;
  const bool pixel = (program.version & 0xFFFF0000u) == 0xFFFF0000u;
  UINT n = 0;
  for (const ShaderInstruction& in : program.instructions) {
    if (in.info->opcode != kOpDcl) continue;
    // Pixel shaders also take texture coordinate registers as inputs; the version's high word
    // 0xFFFF marks them.
    bool input = in.dst.type == kShaderRegInput || (pixel && in.dst.type == kShaderRegTexture);
    if (!input || n >= MAXD3DDECLLENGTH) continue;
    if (pSemantics) pSemantics[n] = {in.usage, in.usageIndex};
    ++n;
  }
  *pCount = n;
  return D3D_OK;
}
