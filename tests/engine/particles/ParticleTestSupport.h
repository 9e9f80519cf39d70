// Shared by the particle tests: the engine fixture with a begun scene, float bits, and
// readers of the draw records' vertex bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/Matrix.h"
#include "engine/particles/ParticleSystem.h"
#include "tests/engine/EngineTestSupport.h"

namespace particletest {

inline DWORD Bits(float f) {
  DWORD dw;
  std::memcpy(&dw, &f, sizeof(dw));
  return dw;
}

struct PointVertex {
  float x, y, z;
  D3DCOLOR color;
};
static_assert(sizeof(PointVertex) == 16, "point vertex");

struct QuadVertex {
  float x, y, z;
  D3DCOLOR color;
  float u, v;
};
static_assert(sizeof(QuadVertex) == 24, "quad vertex");

// The vertices of stream 0 that a draw read.
template <class T>
std::vector<T> StreamVertices(const platform::d3d9::DrawRecord& CDraw) {
  std::vector<T> CVertices;
  for (const platform::d3d9::DrawRecord::Stream& CStream : CDraw.streams) {
    if (CStream.stream != 0) continue;
    const size_t uCount = CStream.bytes.size() / sizeof(T);
    CVertices.resize(uCount);
    if (uCount) std::memcpy(CVertices.data(), CStream.bytes.data(), uCount * sizeof(T));
  }
  return CVertices;
}

inline std::vector<WORD> Indices(const platform::d3d9::DrawRecord& CDraw) {
  std::vector<WORD> CIndices(CDraw.indices.size() / sizeof(WORD));
  if (!CIndices.empty()) std::memcpy(CIndices.data(), CDraw.indices.data(), CIndices.size() * sizeof(WORD));
  return CIndices;
}

inline DWORD RecordedState(const platform::d3d9::DrawRecord& CDraw, DWORD dwState) {
  return CDraw.state->renderStates[dwState];
}

// The engine fixture inside a begun scene, with identity view and projection (a point at
// (0, 0, z) lands in the middle of the 16x12 back buffer, z away from the eye).
class ParticleFixture : public enginetest::EngineFixture {
 protected:
  void SetUp() override {
    enginetest::EngineFixture::SetUp();
    Core()->MVSetViewTransform(vantor::IdentityMatrix);
    Core()->MVSetProjectionTransform(vantor::IdentityMatrix);
    Core()->MVBeginRender(true);
    platform::testing::ClearD3D9Records(Device());
  }
  void TearDown() override {
    if (Core()->IsInScene()) Core()->MVEndRender(false);
    enginetest::EngineFixture::TearDown();
  }
};

}  // namespace particletest
