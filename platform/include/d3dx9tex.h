// D3DX 9 textures: textures and cube textures from image files held in memory, image
// information, and procedural fill of textures and cube textures from a callback.
// Published names and values; our own implementation in platform/d3dx9.
// Handles: PNG, JPG, BMP, TGA (decoded by stb_image; other stb formats are refused) and DDS
//   (our reader: 2D and cube maps; A8R8G8B8, X8R8G8B8, R8G8B8, L8, DXT1/3/5; mip chains).
// Sizes: 0, D3DX_DEFAULT -> the file's size rounded up to powers of two;
//   D3DX_DEFAULT_NONPOW2, D3DX_FROM_FILE -> the file's size. Formats: D3DFMT_UNKNOWN or
//   D3DFMT_FROM_FILE -> from the file (grey L8, grey+alpha A8L8, RGB X8R8G8B8, RGBA
//   A8R8G8B8; DDS keeps its format). Mip levels: 0 or D3DX_DEFAULT -> the full chain,
//   D3DX_FROM_FILE -> the file's levels, n -> at most the full chain; levels the file
//   lacks are made with the mip filter. Filters: NONE (copy, clipped), POINT, LINEAR
//   (bilinear), TRIANGLE and BOX (area average); MIRROR, DITHER and SRGB bits are ignored.
//   The colour key (non-zero) turns matching texels into transparent black.
//   pPalette is never written (no palettised formats).
// Refuses: a cube texture from a 2D image; sources over 8192 texels a side or 16M texels;
//   unknown filters. Failures: D3DXERR_INVALIDDATA (not an image, truncated, unsupported
//   format), D3DERR_INVALIDCALL (null pointers, bad arguments), or the device's error;
//   *ppTexture is then left null and nothing is created.
// Fill: the callback gets the texel centre ((x + 0.5) / w, (y + 0.5) / h), the texel size
//   (1 / w, 1 / h), for every level; cube faces get the direction through the texel centre
//   of the face (D3D face convention) and the texel size (2 / edge) in x and y. Results are
//   written rounded to the texture's format (DXT formats are encoded by stb_dxt).
// Threads: no shared state; objects follow the device's rules.
#pragma once

#include "d3d9.h"

#include "d3dx9math.h"

#ifndef D3DX_DEFAULT
#define D3DX_DEFAULT ((UINT)-1)
#define D3DX_DEFAULT_NONPOW2 ((UINT)-2)
#define D3DX_DEFAULT_FLOAT 3.402823466e+38F
#define D3DX_FROM_FILE ((UINT)-3)
#define D3DFMT_FROM_FILE ((D3DFORMAT)-3)
#endif

#ifndef _FACDD
#define _FACDD 0x876
#define MAKE_DDHRESULT(code) MAKE_HRESULT(1, _FACDD, code)
#endif
#ifndef D3DXERR_INVALIDDATA
#define D3DXERR_INVALIDDATA MAKE_DDHRESULT(2905)
#endif

#define D3DX_FILTER_NONE (1 << 0)
#define D3DX_FILTER_POINT (2 << 0)
#define D3DX_FILTER_LINEAR (3 << 0)
#define D3DX_FILTER_TRIANGLE (4 << 0)
#define D3DX_FILTER_BOX (5 << 0)
#define D3DX_FILTER_MIRROR_U (1 << 16)
#define D3DX_FILTER_MIRROR_V (2 << 16)
#define D3DX_FILTER_MIRROR_W (4 << 16)
#define D3DX_FILTER_MIRROR (7 << 16)
#define D3DX_FILTER_DITHER (1 << 19)
#define D3DX_FILTER_DITHER_DIFFUSION (2 << 19)
#define D3DX_FILTER_SRGB_IN (1 << 21)
#define D3DX_FILTER_SRGB_OUT (2 << 21)
#define D3DX_FILTER_SRGB (3 << 21)

typedef enum _D3DXIMAGE_FILEFORMAT {
  D3DXIFF_BMP = 0,
  D3DXIFF_JPG = 1,
  D3DXIFF_TGA = 2,
  D3DXIFF_PNG = 3,
  D3DXIFF_DDS = 4,
  D3DXIFF_PPM = 5,
  D3DXIFF_DIB = 6,
  D3DXIFF_HDR = 7,
  D3DXIFF_PFM = 8,
  D3DXIFF_FORCE_DWORD = 0x7fffffff
} D3DXIMAGE_FILEFORMAT;

typedef struct _D3DXIMAGE_INFO {
  UINT Width;
  UINT Height;
  UINT Depth;
  UINT MipLevels;
  D3DFORMAT Format;
  D3DRESOURCETYPE ResourceType;
  D3DXIMAGE_FILEFORMAT ImageFileFormat;
} D3DXIMAGE_INFO;

struct tagPALETTEENTRY;

typedef VOID(WINAPI* LPD3DXFILL2D)(D3DXVECTOR4* pOut, const D3DXVECTOR2* pTexCoord, const D3DXVECTOR2* pTexelSize,
                                   LPVOID pData);
typedef VOID(WINAPI* LPD3DXFILL3D)(D3DXVECTOR4* pOut, const D3DXVECTOR3* pTexCoord, const D3DXVECTOR3* pTexelSize,
                                   LPVOID pData);

HRESULT WINAPI D3DXGetImageInfoFromFileInMemory(LPCVOID pSrcData, UINT SrcDataSize, D3DXIMAGE_INFO* pSrcInfo);

HRESULT WINAPI D3DXCreateTextureFromFileInMemory(IDirect3DDevice9* pDevice, LPCVOID pSrcData, UINT SrcDataSize,
                                                 IDirect3DTexture9** ppTexture);
HRESULT WINAPI D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* pDevice, LPCVOID pSrcData, UINT SrcDataSize,
                                                   UINT Width, UINT Height, UINT MipLevels, DWORD Usage,
                                                   D3DFORMAT Format, D3DPOOL Pool, DWORD Filter, DWORD MipFilter,
                                                   D3DCOLOR ColorKey, D3DXIMAGE_INFO* pSrcInfo,
                                                   struct tagPALETTEENTRY* pPalette, IDirect3DTexture9** ppTexture);
HRESULT WINAPI D3DXCreateCubeTextureFromFileInMemory(IDirect3DDevice9* pDevice, LPCVOID pSrcData, UINT SrcDataSize,
                                                     IDirect3DCubeTexture9** ppCubeTexture);
HRESULT WINAPI D3DXCreateCubeTextureFromFileInMemoryEx(IDirect3DDevice9* pDevice, LPCVOID pSrcData,
                                                       UINT SrcDataSize, UINT Size, UINT MipLevels, DWORD Usage,
                                                       D3DFORMAT Format, D3DPOOL Pool, DWORD Filter,
                                                       DWORD MipFilter, D3DCOLOR ColorKey,
                                                       D3DXIMAGE_INFO* pSrcInfo, struct tagPALETTEENTRY* pPalette,
                                                       IDirect3DCubeTexture9** ppCubeTexture);

HRESULT WINAPI D3DXFillTexture(IDirect3DTexture9* pTexture, LPD3DXFILL2D pFunction, LPVOID pData);
HRESULT WINAPI D3DXFillCubeTexture(IDirect3DCubeTexture9* pCubeTexture, LPD3DXFILL3D pFunction, LPVOID pData);
