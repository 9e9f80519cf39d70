// The mixer: its shifted quad, the two inputs bound to the effect (a missing one left as it
// was), the passes of the first technique, the refused material, and a mixed picture.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/Material.h"
#include "engine/effects/Mixer.h"
#include "engine/fx/FXMaterial.h"
#include "tests/engine/effects/PostFxTestSupport.h"

namespace {

namespace pt = platform::testing;
using vantor::Mixer;
using vantor::RenderTarget;

// Returns the texture an effect parameter holds, for comparing pointers only; the caller gets no
// reference to release. The result is null if the parameter holds no texture.
IDirect3DBaseTexture9* EffectTexture(ID3DXEffect* pEffect, const char* pszName) {
  IDirect3DBaseTexture9* pTexture = nullptr;
  pEffect->GetTexture(pEffect->GetParameterByName(nullptr, pszName), &pTexture);
  // ID3DXEffect::GetTexture adds a reference. It is given back here, or each check would leak one;
  // the effect's own reference keeps the texture alive.
  if (pTexture) pTexture->Release();
  return pTexture;
}

class MixerTest : public postfxtest::PostFxFixture {
 protected:
  void Draw(Mixer& C) {
    // Clearing here means Draws() afterwards reports this frame alone, which matters because the
    // tests call Draw more than once on the same mixer.
    pt::ClearD3D9Records(Device());
    BeginFrame();
    C.Render(2.0f);
    EndFrame();
  }
};

TEST_F(MixerTest, TheQuadIsShiftedByOnePixelOfTheBackBufferLeftAndDown) {
  Mixer C;
  // A local copy of the vertex layout: three floats, a colour and two floats, 24 bytes without
  // padding, so the four vertices take 96 bytes.
  struct V { float x, y, z; D3DCOLOR c; float u, v; };
  std::vector<BYTE> CBytes = pt::BufferBytes(C.GetQuadBuffer());
  // The size is asserted first because the memcpy below reads a fixed number of bytes from the
  // buffer's copy.
  ASSERT_EQ(4 * sizeof(V), CBytes.size());
  V Vertices[4];
  std::memcpy(Vertices, CBytes.data(), sizeof(Vertices));
  // The shift is in clip space, where the picture is 2 units wide and high. The top left corner
  // thus moves from (-1, 1) to (-1.0625, 0.9167).
  const float a = 1.0f / 16.0f, b = 1.0f / 12.0f;
  // The order is top left, top right, bottom left, bottom right, as a triangle strip needs, with v
  // growing downwards. The texture coordinates are not shifted, only the positions.
  const float kExpected[4][4] = {{-1 - a, 1 - b, 0, 0}, {1 - a, 1 - b, 1, 0}, {-1 - a, -1 - b, 0, 1}, {1 - a, -1 - b, 1, 1}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(kExpected[i][0], Vertices[i].x);
    EXPECT_FLOAT_EQ(kExpected[i][1], Vertices[i].y);
    EXPECT_EQ(kExpected[i][2], Vertices[i].u);
    EXPECT_EQ(kExpected[i][3], Vertices[i].v);
    EXPECT_EQ(0xFFFFFFFFu, Vertices[i].c);
  }
}

TEST_F(MixerTest, MixesTwoInputsIntoTheBackBuffer) {
  RenderTarget CFirst("first", 16, 12, false), CSecond("second", 16, 12, false);
  Fill(&CFirst, 0xFFC80000);
  Fill(&CSecond, 0xFF0064C8);
  Mixer C;
  Draw(C);
  // A mixer without an effect must get through a whole frame without drawing. The same object is
  // then given its effect, so the early frame must not leave it unusable.
  EXPECT_TRUE(Draws().empty());  // no effect yet
  C.LoadEffectFile("mix.fx");
  C.SetInputs(&CFirst, &CSecond);
  Draw(C);
  std::vector<platform::d3d9::DrawRecord> CDraws = Draws();
  ASSERT_EQ(1u, CDraws.size());  // the first technique's one pass
  EXPECT_EQ(BackBuffer(), DrawTarget(CDraws[0]));
  ID3DXEffect* pEffect = C.GetFXMaterial()->GetEffect();
  EXPECT_EQ(Texture(&CFirst), EffectTexture(pEffect, "INPUT_TEXTURE1"));
  EXPECT_EQ(Texture(&CSecond), EffectTexture(pEffect, "INPUT_TEXTURE2"));
  // The two inputs are averaged: (200, 0, 0) and (0, 100, 200) give (100, 50, 100), which is
  // 0x643264.
  ExpectRgb(BackBuffer(), 0xFF643264, 2, 1);

  // Into a render target of its own, cleared first.
  RenderTarget COut("out", 16, 12, false);
  // Effect and inputs stay as they were, so the same mix must appear in the new target.
  C.SetRenderTarget(&COut);
  Draw(C);
  ExpectRgb(Surface(&COut), 0xFF643264, 2, 1);
}

TEST_F(MixerTest, AMissingInputLeavesItsParameterAsItWas) {
  RenderTarget CSecond("second", 16, 12, false);
  Mixer C;
  C.LoadEffectFile("mix.fx");
  // The material's own INPUT_TEXTURE1 parameter holds an image.
  vantor::fx::FXMaterial* pMaterial = C.GetFXMaterial();
  vantor::fx::TextureFXParameter* pFirst = nullptr;
  // The cast gives null if the parameter has another type, and the pointer stays null if the name
  // is not found; the assertion after the loop catches both.
  for (unsigned int i = 0; i < pMaterial->GetParameters().Size(); ++i)
    if (std::strcmp(pMaterial->GetParameters()[i]->GetName(), "INPUT_TEXTURE1") == 0)
      pFirst = dynamic_cast<vantor::fx::TextureFXParameter*>(pMaterial->GetParameters()[i].Get());
  ASSERT_NE(nullptr, pFirst);
  *pFirst->m_pCTextureName = "red.bmp";
  // The name was written directly into the parameter, so the image has to be loaded explicitly
  // before drawing.
  pFirst->LoadTexture();
  C.SetInputs(nullptr, &CSecond);
  Draw(C);
  ID3DXEffect* pEffect = pMaterial->GetEffect();
  EXPECT_EQ(pFirst->m_pTexture, EffectTexture(pEffect, "INPUT_TEXTURE1"));
  // Without this check the comparison above would also pass if the image had failed to load and
  // both sides were null.
  EXPECT_NE(nullptr, pFirst->m_pTexture);
  EXPECT_EQ(Texture(&CSecond), EffectTexture(pEffect, "INPUT_TEXTURE2"));
}

TEST_F(MixerTest, RefusesAnExternalMaterial) {
  Mixer C;
  vantor::Material* pOwn = C.GetMaterial();
  vantor::Material COther("other");
  C.SetMaterial(&COther);
  // The mixer must keep the very same material object. COther is destroyed before the mixer at the
  // end of the test, so a mixer that had kept it would be left with a dangling pointer.
  EXPECT_EQ(pOwn, C.GetMaterial());
  // The debug log may hold other lines as well, so the message is searched for and not compared
  // with the whole log.
  EXPECT_NE(std::string::npos,
            coretest::DebugLog().find("Mixer: Material was tried to set, Mixer does not accept external materials."));
}

}  // namespace
