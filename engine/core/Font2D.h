// vantor::Font2D: draws strings with a vantor::Font in back-buffer pixels from the top left.
// DrawText sets an orthographic projection over the back buffer (y downwards), the alpha
// blending and test states, the font's material and point or linear glyph filtering (flags
// bit 3, value 8), writes two triangles per drawn character into the font's reserved dynamic
// vertex range and draws them with one call. "\n" starts a new line at x; characters outside
// 32..126 are skipped; blanks and line breaks draw nothing.
// Failures: a text of more than 99 drawn characters throws CMVException "[vantor][vantorfont]:
//   String to print too long." and draws nothing. A stream that cannot be locked is logged;
//   nothing is written through it and nothing is drawn.
// Render draws the object's own position, colour, text and flags, which stay empty unless a
// caller sets them.
// Threads: main thread (or the command thread under the editor lock).
#pragma once

#include "engine/core/Font.h"
#include "engine/core/Vector.h"

namespace vantor {

class Font2D : public Font {
 public:
  Font2D();
  ~Font2D() override;

  void Render(float fTime) override;
  void DrawText(float fX, float fY, const Color& CColor, const char* pszText, DWORD dwFlags);

  float m_fX;
  float m_fY;
  Color m_CColor;
  Morvek::Data::CMVString m_CText;
  DWORD m_dwFlags;
};

}  // namespace vantor
