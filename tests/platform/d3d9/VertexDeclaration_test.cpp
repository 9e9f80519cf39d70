// Vertex declarations and FVF codes: the refusal rule and the layouts.
#include <gtest/gtest.h>

#include <vector>

#include <d3d9.h>

#include "platform/d3d9/VertexDeclaration.h"
#include "tests/support/DeviceFixture.h"

namespace {

using CDirect3DVertexDeclaration9 = mvtest::DeviceFixture;
using platform::d3d9::FVFVertexSize;

// The macro expands to a brace initializer; a typed object lets the tests append it by value. Its
// stream of 0xFF is what marks the end.
const D3DVERTEXELEMENT9 kEnd = D3DDECL_END();

struct DeclCase {
  const char* what;
  std::vector<D3DVERTEXELEMENT9> elements;  // D3DDECL_END is appended
  // On D3D_OK the declaration is also read back; on an error the returned pointer must be null.
  HRESULT expected;
};

// The refused values sit just past their ranges: streams and usage indices end at 15, types at 17,
// usages at 13 and methods at 6. Offsets must be multiples of 4, so 2 fails. The duplicate pair
// differs in stream and type, yet is refused because usage and usage index together must be
// unique. Streams, in contrast, may come in any order.
const DeclCase kDecls[] = {
    {"the engine's six streams, offset 0 each",
     {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
      {1, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
      {2, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
      {3, 0, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
      {4, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_TANGENT, 0},
      {5, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_BINORMAL, 0}},
     D3D_OK},
    {"streams out of order",
     {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
      {3, 0, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
      {2, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0}},
     D3D_OK},
    {"pre-transformed overlay",
     {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0},
      {0, 16, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
      {0, 20, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0}},
     D3D_OK},
    {"duplicate usage and index (two all-zero elements)",
     {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, {1, 0, D3DDECLTYPE_FLOAT1, 0, D3DDECLUSAGE_POSITION, 0}},
     D3DERR_INVALIDCALL},
    {"stream 16", {{16, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}}, D3DERR_INVALIDCALL},
    {"unaligned offset", {{0, 2, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}}, D3DERR_INVALIDCALL},
    {"unknown type", {{0, 0, 18, 0, D3DDECLUSAGE_POSITION, 0}}, D3DERR_INVALIDCALL},
    {"unknown usage", {{0, 0, D3DDECLTYPE_FLOAT3, 0, 14, 0}}, D3DERR_INVALIDCALL},
    {"usage index 16", {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_TEXCOORD, 16}}, D3DERR_INVALIDCALL},
    {"unknown method", {{0, 0, D3DDECLTYPE_FLOAT3, 7, D3DDECLUSAGE_POSITION, 0}}, D3DERR_INVALIDCALL},
};

TEST_F(CDirect3DVertexDeclaration9, RefusesWhatDirect3DRefuses) {
  for (const DeclCase& c : kDecls) {
    SCOPED_TRACE(c.what);
    std::vector<D3DVERTEXELEMENT9> e = c.elements;
    e.push_back(kEnd);
    // Starts non-null so that a refusal is seen to clear it.
    IDirect3DVertexDeclaration9* decl = reinterpret_cast<IDirect3DVertexDeclaration9*>(1);
    EXPECT_EQ(c.expected, device->CreateVertexDeclaration(e.data(), &decl));
    if (c.expected != D3D_OK) {
      EXPECT_EQ(nullptr, decl);
      continue;
    }
    // Two calls: with a null array GetDeclaration gives only the count, which sizes the buffer for
    // the second. The count includes the end marker, so the six-stream case gives 7.
    UINT n = 0;
    ASSERT_EQ(D3D_OK, decl->GetDeclaration(nullptr, &n));
    EXPECT_EQ(e.size(), n);
    std::vector<D3DVERTEXELEMENT9> back(n);
    ASSERT_EQ(D3D_OK, decl->GetDeclaration(back.data(), &n));
    EXPECT_EQ(0xFF, back.back().Stream);
    EXPECT_EQ(e[0].Type, back[0].Type);
    decl->Release();
  }
  // No end marker within 64 elements.
  std::vector<D3DVERTEXELEMENT9> endless(80, D3DVERTEXELEMENT9{0, 0, D3DDECLTYPE_FLOAT1, 0, D3DDECLUSAGE_TEXCOORD, 0});
  for (size_t i = 0; i < endless.size(); ++i) endless[i].UsageIndex = BYTE(i % 16), endless[i].Stream = WORD(i / 16);
  IDirect3DVertexDeclaration9* decl = nullptr;
  EXPECT_EQ(D3DERR_INVALIDCALL, device->CreateVertexDeclaration(endless.data(), &decl));
}

struct FvfCase {
  DWORD fvf;
  // In bytes; 0 stands for a code that must be refused.
  UINT size;
};
// Sizes are sums of the parts. The longest is position 12 + normal 12 + specular 4 + set 0 with
// its default two floats 8 + set 1 with three floats 12 = 48. XYZB2 is 12 + 2 * 4 = 20, and
// LASTBETA_UBYTE4 adds nothing, since it only reinterprets the last of those two weights as four
// bytes.
const FvfCase kFvfs[] = {
    {D3DFVF_XYZ | D3DFVF_DIFFUSE, 16},
    {D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1, 24},
    {D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1, 28},
    {D3DFVF_XYZ | D3DFVF_NORMAL, 24},
    {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_SPECULAR | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE3(1), 48},
    {D3DFVF_XYZB2 | D3DFVF_LASTBETA_UBYTE4, 20},
    {D3DFVF_XYZ | D3DFVF_PSIZE, 16},
    {D3DFVF_NORMAL, 0},  // no position
    {D3DFVF_XYZ | D3DFVF_RESERVED0, 0},
};

TEST_F(CDirect3DVertexDeclaration9, FvfCodesGiveTheirVertexSize) {
  for (const FvfCase& c : kFvfs) {
    SCOPED_TRACE(c.fvf);
    EXPECT_EQ(c.size, FVFVertexSize(c.fvf));
    // The size function and the device must agree: a code with a size is accepted by SetFVF, one
    // with size 0 is not.
    EXPECT_EQ(c.size ? D3D_OK : D3DERR_INVALIDCALL, device->SetFVF(c.fvf));
  }
}

}  // namespace
