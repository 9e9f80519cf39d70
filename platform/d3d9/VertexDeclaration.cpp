/*
 * Turns a vertex layout, given as an element array or as an FVF code, into a list of elements. An
 * array goes through ParseDeclaration, which checks it up to the end marker; Create then stores
 * the list in the object, and GetDeclaration hands it back with the marker restored. An FVF code
 * goes through DeclarationFromFVF, which packs its elements back to back in stream 0, so
 * FVFVertexSize can read the vertex size off the last one. The free functions share only constant
 * tables.
 */
#include "platform/d3d9/VertexDeclaration.h"

#include <cstring>
#include <new>

#include "platform/d3d9/Limits.h"

namespace platform {
namespace d3d9 {

namespace {
// Indexed by D3DDECLUSAGE value, so the order must follow the enum; the assertion below checks
// only the count.
const char* const kUsageNames[] = {"POSITION", "BLENDWEIGHT", "BLENDINDICES", "NORMAL", "PSIZE",
                                   "TEXCOORD", "TANGENT",     "BINORMAL",     "TESSFACTOR", "POSITIONT",
                                   "COLOR",    "FOG",         "DEPTH",        "SAMPLE"};
static_assert(sizeof(kUsageNames) / sizeof(kUsageNames[0]) == MAXD3DDECLUSAGE + 1, "usage names");

// Bytes per element, indexed by D3DDECLTYPE value; the last entry is D3DDECLTYPE_UNUSED.
const UINT kTypeSizes[] = {4, 8, 12, 16, 4, 4, 4, 8, 4, 4, 8, 4, 8, 4, 4, 4, 8, 0};
static_assert(sizeof(kTypeSizes) / sizeof(kTypeSizes[0]) == MAXD3DDECLTYPE + 1, "declaration type sizes");

D3DVERTEXELEMENT9 Element(WORD offset, BYTE type, BYTE usage, BYTE index) {
  D3DVERTEXELEMENT9 e = {0, offset, type, D3DDECLMETHOD_DEFAULT, usage, index};
  return e;
}
}  // namespace

UINT DeclTypeSize(BYTE type) { return type <= MAXD3DDECLTYPE ? kTypeSizes[type] : 0; }

const char* DeclUsageName(BYTE usage) { return usage <= MAXD3DDECLUSAGE ? kUsageNames[usage] : "?"; }

HRESULT ParseDeclaration(const D3DVERTEXELEMENT9* elements, std::vector<D3DVERTEXELEMENT9>* out) {
  if (!elements) return D3DERR_INVALIDCALL;
  std::vector<D3DVERTEXELEMENT9> list;
  for (unsigned i = 0;; ++i) {
    // Tested before elements[i] is read, so an array without an end marker is not read past
    // kMaxDeclLength entries. The marker itself counts towards that limit.
    if (i >= kMaxDeclLength) return D3DERR_INVALIDCALL;
    const D3DVERTEXELEMENT9& e = elements[i];
    // Both fields must match to end the list; an unused type on an ordinary stream is refused by
    // the next check.
    if (e.Stream == 0xFF && e.Type == D3DDECLTYPE_UNUSED) break;
    if (e.Stream >= kMaxStreams || (e.Offset & 3) || e.Type >= D3DDECLTYPE_UNUSED || e.Method > MAXD3DDECLMETHOD ||
        e.Usage > MAXD3DDECLUSAGE || e.UsageIndex > MAXD3DDECLUSAGEINDEX)
      return D3DERR_INVALIDCALL;
    // Stream is not compared: the same usage and index in two different streams is still a
    // duplicate.
    for (const D3DVERTEXELEMENT9& p : list)
      if (p.Usage == e.Usage && p.UsageIndex == e.UsageIndex) return D3DERR_INVALIDCALL;
    list.push_back(e);
  }
  *out = std::move(list);
  return D3D_OK;
}

bool DeclarationFromFVF(DWORD fvf, std::vector<D3DVERTEXELEMENT9>* out) {
  std::vector<D3DVERTEXELEMENT9> list;
  if (fvf & (D3DFVF_RESERVED0 | 0xFF000000u)) return false;
  const DWORD pos = fvf & D3DFVF_POSITION_MASK;
  WORD offset = 0;
  int weights = 0;
  switch (pos) {
    case D3DFVF_XYZ: list.push_back(Element(offset, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0)); offset += 12; break;
    case D3DFVF_XYZW: list.push_back(Element(offset, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITION, 0)); offset += 16; break;
    case D3DFVF_XYZRHW: list.push_back(Element(offset, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0)); offset += 16; break;
    case D3DFVF_XYZB1: case D3DFVF_XYZB2: case D3DFVF_XYZB3: case D3DFVF_XYZB4: case D3DFVF_XYZB5:
      list.push_back(Element(offset, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0));
      offset += 12;
      weights = static_cast<int>((pos - D3DFVF_XYZRHW) / 2);  // B1 is 0x6 ... B5 is 0xe
      break;
    default:
      return false;  // no position
  }
  if (weights) {
    // The last beta may hold packed indices instead of a weight. XYZB4 with LASTBETA_UBYTE4 has
    // weights 4 and floats 3: FLOAT3 weights at offset 12, indices at 24, next offset 28. XYZB1
    // with such a flag leaves no weights, only indices.
    const bool lastIndices = (fvf & (D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR)) != 0;
    const int floats = lastIndices ? weights - 1 : weights;
    if (floats > 4) return false;  // no declaration type holds five weights
    if (floats > 0) {
      // Relies on FLOAT1 to FLOAT4 being consecutive enum values: 3 floats give FLOAT1 + 2, which
      // is FLOAT3.
      list.push_back(Element(offset, static_cast<BYTE>(D3DDECLTYPE_FLOAT1 + floats - 1), D3DDECLUSAGE_BLENDWEIGHT, 0));
      offset = static_cast<WORD>(offset + 4 * floats);
    }
    if (lastIndices) {
      const BYTE type = (fvf & D3DFVF_LASTBETA_UBYTE4) ? D3DDECLTYPE_UBYTE4 : D3DDECLTYPE_D3DCOLOR;
      list.push_back(Element(offset, type, D3DDECLUSAGE_BLENDINDICES, 0));
      offset += 4;
    }
  }
  if (fvf & D3DFVF_NORMAL) { list.push_back(Element(offset, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0)); offset += 12; }
  if (fvf & D3DFVF_PSIZE) { list.push_back(Element(offset, D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, 0)); offset += 4; }
  if (fvf & D3DFVF_DIFFUSE) { list.push_back(Element(offset, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0)); offset += 4; }
  if (fvf & D3DFVF_SPECULAR) { list.push_back(Element(offset, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1)); offset += 4; }
  const DWORD texCount = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  // The count field can hold up to 15, but a ninth set would need a shift by 32 below, the full
  // width of a DWORD.
  if (texCount > 8) return false;
  for (DWORD i = 0; i < texCount; ++i) {
    // Two bits a set, from bit 16 up: for set 1, 0x00040000 gives code 1, three floats, so offset
    // grows by 12.
    const DWORD code = (fvf >> (16 + 2 * i)) & 3;
    // D3DFVF_TEXTUREFORMAT2 (0) is two floats, 1 three, 2 four, 3 one.
    static const BYTE kTypes[4] = {D3DDECLTYPE_FLOAT2, D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT4, D3DDECLTYPE_FLOAT1};
    list.push_back(Element(offset, kTypes[code], D3DDECLUSAGE_TEXCOORD, static_cast<BYTE>(i)));
    offset = static_cast<WORD>(offset + DeclTypeSize(kTypes[code]));
  }
  // A null out only asks whether the code is accepted.
  if (out) *out = std::move(list);
  return true;
}

// Works because offsets ascend without gaps. XYZ, DIFFUSE and one two-float texture set lie at 0,
// 12 and 16, so the size is 16 + 8 = 24.
UINT FVFVertexSize(DWORD fvf) {
  std::vector<D3DVERTEXELEMENT9> list;
  if (!DeclarationFromFVF(fvf, &list) || list.empty()) return 0;
  const D3DVERTEXELEMENT9& last = list.back();
  return last.Offset + DeclTypeSize(last.Type);
}

HRESULT CDirect3DVertexDeclaration9::Create(std::shared_ptr<DeviceLink> link, const D3DVERTEXELEMENT9* elements,
                                            CDirect3DVertexDeclaration9** out) {
  std::vector<D3DVERTEXELEMENT9> list;
  const HRESULT hr = ParseDeclaration(elements, &list);
  if (FAILED(hr)) return hr;
  try {
    *out = new CDirect3DVertexDeclaration9(std::move(link), std::move(list));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return D3D_OK;
}

// With a null pElement only the count is reported, end marker included, so a caller can size its
// array first. Otherwise *pNumElements must hold the array's capacity on entry; if that is too
// small, nothing is written.
HRESULT CDirect3DVertexDeclaration9::GetDeclaration(D3DVERTEXELEMENT9* pElement, UINT* pNumElements) {
  if (!pNumElements) return D3DERR_INVALIDCALL;
  const UINT count = static_cast<UINT>(m_elements.size()) + 1;
  if (pElement) {
    if (*pNumElements < count) return D3DERR_INVALIDCALL;
    for (size_t i = 0; i < m_elements.size(); ++i) pElement[i] = m_elements[i];
    const D3DVERTEXELEMENT9 end = D3DDECL_END();
    pElement[m_elements.size()] = end;
  }
  *pNumElements = count;
  return D3D_OK;
}


}  // namespace d3d9
}  // namespace platform
