// Vertex processing of the software device: fetches the vertices of a draw from the
// streams (declaration or FVF, any number of streams, user pointers for stream 0), then
// either runs the fixed-function pipeline (world, view and projection transforms;
// lighting with D3DLIGHT9 lights and the material, colour sources and specular; texture
// coordinates by D3DTSS_TEXCOORDINDEX with camera-space texgen and texture matrices;
// point size and scale) or the vs_1_1 shader, compiled (VertexJit.h) once its routine is
// there and through the interpreter before (or when the switch says so). Pre-transformed
// vertices (POSITIONT) pass their screen position through.
//
// Output: one RasterVertex per fetched vertex, with the clip-space position (or the
// screen position for pre-transformed vertices) and the varyings in a fixed layout.
// Elements of unknown types read (0, 0, 0, 1). Never fails once the draw was validated.
// Ownership: reads the device state and the streams for the duration of Process.
#pragma once

#include <vector>

#include "platform/d3d9/DeviceState.h"
#include "platform/d3d9/ShaderInterpreter.h"
#include "platform/d3d9/VertexJit.h"

namespace platform {
namespace d3d9 {

// Varying layout: diffuse, specular, texture coordinates 0..7.
constexpr int kVaryColor0 = 0;
constexpr int kVaryColor1 = 4;
constexpr int kVaryTex0 = 8;
constexpr int kMaxVaryings = 8 + 32;

struct RasterVertex {
  float pos[4];  // clip space (x, y, z, w); screen (x, y, z, rhw) once projected
  float v[kMaxVaryings];
  float pointSize;
};

struct VertexSource {
  const BYTE* data[kMaxStreams] = {};  // first byte of vertex 0 of each stream
  UINT stride[kMaxStreams] = {};
};

class VertexProcessor {
 public:
  // Once per draw. `shader` is the compiled vertex shader or null for fixed function.
  void Setup(const DeviceState& state, const DerivedState& derived, const CompiledShader* shader);
  // Processes vertices [first, first + count) into out[0..count). Several threads may
  // process vertices of one draw at once.
  void Process(const VertexSource& source, INT first, UINT count, RasterVertex* out) const;
  bool Pretransformed() const { return m_pretransformed; }
  // Fixed-function vertices of this draw run the compiled routine.
  bool FixedFunctionCompiled() const { return m_fixedRoutine.code != nullptr; }
  // Texture-coordinate sets the output carries (the highest used + 1).
  int TexSets() const { return m_texSets; }
  // Bit n: coordinate set n has D3DTTFF_PROJECTED (divide by its last component).
  unsigned ProjectedSets() const { return m_projected; }

 private:
  typedef FixedVertexInput Fetched;
  void Fetch(const VertexSource& source, INT index, Fetched* f) const;
  void FixedFunction(const Fetched& f, RasterVertex* out) const;
  void SetupFixedRoutine(const DerivedState& derived);
  void Light(const float* pos, const float* normal, const Fetched& f, float* diffuse, float* specular) const;

  const DeviceState* m_state = nullptr;
  const std::vector<D3DVERTEXELEMENT9>* m_elements = nullptr;
  const CompiledShader* m_shader = nullptr;
  JitRoutine<JitVertexRoutine> m_routine;  // the shader compiled, once it is
  JitRoutine<JitFixedVertexRoutine> m_fixedRoutine;  // fixed function compiled, once it is
  FixedVertexData m_fixedData;
  bool m_pretransformed = false;
  int m_texSets = 0;
  unsigned m_texRead = 0;  // coordinate sets the fixed-function stages read
  unsigned m_projected = 0;
  // Element to v# register for the shader, or -1.
  std::vector<int> m_elementReg;
  float m_wvp[16], m_wv[16], m_normalMatrix[9];
  bool m_lighting = false, m_specular = false, m_localViewer = true, m_normalize = false;
  bool m_colorVertex = true;
  DWORD m_diffuseSource = 1, m_specularSource = 2, m_ambientSource = 0, m_emissiveSource = 0;
  float m_ambient[4];
  struct ActiveLight {
    D3DLIGHT9 light;
    float pos[3], dir[3];  // camera space; dir points from the light
  };
  ActiveLight m_lights[kMaxActiveLights];
  int m_lightCount = 0;
  struct TexSet {
    DWORD index;  // coordinate set read
    DWORD gen;    // D3DTSS_TCI_* mode
    DWORD flags;  // D3DTTFF_*
    float matrix[16];
  };
  TexSet m_tex[kMaxTextureStages];
  bool m_pointScale = false;
  float m_pointSize = 1, m_pointMin = 1, m_pointMax = 64, m_pointA = 1, m_pointB = 0, m_pointC = 0;
  float m_viewportHeight = 1;
  bool m_vertexPSize = false;
};

}  // namespace d3d9
}  // namespace platform
