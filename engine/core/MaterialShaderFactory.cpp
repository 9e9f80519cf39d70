/*
 * Turns each shader input semantic into a fixed stream, element type and byte size through one
 * switch, appends the end marker and asks the device for the declaration. Size and tangent flag
 * are gathered in the same loop, so one walk over the semantics yields the three results.
 */
#include "engine/core/MaterialShaderFactory.h"

#include <vector>

#include "framework/common/MVException.h"
#include "framework/common/MVLog.h"

namespace vantor {

using Morvek::IO::MV_LOG_ERROR;
using Morvek::IO::MVLogLine;
namespace MaterialShaderFactory {

namespace {

// What one usage resolves to: its stream, its D3D element type, the bytes it adds to the vertex
// size and whether it calls for tangent data.
struct _sStreamOf {
  WORD m_wStream;
  BYTE m_byType;
  UINT m_uBytes;
  bool m_bTangentFrame;
};

}  // namespace

IDirect3DVertexDeclaration9* CreateVertexDeclaration(const D3DXSEMANTIC* pSemantics, UINT uCount,
                                                     bool* pbNeedsTangents, UINT* puVertexSize, Core* pCore) {
  // The extra slot takes the end marker; with uCount 0 the array holds nothing else.
  std::vector<D3DVERTEXELEMENT9> CElements(static_cast<size_t>(uCount) + 1);
  UINT uVertexSize = 0;
  for (UINT i = 0; i < uCount; ++i) {
    D3DVERTEXELEMENT9& Element = CElements[i];
    // Cleared before the switch because the unsupported usages leave through continue, which also
    // keeps them out of the size sum.
    Element = D3DVERTEXELEMENT9{};
    const DWORD dwUsage = pSemantics[i].Usage;
    _sStreamOf Stream{};
    switch (dwUsage) {
      case D3DDECLUSAGE_POSITION: Stream = {0, D3DDECLTYPE_FLOAT3, 12, false}; break;
      case D3DDECLUSAGE_NORMAL: Stream = {1, D3DDECLTYPE_FLOAT3, 12, false}; break;
      case D3DDECLUSAGE_PSIZE: Stream = {0, D3DDECLTYPE_FLOAT1, 4, false}; break;
      case D3DDECLUSAGE_TEXCOORD: Stream = {2, D3DDECLTYPE_FLOAT2, 8, false}; break;
      case D3DDECLUSAGE_TANGENT: Stream = {4, D3DDECLTYPE_FLOAT3, 12, true}; break;
      case D3DDECLUSAGE_BINORMAL: Stream = {5, D3DDECLTYPE_FLOAT3, 12, true}; break;
      case D3DDECLUSAGE_COLOR: Stream = {3, D3DDECLTYPE_D3DCOLOR, 4, false}; break;
      case D3DDECLUSAGE_BLENDWEIGHT:
        MVLogLine(MV_LOG_ERROR,
                  "[vantor][shaderfactory]: Request for unsupported vertex element D3DDECLUSAGE_BLENDWEIGHT.");
        continue;
      case D3DDECLUSAGE_BLENDINDICES:
        MVLogLine(MV_LOG_ERROR,
                  "[vantor][shaderfactory]: Request for unsupported vertex element D3DDECLUSAGE_BLENDINDICES.");
        continue;
      case D3DDECLUSAGE_POSITIONT:
        MVLogLine(MV_LOG_ERROR,
                  "[vantor][shaderfactory]: Request for unsupported vertex element D3DDECLUSAGE_POSITIONT.");
        continue;
      default:
        throw Morvek::Data::Exceptions::CMVException(
            "[vantor][materialshaderfactory]: Could not create declaration, unknown usage encountered.");
    }
    Element.Stream = Stream.m_wStream;
    Element.Offset = 0;
    Element.Type = Stream.m_byType;
    Element.Method = D3DDECLMETHOD_DEFAULT;
    Element.Usage = static_cast<BYTE>(dwUsage);
    // The stream depends on the usage alone, so TEXCOORD0 and TEXCOORD1 both read stream 2 at
    // offset 0.
    Element.UsageIndex = static_cast<BYTE>(pSemantics[i].UsageIndex);
    uVertexSize += Stream.m_uBytes;
    if (Stream.m_bTangentFrame && pbNeedsTangents) *pbNeedsTangents = true;
  }
  CElements[uCount] = D3DVERTEXELEMENT9 D3DDECL_END();
  // Position, normal and one texture coordinate give 12 + 12 + 8 = 32. The size is reported even
  // without a device.
  if (puVertexSize) *puVertexSize = uVertexSize;
  IDirect3DVertexDeclaration9* pDeclaration = nullptr;
  if (pCore && pCore->GetDevice() &&
      FAILED(pCore->GetDevice()->CreateVertexDeclaration(CElements.data(), &pDeclaration)))
    pDeclaration = nullptr;
  return pDeclaration;
}

}  // namespace MaterialShaderFactory
}  // namespace vantor
