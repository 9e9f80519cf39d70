// The vectors the generated code may use: the level MV_D3D9_VECTORS chooses, at most the
// host's (VectorLevel.h reads the processor's features and the setting).
#include "platform/d3d9/jit/HostVectors.h"

#include "platform/d3d9/jit/VectorLevel.h"

namespace platform {
namespace d3d9 {

const HostVectors& Host() {
  static const HostVectors host = {ChosenVectors().registerLanes, ChosenVectors().highRoundingWords};
  return host;
}

}  // namespace d3d9
}  // namespace platform
