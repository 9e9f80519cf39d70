// The software device as a whole, from the draw calls to the finished target: no single
// stage's source is its subject, so the file is named after what it checks, the pictures.
// Whole pictures against small expected images computed here from the scene: a cleared
// target with 4:3 bars (the viewport), a textured quad blended over a background, a cube
// lit by a built-in vertex shader, a two-pass stencil shadow volume. Pixels within a pixel of
// an edge are left out; the rest must match within two steps of 255. Each scene is drawn on
// 1, 2 and 8 threads (tiles of 8 pixels) and must come out the same byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include <d3d9.h>

#include "engine/core/shaders/amb_diffuse_1_light_no_tex_vsh.h"
#include "platform/testing/D3D9Testing.h"
#include "tests/support/DeviceFixture.h"

namespace {

namespace pt = platform::testing;

struct Rgb {
  float r, g, b;
};
// -1 from `expected` skips a pixel (an edge); else an A8R8G8B8 value.
using Expected = std::function<int64_t(int x, int y)>;

int64_t Pack(Rgb c) {
  auto byte = [](float v) { return int64_t(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f)); };
  return (int64_t(0xFF) << 24) | (byte(c.r) << 16) | (byte(c.g) << 8) | byte(c.b);
}

void ExpectPicture(IDirect3DSurface9* surface, const Expected& expected, int tolerance = 2) {
  const pt::Image img = pt::ReadSurface(surface);
  int compared = 0, wrong = 0;
  for (UINT y = 0; y < img.height; ++y)
    for (UINT x = 0; x < img.width; ++x) {
      const int64_t want = expected(int(x), int(y));
      if (want < 0) continue;
      ++compared;
      const D3DCOLOR got = img.At(x, y);
      for (int shift = 0; shift < 32; shift += 8) {
        const int a = int((got >> shift) & 0xFF), b = int((uint64_t(want) >> shift) & 0xFF);
        if (std::abs(a - b) > tolerance) {
          if (++wrong <= 5) ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got << " not " << want;
          break;
        }
      }
    }
  EXPECT_EQ(0, wrong);
  EXPECT_GT(compared, int(img.width * img.height) / 2);
}

class Pictures : public mvtest::DeviceFixture {
 protected:
  void Use(UINT w, UINT h) {
    ASSERT_NO_FATAL_FAILURE(CreateDevice(mvtest::WindowedParameters(w, h)));
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    ASSERT_EQ(D3D_OK, device->BeginScene());
  }
  // Draws the scene on 8, 2 and 1 threads, with compiled pixel shaders and interpreted,
  // and expects the same colour and depth-stencil bytes each time; the last picture (one
  // thread, interpreted) stays for the checks against the expected image.
  void DrawOnEveryThreadCount(const std::function<void()>& draw, const char* tile = "8") {
    pt::Inject("d3d9:tile", tile);
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(D3D_OK, device->GetDepthStencilSurface(&depth));
    std::vector<BYTE> first;
    for (const char* jit : {"wait", "off"}) {
      pt::Inject("d3d9:jit", jit);
      for (const char* threads : {"8", "2", "1"}) {
        SCOPED_TRACE(::testing::Message() << threads << " threads, compiled shaders " << jit);
        pt::Inject("d3d9:threads", threads);
        draw();
        std::vector<BYTE> bytes;
        for (IDirect3DSurface9* s : {backBuffer, depth}) {
          D3DSURFACE_DESC desc;
          s->GetDesc(&desc);
          UINT pitch = 0;
          const BYTE* bits = pt::SurfaceBits(s, &pitch);
          for (UINT y = 0; y < desc.Height; ++y)
            bytes.insert(bytes.end(), bits + y * pitch, bits + y * pitch + desc.Width * 4);
        }
        if (first.empty()) first = bytes;
        else EXPECT_TRUE(bytes == first);
      }
    }
    depth->Release();
  }
};

struct TVertex {
  float x, y, z, rhw;
  D3DCOLOR color;
  float u, v;
};

TEST_F(Pictures, ViewportGivesA16To9TargetFourThreeBars) {
  // 32x18: the 4:3 picture is 24 wide, centred, with black bars of 4 on each side.
  ASSERT_NO_FATAL_FAILURE(Use(32, 18));
  DrawOnEveryThreadCount([&] {
    D3DVIEWPORT9 full = {0, 0, 32, 18, 0, 1};
    ASSERT_EQ(D3D_OK, device->SetViewport(&full));
    ASSERT_EQ(D3D_OK, device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0));
    D3DVIEWPORT9 vp = {4, 0, 24, 18, 0, 1};
    ASSERT_EQ(D3D_OK, device->SetViewport(&vp));
    ASSERT_EQ(D3D_OK, device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040, 1.0f, 0));
    // A clip-space quad over the left half of the view: x from -1 to 0 maps to pixels 4..15.
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    struct V {
      float x, y, z;
      D3DCOLOR c;
    } q[4] = {{-1, 1, 0.5f, 0xFFC08000}, {0, 1, 0.5f, 0xFFC08000}, {-1, -1, 0.5f, 0xFFC08000}, {0, -1, 0.5f, 0xFFC08000}};
    ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V)));
  });
  ExpectPicture(backBuffer, [](int x, int) -> int64_t {
    if (x < 4 || x >= 28) return 0xFF000000;
    return x < 16 ? 0xFFC08000 : 0xFF203040;
  }, 0);
}

TEST_F(Pictures, TexturedQuadBlendsItsAlphaOverTheBackground) {
  ASSERT_NO_FATAL_FAILURE(Use(16, 16));
  // 8x8 texels with alpha rising left to right and colours from the position.
  std::vector<D3DCOLOR> texels(64);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) texels[y * 8 + x] = D3DCOLOR(x * 36) << 24 | D3DCOLOR(x * 32) << 16 | D3DCOLOR(y * 32) << 8 | 0xC0;
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr));
  D3DLOCKED_RECT r;
  tex->LockRect(0, &r, nullptr, 0);
  for (int y = 0; y < 8; ++y) std::memcpy(static_cast<BYTE*>(r.pBits) + y * r.Pitch, &texels[y * 8], 32);
  tex->UnlockRect(0);
  const Rgb bg = {0.2f, 0.4f, 0.6f};
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0);
  device->SetTexture(0, tex);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  // Pixels 4..11 show the texels one to one (the half-pixel offset), modulated by grey 0x80.
  const D3DCOLOR grey = 0xFF808080;
  TVertex v[4] = {{3.5f, 3.5f, 0, 1, grey, 0, 0}, {11.5f, 3.5f, 0, 1, grey, 1, 0},
                  {3.5f, 11.5f, 0, 1, grey, 0, 1}, {11.5f, 11.5f, 0, 1, grey, 1, 1}};
  DrawOnEveryThreadCount([&] {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0);
    ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TVertex)));
  });
  ExpectPicture(backBuffer, [&](int x, int y) -> int64_t {
    if (x < 4 || x >= 12 || y < 4 || y >= 12) return Pack(bg);
    const D3DCOLOR t = texels[(y - 4) * 8 + (x - 4)];
    const float m = 128.0f / 255.0f, a = float(t >> 24) / 255.0f;
    auto channel = [&](int shift, float back) { return float((t >> shift) & 0xFF) / 255.0f * m * a + back * (1 - a); };
    const int64_t rgb = Pack({channel(16, bg.r), channel(8, bg.g), channel(0, bg.b)}) & 0xFFFFFF;
    // Alpha blends too: a * a + 1 * (1 - a).
    const int64_t alpha = std::lround((a * a + (1 - a)) * 255.0f);
    return alpha << 24 | rgb;
  });
  device->SetTexture(0, nullptr);
  tex->Release();
}

// Row-vector 4x4 maths for the scenes below.
struct Mat {
  float m[4][4];
  static Mat Identity() {
    Mat r = {};
    for (int i = 0; i < 4; ++i) r.m[i][i] = 1;
    return r;
  }
  Mat operator*(const Mat& b) const {
    Mat r = {};
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k) r.m[i][j] += m[i][k] * b.m[k][j];
    return r;
  }
  D3DMATRIX D3D() const {
    D3DMATRIX d;
    std::memcpy(&d, m, sizeof d);
    return d;
  }
};

TEST_F(Pictures, CubeLitByTheBuiltInDiffuseShader) {
  ASSERT_NO_FATAL_FAILURE(Use(32, 32));
  IDirect3DVertexShader9* vs = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateVertexShader(kShader_amb_diffuse_1_light_no_tex_vsh, &vs));
  const D3DVERTEXELEMENT9 decl[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                    {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
                                    D3DDECL_END()};
  IDirect3DVertexDeclaration9* d = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateVertexDeclaration(decl, &d));
  // Rotation by 35 degrees about y, then 25 about x; an orthographic projection.
  const float a = 35 * 3.14159265f / 180, b = 25 * 3.14159265f / 180;
  Mat ry = Mat::Identity(), rx = Mat::Identity(), proj = Mat::Identity();
  ry.m[0][0] = std::cos(a), ry.m[0][2] = -std::sin(a), ry.m[2][0] = std::sin(a), ry.m[2][2] = std::cos(a);
  rx.m[1][1] = std::cos(b), rx.m[1][2] = std::sin(b), rx.m[2][1] = -std::sin(b), rx.m[2][2] = std::cos(b);
  proj.m[0][0] = proj.m[1][1] = 0.4f, proj.m[2][2] = 0.2f, proj.m[3][2] = 0.5f;
  const Mat world = ry * rx, wvp = world * proj;
  // Constants as the shader reads them: transposed matrices, light and material colours.
  auto columns = [&](const Mat& m, UINT reg, int count) {
    for (int c = 0; c < count; ++c) {
      const float col[4] = {m.m[0][c], m.m[1][c], m.m[2][c], m.m[3][c]};
      device->SetVertexShaderConstantF(reg + c, col, 1);
    }
  };
  columns(wvp, 0, 4);
  columns(world, 4, 3);
  columns(world, 8, 3);
  float light[3] = {-0.4f, 0.6f, -1.0f};  // toward the light, far away
  const float len = std::sqrt(light[0] * light[0] + light[1] * light[1] + light[2] * light[2]);
  for (float& c : light) c /= len;
  const float zero[4] = {0, 0, 0, 0}, matAmbient[4] = {0.2f, 0.2f, 0.2f, 1}, matDiffuse[4] = {0.9f, 0.6f, 0.3f, 1};
  const float lightPos[4] = {light[0] * 10000, light[1] * 10000, light[2] * 10000, 1};
  const float lightAmbient[4] = {0.25f, 0.25f, 0.25f, 1}, lightDiffuse[4] = {1, 1, 1, 1}, emissive[4] = {0.05f, 0.05f, 0.05f, 0};
  device->SetVertexShaderConstantF(14, zero, 1);
  device->SetVertexShaderConstantF(17, matAmbient, 1);
  device->SetVertexShaderConstantF(19, matDiffuse, 1);
  device->SetVertexShaderConstantF(21, lightPos, 1);
  device->SetVertexShaderConstantF(26, lightAmbient, 1);
  device->SetVertexShaderConstantF(36, lightDiffuse, 1);
  device->SetVertexShaderConstantF(41, emissive, 1);
  // The cube [-1, 1]^3: six faces of two triangles with their normals.
  struct V {
    float p[3], n[3];
  };
  std::vector<V> tris;
  for (int axis = 0; axis < 3; ++axis)
    for (int sign = -1; sign <= 1; sign += 2) {
      const int u = (axis + 1) % 3, w = (axis + 2) % 3;
      V corner[4];
      for (int k = 0; k < 4; ++k) {
        V& c = corner[k];
        c.p[axis] = float(sign), c.p[u] = (k & 1) ? 1.0f : -1.0f, c.p[w] = (k & 2) ? 1.0f : -1.0f;
        c.n[0] = c.n[1] = c.n[2] = 0, c.n[axis] = float(sign);
      }
      for (int k : {0, 1, 2, 1, 3, 2}) tris.push_back(corner[k]);
    }
  DrawOnEveryThreadCount([&] {
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetVertexShader(vs);
    device->SetVertexDeclaration(d);
    ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(tris.size() / 3), tris.data(), sizeof(V)));
    device->SetVertexShader(nullptr);
    device->SetVertexDeclaration(nullptr);
  });
  // Expected: cast the view ray of each pixel into object space and light the face it meets
  // first: max(N.L, 0) x diffuse + light ambient x material ambient + emissive.
  ExpectPicture(backBuffer, [&](int x, int y) -> int64_t {
    const float nx = (x + 0.0f) / 16.0f - 1.0f, ny = 1.0f - (y + 0.0f) / 16.0f;
    // Object point = (view point) * world^T (world is a rotation); the ray runs along +z in view.
    const float vx = nx / 0.4f, vy = ny / 0.4f;
    float o[3], dir[3];
    for (int i = 0; i < 3; ++i) {
      o[i] = vx * world.m[i][0] + vy * world.m[i][1];
      dir[i] = world.m[i][2];
    }
    float tNear = -1e9f, tFar = 1e9f;
    int hitAxis = -1;
    for (int i = 0; i < 3; ++i) {
      float t0 = (-1 - o[i]) / dir[i], t1 = (1 - o[i]) / dir[i];
      if (t0 > t1) std::swap(t0, t1);
      if (t0 > tNear) tNear = t0, hitAxis = i;
      tFar = std::fmin(tFar, t1);
    }
    const float margin = 0.12f;
    if (tNear > tFar + margin) return 0xFF000000;  // clearly outside
    if (tNear > tFar - margin) return -1;          // the silhouette
    float p[3];
    for (int i = 0; i < 3; ++i) p[i] = o[i] + dir[i] * tNear;
    for (int i = 0; i < 3; ++i)
      if (i != hitAxis && std::fabs(p[i]) > 1 - margin) return -1;  // near an edge of the face
    float n[3] = {0, 0, 0};
    n[hitAxis] = p[hitAxis] > 0 ? 1.0f : -1.0f;
    float wn[3];
    for (int j = 0; j < 3; ++j) wn[j] = n[0] * world.m[0][j] + n[1] * world.m[1][j] + n[2] * world.m[2][j];
    const float ndl = std::fmax(wn[0] * light[0] + wn[1] * light[1] + wn[2] * light[2], 0.0f);
    auto c = [&](int i) { return ndl * lightDiffuse[i] * matDiffuse[i] + lightAmbient[i] * matAmbient[i] + emissive[i]; };
    return Pack({c(0), c(1), c(2)});
  });
  d->Release();
  vs->Release();
}

TEST_F(Pictures, TwoPassStencilShadowVolume) {
  ASSERT_NO_FATAL_FAILURE(Use(32, 32));
  // A wall at z = 6 fills the view; a box volume |x|, |y| <= 1, z 3..8 straddles it. Front
  // faces counted up, back faces down where they pass the depth test (the depth-pass
  // method): the wall is in shadow where it lies inside the box.
  const float sx = 1.0f, sy = 1.0f, zn = 1.0f, zf = 20.0f;
  Mat proj = {};
  proj.m[0][0] = sx, proj.m[1][1] = sy, proj.m[2][2] = zf / (zf - zn), proj.m[2][3] = 1, proj.m[3][2] = -zn * zf / (zf - zn);
  const D3DMATRIX p = proj.D3D(), id = Mat::Identity().D3D();
  device->SetTransform(D3DTS_PROJECTION, &p);
  device->SetTransform(D3DTS_VIEW, &id);
  device->SetTransform(D3DTS_WORLD, &id);
  device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  struct V {
    float x, y, z;
    D3DCOLOR c;
  };
  DrawOnEveryThreadCount([&] {
    // The states the passes below leave behind.
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000, 1.0f, 0);
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    const D3DCOLOR wallColor = 0xFFC0A080;
    const V wall[4] = {{-20, 20, 6, wallColor}, {20, 20, 6, wallColor}, {-20, -20, 6, wallColor}, {20, -20, 6, wallColor}};
    ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, wall, sizeof(V)));
    // The box: each face's triangles ordered clockwise seen from outside (Direct3D's front).
    std::vector<V> box;
    const float lo[3] = {-1, -1, 3}, hi[3] = {1, 1, 8};
    for (int axis = 0; axis < 3; ++axis)
      for (int side = 0; side < 2; ++side) {
        const int u = (axis + 1) % 3, w = (axis + 2) % 3;
        float c[4][3];
        for (int k = 0; k < 4; ++k) {
          c[k][axis] = side ? hi[axis] : lo[axis];
          c[k][u] = (k & 1) ? hi[u] : lo[u];
          c[k][w] = (k & 2) ? hi[w] : lo[w];
        }
        float n[3] = {0, 0, 0};
        n[axis] = side ? 1.0f : -1.0f;
        const int corners[2][3] = {{0, 1, 2}, {1, 3, 2}};
        for (const int* t : corners) {
          int i0 = t[0], i1 = t[1], i2 = t[2];
          float e1[3], e2[3];
          for (int k = 0; k < 3; ++k) e1[k] = c[i1][k] - c[i0][k], e2[k] = c[i2][k] - c[i0][k];
          const float cr[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
          if (cr[0] * n[0] + cr[1] * n[1] + cr[2] * n[2] < 0) std::swap(i1, i2);
          for (int k : {i0, i1, i2}) box.push_back({c[k][0], c[k][1], c[k][2], 0});
        }
      }
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    device->SetRenderState(D3DRS_STENCILREF, 0);
    device->SetRenderState(D3DRS_STENCILMASK, 0xFFFFFFFF);
    device->SetRenderState(D3DRS_STENCILWRITEMASK, 0xFFFFFFFF);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);  // front faces
    device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_INCRSAT);
    ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(box.size() / 3), box.data(), sizeof(V)));
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);  // back faces
    device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_DECRSAT);
    ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(box.size() / 3), box.data(), sizeof(V)));
    // Half-dark over the pixels whose count is not zero.
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_NOTEQUAL);
    device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    struct T {
      float x, y, z, rhw;
      D3DCOLOR c;
    } shade[4] = {{-0.5f, -0.5f, 0, 1, 0x80000000}, {31.5f, -0.5f, 0, 1, 0x80000000},
                  {-0.5f, 31.5f, 0, 1, 0x80000000}, {31.5f, 31.5f, 0, 1, 0x80000000}};
    ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, shade, sizeof(T)));
  });
  const Rgb lit = {0xC0 / 255.0f, 0xA0 / 255.0f, 0x80 / 255.0f};
  const float k = 1 - 128 / 255.0f;
  ExpectPicture(backBuffer, [&](int x, int y) -> int64_t {
    // The wall point behind the pixel, and how far it is from the box's outline.
    const float wx = ((x / 16.0f) - 1.0f) * 6.0f / sx, wy = (1.0f - y / 16.0f) * 6.0f / sy;
    const float inside = std::fmin(1 - std::fabs(wx), 1 - std::fabs(wy));
    if (std::fabs(inside) < 6.0f / 16.0f) return -1;  // within a pixel of the outline
    const Rgb c = inside > 0 ? Rgb{lit.r * k, lit.g * k, lit.b * k} : lit;
    const int64_t alpha = inside > 0 ? std::lround((0.5f * (128 / 255.0f) + 1.0f * k) * 255.0f) : 0xFF;
    return alpha << 24 | (Pack(c) & 0xFFFFFF);
  });
}

// Overlapping triangles of every kind of pixel work the tiles must keep in order: blended
// over each other, depth-tested, mip-mapped, additive, through the general pixel path, and
// point sprites; on small tiles and on the tiles the device uses.
TEST_F(Pictures, OverlappingBlendedTrianglesAreTheSameOnEveryThreadCount) {
  ASSERT_NO_FATAL_FAILURE(Use(200, 150));
  std::mt19937 rng(2024);
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateTexture(64, 64, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr));
  for (UINT level = 0; level < tex->GetLevelCount(); ++level) {
    D3DLOCKED_RECT r;
    tex->LockRect(level, &r, nullptr, 0);
    for (UINT y = 0; y < (64u >> level); ++y)
      for (UINT x = 0; x < (64u >> level); ++x)
        reinterpret_cast<DWORD*>(static_cast<BYTE*>(r.pBits) + y * r.Pitch)[x] = DWORD(rng());
    tex->UnlockRect(level);
  }
  std::uniform_real_distribution<float> pos(-40.0f, 240.0f), size(2.0f, 90.0f), uv(-2.0f, 3.0f), unit(0.0f, 1.0f);
  auto triangles = [&](int count) {
    std::vector<TVertex> v;
    for (int i = 0; i < count; ++i) {
      const float x = pos(rng), y = pos(rng) * 0.75f, s = size(rng);
      for (int k = 0; k < 3; ++k)
        v.push_back({x + (k == 1 ? s : unit(rng) * 4), y + (k == 2 ? s : unit(rng) * 4), unit(rng),
                     1.0f / (1.0f + 3.0f * unit(rng)), D3DCOLOR(rng()), uv(rng), uv(rng)});
    }
    return v;
  };
  const std::vector<TVertex> blended = triangles(300), additive = triangles(100), general = triangles(60);
  const std::vector<TVertex> points = triangles(40);
  auto draw = [&] {
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF102030, 1.0f, 0);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_POINTSPRITEENABLE, FALSE);
    device->SetTexture(0, tex);
    // As the engine's materials sample: bilinear, linear between mip levels, wrapping.
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(blended.size() / 3), blended.data(), sizeof(TVertex)));
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(additive.size() / 3), additive.data(), sizeof(TVertex)));
    // A second stage and a blend the direct path does not serve.
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADDSIGNED);
    device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
    device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR);
    ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(general.size() / 3), general.data(), sizeof(TVertex)));
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
    const float pointSize = 9.0f;
    DWORD sizeBits;
    std::memcpy(&sizeBits, &pointSize, 4);
    device->SetRenderState(D3DRS_POINTSIZE, sizeBits);
    ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_POINTLIST, UINT(points.size()), points.data(), sizeof(TVertex)));
  };
  for (const char* tile : {"8", "64"}) {
    SCOPED_TRACE(::testing::Message() << "tiles of " << tile);
    DrawOnEveryThreadCount(draw, tile);
  }
  // The scene must draw something for the comparison to mean anything.
  const pt::Image img = pt::ReadSurface(backBuffer);
  int changed = 0;
  for (D3DCOLOR c : img.pixels) changed += (c & 0xFFFFFF) != 0x102030;
  EXPECT_GT(changed, int(img.pixels.size()) / 2);
  device->SetTexture(0, nullptr);
  tex->Release();
}

// Draws long enough to be set up on every thread, in chunks, and drawn in rounds: a list
// without indices, an indexed list of untransformed vertices (processed in runs), a strip;
// small blended, depth-tested triangles, so a triangle out of order changes the picture.
TEST_F(Pictures, LongDrawsSetUpOnEveryThreadAreTheSameOnEveryThreadCount) {
  ASSERT_NO_FATAL_FAILURE(Use(120, 90));
  std::mt19937 rng(77);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  auto corner = [&](float x, float y) {
    return TVertex{x, y, unit(rng), 1.0f, D3DCOLOR(rng()), 0, 0};
  };
  std::vector<TVertex> list, strip;
  for (int i = 0; i < 9000; ++i) {
    const float x = unit(rng) * 130 - 5, y = unit(rng) * 100 - 5, s = 2 + unit(rng) * 8;
    list.push_back(corner(x, y));
    list.push_back(corner(x + s, y + unit(rng) * s));
    list.push_back(corner(x + unit(rng) * s, y + s));
  }
  for (int i = 0; i < 1202; ++i) strip.push_back(corner(float(i % 60) * 2 + unit(rng) * 6, float(i / 60) * 4.5f + (i & 1) * 6));
  struct V {
    float x, y, z;
    D3DCOLOR c;
  };
  std::vector<V> mesh;
  std::vector<WORD> indices;
  for (int i = 0; i < 3000; ++i) mesh.push_back({unit(rng) * 2.2f - 1.1f, unit(rng) * 2.2f - 1.1f, unit(rng), D3DCOLOR(rng())});
  for (int i = 0; i < 4500; ++i) indices.push_back(WORD((i / 3) * 2 + (i % 3) * (1 + rng() % 3)) % 3000);
  auto draw = [&] {
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF102030, 1.0f, 0);
    device->SetTexture(0, nullptr);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(list.size() / 3), list.data(), sizeof(TVertex)));
    ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, UINT(strip.size() - 2), strip.data(), sizeof(TVertex)));
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    ASSERT_EQ(D3D_OK, device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, UINT(mesh.size()), UINT(indices.size() / 3),
                                                     indices.data(), D3DFMT_INDEX16, mesh.data(), sizeof(V)));
  };
  for (const char* tile : {"8", "64"}) {
    SCOPED_TRACE(::testing::Message() << "tiles of " << tile);
    DrawOnEveryThreadCount(draw, tile);
  }
  // Pending bins bounded to a few kilobytes: every draw waits for older ones and recycles
  // their bins for the next, whose triangles must not mix with theirs.
  pt::Inject("d3d9:pending-bytes", "20000");
  DrawOnEveryThreadCount(draw);
}

// A draw that samples its own render target (feedback: each pixel reads its neighbour, which
// the same draw may already have written) still comes out as on one thread.
TEST_F(Pictures, ADrawSamplingItsOwnTargetIsTheSameOnEveryThreadCount) {
  ASSERT_NO_FATAL_FAILURE(Use(64, 64));
  IDirect3DTexture9* rt = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt,
                                          nullptr));
  IDirect3DSurface9* surface = nullptr;
  rt->GetSurfaceLevel(0, &surface);
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  // Shifted: a pixel reads the one 12 to the right and 4 up, which the second triangle of
  // the quad may write before or after it, depending on the order of the work.
  const float du = 12.0f / 64, dv = -4.0f / 64;
  const TVertex shifted[4] = {{-0.5f, -0.5f, 0, 1, 0xFFF0E0D0, du, dv},
                              {63.5f, -0.5f, 0, 1, 0xFFF0E0D0, 1 + du, dv},
                              {-0.5f, 63.5f, 0, 1, 0xFFF0E0D0, du, 1 + dv},
                              {63.5f, 63.5f, 0, 1, 0xFFF0E0D0, 1 + du, 1 + dv}};
  const TVertex copy[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFF, 0, 0}, {63.5f, -0.5f, 0, 1, 0xFFFFFFFF, 1, 0},
                           {-0.5f, 63.5f, 0, 1, 0xFFFFFFFF, 0, 1}, {63.5f, 63.5f, 0, 1, 0xFFFFFFFF, 1, 1}};
  DrawOnEveryThreadCount([&] {
    device->SetRenderTarget(0, surface);
    device->SetTexture(0, nullptr);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    const TVertex spot[4] = {{10, 20, 0, 1, 0xFFFFFFFF, 0, 0}, {50, 20, 0, 1, 0xFFFFFFFF, 0, 0},
                             {10, 44, 0, 1, 0xFFFFFFFF, 0, 0}, {50, 44, 0, 1, 0xFFFFFFFF, 0, 0}};
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, spot, sizeof(TVertex)));
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTexture(0, rt);
    for (int i = 0; i < 4; ++i)
      ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, shifted, sizeof(TVertex)));
    // The result onto the back buffer, which the comparison reads.
    device->SetRenderTarget(0, backBuffer);
    ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, copy, sizeof(TVertex)));
    device->SetTexture(0, nullptr);
  });
  surface->Release();
  rt->Release();
}

// ps_1_1 mov r0, c0 and mov r0, v0.
const DWORD kConstantShader[] = {0xFFFF0101, 0x00000001, 0x800F0000, 0xA0E40000, 0x0000FFFF};
const DWORD kDiffuseShader[] = {0xFFFF0101, 0x00000001, 0x800F0000, 0x90E40000, 0x0000FFFF};

void FillTexture(IDirect3DTexture9* texture, D3DCOLOR color) {
  D3DLOCKED_RECT locked;
  ASSERT_EQ(D3D_OK, texture->LockRect(0, &locked, nullptr, 0));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) static_cast<D3DCOLOR*>(locked.pBits)[y * (locked.Pitch / 4) + x] = color;
  texture->UnlockRect(0);
}

// Pixels [x0, x1) x [y0, y1), the texture's 0..1 across them.
void Quad(IDirect3DDevice9* device, float x0, float y0, float x1, float y1, D3DCOLOR color) {
  const TVertex v[4] = {{x0 - 0.5f, y0 - 0.5f, 0, 1, color, 0, 0},
                        {x1 - 0.5f, y0 - 0.5f, 0, 1, color, 1, 0},
                        {x0 - 0.5f, y1 - 0.5f, 0, 1, color, 0, 1},
                        {x1 - 0.5f, y1 - 0.5f, 0, 1, color, 1, 1}};
  ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TVertex)));
}

// The draw threads draw a draw's tiles after it returns: what it was given must hold for
// it, whatever the caller changes, locks or releases next.
TEST_F(Pictures, PendingDrawsKeepWhatTheyWereGiven) {
  ASSERT_NO_FATAL_FAILURE(Use(64, 64));
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  DrawOnEveryThreadCount([&] {
    ASSERT_EQ(D3D_OK, device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0));
    IDirect3DPixelShader9* constant = nullptr;
    IDirect3DPixelShader9* diffuse = nullptr;
    ASSERT_EQ(D3D_OK, device->CreatePixelShader(kConstantShader, &constant));
    ASSERT_EQ(D3D_OK, device->CreatePixelShader(kDiffuseShader, &diffuse));
    // A constant set anew, and another program, after a draw.
    device->SetPixelShader(constant);
    const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
    device->SetPixelShaderConstantF(0, red, 1);
    Quad(device, 0, 0, 64, 16, 0);
    device->SetPixelShaderConstantF(0, green, 1);
    Quad(device, 0, 16, 48, 32, 0);
    device->SetPixelShader(diffuse);
    Quad(device, 48, 16, 64, 32, 0xFF0000FF);
    device->SetPixelShader(nullptr);
    constant->Release();
    diffuse->Release();
    // A texture written after a draw that samples it.
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3D_OK, device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr));
    FillTexture(texture, 0xFFFFFF00);
    device->SetTexture(0, texture);
    Quad(device, 0, 32, 64, 48, 0);
    FillTexture(texture, 0xFF00FFFF);
    Quad(device, 0, 48, 64, 64, 0);
    // A texture released right after a draw that samples it.
    IDirect3DTexture9* gone = nullptr;
    ASSERT_EQ(D3D_OK, device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &gone, nullptr));
    FillTexture(gone, 0xFFFFFFFF);
    device->SetTexture(0, gone);
    Quad(device, 0, 0, 16, 16, 0);
    device->SetTexture(0, nullptr);
    gone->Release();
    texture->Release();
  });
  ExpectPicture(backBuffer, [](int x, int y) -> int64_t {
    if (y < 16) return x < 16 ? 0xFFFFFFFF : 0xFFFF0000;
    if (y < 32) return x < 48 ? 0xFF00FF00 : 0xFF0000FF;
    return y < 48 ? 0xFFFFFF00 : 0xFF00FFFF;
  });
}

// GetRenderTargetData goes into the draws' queue: each copy holds the pixels of the draws
// before it and none of the draws after, and a read-only lock of the copy sees it whole
// while the draws after it may still be drawing.
TEST_F(Pictures, ReadBackHoldsTheDrawsBeforeItAndNoneAfter) {
  ASSERT_NO_FATAL_FAILURE(Use(256, 256));
  D3DSURFACE_DESC desc;
  ASSERT_EQ(D3D_OK, backBuffer->GetDesc(&desc));
  IDirect3DSurface9* copies[2] = {};
  for (IDirect3DSurface9*& copy : copies)
    ASSERT_EQ(D3D_OK, device->CreateOffscreenPlainSurface(256, 256, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr));
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  auto expectCopy = [](IDirect3DSurface9* copy, const std::function<D3DCOLOR(int, int)>& want) {
    D3DLOCKED_RECT locked;
    ASSERT_EQ(D3D_OK, copy->LockRect(&locked, nullptr, D3DLOCK_READONLY));
    int wrong = 0;
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) {
        const D3DCOLOR got = static_cast<const D3DCOLOR*>(locked.pBits)[y * (locked.Pitch / 4) + x] & 0xFFFFFF;
        if (got != (want(x, y) & 0xFFFFFF) && ++wrong <= 3) ADD_FAILURE() << x << "," << y << ": " << std::hex << got;
      }
    EXPECT_EQ(D3D_OK, copy->UnlockRect());
  };
  DrawOnEveryThreadCount([&] {
    ASSERT_EQ(D3D_OK, device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0));
    // Enough pixels ahead of the copies that the draw threads are still at them when the
    // copies are locked.
    for (int i = 0; i < 48; ++i) Quad(device, 0, 0, 256, 256, i % 2 ? 0xFF000000 : 0xFF808080);
    Quad(device, 0, 0, 256, 128, 0xFFFF0000);
    ASSERT_EQ(D3D_OK, device->GetRenderTargetData(backBuffer, copies[0]));
    for (int i = 0; i < 47; ++i) Quad(device, 0, 0, 256, 256, i % 2 ? 0xFF808080 : 0xFF00FF00);
    ASSERT_EQ(D3D_OK, device->GetRenderTargetData(backBuffer, copies[1]));
    Quad(device, 64, 64, 192, 192, 0xFF0000FF);
    expectCopy(copies[0], [](int, int y) { return y < 128 ? 0xFF0000u : 0u; });
    expectCopy(copies[1], [](int, int) { return 0x00FF00u; });
  });
  ExpectPicture(backBuffer, [](int x, int y) -> int64_t {
    return x >= 64 && x < 192 && y >= 64 && y < 192 ? 0xFF0000FF : 0xFF00FF00;
  });
  for (IDirect3DSurface9* copy : copies) copy->Release();
}

// Clears go into the draws' queue: cut to the viewport and the scissor rectangle, given
// rectangles, a depth surface larger than the target (cleared where the viewport lies).
TEST_F(Pictures, ClearsBetweenDrawsAreTheSameOnEveryThreadCount) {
  ASSERT_NO_FATAL_FAILURE(Use(96, 80));
  IDirect3DSurface9* large = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateDepthStencilSurface(128, 100, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &large,
                                                      nullptr));
  IDirect3DSurface9* own = nullptr;
  ASSERT_EQ(D3D_OK, device->GetDepthStencilSurface(&own));
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  DrawOnEveryThreadCount([&] {
    device->SetDepthStencilSurface(own);
    const D3DVIEWPORT9 whole = {0, 0, 96, 80, 0, 1};
    device->SetViewport(&whole);
    ASSERT_EQ(D3D_OK, device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF202020, 1.0f, 0));
    Quad(device, 4, 4, 90, 70, 0xFFFF8000);
    const D3DVIEWPORT9 part = {10, 6, 70, 60, 0, 1};
    device->SetViewport(&part);
    const D3DRECT rects[2] = {{0, 0, 40, 30}, {30, 20, 96, 80}};
    ASSERT_EQ(D3D_OK, device->Clear(2, rects, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0080FF, 0.5f, 0));
    Quad(device, 20, 10, 60, 50, 0xFF00FF00);
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    const RECT scissor = {50, 30, 75, 64};
    device->SetScissorRect(&scissor);
    ASSERT_EQ(D3D_OK, device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0));
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    device->SetViewport(&whole);
    Quad(device, 0, 60, 96, 80, 0xFF800080);
    // The larger depth surface, cleared in the viewport (the target's size at most).
    device->SetDepthStencilSurface(large);
    ASSERT_EQ(D3D_OK, device->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 0.75f, 5));
    Quad(device, 8, 8, 24, 24, 0xFF123456);
    device->SetDepthStencilSurface(own);
  });
  UINT pitch = 0;
  const BYTE* bits = pt::SurfaceBits(large, &pitch);
  DWORD inside = 0, corner = 0;
  std::memcpy(&inside, bits + 79 * pitch + 95 * 4, 4);
  std::memcpy(&corner, bits + 99 * pitch + 127 * 4, 4);
  EXPECT_EQ(0xBFFFFF05u, inside);  // depth 0.75 above stencil 5
  EXPECT_EQ(0u, corner);  // a new surface reads zeros
  large->Release();
  own->Release();
}

TEST_F(Pictures, StretchRectIsTheSameOnEveryThreadCount) {
  // Large enough for the threads, with row counts no band count divides: a shaded picture
  // stretched with linear filtering over most of the target, then a point copy of part of
  // a plain surface over a band of it.
  ASSERT_NO_FATAL_FAILURE(Use(512, 383));
  IDirect3DSurface9* source = nullptr;
  IDirect3DSurface9* plain = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateRenderTarget(203, 151, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &source,
                                               nullptr));
  ASSERT_EQ(D3D_OK, device->CreateOffscreenPlainSurface(512, 383, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &plain, nullptr));
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  DrawOnEveryThreadCount([&] {
    device->SetRenderTarget(0, source);
    const TVertex shade[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFF0000, 0, 0}, {202.5f, -0.5f, 0, 1, 0xFF00FF00, 0, 0},
                              {-0.5f, 150.5f, 0, 1, 0xFF0000FF, 0, 0}, {202.5f, 150.5f, 0, 1, 0x80FFFFFF, 0, 0}};
    ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, shade, sizeof(TVertex)));
    device->SetRenderTarget(0, backBuffer);
    ASSERT_EQ(D3D_OK, device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 0.25f, 0));
    const RECT stripe = {0, 120, 512, 240};
    ASSERT_EQ(D3D_OK, device->ColorFill(plain, nullptr, 0xFFA0B0C0));
    ASSERT_EQ(D3D_OK, device->ColorFill(plain, &stripe, 0xFF605040));
    const RECT into = {1, 0, 511, 383};
    ASSERT_EQ(D3D_OK, device->StretchRect(source, nullptr, backBuffer, &into, D3DTEXF_LINEAR));
    const RECT part = {0, 100, 512, 299};
    ASSERT_EQ(D3D_OK, device->StretchRect(plain, &part, backBuffer, &part, D3DTEXF_POINT));
  });
  plain->Release();
  source->Release();
}

}  // namespace
