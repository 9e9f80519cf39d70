// A build without the code generator: every draw takes the interpreter.
#include "platform/d3d9/PixelJit.h"

#if !MV_D3D9_JIT
namespace platform {
namespace d3d9 {

bool PixelJitEnabled() { return false; }

JitPixelEntry FindPixelRoutines(const CompiledShader&, const SamplerSet&, const ShaderPixelParams&, const JitOutput&,
                                JitSpans, JitTexture*) {
  return {};
}

JitPixelEntry FindFixedRoutines(const JitStage*, int, bool, const SamplerSet&, const JitOutput&, JitSpans,
                                JitTexture*) {
  return {};
}

void PixelJitWait() {}

PixelJitStats PixelJitStatistics() { return {}; }

JitCacheStats JitCacheHeld() { return {}; }

}  // namespace d3d9
}  // namespace platform
#endif
