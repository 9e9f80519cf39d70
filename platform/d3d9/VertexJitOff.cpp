// A build without the code generator: every vertex takes the interpreter.
#include "platform/d3d9/VertexJit.h"

#if !MV_D3D9_JIT
namespace platform {
namespace d3d9 {

bool VertexJitEnabled() { return false; }

JitRoutine<JitVertexRoutine> FindVertexRoutine(const CompiledShader&, unsigned) { return {}; }

VertexJitStats VertexJitStatistics() { return {}; }

JitRoutine<JitFixedVertexRoutine> FindFixedVertexRoutine(const FixedVertexState&) { return {}; }

}  // namespace d3d9
}  // namespace platform
#endif
