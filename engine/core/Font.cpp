// The bitmap font: the GDI font rasterised once into the font texture, and the font's material.
#include "engine/core/Font.h"

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "engine/core/Texture.h"
#include "engine/core/mvcore.h"
#include "framework/common/MVException.h"
#include "framework/common/MVLog.h"

namespace vantor {

using Morvek::Data::CMVString;
using Morvek::Data::Exceptions::CMVException;
using Morvek::IO::MV_LOG_ERROR;
using Morvek::IO::MVLogLine;
using Morvek::IO::MVLogText;

namespace {

// Measures the printable alphabet with GDI, picks a texture size that holds it, draws the glyphs
// into a memory bitmap and turns their coverage into the alpha of the font texture. Init runs
// LayoutGlyphs first to measure and again to draw; both passes walk the characters the same way,
// so a size that measured as fitting also fits when drawn. The glyph table, the spacing and the
// base vertex have usable values only after Init has succeeded. The living count and the set of
// numbers are shared by all fonts and have no lock, so fonts must be created and destroyed on one
// thread at a time.
int g_iLivingFonts = 0;

std::set<int>& NumbersInUse() {
  static std::set<int>* s_pNumbers = new std::set<int>();  // outlives fonts in static objects
  return *s_pNumbers;
}

// The size is in points, 72 to the inch. At 96 pixels per inch, size 12 and scale 1 this asks for
// MulDiv(12, 96, 72) = 16 pixels; at scale 0.9 the resolution is cut to 86 and the height becomes
// 14. The minus sign makes GDI match the character height instead of the cell height, which
// includes the internal leading.
HFONT MakeGdiFont(HDC hContext, const CMVString& CFace, int iSize, BYTE byStyle, float fScale) {
  const int iPixelsPerInch = static_cast<int>(static_cast<float>(GetDeviceCaps(hContext, LOGPIXELSY)) * fScale);
  return CreateFontA(-MulDiv(iSize, iPixelsPerInch, 72), 0, 0, 0, (byStyle & Font::STYLE_BOLD) ? FW_BOLD : FW_NORMAL,
                     (byStyle & Font::STYLE_ITALIC) ? TRUE : FALSE, (byStyle & Font::STYLE_UNDERLINE) ? TRUE : FALSE,
                     FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, VARIABLE_PITCH,
                     CFace.c_str());
}

// The GDI objects of one Init, given back however Init ends.
struct CGdiObjects {
  HDC hContext = nullptr;
  HFONT hFont = nullptr;
  HGDIOBJ hOldFont = nullptr;
  HBITMAP hBitmap = nullptr;
  HGDIOBJ hOldBitmap = nullptr;

  // The context's original font is remembered on the first call only, since the destructor has to
  // select it again. The previous font is deleted after the new one has taken its place, because a
  // GDI font must not be deleted while it is selected into a context.
  void SelectFont(HFONT hNew) {
    const HGDIOBJ hPrevious = SelectObject(hContext, hNew);
    if (!hOldFont) hOldFont = hPrevious;
    if (hFont) DeleteObject(hFont);
    hFont = hNew;
  }
  // The order matters: bitmap and font are first replaced in the context by the objects it started
  // with, then deleted, and the context itself goes last. A member that was never created is null
  // and skipped, so this works from any point at which Init throws.
  ~CGdiObjects() {
    if (hBitmap) {
      SelectObject(hContext, hOldBitmap);
      DeleteObject(hBitmap);
    }
    if (hFont) {
      SelectObject(hContext, hOldFont);
      DeleteObject(hFont);
    }
    if (hContext) DeleteDC(hContext);
  }
};

// Doublings of the texture and shrinking steps of the font before the alphabet counts as one
// that cannot be laid out at all.
const int kMaxTextureSteps = 16;
// Each retry multiplies the scale by 0.9, so the attempts end with an exception and not in an
// endless loop when no font size fits.
const int kMaxShrinkSteps = 100;

}  // namespace

Font::Font()
    : m_iFontNumber(0),
      m_iSize(0),
      m_uTextureHeight(0),
      m_uTextureWidth(0),
      m_byStyle(0),
      m_fScale(1.0f),
      m_iSpacing(0) {
  std::set<int>& CNumbers = NumbersInUse();
  // The living count is only the first guess. With fonts 1 and 2 alive and 1 destroyed, the count
  // is 1; a new font starts at 2, finds it taken and becomes 3.
  m_iFontNumber = ++g_iLivingFonts;
  while (CNumbers.count(m_iFontNumber)) ++m_iFontNumber;
  CNumbers.insert(m_iFontNumber);

  char szName[64];
  std::snprintf(szName, sizeof(szName), "<Vantor_Font_Material_%d>", m_iFontNumber);
  m_CMaterial.Reset(new Material(CMVString(szName)));
  std::memset(&m_WorldMatrix, 0, sizeof(m_WorldMatrix));
  std::memset(m_fGlyphs, 0, sizeof(m_fGlyphs));

  // Every offset is 0 because each attribute has a vertex stream to itself. The stream numbers 0,
  // 3 and 2 must match the ones Font2D::DrawText locks and fills.
  const D3DVERTEXELEMENT9 kElements[] = {
      {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
      {3, 0, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
      {2, 0, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
      D3DDECL_END()};
  IDirect3DDevice9* pDevice = Core::GetInstance()->GetDevice();
  if (!pDevice || FAILED(pDevice->CreateVertexDeclaration(kElements, &m_pVertexDeclaration))) {
    // A null declaration marks the failure: the destructor skips the release and DrawText does not
    // set one.
    m_pVertexDeclaration = nullptr;
    MVLogLine(MV_LOG_ERROR, "[vantor][font]: Unable to create vertex declaration.");
  }
}

Font::~Font() {
  if (m_pVertexDeclaration) m_pVertexDeclaration->Release();
  m_pVertexDeclaration = nullptr;
  --g_iLivingFonts;
  // The number becomes free for a later font, whose Init then replaces the texture still
  // registered under that name.
  NumbersInUse().erase(m_iFontNumber);
}

D3DMATRIX* Font::GetWorldMatrix(float fTime) {
  (void)fTime;
  return &m_WorldMatrix;
}

Material* Font::GetMaterial() { return m_CMaterial.Get(); }

void Font::SetMaterial(Material* pMaterial) {
  if (pMaterial != m_CMaterial.Get()) m_CMaterial.Reset(pMaterial);
}

CMVString Font::TextureName(int iFontNumber) {
  if (iFontNumber == 1) return CMVString("Vantor_Font_Texture");
  char szName[64];
  std::snprintf(szName, sizeof(szName), "<Vantor_Font_Texture_%d>", iFontNumber);
  return CMVString(szName);
}

int Font::LivingFonts() { return g_iLivingFonts; }

// Walks the alphabet left to right and top to bottom on the selected font. The spacing is
// recomputed in every call, so it belongs to the font selected last: a height of 16 gives
// ceil(4.8) = 5 texels.
HRESULT Font::LayoutGlyphs(HDC hContext, bool bDraw) {
  SIZE Extent;
  if (!GetTextExtentPoint32A(hContext, "x", 1, &Extent)) return E_FAIL;
  m_iSpacing = static_cast<int>(std::ceil(static_cast<double>(Extent.cy) * 0.3));
  const int iWidth = static_cast<int>(m_uTextureWidth), iHeight = static_cast<int>(m_uTextureHeight);
  int x = m_iSpacing, y = 0;
  for (int iCode = FIRST_CHAR; iCode <= LAST_CHAR; ++iCode) {
    const char c = static_cast<char>(iCode);
    if (!GetTextExtentPoint32A(hContext, &c, 1, &Extent)) return E_FAIL;
    const int cx = Extent.cx, cy = Extent.cy;
    // x is where the glyph's ink starts, so its cell runs from x - spacing to x + spacing + cx. A
    // cell that would cross the right edge starts a new row, one texel below the last.
    if (x + m_iSpacing + cx > iWidth) {
      x = m_iSpacing;
      y += cy + 1;
    }
    if (y + cy > iHeight) return D3DERR_MOREDATA;
    if (bDraw) {
      if (!ExtTextOutA(hContext, x, y, ETO_OPAQUE, nullptr, &c, 1, nullptr)) return E_FAIL;
      float* pGlyph = m_fGlyphs[iCode - FIRST_CHAR];
      // The stored rectangle includes both margins. With spacing 5, x = 23, cx = 8 and a width of
      // 128 it runs from 18/128 to 36/128, and DrawText takes the margins off again when it
      // advances.
      pGlyph[0] = static_cast<float>(x - m_iSpacing) / static_cast<float>(iWidth);
      pGlyph[1] = static_cast<float>(y) / static_cast<float>(iHeight);
      pGlyph[2] = static_cast<float>(x + m_iSpacing + cx) / static_cast<float>(iWidth);
      pGlyph[3] = static_cast<float>(y + cy) / static_cast<float>(iHeight);
    }
    // Neighbouring cells touch without overlapping: after a glyph at x = 5 with cx = 8 and spacing
    // 5, which ends at 18, the next x is 23 and its cell starts at 18.
    x += cx + 2 * m_iSpacing;
  }
  return S_OK;
}

void Font::Init(const CMVString& CFace, int iSize, BYTE byStyle, float fScale) {
  m_CFaceName = CFace;
  m_iSize = iSize;
  m_byStyle = byStyle;
  m_fScale = fScale;
  Core* pCore = Core::GetInstance();

  CGdiObjects CGdi;
  CGdi.hContext = CreateCompatibleDC(nullptr);
  // One logical unit is one pixel in this mode, so the extents GDI reports can be used as texel
  // counts.
  if (CGdi.hContext) SetMapMode(CGdi.hContext, MM_TEXT);
  const HFONT hFont = CGdi.hContext ? MakeGdiFont(CGdi.hContext, m_CFaceName, m_iSize, m_byStyle, m_fScale) : nullptr;
  if (!hFont) {
    char szResult[32];
    std::snprintf(szResult, sizeof(szResult), "%ld", static_cast<long>(E_FAIL));
    MVLogText(MV_LOG_ERROR, CMVString("[vantor]: Could not create font, return value: ") + szResult + "\n");
    throw CMVException("Initialization of vantor::Font failed.");
  }
  CGdi.SelectFont(hFont);

  // The smallest square power of two from 128 up that holds the alphabet.
  m_uTextureWidth = m_uTextureHeight = 128;
  HRESULT hr = LayoutGlyphs(CGdi.hContext, false);
  // Only "does not fit" leads to another doubling; a failed GDI call leaves the loop at once and
  // is reported below, as is an alphabet that still does not fit after the last step.
  for (int i = 0; hr == D3DERR_MOREDATA && i < kMaxTextureSteps; ++i) {
    m_uTextureWidth *= 2;
    m_uTextureHeight *= 2;
    hr = LayoutGlyphs(CGdi.hContext, false);
  }
  const UINT uMaxWidth = pCore->GetCaps().MaxTextureWidth;
  if (hr == S_OK && m_uTextureWidth > uMaxWidth) {
    // Too large for the device: the largest texture it takes, and a font shrunk until the
    // alphabet fits it.
    const UINT uNeeded = m_uTextureWidth;
    m_uTextureWidth = m_uTextureHeight = uMaxWidth;
    // If 4096 texels were needed and the device takes 2048, the first attempt uses scale 0.5, then
    // 0.45, then 0.405, until the layout fits.
    m_fScale = static_cast<float>(uMaxWidth) / static_cast<float>(uNeeded);
    // Set by hand so that the loop below runs at least once.
    hr = D3DERR_MOREDATA;
    for (int i = 0; hr == D3DERR_MOREDATA; ++i) {
      if (i > 0) m_fScale *= 0.9f;
      const HFONT hSmaller = i < kMaxShrinkSteps ? MakeGdiFont(CGdi.hContext, m_CFaceName, m_iSize, m_byStyle, m_fScale) : nullptr;
      if (!hSmaller) {
        MVLogText(MV_LOG_ERROR, "[vantor]<Font>: Creating GDI Font failed!");
        throw CMVException("Initialization of Font failed.");
      }
      CGdi.SelectFont(hSmaller);
      hr = LayoutGlyphs(CGdi.hContext, false);
    }
  }
  if (hr != S_OK) {
    MVLogText(MV_LOG_ERROR, "[vantor]: Failed to render alphabet onto texture.\n");
    throw CMVException("Failed to initialize vantor::Font.");
  }

  // The texture; a font of the same number made earlier gives its entry up.
  const CMVString CTextureName = TextureName(m_iFontNumber);
  Texture* pTexture = new Texture(CTextureName, m_uTextureWidth, m_uTextureHeight, 1, D3DFMT_A4R4G4B4, 0);
  TextureManager* pManager = TextureManager::GetInstance();
  pManager->Remove(CTextureName);
  pManager->Register(pTexture, true);

  Material* pMaterial = m_CMaterial.Get();
  ShaderStage* pStage = pMaterial->GetStage(1);
  // A stage already there, for instance from an earlier Init, is kept and set up again.
  if (!pStage) {
    pStage = new ShaderStage();
    pMaterial->SetStage(1, pStage);
  }
  pMaterial->m_bAlphaBlending = true;
  pStage->SetTexture(0, CTextureName);
  // The texture's colour is white wherever a glyph covers it, so the product is the vertex colour;
  // the alpha operation below multiplies the vertex alpha by the coverage.
  pStage->m_ColorStages[0].m_dwOperation = D3DTOP_MODULATE;
  pStage->m_ColorStages[0].m_dwArg1 = D3DTA_DIFFUSE;
  pStage->m_ColorStages[0].m_dwArg2 = D3DTA_TEXTURE;
  pStage->SetAlphaOp(D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_TEXTURE);

  // White glyphs on black in a top-down 32-bit bitmap of the texture's size.
  BITMAPINFO Info;
  std::memset(&Info, 0, sizeof(Info));
  Info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  Info.bmiHeader.biWidth = static_cast<LONG>(m_uTextureWidth);
  // A negative height makes the bitmap top-down, so its row y is also the texture's row y in the
  // copy below.
  Info.bmiHeader.biHeight = -static_cast<LONG>(m_uTextureHeight);
  Info.bmiHeader.biPlanes = 1;
  Info.bmiHeader.biBitCount = 32;
  Info.bmiHeader.biCompression = BI_RGB;
  void* pBits = nullptr;
  CGdi.hBitmap = CreateDIBSection(CGdi.hContext, &Info, DIB_RGB_COLORS, &pBits, nullptr, 0);
  if (CGdi.hBitmap) CGdi.hOldBitmap = SelectObject(CGdi.hContext, CGdi.hBitmap);
  SetTextColor(CGdi.hContext, RGB(255, 255, 255));
  // With white text on black every colour channel of a pixel equals the glyph's coverage, so the
  // copy needs to read just one of them.
  SetBkColor(CGdi.hContext, 0);
  SetTextAlign(CGdi.hContext, TA_LEFT | TA_TOP);

  // This pass also fills the glyph table, so it must run with the final font and texture size.
  if (!CGdi.hBitmap || !pBits || LayoutGlyphs(CGdi.hContext, true) != S_OK) {
    MVLogText(MV_LOG_ERROR, "[vantor]: Failed to render alphabet onto texture.\n");
    throw CMVException("Failed to initialize vantor::Font.");
  }

  // Coverage becomes alpha: the high nibble of each pixel's blue byte, over white.
  if (IDirect3DTexture9* pD3DTexture = pTexture->GetTexture2D()) {
    D3DLOCKED_RECT Locked;
    if (SUCCEEDED(pD3DTexture->LockRect(0, &Locked, nullptr, 0))) {
      const DWORD* pSource = static_cast<const DWORD*>(pBits);
      for (UINT y = 0; y < m_uTextureHeight; ++y) {
        // The texture's pitch may be larger than two bytes per texel, so rows are stepped in
        // bytes; the 32-bit bitmap has no padding and is indexed by width alone.
        WORD* pRow = reinterpret_cast<WORD*>(static_cast<BYTE*>(Locked.pBits) + static_cast<size_t>(y) * Locked.Pitch);
        for (UINT x = 0; x < m_uTextureWidth; ++x) {
          const DWORD v = (pSource[static_cast<size_t>(y) * m_uTextureWidth + x] >> 4) & 0xF;
          // A blue byte of 0xB4 gives v = 0xB and the texel 0xBFFF. Coverage below 16 gives 0, a
          // texel that is fully transparent.
          pRow[x] = v ? static_cast<WORD>((v << 12) | 0xFFF) : 0;
        }
      }
      pD3DTexture->UnlockRect(0);
    }
  }

  // Reserved last, so an Init that throws takes no vertices from the pool. DrawText multiplies
  // this first vertex by each stream's stride to find its byte offsets.
  m_uiBaseVertex = pCore->GetVertexBufferCore().AllocDynamic(VERTICES, false, true, true, false, false, nullptr);
}

}  // namespace vantor
