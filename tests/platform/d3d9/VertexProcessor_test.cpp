// Vertex processing as the pixels show it: world, view and projection transforms; vertices
// fetched by FVF and by declarations spread over several streams (offsets, strides, base
// vertex); clipping at the near plane. Expected positions are computed here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include <d3d9.h>

#include "platform/testing/D3D9Testing.h"
#include "tests/support/DeviceFixture.h"

namespace {

namespace pt = platform::testing;

D3DMATRIX Identity() {
  D3DMATRIX m = {};
  m._11 = m._22 = m._33 = m._44 = 1;
  return m;
}
D3DMATRIX Translation(float x, float y, float z) {
  D3DMATRIX m = Identity();
  m._41 = x, m._42 = y, m._43 = z;
  return m;
}
// Left-handed perspective: x' = sx * x, y' = sy * y, w = z.
D3DMATRIX Perspective(float sx, float sy, float zn, float zf) {
  D3DMATRIX m = {};
  m._11 = sx, m._22 = sy, m._33 = zf / (zf - zn), m._34 = 1, m._43 = -zn * zf / (zf - zn);
  return m;
}
D3DMATRIX RotationZ90() {  // (x, y) -> (-y, x) for row vectors
  D3DMATRIX m = Identity();
  m._11 = 0, m._12 = 1, m._21 = -1, m._22 = 0;
  return m;
}

class VertexProcessing : public mvtest::DeviceFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(CreateDevice(mvtest::WindowedParameters(64, 32)));
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    ASSERT_EQ(D3D_OK, device->BeginScene());
  }
  void Clear() { device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0); }
  // The lit pixels of the back buffer.
  std::vector<std::pair<int, int>> Lit() {
    const pt::Image img = pt::ReadSurface(backBuffer);
    std::vector<std::pair<int, int>> lit;
    for (UINT y = 0; y < img.height; ++y)
      for (UINT x = 0; x < img.width; ++x)
        if (img.At(x, y) & 0xFFFFFF) lit.push_back({int(x), int(y)});
    return lit;
  }
};

TEST_F(VertexProcessing, TransformsPlacePointsWhereTheMatricesSay) {
  struct Vertex {
    float x, y, z;
    D3DCOLOR c;
  };
  struct Case {
    const char* name;
    D3DMATRIX world, view, proj;
    float x, y, z;
  } cases[] = {
      {"identity", Identity(), Identity(), Identity(), 0.015625f, -0.03125f, 0.5f},
      {"world and view translate", Translation(0.25f, 0.0f, 0.0f), Translation(0.0f, 0.5f, 0.0f), Identity(),
       0.015625f, -0.03125f, 0.5f},
      {"rotation", RotationZ90(), Identity(), Identity(), 0.46875f, 0.265625f, 0.5f},
      {"perspective", Identity(), Translation(0, 0, 2), Perspective(2.0f, 1.0f, 1.0f, 10.0f), 0.34375f, 1.375f, 2.0f},
  };
  device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    device->SetTransform(D3DTS_WORLD, &c.world);
    device->SetTransform(D3DTS_VIEW, &c.view);
    device->SetTransform(D3DTS_PROJECTION, &c.proj);
    const Vertex v = {c.x, c.y, c.z, 0xFFFFFFFF};
    ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &v, sizeof v));
    // Row vectors: p * W * V * P, then the viewport.
    float p[4] = {c.x, c.y, c.z, 1};
    for (const D3DMATRIX* m : {&c.world, &c.view, &c.proj}) {
      float r[4];
      for (int j = 0; j < 4; ++j) r[j] = p[0] * m->m[0][j] + p[1] * m->m[1][j] + p[2] * m->m[2][j] + p[3] * m->m[3][j];
      std::memcpy(p, r, sizeof p);
    }
    const float sx = (p[0] / p[3] + 1) * 0.5f * 64, sy = (1 - p[1] / p[3]) * 0.5f * 32;
    const std::vector<std::pair<int, int>> lit = Lit();
    ASSERT_EQ(1u, lit.size());  // a one-pixel point centred on a pixel centre
    EXPECT_EQ(int(std::floor(sx)), lit[0].first);
    EXPECT_EQ(int(std::floor(sy)), lit[0].second);
  }
}

TEST_F(VertexProcessing, DeclarationsReadElementsFromSeveralStreams) {
  // Position on stream 0 (stride 16, the element at offset 4), colour on stream 3 (stride
  // 4), texture coordinates on stream 1 at a stream offset; elements listed out of order.
  const D3DVERTEXELEMENT9 decl[] = {{3, 0, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
                                    {0, 4, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                    {1, 0, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
                                    D3DDECL_END()};
  IDirect3DVertexDeclaration9* d = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateVertexDeclaration(decl, &d));
  // Two quads: the left one (vertices 0..3) and the right one (4..7), colour and texel each.
  const float xs[2][2] = {{-1, 0}, {0, 1}};
  std::vector<float> pos, uv(2, 9.0f);  // uv starts with one unused pair (the stream offset)
  std::vector<D3DCOLOR> col;
  for (int q = 0; q < 2; ++q)
    for (int k = 0; k < 4; ++k) {
      const float x = xs[q][k & 1], y = (k & 2) ? -1.0f : 1.0f;
      pos.insert(pos.end(), {0.0f, x, y, 0.5f});
      col.push_back(q ? 0xFF00FF00 : 0xFFFF0000);
      uv.insert(uv.end(), {q ? 0.75f : 0.25f, 0.5f});
    }
  auto buffer = [&](const void* data, UINT bytes) {
    IDirect3DVertexBuffer9* vb = nullptr;
    EXPECT_EQ(D3D_OK, device->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vb, nullptr));
    void* p;
    vb->Lock(0, 0, &p, 0);
    std::memcpy(p, data, bytes);
    vb->Unlock();
    return vb;
  };
  IDirect3DVertexBuffer9* b0 = buffer(pos.data(), UINT(pos.size() * 4));
  IDirect3DVertexBuffer9* b1 = buffer(uv.data(), UINT(uv.size() * 4));
  IDirect3DVertexBuffer9* b3 = buffer(col.data(), UINT(col.size() * 4));
  // A 2x1 texture: white, then half green and full blue; MODULATE shows colour times texel.
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateTexture(2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr));
  D3DLOCKED_RECT r;
  tex->LockRect(0, &r, nullptr, 0);
  const D3DCOLOR texels[2] = {0xFFFFFFFF, 0xFF0080FF};
  std::memcpy(r.pBits, texels, 8);
  tex->UnlockRect(0);
  device->SetTexture(0, tex);
  device->SetVertexDeclaration(d);
  device->SetStreamSource(0, b0, 0, 16);
  device->SetStreamSource(1, b1, 8, 8);
  device->SetStreamSource(3, b3, 0, 4);
  IDirect3DIndexBuffer9* ib = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateIndexBuffer(12, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib, nullptr));
  WORD* idx;
  ib->Lock(0, 0, reinterpret_cast<void**>(&idx), 0);
  const WORD quad[6] = {0, 1, 2, 1, 3, 2};
  std::memcpy(idx, quad, sizeof quad);
  ib->Unlock();
  device->SetIndices(ib);
  Clear();
  // The same six indices draw the left quad, then (base vertex 4) the right one.
  ASSERT_EQ(D3D_OK, device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2));
  ASSERT_EQ(D3D_OK, device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 4, 0, 4, 0, 2));
  const pt::Image img = pt::ReadSurface(backBuffer);
  for (UINT x = 0; x < 64; ++x) EXPECT_EQ(x < 32 ? 0xFFFF0000u : 0xFF008000u, img.At(x, 16)) << x;
  // The FVF path reads the same layout from one interleaved stream.
  device->SetTexture(0, nullptr);
  device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  struct V {
    float x, y, z;
    D3DCOLOR c;
  } fvf[4] = {{-1, 1, 0.5f, 0xFF0000FF}, {1, 1, 0.5f, 0xFF0000FF}, {-1, -1, 0.5f, 0xFF0000FF}, {1, -1, 0.5f, 0xFF0000FF}};
  IDirect3DVertexBuffer9* bf = buffer(fvf, sizeof fvf);
  device->SetStreamSource(0, bf, 0, sizeof(V));
  ASSERT_EQ(D3D_OK, device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2));
  EXPECT_EQ(0xFF0000FFu, pt::ReadPixel(backBuffer, 32, 16));
  device->SetIndices(nullptr);
  for (UINT s : {0u, 1u, 3u}) device->SetStreamSource(s, nullptr, 0, 0);
  device->SetVertexDeclaration(nullptr);
  for (IUnknown* o : std::vector<IUnknown*>{b0, b1, b3, bf, ib, tex, d}) o->Release();
}

TEST_F(VertexProcessing, TrianglesAreClippedAtTheNearPlane) {
  // A wall in the plane x = 0.5 from z = 0.5 (behind the near plane z = 1) to z = 4. Its
  // visible part spans x/z from 0.125 (far end) to 0.5 (at the near plane); unclipped, its
  // near end would reach x/z = 1, the right edge of the viewport.
  const D3DMATRIX proj = Perspective(1.0f, 1.0f, 1.0f, 10.0f), id = Identity();
  device->SetTransform(D3DTS_WORLD, &id);
  device->SetTransform(D3DTS_VIEW, &id);
  device->SetTransform(D3DTS_PROJECTION, &proj);
  device->SetRenderState(D3DRS_ZENABLE, TRUE);
  device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  struct V {
    float x, y, z;
    D3DCOLOR c;
  } wall[4] = {{0.5f, 0.3f, 0.5f, 0xFFFFFFFF}, {0.5f, 0.3f, 4.0f, 0xFFFFFFFF},
               {0.5f, -0.3f, 0.5f, 0xFFFFFFFF}, {0.5f, -0.3f, 4.0f, 0xFFFFFFFF}};
  Clear();
  ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, wall, sizeof(V)));
  const pt::Image img = pt::ReadSurface(backBuffer);
  const UINT row = 16;  // y = 0 on the wall at every depth
  for (UINT x = 0; x < 64; ++x) {
    const float ndc = (float(x) / 64.0f) * 2.0f - 1.0f;  // sample x of the pixel
    const bool lit = (img.At(x, row) & 0xFFFFFF) != 0;
    if (ndc > 0.125f + 0.04f && ndc < 0.5f - 0.04f) {
      EXPECT_TRUE(lit) << x;
    } else if (ndc < 0.125f - 0.04f || ndc > 0.5f + 0.04f) {
      EXPECT_FALSE(lit) << x;
    }
  }
  // Depth along the wall: z' = (zf / (zf - zn)) * (1 - zn / z); at the near edge about 0.
  const UINT nearX = UINT((0.5f - 0.05f + 1.0f) * 0.5f * 64.0f);
  const float zAt = 0.5f / ((float(nearX) / 64.0f) * 2.0f - 1.0f);
  EXPECT_NEAR((10.0f / 9.0f) * (1.0f - 1.0f / zAt), pt::ReadDepth(pt::BoundDepthStencil(device), nearX, row), 0.01f);
}

}  // namespace
