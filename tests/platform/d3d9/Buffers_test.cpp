// Vertex and index buffers: creation checks, lock ranges, write-only read-back, discard.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <d3d9.h>

#include "platform/testing/D3D9Testing.h"
#include "tests/support/DeviceFixture.h"

namespace {

namespace pt = platform::testing;
using CDirect3DVertexBuffer9 = mvtest::DeviceFixture;

void Fill(IDirect3DVertexBuffer9* vb, UINT offset, UINT size, BYTE value, DWORD flags) {
  void* p = nullptr;
  ASSERT_EQ(D3D_OK, vb->Lock(offset, size, &p, flags));
  std::memset(p, value, size);
  ASSERT_EQ(D3D_OK, vb->Unlock());
}

TEST_F(CDirect3DVertexBuffer9, WriteOnlyBuffersReadBackWhatWasWritten) {
  for (DWORD usage : {DWORD(D3DUSAGE_WRITEONLY), DWORD(D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY)}) {
    SCOPED_TRACE(usage);
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(D3D_OK, device->CreateVertexBuffer(64, usage, 0, D3DPOOL_DEFAULT, &vb, nullptr));
    Fill(vb, 0, 64, 0x5A, 0);
    void* p = nullptr;
    ASSERT_EQ(D3D_OK, vb->Lock(0, 0, &p, D3DLOCK_READONLY));
    const BYTE* b = static_cast<const BYTE*>(p);
    EXPECT_EQ(0x5A, b[0]);
    EXPECT_EQ(0x5A, b[63]);
    ASSERT_EQ(D3D_OK, vb->Unlock());
    D3DVERTEXBUFFER_DESC desc;
    ASSERT_EQ(D3D_OK, vb->GetDesc(&desc));
    EXPECT_EQ(64u, desc.Size);
    EXPECT_EQ(usage, desc.Usage);
    vb->Release();
  }
}

TEST_F(CDirect3DVertexBuffer9, NewBuffersAndSurfacesReadAsZeros) {
  // Small and large (fresh pages) sizes, each made again over the memory of a released one
  // that was written all over: nothing of the old bytes may show through.
  for (UINT size : {64u, 8u << 20}) {
    SCOPED_TRACE(size);
    for (int round = 0; round < 2; ++round) {
      IDirect3DVertexBuffer9* vb = nullptr;
      ASSERT_EQ(D3D_OK, device->CreateVertexBuffer(size, 0, 0, D3DPOOL_DEFAULT, &vb, nullptr));
      void* p = nullptr;
      ASSERT_EQ(D3D_OK, vb->Lock(0, 0, &p, 0));
      const std::vector<BYTE> zeros(size, 0);
      EXPECT_EQ(0, std::memcmp(p, zeros.data(), size));
      std::memset(p, 0xA5, size);
      ASSERT_EQ(D3D_OK, vb->Unlock());
      vb->Release();
    }
  }
  for (UINT side : {4u, 1024u}) {
    SCOPED_TRACE(side);
    for (int round = 0; round < 2; ++round) {
      IDirect3DSurface9* s = nullptr;
      ASSERT_EQ(D3D_OK, device->CreateOffscreenPlainSurface(side, side, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &s,
                                                            nullptr));
      D3DLOCKED_RECT r;
      ASSERT_EQ(D3D_OK, s->LockRect(&r, nullptr, 0));
      const std::vector<BYTE> zeros(side * 4, 0);
      for (UINT y = 0; y < side; ++y) {
        BYTE* row = static_cast<BYTE*>(r.pBits) + y * UINT(r.Pitch);
        ASSERT_EQ(0, std::memcmp(row, zeros.data(), side * 4)) << "row " << y;
        std::memset(row, 0x5A, side * 4);
      }
      ASSERT_EQ(D3D_OK, s->UnlockRect());
      s->Release();
    }
  }
}

TEST_F(CDirect3DVertexBuffer9, DiscardAndNoOverwriteOnARangeKeepTheOtherRanges) {
  IDirect3DVertexBuffer9* vb = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateVertexBuffer(96, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vb, nullptr));
  Fill(vb, 0, 32, 1, 0);
  Fill(vb, 32, 32, 2, D3DLOCK_DISCARD);
  Fill(vb, 64, 32, 3, D3DLOCK_NOOVERWRITE);
  // Size 0 with an offset locks to the end.
  void* p = nullptr;
  ASSERT_EQ(D3D_OK, vb->Lock(80, 0, &p, D3DLOCK_DISCARD));
  EXPECT_EQ(3, static_cast<BYTE*>(p)[15]);
  ASSERT_EQ(D3D_OK, vb->Unlock());
  const std::vector<BYTE> bytes = pt::BufferBytes(vb);
  EXPECT_EQ(1, bytes[0]);
  EXPECT_EQ(1, bytes[31]);
  EXPECT_EQ(2, bytes[32]);
  EXPECT_EQ(3, bytes[95]);
  vb->Release();
}

TEST_F(CDirect3DVertexBuffer9, LocksCheckTheirRangeAndNest) {
  IDirect3DVertexBuffer9* vb = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateVertexBuffer(64, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vb, nullptr));
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(D3DERR_INVALIDCALL, vb->Lock(60, 8, &p, 0));
  EXPECT_EQ(nullptr, p);
  EXPECT_EQ(D3DERR_INVALIDCALL, vb->Lock(65, 0, &p, 0));
  EXPECT_EQ(D3DERR_INVALIDCALL, vb->Unlock());
  EXPECT_EQ(D3D_OK, vb->Lock(0, 16, &p, 0));
  EXPECT_EQ(D3D_OK, vb->Lock(48, 16, &p, 0));
  EXPECT_EQ(D3D_OK, vb->Unlock());
  EXPECT_EQ(D3D_OK, vb->Unlock());
  EXPECT_EQ(D3DERR_INVALIDCALL, vb->Unlock());
  vb->Release();
}

TEST_F(CDirect3DVertexBuffer9, CreationChecks) {
  IDirect3DVertexBuffer9* vb = reinterpret_cast<IDirect3DVertexBuffer9*>(1);
  // A length of 0 fails as in Direct3D 9.
  EXPECT_EQ(D3DERR_INVALIDCALL, device->CreateVertexBuffer(0, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vb, nullptr));
  EXPECT_EQ(nullptr, vb);
  EXPECT_EQ(D3DERR_INVALIDCALL, device->CreateVertexBuffer(20, 0, 0x142, D3DPOOL_DEFAULT, &vb, nullptr));  // < 24
  EXPECT_EQ(D3DERR_INVALIDCALL, device->CreateVertexBuffer(64, D3DUSAGE_DYNAMIC, 0, D3DPOOL_MANAGED, &vb, nullptr));
  EXPECT_EQ(D3D_OK, device->CreateVertexBuffer(64, 0x248, 0x42, D3DPOOL_DEFAULT, &vb, nullptr));
  vb->Release();
  IDirect3DIndexBuffer9* ib = nullptr;
  EXPECT_EQ(D3DERR_INVALIDCALL, device->CreateIndexBuffer(12, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &ib, nullptr));
  EXPECT_EQ(D3DERR_INVALIDCALL, device->CreateIndexBuffer(0, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib, nullptr));
  ASSERT_EQ(D3D_OK, device->CreateIndexBuffer(12, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib, nullptr));
  void* p = nullptr;
  ASSERT_EQ(D3D_OK, ib->Lock(0, 0, &p, 0));
  static_cast<WORD*>(p)[5] = 0xBEEF;
  ASSERT_EQ(D3D_OK, ib->Unlock());
  EXPECT_EQ(0xEF, pt::BufferBytes(ib)[10]);
  ib->Release();
  pt::FailNext("IDirect3DDevice9::CreateVertexBuffer", 1, static_cast<uint32_t>(D3DERR_OUTOFVIDEOMEMORY));
  vb = reinterpret_cast<IDirect3DVertexBuffer9*>(1);
  EXPECT_EQ(D3DERR_OUTOFVIDEOMEMORY, device->CreateVertexBuffer(64, 0, 0, D3DPOOL_DEFAULT, &vb, nullptr));
  EXPECT_EQ(nullptr, vb);
}

TEST_F(CDirect3DVertexBuffer9, LockFaultsHitOneBufferWhenNamedForIt) {
  IDirect3DVertexBuffer9* a = nullptr;
  IDirect3DVertexBuffer9* b = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateVertexBuffer(16, 0, 0, D3DPOOL_DEFAULT, &a, nullptr));
  ASSERT_EQ(D3D_OK, device->CreateVertexBuffer(16, 0, 0, D3DPOOL_DEFAULT, &b, nullptr));
  pt::FailNext(pt::ObjectFaultName(b, "IDirect3DVertexBuffer9::Lock"), 0, static_cast<uint32_t>(E_FAIL));
  void* p = nullptr;
  EXPECT_EQ(D3D_OK, a->Lock(0, 0, &p, 0));
  EXPECT_EQ(D3D_OK, a->Unlock());
  EXPECT_EQ(E_FAIL, b->Lock(0, 0, &p, 0));
  EXPECT_EQ(E_FAIL, b->Lock(0, 0, &p, 0));
  pt::FailNext("IDirect3DVertexBuffer9::Unlock", 1, static_cast<uint32_t>(E_FAIL));
  ASSERT_EQ(D3D_OK, a->Lock(0, 0, &p, 0));
  EXPECT_EQ(E_FAIL, a->Unlock());
  EXPECT_EQ(D3D_OK, a->Unlock());
  a->Release();
  b->Release();
}

}  // namespace
