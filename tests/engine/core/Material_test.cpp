// Materials and shader stages on the device: what Apply, ApplyTextures, ApplyShaders and
// ApplyStageStates leave on it, the pass slots, loading, and the modifier-data identity.
#include <gtest/gtest.h>

#include <string>

#include "framework/common/MVException.h"
#include "tests/engine/core/MaterialTestSupport.h"
#include "tests/support/ThrownText.h"

namespace {

using vantor::Color;
using vantor::Material;
using vantor::ShaderStage;
using vantor::TextureManager;
namespace pt = platform::testing;

// The three readers flush the Core's states before asking the device, so a check sees what the
// device holds once everything set through the Core has been passed on. Bound textures, shaders
// and the device material are read without this step.
class MaterialTest : public materialtest::MaterialFixture {
 protected:
  static DWORD RS(D3DRENDERSTATETYPE State) {
    CoreOf()->MVFlushStates();
    return pt::RenderState(Device(), State);
  }
  static DWORD TSS(DWORD dwStage, D3DTEXTURESTAGESTATETYPE Type) {
    CoreOf()->MVFlushStates();
    return pt::StageState(Device(), dwStage, Type);
  }
  static DWORD SS(DWORD dwSampler, D3DSAMPLERSTATETYPE Type) {
    CoreOf()->MVFlushStates();
    return pt::SamplerState(Device(), dwSampler, Type);
  }
};

TEST_F(MaterialTest, ApplySetsLightingSourcesTheDeviceMaterialAndBlending) {
  struct Row {
    const char* pszCase;
    bool bSpecular, bVertexColor, bBlend;
  };
  const Row kRows[] = {
      {"plain", false, false, false},
      {"specular", true, false, false},
      {"vertex colour", false, true, false},
      {"transparent", false, false, true},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.pszCase);
    // The texture factor gets a recognisable value before each row. An opaque material must leave
    // it there, which the last check of the row relies on; a transparent one replaces it.
    CoreOf()->MVSetRenderState(D3DRS_TEXTUREFACTOR, 0x12345678);
    Material CMaterial("M");
    CMaterial.SetDiffuse(Color(1.0f, 0.5f, 0.25f, 1.0f));
    CMaterial.SetSpecular(Color(0.5f, 0.5f, 0.5f, 1.0f));
    CMaterial.m_fPower = 20.0f;
    // The device's copy of the material is built from the colours and the power, so it is
    // refreshed after they are set and before Apply hands it over.
    CMaterial.UpdateD3DMaterial();
    CMaterial.m_bSpecularEnable = row.bSpecular;
    CMaterial.m_bVertexColor = row.bVertexColor;
    CMaterial.m_bAlphaBlending = row.bBlend;
    CMaterial.m_fAlpha = 0.5f;
    CMaterial.SetBlendMode(D3DBLENDOP_REVSUBTRACT, D3DBLEND_ONE, D3DBLEND_ONE);
    CMaterial.Apply();

    EXPECT_EQ(row.bSpecular ? TRUE : FALSE, RS(D3DRS_SPECULARENABLE));
    if (row.bSpecular) {
      // The power is repeated in all four components of vertex shader constant 15, and the
      // specular colour goes to pixel shader constant 1. The other rows do not look at these
      // registers.
      EXPECT_EQ((std::array<float, 4>{20, 20, 20, 20}), pt::VertexShaderConstantF(Device(), 15));
      EXPECT_EQ((std::array<float, 4>{0.5f, 0.5f, 0.5f, 1.0f}), pt::PixelShaderConstantF(Device(), 1));
    }
    EXPECT_EQ(row.bVertexColor ? TRUE : FALSE, RS(D3DRS_COLORVERTEX));
    // One switch moves all four colour sources together: either the vertex colour supplies
    // diffuse, specular, ambient and emissive, or the material supplies all of them.
    const DWORD dwSource = row.bVertexColor ? D3DMCS_COLOR1 : D3DMCS_MATERIAL;
    for (D3DRENDERSTATETYPE State : {D3DRS_DIFFUSEMATERIALSOURCE, D3DRS_SPECULARMATERIALSOURCE,
                                     D3DRS_AMBIENTMATERIALSOURCE, D3DRS_EMISSIVEMATERIALSOURCE})
      EXPECT_EQ(dwSource, RS(State));
    const D3DMATERIAL9 Applied = pt::Material(Device());
    // The green of 0.5 arrives exactly, as the colours go to the device as floats and are not
    // packed to eight bits on the way.
    EXPECT_EQ(0.5f, Applied.Diffuse.g);
    EXPECT_EQ(0.5f, Applied.Specular.r);
    EXPECT_EQ(20.0f, Applied.Power);
    if (row.bBlend) {
      // The material's alpha of 0.5 becomes the top byte of the factor: 0.5 * 255 is 127.5, cut to
      // 127 or 0x7F, over white.
      EXPECT_EQ(0x7FFFFFFFu, RS(D3DRS_TEXTUREFACTOR));
      EXPECT_EQ(static_cast<DWORD>(D3DBLENDOP_REVSUBTRACT), RS(D3DRS_BLENDOP));
      EXPECT_EQ(static_cast<DWORD>(D3DBLEND_ONE), RS(D3DRS_SRCBLEND));
      EXPECT_EQ(static_cast<DWORD>(D3DBLEND_ONE), RS(D3DRS_DESTBLEND));
    } else {
      EXPECT_EQ(0x12345678u, RS(D3DRS_TEXTUREFACTOR));
    }
  }
  EXPECT_TRUE(coretest::ErrorLog().empty()) << coretest::ErrorLog();
}

TEST_F(MaterialTest, RefusedDeviceMaterialIsLoggedAndKeptAsTheLastResult) {
  Material CMaterial("M");
  pt::FailNext("IDirect3DDevice9::SetMaterial", 1, static_cast<uint32_t>(D3DERR_INVALIDCALL));
  // Apply does not throw when the device refuses the material, so a caller learns of it only from
  // the Core's last result and the error log.
  CMaterial.Apply();
  EXPECT_EQ(D3DERR_INVALIDCALL, CoreOf()->GetLastResult());
  EXPECT_EQ("[vantor][core]: Could not set material!!!\r\n", coretest::ErrorLog());
}

TEST_F(MaterialTest, SetStageLogsOnlyWhenAnotherStageIsPushedOut) {
  Material CMaterial("M");
  ShaderStage* pFirst = new ShaderStage();
  CMaterial.SetStage(3, pFirst);
  // Setting the stage that already occupies the slot counts as no change, so the log is still
  // empty afterwards.
  CMaterial.SetStage(3, pFirst);
  EXPECT_EQ("", materialtest::InfoLog());
  CMaterial.SetStage(3, new ShaderStage());
  EXPECT_EQ("[vantor][material]: Pass 3 was occuppied...overwriting.\r\n", materialtest::InfoLog());
  materialtest::InfoLog().clear();
  // Clearing a slot with null pushes a stage out just as replacing it does, and is logged with the
  // same text.
  CMaterial.SetStage(3, nullptr);
  EXPECT_EQ("[vantor][material]: Pass 3 was occuppied...overwriting.\r\n", materialtest::InfoLog());
  EXPECT_EQ(nullptr, CMaterial.GetStage(3));
  // The slots run from 0 to 6. Asking for 7 gives null and no exception, so a caller cannot tell
  // an empty slot from one that does not exist.
  EXPECT_EQ(nullptr, CMaterial.GetStage(7));
}

TEST_F(MaterialTest, LayersAndTheirTexturesByName) {
  vantor::Texture* pWood = AddTexture("wood.png");
  ShaderStage CStage;
  // The lookup ignores case, and the texture pointer is fetched at once when the name is already
  // registered.
  CStage.SetTexture(2, "WOOD.PNG");
  EXPECT_EQ(3, CStage.m_iLayerCount);
  EXPECT_EQ(pWood, CStage.m_pTextures[2]);
  CStage.SetTexture(0, "missing.png");
  // The count is the highest layer named so far plus one. Setting layer 0 afterwards, even to a
  // texture that is not found, does not lower it.
  EXPECT_EQ(3, CStage.m_iLayerCount);
  EXPECT_EQ(nullptr, CStage.m_pTextures[0]);
  EXPECT_TRUE(coretest::ErrorLog().empty()) << coretest::ErrorLog();  // a miss is not logged
  EXPECT_STREQ("missing.png", CStage.GetTextureName(0).c_str());
  // The limit is the current layer count and not the capacity of eight: with three layers, 3 is
  // already refused, just like -1 and 8.
  for (int iLayer : {-1, 3, 8}) {
    SCOPED_TRACE(iLayer);
    EXPECT_EQ("[vantor][ShaderStage]: Layer to high or to low!",
              testsupport::ThrownText([&] { CStage.GetTextureName(iLayer); }));
  }
}

TEST_F(MaterialTest, LoadFetchesAndLoadsTheNamedTexturesAndUnloadDropsTheStages) {
  vantor::Texture* pWood = AddTexture("wood.png");
  Material CMaterial("M");
  ShaderStage* pStage = new ShaderStage();
  pStage->SetTexture(0, "wood.png");
  pStage->SetTexture(1, "");
  // SetTexture has already fetched the pointer, so it is cleared here; otherwise the check after
  // Load would pass without Load having looked anything up.
  pStage->m_pTextures[0] = nullptr;
  CMaterial.SetStage(1, pStage);
  CMaterial.Load();
  EXPECT_TRUE(CMaterial.IsLoaded());
  EXPECT_EQ(pWood, pStage->m_pTextures[0]);
  EXPECT_EQ(nullptr, pStage->m_pTextures[1]);
  // Unloading empties the pass slots, so pStage is not used from here on and the material would
  // need new stages before it could draw with them again.
  CMaterial.Unload();
  EXPECT_FALSE(CMaterial.IsLoaded());
  EXPECT_EQ(nullptr, CMaterial.GetStage(1));
}

TEST_F(MaterialTest, ApplyTexturesBindsLayersWithTheirSamplersAndCoordinates) {
  vantor::Texture* pWood = AddTexture("wood.png");
  // Point filtering and clamping differ from the linear filters expected further down, which shows
  // that the sampler values come from this texture's own settings.
  pWood->SetMinFilter(D3DTEXF_POINT);
  pWood->m_AddressMode = D3DTADDRESS_CLAMP;
  vantor::CubeTexture* pCube = new vantor::CubeTexture("sky.dds", 4);
  TextureManager::GetInstance()->Register(pCube, false);

  struct Row {
    const char* pszCase;
    bool bShader;
    DWORD dwCubeIndex;
  };
  // Without a vertex shader the device has to generate the lookup direction for a cube map, so the
  // reflection vector flag is combined with the coordinate set, here 1. With a shader the plain
  // index 1 is left, as the shader supplies the coordinates.
  const Row kRows[] = {{"fixed function", false, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR | 1}, {"vertex shader", true, 1}};
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.pszCase);
    ShaderStage CStage;
    CStage.SetTexture(0, "wood.png");
    CStage.SetTexture(1, "sky.dds");
    CStage.SetTexture(2, "");
    if (row.bShader) CStage.SetVertexShader("envmap.vsh");
    // Stage 2 starts with a transform switched on, so finding it disabled afterwards proves that
    // the stage reset it; a fresh device could show the same value by default.
    CoreOf()->MVSetTextureStageState(2, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    CStage.ApplyTextures();
    CStage.ApplyStageStates();
    EXPECT_EQ(pWood->GetTexture(), pt::BoundTexture(Device(), 0));
    EXPECT_EQ(pCube->GetTexture(), pt::BoundTexture(Device(), 1));
    EXPECT_EQ(nullptr, pt::BoundTexture(Device(), 2));
    EXPECT_EQ(0u, TSS(0, D3DTSS_TEXCOORDINDEX));
    EXPECT_EQ(row.dwCubeIndex, TSS(1, D3DTSS_TEXCOORDINDEX));
    EXPECT_EQ(static_cast<DWORD>(D3DTTFF_DISABLE), TSS(2, D3DTSS_TEXTURETRANSFORMFLAGS));
    EXPECT_EQ(static_cast<DWORD>(D3DTADDRESS_CLAMP), SS(0, D3DSAMP_ADDRESSU));
    EXPECT_EQ(static_cast<DWORD>(D3DTADDRESS_CLAMP), SS(0, D3DSAMP_ADDRESSV));
    EXPECT_EQ(static_cast<DWORD>(D3DTEXF_POINT), SS(0, D3DSAMP_MINFILTER));
    EXPECT_EQ(static_cast<DWORD>(D3DTEXF_LINEAR), SS(0, D3DSAMP_MAGFILTER));
    EXPECT_EQ(static_cast<DWORD>(D3DTEXF_LINEAR), SS(0, D3DSAMP_MIPFILTER));
    EXPECT_EQ(4u, SS(0, D3DSAMP_MAXANISOTROPY));
  }
}

TEST_F(MaterialTest, StageStatesModulateTheUsedLayersAndDisableTheRest) {
  AddTexture("wood.png");
  ShaderStage CStage;
  CStage.SetTexture(0, "wood.png");
  CStage.SetTexture(1, "");
  // The colour and alpha entries of layer 1 both differ from modulate, to tell which of them
  // reaches the device: the alpha entry does, while the colour operation stays modulate.
  CStage.m_ColorStages[1] = {D3DTOP_ADD, D3DTA_CURRENT, D3DTA_TEXTURE};
  CStage.m_AlphaStages[1] = {D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT};
  // All eight stages get a texture first, so each null found below is the work of this ShaderStage
  // and not the device's initial state.
  for (DWORD dwStage = 0; dwStage < 8; ++dwStage) CoreOf()->MVSetTexture(dwStage, AddTexture(("t" + std::to_string(dwStage)).c_str())->GetTexture());
  CStage.ApplyTextures();
  CStage.ApplyStageStates();
  EXPECT_EQ(static_cast<DWORD>(D3DTOP_MODULATE), TSS(1, D3DTSS_COLOROP));  // the stored ADD is not applied
  EXPECT_EQ(static_cast<DWORD>(D3DTA_CURRENT), TSS(1, D3DTSS_COLORARG1));
  EXPECT_EQ(static_cast<DWORD>(D3DTA_TEXTURE), TSS(1, D3DTSS_COLORARG2));
  EXPECT_EQ(static_cast<DWORD>(D3DTOP_SELECTARG1), TSS(1, D3DTSS_ALPHAOP));
  EXPECT_EQ(static_cast<DWORD>(D3DTA_TEXTURE), TSS(1, D3DTSS_ALPHAARG1));
  EXPECT_EQ(nullptr, pt::BoundTexture(Device(), 1));
  // The layer count is 2, so stages 2 to 7 are unused. Both operations are disabled there and the
  // textures unbound, which keeps the layers of an earlier material from showing through.
  for (DWORD dwStage = 2; dwStage < 8; ++dwStage) {
    SCOPED_TRACE(dwStage);
    EXPECT_EQ(static_cast<DWORD>(D3DTOP_DISABLE), TSS(dwStage, D3DTSS_COLOROP));
    EXPECT_EQ(static_cast<DWORD>(D3DTOP_DISABLE), TSS(dwStage, D3DTSS_ALPHAOP));
    EXPECT_EQ(nullptr, pt::BoundTexture(Device(), dwStage));
  }

  // Stage 0 still holds wood.png from above. A stage without layers has to unbind it, and does so
  // in ApplyTextures alone.
  ShaderStage CEmpty;
  CEmpty.ApplyTextures();
  EXPECT_EQ(nullptr, pt::BoundTexture(Device(), 0));
}

TEST_F(MaterialTest, ApplyShadersSetsTheNamedShaderPairOrNone) {
  // Init has to run before a shader can be looked up. It also registers the normalisation cube
  // map, which the check below makes sure of, and the error log is cleared afterwards so that only
  // ApplyShaders can add to it.
  vantor::ShaderManager::Init(vantor::ShaderManager::GetShaderMap());
  vantor::Shader* pBump = vantor::ShaderManager::GetShader(vantor::ShaderManager::GetShaderMap(), "bump.vsh");
  ASSERT_NE(nullptr, pBump);
  ASSERT_TRUE(TextureManager::GetInstance()->IsRegistered("VanTorNormalizationCuBemap"));
  coretest::ErrorLog().clear();

  ShaderStage CStage;
  CStage.SetVertexShader("BUMP.vsh");
  CStage.ApplyShaders();
  EXPECT_EQ(pBump->m_pVertexShader, pt::BoundVertexShader(Device()));
  EXPECT_EQ(pBump->m_pPixelShader, pt::BoundPixelShader(Device()));

  // An unknown name unbinds both shaders as well as being logged, so the pair from the previous
  // call does not stay active.
  CStage.SetVertexShader("nope.vsh");
  CStage.ApplyShaders();
  EXPECT_EQ(nullptr, pt::BoundVertexShader(Device()));
  EXPECT_EQ(nullptr, pt::BoundPixelShader(Device()));
  EXPECT_EQ("[vantor][shadermanager]: Couldn't find requested shader nope.vsh\r\n", coretest::ErrorLog());

  // The known pair is bound again first, because the missing shader has just left the device
  // without one. The null at the end then comes from clearing the flag, which wins over the name
  // still stored.
  CStage.SetVertexShader("bump.vsh");
  CStage.ApplyShaders();
  CStage.m_bVertexShaderSet = false;
  CStage.ApplyShaders();
  EXPECT_EQ(nullptr, pt::BoundVertexShader(Device()));
}

TEST_F(MaterialTest, ShaderInitRegistersTheNormalisationCubeMapOnce) {
  vantor::ShaderManager::Init(vantor::ShaderManager::GetShaderMap());
  auto* pCube = dynamic_cast<vantor::CubeTexture*>(TextureManager::GetInstance()->Get("vantornormalizationcubemap"));
  ASSERT_NE(nullptr, pCube);
  EXPECT_TRUE(pCube->m_bCube);
  EXPECT_TRUE(pCube->IsLoaded());
  IDirect3DCubeTexture9* pMap = pCube->GetCubeTexture();
  ASSERT_NE(nullptr, pMap);
  // A full chain from 256 down to 1 halves eight times, which gives nine levels.
  EXPECT_EQ(9u, pMap->GetLevelCount());
  D3DSURFACE_DESC Desc;
  ASSERT_EQ(D3D_OK, pMap->GetLevelDesc(0, &Desc));
  EXPECT_EQ(256u, Desc.Width);
  EXPECT_EQ(D3DFMT_A8R8G8B8, Desc.Format);
  D3DLOCKED_RECT Rect;
  ASSERT_EQ(D3D_OK, pMap->LockRect(D3DCUBEMAP_FACE_POSITIVE_X, 0, &Rect, nullptr, D3DLOCK_READONLY));
  // A row is Pitch bytes long and a texel four, so this reads texel (128, 128), next to the middle
  // of the 256 wide face. The direction there is almost exactly +X: a component of 1 is stored as
  // 0xFF in red, and one of 0 as about 0x80 in green. The middle lies between texels, hence the
  // tolerance of 1.
  const D3DCOLOR Centre = *reinterpret_cast<const D3DCOLOR*>(static_cast<const BYTE*>(Rect.pBits) + 128 * Rect.Pitch + 128 * 4);
  pMap->UnlockRect(D3DCUBEMAP_FACE_POSITIVE_X, 0);
  EXPECT_EQ(0xFFu, Centre >> 24);
  EXPECT_EQ(0xFFu, (Centre >> 16) & 0xFF);
  EXPECT_NEAR(0x80, static_cast<int>((Centre >> 8) & 0xFF), 1);

  // A second start keeps the registered map.
  vantor::ShaderManager::Shutdown(vantor::ShaderManager::GetShaderMap());
  // Shutdown works on the shader map and leaves the texture registry alone, so this Init finds the
  // name taken. The pointer must stay the same, since stages may already hold it, and the repeated
  // start must not log an error.
  vantor::ShaderManager::Init(vantor::ShaderManager::GetShaderMap());
  EXPECT_EQ(pCube, TextureManager::GetInstance()->Get("VanTorNormalizationCuBemap"));
  EXPECT_TRUE(coretest::ErrorLog().empty()) << coretest::ErrorLog();
}

TEST_F(MaterialTest, TravelsAsModifierDataUnderItsName) {
  Material CMaterial("Chrome");
  // The material is looked at through each of its bases in turn, because the two declare GetName
  // differently: the modifier data returns a pointer and the resource an object or reference. Both
  // have to give the one name passed to the constructor.
  Morvek::DemoSys::IModifierData* pData = &CMaterial;
  EXPECT_STREQ("class vantor::Material", pData->GetDataType()->GetName()->c_str());
  EXPECT_EQ(nullptr, pData->GetAnimatable());
  EXPECT_FALSE(pData->IsAnimatable());
  EXPECT_STREQ("Chrome", pData->GetName()->c_str());
  vantor::Ressource* pRessource = &CMaterial;
  EXPECT_STREQ("Chrome", pRessource->GetName().c_str());
  EXPECT_EQ(0, CMaterial.m_iKind);
  EXPECT_EQ(1.0f, CMaterial.GetBumpScale());
  EXPECT_EQ(static_cast<DWORD>(D3DBLEND_INVSRCALPHA), static_cast<DWORD>(CMaterial.m_DestBlend));
}

}  // namespace
