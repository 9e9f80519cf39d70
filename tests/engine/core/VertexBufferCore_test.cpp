// Vertex-stream pool: static copies and dynamic reservations, growth of both sets with
// their contents, binding through the stream cache, and failed creations and locks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/common/MVException.h"
#include "platform/testing/D3D9Testing.h"
#include "platform/testing/Testing.h"
#include "tests/engine/core/CoreTestSupport.h"
#include "tests/support/ThrownText.h"

namespace {

using coretest::ErrorLog;
using vantor::VertexBufferCore;
namespace pt = platform::testing;

// Gives each test a freshly created core and works on the pool that core owns. The helpers build
// counting float data, so a value read back from a buffer tells which source element it came from.
class VertexBufferCoreTest : public coretest::CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use the pool
    // without checking it.
    ASSERT_EQ(S_OK, Create());
  }
  VertexBufferCore& Pool() { return m_pCore->GetVertexBufferCore(); }

  // n vertices of `floats` floats each, counting up from `start`.
  static std::vector<float> Floats(UINT n, UINT floats, float start) {
    // Widened before multiplying so that the element count is not computed in 32 bits.
    std::vector<float> values(static_cast<size_t>(n) * floats);
    for (size_t i = 0; i < values.size(); ++i) values[i] = start + static_cast<float>(i);
    return values;
  }
  // The index counts floats, not vertices: vertex 100 of a three-float stream starts at 300. An
  // index past the end returns 0, the same as a zeroed element, so size checks have to be made
  // separately.
  static float FloatAt(IDirect3DVertexBuffer9* pBuffer, size_t index) {
    std::vector<BYTE> bytes = pt::BufferBytes(pBuffer);
    float f = 0;
    if ((index + 1) * sizeof(float) <= bytes.size()) std::memcpy(&f, bytes.data() + index * sizeof(float), sizeof(f));
    return f;
  }
};

// AddStatic returns the first vertex of the new range and reports the summed stride of the streams
// it was given. One vertex range covers all streams, including those passed as null, so an index
// means the same vertex in each buffer.
TEST_F(VertexBufferCoreTest, AddStaticHandsOutConsecutiveRangesAndCopiesTheGivenStreams) {
  std::vector<float> positions = Floats(100, 3, 1.0f);
  std::vector<float> uvs = Floats(100, 2, 500.0f);
  UINT uStride = 0;
  EXPECT_EQ(0u, Pool().AddStatic(100, positions.data(), nullptr, uvs.data(), nullptr, nullptr, nullptr, &uStride));
  EXPECT_EQ(20u, uStride);  // 12 + 8
  std::vector<float> more = Floats(50, 3, 1000.0f);
  std::vector<DWORD> colours(50, 0xFF00FF00);
  EXPECT_EQ(100u, Pool().AddStatic(50, more.data(), nullptr, nullptr, colours.data(), nullptr, nullptr, &uStride));
  EXPECT_EQ(16u, uStride);  // 12 + 4
  EXPECT_EQ(150u, Pool().m_uStaticCount);

  EXPECT_EQ(1.0f, FloatAt(Pool().m_pStatic[0], 0));
  EXPECT_EQ(300.0f, FloatAt(Pool().m_pStatic[0], 299));
  EXPECT_EQ(1000.0f, FloatAt(Pool().m_pStatic[0], 300));  // vertex 100
  EXPECT_EQ(699.0f, FloatAt(Pool().m_pStatic[2], 199));
  // The first call passed no colours, yet these start at byte 100 * 4, because the skipped stream
  // still gave up its first 100 places.
  std::vector<BYTE> colourBytes = pt::BufferBytes(Pool().m_pStatic[3]);
  DWORD dwColour = 0;
  std::memcpy(&dwColour, colourBytes.data() + 100 * 4, 4);
  EXPECT_EQ(0xFF00FF00u, dwColour);
  EXPECT_EQ("", ErrorLog());
}

// The used count decides the growth: 10 + 65357 = 65367 exceeds 65356, so the capacity doubles to
// 130712. Static and dynamic sets share one capacity, which is why both are checked although only
// static data was added.
TEST_F(VertexBufferCoreTest, OneVertexBeyondTheCapacityDoublesBothSetsKeepingTheirData) {
  EXPECT_EQ(65356u, Pool().m_uCapacity);  // not 65536
  std::vector<float> early = Floats(10, 3, 7.0f);
  Pool().AddStatic(10, early.data(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  // The values stay below 2^24, so each is exactly representable as a float and can be compared
  // with EXPECT_EQ.
  std::vector<float> big = Floats(65357, 3, 0.0f);
  EXPECT_EQ(10u, Pool().AddStatic(65357, big.data(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(130712u, Pool().m_uCapacity);
  for (UINT i = 0; i < VertexBufferCore::STREAM_COUNT; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(size_t(130712) * Pool().m_uStride[i], pt::BufferBytes(Pool().m_pStatic[i]).size());
    EXPECT_EQ(size_t(130712) * Pool().m_uStride[i], pt::BufferBytes(Pool().m_pDynamic[i]).size());
  }
  EXPECT_EQ(7.0f, FloatAt(Pool().m_pStatic[0], 0));  // written before the growth
  EXPECT_EQ(36.0f, FloatAt(Pool().m_pStatic[0], 29));
  EXPECT_EQ(0.0f, FloatAt(Pool().m_pStatic[0], 30));  // the big range starts at vertex 10
  // Float 1030 is 30 floats of the early range plus 1000 into the big one, whose values start at
  // 0.
  EXPECT_EQ(1000.0f, FloatAt(Pool().m_pStatic[0], 1030));
  EXPECT_EQ(65367u, Pool().m_uStaticCount);
  EXPECT_EQ("", ErrorLog());
}

// The size is rejected before any buffer is touched, so the same buffer pointer and capacity
// remain after the exception.
TEST_F(VertexBufferCoreTest, ResizeBelowTheCapacityThrowsAndChangesNothing) {
  IDirect3DVertexBuffer9* pBefore = Pool().m_pDynamic[0];
  ASSERT_EQ("[vantor][VertexBufferCore]: Tried to resize streams to smaller number.",
            testsupport::ThrownText([&] { Pool().Resize(VertexBufferCore::Dynamic, 1000); }));
  ErrorLog().clear();  // the exception's own line
  EXPECT_EQ(65356u, Pool().m_uCapacity);
  EXPECT_EQ(pBefore, Pool().m_pDynamic[0]);
}

// Positions are always part of a reservation, giving 12 bytes even with every flag false; each
// flag adds its stream's stride. The third request needs 1200 + 65000 = 66200 vertices, which
// passes 65356, so the pool grows and the range still starts at 1200. The static count is separate
// and stays 0.
TEST_F(VertexBufferCoreTest, AllocDynamicReservesConsecutiveRangesAndGrowsWhenFull) {
  UINT uStride = 0;
  EXPECT_EQ(0u, Pool().AllocDynamic(600, false, true, true, false, false, &uStride));
  EXPECT_EQ(24u, uStride);  // 12 + 8 + 4
  EXPECT_EQ(600u, Pool().AllocDynamic(600, true, true, true, true, true, &uStride));
  EXPECT_EQ(60u, uStride);
  EXPECT_EQ(1200u, Pool().AllocDynamic(65000, false, false, false, false, false, &uStride));
  EXPECT_EQ(12u, uStride);
  EXPECT_EQ(130712u, Pool().m_uCapacity);
  EXPECT_EQ(66200u, Pool().m_uDynamicCount);
  EXPECT_EQ(0u, Pool().m_uStaticCount);

  // Reset hands out ranges from the start again, on buffers of the initial capacity.
  Pool().Reset();
  EXPECT_EQ(65356u, Pool().m_uCapacity);
  EXPECT_EQ(0u, Pool().AllocDynamic(10, false, false, false, false, false, &uStride));
  EXPECT_EQ(65356u * 12u, static_cast<UINT>(pt::BufferBytes(Pool().m_pDynamic[0]).size()));
}

// Bind only records the wanted buffers and strides in the core; the device sees them at
// MVFlushStates. Stream 6 lies outside the pool and must keep its source.
TEST_F(VertexBufferCoreTest, BindChangesOnlyTheWantedSourcesOfStreamsZeroToFive) {
  IDirect3DVertexBuffer9* pOther = nullptr;
  ASSERT_EQ(D3D_OK, Device()->CreateVertexBuffer(64, 0, 0, D3DPOOL_DEFAULT, &pOther, nullptr));
  m_pCore->MVSetStreamSource(6, pOther, 16);
  m_pCore->MVFlushStates();
  // Drops the calls made while setting up stream 6, so the log checked below holds only what Bind
  // and the next flush cause.
  pt::ClearD3D9Records(Device());

  Pool().Bind(VertexBufferCore::Dynamic);
  EXPECT_TRUE(pt::CallLog(Device()).empty());
  for (UINT i = 0; i < VertexBufferCore::STREAM_COUNT; ++i) {
    EXPECT_EQ(Pool().m_pDynamic[i], m_pCore->GetWantedStream(i));
    EXPECT_EQ(Pool().m_uStride[i], m_pCore->GetWantedStride(i));
    EXPECT_EQ(nullptr, pt::BoundStream(Device(), i));
  }
  EXPECT_EQ(pOther, m_pCore->GetWantedStream(6));
  m_pCore->MVFlushStates();
  UINT uStride = 0;
  EXPECT_EQ(Pool().m_pDynamic[2], pt::BoundStream(Device(), 2, nullptr, &uStride));
  EXPECT_EQ(8u, uStride);
  // Six calls for streams 0 to 5; stream 6 did not change and is not sent again.
  EXPECT_EQ(6u, coretest::Calls(Device(), "SetStreamSource").size());

  // Unbound and flushed before the release, so the stream cache does not keep naming a buffer this
  // test has given up.
  m_pCore->MVSetStreamSource(6, nullptr, 0);
  m_pCore->MVFlushStates();
  pOther->Release();
}

// A failed lock costs only its own stream: positions are still written, the range is still counted
// as used, and the caller learns of the failure from the log, not from the return value.
TEST_F(VertexBufferCoreTest, FailedLocksAreLoggedAndNothingIsWrittenThroughThem) {
  IDirect3DVertexBuffer9* pNormals = Pool().m_pStatic[1];
  // The fault is tied to this one buffer object, so the locks of the other streams in the same
  // AddStatic call succeed.
  pt::FailNext(pt::ObjectFaultName(pNormals, "IDirect3DVertexBuffer9::Lock"), 1, static_cast<uint32_t>(E_FAIL));
  std::vector<float> positions = Floats(4, 3, 1.0f);
  std::vector<float> normals = Floats(4, 3, 50.0f);
  EXPECT_EQ(0u, Pool().AddStatic(4, positions.data(), normals.data(), nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ("[vantor][vertexbuffer]: Locking stream 1 failed.\r\n", ErrorLog());
  EXPECT_EQ(1.0f, FloatAt(Pool().m_pStatic[0], 0));
  EXPECT_EQ(0.0f, FloatAt(pNormals, 0));
  EXPECT_EQ(4u, Pool().m_uStaticCount);

  ErrorLog().clear();
  // A non-null start value shows that LockStream itself clears the pointer on failure, so callers
  // can test it for null.
  void* pData = reinterpret_cast<void*>(1);
  pt::FailNext(pt::ObjectFaultName(Pool().m_pDynamic[3], "IDirect3DVertexBuffer9::Lock"), 1,
               static_cast<uint32_t>(E_FAIL));
  Pool().LockStream(3, 0, 400, &pData, D3DLOCK_DISCARD, VertexBufferCore::Dynamic);
  EXPECT_EQ(nullptr, pData);
  EXPECT_EQ("[vantor][vertexbuffer]: Locking stream 3 failed.\r\n", ErrorLog());
  // The injected fault was used up by the first attempt, so the same request now succeeds.
  // LockStream leaves the buffer locked, and the caller has to unlock it.
  Pool().LockStream(3, 0, 400, &pData, D3DLOCK_DISCARD, VertexBufferCore::Dynamic);
  ASSERT_NE(nullptr, pData);
  Pool().m_pDynamic[3]->Unlock();
}

// Growing copies the old contents into a larger buffer, which needs a lock on the old one. When
// that lock fails, the stream keeps its old buffer while the others are replaced.
TEST_F(VertexBufferCoreTest, GrowthKeepsAStreamWhoseOldContentsCannotBeRead) {
  std::vector<float> positions = Floats(3, 3, 4.0f);
  Pool().AddStatic(3, positions.data(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  IDirect3DVertexBuffer9* pOld = Pool().m_pStatic[0];
  IDirect3DVertexBuffer9* pOldNormals = Pool().m_pStatic[1];
  pt::FailNext(pt::ObjectFaultName(pOld, "IDirect3DVertexBuffer9::Lock"), 1, static_cast<uint32_t>(E_FAIL));
  // Asking for exactly the current capacity is accepted, unlike a smaller number, and yields
  // buffers of 130712 vertices, twice 65356.
  Pool().Resize(VertexBufferCore::Static, Pool().m_uCapacity);
  EXPECT_EQ("[vantor][vertexbuffer]: Locking stream 0 failed.\r\n", ErrorLog());
  EXPECT_EQ(pOld, Pool().m_pStatic[0]);  // its data is not traded for zeros
  EXPECT_EQ(4.0f, FloatAt(Pool().m_pStatic[0], 0));
  EXPECT_NE(pOldNormals, Pool().m_pStatic[1]);  // the other streams grew
  EXPECT_EQ(size_t(130712) * 12, pt::BufferBytes(Pool().m_pStatic[1]).size());
}

TEST_F(VertexBufferCoreTest, AFailedBufferCreationIsLoggedAndItsStreamIsSkipped) {
  Pool().Release();
  // The last argument lets two creations through first, so streams 0 and 1 succeed and the third
  // call, for stream 2, fails.
  pt::FailNext("IDirect3DDevice9::CreateVertexBuffer", 1, static_cast<uint32_t>(D3DERR_OUTOFVIDEOMEMORY), 2);
  Pool().Create(VertexBufferCore::Static);
  EXPECT_EQ(nullptr, Pool().m_pStatic[2]);
  EXPECT_NE(nullptr, Pool().m_pStatic[3]);
  // Streams 3 to 5 are created after the failure and overwrite the result, so success here does
  // not mean that every stream exists; the null pointer and the log show the gap.
  EXPECT_EQ(D3D_OK, m_pCore->GetLastResult());  // the last creation's result
  EXPECT_EQ("[vantor][vertexbuffer]: Creating stream 2 failed.\r\n", ErrorLog());

  ErrorLog().clear();
  std::vector<float> positions = Floats(2, 3, 1.0f);
  std::vector<float> uvs = Floats(2, 2, 9.0f);
  // Texture coordinates are passed for the missing stream on purpose: the null buffer is reported
  // as a failed lock and the positions are still stored.
  Pool().AddStatic(2, positions.data(), nullptr, uvs.data(), nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ("[vantor][vertexbuffer]: Locking stream 2 failed.\r\n", ErrorLog());
  EXPECT_EQ(1.0f, FloatAt(Pool().m_pStatic[0], 0));

  // Growth gives the missing stream a buffer again.
  ErrorLog().clear();
  // Since Release only the static set has been created again, so the dynamic set is made before
  // growing. The positions written earlier must survive the growth that fills the gap in stream 2.
  Pool().Create(VertexBufferCore::Dynamic);
  Pool().Resize(VertexBufferCore::Static, Pool().m_uCapacity);
  EXPECT_NE(nullptr, Pool().m_pStatic[2]);
  EXPECT_EQ(1.0f, FloatAt(Pool().m_pStatic[0], 0));
}

}  // namespace
