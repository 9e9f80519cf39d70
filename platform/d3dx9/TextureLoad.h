// Shared by the texture files of the D3DX layer: texel encoding into any stored format
// (DXT through stb_dxt) and direct writes into a texture level. Internal to platform/d3dx9.
#pragma once

#include <d3d9.h>

#include <vector>

namespace platform {
namespace d3dx9 {

// Writes w x h A8R8G8B8 texels (row by row) into level `level` of face `face` of our
// texture, converted to its format. False for a foreign texture, a bad level or format.
bool WriteLevel(IDirect3DBaseTexture9* texture, UINT face, UINT level, const std::vector<D3DCOLOR>& argb, UINT w,
                UINT h);

}  // namespace d3dx9
}  // namespace platform
