// Shared by the effect tests (engine, modifiers and the player's picture exports): the engine
// fixture, tiny 24-bit BMP files, filling and reading render targets, the 28-byte
// screen-space vertices of a buffer and the target a draw went to.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/RenderTarget.h"
#include "engine/core/mvcore.h"
#include "platform/d3d9/Surface.h"
#include "tests/engine/EngineTestSupport.h"

namespace enginetest {

// A bottom-up 24-bit BMP of one colour (0xRRGGBB).
inline std::string Bmp24(int iWidth, int iHeight, uint32_t uColour) {
  const int iRow = (iWidth * 3 + 3) & ~3;
  const uint32_t uPixels = static_cast<uint32_t>(iRow * iHeight);
  std::string CBytes;
  auto Put = [&CBytes](uint32_t u, int iBytes) {
    for (int i = 0; i < iBytes; ++i) CBytes.push_back(static_cast<char>(u >> (8 * i)));
  };
  CBytes += "BM";
  Put(54 + uPixels, 4);
  Put(0, 4);
  Put(54, 4);
  Put(40, 4);
  Put(static_cast<uint32_t>(iWidth), 4);
  Put(static_cast<uint32_t>(iHeight), 4);
  Put(1, 2);
  Put(24, 2);
  Put(0, 4);
  Put(uPixels, 4);
  Put(2835, 4);
  Put(2835, 4);
  Put(0, 4);
  Put(0, 4);
  for (int y = 0; y < iHeight; ++y) {
    for (int x = 0; x < iWidth; ++x) Put(uColour, 3);
    for (int i = iWidth * 3; i < iRow; ++i) CBytes.push_back('\0');
  }
  return CBytes;
}

}  // namespace enginetest

namespace effectstest {

namespace pt = platform::testing;

struct ScreenVertex {
  float x, y, z, rhw;
  D3DCOLOR color;
  float u, v;
};
static_assert(sizeof(ScreenVertex) == 28, "the screen-space vertex is 28 bytes");

inline std::vector<ScreenVertex> Vertices(IDirect3DVertexBuffer9* pBuffer) {
  std::vector<BYTE> CBytes = pt::BufferBytes(pBuffer);
  std::vector<ScreenVertex> CVertices(CBytes.size() / sizeof(ScreenVertex));
  if (!CVertices.empty()) std::memcpy(CVertices.data(), CBytes.data(), CVertices.size() * sizeof(ScreenVertex));
  return CVertices;
}

inline std::vector<WORD> Indices(IDirect3DIndexBuffer9* pBuffer) {
  std::vector<BYTE> CBytes = pt::BufferBytes(pBuffer);
  std::vector<WORD> CIndices(CBytes.size() / 2);
  if (!CIndices.empty()) std::memcpy(CIndices.data(), CBytes.data(), CIndices.size() * 2);
  return CIndices;
}

// The colour surface of a target's slot (a reference the caller does not release), or null.
inline IDirect3DSurface9* Surface(vantor::RenderTarget& CTarget) {
  vantor::Core* pCore = vantor::Core::GetInstance();
  if (CTarget.GetSlot() < 1 || !pCore->GetTarget(CTarget.GetSlot())) return nullptr;
  IDirect3DSurface9* pSurface = nullptr;
  if (FAILED(pCore->GetTarget(CTarget.GetSlot())->m_pTexture->GetSurfaceLevel(0, &pSurface))) return nullptr;
  pSurface->Release();  // the texture keeps it
  return pSurface;
}

inline IDirect3DSurface9* BackBuffer() { return vantor::Core::GetInstance()->GetTarget(0)->m_pColorSurface; }

// The colour surface a recorded draw wrote to.
inline IDirect3DSurface9* DrawTarget(const platform::d3d9::DrawRecord& CDraw) {
  return static_cast<IDirect3DSurface9*>(CDraw.state->renderTargets[0]);
}

// The engine fixture: the process Core reset and a new device, whose creation leaves every
// cached state unknown (nothing stale is sent, every later value is).
class EffectsFixture : public enginetest::EngineFixture {
 protected:
  // One frame: the effect's Render inside a scene on the back buffer; the draws it made.
  template <class T>
  std::vector<platform::d3d9::DrawRecord> Frame(T& C) {
    Core()->MVBeginRender(false);
    pt::ClearD3D9Records(Device());
    C.Render(0.0f);
    vantor::RenderTarget::BindBackBuffer(false);
    Core()->MVEndRender(false);
    return pt::Draws(Device());
  }
};

// Every pixel of the target, or of columns x0 <= x < x1 only, set to one colour.
inline void Fill(vantor::RenderTarget& CTarget, D3DCOLOR Colour, int x0 = 0, int x1 = -1) {
  IDirect3DSurface9* pSurface = Surface(CTarget);
  ASSERT_NE(nullptr, pSurface);
  if (x1 < 0) x1 = CTarget.GetWidth();
  for (int y = 0; y < CTarget.GetHeight(); ++y)
    for (int x = x0; x < x1; ++x) pt::WritePixel(pSurface, static_cast<UINT>(x), static_cast<UINT>(y), Colour);
}

inline pt::Image Read(vantor::RenderTarget& CTarget) { return pt::ReadSurface(Surface(CTarget)); }

// One channel (shift 16 red, 8 green, 0 blue, 24 alpha).
inline int Channel(D3DCOLOR Colour, int iShift) { return static_cast<int>((Colour >> iShift) & 0xFF); }

}  // namespace effectstest
