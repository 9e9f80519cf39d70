// A build without the code generator: every vertex takes the interpreter.
#include "platform/d3d9/VertexJit.h"

#if !MV_D3D9_JIT
namespace platform {
namespace d3d9 {

bool VertexJitEnabled() { return false; }

JitVertexRoutine FindVertexRoutine(const CompiledShader&, unsigned) { return nullptr; }

VertexJitStats VertexJitStatistics() { return {}; }

JitFixedVertexRoutine FindFixedVertexRoutine(const FixedVertexState&) { return nullptr; }

}  // namespace d3d9
}  // namespace platform
#endif
