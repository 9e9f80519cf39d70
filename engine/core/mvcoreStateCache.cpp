// The render-state cache of vantor::Core: the flush, the engine defaults, the invalidation,
// and the device calls that are sent at once.
#include <string>

#include "engine/core/mvcore.h"
#include "framework/common/MVLog.h"

namespace vantor {

using Morvek::IO::MV_LOG_ERROR;
using Morvek::IO::MVLogLine;

namespace {

// The range is empty when the lowest index lies above the highest: the flush loop starts at 209,
// finds it greater than 7 and compares nothing.
const DWORD kRSEmptyLowest = 209, kRSEmptyHighest = 7;
// The same inverted pair for each texture stage. The flush writes it back but does not read it,
// because it scans the stage table from end to end.
const DWORD kTSSEmptyLowest = 32, kTSSEmptyHighest = 1;
// These are signed, like the sampler loop that uses them. An untouched sampler starts at 13 with
// an upper bound of 1, so its loop body does not run.
const int kSSEmptyLowest = 13, kSSEmptyHighest = 1;

// Shared failure report of the shader-constant setters. It writes a second log line with the first
// register of the failed block, which the operation name alone would not tell.
void ConstantFailed(const char* pszOperation, int iLine, UINT uStart) {
  MVCoreDXCallFailed(pszOperation, iLine);
  MVLogLine(MV_LOG_ERROR, ("\treg: " + std::to_string(uStart)).c_str());
}

}  // namespace

// Out-of-range entries have no cache slot; they go straight to the device.
void Core::SendRenderState(D3DRENDERSTATETYPE State, DWORD dwValue) {
  // The value takes effect at once, ahead of cached states that still wait for a flush. The result
  // is dropped and m_hrLast stays as it was; without a device the request is lost.
  if (m_pDevice) m_pDevice->SetRenderState(State, dwValue);
}

void Core::SendTextureStageState(DWORD dwStage, D3DTEXTURESTAGESTATETYPE Type, DWORD dwValue) {
  if (m_pDevice) m_pDevice->SetTextureStageState(dwStage, Type, dwValue);
}

void Core::SendSamplerState(DWORD dwSampler, D3DSAMPLERSTATETYPE Type, DWORD dwValue) {
  if (m_pDevice) m_pDevice->SetSamplerState(dwSampler, Type, dwValue);
}

// Brings the device in line with the wanted values by sending just the entries that differ from
// the applied ones. It has to run before a draw call, since the cached states may not have reached
// the device yet. Without a device it returns before the ranges are emptied, so the pending
// requests survive until a device is there.
void Core::MVFlushStates() {
  if (!m_pDevice) return;
  // Both ends are inclusive, and the second test keeps a wide upper bound inside the arrays. An
  // entry changed outside the range would not be noticed here, so whatever writes a wanted value
  // must also widen the range.
  for (DWORD i = m_dwRSLowest; i <= m_dwRSHighest && i < RENDER_STATES; ++i) {
    // A state changed from 1 to 0 and back to 1 between two flushes compares equal and costs no
    // device call. The same test skips entries where both values still hold the unknown marker.
    if (m_dwRSWanted[i] != m_dwRSApplied[i]) {
      m_pDevice->SetRenderState(static_cast<D3DRENDERSTATETYPE>(i), m_dwRSWanted[i]);
      // The device's answer is not looked at, so the value counts as applied from here on and is
      // not sent again until a different one is wanted.
      m_dwRSApplied[i] = m_dwRSWanted[i];
      // The decision to send rests on the two values, not on this flag; the flush just clears it
      // once the device holds a known value.
      m_bRSUnknown[i] = false;
    }
  }
  m_dwRSLowest = kRSEmptyLowest;
  m_dwRSHighest = kRSEmptyHighest;

  // Stage states are compared by a fixed scan, whatever the ranges say.
  for (DWORD uStage = 0; uStage < STAGES; ++uStage) {
    // Direct3D numbers its stage states from 1 (D3DTSS_COLOROP), so slot 0 has no state to send.
    for (DWORD uType = 1; uType < STAGE_STATES; ++uType) {
      if (m_dwTSSWanted[uStage][uType] != m_dwTSSApplied[uStage][uType]) {
        m_pDevice->SetTextureStageState(uStage, static_cast<D3DTEXTURESTAGESTATETYPE>(uType),
                                        m_dwTSSWanted[uStage][uType]);
        m_dwTSSApplied[uStage][uType] = m_dwTSSWanted[uStage][uType];
        m_bTSSUnknown[uStage][uType] = false;
      }
    }
    m_dwTSSLowest[uStage] = kTSSEmptyLowest;
    m_dwTSSHighest[uStage] = kTSSEmptyHighest;
  }

  for (DWORD uSampler = 0; uSampler < STAGES; ++uSampler) {
    // An int index is needed because the bounds are signed. Negative indices are skipped below and
    // the upper end is cut at SAMPLER_STATES, so the arrays are not read out of bounds whatever
    // range was recorded.
    for (int iType = m_iSSLowest[uSampler]; iType <= m_iSSHighest[uSampler] && iType < SAMPLER_STATES; ++iType) {
      if (iType < 0) continue;
      if (m_dwSSWanted[uSampler][iType] != m_dwSSApplied[uSampler][iType]) {
        m_pDevice->SetSamplerState(uSampler, static_cast<D3DSAMPLERSTATETYPE>(iType), m_dwSSWanted[uSampler][iType]);
        m_dwSSApplied[uSampler][iType] = m_dwSSWanted[uSampler][iType];
        m_bSSUnknown[uSampler][iType] = false;
      }
    }
    m_iSSLowest[uSampler] = kSSEmptyLowest;
    m_iSSHighest[uSampler] = kSSEmptyHighest;
  }

  for (UINT uStream = 0; uStream < STREAMS; ++uStream) {
    // Either difference is enough: the same buffer with another stride has to be bound again, or
    // the device would step through the vertices wrongly. The byte offset is fixed at 0, so
    // callers choose their first vertex in the draw call.
    if (m_pStreamWanted[uStream] != m_pStreamApplied[uStream] || m_uStrideWanted[uStream] != m_uStrideApplied[uStream]) {
      // Applied first: a value that failed is not sent again until another one is asked for.
      m_pStreamApplied[uStream] = m_pStreamWanted[uStream];
      m_uStrideApplied[uStream] = m_uStrideWanted[uStream];
      m_hrLast = m_pDevice->SetStreamSource(uStream, m_pStreamWanted[uStream], 0, m_uStrideWanted[uStream]);
      if (FAILED(m_hrLast)) {
        // The later streams and the index buffer wait for the next flush.
        MVLogLine(MV_LOG_ERROR, "[vantor][core]: SetStreamSource failed");
        return;
      }
    }
  }

  // The index buffer follows the streams' rule: it is recorded before the call, so a buffer that
  // failed is not retried on each flush.
  if (m_pIndicesWanted != m_pIndicesApplied) {
    m_pIndicesApplied = m_pIndicesWanted;
    m_hrLast = m_pDevice->SetIndices(m_pIndicesWanted);
    if (FAILED(m_hrLast)) MVLogLine(MV_LOG_ERROR, "[vantor][core]: SetIndices failed.");
  }
}

// Fills the cache with the engine's starting states and flushes them together. Just stage 0 and
// sampler 0 get defaults; higher stages keep what they had.
void Core::MVSetDefaultRenderStates() {
  MVSetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  MVSetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  MVSetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
  MVSetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
  MVSetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
  MVSetRenderState(D3DRS_DITHERENABLE, FALSE);
  MVSetRenderState(D3DRS_SPECULARENABLE, FALSE);
  MVSetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  // ONE and ZERO give source * 1 + destination * 0, so switching blending on without choosing
  // factors still draws opaque.
  MVSetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  MVSetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
  MVSetRenderState(D3DRS_CLIPPING, TRUE);
  MVSetRenderState(D3DRS_LIGHTING, FALSE);
  MVSetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
  MVSetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  MVSetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);
  MVSetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  MVSetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  MVSetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  // SELECTARG1 takes the alpha from the texture alone. The second alpha argument has no effect
  // until an operation that reads both is set.
  MVSetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  MVSetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  MVSetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  MVSetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
  MVSetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  MVSetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  MVSetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  MVSetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
  MVSetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
  MVSetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  // Without this flush the defaults would stay in the cache until the next draw path flushes.
  MVFlushStates();
}

// Loads ones, halves and zeros into vertex shader registers 12, 13 and 14. Constants are not
// cached, so these reach the device now, and a later write to the same registers replaces them
// until this runs again.
void Core::MVSetDefaultShaderConstants() {
  const float kOne[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  const float kHalf[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  const float kZero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  MVSetVSConstantFloat(12, kOne, 1);
  MVSetVSConstantFloat(13, kHalf, 1);
  MVSetVSConstantFloat(14, kZero, 1);
}

// Every entry is marked unknown, not only those inside the current ranges: a fresh Core's
// ranges are 0, and a first request of 0 for a stage or sampler (colour argument "diffuse",
// texture-coordinate index 0) would otherwise never reach the device, nor would the default
// ambient, whose value is the unknown marker itself. The marker stays in both values, so
// that an entry nobody asks for is never sent.
void Core::MVInvalidateStateCache() {
  for (DWORD i = 0; i < RENDER_STATES; ++i) {
    // Overwriting the wanted value as well drops requests made since the last flush, so states
    // that are needed must be set again after an invalidation. Streams, indices and stage textures
    // are not touched here.
    m_dwRSApplied[i] = m_dwRSWanted[i] = UNKNOWN_STATE;
    m_bRSUnknown[i] = true;
  }
  m_dwRSLowest = kRSEmptyLowest;
  m_dwRSHighest = kRSEmptyHighest;
  for (DWORD uStage = 0; uStage < STAGES; ++uStage) {
    for (DWORD uType = 0; uType < STAGE_STATES; ++uType) {
      m_dwTSSApplied[uStage][uType] = m_dwTSSWanted[uStage][uType] = UNKNOWN_STATE;
      m_bTSSUnknown[uStage][uType] = true;
    }
    m_dwTSSLowest[uStage] = kTSSEmptyLowest;
    m_dwTSSHighest[uStage] = kTSSEmptyHighest;
    // Samplers share the outer loop because their table has the same STAGES rows as the texture
    // stages.
    for (DWORD uType = 0; uType < SAMPLER_STATES; ++uType) {
      m_dwSSApplied[uStage][uType] = m_dwSSWanted[uStage][uType] = UNKNOWN_STATE;
      m_bSSUnknown[uStage][uType] = true;
    }
    m_iSSLowest[uStage] = kSSEmptyLowest;
    m_iSSHighest[uStage] = kSSEmptyHighest;
  }
}

// Draws straight from the caller's memory. It does not flush, so pending states have to be flushed
// by the caller beforehand.
HRESULT Core::MVDrawPrimitiveUP(D3DPRIMITIVETYPE Type, UINT uPrimitives, const void* pVertices, UINT uStride) {
  m_hrLast = m_pDevice ? m_pDevice->DrawPrimitiveUP(Type, uPrimitives, pVertices, uStride) : E_FAIL;
  // The device is left without stream 0 and so holds no reference to the buffer that was
  // there: its owner may release it before the next flush, which must not bind it again.
  // Whoever draws from stream 0 next binds it first.
  m_pStreamWanted[0] = m_pStreamApplied[0] = nullptr;
  // Wanted and applied are cleared together, so the next flush sees no difference on stream 0 and
  // makes no call for it.
  m_uStrideWanted[0] = m_uStrideApplied[0] = 0;
  return m_hrLast;
}

// Textures are not deferred to the flush: a changed texture goes to the device inside this call.
void Core::MVSetTexture(DWORD dwStage, IDirect3DBaseTexture9* pTexture) {
  if (dwStage < STAGES) {
    // A repeated texture returns early and leaves m_hrLast with the result of an earlier call.
    // Stages at or above STAGES have no slot to compare and are sent each time.
    if (m_pStageTextures[dwStage] == pTexture) return;
    m_pStageTextures[dwStage] = pTexture;
  }
  m_hrLast = m_pDevice ? m_pDevice->SetTexture(dwStage, pTexture) : E_FAIL;
  if (FAILED(m_hrLast))
    MVLogLine(MV_LOG_ERROR,
              ("[vantor][core]: Could not set texture for stage " + std::to_string(dwStage) + ".").c_str());
}

// The shader is passed on each time without comparison. In Direct3D 9 a null shader returns vertex
// processing to the fixed-function pipeline.
void Core::MVSetVertexShader(IDirect3DVertexShader9* pShader) {
  m_hrLast = m_pDevice ? m_pDevice->SetVertexShader(pShader) : E_FAIL;
  if (FAILED(m_hrLast)) MVCoreDXCallFailed("vantor::Core::MVSetVertexShader", 1800);
}

void Core::MVSetPixelShader(IDirect3DPixelShader9* pShader) {
  m_hrLast = m_pDevice ? m_pDevice->SetPixelShader(pShader) : E_FAIL;
  if (FAILED(m_hrLast)) MVCoreDXCallFailed("vantor::Core::MVSetPixelShader", 1882);
}

// Counts are in registers of four floats: with uVectors 2, pData must supply 8 floats, which fill
// uStart and uStart + 1.
void Core::MVSetVSConstantFloat(UINT uStart, const float* pData, UINT uVectors) {
  m_hrLast = m_pDevice ? m_pDevice->SetVertexShaderConstantF(uStart, pData, uVectors) : E_FAIL;
  if (FAILED(m_hrLast)) ConstantFailed("vantor::Core::MVSetVSConstantFloat", 1853, uStart);
}

// Integer registers also hold four values each, so pData must supply 4 * uVectors ints.
void Core::MVSetVSConstantInt(UINT uStart, const int* pData, UINT uVectors) {
  m_hrLast = m_pDevice ? m_pDevice->SetVertexShaderConstantI(uStart, pData, uVectors) : E_FAIL;
  if (FAILED(m_hrLast)) ConstantFailed("vantor::Core::MVSetVSConstantInt", 1836, uStart);
}

// Boolean registers hold one value each, so uCount is the plain number of BOOLs in pData, unlike
// the vector counts of the float and integer setters.
void Core::MVSetVSConstantBool(UINT uStart, const BOOL* pData, UINT uCount) {
  m_hrLast = m_pDevice ? m_pDevice->SetVertexShaderConstantB(uStart, pData, uCount) : E_FAIL;
  if (FAILED(m_hrLast)) ConstantFailed("vantor::Core::MVSetVSConstantBool", 1819, uStart);
}

void Core::MVSetPSConstantFloat(UINT uStart, const float* pData, UINT uVectors) {
  m_hrLast = m_pDevice ? m_pDevice->SetPixelShaderConstantF(uStart, pData, uVectors) : E_FAIL;
  if (FAILED(m_hrLast)) ConstantFailed("vantor::Core::MVSetPSConstantFloat", 1932, uStart);
}

void Core::MVSetPSConstantInt(UINT uStart, const int* pData, UINT uVectors) {
  m_hrLast = m_pDevice ? m_pDevice->SetPixelShaderConstantI(uStart, pData, uVectors) : E_FAIL;
  if (FAILED(m_hrLast)) ConstantFailed("vantor::Core::MVSetPSConstantInt", 1916, uStart);
}

void Core::MVSetPSConstantBool(UINT uStart, const BOOL* pData, UINT uCount) {
  m_hrLast = m_pDevice ? m_pDevice->SetPixelShaderConstantB(uStart, pData, uCount) : E_FAIL;
  if (FAILED(m_hrLast)) ConstantFailed("vantor::Core::MVSetPSConstantBool", 1900, uStart);
}

// This sets the light's properties but does not switch it on; that takes MVEnableLight, and
// D3DRS_LIGHTING, which the defaults turn off.
void Core::MVSetLight(DWORD dwIndex, const D3DLIGHT9& Light) {
  m_hrLast = m_pDevice ? m_pDevice->SetLight(dwIndex, &Light) : E_FAIL;
  if (FAILED(m_hrLast))
    MVLogLine(MV_LOG_ERROR, ("[vantor][core]: Could not set light at index " + std::to_string(dwIndex) + ".").c_str());
}

void Core::MVEnableLight(DWORD dwIndex) {
  m_hrLast = m_pDevice ? m_pDevice->LightEnable(dwIndex, TRUE) : E_FAIL;
  if (FAILED(m_hrLast))
    MVLogLine(MV_LOG_ERROR, ("[vantor][core]: Could not enable light at index " + std::to_string(dwIndex)).c_str());
}

void Core::MVDisableLight(DWORD dwIndex) {
  m_hrLast = m_pDevice ? m_pDevice->LightEnable(dwIndex, FALSE) : E_FAIL;
  if (FAILED(m_hrLast))
    MVLogLine(MV_LOG_ERROR, ("[vantor][core]: Could not disable light at index " + std::to_string(dwIndex)).c_str());
}

// In Direct3D 9 the vertex format and the vertex declaration replace each other, so whichever of
// this and MVSetVertexDeclaration was called last before a draw describes the vertices.
void Core::MVSetFVF(DWORD dwFVF) {
  m_hrLast = m_pDevice ? m_pDevice->SetFVF(dwFVF) : E_FAIL;
  if (FAILED(m_hrLast)) MVLogLine(MV_LOG_ERROR, "[vantor][core]: Could not set fvf.");
}

void Core::MVSetVertexDeclaration(IDirect3DVertexDeclaration9* pDeclaration) {
  m_hrLast = m_pDevice ? m_pDevice->SetVertexDeclaration(pDeclaration) : E_FAIL;
  if (FAILED(m_hrLast)) MVLogLine(MV_LOG_ERROR, "[vantor][core]: Could not set vertex declaration.");
}

// The matrix is copied into m_World first, so it is kept even when there is no device. The result
// of the device call is dropped and m_hrLast does not change.
void Core::MVSetWorldMatrix(const D3DMATRIX& Matrix) {
  m_World = Matrix;
  if (m_pDevice) m_pDevice->SetTransform(D3DTS_WORLD, &m_World);
}

}  // namespace vantor
