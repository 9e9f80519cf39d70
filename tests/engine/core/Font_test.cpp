// Fonts: the alphabet texture and its names, the glyph cells, the shrinking for small
// devices, failures, and strings drawn as triangles (placement, colour, filters, limits).
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Font2D.h"
#include "engine/core/Texture.h"
#include "framework/common/MVException.h"
#include "platform/testing/D3D9Testing.h"
#include "platform/testing/Testing.h"
#include "tests/engine/core/CoreTestSupport.h"
#include "tests/support/ThrownText.h"

namespace {

namespace pt = platform::testing;
using Morvek::Data::Exceptions::CMVException;
using vantor::Core;
using vantor::Font;
using vantor::Font2D;
using vantor::TextureManager;

// The program's Core on a 640 x 480 back buffer; fonts, textures and the device go afterwards.
class FontTest : public ::testing::Test {
 protected:
  // Tests compare the captured text through coretest::ErrorLog(), so capture starts before a
  // device or font exists.
  void SetUp() override { coretest::CaptureLog(); }
  void TearDown() override { ReleaseDevice(); }
  // The order matters: fonts go while the texture manager and the device they use still exist,
  // then the textures, and Core's release comes last. DrawnTextShowsOnTheBackBuffer calls this
  // after each case and TearDown calls it once more, so each step must tolerate a repeat with
  // nothing left to free.
  void ReleaseDevice() {
    m_CFonts.clear();
    delete TextureManager::GetInstance();
    Core::GetInstance()->MVRelease();
  }
  // Text drawn over the given state (on the engine's defaults or the device's own) shows.
  void ExpectTextShows(bool bEngineDefaults, D3DRENDERSTATETYPE State, DWORD dwValue);

  // Zero keeps the runtime description as it is; another value limits the texture size before the
  // device is made. The ASSERT lines leave only this helper, so after a failed creation the
  // calling test still runs on.
  void CreateDevice(DWORD dwMaxTextureWidth = 0) {
    if (dwMaxTextureWidth) {
      platform::d3d9::RuntimeDescription CRuntime = pt::DefaultD3D9Runtime();
      // Width and height are limited together, since the alphabet texture is square and both sides
      // must fit.
      CRuntime.adapters[0].maxTextureWidth = CRuntime.adapters[0].maxTextureHeight = dwMaxTextureWidth;
      pt::SetD3D9Runtime(CRuntime);
    }
    Core* pCore = coretest::ResetProcessCore();
    // The program's Core outlives devices; a new device of a later test starts its cache
    // unknown, so everything is sent to it again.
    ASSERT_EQ(S_OK, pCore->MVPREINIT(nullptr));
    m_Combo.m_BackBufferFormat = D3DFMT_A8R8G8B8;
    m_Combo.m_AdapterFormat = D3DFMT_X8R8G8B8;
    m_Combo.m_bWindowed = true;
    vantor::D3DDisplaySettings CSettings;
    CSettings.m_pWindowedCombo = &m_Combo;
    CSettings.m_uWindowWidth = 640;
    CSettings.m_uWindowHeight = 480;
    CSettings.m_WindowedDepthStencilFormat = D3DFMT_D24S8;
    CSettings.m_uWindowedPresentInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    ASSERT_EQ(S_OK, pCore->MVCreateDevice(nullptr, CSettings));
    // Whatever device creation logged is dropped, so that tests can expect their own message at
    // the very start of the log.
    coretest::ErrorLog().clear();
  }
  IDirect3DDevice9* Device() const { return Core::GetInstance()->GetDevice(); }

  // The fixture owns the font. The pointer stays valid while other fonts are added, because the
  // vector moves only the unique_ptrs, and it dangles once the entry is erased or ReleaseDevice
  // runs. The font is stored before Init, so it is still released with the others if Init throws.
  Font2D* MakeFont(int iSize = 12) {
    m_CFonts.emplace_back(new Font2D());
    m_CFonts.back()->Init("Arial", iSize, 0, 1.0f);
    return m_CFonts.back().get();
  }

  // Draws happen inside a scene, as in a frame.
  void DrawText(Font2D* pFont, const char* pszText, DWORD dwFlags = 0,
                const vantor::Color& CColor = vantor::Color(1.0f, 1.0f, 1.0f, 1.0f), float fX = 0.0f, float fY = 0.0f) {
    Core* pCore = Core::GetInstance();
    pCore->MVBeginRender(false);
    // A throwing draw must still end its scene, or the next DrawText of the same test would begin
    // a scene inside an open one. LengthLimitCountsDrawnCharactersOnly depends on this when it
    // draws again after the exception.
    try {
      pFont->DrawText(fX, fY, CColor, pszText, dwFlags);
    } catch (...) {
      pCore->MVEndRender(false);
      throw;
    }
    pCore->MVEndRender(false);
  }

  // The draws since the last call.
  std::vector<platform::d3d9::DrawRecord> Draws() {
    // The records are copied before they are cleared. Tests also call Draws() and ignore the
    // result, to start counting from zero.
    std::vector<platform::d3d9::DrawRecord> CDraws = pt::Draws(Device());
    pt::ClearD3D9Records(Device());
    return CDraws;
  }

  // Members are destroyed in reverse order, so the two scopes outlast the fonts and the combo
  // declared below them.
  pt::Scope m_CScope;
  pt::D3D9Scope m_CD3D9Scope;
  // CreateDevice passes the address of this combo in its settings, so it is a member here and
  // outlives that call.
  vantor::D3DDeviceCombo m_Combo;
  std::vector<std::unique_ptr<Font2D>> m_CFonts;
};

// Per vertex of a draw: position x, y and texture u, v, and its colour.
struct Vertex {
  // The colour is packed as alpha, red, green, blue from the top byte down: opaque green is
  // 0xFF00FF00.
  float x, y, u, v;
  DWORD dwColor;
};
// Rebuilds vertices from a recorded draw whose attributes lie in separate streams: 0 holds
// positions, 2 texture coordinates, 3 colours. The bytes are read from the start of each stream's
// record, so index 0 is the first corner of the first character whatever the draw's startVertex
// is.
std::vector<Vertex> Vertices(const platform::d3d9::DrawRecord& CDraw) {
  const std::vector<BYTE>* pPositions = nullptr;
  const std::vector<BYTE>* pTexCoords = nullptr;
  const std::vector<BYTE>* pColors = nullptr;
  for (const auto& CStream : CDraw.streams) {
    if (CStream.stream == 0) pPositions = &CStream.bytes;
    if (CStream.stream == 2) pTexCoords = &CStream.bytes;
    if (CStream.stream == 3) pColors = &CStream.bytes;
  }
  std::vector<Vertex> CVertices(CDraw.vertexCount);
  // A missing stream gives an empty result instead of a null access; callers check the size before
  // they index.
  if (!pPositions || !pTexCoords || !pColors) return {};
  for (UINT i = 0; i < CDraw.vertexCount; ++i) {
    // Strides are 12, 8 and 4 bytes: three floats, two floats and one DWORD. The position's z is
    // read along with x and y and then dropped.
    float afPosition[3], afTexCoord[2];
    std::memcpy(afPosition, pPositions->data() + i * 12, 12);
    std::memcpy(afTexCoord, pTexCoords->data() + i * 8, 8);
    std::memcpy(&CVertices[i].dwColor, pColors->data() + i * 4, 4);
    CVertices[i].x = afPosition[0];
    CVertices[i].y = afPosition[1];
    CVertices[i].u = afTexCoord[0];
    CVertices[i].v = afTexCoord[1];
  }
  return CVertices;
}

TEST_F(FontTest, FontsNameTheirTextureAndMaterialByNumber) {
  CreateDevice();
  Font2D* pFirst = MakeFont();
  Font2D* pSecond = MakeFont();
  EXPECT_EQ(1, pFirst->m_iFontNumber);
  EXPECT_EQ(2, pSecond->m_iFontNumber);
  EXPECT_STREQ("<Vantor_Font_Material_1>", pFirst->GetMaterial()->GetName()->c_str());
  EXPECT_STREQ("<Vantor_Font_Material_2>", pSecond->GetMaterial()->GetName()->c_str());
  for (Font2D* pFont : {pFirst, pSecond}) {
    // Only the first font's texture has a plain name; the second carries its number and angle
    // brackets. The materials are numbered from 1 on.
    const char* pszName = pFont == pFirst ? "Vantor_Font_Texture" : "<Vantor_Font_Texture_2>";
    SCOPED_TRACE(pszName);
    // The cast gives null both for a name that is not registered and for an entry of another type,
    // and the assertion stops on either.
    vantor::Texture* pTexture = dynamic_cast<vantor::Texture*>(TextureManager::GetInstance()->Get(pszName));
    ASSERT_NE(nullptr, pTexture);
    D3DSURFACE_DESC Desc;
    ASSERT_EQ(D3D_OK, pTexture->GetTexture2D()->GetLevelDesc(0, &Desc));
    EXPECT_EQ(D3DFMT_A4R4G4B4, Desc.Format);
    EXPECT_EQ(pFont->m_uTextureWidth, Desc.Width);
    EXPECT_EQ(pFont->m_uTextureHeight, Desc.Height);
    // Pass 1 modulates the texture with the vertex colour and blends.
    vantor::Material* pMaterial = pFont->GetMaterial();
    EXPECT_TRUE(pMaterial->m_bAlphaBlending);
    vantor::ShaderStage* pStage = pMaterial->GetStage(1);
    ASSERT_NE(nullptr, pStage);
    // Name and pointer are both compared: the stage must name the texture and also hold the very
    // object the manager returns for that name.
    EXPECT_STREQ(pszName, pStage->GetTextureName(0).c_str());
    EXPECT_EQ(pTexture, pStage->m_pTextures[0]);
    EXPECT_EQ(DWORD(D3DTOP_MODULATE), pStage->m_ColorStages[0].m_dwOperation);
    EXPECT_EQ(DWORD(D3DTA_DIFFUSE), pStage->m_ColorStages[0].m_dwArg1);
    EXPECT_EQ(DWORD(D3DTA_TEXTURE), pStage->m_ColorStages[0].m_dwArg2);
    EXPECT_EQ(DWORD(D3DTOP_MODULATE), pStage->m_AlphaStages[0].m_dwOperation);
    EXPECT_EQ(DWORD(D3DTA_DIFFUSE), pStage->m_AlphaStages[0].m_dwArg1);
    EXPECT_EQ(DWORD(D3DTA_TEXTURE), pStage->m_AlphaStages[0].m_dwArg2);
    EXPECT_NE(nullptr, pFont->m_pVertexDeclaration);
  }
  // Each font has its own 600 vertices of the dynamic set.
  EXPECT_EQ(pFirst->m_uiBaseVertex + 600, pSecond->m_uiBaseVertex);

  // While font 2 lives, a font made after font 1 has gone takes number 3, not font 2's
  // number (its texture would replace the one font 2 draws with).
  m_CFonts.erase(m_CFonts.begin());
  // Only font 2 is left and pFirst now dangles. A number taken from the count of living fonts
  // would be 1 + 1 = 2 here and collide with it, hence the expected 3.
  EXPECT_EQ(1, Font::LivingFonts());
  Font2D* pThird = MakeFont();
  EXPECT_EQ(3, pThird->m_iFontNumber);
  EXPECT_NE(nullptr, TextureManager::GetInstance()->Get("<Vantor_Font_Texture_2>"));
  // The same object under the name and in the stage shows that the third font did not replace the
  // texture font 2 draws with.
  EXPECT_EQ(TextureManager::GetInstance()->Get("<Vantor_Font_Texture_2>"), pSecond->GetMaterial()->GetStage(1)->m_pTextures[0]);
}

TEST_F(FontTest, GlyphCellsHoldEachCharacterWithItsMarginsAndTexelsAreWhiteCoverage) {
  CreateDevice();
  Font2D* pFont = MakeFont(24);
  const float fWidth = static_cast<float>(pFont->m_uTextureWidth);
  const float fHeight = static_cast<float>(pFont->m_uTextureHeight);
  EXPECT_EQ(pFont->m_uTextureWidth, pFont->m_uTextureHeight);
  EXPECT_GE(pFont->m_uTextureWidth, 128u);
  // A power of two shares no bit with its predecessor: 128 & 127 is 0, while 192 & 191 would leave
  // 128.
  EXPECT_EQ(0u, pFont->m_uTextureWidth & (pFont->m_uTextureWidth - 1));

  // The same GDI font measured here: each cell is the advance plus a margin on both sides.
  HDC hContext = CreateCompatibleDC(nullptr);
  // 24 points at 96 dpi are 24 * 96 / 72 = 32 pixels. The minus sign asks GDI for that character
  // height instead of the cell height, and any other value here would make the measured extents
  // differ from the font's cells.
  HFONT hFont = CreateFontA(-MulDiv(24, 96, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                            OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, VARIABLE_PITCH, "Arial");
  HGDIOBJ hOld = SelectObject(hContext, hFont);
  SIZE Extent;
  ASSERT_TRUE(GetTextExtentPoint32A(hContext, "x", 1, &Extent));
  // The margin is three tenths of the line height, rounded up: a height of 36 gives 10.8 and so
  // 11.
  EXPECT_EQ(static_cast<int>(std::ceil(Extent.cy * 0.3)), pFont->m_iSpacing);
  const float s = static_cast<float>(pFont->m_iSpacing);
  for (int iCode = 32; iCode <= 126; ++iCode) {
    const char c = static_cast<char>(iCode);
    SCOPED_TRACE(std::string(1, c));
    ASSERT_TRUE(GetTextExtentPoint32A(hContext, &c, 1, &Extent));
    // A cell is left, top, right, bottom as fractions of the texture, and the table starts at the
    // blank, code 32. Multiplying by the texture size gives texels: an advance of 20 with a margin
    // of 11 is a cell 42 wide.
    const float* g = pFont->m_fGlyphs[iCode - 32];
    EXPECT_FLOAT_EQ(Extent.cx + 2 * s, (g[2] - g[0]) * fWidth);
    EXPECT_FLOAT_EQ(static_cast<float>(Extent.cy), (g[3] - g[1]) * fHeight);
    EXPECT_GE(g[0], 0.0f);
    EXPECT_LE(g[2], 1.0f);
    EXPECT_LE(g[3], 1.0f);
  }
  // GDI does not delete a font properly while it is selected into a context, so the old object
  // goes back first.
  SelectObject(hContext, hOld);
  DeleteObject(hFont);
  DeleteDC(hContext);

  // Texels are transparent or white with the coverage as alpha.
  vantor::Texture* pTexture = static_cast<vantor::Texture*>(TextureManager::GetInstance()->Get("Vantor_Font_Texture"));
  D3DLOCKED_RECT Locked;
  ASSERT_EQ(D3D_OK, pTexture->GetTexture2D()->LockRect(0, &Locked, nullptr, D3DLOCK_READONLY));
  int iOpaque = 0, iOther = 0;
  for (UINT y = 0; y < pFont->m_uTextureHeight; ++y)
    for (UINT x = 0; x < pFont->m_uTextureWidth; ++x) {
      WORD wTexel;
      // Rows are addressed by Pitch, which may be larger than two bytes times the width.
      std::memcpy(&wTexel, static_cast<BYTE*>(Locked.pBits) + y * Locked.Pitch + x * 2, 2);
      if (wTexel == 0xFFFF) ++iOpaque;
      // In A4R4G4B4 the top four bits are alpha and the low twelve the colour. 0x7FFF is
      // half-covered white and passes, 0x7888 would be grey and counts as other.
      if (wTexel != 0 && (wTexel & 0xFFF) != 0xFFF) ++iOther;
    }
  pTexture->GetTexture2D()->UnlockRect(0);
  // Without a minimum of opaque texels, an entirely empty texture would pass the check below.
  EXPECT_GT(iOpaque, 100);
  EXPECT_EQ(0, iOther);
}

TEST_F(FontTest, AlphabetTooLargeForTheDeviceShrinksTheFontByTenthsUntilItFits) {
  CreateDevice();
  // The smallest size whose alphabet needs 256 x 256.
  int iSize = 8;
  // Each probe font is destroyed before the next is made. If no size below 40 gives a 256 texture,
  // the loop ends with iSize at 40 and the assertion after it reports that.
  for (; iSize < 40; ++iSize) {
    Font2D CProbe;
    CProbe.Init("Arial", iSize, 0, 1.0f);
    if (CProbe.m_uTextureWidth == 256) break;
  }
  ASSERT_LT(iSize, 40);
  // The new device allows half the side this size needs, so the first layout cannot fit and Init
  // has to scale down.
  CreateDevice(128);
  Font2D* pFont = MakeFont(iSize);
  EXPECT_EQ(128u, pFont->m_uTextureWidth);
  EXPECT_EQ(128u, pFont->m_uTextureHeight);
  // 0.5 (128 / 256), then 0.45, 0.405, ... until the alphabet fits.
  float fExpected = 0.5f;
  while (fExpected > pFont->m_fScale * 1.0001f) fExpected *= 0.9f;
  // The expected value steps down to the first power not above the font's scale; the factor 1.0001
  // keeps rounding from causing one step too many. With a scale of 0.405 the loop goes 0.5, 0.45,
  // 0.405 and stops. A scale between steps, such as 0.42, would also end at 0.405 and fail here.
  EXPECT_FLOAT_EQ(fExpected, pFont->m_fScale);
  const float* pLast = pFont->m_fGlyphs[126 - 32];
  EXPECT_LE(pLast[3], 1.0f);

  // A smaller GDI font that cannot be made ends the initialisation.
  coretest::ErrorLog().clear();
  // The failure must hit the smaller font, not the first CreateFontA of Init: that one ends with a
  // different exception text and log line, as InitFailuresThrowAfterTheirLogLine shows.
  pt::FailNext("CreateFontA", 1, 0, 1);
  Font2D CFailing;
  EXPECT_EQ("Initialization of Font failed.", testsupport::ThrownText([&] { CFailing.Init("Arial", iSize, 0, 1.0f); }));
  EXPECT_EQ(0u, coretest::ErrorLog().find("[vantor]<Font>: Creating GDI Font failed!")) << coretest::ErrorLog();
}

TEST_F(FontTest, InitFailuresThrowAfterTheirLogLine) {
  struct Case {
    const char* pszFunction;
    const char* pszLog;
    const char* pszWhat;
  };
  // The last two cases expect the same texts, because both functions fail while the alphabet is
  // being drawn, after the font itself was made.
  const Case kCases[] = {
      {"CreateFontA", "[vantor]: Could not create font, return value: -2147467259\n",
       "Initialization of vantor::Font failed."},
      {"ExtTextOutA", "[vantor]: Failed to render alphabet onto texture.\n", "Failed to initialize vantor::Font."},
      {"CreateDIBSection", "[vantor]: Failed to render alphabet onto texture.\n", "Failed to initialize vantor::Font."},
  };
  CreateDevice();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszFunction);
    // The message is looked for at position 0, so each case needs an empty log.
    coretest::ErrorLog().clear();
    pt::FailNext(c.pszFunction, 1, 0);
    Font2D CFont;
    EXPECT_EQ(c.pszWhat, testsupport::ThrownText([&] { CFont.Init("Arial", 12, 0, 1.0f); }));
    EXPECT_EQ(0u, coretest::ErrorLog().find(c.pszLog)) << coretest::ErrorLog();
    // A fault that was not used up must not reach the next case.
    pt::ClearFaults();
  }
}

TEST_F(FontTest, TextIsOneDrawOfTwoTrianglesPerCharacterInScreenPixels) {
  CreateDevice();
  Font2D* pFont = MakeFont();
  // Drops whatever was recorded while the font was made, so that exactly one draw can be expected.
  Draws();
  DrawText(pFont, "AB\nC", 9, vantor::Color(0.0f, 1.0f, 0.0f, 1.0f), 10.0f, 20.0f);
  const std::vector<platform::d3d9::DrawRecord> CDraws = Draws();
  ASSERT_EQ(1u, CDraws.size());
  EXPECT_EQ(D3DPT_TRIANGLELIST, CDraws[0].type);
  EXPECT_EQ(pFont->m_uiBaseVertex, CDraws[0].startVertex);
  // Three visible characters of two triangles each make 6 primitives and 18 vertices; the line
  // break takes none. A has vertices 0 to 5, B 6 to 11 and C 12 to 17.
  EXPECT_EQ(6u, CDraws[0].primitiveCount);
  const std::vector<Vertex> V = Vertices(CDraws[0]);
  ASSERT_EQ(18u, V.size());
  for (const Vertex& v : V) EXPECT_EQ(0xFF00FF00u, v.dwColor);

  // The cell starts one margin left of the text position, so that the glyph itself begins at x.
  // With a margin of 5, fLeft is 10 - 5 - 320.5 = -315.5; fTop has no margin and is 20 - 240.5 =
  // -220.5.
  const float s = static_cast<float>(pFont->m_iSpacing);
  const float* gA = pFont->m_fGlyphs['A' - 32];
  const float* gBlank = pFont->m_fGlyphs[0];
  const float fAWidth = (gA[2] - gA[0]) * pFont->m_uTextureWidth;
  // The blank's cell gives the line height, as cells of all characters are equally high.
  const float fLine = (gBlank[3] - gBlank[1]) * pFont->m_uTextureHeight;
  // The back buffer's centre is the origin; the half-pixel shift matches texels to pixels.
  const float fLeft = 10.0f - s - (320.0f + 0.5f), fTop = 20.0f - (240.0f + 0.5f);
  // A: (left, bottom), (left, top), (right, bottom), (right, top), (right, bottom), (left, top).
  EXPECT_FLOAT_EQ(fLeft, V[0].x);
  EXPECT_FLOAT_EQ(fTop, V[1].y);
  EXPECT_FLOAT_EQ(fLeft + fAWidth, V[3].x);
  // Corner 1 is left top and corner 2 right bottom, so these two cover all four edges of the
  // glyph's cell.
  EXPECT_FLOAT_EQ(gA[0], V[1].u);
  EXPECT_FLOAT_EQ(gA[1], V[1].v);
  EXPECT_FLOAT_EQ(gA[2], V[2].u);
  EXPECT_FLOAT_EQ(gA[3], V[2].v);
  // B follows A less the two margins that overlap; C starts the next line under A.
  EXPECT_FLOAT_EQ(fLeft + fAWidth - 2 * s, V[6].x);
  EXPECT_FLOAT_EQ(fLeft, V[12].x);
  EXPECT_FLOAT_EQ(fTop + fLine, V[13].y);

  // The projection maps the back buffer's pixels with y downwards.
  const D3DMATRIX Projection = pt::Transform(Device(), D3DTS_PROJECTION);
  // With the origin at the centre, x from -320 to 320 maps to -1 to 1. The negative y factor turns
  // the downward pixel axis into the upward one of clip space.
  EXPECT_FLOAT_EQ(2.0f / 640.0f, Projection._11);
  EXPECT_FLOAT_EQ(-2.0f / 480.0f, Projection._22);
  EXPECT_EQ(DWORD(FALSE), pt::RenderState(Device(), D3DRS_ZENABLE));
  EXPECT_EQ(DWORD(TRUE), pt::RenderState(Device(), D3DRS_ALPHATESTENABLE));
  EXPECT_EQ(pFont->m_pVertexDeclaration, pt::BoundDeclaration(Device()));
  // Blending is switched off again after the draw.
  EXPECT_EQ(DWORD(FALSE), Core::GetInstance()->GetWantedRenderState(D3DRS_ALPHABLENDENABLE));
}

TEST_F(FontTest, FlagBitThreeSelectsLinearFiltering) {
  CreateDevice();
  Font2D* pFont = MakeFont();
  // Linear comes first and point after it, so the last two cases also show that the filter is set
  // back. Bit 0 is set in one case of each kind and changes nothing.
  const struct {
    DWORD dwFlags, dwFilter;
  } kCases[] = {{8, D3DTEXF_LINEAR}, {9, D3DTEXF_LINEAR}, {0, D3DTEXF_POINT}, {1, D3DTEXF_POINT}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.dwFlags);
    DrawText(pFont, "x", c.dwFlags);
    EXPECT_EQ(c.dwFilter, pt::SamplerState(Device(), 0, D3DSAMP_MINFILTER));
    EXPECT_EQ(c.dwFilter, pt::SamplerState(Device(), 0, D3DSAMP_MAGFILTER));
  }
}

TEST_F(FontTest, LengthLimitCountsDrawnCharactersOnly) {
  CreateDevice();
  Font2D* pFont = MakeFont();
  Draws();
  // Blanks and line breaks draw nothing, and do not count.
  DrawText(pFont, "  \n \n");
  // Text without visible characters causes no draw call at all, not even one with zero primitives.
  EXPECT_TRUE(Draws().empty());
  // 99 is the largest accepted count. The string below has 301 characters, but the 200 blanks, the
  // tab and code 127 give no triangles, which leaves 99 * 2 = 198 primitives.
  const std::string C99(99, 'W');
  DrawText(pFont, (C99 + std::string(200, ' ') + "\t\x7f").c_str());
  std::vector<platform::d3d9::DrawRecord> CDraws = Draws();
  ASSERT_EQ(1u, CDraws.size());
  EXPECT_EQ(198u, CDraws[0].primitiveCount);
  EXPECT_EQ("[vantor][vantorfont]: String to print too long.",
            testsupport::ThrownText([&] { DrawText(pFont, (C99 + "W").c_str()); }));
  // The exception comes before the draw call, so not even the first 99 characters appear.
  EXPECT_TRUE(Draws().empty());
  // The streams were unlocked: the next text draws.
  DrawText(pFont, "ok");
  EXPECT_EQ(1u, Draws().size());
}

TEST_F(FontTest, FailedStreamLockIsLoggedAndNothingIsDrawn) {
  CreateDevice();
  Font2D* pFont = MakeFont();
  Draws();
  // The fault is tied to this one buffer object, the dynamic positions, so locks of other vertex
  // buffers still succeed.
  IDirect3DVertexBuffer9* pPositions = Core::GetInstance()->GetVertexBufferCore().m_pDynamic[0];
  pt::FailNext(pt::ObjectFaultName(pPositions, "IDirect3DVertexBuffer9::Lock"), 1, 0);
  DrawText(pFont, "abc");
  EXPECT_TRUE(Draws().empty());
  // The whole log is compared, so the failed lock must leave exactly one line. DrawText does not
  // throw here, unlike for a string that is too long.
  EXPECT_EQ("[vantor][vertexbuffer]: Locking stream 0 failed.\r\n", coretest::ErrorLog());
  // Only one lock was set to fail; drawing again shows that the failure left no state behind that
  // blocks later text.
  DrawText(pFont, "abc");
  EXPECT_EQ(1u, Draws().size());
}

// With the rasteriser the text shows: white glyphs on black where the text is, black elsewhere,
// whatever states the device starts with or an earlier drawer left behind.
TEST_F(FontTest, DrawnTextShowsOnTheBackBuffer) {
  struct Case {
    const char* pszName;
    bool bEngineDefaults;
    D3DRENDERSTATETYPE State;
    DWORD dwValue;
  };
  const Case kCases[] = {
      {"engine defaults", true, D3DRS_LIGHTING, FALSE},
      {"device defaults (lighting on)", false, D3DRS_LIGHTING, TRUE},
      {"lighting left on", true, D3DRS_LIGHTING, TRUE},
      {"reversed culling", true, D3DRS_CULLMODE, D3DCULL_CW},
      {"wireframe", true, D3DRS_FILLMODE, D3DFILL_WIREFRAME},
      {"fog", true, D3DRS_FOGENABLE, TRUE},
      {"colour writes off", true, D3DRS_COLORWRITEENABLE, 0},
      {"alpha test never passes", true, D3DRS_ALPHAFUNC, D3DCMP_NEVER},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszName);
    // Each case gets its own device, so a state set by one case cannot hide or cause a failure in
    // the next.
    CreateDevice();
    ExpectTextShows(c.bEngineDefaults, c.State, c.dwValue);
    ReleaseDevice();
  }
}

// The state under test is set after the engine defaults, which could otherwise overwrite it, and
// is flushed to the device before the text is drawn. DrawText therefore has to put right what it
// needs by itself.
void FontTest::ExpectTextShows(bool bEngineDefaults, D3DRENDERSTATETYPE State, DWORD dwValue) {
  Font2D* pFont = MakeFont();
  Core* pCore = Core::GetInstance();
  if (bEngineDefaults) pCore->MVSetDefaultRenderStates();
  pCore->MVSetRenderState(State, dwValue);
  pCore->MVFlushStates();
  pCore->MVBeginRender(true);
  pCore->MVClear(D3DCLEAR_TARGET, 0xFF000000, 1.0f);
  // Drawn directly, not through the fixture's DrawText, because the scene must stay open until the
  // pixels have been read.
  pFont->DrawText(5.0f, 5.0f, vantor::Color(1.0f, 1.0f, 1.0f, 1.0f), "IIII", 0);
  IDirect3DSurface9* pBackBuffer = nullptr;
  // GetBackBuffer adds a reference, which must be given back before the device is released.
  ASSERT_EQ(D3D_OK, Device()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &pBackBuffer));
  int iLit = 0, iStray = 0;
  for (UINT y = 0; y < 60; ++y)
    for (UINT x = 0; x < 200; ++x) {
      const D3DCOLOR Pixel = pt::ReadPixel(pBackBuffer, x, y);
      // The text is white, so the blue byte alone is enough. Faint edge pixels up to 0x80 count
      // neither as text nor as stray.
      const bool bLit = (Pixel & 0xFF) > 0x80;
      // The box leaves one pixel to the left of and above the text position (5, 5). Lit pixels
      // elsewhere in the scanned 200 x 60 area are stray.
      const bool bInText = x >= 4 && x < 60 && y >= 4 && y < 30;
      iLit += bLit && bInText;
      iStray += bLit && !bInText;
    }
  pBackBuffer->Release();
  pCore->MVEndRender(false);
  // Both counts are needed: the first fails when no text shows, the second when something is lit
  // outside its place.
  EXPECT_GT(iLit, 20);
  EXPECT_EQ(0, iStray);
}

// A line of glyphs as pixels: each character's cell of the alphabet texture, texel for pixel
// (point filtering, texel centres on pixel centres), blended over black in drawing order;
// cells overlap by their two margins.
TEST_F(FontTest, TextLineShowsEachGlyphCellTexelForPixel) {
  CreateDevice();
  Font2D* pFont = MakeFont(16);
  const char* const pszText = "Zirbel!";
  const int iX = 40, iY = 30;

  vantor::Texture* pTexture = static_cast<vantor::Texture*>(TextureManager::GetInstance()->Get("Vantor_Font_Texture"));
  const UINT uWidth = pFont->m_uTextureWidth, uHeight = pFont->m_uTextureHeight;
  std::vector<int> CAlpha(uWidth * uHeight);
  D3DLOCKED_RECT Locked;
  ASSERT_EQ(D3D_OK, pTexture->GetTexture2D()->LockRect(0, &Locked, nullptr, D3DLOCK_READONLY));
  for (UINT y = 0; y < uHeight; ++y)
    for (UINT x = 0; x < uWidth; ++x) {
      WORD wTexel;
      std::memcpy(&wTexel, static_cast<BYTE*>(Locked.pBits) + y * Locked.Pitch + x * 2, 2);
      // Spreads the four alpha bits over 0 to 255: 15 * 17 = 255 and 8 * 17 = 136.
      CAlpha[y * uWidth + x] = (wTexel >> 12) * 17;
    }
  pTexture->GetTexture2D()->UnlockRect(0);

  const int W = 200, H = 60;
  // The expected picture of the top left 200 x 60 pixels, starting black. One value per pixel is
  // enough, because white text over black keeps red, green and blue equal.
  std::vector<int> CExpected(W * H, 0);
  const int s = pFont->m_iSpacing;
  int iLeft = iX - s;
  for (const char* p = pszText; *p; ++p) {
    const float* g = pFont->m_fGlyphs[*p - 32];
    // The fractions are rounded, not cut off: a product of 41.9999 must give texel 42, or the
    // whole cell would be compared one texel off.
    const int iU = static_cast<int>(std::lround(g[0] * uWidth)), iV = static_cast<int>(std::lround(g[1] * uHeight));
    const int iCellW = static_cast<int>(std::lround((g[2] - g[0]) * uWidth));
    const int iCellH = static_cast<int>(std::lround((g[3] - g[1]) * uHeight));
    for (int y = 0; y < iCellH; ++y)
      for (int x = 0; x < iCellW; ++x) {
        const int a = CAlpha[(iV + y) * uWidth + iU + x];
        const int px = iLeft + x, py = iY + y;
        if (a == 0 || px < 0 || py < 0 || px >= W || py >= H) continue;  // the alpha test drops a = 0
        int& d = CExpected[py * W + px];
        // White is blended over what earlier cells left, rounded to the nearest value. An alpha of
        // 136 over black gives 136; a second cell with 136 on the same pixel gives (34680 + 136 *
        // 119 + 127) / 255 = 199. This is why the cells must be gone through in drawing order.
        d = (255 * a + d * (255 - a) + 127) / 255;
      }
    // Taking off both margins leaves the character's plain advance, so the margins of neighbouring
    // cells overlap.
    iLeft += iCellW - 2 * s;
  }

  Core* pCore = Core::GetInstance();
  pCore->MVSetDefaultRenderStates();
  pCore->MVBeginRender(true);
  pCore->MVClear(D3DCLEAR_TARGET, 0xFF000000, 1.0f);
  pFont->DrawText(static_cast<float>(iX), static_cast<float>(iY), vantor::Color(1.0f, 1.0f, 1.0f, 1.0f), pszText, 0);
  IDirect3DSurface9* pBackBuffer = nullptr;
  ASSERT_EQ(D3D_OK, Device()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &pBackBuffer));
  int iLit = 0, iWrong = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const D3DCOLOR Pixel = pt::ReadPixel(pBackBuffer, static_cast<UINT>(x), static_cast<UINT>(y));
      const int e = CExpected[y * W + x];
      // Counts the expected picture, not the one drawn, so that an empty expectation cannot match
      // an empty back buffer and pass.
      iLit += e > 0x80;
      // Compares blue, green and red and skips the alpha byte. A difference of up to 3 is allowed
      // for rounding in the blending.
      for (int iShift = 0; iShift < 24; iShift += 8)
        if (std::abs(static_cast<int>((Pixel >> iShift) & 0xFF) - e) > 3) {
          // Every wrong pixel is counted once, thanks to the break, but only the first five are
          // printed. std::hex stays in effect, so the expected value is printed in hexadecimal
          // too, while x and y are decimal.
          if (iWrong++ < 5) ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << Pixel << " not " << e;
          break;
        }
    }
  pBackBuffer->Release();
  pCore->MVEndRender(false);
  EXPECT_GT(iLit, 40);
  EXPECT_EQ(0, iWrong);
}

}  // namespace
