// Shader objects: creation validates the bytecode and keeps a copy; bindings hold them.
#include <gtest/gtest.h>

#include <vector>

#include <d3d9.h>

#include "platform/testing/D3D9Testing.h"
#include "tests/support/DeviceFixture.h"

namespace {

namespace pt = platform::testing;
using CDirect3DVertexShader9 = mvtest::DeviceFixture;

// vs_1_1: dcl_position v0; mov oPos, v0
const DWORD kVertexShader[] = {0xFFFE0101, 0x0000001F, 0x80000000, 0x900F0000,
                               0x00000001, 0xC00F0000, 0x90E40000, 0x0000FFFF};
// ps_1_1: mov r0, v0
const DWORD kPixelShader[] = {0xFFFF0101, 0x00000001, 0x800F0000, 0x90E40000, 0x0000FFFF};

TEST_F(CDirect3DVertexShader9, CreationValidatesAndKeepsTheBytecode) {
  IDirect3DVertexShader9* vs = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateVertexShader(kVertexShader, &vs));
  UINT size = 0;
  ASSERT_EQ(D3D_OK, vs->GetFunction(nullptr, &size));
  EXPECT_EQ(sizeof(kVertexShader), size);
  std::vector<DWORD> copy(size / 4);
  ASSERT_EQ(D3D_OK, vs->GetFunction(copy.data(), &size));
  EXPECT_EQ(kVertexShader[6], copy[6]);
  // A pixel shader's bytecode is no vertex shader, and the other way round.
  IDirect3DVertexShader9* wrong = reinterpret_cast<IDirect3DVertexShader9*>(1);
  EXPECT_EQ(D3DERR_INVALIDCALL, device->CreateVertexShader(kPixelShader, &wrong));
  EXPECT_EQ(nullptr, wrong);
  IDirect3DPixelShader9* ps = nullptr;
  EXPECT_EQ(D3DERR_INVALIDCALL, device->CreatePixelShader(kVertexShader, &ps));
  ASSERT_EQ(D3D_OK, device->CreatePixelShader(kPixelShader, &ps));

  ASSERT_EQ(D3D_OK, device->SetVertexShader(vs));
  ASSERT_EQ(D3D_OK, device->SetPixelShader(ps));
  EXPECT_EQ(1u, vs->Release());
  EXPECT_EQ(1u, ps->Release());
  EXPECT_EQ(vs, pt::BoundVertexShader(device));
  ASSERT_EQ(D3D_OK, device->SetVertexShader(nullptr));
  ASSERT_EQ(D3D_OK, device->SetPixelShader(nullptr));
  pt::FailNext("IDirect3DDevice9::CreateVertexShader", 1, static_cast<uint32_t>(E_FAIL));
  EXPECT_EQ(E_FAIL, device->CreateVertexShader(kVertexShader, &vs));
  EXPECT_EQ(nullptr, vs);
}

}  // namespace
