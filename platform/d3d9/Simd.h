// The software device's choice of vector code. On x86-64 the rasteriser, the pixel
// processor and the sampler use SSE2 (present on every x86-64 processor); a build with
// MV_D3D9_SCALAR defined takes the plain C++ paths instead, which compute the same values
// in the same order, so the pictures are the same byte for byte. CI builds and tests the
// scalar paths once, so they cannot rot.
#pragma once

#if defined(__SSE2__) && !defined(MV_D3D9_SCALAR)
#define MV_D3D9_SSE2 1
#include <emmintrin.h>
#else
#define MV_D3D9_SSE2 0
#endif
