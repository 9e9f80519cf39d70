// The pixel code generator's one class, shared by the files that lower its stages, as
// PixelJit.h describes the routines it builds: PixelShaderJit.cpp (the routine's entry, the
// span loop, the shader's ops, registers and constants, the depth and stencil step, the
// routine cache), PixelStagesJit.cpp (the fixed-function texture stages), PixelBlendJit.cpp
// (the alpha test, blending, the write mask and the target write) and PixelSampleJit.cpp
// (texture reads). One class, because every stage writes into the same routine: the
// builder, the registers, the lanes' pixels and the routine's arguments are one state.
// Not for use outside those files.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "platform/d3d9/PixelJit.h"
#include "platform/d3d9/jit/PixelSampleJit.h"
#include "platform/d3d9/jit/ShaderLowering.h"

namespace platform {
namespace d3d9 {

// Lanes of a routine's vectors at most (a span routine's eight quads).
constexpr unsigned kMaxLanes = 32;

// The draw's state a routine is compiled for, beside the program.
struct DrawKey {
  unsigned constantCount = 0;  // caller constants c0.. read; the rest read 0
  unsigned projected = 0;      // ShaderPixelParams::projectedStages
  StageKey stages[kPixelSamplers];
  JitOutput output;
  unsigned lanes = 4;  // a span routine's: 4, 8, 16 or 32 (one to eight quads a step)
  bool split = false;      // a span routine of whole steps and a narrow one for the rest
  bool plainLerp = false;  // bilinear filters without the rounding high multiply (PlainLerp)
  // Without a shader: the fixed-function stages.
  int fixedStages = 0;
  JitStage fixed[kMaxTextureStages] = {};
  bool specularAdd = false;
};

// The routine cache's key: everything of `shader` and `draw` that changes a routine's code.
std::string RoutineKey(const CompiledShader& shader, const DrawKey& draw);

class PixelGenerator : ShaderLowering {
 public:
  // `wholeSteps`: a span routine called only on runs of whole steps (BuildSplitSpan's wide one).
  PixelGenerator(llvm::LLVMContext& ctx, llvm::Module& module, const CompiledShader& shader, const DrawKey& draw,
                 bool wholeSteps = false)
      : ShaderLowering(ctx, draw.output.span ? draw.lanes : 4),
        m_wholeSteps(wholeSteps),
        m_module(module),
        m_shader(shader),
        m_draw(draw),
        m_stages(draw.stages),
        m_output(draw.output),
        m_constantCount(draw.constantCount),
        m_projected(draw.projected) {}

  // Builds the routine `name`; false when the program holds something not compiled.
  bool Build(const std::string& name);

 private:
  // The routine: its entry, the span loop, the program, registers and constants, depth and
  // stencil (PixelShaderJit.cpp).
  Vec4 Colours();
  llvm::Value* Keep(llvm::Value* lanes, const Vec4& color);
  void BuildSpan(const std::string& name);
  // Where lane l sits in its quad's (and, for 8 lanes, its pair of quads') pixels.
  static int LaneDx(int l) { return (l & 1) + 2 * (l >> 2); }
  static int LaneDy(int l) { return (l >> 1) & 1; }
  llvm::Constant* LaneInts(int (*f)(int));
  llvm::Constant* LaneFloats(int (*f)(int));
  llvm::FixedVectorType* Flags() { return llvm::FixedVectorType::get(m_b.getInt1Ty(), m_lanes); }
  // Plane `index` of the span's triangle, each value splat across the lanes.
  struct Plane3 {
    llvm::Value *base, *gx, *gy;
  };
  Plane3 PlaneAt(llvm::Value* index);
  Plane3 PlaneAt(int index) { return PlaneAt(m_b.getInt32(uint32_t(index))); }
  // (base + gx * fx) + gy * fy at the quad's lanes.
  llvm::Value* Interpolate(const Plane3& p) { return Add(Add(p.base, Mul(p.gx, m_lx)), Mul(p.gy, m_ly)); }
  llvm::Value* SpanVarying(int varying);
  Vec4 Program();
  bool Supported(const ShaderInterpreterOp& op) const;
  llvm::Value* Input(int slot, int comp) override;
  llvm::Value* LoadLanes(int varying);
  Vec4 Constant(long index) override;
  llvm::Constant* Lanes();
  llvm::Value* DepthStencil(llvm::Value* lanes, llvm::Value* z);
  llvm::Value* BytePtrAs(llvm::Value* base, long long offset);
  llvm::Value* Sat4(llvm::Value* v);
  llvm::Value* SpanDepth();
  llvm::Value* LoadZ();
  llvm::Value* Bump(int stage, int k) override;
  void Texture(const ShaderInterpreterOp& op) override;
  llvm::Value* Alloca(llvm::Type* type);
  llvm::Value* Concat(std::vector<llvm::Value*> parts);

  // The fixed-function texture stages, as PixelProcessor's general path runs them
  // (PixelStagesJit.cpp).
  struct StageIn {
    Vec4 diffuse, specular, current, temp, texture, tfactor, constant;
  };
  Vec4 StageArg(DWORD arg, const StageIn& in, bool alpha);
  llvm::Value* StageOp(DWORD op, const Vec4& a0, const Vec4& a1, const Vec4& a2, const StageIn& in, int c);
  Vec4 Lanes4(int varying);
  Vec4 DataColor(long long offset);
  Vec4 FixedStages();

  // The alpha test, blending, the write mask and the target write (PixelBlendJit.cpp).
  llvm::Value* TargetRow(llvm::Value** pitch);
  void PrefetchTarget();
  // Whether the output reads the target's pixels (blending, a write mask).
  bool ReadsTarget() const { return m_output.blend || m_output.writeMask != 0xF; }
  // A colour channel in 0..1 to its byte, rounded.
  llvm::Value* ToByte(llvm::Value* x) { return m_b.CreateFPToSI(Add(Mul(Sat(x), Splat(255.0f)), Splat(0.5f)), m_vi); }
  llvm::Value* Factor(const BlendFactorForm& f, int c, const Vec4& s, const Vec4& d, const Vec4& k);
  llvm::Value* BlendChannel(const BlendForm& f, int c, const Vec4& s, const Vec4& d, const Vec4& k);
  llvm::Value* Write(llvm::Value* keep, const Vec4& color);

  // Texture reads (PixelSampleJit.cpp).
  Vec4 Sample(int stage, const Vec4& coords, llvm::Value* bias);
  bool Deferred(int stage) const;
  Vec4 Defer(int stage, const Vec4& coords);
  std::unordered_set<llvm::Value*> UsesOfPending();
  void ReadPending();
  Vec4 SampleCall(int stage, const Vec4& coords, llvm::Value* bias);
  llvm::Value* Tame(llvm::Value* x);
  llvm::Value* FloorTamed(llvm::Value* x, llvm::Value** asInt = nullptr);
  llvm::Value* TexelAddress(llvm::Value* x, llvm::Value* last, DWORD mode, bool pow2, llvm::Value** valid);
  // One level of a texture per lane, as the routine reads it.
  struct LaneLevels {
    llvm::Value* bits[kMaxLanes];
    llvm::Value *width, *height, *lastX, *lastY, *pitch;  // vectors
    llvm::Value* rowPitch = nullptr;  // one level for every lane: its pitch (i64)

  };
  LaneLevels Levels(int stage, llvm::Value* index);
  llvm::Value* RawTexels(int stage, const LaneLevels& lv, llvm::Value* x, llvm::Value* y, llvm::Value** valid);
  llvm::Value* Words(int stage, llvm::Value* packed, llvm::Value* valid);
  void TexelPair(int stage, const LaneLevels& lv, llvm::Value* x0, llvm::Value* y, llvm::Value** left,
                 llvm::Value** right);
  void ReadPairs(const LaneLevels& lv, llvm::Value* offset, llvm::Value* pitch, llvm::Value** low, llvm::Value** high);
  bool RowReadsServe() const;
  unsigned RowTexels() const;
  std::vector<int> RowFirstLanes() const;
  void RowReads(const LaneLevels& lv, llvm::Value* offset, llvm::Value* step, llvm::Value* pitch, llvm::Value** low,
                llvm::Value** high);
  Vec4 Unit(const Vec4& v);
  Vec4 Unpack(int stage, llvm::Value* packed, llvm::Value* valid);
  void FixedPosition(llvm::Value* c, llvm::Value* size, llvm::Value** whole, llvm::Value** weight);
  llvm::Value* LerpPairs(llvm::Value* a, llvm::Value* b, llvm::Value* w);
  llvm::Value* LerpWeight(llvm::Value* w);
  unsigned HighRoundingChunk() const;
  llvm::Value* Halves(llvm::Value* words);
  template <class True, class False>
  std::vector<llvm::Value*> Either(llvm::Value* cond, const char* trueName, True whenTrue, const char* falseName,
                                   False whenFalse);
  // A read of one level (SampleLevel's), its work in phases (LevelReads): the lanes filtered
  // by point (`pointLanes`) and linearly (`linearLanes`; both: `linear` flags the second).
  struct LevelRead {
    int stage;
    LaneLevels lv;
    Vec4 coords;
    bool pointLanes, linearLanes;
    llvm::Value* linear;
    llvm::Value *pu = nullptr, *pv = nullptr, *packed = nullptr, *valid = nullptr;  // the point texel
    // The first of the four linear texels, the next's weights (in both halves of a word), the four.
    llvm::Value *x0 = nullptr, *y0 = nullptr, *wx = nullptr, *wy = nullptr, *t[4] = {};
  };
  void TexelQuadsOrPairs(const std::vector<LevelRead*>& reads);
  Vec4 Bilinear(const LevelRead& r);
  std::vector<Vec4> LevelReads(std::vector<LevelRead>& reads);
  LevelRead ReadOf(int stage, llvm::Value* level, const Vec4& coords, bool pointLanes, bool linearLanes,
                   llvm::Value* linear);
  LevelRead BaseRead(int stage, const Vec4& coords);
  Vec4 SampleLevel(int stage, llvm::Value* level, const Vec4& coords, bool pointLanes, bool linearLanes,
                   llvm::Value* linear);
  const LaneLevels& BaseLevels(int stage);
  llvm::Value* Log2(llvm::Value* x);
  template <class Reads>
  std::vector<Vec4> ByLevels(const std::vector<llvm::Value*>& levels, Reads sample);
  Vec4 SampleInline(int stage, const Vec4& coords, llvm::Value* bias);

  bool m_wholeSteps;
  llvm::Module& m_module;
  const CompiledShader& m_shader;
  const DrawKey& m_draw;
  const StageKey* m_stages;
  const JitOutput& m_output;
  unsigned m_constantCount = 0, m_projected = 0;
  bool m_ps13 = false, m_ps20 = false;
  llvm::Function* m_fn = nullptr;
  llvm::Value *m_quad = nullptr, *m_params = nullptr, *m_samplers = nullptr, *m_textures = nullptr;
  llvm::Value* m_target = nullptr;
  llvm::Value* m_constants = nullptr;
  Vec4 m_constantValues[256] = {};  // a span routine's caller constants, read in its entry
  llvm::Value *m_callCoords = nullptr, *m_callBias = nullptr, *m_callRgba = nullptr;
  llvm::Value* m_killed = nullptr;
  llvm::Value *m_laneX = nullptr, *m_laneY = nullptr;  // the lanes' pixels
  // The span form: the planes and slots, the lanes' offsets from the planes' origin, w.
  llvm::Value *m_planes = nullptr, *m_slots = nullptr, *m_lx = nullptr, *m_ly = nullptr;
  llvm::Value *m_w = nullptr, *m_unitW = nullptr;
  llvm::Instruction* m_entryEnd = nullptr;
  llvm::Value *m_spanQuad = nullptr, *m_spanZ = nullptr;  // the depth step's quad; the lanes' depths
  llvm::Value* m_z = nullptr;
  llvm::Value* m_baseIndex[kPixelSamplers] = {};
  LaneLevels m_baseLevels[kPixelSamplers];
  // Reads put off (Deferred): the stage, the coordinates, the colour's stand-ins.
  struct PendingRead {
    int stage;
    Vec4 coords;
    Vec4 stand;
  };
  std::vector<PendingRead> m_pending;
};

}  // namespace d3d9
}  // namespace platform
