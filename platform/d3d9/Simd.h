// The software device's choice of vector code. On x86-64 the rasteriser, the pixel
// processor and the sampler use SSE2 (present on every x86-64 processor); a build with
// MV_D3D9_SCALAR defined takes the plain C++ paths instead, which compute the same values
// in the same order, so the pictures are the same byte for byte. CI builds and tests the
// scalar paths once, so they cannot rot.
// Code between MV_D3D9_AVX2_BEGIN and MV_D3D9_AVX2_END is compiled for AVX2 (with GCC and
// with clang) and runs only where the processor has it; it never uses fused multiply-add,
// so its lanes round as the SSE2 ones do.
#pragma once

#if defined(__SSE2__) && !defined(MV_D3D9_SCALAR)
#define MV_D3D9_SSE2 1
#include <emmintrin.h>
#else
#define MV_D3D9_SSE2 0
#endif

#if defined(__clang__)
#define MV_D3D9_AVX2_BEGIN \
  _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define MV_D3D9_AVX2_END _Pragma("clang attribute pop")
#else
// Eight-lane values pass between the inlined helpers only; the warning about their calling
// convention does not apply.
#define MV_D3D9_AVX2_BEGIN                                                                  \
  _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")") _Pragma("GCC diagnostic push") \
      _Pragma("GCC diagnostic ignored \"-Wpsabi\"")
#define MV_D3D9_AVX2_END _Pragma("GCC diagnostic pop") _Pragma("GCC pop_options")
#endif
