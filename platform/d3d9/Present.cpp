// Output: Present, Clear, ColorFill, StretchRect and GetRenderTargetData, the calls that
// touch pixels without a rasteriser. A large StretchRect runs in bands of rows on the draw
// threads (DrawQueue::RowBands): it decodes, filters and encodes every pixel. A Clear and
// a GetRenderTargetData go into the draws' queue (DrawQueue::Fill): the draw threads clear
// or copy tile by tile, each tile after the draws before it, while the caller goes on.
// Present waits for the queue only when it reads the pixels. ColorFill and plain copies
// stay on the calling thread, which alone writes about as fast as memory takes it
// (measured: a 640x480 fill of colour and depth 57 us on one thread, 89 us on eight).
#include "platform/d3d9/Present.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>

#include "platform/d3d9/DeviceCalls.h"
#include "platform/d3d9/DrawQueue.h"
#include "platform/d3d9/Surface.h"
#include "platform/win32/WindowPresent.h"

namespace platform {
namespace d3d9 {

namespace {

std::mutex g_hookMutex;
PresentHook g_hook = nullptr;
void* g_hookContext = nullptr;

bool Intersect(RECT* r, const RECT& with) {
  r->left = std::max(r->left, with.left);
  r->top = std::max(r->top, with.top);
  r->right = std::min(r->right, with.right);
  r->bottom = std::min(r->bottom, with.bottom);
  return r->left < r->right && r->top < r->bottom;
}

bool ValidRect(const RECT& r, UINT width, UINT height) {
  return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= LONG(width) &&
         r.bottom <= LONG(height);
}

// Rows of whole 16- or 32-bit values, so a clear runs at the speed of memory instead of a
// call per pixel: the first row is filled, the others copied from it (the library's copy
// is the fastest store loop there is); bits to keep take a loop that vectorises.
template <typename T>
void FillRows(CDirect3DSurface9* s, const RECT& r, T value, T keep) {
  const size_t n = size_t(r.right - r.left);
  const T* first = nullptr;
  for (LONG y = r.top; y < r.bottom; ++y) {
    T* row = reinterpret_cast<T*>(s->RasterRow(static_cast<UINT>(y))) + r.left;
    if (keep != 0) {
      for (size_t x = 0; x < n; ++x) row[x] = T((row[x] & keep) | value);
    } else if (first) {
      std::memcpy(row, first, n * sizeof(T));
    } else {
      std::fill_n(row, n, value);
      first = row;
    }
  }
}

// Fills rectangle r of a colour surface with one encoded pixel.
void FillColor(CDirect3DSurface9* s, const RECT& r, const BYTE* pixel) {
  const unsigned bpp = s->Info().bytes;
  if (bpp == 4 || bpp == 2) {
    uint32_t v32;
    uint16_t v16;
    std::memcpy(&v32, pixel, 4);
    std::memcpy(&v16, pixel, 2);
    if (bpp == 4) FillRows<uint32_t>(s, r, v32, 0);
    else FillRows<uint16_t>(s, r, v16, 0);
    return;
  }
  for (LONG y = r.top; y < r.bottom; ++y) {
    BYTE* row = s->RasterRow(static_cast<UINT>(y)) + size_t(r.left) * bpp;
    for (LONG x = r.left; x < r.right; ++x, row += bpp) std::memcpy(row, pixel, bpp);
  }
}

void FillDepth(CDirect3DSurface9* s, const RECT& r, float z, DWORD stencil, bool depth, bool writeStencil) {
  const unsigned bpp = s->Info().bytes;
  if (bpp == 4 || bpp == 2) {
    // Every depth format keeps the bits it does not write: encoding over all zeros and over
    // all ones tells the written value and the bits that stay.
    BYTE zeros[4] = {0, 0, 0, 0}, ones[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    if (EncodeDepthStencil(s->Format(), z, stencil, depth, writeStencil, zeros) &&
        EncodeDepthStencil(s->Format(), z, stencil, depth, writeStencil, ones)) {
      uint32_t lo, hi;
      std::memcpy(&lo, zeros, 4);
      std::memcpy(&hi, ones, 4);
      if (bpp == 4) FillRows<uint32_t>(s, r, lo, lo ^ hi);
      else FillRows<uint16_t>(s, r, uint16_t(lo), uint16_t(lo ^ hi));
      return;
    }
  }
  for (LONG y = r.top; y < r.bottom; ++y) {
    BYTE* row = s->RasterRow(static_cast<UINT>(y)) + size_t(r.left) * bpp;
    for (LONG x = r.left; x < r.right; ++x, row += bpp)
      EncodeDepthStencil(s->Format(), z, stencil, depth, writeStencil, row);
  }
}

bool IsColorSurface(const CDirect3DSurface9* s) { return !s->Info().depth && !s->Info().compressed; }

// job(band) for bands of the rows of r on the device's draw threads (DrawQueue::RowBands);
// rowBytes is what one row of the job reads and writes.
void InBands(DerivedState& derived, DeviceLink* link, const RECT& r, size_t rowBytes,
             const std::function<void(const RECT&)>& job) {
  const int rows = int(r.bottom - r.top);
  DrawQueueOf(derived, link).RowBands(rows, rowBytes * size_t(rows), [&](int y0, int y1) {
    job(RECT{r.left, r.top + LONG(y0), r.right, r.top + LONG(y1)});
  });
}

}  // namespace

void SetPresentHook(PresentHook hook, void* context) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  g_hook = hook;
  g_hookContext = context;
}

HRESULT CDirect3DDevice9::Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                                  const RGNDATA* pDirtyRegion) {
  // A frame only counted (no window on a display, no hook, no recording) reads no pixels:
  // the draws go on behind it.
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  Log("Present", pSourceRect, pDestRect);
  HRESULT hr;
  if (Fault("Present", &hr)) return hr;
  CDirect3DSurface9* bb = m_backBuffers[0];
  // Rectangles and regions belong to copy swap chains only.
  if ((pSourceRect || pDestRect || pDirtyRegion) && m_creation.present.SwapEffect != D3DSWAPEFFECT_COPY)
    return D3DERR_INVALIDCALL;
  if (pSourceRect && !ValidRect(*pSourceRect, bb->Width(), bb->Height())) return D3DERR_INVALIDCALL;
  if (m_prepare) return D3D_OK;
  ++m_frames;
  if (Recording()) {
    FinishDraws(m_link.get());
    m_lastPresented.width = bb->Width();
    m_lastPresented.height = bb->Height();
    m_lastPresented.format = bb->Format();
    m_lastPresented.pitch = bb->Pitch();
    m_lastPresented.bits.assign(bb->RasterBits(),
                                bb->RasterBits() + size_t(bb->Pitch()) * RowCount(bb->Info(), bb->Height()));
  }
  PresentHook hook;
  void* context;
  {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    hook = g_hook;
    context = g_hookContext;
  }
  const HWND window = hDestWindowOverride ? hDestWindowOverride
                      : m_creation.present.hDeviceWindow ? m_creation.present.hDeviceWindow
                                                          : m_creation.focusWindow;
  if (!hook) {
    // The window layer shows the frame when the window is on a display and only counts it
    // when headless; either way nothing waits.
    if (!window) return D3D_OK;
    const int w = int(bb->Width()), h = int(bb->Height());
    if (!win32::WindowHasDisplay(window)) {
      win32::PresentToWindow(window, bb->RasterBits(), w, h, int(bb->Pitch()));
      return D3D_OK;
    }
    FinishDraws(m_link.get());
    // The back buffer's alpha (or its format) means nothing on screen: opaque A8R8G8B8.
    m_windowFrame.resize(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
      const BYTE* row = bb->RasterRow(UINT(y));
      uint32_t* out = m_windowFrame.data() + size_t(y) * size_t(w);
      if (bb->Format() == D3DFMT_A8R8G8B8 || bb->Format() == D3DFMT_X8R8G8B8) {
        std::memcpy(out, row, size_t(w) * 4);
        for (int x = 0; x < w; ++x) out[x] |= 0xFF000000u;
      } else {
        for (int x = 0; x < w; ++x) {
          Color4 c{0, 0, 0, 1};
          DecodePixel(bb->Format(), row + size_t(x) * bb->Info().bytes, &c);
          out[x] = D3DCOLORFromColor(c) | 0xFF000000u;
        }
      }
    }
    win32::PresentToWindow(window, m_windowFrame.data(), w, h, w * 4);
    return D3D_OK;
  }
  {
    FinishDraws(m_link.get());
    PresentedFrame f;
    f.window = window;
    f.width = bb->Width();
    f.height = bb->Height();
    f.format = bb->Format();
    f.pitch = bb->Pitch();
    f.bits = bb->RasterBits();
    f.sourceRect = pSourceRect;
    f.destRect = pDestRect;
    f.frameNumber = m_frames;
    return hook(context, f);
  }
  return D3D_OK;
}

HRESULT CDirect3DDevice9::Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z,
                                DWORD Stencil) {
  // Runs beside the pending draws (DrawQueue::Fill).
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  Log("Clear", Count, Flags, Color, Z, Stencil);
  HRESULT hr;
  if (Fault("Clear", &hr)) return hr;
  if (Flags == 0 || (Flags & ~DWORD(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))) return D3DERR_INVALIDCALL;
  if (Count && !pRects) return D3DERR_INVALIDCALL;
  if (m_prepare) return D3D_OK;
  CDirect3DSurface9* rt = m_state.renderTargets[0];
  CDirect3DSurface9* ds = m_state.depthStencil;
  const bool clearDepth = (Flags & D3DCLEAR_ZBUFFER) != 0, clearStencil = (Flags & D3DCLEAR_STENCIL) != 0;
  if ((clearDepth || clearStencil) && !ds) return D3DERR_INVALIDCALL;
  if (clearStencil && ds->Info().stencilBits == 0) return D3DERR_INVALIDCALL;
  if (clearDepth && !(Z >= 0.0f && Z <= 1.0f)) return D3DERR_INVALIDCALL;
  if ((Flags & D3DCLEAR_TARGET) && (!rt || !IsColorSurface(rt))) return D3DERR_INVALIDCALL;

  // Direct3D 9 clears the viewport rectangle only (and the scissor rectangle when the
  // scissor test is on), intersected with each given rectangle.
  const D3DVIEWPORT9& vp = m_state.viewport;
  RECT area = {LONG(vp.X), LONG(vp.Y), LONG(vp.X + vp.Width), LONG(vp.Y + vp.Height)};
  if (m_state.renderStates[D3DRS_SCISSORTESTENABLE] && !Intersect(&area, m_state.scissor)) return D3D_OK;
  std::vector<RECT> rects;
  if (Count) {
    for (DWORD i = 0; i < Count; ++i) {
      RECT r = {pRects[i].x1, pRects[i].y1, pRects[i].x2, pRects[i].y2};
      if (Intersect(&r, area)) rects.push_back(r);
    }
  } else if (area.left < area.right && area.top < area.bottom) {
    rects.push_back(area);
  }
  if (rects.empty()) return D3D_OK;
  struct Fill {
    CDirect3DSurface9* rt;
    CDirect3DSurface9* ds;
    bool color, depth, stencil;
    BYTE pixel[16];
    float z;
    DWORD stencilValue;
  } fill = {rt, ds, (Flags & D3DCLEAR_TARGET) != 0, clearDepth, clearStencil, {}, Z, Stencil};
  if (fill.color) EncodePixel(rt->Format(), ColorFromD3DCOLOR(Color), fill.pixel);
  RECT bounds = rects[0];
  for (const RECT& r : rects) {
    bounds.left = std::min(bounds.left, r.left);
    bounds.top = std::min(bounds.top, r.top);
    bounds.right = std::max(bounds.right, r.right);
    bounds.bottom = std::max(bounds.bottom, r.bottom);
  }
  auto job = [fill, rects](const RECT& part) {
    for (RECT r : rects) {
      if (!Intersect(&r, part)) continue;
      if (fill.color) {
        RECT c = r;
        if (Intersect(&c, RECT{0, 0, LONG(fill.rt->Width()), LONG(fill.rt->Height())}))
          FillColor(fill.rt, c, fill.pixel);
      }
      // A depth surface of another size is cleared where it overlaps.
      if ((fill.depth || fill.stencil) && Intersect(&r, RECT{0, 0, LONG(fill.ds->Width()), LONG(fill.ds->Height())}))
        FillDepth(fill.ds, r, fill.z, fill.stencilValue, fill.depth, fill.stencil);
    }
  };
  // The grid is the colour target's, as the draws cut it (the depth surface's without one):
  // the viewport lies inside the target, so the rectangles do too.
  CDirect3DSurface9* grid = rt ? rt : ds;
  DrawQueueOf(m_derived, m_link.get())
      .Fill(rt ? rt->RasterBits() : nullptr, ds ? ds->RasterBits() : nullptr, int(grid->Width()), int(grid->Height()),
            bounds, job);
  return D3D_OK;
}

HRESULT CDirect3DDevice9::ColorFill(IDirect3DSurface9* pSurface, const RECT* pRect, D3DCOLOR color) {
  CallGuard guard(m_link.get());
  Log("ColorFill", pSurface, pRect, color);
  HRESULT hr;
  if (Fault("ColorFill", &hr)) return hr;
  CDirect3DSurface9* s = Own<CDirect3DSurface9>(pSurface);
  if (!s || s->Desc().pool != D3DPOOL_DEFAULT || !IsColorSurface(s) || s->IsLocked()) return D3DERR_INVALIDCALL;
  RECT r = {0, 0, LONG(s->Width()), LONG(s->Height())};
  if (pRect) {
    if (!ValidRect(*pRect, s->Width(), s->Height())) return D3DERR_INVALIDCALL;
    r = *pRect;
  }
  if (m_prepare) return D3D_OK;
  BYTE pixel[16];
  EncodePixel(s->Format(), ColorFromD3DCOLOR(color), pixel);
  FillColor(s, r, pixel);
  return D3D_OK;
}

HRESULT CDirect3DDevice9::StretchRect(IDirect3DSurface9* pSource, const RECT* pSourceRect, IDirect3DSurface9* pDest,
                                      const RECT* pDestRect, D3DTEXTUREFILTERTYPE Filter) {
  CallGuard guard(m_link.get());
  Log("StretchRect", pSource, pSourceRect, pDest, pDestRect, Filter);
  HRESULT hr;
  if (Fault("StretchRect", &hr)) return hr;
  CDirect3DSurface9* src = Own<CDirect3DSurface9>(pSource);
  CDirect3DSurface9* dst = Own<CDirect3DSurface9>(pDest);
  if (!src || !dst || (Filter != D3DTEXF_NONE && Filter != D3DTEXF_POINT && Filter != D3DTEXF_LINEAR))
    return D3DERR_INVALIDCALL;
  // Direct3D 9: both surfaces in the default pool; the destination a render target or an
  // offscreen plain surface; neither locked.
  if (src->Desc().pool != D3DPOOL_DEFAULT || dst->Desc().pool != D3DPOOL_DEFAULT || src->IsLocked() ||
      dst->IsLocked() || (dst->Container() && !dst->IsRenderTarget()))
    return D3DERR_INVALIDCALL;
  RECT sr = {0, 0, LONG(src->Width()), LONG(src->Height())};
  RECT dr = {0, 0, LONG(dst->Width()), LONG(dst->Height())};
  if (pSourceRect) {
    if (!ValidRect(*pSourceRect, src->Width(), src->Height())) return D3DERR_INVALIDCALL;
    sr = *pSourceRect;
  }
  if (pDestRect) {
    if (!ValidRect(*pDestRect, dst->Width(), dst->Height())) return D3DERR_INVALIDCALL;
    dr = *pDestRect;
  }
  if (m_prepare) return D3D_OK;
  const bool depth = src->Info().depth || dst->Info().depth;
  if (depth) {
    // Depth-stencil copies: whole surfaces of one size and format, no stretching.
    if (pSourceRect || pDestRect || src->Format() != dst->Format() || src->Width() != dst->Width() ||
        src->Height() != dst->Height() || m_inScene)
      return D3DERR_INVALIDCALL;
    std::memcpy(dst->RasterBits(), src->RasterBits(), size_t(src->Pitch()) * src->Height());
    return D3D_OK;
  }
  if (!IsColorSurface(src) || !IsColorSurface(dst)) return D3DERR_INVALIDCALL;
  RECT overlap = sr;
  if (src == dst && Intersect(&overlap, dr)) return D3DERR_INVALIDCALL;

  const LONG sw = sr.right - sr.left, sh = sr.bottom - sr.top;
  const LONG dw = dr.right - dr.left, dh = dr.bottom - dr.top;
  const unsigned dbpp = dst->Info().bytes;
  auto argb32 = [](D3DFORMAT f) { return f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8; };
  if (sw == dw && sh == dh && argb32(src->Format()) && argb32(dst->Format())) {
    // Unscaled between 8-bit ARGB formats: every pixel centre lands on its own source pixel
    // whatever the filter, and each channel's decode and encode give its byte back, but an X8
    // format on either side reads or writes alpha 255.
    const DWORD alpha =
        src->Format() == D3DFMT_A8R8G8B8 && dst->Format() == D3DFMT_A8R8G8B8 ? 0 : 0xFF000000u;
    InBands(m_derived, m_link.get(), RECT{0, 0, dw, dh}, size_t(dw) * 8, [&](const RECT& band) {
      for (LONG y = band.top; y < band.bottom; ++y) {
        const BYTE* in = src->RasterRow(UINT(sr.top + y)) + size_t(sr.left) * 4;
        BYTE* out = dst->RasterRow(UINT(dr.top + y)) + size_t(dr.left) * 4;
        if (!alpha) {
          std::memcpy(out, in, size_t(dw) * 4);
          continue;
        }
        for (LONG x = 0; x < dw; ++x) {
          DWORD v;
          std::memcpy(&v, in + size_t(x) * 4, 4);
          v |= alpha;
          std::memcpy(out + size_t(x) * 4, &v, 4);
        }
      }
    });
    return D3D_OK;
  }
  const bool linear = Filter == D3DTEXF_LINEAR && (sw != dw || sh != dh);
  // Pixel centres map onto each other: destination centre x + 0.5 lands on the source at
  // (x + 0.5) * sw / dw; point sampling takes the pixel under it, linear filtering weighs
  // the four around it, clamped to the source rectangle.
  // An 8-bit ARGB source decodes through a table of the channel values DecodePixel gives
  // (the same floats, without a division per channel).
  const bool argbSource = argb32(src->Format());
  const bool opaqueSource = src->Format() == D3DFMT_X8R8G8B8;
  float unorm8[256];
  if (argbSource)
    for (DWORD i = 0; i < 256; ++i) unorm8[i] = ColorFromD3DCOLOR(i).b;
  auto fetch = [&](LONG x, LONG y) {
    x = std::min(std::max(x, sr.left), sr.right - 1);
    y = std::min(std::max(y, sr.top), sr.bottom - 1);
    Color4 c;
    const BYTE* at = src->RasterRow(UINT(y)) + size_t(x) * src->Info().bytes;
    if (argbSource) {
      DWORD v;
      std::memcpy(&v, at, 4);
      return Color4{unorm8[(v >> 16) & 0xFF], unorm8[(v >> 8) & 0xFF], unorm8[v & 0xFF],
                    opaqueSource ? 1.0f : unorm8[v >> 24]};
    }
    DecodePixel(src->Format(), at, &c);
    return c;
  };
  // Bands of destination rows, each with a row of colours of its own.
  InBands(m_derived, m_link.get(), RECT{0, 0, dw, dh}, size_t(dw) * (dbpp + src->Info().bytes * (linear ? 4 : 1)),
          [&](const RECT& band) {
    std::vector<Color4> row(static_cast<size_t>(dw));
    for (LONG y = band.top; y < band.bottom; ++y) {
      const float fy = (float(y) + 0.5f) * float(sh) / float(dh);
      for (LONG x = 0; x < dw; ++x) {
        const float fx = (float(x) + 0.5f) * float(sw) / float(dw);
        if (!linear) {
          row[size_t(x)] = fetch(sr.left + LONG(fx), sr.top + LONG(fy));
          continue;
        }
        const float u = fx - 0.5f, v = fy - 0.5f;
        const float u0 = std::floor(u), v0 = std::floor(v);
        const float a = u - u0, b = v - v0;
        const LONG x0 = sr.left + LONG(u0), y0 = sr.top + LONG(v0);
        const Color4 c00 = fetch(x0, y0), c10 = fetch(x0 + 1, y0), c01 = fetch(x0, y0 + 1), c11 = fetch(x0 + 1, y0 + 1);
        auto mix = [&](float p00, float p10, float p01, float p11) {
          return (p00 * (1 - a) + p10 * a) * (1 - b) + (p01 * (1 - a) + p11 * a) * b;
        };
        row[size_t(x)] = Color4{mix(c00.r, c10.r, c01.r, c11.r), mix(c00.g, c10.g, c01.g, c11.g),
                                mix(c00.b, c10.b, c01.b, c11.b), mix(c00.a, c10.a, c01.a, c11.a)};
      }
      BYTE* out = dst->RasterRow(UINT(dr.top + y)) + size_t(dr.left) * dbpp;
      for (LONG x = 0; x < dw; ++x, out += dbpp) EncodePixel(dst->Format(), row[size_t(x)], out);
    }
          });
  return D3D_OK;
}

HRESULT CDirect3DDevice9::GetRenderTargetData(IDirect3DSurface9* pRenderTarget, IDirect3DSurface9* pDestSurface) {
  // Queued behind the draws like a Clear (DrawQueue::Fill): each tile is copied once the
  // draws before it are written there. The destination's read-only lock waits for the copy.
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  Log("GetRenderTargetData", pRenderTarget, pDestSurface);
  HRESULT hr;
  if (Fault("GetRenderTargetData", &hr)) return hr;
  CDirect3DSurface9* src = Own<CDirect3DSurface9>(pRenderTarget);
  CDirect3DSurface9* dst = Own<CDirect3DSurface9>(pDestSurface);
  // A render target (not multisampled) into a system-memory surface of its size and format.
  if (!src || !dst || !src->IsRenderTarget() || src->Desc().multiSample != D3DMULTISAMPLE_NONE ||
      dst->Desc().pool != D3DPOOL_SYSTEMMEM || src->Format() != dst->Format() || src->Width() != dst->Width() ||
      src->Height() != dst->Height() || dst->IsLocked())
    return D3DERR_INVALIDCALL;
  if (m_prepare) return D3D_OK;
  // The draws' grid is that of the target with the bound depth surface: a copy of the bound
  // target joins their queue, any other surface waits for them first.
  CDirect3DSurface9* ds = m_state.depthStencil;
  const void* depth = src == m_state.renderTargets[0] && ds && ds->Info().depth ? ds->RasterBits() : nullptr;
  const unsigned bpp = src->Info().bytes;
  auto copy = [src, dst, bpp](const RECT& part) {
    const size_t offset = size_t(part.left) * bpp, bytes = size_t(part.right - part.left) * bpp;
    for (LONG y = part.top; y < part.bottom; ++y)
      std::memcpy(dst->RasterRow(UINT(y)) + offset, src->RasterRow(UINT(y)) + offset, bytes);
  };
  const RECT all = {0, 0, LONG(src->Width()), LONG(src->Height())};
  dst->SetPendingCopy(DrawQueueOf(m_derived, m_link.get())
                          .Fill(src->RasterBits(), depth, int(src->Width()), int(src->Height()), all, copy));
  return D3D_OK;
}

}  // namespace d3d9
}  // namespace platform
