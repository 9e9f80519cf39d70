// Strings drawn with a bitmap font: one textured quad per character, one draw per string.
#include "engine/core/Font2D.h"

#include <cstring>
#include <string>

#include "engine/core/Matrix.h"
#include "engine/core/mvcore.h"
#include "framework/common/MVException.h"
#include "framework/common/MVLog.h"

namespace vantor {

using Morvek::IO::MV_LOG_ERROR;
using Morvek::IO::MVLogLine;

namespace {

// Turns a string into textured quads in the vertex range the font reserved and draws them in one
// call. DrawText first sets transforms, render states, material and filter, then locks the three
// streams, writes colours, positions and texture coordinates, unlocks them and draws. It relies on
// the glyph table, spacing and base vertex left by Font::Init, so Init must have succeeded before.
// Each call rewrites the same vertex range, so nothing of a string is kept for the next one.
const float kDepth = 0.5f;  // inside the projection's 0..1 depth range; depth tests are off

void UnlockFailed(UINT uStream) {
  MVLogLine(MV_LOG_ERROR, ("[vantor][vertexbuffer]: Unlocking stream " + std::to_string(uStream) + " failed.").c_str());
}

// Unlocks a stream locked by DrawText, logging a failure.
void Unlock(VertexBufferCore& CPool, UINT uStream, void*& pData) {
  // Null means the stream was not locked or is already unlocked. The caller's pointer is cleared
  // through the reference, so a second call for the same stream does nothing.
  if (!pData) return;
  pData = nullptr;
  IDirect3DVertexBuffer9* pBuffer = CPool.m_pDynamic[uStream];
  if (!pBuffer || FAILED(pBuffer->Unlock())) UnlockFailed(uStream);
}

}  // namespace

Font2D::Font2D() : m_fX(0.0f), m_fY(0.0f), m_CColor(0.0f, 0.0f, 0.0f, 0.0f), m_dwFlags(0) {}

Font2D::~Font2D() {}

void Font2D::Render(float fTime) {
  (void)fTime;
  DrawText(m_fX, m_fY, m_CColor, m_CText.c_str(), m_dwFlags);
}

// Position is the top left of the text in pixels. A newline returns to fX one line lower, other
// characters outside the font's range are skipped without advancing, and a null string draws
// nothing.
void Font2D::DrawText(float fX, float fY, const Color& CColor, const char* pszText, DWORD dwFlags) {
  Core* pCore = Core::GetInstance();
  const float W = static_cast<float>(pCore->GetWidth()), H = static_cast<float>(pCore->GetHeight());

  // Back-buffer pixels with y downwards.
  D3DMATRIX Projection;
  // The origin is the middle of the back buffer and the top edge is -H / 2, which is why the
  // corners below are shifted by half the size.
  MatrixOrthoOffCenter(Projection, -W / 2.0f, W / 2.0f, H / 2.0f, -H / 2.0f, 0.0f, 1.0f);
  pCore->MVSetViewTransform(IdentityMatrix);
  pCore->MVSetWorldMatrix(IdentityMatrix);
  pCore->MVSetProjectionTransform(Projection);

  pCore->MVSetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  pCore->MVSetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  // Together with the greater-or-equal test set below, this drops texels whose alpha is 0, the
  // empty part of each cell.
  pCore->MVSetRenderState(D3DRS_ALPHAREF, 1);
  pCore->MVSetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
  pCore->MVSetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  pCore->MVSetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  pCore->MVSetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  pCore->MVSetRenderState(D3DRS_ZENABLE, FALSE);
  pCore->MVSetRenderState(D3DRS_STENCILENABLE, FALSE);
  pCore->MVSetRenderState(D3DRS_COLORVERTEX, TRUE);
  // Whatever drew before, or the device's own defaults (lighting on), must not change the
  // text: unlit vertex colours, both windings, solid, unfogged, every colour channel, and the
  // alpha test passing the glyphs' covered texels.
  pCore->MVSetRenderState(D3DRS_LIGHTING, FALSE);
  pCore->MVSetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  pCore->MVSetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
  pCore->MVSetRenderState(D3DRS_FOGENABLE, FALSE);
  pCore->MVSetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  pCore->MVSetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);

  if (Material* pMaterial = m_CMaterial.Get()) {
    pMaterial->Apply();
    if (ShaderStage* pStage = pMaterial->GetStage(1)) {
      pStage->ApplyTextures();
      pStage->ApplyShaders();
      pStage->ApplyStageStates();
    }
  }
  // Chosen after the material's stage has been applied, so it holds for sampler 0 whatever the
  // stage set. Bit 8 asks for smoothing; without it texels are copied unblended.
  const DWORD dwFilter = (dwFlags & 8) ? D3DTEXF_LINEAR : D3DTEXF_POINT;
  pCore->MVSetSamplerState(0, D3DSAMP_MINFILTER, dwFilter);
  pCore->MVSetSamplerState(0, D3DSAMP_MAGFILTER, dwFilter);

  if (m_pVertexDeclaration) pCore->MVSetVertexDeclaration(m_pVertexDeclaration);
  VertexBufferCore& CPool = pCore->GetVertexBufferCore();
  CPool.Bind(VertexBufferCore::Dynamic);

  void* pColors = nullptr;
  void* pPositions = nullptr;
  void* pTexCoords = nullptr;
  const UINT uFirst = m_uiBaseVertex;
  // Offsets and sizes are in bytes, vertex number times stride: 4 for a colour, 12 for a position,
  // 8 for a texture coordinate. A first vertex of 600 gives 2400, 7200 and 4800.
  CPool.LockStream(3, uFirst * 4, VERTICES * 4, &pColors, D3DLOCK_DISCARD, VertexBufferCore::Dynamic);
  CPool.LockStream(0, uFirst * 12, VERTICES * 12, &pPositions, D3DLOCK_DISCARD, VertexBufferCore::Dynamic);
  CPool.LockStream(2, uFirst * 8, VERTICES * 8, &pTexCoords, D3DLOCK_DISCARD, VertexBufferCore::Dynamic);
  if (!pColors || !pPositions || !pTexCoords) {
    // Nothing is written through a failed lock, and a half-written range is not drawn.
    Unlock(CPool, 3, pColors);
    Unlock(CPool, 0, pPositions);
    Unlock(CPool, 2, pTexCoords);
    CPool.Bind(VertexBufferCore::Dynamic);
    pCore->MVSetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    return;
  }
  const DWORD dwColor = CColor.GetARGB();
  // One colour serves the whole string, so all reserved vertices get it before the number of
  // characters is known.
  for (UINT i = 0; i < VERTICES; ++i) std::memcpy(static_cast<BYTE*>(pColors) + i * 4, &dwColor, 4);
  Unlock(CPool, 3, pColors);

  float* pPosition = static_cast<float*>(pPositions);
  float* pTexCoord = static_cast<float*>(pTexCoords);
  const float s = static_cast<float>(m_iSpacing);
  const float fTexWidth = static_cast<float>(m_uTextureWidth), fTexHeight = static_cast<float>(m_uTextureHeight);
  const float* pBlank = m_fGlyphs[0];
  // Starting one margin to the left puts the first glyph's ink, not its empty margin, at fX.
  float px = fX - s, py = fY;
  UINT uVertices = 0;
  for (const char* p = pszText ? pszText : ""; *p; ++p) {
    // Without the unsigned cast, bytes from 128 up could become negative; this way they are above
    // LAST_CHAR and skipped.
    const int iCode = static_cast<unsigned char>(*p);
    if (iCode == '\n') {
      px = fX - s;
      py += (pBlank[3] - pBlank[1]) * fTexHeight;
      continue;
    }
    if (iCode < FIRST_CHAR || iCode > LAST_CHAR) continue;
    const float* g = m_fGlyphs[iCode - FIRST_CHAR];
    const float w = (g[2] - g[0]) * fTexWidth * m_fScale;
    const float h = (g[3] - g[1]) * fTexHeight * m_fScale;
    // A blank only moves the pen, so it uses none of the reserved vertices.
    if (iCode != ' ') {
      // The extra half pixel lines texels up with pixel centres, as Direct3D 9 needs. With W = 800
      // a pen at 0 gives -400.5.
      const float fLeft = px - (W / 2.0f + 0.5f), fRight = fLeft + w;
      const float fTop = py - (H / 2.0f + 0.5f), fBottom = fTop + h;
      // Two triangles that share the diagonal from top left to bottom right's opposite corners:
      // left bottom, left top, right bottom, then right top, right bottom, left top.
      const float kCorners[6][4] = {{fLeft, fBottom, g[0], g[3]},  {fLeft, fTop, g[0], g[1]},
                                    {fRight, fBottom, g[2], g[3]}, {fRight, fTop, g[2], g[1]},
                                    {fRight, fBottom, g[2], g[3]}, {fLeft, fTop, g[0], g[1]}};
      for (const float* c : kCorners) {
        pPosition[uVertices * 3 + 0] = c[0];
        pPosition[uVertices * 3 + 1] = c[1];
        pPosition[uVertices * 3 + 2] = kDepth;
        pTexCoord[uVertices * 2 + 0] = c[2];
        pTexCoord[uVertices * 2 + 1] = c[3];
        ++uVertices;
      }
      // Checked after each quad so that the next one cannot run past the range. 99 visible
      // characters make 594 vertices and pass; the 100th makes 600 and throws. Both streams are
      // unlocked first, and nothing of the string is drawn.
      if (uVertices > VERTICES - 6) {
        Unlock(CPool, 0, pPositions);
        Unlock(CPool, 2, pTexCoords);
        throw Morvek::Data::Exceptions::CMVException("[vantor][vantorfont]: String to print too long.");
      }
    }
    // Takes both margins off again: at scale 1 a cell of 18 texels with spacing 5 moves the pen by
    // 8, the glyph's own width, so neighbouring quads overlap in their margins.
    px += w - 2.0f * s;
  }
  Unlock(CPool, 0, pPositions);
  Unlock(CPool, 2, pTexCoords);
  CPool.Bind(VertexBufferCore::Dynamic);
  // An empty string or one of blanks alone has no vertices and makes no draw call. Five letters
  // give 30 vertices, drawn as 10 triangles.
  if (uVertices > 0 && pCore->GetDevice()) {
    pCore->MVFlushStates();
    pCore->SetLastResult(pCore->GetDevice()->DrawPrimitive(D3DPT_TRIANGLELIST, uFirst, uVertices / 3));
  }
  // Of the states set above only blending is switched off here; depth, culling and alpha test stay
  // as the text needed them, so whatever draws next must set its own.
  pCore->MVSetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
}

}  // namespace vantor
