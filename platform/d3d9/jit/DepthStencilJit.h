// The pixel routines' depth and stencil step (PixelJit.h's JitDepthState), lowered to LLVM
// IR over the four lanes of a 2x2 quad: the stencil test on the reference value and the
// stored value under the read mask, the depth test of the quantised interpolated depth
// against the stored one, the stencil op the outcome picks under the write mask, and the
// depth and stencil writes, for D24S8, D24X8, D16 and D32, exactly as
// PixelProcessor::DepthStencil does them (the same conversions and rounding, a lane written
// only when its depth or stencil changes).
#pragma once

#include <llvm/IR/IRBuilder.h>

#include "platform/d3d9/PixelJit.h"

namespace platform {
namespace d3d9 {

// A comparison of unsigned integer vectors as D3DCMP_* defines it (unknown functions pass):
// the alpha, stencil and depth tests.
llvm::Value* LowerCompare(llvm::IRBuilder<>& b, DWORD func, llvm::Value* x, llvm::Value* y);

// The four elements of `type` of a quad's lanes on two rows (`at`: lane 0's bytes, `pitch`
// bytes on to the next row), or the eight of two quads side by side (lanes 4..7 the right
// quad): loaded where the flags `mask` hold (0 elsewhere), stored where they hold. Two masked
// row accesses, cheaper than a gather or a scatter.
llvm::Value* LoadQuadLanes(llvm::IRBuilder<>& b, llvm::Type* type, llvm::Value* at, llvm::Value* pitch,
                           llvm::Value* mask);
void StoreQuadLanes(llvm::IRBuilder<>& b, llvm::Value* value, llvm::Value* at, llvm::Value* pitch, llvm::Value* mask);

// The step for `state` (its format not kJitNoDepth) on the lanes `lanes` (<4 x i1>) of the
// PixelQuad at `quad` (x, y, ccw), the surface and stencil values read from the JitDrawData
// at `data`; `z` (<4 x float>) the lanes' depths, saturated to 0..1. Returns the lanes of
// `lanes` that passed, and those outside the depth surface (left alone).
llvm::Value* LowerDepthStencil(llvm::IRBuilder<>& b, const JitDepthState& state, llvm::Value* quad,
                               llvm::Value* data, llvm::Value* lanes, llvm::Value* z);

}  // namespace d3d9
}  // namespace platform
