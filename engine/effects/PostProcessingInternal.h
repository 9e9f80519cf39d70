// Pieces shared by the post-processing, blur and mixer effects: the 24-byte clip-space quad,
// the three-stream billboard declaration they keep, the back buffer's size and the loop
// body of one effect pass. Internal to engine/effects.
#pragma once

#include <d3d9.h>
#include <d3dx9.h>

namespace vantor {

class RenderTarget;
namespace fx {
class FXMaterial;
}  // namespace fx

namespace postfx {

struct _sQuadVertex {
  float x, y, z;
  D3DCOLOR color;
  float u, v;
};
static_assert(sizeof(_sQuadVertex) == 24, "the clip-space vertex is 24 bytes");
enum { QUAD_FVF = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1, QUAD_BYTES = 4 * sizeof(_sQuadVertex) };
static_assert(QUAD_FVF == 0x142, "XYZ | DIFFUSE | TEX1");

// A dynamic write-only buffer of four vertices in the default pool, or null (the result is
// the Core's last result).
IDirect3DVertexBuffer9* CreateQuadBuffer();
// Writes the four vertices with D3DLOCK_DISCARD; false when there is no buffer or the lock
// fails.
bool WriteQuad(IDirect3DVertexBuffer9* pBuffer, const _sQuadVertex (&Vertices)[4]);
// The billboard's declaration (positions in stream 0, colours in 3, coordinates in 2), or
// null without a device.
IDirect3DVertexDeclaration9* CreateBillBoardDeclaration();
// The back buffer's width and height (its target record, else the Core's size); false when
// neither is known.
bool BackBufferSize(int& iWidth, int& iHeight);
// The texture of a target (through the TextureManager under its name), or null.
IDirect3DBaseTexture9* TargetTexture(RenderTarget* pTarget);
// Stream 0 = the quad, stride 24, and FVF 0x142.
void BindQuad(IDirect3DVertexBuffer9* pBuffer);
// One pass over the quad: BeginPass, the matrices (world and view identity), CommitChanges,
// flush, a strip of 2 triangles, EndPass. A failing BeginPass or EndPass writes
// pszTag + "BeginPass for pass " + N + " in effect renderqueue failed.\r\n" (EndPass the
// same) and the pass is drawn all the same.
void DrawEffectPass(ID3DXEffect* pEffect, fx::FXMaterial* pMaterial, UINT uPass, const D3DXMATRIX* pProjection,
                    const char* pszTag);

}  // namespace postfx
}  // namespace vantor
