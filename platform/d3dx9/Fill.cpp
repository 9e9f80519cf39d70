// Procedural fill: the callback runs once per texel of every level (and face); the results
// are rounded to A8R8G8B8 and written in the texture's format. The texture must lock (not a
// non-dynamic default-pool texture), as in Direct3D 9.
#include <d3dx9tex.h>

#include <vector>

#include "platform/d3d9/Formats.h"
#include "platform/d3dx9/TextureLoad.h"

namespace {

D3DCOLOR Pack(const D3DXVECTOR4& v) { return platform::d3d9::D3DCOLORFromColor({v.x, v.y, v.z, v.w}); }

// Locking first keeps the Direct3D 9 rule that only lockable textures can be filled.
template <class Lock, class Unlock>
HRESULT Probe(Lock lock, Unlock unlock) {
  // The lock only tests whether the level is lockable. It is released at once and its pointer is
  // never used, because WriteLevel later writes to the surface directly.
  D3DLOCKED_RECT lr;
  HRESULT hr = lock(&lr);
  if (FAILED(hr)) return hr;
  unlock();
  return D3D_OK;
}

}  // namespace

HRESULT WINAPI D3DXFillTexture(IDirect3DTexture9* pTexture, LPD3DXFILL2D pFunction, LPVOID pData) {
  if (!pTexture || !pFunction) return D3DERR_INVALIDCALL;
  for (UINT l = 0; l < pTexture->GetLevelCount(); ++l) {
    D3DSURFACE_DESC d;
    HRESULT hr = pTexture->GetLevelDesc(l, &d);
    if (FAILED(hr)) return hr;
    hr = Probe([&](D3DLOCKED_RECT* lr) { return pTexture->LockRect(l, lr, nullptr, 0); },
               [&] { pTexture->UnlockRect(l); });
    if (FAILED(hr)) return hr;
    // The callback fills a whole level here before the texture is touched. A failure at a later
    // level leaves the earlier ones already filled.
    std::vector<D3DCOLOR> texels(size_t(d.Width) * d.Height);
    D3DXVECTOR2 size = {1.0f / d.Width, 1.0f / d.Height};
    for (UINT y = 0; y < d.Height; ++y)
      for (UINT x = 0; x < d.Width; ++x) {
        // The callback gets texel centres, not corners: in a level 4 wide, x = 0 gives 0.125 and x
        // = 3 gives 0.875.
        D3DXVECTOR2 c = {(x + 0.5f) / d.Width, (y + 0.5f) / d.Height};
        // Zeroed for each texel, so components the callback leaves unset come out as 0, not as the
        // previous texel's.
        D3DXVECTOR4 out = {0, 0, 0, 0};
        pFunction(&out, &c, &size, pData);
        texels[size_t(y) * d.Width + x] = Pack(out);
      }
    if (!platform::d3dx9::WriteLevel(pTexture, 0, l, texels, d.Width, d.Height)) return D3DERR_INVALIDCALL;
  }
  return D3D_OK;
}

HRESULT WINAPI D3DXFillCubeTexture(IDirect3DCubeTexture9* pCubeTexture, LPD3DXFILL3D pFunction, LPVOID pData) {
  if (!pCubeTexture || !pFunction) return D3DERR_INVALIDCALL;
  for (UINT l = 0; l < pCubeTexture->GetLevelCount(); ++l) {
    D3DSURFACE_DESC d;
    HRESULT hr = pCubeTexture->GetLevelDesc(l, &d);
    if (FAILED(hr)) return hr;
    const UINT n = d.Width;
    // A face spans -1 to 1 on both axes, so one texel is 2 / n wide.
    D3DXVECTOR3 size = {2.0f / n, 2.0f / n, 0.0f};
    for (UINT f = 0; f < 6; ++f) {
      hr = Probe([&](D3DLOCKED_RECT* lr) { return pCubeTexture->LockRect(D3DCUBEMAP_FACES(f), l, lr, nullptr, 0); },
                 [&] { pCubeTexture->UnlockRect(D3DCUBEMAP_FACES(f), l); });
      if (FAILED(hr)) return hr;
      std::vector<D3DCOLOR> texels(size_t(n) * n);
      for (UINT y = 0; y < n; ++y)
        for (UINT x = 0; x < n; ++x) {
          // Texel centres mapped to -1..1: with n = 2, x = 0 gives -0.5 and x = 1 gives 0.5.
          float s = 2.0f * (x + 0.5f) / n - 1.0f, t = 2.0f * (y + 0.5f) / n - 1.0f;
          D3DXVECTOR3 dir;
          // The face order is +X, -X, +Y, -Y, +Z, -Z. The vector is not normalised: its major axis
          // is exactly 1 or -1. On the four side faces t is negated because rows run downwards
          // while Y points up.
          switch (f) {
            case 0: dir = {1.0f, -t, -s}; break;
            case 1: dir = {-1.0f, -t, s}; break;
            case 2: dir = {s, 1.0f, t}; break;
            case 3: dir = {s, -1.0f, -t}; break;
            case 4: dir = {s, -t, 1.0f}; break;
            default: dir = {-s, -t, -1.0f}; break;
          }
          D3DXVECTOR4 out = {0, 0, 0, 0};
          pFunction(&out, &dir, &size, pData);
          texels[size_t(y) * n + x] = Pack(out);
        }
      if (!platform::d3dx9::WriteLevel(pCubeTexture, f, l, texels, n, n)) return D3DERR_INVALIDCALL;
    }
  }
  return D3D_OK;
}
