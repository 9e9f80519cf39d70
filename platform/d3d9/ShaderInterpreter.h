// Direct3D 9 shader interpreter: runs vs_1_1, ps_1_1 to ps_1_4 and ps_2_0 programs that
// ShaderBytecode decoded and checked, for the software device's vertex and pixel stages.
//
// Use: CompiledShader::Compile (or CompileTokens) once per shader object, then RunVertices
// per batch of vertices and RunPixels per batch of pixels (a 2x2 quad or a span).
// Compile checks the program with CheckShaderProgram and refuses what fails; it then
// resolves every operand into a compact internal form (register slots, swizzle tables,
// scale and clamp per destination), so a run allocates nothing and never fails.
//
// Handles: every instruction and modifier of the five profiles (see ShaderBytecode.h), def
//   constants (they override the caller's constants of the same index, relative reads
//   included), vs_1_1 `mov a0.x` (floored) with c[a0.x + n] reads, co-issued pairs (both read
//   the registers as they were before the pair), the ps_1_4 phase, the ps 1.x register
//   range (results clamped to [-1, 1] in ps_1_1 to ps_1_3 and [-8, 8] in ps_1_4; constants
//   read clamped to [-1, 1]; texcoord saturated), texkill, depth outputs.
// Refuses beyond the validator: texm3x2*/texm3x3* instructions without their pad rows on
//   the consecutive registers before them, matrix macros whose rows leave the register file.
// ps_1_4: registers keep their values across the phase; texcrd without _dw writes w = 1.
// Numbers: IEEE single precision as the documented instruction definitions give it: rcp
//   and rsq of 0 give +inf, log of 0 gives -FLT_MAX; scalar instructions read the .w of their
//   swizzled source (identical for the replicate swizzles the profiles ask for). Results
//   may be non-finite; consumers converting to integers must handle that. Constant reads
//   outside [0, constantCount) or beyond the profile's register file give (0, 0, 0, 0).
// Registers not written before they are read are 0. Outputs not written are (0, 0, 0, 0);
//   OutputsWritten() tells the device which ones to default itself.
// Texture sampling goes through IShaderSampler (the device's sampler implements it); the
//   interpreter computes coordinates (texldp divides by w, the ps_1_1..1_3 stage projection
//   flag divides tex coordinates by w, _dz/_dw divide in ps_1_4) and passes a kind: the
//   declared sampler type in ps_2_0, kShaderTextureBound (whatever is bound) in ps 1.x.
// Ownership: a CompiledShader owns its internal program; callers own every buffer they pass.
// Threads: a CompiledShader is immutable after Compile; any number of threads may run the
//   same one at once (each run keeps its registers on its own stack). The sampler is called
//   on the running thread.
#pragma once

#include <windef.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/d3d9/ShaderBytecode.h"

namespace platform {
namespace d3d9 {

// The largest batch a run executes in lock-step; bigger batches are split into groups.
const int kShaderMaxLanes = 4;

enum ShaderTextureKind : BYTE {
  kShaderTextureBound = 0,  // ps 1.x: the type of the texture bound to the stage
  kShaderTexture2D = 2,
  kShaderTextureCube = 3,
  kShaderTextureVolume = 4,
};

class IShaderSampler {
 public:
  virtual ~IShaderSampler() = default;
  // Samples texture stage (ps 1.x) or sampler (ps_2_0) `stage` at `count` (1 to 4)
  // coordinates, one per lane, writing one RGBA per lane. `quad` says that the four lanes
  // are a 2x2 quad in the order (x, y), (x + 1, y), (x, y + 1), (x + 1, y + 1), so that
  // derivatives may be taken across them. `lodBias` is null, or one bias per lane (texldb).
  // Coordinates may be non-finite.
  virtual void Sample(int stage, ShaderTextureKind kind, int count, bool quad,
                      const float (*coords)[4], const float* lodBias, float (*rgba)[4]) = 0;
};

struct ShaderVertexInput {
  float v[16][4];  // only the registers the shader reads (InputsRead) need values
};

enum ShaderOutputBits : unsigned {
  kShaderOutPosition = 1u << 0,
  kShaderOutFog = 1u << 1,
  kShaderOutPointSize = 1u << 2,
  kShaderOutColor0 = 1u << 3,  // oD1 is the next bit
  kShaderOutTexCoord0 = 1u << 5,  // oT1..oT7 are the next bits
};

struct ShaderVertexOutput {
  float position[4];
  float color[2][4];
  float texCoord[8][4];
  float fog;
  float pointSize;
};

struct ShaderPixelInput {
  float color[2][4];     // v0, v1
  float texCoord[8][4];  // texture coordinate sets (t# of ps_1_4 and ps_2_0)
  float depth;           // the interpolated depth, passed on unless the shader writes one
};

struct ShaderPixelOutput {
  float color[4][4];  // r0 for ps 1.x (in color[0]); oC0..oC3 for ps_2_0
  float depth;
  bool killed;  // texkill fired; the rest of the output is still computed
};

// Per-draw values the pixel stage takes from the device.
struct ShaderPixelParams {
  const float (*constants)[4] = nullptr;  // c# as set on the device
  unsigned constantCount = 0;
  // D3DTSS_BUMPENVMAT00, 01, 10, 11, LSCALE, LOFFSET per stage (texbem, texbeml, bem).
  float bumpEnv[8][6] = {};
  // Bit n: stage n's D3DTSS_TEXTURETRANSFORMFLAGS has D3DTTFF_PROJECTED (ps_1_1..1_3 tex).
  unsigned projectedStages = 0;
};

// A vs_1_1 input declaration: the stream element of this usage feeds v<reg>.
struct ShaderInputDecl {
  BYTE reg;
  BYTE usage;  // D3DDECLUSAGE_*
  BYTE usageIndex;
};

struct ShaderInterpreterOp;  // the internal form (ShaderInterpreterInternal.h)

class CompiledShader {
 public:
  CompiledShader();
  ~CompiledShader();
  CompiledShader(const CompiledShader&);
  CompiledShader& operator=(const CompiledShader&);

  // Checks and translates `program`. On failure returns false with a reason and leaves the
  // shader empty (runs of an empty shader write zero outputs).
  bool Compile(const ShaderProgram& program, std::string* error);
  // Decodes, checks and translates a token stream (maxTokens as DecodeShaderBytecode).
  bool CompileTokens(const DWORD* tokens, size_t maxTokens, std::string* error);

  bool IsValid() const { return m_profile != 0; }
  bool IsVertexShader() const { return m_profile == kProfileVS11; }
  WORD Profile() const { return m_profile; }
  unsigned InputsRead() const { return m_inputsRead; }         // v# bits
  unsigned OutputsWritten() const { return m_outputsWritten; }  // ShaderOutputBits (vs);
                                                               // bit n = oCn (ps_2_0)
  unsigned SamplersUsed() const { return m_samplersUsed; }      // stage/sampler bits (ps)
  bool WritesDepth() const { return m_writesDepth; }
  bool UsesTexKill() const { return m_usesTexKill; }
  // The translated program, for the code generator (PixelJit.h): the ops in the form
  // ShaderInterpreterInternal.h gives, and the def value of c<index> (null when none).
  const std::vector<ShaderInterpreterOp>& Ops() const { return m_ops; }
  const float* DefValue(unsigned index) const {
    return index < m_defIndex.size() && m_defIndex[index] >= 0 ? m_defs.data() + size_t(m_defIndex[index]) * 4
                                                                : nullptr;
  }
  // vs_1_1: the dcl statements in program order.
  const std::vector<ShaderInputDecl>& InputDecls() const { return m_inputDecls; }

  // Runs `count` vertices. `constants` holds `constantCount` registers (at most 256 read).
  void RunVertices(const ShaderVertexInput* inputs, int count, const float (*constants)[4],
                   unsigned constantCount, ShaderVertexOutput* outputs) const;

  // Runs `count` pixels; with `quad`, each group of four (count a multiple of 4) is a 2x2
  // quad for the sampler. `sampler` may be null only for shaders without texture reads
  // (samples then read (0, 0, 0, 0)).
  void RunPixels(const ShaderPixelInput* inputs, int count, bool quad,
                 const ShaderPixelParams& params, IShaderSampler* sampler,
                 ShaderPixelOutput* outputs) const;

 private:
  void Clear();

  WORD m_profile = 0;
  unsigned m_inputsRead = 0, m_outputsWritten = 0, m_samplersUsed = 0;
  bool m_writesDepth = false, m_usesTexKill = false;
  std::vector<ShaderInterpreterOp> m_ops;
  std::vector<ShaderInputDecl> m_inputDecls;
  std::vector<float> m_defs;           // 4 floats per def'd register, in m_defIndex order
  std::vector<short> m_defIndex;       // per constant register: index into m_defs or -1
};

}  // namespace d3d9
}  // namespace platform
