// The vertex-declaration factory: the stream, type and size of each supported usage, the
// logged unsupported ones, the refused unknown ones and a declaration the device refuses.
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/MaterialShaderFactory.h"
#include "framework/common/MVException.h"
#include "tests/engine/core/MaterialTestSupport.h"
#include "tests/support/ThrownText.h"

namespace {

using vantor::MaterialShaderFactory::CreateVertexDeclaration;
namespace pt = platform::testing;

class VertexDeclarationTest : public materialtest::MaterialFixture {
 protected:
  // GetDeclaration is called twice: with a null array it only reports the number of elements, and
  // the second call fills a vector of that size. The count includes the end marker, so a
  // declaration of one input yields two elements. The vector is a copy and stays valid after the
  // declaration is released.
  static std::vector<D3DVERTEXELEMENT9> ElementsOf(IDirect3DVertexDeclaration9* pDeclaration) {
    UINT uCount = 0;
    pDeclaration->GetDeclaration(nullptr, &uCount);
    std::vector<D3DVERTEXELEMENT9> CElements(uCount);
    pDeclaration->GetDeclaration(CElements.data(), &uCount);
    return CElements;
  }
};

TEST_F(VertexDeclarationTest, EachUsageGoesToItsEngineStream) {
  struct Row {
    D3DXSEMANTIC Semantic;
    WORD wStream;
    BYTE byType;
    UINT uBytes;
    bool bTangents;
  };
  // Streams are chosen by usage and not by position in the input list. The usage index does not
  // change the stream: texture coordinate 1 goes to stream 2 and keeps index 1 in its element.
  // Position and point size share stream 0.
  const Row kRows[] = {
      {{D3DDECLUSAGE_POSITION, 0}, 0, D3DDECLTYPE_FLOAT3, 12, false},
      {{D3DDECLUSAGE_NORMAL, 0}, 1, D3DDECLTYPE_FLOAT3, 12, false},
      {{D3DDECLUSAGE_PSIZE, 0}, 0, D3DDECLTYPE_FLOAT1, 4, false},
      {{D3DDECLUSAGE_TEXCOORD, 1}, 2, D3DDECLTYPE_FLOAT2, 8, false},
      {{D3DDECLUSAGE_TANGENT, 0}, 4, D3DDECLTYPE_FLOAT3, 12, true},
      {{D3DDECLUSAGE_BINORMAL, 0}, 5, D3DDECLTYPE_FLOAT3, 12, true},
      {{D3DDECLUSAGE_COLOR, 1}, 3, D3DDECLTYPE_D3DCOLOR, 4, false},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.Semantic.Usage);
    bool bTangents = false;
    // The size starts at 99 to show that the factory overwrites the caller's value; adding to it
    // would give 111 for a position.
    UINT uSize = 99;
    IDirect3DVertexDeclaration9* pDeclaration = CreateVertexDeclaration(&row.Semantic, 1, &bTangents, &uSize);
    ASSERT_NE(nullptr, pDeclaration);
    std::vector<D3DVERTEXELEMENT9> CElements = ElementsOf(pDeclaration);
    pDeclaration->Release();
    ASSERT_EQ(2u, CElements.size());
    EXPECT_EQ(row.wStream, CElements[0].Stream);
    EXPECT_EQ(0, CElements[0].Offset);
    EXPECT_EQ(row.byType, CElements[0].Type);
    EXPECT_EQ(D3DDECLMETHOD_DEFAULT, CElements[0].Method);
    EXPECT_EQ(row.Semantic.Usage, CElements[0].Usage);
    EXPECT_EQ(row.Semantic.UsageIndex, CElements[0].UsageIndex);
    // Stream 0xFF with the unused type is Direct3D's end marker, which the device needs to find
    // the end of the array.
    EXPECT_EQ(0xFF, CElements[1].Stream);
    EXPECT_EQ(D3DDECLTYPE_UNUSED, CElements[1].Type);
    EXPECT_EQ(row.uBytes, uSize);
    EXPECT_EQ(row.bTangents, bTangents);
  }
}

TEST_F(VertexDeclarationTest, BumpInputsMakeOneFortyFourByteVertexOverFourStreams) {
  const D3DXSEMANTIC kInputs[] = {
      {D3DDECLUSAGE_POSITION, 0}, {D3DDECLUSAGE_NORMAL, 0}, {D3DDECLUSAGE_TEXCOORD, 0}, {D3DDECLUSAGE_TANGENT, 0}};
  bool bTangents = false;
  UINT uSize = 0;
  IDirect3DVertexDeclaration9* pDeclaration = CreateVertexDeclaration(kInputs, 4, &bTangents, &uSize);
  ASSERT_NE(nullptr, pDeclaration);
  std::vector<D3DVERTEXELEMENT9> CElements = ElementsOf(pDeclaration);
  pDeclaration->Release();
  ASSERT_EQ(5u, CElements.size());
  // Stream 3 is skipped because no colour is requested; the other inputs do not move up to fill
  // the gap.
  const WORD kStreams[] = {0, 1, 2, 4};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(kStreams[i], CElements[i].Stream);
  // Position, normal and tangent take 12 bytes each and the texture coordinate takes 8, so the
  // size is the sum over the streams, 12 + 12 + 8 + 12, and not the stride of one of them.
  EXPECT_EQ(44u, uSize);
  EXPECT_TRUE(bTangents);
}

TEST_F(VertexDeclarationTest, UnsupportedUsagesAreLoggedAndUnknownOnesThrow) {
  struct Row {
    DWORD dwUsage;
    const char* pszLine;
  };
  const Row kLogged[] = {
      {D3DDECLUSAGE_BLENDWEIGHT, "[vantor][shaderfactory]: Request for unsupported vertex element D3DDECLUSAGE_BLENDWEIGHT.\r\n"},
      {D3DDECLUSAGE_BLENDINDICES, "[vantor][shaderfactory]: Request for unsupported vertex element D3DDECLUSAGE_BLENDINDICES.\r\n"},
      {D3DDECLUSAGE_POSITIONT, "[vantor][shaderfactory]: Request for unsupported vertex element D3DDECLUSAGE_POSITIONT.\r\n"},
  };
  for (const Row& row : kLogged) {
    SCOPED_TRACE(row.dwUsage);
    coretest::ErrorLog().clear();
    // The supported position comes first, so the size of 12 checked below shows that the
    // unsupported input adds nothing, while the call still runs to its end and logs one line.
    const D3DXSEMANTIC kInputs[] = {{D3DDECLUSAGE_POSITION, 0}, {row.dwUsage, 0}};
    bool bTangents = false;
    UINT uSize = 0;
    IDirect3DVertexDeclaration9* pDeclaration = CreateVertexDeclaration(kInputs, 2, &bTangents, &uSize);
    if (pDeclaration) pDeclaration->Release();  // the all-zero element is the device's to judge
    EXPECT_EQ(row.pszLine, coretest::ErrorLog());
    EXPECT_EQ(12u, uSize);
    EXPECT_FALSE(bTangents);
  }
  // The first three are usages Direct3D defines and 200 is none at all, yet all four end in the
  // same exception.
  for (DWORD dwUsage : {static_cast<DWORD>(D3DDECLUSAGE_TESSFACTOR), static_cast<DWORD>(D3DDECLUSAGE_FOG),
                        static_cast<DWORD>(D3DDECLUSAGE_SAMPLE), 200u}) {
    SCOPED_TRACE(dwUsage);
    // The unknown usage stands second, so the exception has to come even after a supported input
    // has been handled.
    const D3DXSEMANTIC kInputs[] = {{D3DDECLUSAGE_TANGENT, 0}, {dwUsage, 0}};
    bool bTangents = false;
    EXPECT_EQ("[vantor][materialshaderfactory]: Could not create declaration, unknown usage encountered.",
              testsupport::ThrownText([&] { CreateVertexDeclaration(kInputs, 2, &bTangents, nullptr); }));
  }
}

TEST_F(VertexDeclarationTest, ARefusedDeclarationIsNull) {
  const D3DXSEMANTIC kInputs[] = {{D3DDECLUSAGE_POSITION, 0}};
  UINT uSize = 0;
  // The failure is injected at the device call, after the inputs have been translated. The result
  // is null with no exception, and the size of 12 is still handed back, so callers have to test
  // the pointer and not the size. The tangent flag pointer may be null here, where no tangent is
  // requested.
  pt::FailNext("IDirect3DDevice9::CreateVertexDeclaration", 1, static_cast<uint32_t>(E_OUTOFMEMORY));
  EXPECT_EQ(nullptr, CreateVertexDeclaration(kInputs, 1, nullptr, &uSize));
  EXPECT_EQ(12u, uSize);
}

}  // namespace
