// Vertex declarations and FVF codes as declarations. Internal to platform/d3d9.
//
// A declaration is refused (D3DERR_INVALIDCALL) when an element names a stream beyond the
// 16 streams, an offset not a multiple of 4, an unknown type, method or usage, a usage
// index above 15, when two elements share a usage and usage index, or when D3DDECL_END
// does not come within 64 elements. Elements may come in any stream order.
#pragma once

#include <vector>

#include "platform/d3d9/Object.h"

namespace platform {
namespace d3d9 {

// Bytes of one element of a D3DDECLTYPE; 0 for D3DDECLTYPE_UNUSED and unknown types.
UINT DeclTypeSize(BYTE type);
const char* DeclUsageName(BYTE usage);

// Checks elements up to D3DDECL_END and copies them (without the end marker) into *out.
HRESULT ParseDeclaration(const D3DVERTEXELEMENT9* elements, std::vector<D3DVERTEXELEMENT9>* out);

// The stream-0 declaration an FVF code stands for; false for codes Direct3D 9 refuses
// (no position, XYZRHW with blend weights, reserved bits, more than 8 texture sets).
bool DeclarationFromFVF(DWORD fvf, std::vector<D3DVERTEXELEMENT9>* out);
// Bytes of one vertex of an FVF code (0 for refused codes).
UINT FVFVertexSize(DWORD fvf);

class CDirect3DVertexDeclaration9 : public TObject<IDirect3DVertexDeclaration9> {
 public:
  static HRESULT Create(std::shared_ptr<DeviceLink> link, const D3DVERTEXELEMENT9* elements,
                        CDirect3DVertexDeclaration9** out);
  HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** ppDevice) override { return GetDeviceRef(ppDevice); }
  HRESULT STDMETHODCALLTYPE GetDeclaration(D3DVERTEXELEMENT9* pElement, UINT* pNumElements) override;
  const std::vector<D3DVERTEXELEMENT9>& Elements() const { return m_elements; }

 protected:
  bool Supports(REFIID riid) const override { return riid == IID_IDirect3DVertexDeclaration9; }

 private:
  CDirect3DVertexDeclaration9(std::shared_ptr<DeviceLink> link, std::vector<D3DVERTEXELEMENT9> elements)
      : TObject(std::move(link)), m_elements(std::move(elements)) {}
  std::vector<D3DVERTEXELEMENT9> m_elements;
};

}  // namespace d3d9
}  // namespace platform
