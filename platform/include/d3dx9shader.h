// D3DX 9 shader services: the byte buffer (ID3DXBuffer), include handlers (ID3DXInclude),
// macros, compile flags, the input semantics of a vertex shader and texture shaders
// (tx_1_0 code evaluated per texel). Published names and values; our own implementation in
// platform/d3dx9 (Buffer.cpp, effect/TextureShader.cpp).
// Contract:
// - D3DXCreateBuffer gives a zero-filled buffer of the size asked (0 allowed); the buffer
//   owns its bytes and frees them on the last Release. Buffers of compiler messages hold
//   the text with its terminating NUL, and the size counts it.
// - ID3DXInclude is implemented by callers. The effect framework treats an Open that does
//   not return S_OK (S_FALSE included), or that returns null data, as an include that
//   cannot be opened; it calls Close once, with the data Open gave, for every Open that
//   returned S_OK, before the compile call returns.
// - D3DXGetShaderInputSemantics reads the dcl tokens of a vs_1_1 program (refusing
//   bytecode that does not validate) and writes at most 64 entries.
// - D3DXCreateTextureShader accepts only tx_1_0 code our compiler produced (validated);
//   D3DXFillTextureTX fills every level of an A8R8G8B8 or X8R8G8B8 2D texture,
//   D3DXFillCubeTextureTX every face and level of a cube texture. Failures return
//   D3DERR_INVALIDCALL or E_FAIL and change nothing already written on a failed lock.
// Threads: objects are not shared between threads without the caller's locking;
// reference counts are atomic.
#pragma once

#include "d3d9.h"

typedef const char* D3DXHANDLE;
typedef D3DXHANDLE* LPD3DXHANDLE;

struct ID3DXBuffer : public IUnknown {
  virtual LPVOID STDMETHODCALLTYPE GetBufferPointer() = 0;
  virtual DWORD STDMETHODCALLTYPE GetBufferSize() = 0;
};
typedef ID3DXBuffer* LPD3DXBUFFER;

HRESULT WINAPI D3DXCreateBuffer(DWORD NumBytes, LPD3DXBUFFER* ppBuffer);

typedef struct _D3DXMACRO {
  LPCSTR Name;
  LPCSTR Definition;
} D3DXMACRO, *LPD3DXMACRO;
typedef const D3DXMACRO* CONST_D3DXMACRO_PTR;

typedef enum _D3DXINCLUDE_TYPE { D3DXINC_LOCAL = 0, D3DXINC_SYSTEM = 1, D3DXINC_FORCE_DWORD = 0x7fffffff } D3DXINCLUDE_TYPE;

struct ID3DXInclude {
  virtual HRESULT STDMETHODCALLTYPE Open(D3DXINCLUDE_TYPE IncludeType, LPCSTR pFileName, LPCVOID pParentData,
                                         LPCVOID* ppData, UINT* pBytes) = 0;
  virtual HRESULT STDMETHODCALLTYPE Close(LPCVOID pData) = 0;
};
typedef ID3DXInclude* LPD3DXINCLUDE;

#define D3DXSHADER_DEBUG (1 << 0)
#define D3DXSHADER_SKIPVALIDATION (1 << 1)
#define D3DXSHADER_SKIPOPTIMIZATION (1 << 2)
#define D3DXSHADER_PACKMATRIX_ROWMAJOR (1 << 3)
#define D3DXSHADER_PACKMATRIX_COLUMNMAJOR (1 << 4)
#define D3DXSHADER_PARTIALPRECISION (1 << 5)
#define D3DXSHADER_NO_PRESHADER (1 << 8)
#define D3DXSHADER_AVOID_FLOW_CONTROL (1 << 9)
#define D3DXSHADER_PREFER_FLOW_CONTROL (1 << 10)
#define D3DXSHADER_OPTIMIZATION_LEVEL0 (1 << 14)
#define D3DXSHADER_OPTIMIZATION_LEVEL1 0
#define D3DXSHADER_OPTIMIZATION_LEVEL2 ((1 << 14) | (1 << 15))
#define D3DXSHADER_OPTIMIZATION_LEVEL3 (1 << 15)

typedef struct _D3DXSEMANTIC {
  UINT Usage;
  UINT UsageIndex;
} D3DXSEMANTIC, *LPD3DXSEMANTIC;

#define MAXD3DDECLLENGTH 64

// Reads the dcl statements of a vertex shader: *pCount receives their number; pSemantics,
// when not null, the usages in declaration order (at most MAXD3DDECLLENGTH).
HRESULT WINAPI D3DXGetShaderInputSemantics(const DWORD* pFunction, D3DXSEMANTIC* pSemantics, UINT* pCount);

// Opaque: the effect compiler never hands out constant tables (callers pass null).
struct ID3DXConstantTable;
typedef ID3DXConstantTable* LPD3DXCONSTANTTABLE;

struct ID3DXTextureShader : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetFunction(LPD3DXBUFFER* ppFunction) = 0;
};
typedef ID3DXTextureShader* LPD3DXTEXTURESHADER;

HRESULT WINAPI D3DXCreateTextureShader(const DWORD* pFunction, LPD3DXTEXTURESHADER* ppTextureShader);
HRESULT WINAPI D3DXFillTextureTX(IDirect3DTexture9* pTexture, LPD3DXTEXTURESHADER pTextureShader);
HRESULT WINAPI D3DXFillCubeTextureTX(IDirect3DCubeTexture9* pCubeTexture, LPD3DXTEXTURESHADER pTextureShader);
