// A build without the code generator: every draw takes the interpreter.
#include "platform/d3d9/PixelJit.h"

#if !MV_D3D9_JIT
namespace platform {
namespace d3d9 {

bool PixelJitEnabled() { return false; }

JitPixelRoutine FindPixelRoutine(const CompiledShader&, const SamplerSet&, const ShaderPixelParams&, const JitOutput&,
                                 JitTexture*) {
  return nullptr;
}

JitPixelRoutine FindFixedRoutine(const JitStage*, int, bool, const SamplerSet&, const JitOutput&, JitTexture*) {
  return nullptr;
}

JitSpanRoutine FindPixelSpanRoutine(const CompiledShader&, const SamplerSet&, const ShaderPixelParams&, JitOutput,
                                    JitTexture*) {
  return nullptr;
}

JitSpanRoutine FindFixedSpanRoutine(const JitStage*, int, bool, const SamplerSet&, JitOutput, JitTexture*) {
  return nullptr;
}

void PixelJitWait() {}

PixelJitStats PixelJitStatistics() { return {}; }

JitKeep TakeJitKeep() { return JitKeep(); }

JitCacheStats JitCacheHeld() { return {}; }

}  // namespace d3d9
}  // namespace platform
#endif
