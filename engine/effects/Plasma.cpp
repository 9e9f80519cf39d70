/*
 * Distorts an input picture by drawing it on a grid whose texture coordinates are recomputed on
 * the CPU. CreateGrid lays out fixed screen positions in a staging array and makes the vertex and
 * index buffers; Update works out new coordinates in that array for a given time and copies it to
 * the vertex buffer; Render draws whatever was copied last and ignores its own time argument. So
 * Update has to run before Render for the picture to move. SetGridSize releases everything and
 * builds it again.
 */
#include "engine/effects/Plasma.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "engine/core/RenderTarget.h"
#include "engine/core/Texture.h"
#include "engine/core/VectorMath.h"
#include "engine/core/mvcore.h"
#include "framework/common/MVException.h"
#include "framework/common/MVLog.h"

namespace vantor {

using Morvek::IO::MV_LOG_ERROR;
using Morvek::IO::MVLogLine;

namespace {

static_assert(sizeof(Plasma::_sVertex) == 28, "the screen-space vertex is 28 bytes");
const DWORD kFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
const float kPi = 3.1415927f;

// Toward zero, as the formulas want; values no int holds (and NaN) are pinned instead of
// left undefined.
int Trunc(float f) {
  // Only NaN differs from itself.
  if (!(f == f)) return 0;
  // 2147483520 is the largest float below 2^31; the next one, 2147483648, no longer fits an int.
  // The lower bound -2^31 is itself a float, so it needs no such margin.
  if (f >= 2147483520.0f) return INT_MAX;
  if (f <= -2147483648.0f) return INT_MIN;
  return static_cast<int>(f);
}

float Atan2(float y, float x) { return static_cast<float>(std::atan2(static_cast<double>(y), static_cast<double>(x))); }

}  // namespace

Plasma::Plasma()
    : m_pVertexBuffer(nullptr),
      m_pGridIndices(nullptr),
      m_pStaging(nullptr),
      m_fAmplitude(5.0f),
      m_fFrequency(0.05f),
      m_fPhase(0.0f),
      m_iDistortionType(0),
      m_iCellWidth(0),
      m_iCellHeight(0),
      m_nVertices(0),
      m_nIndices(0),
      m_nGridSize(DEFAULT_GRID),
      m_fRadius(0.5f),
      m_iBlendOp(D3DBLENDOP_ADD),
      m_iSrcBlend(D3DBLEND_SRCALPHA),
      m_iDestBlend(D3DBLEND_INVSRCALPHA),
      m_iAddressU(D3DTADDRESS_CLAMP),
      m_iAddressV(D3DTADDRESS_CLAMP),
      m_bAlphaBlend(false),
      m_bReportedMissing(false) {
  ReleaseGrid();
  CreateGrid(m_pRenderTarget, m_nGridSize);
}

Plasma::~Plasma() { ReleaseGrid(); }

void Plasma::SetGridSize(int iGridSize) {
  // Below 2 the cell size divides by zero; above 256 the indices outgrow 16 bits.
  if (iGridSize < MIN_GRID || iGridSize > MAX_GRID)
    throw Morvek::Data::Exceptions::CMVException("[vantor][plasma]: Grid size must lie between 2 and 256.");
  m_nGridSize = iGridSize;
  ReleaseGrid();
  CreateGrid(m_pRenderTarget, m_nGridSize);
}

// Each pointer is cleared after its release, so this may run on a grid that is partly built or
// already released.
void Plasma::ReleaseGrid() {
  Core* pCore = Core::GetInstance();
  if (m_pVertexBuffer) {
    // The Core is told while the pointer is still valid; a buffer created later may get the same
    // address.
    pCore->MVForgetBuffer(m_pVertexBuffer);
    m_pVertexBuffer->Release();
    m_pVertexBuffer = nullptr;
  }
  if (m_pGridIndices) {
    pCore->MVForgetBuffer(m_pGridIndices);
    m_pGridIndices->Release();
    m_pGridIndices = nullptr;
  }
  delete[] m_pStaging;
  m_pStaging = nullptr;
}

// Overwrites the three pointers without releasing them, so ReleaseGrid has to come first. A failed
// creation leaves the missing buffers null for Update and Render to report, while a failed lock
// releases everything and throws.
void Plasma::CreateGrid(RenderTarget* pTarget, int iGridSize) {
  if (iGridSize < MIN_GRID || iGridSize > MAX_GRID)
    throw Morvek::Data::Exceptions::CMVException("[vantor][plasma]: Grid size must lie between 2 and 256.");
  Core* pCore = Core::GetInstance();
  const int N = iGridSize;
  const int W0 = pTarget ? pTarget->GetWidth() : static_cast<int>(pCore->GetWidth());
  const int H0 = pTarget ? pTarget->GetHeight() : static_cast<int>(pCore->GetHeight());
  // Whole pixels, rounded down: 1024 pixels and N = 32 give 1024 / 31 = 33, so Update's last
  // column is at 1023. The vertex positions below divide as floats and reach 1024 exactly.
  m_iCellWidth = W0 / (N - 1);
  m_iCellHeight = H0 / (N - 1);
  m_nVertices = N * N;
  // Two triangles per cell: N = 32 gives 31 * 31 = 961 cells and 5766 indices.
  m_nIndices = 6 * (N - 1) * (N - 1);
  const UINT uVertexBytes = static_cast<UINT>(m_nVertices) * sizeof(_sVertex);
  const UINT uIndexBytes = static_cast<UINT>(m_nIndices) * sizeof(WORD);

  // The array outlives this method: Update changes only u and v in it and needs the positions
  // kept, since the vertex buffer is write-only.
  m_pStaging = new BYTE[uVertexBytes];
  _sVertex* pVertices = reinterpret_cast<_sVertex*>(m_pStaging);
  for (int j = 0; j < N; ++j) {
    for (int i = 0; i < N; ++i) {
      const float x = static_cast<float>(i) * static_cast<float>(W0) / static_cast<float>(N - 1);
      const float y = static_cast<float>(j) * static_cast<float>(H0) / static_cast<float>(N - 1);
      // Divided by N, not N - 1: the grid has always sampled slightly less than the input.
      pVertices[j * N + i] = _sVertex{x, y, 0.0f, 1.0f, 0xFFFFFFFF, static_cast<float>(i) / static_cast<float>(N),
                                      static_cast<float>(j) / static_cast<float>(N)};
    }
  }
  // Without a device the staging array and the counts still exist, but both buffers stay null.
  if (!pCore->GetDevice()) return;

  pCore->SetLastResult(pCore->GetDevice()->CreateVertexBuffer(uVertexBytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, kFVF,
                                                              D3DPOOL_DEFAULT, &m_pVertexBuffer, nullptr));
  if (FAILED(pCore->GetLastResult()) || !m_pVertexBuffer) {
    m_pVertexBuffer = nullptr;
    return;
  }
  void* pData = nullptr;
  if (FAILED(m_pVertexBuffer->Lock(0, 0, &pData, D3DLOCK_DISCARD)) || !pData) {
    // Released before the throw so that no half-built grid remains.
    ReleaseGrid();
    throw Morvek::Data::Exceptions::CMVException("Could not lock vertex buffer (CreateGrid(..))");
  }
  std::memcpy(pData, m_pStaging, uVertexBytes);
  m_pVertexBuffer->Unlock();

  pCore->SetLastResult(pCore->GetDevice()->CreateIndexBuffer(uIndexBytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                                             D3DPOOL_DEFAULT, &m_pGridIndices, nullptr));
  if (FAILED(pCore->GetLastResult()) || !m_pGridIndices) {
    m_pGridIndices = nullptr;
    return;
  }
  // Reset so that the vertex buffer's old address cannot pass for a successful index lock.
  pData = nullptr;
  if (FAILED(m_pGridIndices->Lock(0, 0, &pData, 0)) || !pData) {
    ReleaseGrid();
    throw Morvek::Data::Exceptions::CMVException("Could not lock index buffer (CreateGrid(..))");
  }
  WORD* pIndices = static_cast<WORD*>(pData);
  for (int j = 0; j < N - 1; ++j) {
    for (int i = 0; i < N - 1; ++i) {
      // The cell's top left vertex. With N = 32, cell i = 1, j = 0 has d = 1 and the triangles 1,
      // 2, 34 and 1, 34, 33, both clockwise on screen.
      const WORD d = static_cast<WORD>(j * N + i);
      const WORD n = static_cast<WORD>(N);
      const WORD aCell[6] = {d, static_cast<WORD>(d + 1), static_cast<WORD>(d + n + 1),
                             d, static_cast<WORD>(d + n + 1), static_cast<WORD>(d + n)};
      std::memcpy(pIndices, aCell, sizeof(aCell));
      pIndices += 6;
    }
  }
  m_pGridIndices->Unlock();
}

void Plasma::ReportMissingGrid() {
  if (m_bReportedMissing) return;
  m_bReportedMissing = true;
  MVLogLine(MV_LOG_ERROR, "[vantor][plasma]: Grid buffers missing or not lockable; the plasma is not drawn.");
}

void Plasma::Update(float t) {
  // An unknown type leaves the coordinates as they were last written.
  if (m_iDistortionType < 0 || m_iDistortionType > LAST_TYPE) return;
  if (!m_pVertexBuffer || !m_pGridIndices || !m_pStaging) {
    ReportMissingGrid();
    return;
  }
  Core* pCore = Core::GetInstance();
  const int N = m_nGridSize;
  const int W = static_cast<int>(pCore->GetWidth());
  const int H = static_cast<int>(pCore->GetHeight());
  const float fW = static_cast<float>(W), fH = static_cast<float>(H);
  const int hw = W >> 1, hh = H >> 1;
  const float A = m_fAmplitude, f = m_fFrequency, phi = m_fPhase;
  const float tf = t * f;
  _sVertex* pVertices = reinterpret_cast<_sVertex*>(m_pStaging);

  for (int j = 0; j < N; ++j) {
    for (int i = 0; i < N; ++i) {
      // Each case computes u and v afresh from the grid position and the parameters, not from
      // their former values, so repeated updates do not accumulate.
      _sVertex& CVertex = pVertices[j * N + i];
      const int x = i * m_iCellWidth, y = j * m_iCellHeight;
      const int dx = x - hw, dy = y - hh;
      const float r = MathSqrt(static_cast<float>(dx * dx + dy * dy));
      // The arguments are dx, dy in that order, so the angle is measured from the y axis: r *
      // sin(theta) is dx and r * cos(theta) is dy. At the centre, atan2(0, 0) gives 0.
      const float theta = Atan2(static_cast<float>(dx), static_cast<float>(dy));
      float u = CVertex.u, v = CVertex.v;
      switch (m_iDistortionType) {
        case 0: {
          // Shifts by whole pixels, at most A of them: with A = 5 and a cosine of 0.5, 2.5 is cut
          // to 2. Rows move sideways and columns move up and down.
          u = static_cast<float>(x + Trunc(A * MathCos(static_cast<float>(y) + tf + phi))) / fW;
          v = static_cast<float>(y + Trunc(A * MathCos(static_cast<float>(x) + tf + phi))) / fH;
          break;
        }
        case 1: {
          float a = A * MathSin(tf + phi);
          // Rotation about the centre that grows inwards: with hw = 512, a point at r = 256 turns
          // by twice the angle. From hw outwards the angle is constant. At r = 0 the division is
          // skipped, and there is nothing to rotate.
          if (r < static_cast<float>(hw) && r != 0.0f) a = a * (static_cast<float>(hw) / r);
          const float c = MathCos(a), s = MathSin(a);
          u = static_cast<float>(hw + Trunc(static_cast<float>(dx) * c - static_cast<float>(dy) * s)) / fW;
          v = static_cast<float>(hh + Trunc(static_cast<float>(dx) * s + static_cast<float>(dy) * c)) / fH;
          break;
        }
        // Types 2, 3, 5 and 6 centre u on hh and v on hw: the pictures were made that way.
        case 2: {
          // A spiral: the added angle grows linearly with the distance, by A radians per pixel,
          // and tf turns the whole picture.
          const float b = tf + theta + A * r;
          u = static_cast<float>(hh + Trunc(r * MathSin(b))) / fW;
          v = static_cast<float>(hw + Trunc(r * MathCos(b))) / fH;
          break;
        }
        case 3: {
          // At r = 0 the term A^2 / r^2 has no value; r sin c is 0 whatever c is.
          const float c = r != 0.0f ? tf + theta + (A * A) / (r * r) : tf + theta;
          // The twist fades with the square of the distance: A = 5 adds 1 radian at r = 5 but just
          // 0.01 at r = 50.
          u = static_cast<float>(hh + Trunc(r * MathSin(c))) / fW;
          v = static_cast<float>(hw + Trunc(r * MathCos(c))) / fH;
          break;
        }
        case 4: {
          u = static_cast<float>(i) / static_cast<float>(N);
          // Uses the u set just above. A counts in texture heights here, not pixels, and neither
          // time nor phase enters, so this type stands still.
          v = A * MathSin(2.0f * kPi * f * u) + static_cast<float>(y) / fW;
          break;
        }
        case 5: {
          const float fLens = fW * m_fRadius;
          // A lens: for fW = 1024 and m_fRadius = 0.5, fLens is 512, and r = 256 samples at 128,
          // which magnifies the middle. At r = 512 the distance is unchanged, and beyond it the
          // picture shrinks. A radius of 0 samples one point instead of dividing by zero.
          const float q = fLens != 0.0f ? (r * r) / fLens : 0.0f;
          u = static_cast<float>(hh + Trunc(q * MathSin(theta))) / fW;
          v = static_cast<float>(hw + Trunc(q * MathCos(theta))) / fH;
          break;
        }
        case 6: {
          const float k = r * f;
          // Multiplied by r below, this becomes A * cos(k + phi) / f, so A = 5 and f = 0.05 sample
          // up to 100 pixels from the centre. k is 0 at the centre, where p is 0 anyway, or when f
          // is 0, where p becomes A * r.
          const float s = k == 0.0f ? A : A * MathCos(k + phi) / k;
          const float p = s * r;
          u = static_cast<float>(hh + Trunc(p * MathSin(theta))) / fW;
          v = static_cast<float>(hw + Trunc(p * MathCos(theta))) / fH;
          break;
        }
      }
      CVertex.u = u;
      CVertex.v = v;
    }
  }

  void* pData = nullptr;
  // If the lock fails, the buffer keeps its old coordinates; the next Update computes all of them
  // again.
  if (FAILED(m_pVertexBuffer->Lock(0, 0, &pData, D3DLOCK_DISCARD)) || !pData) {
    ReportMissingGrid();
    return;
  }
  // Positions are copied along with the coordinates because the discarding lock keeps nothing of
  // the old contents.
  std::memcpy(pData, m_pStaging, static_cast<size_t>(m_nVertices) * sizeof(_sVertex));
  m_pVertexBuffer->Unlock();
}

void Plasma::Render(float) {
  if (!m_pInput) return;
  if (!m_pVertexBuffer || !m_pGridIndices) {
    ReportMissingGrid();
    return;
  }
  Core* pCore = Core::GetInstance();
  // The blend factors matter only while blending is on, so they are left alone otherwise. The
  // alpha operation multiplies the picture's alpha by the vertex alpha, which CreateGrid sets to
  // full.
  if (m_bAlphaBlend) {
    pCore->MVSetRenderState(D3DRS_BLENDOP, static_cast<DWORD>(m_iBlendOp));
    pCore->MVSetRenderState(D3DRS_SRCBLEND, static_cast<DWORD>(m_iSrcBlend));
    pCore->MVSetRenderState(D3DRS_DESTBLEND, static_cast<DWORD>(m_iDestBlend));
    pCore->MVSetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    pCore->MVSetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    pCore->MVSetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  }
  pCore->MVSetRenderState(D3DRS_ALPHATESTENABLE, m_bAlphaBlend ? TRUE : FALSE);
  pCore->MVSetRenderState(D3DRS_ALPHABLENDENABLE, m_bAlphaBlend ? TRUE : FALSE);

  if (m_pRenderTarget)
    m_pRenderTarget->Bind(true);
  else
    RenderTarget::BindBackBuffer(false);

  // Distorted coordinates easily leave 0 to 1; the addressing mode decides what shows there, and
  // the default clamp stretches the edge pixels.
  pCore->MVSetSamplerState(0, D3DSAMP_ADDRESSU, static_cast<DWORD>(m_iAddressU));
  pCore->MVSetSamplerState(0, D3DSAMP_ADDRESSV, static_cast<DWORD>(m_iAddressV));
  pCore->MVSetRenderState(D3DRS_ZENABLE, FALSE);
  pCore->MVSetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  // The positions are already in pixels, so no world, view or projection matrix affects the grid.
  pCore->MVSetFVF(kFVF);
  ITexture* pTexture = m_pInput->GetTexture();
  // An input without a texture unbinds stage 0, so a texture left from earlier drawing is not
  // shown.
  pCore->MVSetTexture(0, pTexture ? pTexture->GetTexture() : nullptr);

  pCore->MVSetStreamSource(0, m_pVertexBuffer, sizeof(_sVertex));
  pCore->MVSetIndices(m_pGridIndices);
  pCore->MVFlushStates();
  if (pCore->GetDevice())
    pCore->SetLastResult(pCore->GetDevice()->DrawIndexedPrimitive(
        D3DPT_TRIANGLELIST, 0, 0, static_cast<UINT>(m_nVertices), 0, static_cast<UINT>(m_nIndices / 3)));
}

}  // namespace vantor
