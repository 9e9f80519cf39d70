// The material record: its exact bytes in every context, what reading changes (the pass-1
// shader default, the bump scale from pass 2, the alpha stage of pass 6), and the refusal of
// damaged records before anything changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/Data/Serialization/MVSerializationContext.h"
#include "framework/common/MVException.h"
#include "tests/engine/core/MaterialTestSupport.h"
#include "tests/support/CaptureStream.h"
#include "tests/support/ThrownText.h"

namespace {

using materialtest::CBytes;
using vantor::Color;
using vantor::Material;
using vantor::ShaderStage;
using vantor::TextureManager;
namespace ser = Morvek::Data::Serialization;

// Both helpers go through in-memory streams, so the tests compare whole records as strings. Write
// returns exactly the bytes Serialize produced, and Read feeds a hand-built or previously written
// record to Deserialize through a seekable stream and a binary context. The test on damaged
// records calls Deserialize itself, because it needs other streams and another context.
class MaterialRecordTest : public materialtest::MaterialFixture {
 protected:
  static std::string Write(Material& CMaterial, ser::CMVSerializationContext* pContext) {
    CCaptureStream COut;
    CMaterial.Serialize(&COut, pContext);
    return COut.m_CBytes;
  }
  static void Read(Material& CMaterial, const std::string& CBytes) {
    ser::CMVBinaryContext CContext;
    auto pIn = materialtest::InputOf(CBytes);
    CMaterial.Deserialize(pIn.get(), &CContext);
  }
  // A material record with one stage in the given slot.
  static std::string WithStage(int iSlot, const std::string& CStage, const std::string& CName = "M") {
    // After the fixed head come seven flag bytes, one for each pass slot, and a stage record
    // follows its flag directly when that is 1. With iSlot 2 the tail is 0, 0, 1, the stage, then
    // four zeros, so the position of the flag alone tells which pass a stage belongs to.
    CBytes CRecord;
    CRecord.MaterialHead(CName);
    for (int i = 0; i < 7; ++i) {
      CRecord.U8(i == iSlot ? 1 : 0);
      if (i == iSlot) CRecord.Raw(CStage);
    }
    return CRecord.Str();
  }
};

TEST_F(MaterialRecordTest, FreshMaterialIsFiftyTwoBytesInEveryContext) {
  Material CMaterial("M");
  CBytes CExpected;
  CExpected.MaterialHead("M");
  for (int i = 0; i < 7; ++i) CExpected.U8(0);
  ser::CMVBinaryContext CBinary;
  ser::CMVCompressionContext CCompression;
  ser::CMVTextContext CText;
  // The name takes 4 length bytes and 1 character, the four colours 16, the two floats 8, the four
  // flags 4 and the three blend words 12. That makes 45, and seven zero slot flags bring it to 52.
  // A field added to the record or widened breaks this count.
  EXPECT_EQ(52u, Write(CMaterial, &CBinary).size());
  EXPECT_EQ(CExpected.Str(), Write(CMaterial, &CBinary));
  EXPECT_EQ(CExpected.Str(), Write(CMaterial, &CCompression));
  EXPECT_EQ(CExpected.Str(), Write(CMaterial, &CText));
}

// The first write is read into an unnamed material and written again, and equal bytes show that
// nothing stored was lost. The field checks after it catch a value that is written twice alike but
// lands in the wrong member.
TEST_F(MaterialRecordTest, StagesRoundTripByteForByte) {
  AddTexture("wood.png");
  AddTexture("bump.png");
  Material CMaterial("Crate");
  CMaterial.SetDiffuse(Color(0.5f, 0.25f, 1.0f, 1.0f));
  CMaterial.SetSpecular(Color(1.0f, 1.0f, 1.0f, 0.5f));
  CMaterial.m_fPower = 12.5f;
  CMaterial.m_fAlpha = 0.75f;
  CMaterial.m_bAlphaBlending = true;
  CMaterial.m_bNeedsTangents = true;
  CMaterial.SetBlendMode(D3DBLENDOP_SUBTRACT, D3DBLEND_ONE, D3DBLEND_ZERO);
  ShaderStage* pDiffuse = new ShaderStage();
  pDiffuse->SetTexture(0, "wood.png");
  pDiffuse->SetVertexShader("bump.vsh");
  CMaterial.SetStage(1, pDiffuse);
  ShaderStage* pBump = new ShaderStage();
  pBump->SetTexture(0, "bump.png");
  // Naming layer 2 after layer 0 raises the layer count to 3, so the record has to carry an empty
  // name for layer 1 to keep the later layer at its index.
  pBump->SetTexture(2, "wood.png");  // layer 1 stays without a name
  pBump->SetMixAmount(0.25f);
  pBump->m_ColorStages[2] = {D3DTOP_ADD, D3DTA_CURRENT, D3DTA_TEXTURE};
  CMaterial.SetStage(2, pBump);

  ser::CMVBinaryContext CContext;
  const std::string CFirst = Write(CMaterial, &CContext);
  Material CCopy("");
  Read(CCopy, CFirst);
  EXPECT_EQ(CFirst, Write(CCopy, &CContext));
  EXPECT_STREQ("Crate", CCopy.GetName()->c_str());
  // The bump scale has no field of its own in the record: it is taken from the mix amount of the
  // stage in slot 2, set to 0.25 above.
  EXPECT_EQ(0.25f, CCopy.GetBumpScale());
  ASSERT_NE(nullptr, CCopy.GetStage(2));
  EXPECT_EQ(3, CCopy.GetStage(2)->m_iLayerCount);
  EXPECT_STREQ("", CCopy.GetStage(2)->GetTextureName(1).c_str());
  EXPECT_EQ(static_cast<DWORD>(D3DTOP_ADD), CCopy.GetStage(2)->m_ColorStages[2].m_dwOperation);
  // The eight-bit packing truncates: 0.5 comes back as 127/255.
  EXPECT_EQ(127.0f / 255.0f, CCopy.m_CDiffuse.r);
  // Reading also refreshes the device's copy of the material, so no separate UpdateD3DMaterial
  // call is needed before the material is applied.
  EXPECT_EQ(127.0f / 255.0f, CCopy.m_D3DMaterial.Diffuse.r);
  EXPECT_EQ(12.5f, CCopy.m_D3DMaterial.Power);
  EXPECT_EQ(nullptr, CCopy.GetStage(0));
}

// A record's blend words are kept as they are, whatever they hold: a value no operation or
// factor has is written back unchanged and handed to the device, which refuses it.
TEST_F(MaterialRecordTest, BlendWordsOutsideTheKnownValuesRoundTrip) {
  Material CMaterial("Odd");
  CMaterial.m_bAlphaBlending = true;
  // Each of the three values needs all 32 bits, so a field or a cast that narrowed one of them
  // would show in the checks below.
  CMaterial.SetBlendMode(3211368639u, 0xFFFFFFFFu, 0x80000000u);
  ser::CMVBinaryContext CContext;
  const std::string CFirst = Write(CMaterial, &CContext);
  Material CCopy("");
  Read(CCopy, CFirst);
  EXPECT_EQ(CFirst, Write(CCopy, &CContext));
  EXPECT_EQ(3211368639u, CCopy.m_BlendOp);
  EXPECT_EQ(0xFFFFFFFFu, CCopy.m_SrcBlend);
  EXPECT_EQ(0x80000000u, CCopy.m_DestBlend);
}

TEST_F(MaterialRecordTest, DiffusePassGetsTheDefaultShaderOnlyForEmptyOrDefault) {
  struct Row {
    const char* pszStored;
    bool bSet;
    const char* pszExpected;
  };
  // The name decides and its case does not matter, while the stored flag has no say: the first two
  // rows store false, yet the flag is true after reading because a shader name has been filled in.
  const Row kRows[] = {
      {"", false, "diffuse.vsh"},
      {"default", false, "diffuse.vsh"},
      {"DeFault", true, "diffuse.vsh"},
      {"bump.vsh", true, "bump.vsh"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.pszStored);
    Material CMaterial("");
    Read(CMaterial, WithStage(1, CBytes().Stage({}, 1.0f, row.bSet, row.pszStored).Str()));
    ASSERT_NE(nullptr, CMaterial.GetStage(1));
    EXPECT_STREQ(row.pszExpected, CMaterial.GetStage(1)->GetVertexShaderName()->c_str());
    EXPECT_TRUE(CMaterial.GetStage(1)->m_bVertexShaderSet);
  }
  // Other passes keep what they carry.
  Material CMaterial("");
  // The same empty name stays empty in slot 3, and this stage's mix amount of 0.5 does not reach
  // the bump scale, which stays at 1.
  Read(CMaterial, WithStage(3, CBytes().Stage({}, 0.5f, false, "").Str()));
  EXPECT_STREQ("", CMaterial.GetStage(3)->GetVertexShaderName()->c_str());
  EXPECT_FALSE(CMaterial.GetStage(3)->m_bVertexShaderSet);
  EXPECT_EQ(1.0f, CMaterial.GetBumpScale());
}

TEST_F(MaterialRecordTest, StageNamesAreRegisteredAndTheVertexShaderNameEndsAtNul) {
  AddTexture("a.png");
  Material CMaterial("");
  // The explicit length 13 covers "bump.vsh", the NUL and "junk"; without it the string would end
  // at the NUL and the record would hold no tail. The length in the record is 13 too, so the
  // reader has to consume all 13 bytes to find the words behind the name, although it keeps only
  // the first eight characters.
  Read(CMaterial, WithStage(4, CBytes().Stage({"a.png", ""}, 1.0f, true, std::string("bump.vsh\0junk", 13)).Str()));
  ShaderStage* pStage = CMaterial.GetStage(4);
  ASSERT_NE(nullptr, pStage);
  EXPECT_STREQ("bump.vsh", pStage->GetVertexShaderName()->c_str());
  EXPECT_EQ(2, pStage->m_iLayerCount);
  EXPECT_EQ(nullptr, pStage->m_pTextures[0]);  // fetched by Load, not by reading
  CMaterial.Load();
  EXPECT_EQ(TextureManager::GetInstance()->Get("a.png"), pStage->m_pTextures[0]);
  EXPECT_EQ(nullptr, pStage->m_pTextures[1]);
}

TEST_F(MaterialRecordTest, AlphaPassMergesItsLayersIntoAnAlphaMap) {
  struct Row {
    std::vector<std::string> CNames;
    int iCount;
    const char* pszFirst;
  };
  // The merged name is the alpha layer's name, then the colour layer's, then the suffix: "d" and
  // "a" give "ad_AUTOGENALPHA", and a lone "d" serves as both and gives "dd_AUTOGENALPHA". One or
  // two layers collapse into one, while three layers are left alone.
  const Row kRows[] = {
      {{}, 0, nullptr},
      {{"d"}, 1, "dd_AUTOGENALPHA"},
      {{"d", "a"}, 1, "ad_AUTOGENALPHA"},
      {{"d", "a", "d"}, 3, "d"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.CNames.size());
    // Both source textures are registered anew for each row, since the end of the loop body
    // deletes the registry. They must exist before the record is read, because the merge happens
    // during reading.
    AddTexture("d", 4);
    AddTexture("a", 4, D3DFMT_L8);
    CBytes CStage;
    CStage.U32(static_cast<uint32_t>(row.CNames.size())).F32(1.0f);
    for (const std::string& n : row.CNames) CStage.Name(n);
    // Each layer has one colour entry and one alpha entry of three words, all colour entries
    // before all alpha ones. Two names therefore need four entries, or 48 bytes; a wrong count
    // would shift the shader flag and everything behind it.
    for (size_t i = 0; i < 2 * row.CNames.size(); ++i) CStage.U32(4).U32(2).U32(0);
    CStage.U8(0).Name("").U32(3).U32(3).U32(3);
    Material CMaterial("");
    Read(CMaterial, WithStage(6, CStage.Str()));
    ShaderStage* pStage = CMaterial.GetStage(6);
    ASSERT_NE(nullptr, pStage);
    EXPECT_EQ(row.iCount, pStage->m_iLayerCount);
    // A stage without layers has no layer 0 whose name could be asked for, so that row checks the
    // count only.
    if (row.pszFirst) {
      EXPECT_STREQ(row.pszFirst, pStage->GetTextureName(0).c_str());
      EXPECT_TRUE(TextureManager::GetInstance()->IsRegistered(row.pszFirst));
    }
    if (row.CNames.size() == 2) {
      // The name array is read directly because the layer count is 1 after the merge, which puts
      // layer 1 out of range for GetTextureName.
      EXPECT_STREQ("", pStage->m_CTextureNames[1].c_str());
    }
    // A merged map left in the registry could satisfy the next row's IsRegistered check without a
    // merge having taken place, so each row starts with an empty registry.
    delete TextureManager::GetInstance();
  }
}

TEST_F(MaterialRecordTest, AlphaPassWithOneUnknownLayerKeepsItsName) {
  // The merge fails (no such texture) and the stage draws with what it names.
  Material CMaterial("");
  Read(CMaterial, WithStage(6, CBytes().Stage({"Vantor_Font_Texture"}).Str()));
  ASSERT_NE(nullptr, CMaterial.GetStage(6));
  EXPECT_STREQ("Vantor_Font_Texture", CMaterial.GetStage(6)->GetTextureName(0).c_str());
}

TEST_F(MaterialRecordTest, DamagedRecordsAreRefusedBeforeAnythingChanges) {
  // This stage is valid and names a texture. It goes in front of a damaged stage, to show that a
  // good beginning has no effect when a later part is refused.
  const std::string kGoodStage = CBytes().Stage({"kept_out.png"}).Str();
  struct Row {
    const char* pszCase;
    std::string CBytes;
    const char* pszText;
  };
  const Row kRows[] = {
      {"name length beyond the data", CBytes().U32(0xFFFFFFFFu).Text("abc").Str(),
       "[vantor][material]: Refused a damaged record: name length 4294967295 exceeds the data left."},
      {"name one byte short", CBytes().U32(4).Text("abc").Str(),
       "[vantor][material]: Refused a damaged record: name length 4 exceeds the data left."},
      {"layer count above eight",
       WithStage(0, kGoodStage).substr(0, 46 + kGoodStage.size()) + CBytes().U8(1).U32(9).F32(1).Str(),
       "[vantor][ShaderStage]: Refused a damaged record: layer count 9 is outside 0 to 8."},
      {"negative layer count", WithStage(5, CBytes().U32(0xFFFFFFFFu).F32(1).Str()),
       "[vantor][ShaderStage]: Refused a damaged record: layer count -1 is outside 0 to 8."},
      {"texture name beyond the data", WithStage(2, CBytes().U32(1).F32(1).U32(0x7FFFFFF0u).Text("x").Str()),
       "[vantor][ShaderStage]: Refused a damaged record: texture name length 2147483632 exceeds the data left."},
      {"vertex shader name beyond the data",
       WithStage(1, CBytes().U32(0).F32(1).U8(1).U32(100).Text("bump.vsh").Str()),
       "[vantor][ShaderStage]: Refused a damaged record: vertex shader name length 100 exceeds the data left."},
  };
  for (const Row& row : kRows) {
    // A forward-only stream cannot say how much data is left, so a length that is too large has to
    // be noticed there by other means than a size check, and still give the same message.
    for (bool bSeekable : {true, false}) {
      SCOPED_TRACE(std::string(row.pszCase) + (bSeekable ? " (seekable)" : " (forward only)"));
      Material CMaterial("Before");
      ser::CMVCompressionContext CContext;
      std::unique_ptr<Morvek::IO::IMVIStream<char>> pIn;
      if (bSeekable)
        pIn.reset(materialtest::InputOf(row.CBytes).release());
      else
        pIn.reset(new materialtest::CForwardStream(row.CBytes));
      EXPECT_EQ(row.pszText, testsupport::ThrownText([&] { CMaterial.Deserialize(pIn.get(), &CContext); }));
      EXPECT_STREQ("Before", CMaterial.GetName()->c_str());
      for (int i = 0; i < 7; ++i) EXPECT_EQ(nullptr, CMaterial.GetStage(i));
      // Reading a stage normally registers its texture names. The name from the valid stage in
      // slot 0 must be missing here, so registration has to wait until the whole record has been
      // accepted.
      EXPECT_FALSE(TextureManager::GetInstance()->IsRegistered("kept_out.png"));
    }
  }
}

TEST_F(MaterialRecordTest, RecordEndingEarlyLeavesTheRestAsItWas) {
  Material CMaterial("Old");
  CMaterial.m_fPower = 3.0f;
  // The data stops between two fields, after the name and two of the four colours. This is
  // accepted, unlike a length that promises more than there is: the fields present are applied and
  // the others keep their values. The diffuse word 0xFFFF0000 holds alpha and red at 255, hence
  // the two ones below.
  Read(CMaterial, CBytes().Name("New").U32(0xFFFF0000u).U32(0).Str());
  EXPECT_STREQ("New", CMaterial.GetName()->c_str());
  EXPECT_EQ(1.0f, CMaterial.m_CDiffuse.r);
  EXPECT_EQ(1.0f, CMaterial.m_CDiffuse.a);
  EXPECT_EQ(3.0f, CMaterial.m_fPower);
  EXPECT_EQ(1.0f, CMaterial.m_fAlpha);
  EXPECT_EQ(D3DBLEND_SRCALPHA, CMaterial.m_SrcBlend);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(nullptr, CMaterial.GetStage(i));
}

}  // namespace
