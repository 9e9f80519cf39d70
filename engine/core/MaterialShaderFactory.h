// The vertex-declaration factory (namespace vantor::MaterialShaderFactory): turns the input
// semantics of a vertex shader (D3DXGetShaderInputSemantics) into a declaration over the
// engine's six vertex streams (0 positions, 1 normals, 2 texture coordinates, 3 colours,
// 4 tangents, 5 binormals; every element at offset 0 of its stream).
// Blend weights, blend indices and pre-transformed positions are not supported: each writes
//   "[vantor][shaderfactory]: Request for unsupported vertex element <usage>.\r\n" to the
//   error channel and leaves an all-zero element. Tessellation factors and every usage above
//   colours throw CMVException "[vantor][materialshaderfactory]: Could not create
//   declaration, unknown usage encountered.".
// Result: the device's declaration (the caller owns the reference), null when the device
//   refuses it or there is no device.
// Threads: the Core's (main thread, or the command thread under the editor lock).
#pragma once

#include <d3d9.h>
#include <d3dx9shader.h>

#include "engine/core/mvcore.h"

namespace vantor {
namespace MaterialShaderFactory {

// pbNeedsTangents is set to true when a tangent or binormal is asked for and left alone
// otherwise; puVertexSize receives the summed element sizes in bytes. Either may be null.
IDirect3DVertexDeclaration9* CreateVertexDeclaration(const D3DXSEMANTIC* pSemantics, UINT uCount,
                                                     bool* pbNeedsTangents, UINT* puVertexSize,
                                                     Core* pCore = Core::GetInstance());

}  // namespace MaterialShaderFactory
}  // namespace vantor
