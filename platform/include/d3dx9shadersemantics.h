// D3DXGetShaderInputSemantics: the input usages a shader declares (its dcl statements on
// v# and, in pixel shaders, t# registers), in declaration order. Samplers are not inputs.
// Refuses: null function or count pointers, token streams that do not decode
// (D3DERR_INVALIDCALL, nothing written). Writes at most MAXD3DDECLLENGTH entries.
// No shared state. (Folded into d3dx9shader.h when both exist.)
#pragma once

#include "d3d9.h"

#if __has_include("d3dx9shader.h")
#include "d3dx9shader.h"
#else
typedef struct _D3DXSEMANTIC {
  UINT Usage;
  UINT UsageIndex;
} D3DXSEMANTIC, *LPD3DXSEMANTIC;

#define MAXD3DDECLLENGTH 64

HRESULT WINAPI D3DXGetShaderInputSemantics(const DWORD* pFunction, D3DXSEMANTIC* pSemantics, UINT* pCount);
#endif
