/*
 * Instantiates the kernel text of PixelDirectKernel.inc twice, once over four-lane and once over
 * eight-lane vectors, and tabulates the resulting function pointers by depth, blend and sampling
 * kind. ChooseDirectRoutines indexes that table once for a draw; the triangle routine comes in
 * either width, the line quad only in four lanes. DirectWideLanes decides which width a caller may
 * ask for. Without SSE2 the same three functions exist as stubs.
 */
#include "platform/d3d9/PixelDirect.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/common/Hooks.h"
#include "platform/d3d9/Comparison.h"
#include "platform/d3d9/Lanes.h"
#include "platform/d3d9/PixelProcessor.h"

namespace platform {
namespace d3d9 {

#if MV_D3D9_SSE2

namespace {

namespace sse2 {
using namespace lanes4;
#include "platform/d3d9/PixelDirectKernel.inc"

// A line's quad (lines are drawn a pixel at a time, on the calling thread).
template <int kDepth, int kBlend, int kSample>
void ShadeQuad(const DrawState& d, const PixelQuad& q, unsigned mask) {
  LaneInputs in;
  for (int c = 0; c < 4; ++c) in.color[c] = Load(q.lanes[kVaryColor0 + c]);
  in.u = Load(q.lanes[kVaryTex0]);
  in.v = Load(q.lanes[kVaryTex0 + 1]);
  in.z = Load(q.z);
  SampleCache cache;
  // Flat sampling has its cache filled here, before ShadeLanes reads it; the other kinds pass it
  // as constructed.
  if (kSample == kDirectFlat) PrepareFlat(d.texture, &cache);
  ShadeLanes<kDepth, kBlend, kSample>(d, q.x, q.y, mask, in, cache);
}
}  // namespace sse2

MV_D3D9_AVX2_BEGIN
namespace avx2 {
using namespace lanes8;
#include "platform/d3d9/PixelDirectKernel.inc"
}  // namespace avx2
MV_D3D9_AVX2_END

using TriangleFn = void (*)(const DrawState&, const TriangleSetup&, const Plane*);
using QuadFn = void (*)(const DrawState&, const PixelQuad&, unsigned);

template <int kDepth, int kBlend, int kSample>
struct Entry {
  static constexpr TriangleFn kNarrow = &sse2::RasterTriangle<kDepth, kBlend, kSample>;
  static constexpr TriangleFn kWide = &avx2::RasterTriangle<kDepth, kBlend, kSample>;
  static constexpr QuadFn kQuad = &sse2::ShadeQuad<kDepth, kBlend, kSample>;
};

struct Routines {
  TriangleFn narrow, wide;
  QuadFn quad;
};

template <int kDepth, int kBlend, int kSample>
constexpr Routines Make() {
  return {Entry<kDepth, kBlend, kSample>::kNarrow, Entry<kDepth, kBlend, kSample>::kWide,
          Entry<kDepth, kBlend, kSample>::kQuad};
}

// The initialisers stand in the order of the enums, since the enum values are the indices:
// kRoutines[kDirectD24][kDirectAdd][kDirectFlat] is Make<1, 2, 1>. A kind added to an enum without
// its entry here would leave null pointers in the table.
template <int kDepth, int kBlend>
constexpr Routines kBySampling[kDirectSamplingKinds] = {Make<kDepth, kBlend, 0>(), Make<kDepth, kBlend, 1>(),
                                                        Make<kDepth, kBlend, 2>()};
template <int kDepth>
constexpr const Routines* kByBlend[kDirectBlendKinds] = {kBySampling<kDepth, 0>, kBySampling<kDepth, 1>,
                                                         kBySampling<kDepth, 2>};
constexpr const Routines* const* kRoutines[kDirectDepthKinds] = {kByBlend<0>, kByBlend<1>, kByBlend<2>};

}  // namespace

bool DirectWideLanes() {
  static const bool hasAvx2 = __builtin_cpu_supports("avx2");
  std::string mode;
  // The injection is looked up at each call, so it can change between draws; it can only narrow
  // the lanes, not claim AVX2.
  if (detail::Lookup("d3d9:simd", &mode) && mode == "sse2") return false;
  return hasAvx2;
}

// The kinds index the table unchecked, so a caller must turn away kDirectBlendKinds first, as
// ChooseDirectPath does.
DirectRoutines ChooseDirectRoutines(DirectDepth depth, DirectBlend blend, DirectSampling sampling, bool wide) {
  const Routines& r = kRoutines[depth][blend][sampling];
  return {wide ? r.wide : r.narrow, r.quad};
}

void DirectSampleQuads(const DirectTexture& texture, bool wide, const float* u, const float* v, float (*rgba)[8]) {
  if (wide) avx2::SampleQuads(texture, u, v, rgba);
  else sse2::SampleQuads(texture, u, v, rgba);
}

#else  // the scalar build has no direct path

bool DirectWideLanes() { return false; }
DirectRoutines ChooseDirectRoutines(DirectDepth, DirectBlend, DirectSampling, bool) { return {nullptr, nullptr}; }
void DirectSampleQuads(const DirectTexture&, bool, const float*, const float*, float (*)[8]) {}

#endif

}  // namespace d3d9
}  // namespace platform
