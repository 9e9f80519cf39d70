// Render-state cache: what the flush sends (only what changed), the stream and index
// caches with their failure, stage textures, the engine defaults and the immediate calls
// with their failure lines.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/testing/D3D9Testing.h"
#include "platform/testing/Testing.h"
#include "tests/engine/core/CoreTestSupport.h"

namespace {

using coretest::Calls;
using coretest::ErrorLog;
using vantor::Core;
namespace pt = platform::testing;

// Each test starts with a live device, made by SetUp. A test asks the core for values through the
// MVSet calls, and the fake device's call log and bound state show what was really sent and when.
// Objects a test creates go into m_Owned, so they stay alive until TearDown, even after the cache
// has dropped them.
class CoreStateCacheTest : public coretest::CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    ASSERT_EQ(S_OK, Create());
  }
  // Empties the call log, flushes once and returns the logged calls that begin with the prefix.
  // The flush sends every kind of pending state whatever the prefix is, so a test that looks at
  // one kind has also used up the others. Calls made before the flush are wiped from the log.
  std::vector<std::string> Flushed(const char* pszPrefix) {
    pt::ClearD3D9Records(Device());
    m_pCore->MVFlushStates();
    return Calls(Device(), pszPrefix);
  }
  // The creation reference goes to m_Owned, so callers must not release the buffer. The check is
  // an EXPECT because ASSERT needs a function that returns void.
  IDirect3DVertexBuffer9* Buffer(UINT uBytes = 64) {
    IDirect3DVertexBuffer9* pBuffer = nullptr;
    EXPECT_EQ(D3D_OK, Device()->CreateVertexBuffer(uBytes, 0, 0, D3DPOOL_DEFAULT, &pBuffer, nullptr));
    m_Owned.push_back(pBuffer);
    return pBuffer;
  }
  // Unbinds on the device itself, not through the cache, which might skip a call it considers
  // unchanged. This takes away the device's references before the test gives up its own. The base
  // teardown comes last because Device() is still needed here.
  void TearDown() override {
    if (Device()) {
      for (UINT i = 0; i < Core::STREAMS; ++i) Device()->SetStreamSource(i, nullptr, 0, 0);
      Device()->SetIndices(nullptr);
    }
    for (IUnknown* pObject : m_Owned) pObject->Release();
    CoreFixture::TearDown();
  }
  // Holds one reference per entry, given back in TearDown. The base interface lets vertex buffers,
  // index buffers and textures share one list.
  std::vector<IUnknown*> m_Owned;
};

TEST_F(CoreStateCacheTest, RenderStatesReachTheDeviceOnlyAtTheFlushAndOnlyWhenChanged) {
  pt::ClearD3D9Records(Device());
  m_pCore->MVSetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
  m_pCore->MVSetRenderState(D3DRS_ZFUNC, D3DCMP_GREATER);  // only the last value travels
  m_pCore->MVSetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  // Asking for a state only records it; the device must have seen no call at all so far.
  EXPECT_TRUE(pt::CallLog(Device()).empty());
  // The flush goes through the states in ascending number, not in the order of the requests:
  // CULLMODE is 22 and ZFUNC is 23, so CULLMODE comes first although it was asked for last.
  EXPECT_EQ((std::vector<std::string>{"SetRenderState(CULLMODE, 1)", "SetRenderState(ZFUNC, 5)"}), Flushed("SetRenderState"));
  EXPECT_EQ(static_cast<DWORD>(D3DCMP_GREATER), pt::RenderState(Device(), D3DRS_ZFUNC));

  EXPECT_TRUE(Flushed("Set").empty());  // a second flush sends nothing

  // A changed mind between flushes must cost nothing. GREATER (5) is applied, LESS (2) is wanted
  // for a moment, then GREATER again, so at the flush the wanted and applied values are equal.
  m_pCore->MVSetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
  m_pCore->MVSetRenderState(D3DRS_ZFUNC, D3DCMP_GREATER);  // back to the applied value
  EXPECT_TRUE(Flushed("SetRenderState").empty());
  // An empty range is held as crossed limits: the lowest is 209 (BLENDOPALPHA, the highest state
  // number) and the highest is 7 (ZENABLE, the lowest one). The first request then pulls both
  // limits to its own number.
  EXPECT_EQ(209u, m_pCore->GetPendingRenderStatesLowest());  // the range is empty again
  EXPECT_EQ(7u, m_pCore->GetPendingRenderStatesHighest());
}

TEST_F(CoreStateCacheTest, StageAndSamplerStatesAreSentOncePerChange) {
  m_pCore->MVSetTextureStageState(3, D3DTSS_COLOROP, D3DTOP_ADD);
  m_pCore->MVSetTextureStageState(7, D3DTSS_TEXCOORDINDEX, 2);
  m_pCore->MVSetSamplerState(5, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  m_pCore->MVSetSamplerState(5, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  // The numbers are stage, state and value: COLOROP is 1 and ADD is 7, TEXCOORDINDEX is 11. This
  // flush also sends the two sampler values, although only the stage calls are looked at.
  EXPECT_EQ((std::vector<std::string>{"SetTextureStageState(3, 1, 7)", "SetTextureStageState(7, 11, 2)"}),
            Flushed("SetTextureStageState"));
  // CLAMP was applied by the flush above, so asking for it again is no change. Only MAGFILTER (5)
  // differs, going from LINEAR (2) to POINT (1), which leaves one sampler call.
  m_pCore->MVSetSamplerState(5, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  m_pCore->MVSetSamplerState(5, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  EXPECT_EQ((std::vector<std::string>{"SetSamplerState(5, 5, 1)"}), Flushed("SetSamplerState"));
  EXPECT_EQ(static_cast<DWORD>(D3DTADDRESS_CLAMP), pt::SamplerState(Device(), 5, D3DSAMP_ADDRESSU));
  EXPECT_EQ(static_cast<DWORD>(D3DTOP_ADD), pt::StageState(Device(), 3, D3DTSS_COLOROP));
}

TEST_F(CoreStateCacheTest, StreamsAreSentWhenBufferOrStrideChanged) {
  IDirect3DVertexBuffer9* pA = Buffer();
  IDirect3DVertexBuffer9* pB = Buffer();
  m_pCore->MVSetStreamSource(0, pA, 12);
  m_pCore->MVSetStreamSource(1, pB, 8);
  EXPECT_EQ(2u, Flushed("SetStreamSource").size());
  UINT uStride = 0;
  // The device must hold the pair as it was asked for, since buffer and stride travel in one call.
  EXPECT_EQ(pA, pt::BoundStream(Device(), 0, nullptr, &uStride));
  EXPECT_EQ(12u, uStride);

  m_pCore->MVSetStreamSource(0, pA, 12);  // unchanged
  // The buffer stays the same and the stride goes from 8 to 4. A cache that compared buffers alone
  // would miss this and leave the device reading vertices at the wrong distance.
  m_pCore->MVSetStreamSource(1, pB, 4);   // stride only
  std::vector<std::string> CSent = Flushed("SetStreamSource");
  // An ASSERT, so that the checks on stream 1 run only if exactly one call was made. That the call
  // was for stream 1 follows from the stride found there.
  ASSERT_EQ(1u, CSent.size());
  EXPECT_EQ(pB, pt::BoundStream(Device(), 1, nullptr, &uStride));
  EXPECT_EQ(4u, uStride);
}

// The flush sends streams in ascending order, then the indices, and stops at the first stream that
// fails. What it did not reach must stay pending and go out with the next flush.
TEST_F(CoreStateCacheTest, AFailedStreamLeavesTheLaterStreamsAndIndicesForTheNextFlush) {
  IDirect3DVertexBuffer9* pBuffers[8];
  // Eight different buffers, so that each stream has a change to send and a wrong binding can be
  // told from the right one.
  for (UINT i = 0; i < 8; ++i) {
    pBuffers[i] = Buffer();
    m_pCore->MVSetStreamSource(i, pBuffers[i], 4);
  }
  IDirect3DIndexBuffer9* pIndices = nullptr;
  ASSERT_EQ(D3D_OK, Device()->CreateIndexBuffer(64, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &pIndices, nullptr));
  m_Owned.push_back(pIndices);
  m_pCore->MVSetIndices(pIndices);

  // The fault hits once and only for stream 2, so the next flush meets a working device.
  pt::FailNext("IDirect3DDevice9::SetStreamSource[2]", 1, static_cast<uint32_t>(E_FAIL));
  EXPECT_EQ(3u, Flushed("SetStreamSource").size());  // 0, 1 and the failing 2
  EXPECT_EQ("[vantor][core]: SetStreamSource failed\r\n", ErrorLog());
  EXPECT_EQ(E_FAIL, m_pCore->GetLastResult());
  // Nothing behind the failing stream was sent, neither the next stream nor the indices, which
  // come after all the streams.
  EXPECT_EQ(nullptr, pt::BoundStream(Device(), 3));
  EXPECT_EQ(nullptr, pt::BoundIndices(Device()));

  // Stream 2 counts as applied (it is not retried); 3 to 7 and the indices follow now.
  EXPECT_EQ(5u, Flushed("SetStreamSource").size());
  EXPECT_EQ(pBuffers[7], pt::BoundStream(Device(), 7));
  // Stream 2 stays empty on the device: the cache recorded it as applied before it knew the
  // outcome or in spite of it. It takes a different request for that stream to cause another call.
  EXPECT_EQ(nullptr, pt::BoundStream(Device(), 2));
  EXPECT_EQ(pIndices, pt::BoundIndices(Device()));

  ErrorLog().clear();
  // The applied buffer is pIndices, so null is a change and the flush has a call that can fail.
  // Without this request SetIndices would be skipped and the fault never met.
  m_pCore->MVSetIndices(nullptr);
  pt::FailNext("IDirect3DDevice9::SetIndices", 1, static_cast<uint32_t>(E_FAIL));
  m_pCore->MVFlushStates();
  // The index line ends with a full stop and the stream line does not. The texts are compared
  // exactly, so the difference has to stay.
  EXPECT_EQ("[vantor][core]: SetIndices failed.\r\n", ErrorLog());
}

TEST_F(CoreStateCacheTest, StageTexturesAreSentAtOnceAndSkippedWhenUnchanged) {
  IDirect3DTexture9* pTexture = m_pCore->MVCreateTexture(4, 4, 1, D3DFMT_A8R8G8B8);
  ASSERT_NE(nullptr, pTexture);
  m_Owned.push_back(pTexture);
  m_pCore->MVSetTexture(2, pTexture);
  // No flush has run since the request: textures do not wait for it, unlike render, stage and
  // sampler states.
  EXPECT_EQ(pTexture, pt::BoundTexture(Device(), 2));
  pt::ClearD3D9Records(Device());
  m_pCore->MVSetTexture(2, pTexture);
  EXPECT_TRUE(Calls(Device(), "SetTexture").empty());

  pt::FailNext("IDirect3DDevice9::SetTexture", 1, static_cast<uint32_t>(E_FAIL));
  // Null differs from the cached texture, so the device is called and the fault is met.
  m_pCore->MVSetTexture(2, nullptr);
  EXPECT_EQ("[vantor][core]: Could not set texture for stage 2.\r\n", ErrorLog());
  m_pCore->MVSetTexture(2, nullptr);  // counted as set: not tried again
  // The log was last cleared before the skipped repeat, so this one entry is the failed call. A
  // failed call is logged too, and the second null request adds nothing.
  EXPECT_EQ(1u, Calls(Device(), "SetTexture").size());
  // The cache now believes that stage 2 is empty, so another MVSetTexture with null would be
  // skipped. Only a direct call can still unbind the texture, which must happen before TearDown
  // releases it.
  Device()->SetTexture(2, nullptr);
}

TEST_F(CoreStateCacheTest, StagesBeyondTheCacheGoStraightToTheDevice) {
  // Effects may name the displacement sampler (256) and vertex-texture samplers (257..260).
  pt::ClearD3D9Records(Device());
  // No flush follows in this test, so each call found in the log was made by the setter itself.
  // Stage 9 lies beyond the eight stages 0 to 7, and render state 300 beyond 209, the highest
  // state number.
  m_pCore->MVSetSamplerState(257, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  m_pCore->MVSetTextureStageState(9, D3DTSS_COLOROP, D3DTOP_DISABLE);
  m_pCore->MVSetRenderState(static_cast<D3DRENDERSTATETYPE>(300), 1);
  m_pCore->MVSetTexture(256, nullptr);
  EXPECT_EQ(1u, Calls(Device(), "SetSamplerState(257, 6, 1)").size());
  EXPECT_EQ(1u, Calls(Device(), "SetTextureStageState(9,").size());
  // The fake device logs null as the name of a state number it has no name for.
  EXPECT_EQ(1u, Calls(Device(), "SetRenderState(null, 1)").size());
  EXPECT_EQ(1u, Calls(Device(), "SetTexture(256,").size());
}

TEST_F(CoreStateCacheTest, DefaultsReachTheDeviceAndLeaveTheOtherStagesAlone) {
  // Puts a value that is not a default on stage 1 and applies it, so that a reset of the other
  // stages would show up below.
  m_pCore->MVSetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
  m_pCore->MVFlushStates();
  pt::ClearD3D9Records(Device());
  m_pCore->MVSetDefaultRenderStates();
  // The test does not flush after asking for the defaults, so MVSetDefaultRenderStates must bring
  // them to the device itself.
  EXPECT_EQ(1u, pt::RenderState(Device(), D3DRS_ZENABLE));
  EXPECT_EQ(static_cast<DWORD>(D3DCMP_LESS), pt::RenderState(Device(), D3DRS_ZFUNC));
  EXPECT_EQ(static_cast<DWORD>(FALSE), pt::RenderState(Device(), D3DRS_LIGHTING));
  EXPECT_EQ(static_cast<DWORD>(D3DMCS_MATERIAL), pt::RenderState(Device(), D3DRS_DIFFUSEMATERIALSOURCE));
  EXPECT_EQ(static_cast<DWORD>(D3DTA_TEXTURE), pt::StageState(Device(), 0, D3DTSS_COLORARG1));
  EXPECT_EQ(static_cast<DWORD>(D3DTEXF_LINEAR), pt::SamplerState(Device(), 0, D3DSAMP_MIPFILTER));
  EXPECT_EQ(static_cast<DWORD>(D3DTOP_ADD), pt::StageState(Device(), 1, D3DTSS_COLOROP));
  // The value alone would not prove that stage 1 was left alone, since it could have been sent
  // again; the empty logs show that no call named it.
  EXPECT_TRUE(Calls(Device(), "SetTextureStageState(1,").empty());
  EXPECT_TRUE(Calls(Device(), "SetSamplerState(1,").empty());
  // The default ambient reaches the device, although its value is the unknown marker's.
  EXPECT_EQ(0xFFFFFFFFu, pt::RenderState(Device(), D3DRS_AMBIENT));
  // The defaults leave nothing pending behind them.
  EXPECT_TRUE(Flushed("Set").empty());
}

// After a device is made every entry is unknown: the first value asked for is sent whatever
// it is (0 on stages and samplers 1 to 7, the marker's value), and nothing else is.
TEST_F(CoreStateCacheTest, EveryEntryIsUnknownOnANewDevice) {
  // Gets ALWAYS applied first, so that the request after the invalidation would be skipped if the
  // cache still remembered it.
  m_pCore->MVSetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
  m_pCore->MVFlushStates();
  m_pCore->MVInvalidateStateCache();
  // The invalidation wipes both sides, the applied and the wanted value. The second check uses the
  // highest state number, so the wipe must reach the end of the table.
  EXPECT_EQ(Core::UNKNOWN_STATE, m_pCore->GetAppliedRenderState(D3DRS_ZFUNC));
  EXPECT_EQ(Core::UNKNOWN_STATE, m_pCore->GetWantedRenderState(D3DRS_BLENDOPALPHA));
  m_pCore->MVSetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);  // now sent again
  // Just one call, although every entry is unknown: the flush passes over entries that nobody has
  // asked for since the invalidation and does not send the marker for them.
  EXPECT_EQ((std::vector<std::string>{"SetRenderState(ZFUNC, 8)"}), Flushed("SetRenderState"));

  // The device's own defaults differ from these first requests; each must be sent.
  m_pCore->MVSetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);  // device default: 1
  m_pCore->MVSetTextureStageState(2, D3DTSS_COLORARG1, D3DTA_DIFFUSE);  // 0; default: texture
  m_pCore->MVSetSamplerState(3, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
  m_pCore->MVSetSamplerState(3, D3DSAMP_ADDRESSU, 0);  // the last value counts
  // The marker's value is also a legal colour, so it must count as a request here. Going to 0 and
  // back then checks that the request is not cancelled, as it would be if the cache only compared
  // the wanted value with an applied value that still holds the marker.
  m_pCore->MVSetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
  m_pCore->MVSetRenderState(D3DRS_TEXTUREFACTOR, 0);
  m_pCore->MVSetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);  // the marker's value, asked for
  // One flush sends render states first, then stage states, then sampler states. The value
  // 4294967295 is 0xFFFFFFFF written in decimal, and the passing values 0 and WRAP never appear.
  EXPECT_EQ((std::vector<std::string>{"SetRenderState(TEXTUREFACTOR, 4294967295)",
                                      "SetTextureStageState(1, 11, 0)", "SetTextureStageState(2, 2, 0)",
                                      "SetSamplerState(3, 1, 0)"}),
            Flushed("Set"));
  EXPECT_EQ(0u, pt::StageState(Device(), 1, D3DTSS_TEXCOORDINDEX));
  EXPECT_EQ(static_cast<DWORD>(D3DTA_DIFFUSE), pt::StageState(Device(), 2, D3DTSS_COLORARG1));
  // Once sent, an entry is known again: the same value is not sent twice.
  m_pCore->MVSetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
  // The applied value equals the marker, yet the entry is known because it was sent. Whether an
  // entry is known can therefore not be read from its value alone.
  m_pCore->MVSetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
  EXPECT_TRUE(Flushed("Set").empty());
}

// A user-pointer draw leaves the device without stream 0; the next flush binds the wanted
// buffer again.
TEST_F(CoreStateCacheTest, AUserPointerDrawMakesTheNextFlushBindStreamZeroAgain) {
  IDirect3DVertexBuffer9* pPool = Buffer();
  m_pCore->MVSetStreamSource(0, pPool, 12);
  m_pCore->MVFlushStates();
  // Three points of three floats each, which gives the stride of 12 bytes passed to the draw.
  const float kPoints[3][3] = {};
  m_pCore->MVSetFVF(D3DFVF_XYZ);
  m_pCore->MVBeginRender(false);
  EXPECT_EQ(D3D_OK, m_pCore->MVDrawPrimitiveUP(D3DPT_POINTLIST, 3, kPoints, 12));
  m_pCore->MVEndRender(false);
  EXPECT_EQ(nullptr, pt::BoundStream(Device(), 0));
  // The same buffer and stride as before the draw. The cache would skip this if it still took
  // stream 0 as applied, so the draw has to make it forget what the device holds there.
  m_pCore->MVSetStreamSource(0, pPool, 12);
  EXPECT_EQ(1u, Flushed("SetStreamSource").size());
  EXPECT_EQ(pPool, pt::BoundStream(Device(), 0));
}

// The cache holds what it is asked for: a buffer whose owner let it go while it was bound,
// then unbound by a user-pointer draw, is still whole when the next flush binds it again;
// the cache lets it go when another is asked for.
TEST_F(CoreStateCacheTest, ABufferItsOwnerReleasedIsHeldUntilAnotherIsAskedFor) {
  // Not kept in m_Owned: the test gives its only reference away below, and a release in TearDown
  // would be one too many.
  IDirect3DVertexBuffer9* pBuffer = nullptr;
  ASSERT_EQ(D3D_OK, Device()->CreateVertexBuffer(64, 0, 0, D3DPOOL_DEFAULT, &pBuffer, nullptr));
  m_pCore->MVSetStreamSource(0, pBuffer, 12);
  m_pCore->MVFlushStates();
  // From here the buffer lives on the references of the cache and of the device. The draw below
  // takes the device's away, so the cache's is the last one.
  pBuffer->Release();  // the owner's reference
  const float kPoints[3][3] = {};
  m_pCore->MVSetFVF(D3DFVF_XYZ);
  m_pCore->MVBeginRender(false);
  EXPECT_EQ(D3D_OK, m_pCore->MVDrawPrimitiveUP(D3DPT_POINTLIST, 3, kPoints, 12));
  m_pCore->MVEndRender(false);
  ASSERT_EQ(nullptr, pt::BoundStream(Device(), 0));
  // Nothing was asked for after the draw; the flush binds the buffer again from the cache's own
  // record.
  EXPECT_EQ(1u, Flushed("SetStreamSource").size());
  EXPECT_EQ(pBuffer, pt::BoundStream(Device(), 0));
  // AddRef returns the new count, which makes it a way to read the number of references; the
  // Release that follows undoes it.
  EXPECT_EQ(3u, pBuffer->AddRef()) << "the device's, the cache's and this one";
  pBuffer->Release();
  // The cache gives up its reference at the request, while the device keeps the buffer bound until
  // the flush. The count is therefore 2 here and not 3.
  m_pCore->MVSetStreamSource(0, nullptr, 0);
  EXPECT_EQ(2u, pBuffer->AddRef()) << "the device's and this one";
  pBuffer->Release();
  // This drops the last reference, so pBuffer must not be used after it.
  m_pCore->MVFlushStates();  // the device's goes too: the buffer is gone
  EXPECT_EQ(nullptr, pt::BoundStream(Device(), 0));
}

TEST_F(CoreStateCacheTest, ShaderConstantsAndTransformsAreSentAtOnce) {
  m_pCore->MVSetDefaultShaderConstants();
  EXPECT_EQ((std::array<float, 4>{1, 1, 1, 1}), pt::VertexShaderConstantF(Device(), 12));
  EXPECT_EQ((std::array<float, 4>{0.5f, 0.5f, 0.5f, 0.5f}), pt::VertexShaderConstantF(Device(), 13));
  EXPECT_EQ((std::array<float, 4>{0, 0, 0, 0}), pt::VertexShaderConstantF(Device(), 14));

  // One matrix serves all three transforms. Its scale of 2 and offset of 5 are values that an
  // identity or a zeroed matrix would not show.
  D3DMATRIX World = {};
  World._11 = 2;
  World._41 = 5;
  World._44 = 1;
  m_pCore->MVSetWorldMatrix(World);
  m_pCore->MVSetViewTransform(World);
  m_pCore->MVSetProjectionTransform(World);
  // 256 is the world matrix, 2 the view and 3 the projection in Direct3D's numbering.
  for (DWORD dwTransform : {256u, 2u, 3u}) {
    SCOPED_TRACE(dwTransform);
    D3DMATRIX Sent = pt::Transform(Device(), dwTransform);
    EXPECT_EQ(2.0f, Sent._11);
    EXPECT_EQ(5.0f, Sent._41);
  }
  // The core also keeps what it was given, so the getters answer without asking the device.
  EXPECT_EQ(5.0f, m_pCore->GetWorldMatrix()._41);
  EXPECT_EQ(5.0f, m_pCore->GetViewTransform()._41);
  EXPECT_EQ(5.0f, m_pCore->GetProjectionTransform()._41);
}

TEST_F(CoreStateCacheTest, ImmediateCallsWriteTheirFailureLines) {
  const float kFloats[8] = {};
  const int kInts[8] = {};
  const BOOL kBools[2] = {};
  D3DLIGHT9 Light = {};
  Light.Type = D3DLIGHT_POINT;
  // One row: the device call to fail, the core call that leads to it, and the exact text expected
  // in the error log.
  struct Case {
    const char* pszFault;
    std::function<void(Core*)> Call;
    std::string CLines;
  };
  // The number in brackets at the end of these lines is plain text of the message and is compared
  // exactly. The constant setters add a second line that names the first register.
  const std::string kDX = "[vantor][core]: DX call in vantor::Core::";
  // The lambdas hold the arrays and the light by reference, so the table must not outlive this
  // test's locals.
  const Case kCases[] = {
      {"IDirect3DDevice9::SetVertexShader", [](Core* p) { p->MVSetVertexShader(nullptr); },
       kDX + "MVSetVertexShader failed:  .\\mvcore(1800)\r\n"},
      {"IDirect3DDevice9::SetPixelShader", [](Core* p) { p->MVSetPixelShader(nullptr); },
       kDX + "MVSetPixelShader failed:  .\\mvcore(1882)\r\n"},
      {"IDirect3DDevice9::SetVertexShaderConstantF", [&](Core* p) { p->MVSetVSConstantFloat(12, kFloats, 2); },
       kDX + "MVSetVSConstantFloat failed:  .\\mvcore(1853)\r\n\treg: 12\r\n"},
      {"IDirect3DDevice9::SetVertexShaderConstantI", [&](Core* p) { p->MVSetVSConstantInt(3, kInts, 1); },
       kDX + "MVSetVSConstantInt failed:  .\\mvcore(1836)\r\n\treg: 3\r\n"},
      {"IDirect3DDevice9::SetVertexShaderConstantB", [&](Core* p) { p->MVSetVSConstantBool(1, kBools, 1); },
       kDX + "MVSetVSConstantBool failed:  .\\mvcore(1819)\r\n\treg: 1\r\n"},
      {"IDirect3DDevice9::SetPixelShaderConstantF", [&](Core* p) { p->MVSetPSConstantFloat(4, kFloats, 1); },
       kDX + "MVSetPSConstantFloat failed:  .\\mvcore(1932)\r\n\treg: 4\r\n"},
      {"IDirect3DDevice9::SetPixelShaderConstantI", [&](Core* p) { p->MVSetPSConstantInt(0, kInts, 1); },
       kDX + "MVSetPSConstantInt failed:  .\\mvcore(1916)\r\n\treg: 0\r\n"},
      {"IDirect3DDevice9::SetPixelShaderConstantB", [&](Core* p) { p->MVSetPSConstantBool(7, kBools, 1); },
       kDX + "MVSetPSConstantBool failed:  .\\mvcore(1900)\r\n\treg: 7\r\n"},
      {"IDirect3DDevice9::SetLight", [&](Core* p) { p->MVSetLight(3, Light); },
       "[vantor][core]: Could not set light at index 3.\r\n"},
      {"IDirect3DDevice9::LightEnable", [](Core* p) { p->MVEnableLight(4); },
       "[vantor][core]: Could not enable light at index 4\r\n"},
      {"IDirect3DDevice9::LightEnable", [](Core* p) { p->MVDisableLight(5); },
       "[vantor][core]: Could not disable light at index 5\r\n"},
      {"IDirect3DDevice9::SetFVF", [](Core* p) { p->MVSetFVF(D3DFVF_XYZ); }, "[vantor][core]: Could not set fvf.\r\n"},
      {"IDirect3DDevice9::SetVertexDeclaration", [](Core* p) { p->MVSetVertexDeclaration(nullptr); },
       "[vantor][core]: Could not set vertex declaration.\r\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.CLines);
    ErrorLog().clear();
    // The same call is made twice with the same arguments, first cleanly and then with the fault.
    // The second must reach the device again, so these calls cannot be cached; a skipped one would
    // write no line.
    c.Call(m_pCore.get());  // succeeds: no line
    EXPECT_EQ("", ErrorLog());
    // The previous row ended with D3DERR_INVALIDCALL, so a call that succeeds has to overwrite the
    // last result.
    EXPECT_EQ(S_OK, m_pCore->GetLastResult());
    pt::FailNext(c.pszFault, 1, static_cast<uint32_t>(D3DERR_INVALIDCALL));
    c.Call(m_pCore.get());
    EXPECT_EQ(c.CLines, ErrorLog());
    EXPECT_EQ(D3DERR_INVALIDCALL, m_pCore->GetLastResult());
  }
}

}  // namespace
