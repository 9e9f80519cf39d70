// vantor::Font: a bitmap font. Init rasterises a GDI font once into an A4R4G4B4 texture
// holding the printable ASCII characters 32..126 (each glyph in a cell with a margin of
// `spacing` texels on both sides), registers it in the texture manager as
// "Vantor_Font_Texture" (first font) or "<Vantor_Font_Texture_N>", gives the font's own
// material "<Vantor_Font_Material_N>" a pass 1 that modulates the texture with the vertex
// colour, and reserves 600 vertices in the dynamic set of the vertex pool. The texture
// starts at 128 x 128 and doubles until the alphabet fits; beyond the device's maximum
// texture width the GDI font is shrunk until it fits that size.
// A font is a drawable (vantor::Renderable) with its own three-stream vertex declaration
// (position stream 0, colour stream 3, texture coordinate stream 2); vantor::Font2D draws
// strings with it.
// Failures: Init throws CMVException after writing its log line when the GDI font or the
//   alphabet cannot be made; a texture the device refuses is logged by the Core and the font
//   draws untextured. A missing declaration is logged at construction.
// Numbers: a font's number is the count of living fonts after its own construction (1 for the
//   first), moved on past the numbers of fonts still alive, so that no font replaces the
//   texture of another living one.
// Ownership: the font owns its declaration and material; the texture belongs to the texture
//   manager and stays registered; the vertex range is never given back.
// Threads: main thread (or the command thread under the editor lock).
#pragma once

#include <d3d9.h>

#include "engine/core/Material.h"
#include "engine/scene/Renderable.h"
#include "framework/common/MVSmartPtr.h"
#include "framework/common/MVString.h"

namespace vantor {

class Font : public Renderable {
 public:
  enum { FIRST_CHAR = 32, LAST_CHAR = 126, CHAR_COUNT = LAST_CHAR - FIRST_CHAR + 1, VERTICES = 600 };
  enum { STYLE_BOLD = 1, STYLE_ITALIC = 2, STYLE_UNDERLINE = 4 };

  Font();
  ~Font() override;

  D3DMATRIX* GetWorldMatrix(float fTime) override;
  Material* GetMaterial() override;
  void SetMaterial(Material* pMaterial) override;

  // Builds the texture from the GDI font of that face, size in points, style bits and
  // scale on the screen resolution; throws CMVException on failure.
  virtual void Init(const Morvek::Data::CMVString& CFace, int iSize, BYTE byStyle, float fScale);

  // The name Init gives the texture of the font with that number.
  static Morvek::Data::CMVString TextureName(int iFontNumber);
  // Fonts alive in the process.
  static int LivingFonts();

  // The measuring (or, with bDraw, drawing) layout of the alphabet into a texture of the
  // current size on the context's selected font: S_OK, D3DERR_MOREDATA when it does not fit,
  // E_FAIL when a GDI call fails. Sets the spacing, and with bDraw the glyph table.
  HRESULT LayoutGlyphs(HDC hContext, bool bDraw);

  int m_iFontNumber;
  Morvek::Common::CMVSmartPtr<Material> m_CMaterial;
  D3DMATRIX m_WorldMatrix;
  int m_iSize;
  UINT m_uTextureHeight;
  UINT m_uTextureWidth;
  BYTE m_byStyle;
  float m_fScale;
  int m_iSpacing;
  float m_fGlyphs[CHAR_COUNT][4];  // tex-left, tex-top, tex-right, tex-bottom
  Morvek::Data::CMVString m_CFaceName;

 private:
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;
};

}  // namespace vantor
