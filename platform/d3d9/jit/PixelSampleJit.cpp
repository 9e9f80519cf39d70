// The pixel generator's texture reads (PixelSampleJit.h). TextureSampler is the reference:
// every step here is one of its steps in vector lanes, with the same float operations in the
// same order, so a routine reads the bytes the interpreter and the general path read.
// A read of a texture's base level by one filter is put off until a later read or the
// routine's output needs its colour; the reads then made together are lowered phase by phase
// (positions, texels, filters), so the processor overlaps their long dependent chains.
#include "platform/d3d9/jit/PixelSampleJit.h"

#include <llvm/IR/IntrinsicsX86.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/common/Hooks.h"
#include "platform/d3d9/Sampler.h"
#include "platform/d3d9/jit/HostVectors.h"
#include "platform/d3d9/jit/JitEngine.h"
#include "platform/d3d9/jit/PixelGenerator.h"
#include "platform/d3d9/jit/VectorLevel.h"

namespace platform {
namespace d3d9 {

static_assert(kJitMipLevels == kMaxMipLevels, "a routine's texture holds every level a sampler does");

StageKey KeyOf(const TextureSampler& s, JitTexture* data) {
  StageKey k;
  if (!s.Direct2D32()) return k;
  DirectTexture d;
  s.Describe(&d);
  k.kind = kSampleInline;
  k.opaque = d.opaque;
  if (d.lodFree) {
    k.mip = kMipBase;
    k.magLinear = k.minLinear = d.flatLinear;
  } else {
    k.magLinear = d.magLinear;
    k.minLinear = d.minLinear;
    k.mip = d.mip == D3DTEXF_NONE || d.base == d.levels - 1 ? kMipSingle
            : d.mip == D3DTEXF_LINEAR                       ? kMipLinear
                                                            : kMipPoint;
  }
  // Unknown modes wrap, as the sampler's addressing does.
  auto mode = [](DWORD m) {
    return m == D3DTADDRESS_MIRROR || m == D3DTADDRESS_CLAMP || m == D3DTADDRESS_BORDER ||
                   m == D3DTADDRESS_MIRRORONCE
               ? m
               : DWORD(D3DTADDRESS_WRAP);
  };
  k.addressU = mode(d.addressU);
  k.addressV = mode(d.addressV);
  k.pow2U = k.pow2V = true;
  k.pairU = k.addressU == D3DTADDRESS_CLAMP;
  for (int l = d.base; l < d.levels; ++l) {
    const DirectTexture::Level& lv = d.level[l];
    k.pairU = k.pairU && lv.width >= 2;
    k.pow2U = k.pow2U && lv.maskX >= 0;
    k.pow2V = k.pow2V && lv.maskY >= 0;
    JitTexture::Level& to = data->level[l];
    to.bits = lv.bits;
    to.pitch = lv.pitch;
    to.width = float(lv.width);
    to.height = float(lv.height);
    to.widthMinus1 = lv.width - 1;
    to.heightMinus1 = lv.height - 1;
  }
  std::memcpy(data->border, s.Border(), sizeof data->border);
  data->borderWord = s.BorderWord();
  data->lodBias = d.lodBias;
  data->base = d.base;
  data->last = d.levels - 1;
  return k;
}

void PutStageKey(std::string* key, const StageKey& s) {
  *key += char(s.kind);
  *key += char(s.mip);
  *key += char(s.opaque | s.magLinear << 1 | s.minLinear << 2 | s.pow2U << 3 | s.pow2V << 4 | s.pairU << 5);
  *key += char(s.addressU);
  *key += char(s.addressV);
}

bool PlainLerp() {
  std::string lerp;
  return detail::Lookup("d3d9:lerp", &lerp) && lerp == "plain";
}

namespace {

// Called by routines for the stages they do not sample inline.
void SampleReference(SamplerSet* samplers, int stage, const float (*coords)[4], const float* bias,
                     float (*rgba)[4]) {
  samplers->Stage(stage).Sample4(4, true, coords, bias, rgba);
}

const JitImport kSampleImport("SampleReference", reinterpret_cast<const void*>(&SampleReference));

}  // namespace

Vec4 PixelGenerator::Sample(int stage, const Vec4& coords, llvm::Value* bias) {
  if (Deferred(stage)) {
    const std::unordered_set<llvm::Value*> uses = UsesOfPending();
    if (uses.count(coords.c[0]) || uses.count(coords.c[1])) ReadPending();
    return Defer(stage, coords);
  }
  ReadPending();
  if (stage >= 0 && stage < int(kPixelSamplers) && m_stages[stage].kind == kSampleInline)
    return SampleInline(stage, coords, bias);
  return SampleCall(stage, coords, bias);
}

// Reads of the base level by one filter (BaseRead) wait, standing for their colours
// meanwhile, until a read needs one of the colours or the routine needs the program's: then
// all of them are read together (LevelReads), their work side by side.
bool PixelGenerator::Deferred(int stage) const {
  if (stage < 0 || stage >= int(kPixelSamplers)) return false;
  const StageKey& key = m_stages[stage];
  return key.kind == kSampleInline &&
         (key.mip == kMipBase || (key.mip == kMipSingle && key.magLinear == key.minLinear));
}

// A colour stands for a read in values of its own: `freeze` of nothing until the read is
// made, then of the read's colour (the uses move to the colour itself; the routine's
// registers may still hold the stand-ins).
Vec4 PixelGenerator::Defer(int stage, const Vec4& coords) {
  Vec4 stand;
  for (llvm::Value*& c : stand.c) c = m_b.CreateFreeze(llvm::PoisonValue::get(m_vf));
  m_pending.push_back({stage, coords, stand});
  return Unit(stand);
}

// The pending reads' stand-ins and the instructions after the first that use them, directly
// or through others: all in the current block (nothing branches while reads wait).
std::unordered_set<llvm::Value*> PixelGenerator::UsesOfPending() {
  std::unordered_set<llvm::Value*> uses;
  if (m_pending.empty()) return uses;
  for (const PendingRead& r : m_pending) uses.insert(r.stand.c, r.stand.c + 4);
  auto* first = llvm::cast<llvm::Instruction>(m_pending[0].stand.c[0]);
  for (llvm::Instruction& i : llvm::make_range(first->getIterator(), first->getParent()->end()))
    for (llvm::Value* op : i.operands())
      if (uses.count(op)) {
        uses.insert(&i);
        break;
      }
  return uses;
}

// Makes the pending reads: the instructions that use their colours move to a block after
// the reads, the others stay before them.
void PixelGenerator::ReadPending() {
  if (m_pending.empty()) return;
  const std::unordered_set<llvm::Value*> uses = UsesOfPending();
  std::vector<PendingRead> pending;
  pending.swap(m_pending);
  llvm::BasicBlock* block = m_b.GetInsertBlock();
  llvm::BasicBlock* after = llvm::BasicBlock::Create(m_ctx, "read", m_fn);
  auto* first = llvm::cast<llvm::Instruction>(pending[0].stand.c[0]);
  std::vector<llvm::Instruction*> moved;
  for (llvm::Instruction& i : llvm::make_range(first->getIterator(), block->end()))
    if (uses.count(&i)) moved.push_back(&i);
  for (llvm::Instruction* i : moved) i->moveBefore(*after, after->end());
  m_b.SetInsertPoint(block);
  std::vector<LevelRead> reads;
  for (const PendingRead& r : pending) reads.push_back(BaseRead(r.stage, r.coords));
  const std::vector<Vec4> colours = LevelReads(reads);
  m_b.CreateBr(after);
  for (size_t k = 0; k < pending.size(); ++k)
    for (int c = 0; c < 4; ++c) {
      auto* stand = llvm::cast<llvm::Instruction>(pending[k].stand.c[c]);
      stand->replaceAllUsesWith(colours[k].c[c]);
      stand->setOperand(0, colours[k].c[c]);
    }
  m_b.SetInsertPoint(after);
}

Vec4 PixelGenerator::SampleCall(int stage, const Vec4& coords, llvm::Value* bias) {
  if (stage < 0 || stage >= int(kPixelSamplers)) return {{m_zero, m_zero, m_zero, Splat(1.0f)}};
  auto* block = llvm::ArrayType::get(m_f32, 16);
  if (!m_callCoords) {
    m_callCoords = m_b.CreateBitCast(Alloca(block), m_i8p);
    m_callBias = m_b.CreateBitCast(Alloca(llvm::ArrayType::get(m_f32, 4)), m_i8p);
    m_callRgba = m_b.CreateBitCast(Alloca(block), m_i8p);
  }
  llvm::Type* args[] = {m_i8p, m_i32, m_i8p, m_i8p, m_i8p};
  auto* type = llvm::FunctionType::get(m_b.getVoidTy(), args, false);
  llvm::Value* callee = Address(reinterpret_cast<const void*>(&SampleReference), type);
  llvm::Value* biasArg = bias ? m_callBias : llvm::ConstantPointerNull::get(llvm::Type::getInt8PtrTy(m_ctx));
  Vec4 r;
  for (int k = 0; k < 4; ++k) r.c[k] = llvm::UndefValue::get(m_vf);
  // A call per quad: the sampler takes each quad's differences.
  for (unsigned q = 0; q < m_lanes / 4; ++q) {
    for (unsigned l = 0; l < 4; ++l) {
      for (int k = 0; k < 4; ++k)
        m_b.CreateStore(m_b.CreateExtractElement(coords.c[k], uint64_t(4 * q + l)),
                        FloatPtr(m_callCoords, (l * 4 + k) * 4));
      if (bias) m_b.CreateStore(m_b.CreateExtractElement(bias, uint64_t(4 * q + l)), FloatPtr(m_callBias, l * 4));
    }
    m_b.CreateCall(type, callee, {m_samplers, m_b.getInt32(uint32_t(stage)), m_callCoords, biasArg, m_callRgba});
    for (int k = 0; k < 4; ++k)
      for (unsigned l = 0; l < 4; ++l)
        r.c[k] = m_b.CreateInsertElement(r.c[k], LoadFloat(m_callRgba, (l * 4 + k) * 4), uint64_t(4 * q + l));
  }
  return r;
}

// Sampling::Tame: NaN reads 0, the rest stays where floor() and the int conversion are defined.
llvm::Value* PixelGenerator::Tame(llvm::Value* x) {
  const float big = 16777216.0f;
  x = Sel(m_b.CreateFCmpUNO(x, x), m_zero, x);
  x = Sel(m_b.CreateFCmpOGT(x, Splat(big)), Splat(big), x);
  return Sel(m_b.CreateFCmpOLT(x, Splat(-big)), Splat(-big), x);
}

// Sampling::Floor: truncation, one down where it rounded up.
llvm::Value* PixelGenerator::FloorTamed(llvm::Value* x, llvm::Value** asInt) {
  llvm::Value* i = m_b.CreateFPToSI(x, m_vi);
  llvm::Value* t = m_b.CreateSIToFP(i, m_vf);
  llvm::Value* down = m_b.CreateFCmpOGT(t, x);
  // The floor as an integer too: exact, the tamed values lie within 2^24.
  if (asInt) *asInt = m_b.CreateAdd(i, m_b.CreateSExt(down, m_vi));
  return Sel(down, Sub(t, Splat(1.0f)), t);
}

// TextureSampler::Address for a lane's coordinate and level size: the coordinate in
// 0..last; BORDER clears `valid` where the texel is the border colour (and reads texel 0).
llvm::Value* PixelGenerator::TexelAddress(llvm::Value* x, llvm::Value* last, DWORD mode, bool pow2,
                                          llvm::Value** valid) {
  llvm::Value* zero = SplatI(0);
  llvm::Value* size = m_b.CreateAdd(last, SplatI(1));
  // x mod period in 0..period-1, by a float quotient (vectors have no integer division):
  // for |x| <= 2^24 + 1 the rounded quotient is off by at most one, which the two
  // corrections take back.
  auto rem = [&](llvm::Value* period) {
    llvm::Value* p = m_b.CreateSIToFP(period, m_vf);
    llvm::Value* q = m_b.CreateFPToSI(Floor(Mul(m_b.CreateSIToFP(x, m_vf), Div(Splat(1.0f), p))), m_vi);
    llvm::Value* r = m_b.CreateSub(x, m_b.CreateMul(q, period));
    r = Sel(m_b.CreateICmpSLT(r, zero), m_b.CreateAdd(r, period), r);
    return Sel(m_b.CreateICmpSGE(r, period), m_b.CreateSub(r, period), r);
  };
  switch (mode) {
    case D3DTADDRESS_MIRROR: {
      llvm::Value* period = m_b.CreateShl(size, SplatI(1));
      llvm::Value* r = rem(period);
      return Sel(m_b.CreateICmpSGE(r, size), m_b.CreateSub(m_b.CreateSub(period, SplatI(1)), r), r);
    }
    case D3DTADDRESS_CLAMP:
      return Sel(m_b.CreateICmpSLT(x, zero), zero, Sel(m_b.CreateICmpSGT(x, last), last, x));
    case D3DTADDRESS_BORDER: {
      llvm::Value* inside = m_b.CreateAnd(m_b.CreateICmpSGE(x, zero), m_b.CreateICmpSLE(x, last));
      *valid = *valid ? m_b.CreateAnd(*valid, inside) : inside;
      return Sel(inside, x, zero);
    }
    case D3DTADDRESS_MIRRORONCE: {
      llvm::Value* r = Sel(m_b.CreateICmpSLT(x, zero), m_b.CreateSub(SplatI(-1), x), x);
      return Sel(m_b.CreateICmpSGE(r, size), last, r);
    }
    default:  // WRAP
      return pow2 ? m_b.CreateAnd(x, last) : rem(size);
  }
}

// `index`: a vector of level numbers, or (a scalar) one level for every lane.
PixelGenerator::LaneLevels PixelGenerator::Levels(int stage, llvm::Value* index) {
  const bool uniform = !index->getType()->isVectorTy();
  const long long base = static_cast<long long>(stage) * static_cast<long long>(sizeof(JitTexture));
  auto* levelType = llvm::ArrayType::get(m_b.getInt8Ty(), sizeof(JitTexture::Level));
  LaneLevels r;
  llvm::Value* vectors[5] = {llvm::UndefValue::get(m_vf), llvm::UndefValue::get(m_vf), llvm::UndefValue::get(m_vi),
                             llvm::UndefValue::get(m_vi), llvm::UndefValue::get(m_vi)};
  for (uint64_t l = 0; l < m_lanes; ++l) {
    if (uniform && l > 0) {
      r.bits[l] = r.bits[0];
      continue;
    }
    llvm::Value* i = m_b.CreateSExt(uniform ? index : m_b.CreateExtractElement(index, l), m_i64);
    llvm::Value* at = m_b.CreateGEP(levelType, m_b.CreateBitCast(BytePtr(m_textures, base), levelType->getPointerTo()), i);
    at = m_b.CreateBitCast(at, m_i8p);
    r.bits[l] = LoadAs(m_i8p, at, offsetof(JitTexture::Level, bits));
    // Pitches fit 32 bits: a level holds at most kMaxTextureSize rows of as many texels.
    llvm::Value* pitch = m_b.CreateTrunc(LoadAs(m_i64, at, offsetof(JitTexture::Level, pitch)), m_i32);
    vectors[4] = m_b.CreateInsertElement(vectors[4], pitch, l);
    vectors[0] = m_b.CreateInsertElement(vectors[0], LoadFloat(at, offsetof(JitTexture::Level, width)), l);
    vectors[1] = m_b.CreateInsertElement(vectors[1], LoadFloat(at, offsetof(JitTexture::Level, height)), l);
    vectors[2] = m_b.CreateInsertElement(vectors[2], LoadAs(m_i32, at, offsetof(JitTexture::Level, widthMinus1)), l);
    vectors[3] = m_b.CreateInsertElement(vectors[3], LoadAs(m_i32, at, offsetof(JitTexture::Level, heightMinus1)), l);
  }
  if (uniform) {
    r.rowPitch = m_b.CreateSExt(m_b.CreateExtractElement(vectors[4], uint64_t(0)), m_i64);
    for (llvm::Value*& v : vectors) v = SplatValue(m_b.CreateExtractElement(v, uint64_t(0)));
  }
  r.width = vectors[0], r.height = vectors[1], r.lastX = vectors[2], r.lastY = vectors[3], r.pitch = vectors[4];
  return r;
}

// The lanes' texels as read from their levels (`valid` clear where BORDER leaves them).
llvm::Value* PixelGenerator::RawTexels(int stage, const LaneLevels& lv, llvm::Value* x, llvm::Value* y,
                                       llvm::Value** valid) {
  const StageKey& key = m_stages[stage];
  x = TexelAddress(x, lv.lastX, key.addressU, key.pow2U, valid);
  y = TexelAddress(y, lv.lastY, key.addressV, key.pow2V, valid);
  // The texels' offsets in their levels, all lanes at once: they fit 32 bits and, the
  // addresses lying inside the level, are never negative.
  llvm::Value* offset = m_b.CreateAdd(m_b.CreateMul(y, lv.pitch), m_b.CreateShl(x, SplatI(2)));
  llvm::Value* packed = llvm::UndefValue::get(m_vi);
  for (uint64_t l = 0; l < m_lanes; ++l) {
    llvm::Value* at =
        m_b.CreateGEP(m_b.getInt8Ty(), lv.bits[l], m_b.CreateZExt(m_b.CreateExtractElement(offset, l), m_i64));
    llvm::LoadInst* texel = m_b.CreateLoad(m_i32, m_b.CreateBitCast(at, m_i32->getPointerTo()));
    texel->setAlignment(llvm::Align(1));
    packed = m_b.CreateInsertElement(packed, texel, l);
  }
  return packed;
}

// TextureSampler::PackedTexel of texels read: alpha 255 on an opaque format, the border
// colour's word where `valid` is clear. Without a border an opaque stage's alpha is set
// to 1 after the filter instead (the filter of 255s is 255).
llvm::Value* PixelGenerator::Words(int stage, llvm::Value* packed, llvm::Value* valid) {
  if (!valid) return packed;
  if (m_stages[stage].opaque) packed = m_b.CreateOr(packed, SplatI(int(0xFF000000u)));
  const long long word = static_cast<long long>(stage) * static_cast<long long>(sizeof(JitTexture)) +
                         static_cast<long long>(offsetof(JitTexture, borderWord));
  return Sel(valid, packed, SplatValue(LoadAs(m_i32, m_textures, word)));
}

// Texels (x0, y) and (x0 + 1, y) as words: from a pairU stage one 8-byte read per lane
// from clamp(x0, 0, last - 1), each texel the half its clamped column falls on.
void PixelGenerator::TexelPair(int stage, const LaneLevels& lv, llvm::Value* x0, llvm::Value* y, llvm::Value** left,
                               llvm::Value** right) {
  const StageKey& key = m_stages[stage];
  if (!key.pairU) {
    llvm::Value *validLeft = nullptr, *validRight = nullptr;
    llvm::Value* l = RawTexels(stage, lv, x0, y, &validLeft);
    llvm::Value* r = RawTexels(stage, lv, m_b.CreateAdd(x0, SplatI(1)), y, &validRight);
    *left = Words(stage, l, validLeft);
    *right = Words(stage, r, validRight);
    return;
  }
  llvm::Value* valid = nullptr;
  y = TexelAddress(y, lv.lastY, key.addressV, key.pow2V, &valid);
  llvm::Value* end = m_b.CreateSub(lv.lastX, SplatI(1));
  llvm::Value* start = Sel(m_b.CreateICmpSLT(x0, SplatI(0)), SplatI(0), Sel(m_b.CreateICmpSGT(x0, end), end, x0));
  llvm::Value* offset = m_b.CreateAdd(m_b.CreateMul(y, lv.pitch), m_b.CreateShl(start, SplatI(2)));
  llvm::Value *low, *high;
  ReadPairs(lv, offset, nullptr, &low, &high);
  // x0 past the pair's start clamps to last (the high half); x0 below 0 clamps x0 + 1 to 0.
  *left = Words(stage, Sel(m_b.CreateICmpSGT(x0, end), high, low), valid);
  *right = Words(stage, Sel(m_b.CreateICmpSLT(x0, SplatI(0)), low, high), valid);
}

// One 8-byte read per lane at `offset` in its level (`pitch` on: a further pitch on),
// split into the first and the second word of each.
void PixelGenerator::ReadPairs(const LaneLevels& lv, llvm::Value* offset, llvm::Value* pitch, llvm::Value** low,
                               llvm::Value** high) {
  auto* f64 = m_b.getDoubleTy();
  auto* two = llvm::FixedVectorType::get(f64, 2);
  auto* words = llvm::FixedVectorType::get(m_i32, 4);
  // Lanes 2k and 2k + 1 in one 16-byte register: the second read goes to its high half.
  std::vector<llvm::Value*> parts;
  for (uint64_t l = 0; l < m_lanes; l += 2) {
    llvm::Value* v = llvm::UndefValue::get(two);
    for (uint64_t k = 0; k < 2; ++k) {
      llvm::Value* base = pitch ? m_b.CreateGEP(m_b.getInt8Ty(), lv.bits[l + k], pitch) : lv.bits[l + k];
      llvm::Value* at =
          m_b.CreateGEP(m_b.getInt8Ty(), base, m_b.CreateZExt(m_b.CreateExtractElement(offset, l + k), m_i64));
      llvm::LoadInst* texels = m_b.CreateLoad(f64, m_b.CreateBitCast(at, f64->getPointerTo()));
      texels->setAlignment(llvm::Align(1));
      v = m_b.CreateInsertElement(v, texels, k);
    }
    parts.push_back(m_b.CreateBitCast(v, words));
  }
  if (m_lanes == 4) {
    *low = m_b.CreateShuffleVector(parts[0], parts[1], llvm::ArrayRef<int>{0, 2, 4, 6});
    *high = m_b.CreateShuffleVector(parts[0], parts[1], llvm::ArrayRef<int>{1, 3, 5, 7});
    return;
  }
  // Each eight lanes from lanes 0, 1, 4, 5 and 2, 3, 6, 7: the words then part within each
  // 16-byte half, in lane order, with no crossing of halves.
  std::vector<llvm::Value*> lows, highs;
  for (size_t k = 0; k < parts.size(); k += 4) {
    const std::vector<int> join{0, 1, 2, 3, 4, 5, 6, 7};
    llvm::Value* a = m_b.CreateShuffleVector(parts[k], parts[k + 2], join);
    llvm::Value* b = m_b.CreateShuffleVector(parts[k + 1], parts[k + 3], join);
    lows.push_back(m_b.CreateShuffleVector(a, b, llvm::ArrayRef<int>{0, 2, 8, 10, 4, 6, 12, 14}));
    highs.push_back(m_b.CreateShuffleVector(a, b, llvm::ArrayRef<int>{1, 3, 9, 11, 5, 7, 13, 15}));
  }
  *low = Concat(lows);
  *high = Concat(highs);
}

// Whether TexelQuadsOrPairs may read rows of texels (RowReads): a routine of whole quad
// pairs, on a level with a permute of the words of a register.
bool PixelGenerator::RowReadsServe() const {
  return m_lanes >= 8 && ChosenVectors().level >= kVectorsAvx2;
}

// The texels of one row RowReads reads at a time, as many as the lanes of a block of quads
// whose rows of pixels each read one: eight (two quads), sixteen with AVX-512 (four).
unsigned PixelGenerator::RowTexels() const {
  return m_lanes >= 16 && ChosenVectors().level >= kVectorsAvx512 ? 16 : 8;
}

// For each lane the first lane of its row of pixels in its block of RowTexels lanes (lanes
// 0, 1, 4, 5 and on are a block's upper row, 2, 3, 6, 7 and on the lower).
std::vector<int> PixelGenerator::RowFirstLanes() const {
  const int block = int(RowTexels());
  std::vector<int> first;
  for (int l = 0; l < int(m_lanes); ++l) first.push_back((l & ~(block - 1)) + (l & 2));
  return first;
}

// ReadPairs of one level for every lane where each row of pixels of a block of quads reads
// one texel row, each lane `step` (0..RowTexels - 2) columns on from the row's first lane:
// one read of RowTexels texels at the first lane's offset per row and block, each lane's two
// texels picked from it by the permute of words.
void PixelGenerator::RowReads(const LaneLevels& lv, llvm::Value* offset, llvm::Value* step, llvm::Value* pitch,
                              llvm::Value** low, llvm::Value** high) {
  const int block = int(RowTexels());
  auto* words = llvm::FixedVectorType::get(m_i32, unsigned(block));
  llvm::Function* permute = llvm::Intrinsic::getDeclaration(
      &m_module, block == 16 ? llvm::Intrinsic::x86_avx512_permvar_si_512 : llvm::Intrinsic::x86_avx2_permd);
  llvm::Value* base = pitch ? m_b.CreateGEP(m_b.getInt8Ty(), lv.bits[0], pitch) : lv.bits[0];
  auto row = [&](int lane) {
    llvm::Value* at =
        m_b.CreateGEP(m_b.getInt8Ty(), base, m_b.CreateZExt(m_b.CreateExtractElement(offset, uint64_t(lane)), m_i64));
    llvm::LoadInst* texels = m_b.CreateLoad(words, m_b.CreateBitCast(at, words->getPointerTo()));
    texels->setAlignment(llvm::Align(1));
    return texels;
  };
  std::vector<int> lower;
  for (int l = 0; l < block; ++l) lower.push_back(l & 2 ? block + l : l);
  std::vector<llvm::Value*> lows, highs;
  for (int k = 0; k < int(m_lanes); k += block) {
    std::vector<int> pick;
    for (int l = 0; l < block; ++l) pick.push_back(k + l);
    llvm::Value* at = m_b.CreateShuffleVector(step, pick);
    llvm::Value* next =
        m_b.CreateAdd(at, llvm::ConstantVector::getSplat(llvm::ElementCount::getFixed(unsigned(block)), m_b.getInt32(1)));
    llvm::Value *upper = row(k), *under = row(k + 2);
    auto part = [&](llvm::Value* index) {
      return m_b.CreateShuffleVector(m_b.CreateCall(permute, {upper, index}), m_b.CreateCall(permute, {under, index}),
                                     lower);
    };
    lows.push_back(part(at));
    highs.push_back(part(next));
  }
  *low = Concat(lows);
  *high = Concat(highs);
}

// Texels read from bytes (and border colours) lie in 0..1: clamps to that range or a
// wider one pass them by.
Vec4 PixelGenerator::Unit(const Vec4& v) {
  for (llvm::Value* c : v.c) m_saturated.insert(c);
  return v;
}

// Packed A8R8G8B8 texels to channels (the border colour where `valid` is clear).
Vec4 PixelGenerator::Unpack(int stage, llvm::Value* packed, llvm::Value* valid) {
  const StageKey& key = m_stages[stage];
  auto channel = [&](int shift) {
    llvm::Value* byte = m_b.CreateAnd(m_b.CreateLShr(packed, SplatI(shift)), SplatI(0xFF));
    return Mul(m_b.CreateSIToFP(byte, m_vf), Splat(sampling::kInv255));
  };
  Vec4 r{{channel(16), channel(8), channel(0), key.opaque ? Splat(1.0f) : channel(24)}};
  if (valid) {
    const long long border = static_cast<long long>(stage) * static_cast<long long>(sizeof(JitTexture)) +
                             static_cast<long long>(offsetof(JitTexture, border));
    for (int c = 0; c < 4; ++c) r.c[c] = Sel(valid, r.c[c], SplatValue(LoadFloat(m_textures, border + c * 4)));
  }
  return Unit(r);
}

// sampling::FixedPosition(Tame(c * size)) of the lanes: the whole texel and the weight of
// the next. Tame's clamp is left to FixedPosition's: any product past 2^24 ends past 2^30
// either way; and c * (size * 256) is (c * size) * 256 exactly, both scalings by 256
// being exact wherever the result is not far below 128 (where it adds nothing to -128).
void PixelGenerator::FixedPosition(llvm::Value* c, llvm::Value* size, llvm::Value** whole, llvm::Value** weight) {
  const float limit = 1073741824.0f;
  // c + 0 positions as c does (only a zero's sign differs, and -0 and +0 position alike),
  // so the taps of a one-dimensional blur (an offset of 0 on the other axis) share that
  // axis's position, addresses and weight.
  if (auto* add = llvm::dyn_cast<llvm::BinaryOperator>(c))
    if (add->getOpcode() == llvm::Instruction::FAdd)
      if (auto* k = llvm::dyn_cast<llvm::Constant>(add->getOperand(1)))
        if (k->isNullValue()) c = add->getOperand(0);
  llvm::Value* p = Mul(c, Mul(size, Splat(256.0f)));
  p = Sel(m_b.CreateFCmpUNO(p, p), m_zero, p);
  llvm::Value* s = Sub(p, Splat(128.0f));
  s = Sel(m_b.CreateFCmpOGT(s, Splat(limit)), Splat(limit), s);
  s = Sel(m_b.CreateFCmpOLT(s, Splat(-limit)), Splat(-limit), s);
  llvm::Value* i = m_b.CreateFPToSI(Floor(s), m_vi);
  *whole = m_b.CreateAShr(i, SplatI(8));
  *weight = m_b.CreateAnd(i, SplatI(0xFF));
}

// sampling::LerpPairs on 16-bit lanes, `w` as LerpWeight makes it. a * (256 - w) + b * w
// + 128 in 1/256ths is 256 a + ((b - a) w + 128), whose floor is a + floor(((b - a) w + 128)
// / 256): that is the rounding high multiply of b - a by 128 w, (x y + 2^14) >> 15, three
// operations (LLVM finds no such multiply in plain IR). Without it, 256 a + 128 + (b - a) w,
// exact in 16-bit wrapping arithmetic (the sum lies in 0..65535), shifted down.
llvm::Value* PixelGenerator::LerpPairs(llvm::Value* a, llvm::Value* b, llvm::Value* w) {
  llvm::Value* d = m_b.CreateSub(Halves(b), Halves(a));
  if (const unsigned chunk = HighRoundingChunk()) {
    const llvm::Intrinsic::ID id = chunk == 32   ? llvm::Intrinsic::x86_avx512_pmul_hr_sw_512
                                   : chunk == 16 ? llvm::Intrinsic::x86_avx2_pmul_hr_sw
                                                 : llvm::Intrinsic::x86_ssse3_pmul_hr_sw_128;
    llvm::Function* mul = llvm::Intrinsic::getDeclaration(&m_module, id);
    // The multiply piece by piece (the optimiser drops the shuffles of a single piece).
    std::vector<llvm::Value*> parts;
    for (unsigned at = 0; at < 2 * m_lanes; at += chunk) {
      std::vector<int> pick;
      for (unsigned k = 0; k < chunk; ++k) pick.push_back(int(at + k));
      parts.push_back(
          m_b.CreateCall(mul, {m_b.CreateShuffleVector(d, pick), m_b.CreateShuffleVector(Halves(w), pick)}));
    }
    return m_b.CreateBitCast(m_b.CreateAdd(Halves(a), Concat(parts)), m_vi);
  }
  llvm::Value* sum = m_b.CreateAdd(m_b.CreateShl(Halves(a), Halves(SplatI(0x00080008))), Halves(SplatI(0x00800080)));
  sum = m_b.CreateAdd(sum, m_b.CreateMul(d, Halves(w)));
  return m_b.CreateBitCast(m_b.CreateLShr(sum, Halves(SplatI(0x00080008))), m_vi);
}

// The weight (0..255 in the low bits of each lane) as LerpPairs takes it, in both halves of
// its word: 128 w for the rounding high multiply, else w (LLVM makes w | w << 16 a
// multiply, so the halves are filled by a shuffle).
llvm::Value* PixelGenerator::LerpWeight(llvm::Value* w) {
  if (HighRoundingChunk()) w = m_b.CreateShl(w, SplatI(7));
  std::vector<int> low;
  for (int k = 0; k < int(m_lanes); ++k) low.push_back(2 * k), low.push_back(2 * k);
  return m_b.CreateBitCast(m_b.CreateShuffleVector(Halves(w), low), m_vi);
}

// The 16-bit lanes of the rounding high multiply LerpPairs makes at a time (the routine's
// when it has fewer), 0 for the plain form.
unsigned PixelGenerator::HighRoundingChunk() const {
  const unsigned widest = Host().highRoundingWords;
  return widest && !m_draw.plainLerp ? std::min(widest, 2 * m_lanes) : 0;
}

// The lanes' words as 16-bit halves.
llvm::Value* PixelGenerator::Halves(llvm::Value* words) {
  return m_b.CreateBitCast(words, llvm::FixedVectorType::get(m_b.getInt16Ty(), 2 * m_lanes));
}

// The values `whenTrue` or `whenFalse` make (as many of each, of the same types), as `cond`
// picks: each side in a block of its own, the values merged after them (a value clamped to
// 0..1 on both sides is on the merge too).
template <class True, class False>
std::vector<llvm::Value*> PixelGenerator::Either(llvm::Value* cond, const char* trueName, True whenTrue,
                                                 const char* falseName, False whenFalse) {
  llvm::BasicBlock* yes = llvm::BasicBlock::Create(m_ctx, trueName, m_fn);
  llvm::BasicBlock* no = llvm::BasicBlock::Create(m_ctx, falseName, m_fn);
  llvm::BasicBlock* join = llvm::BasicBlock::Create(m_ctx, "either", m_fn);
  m_b.CreateCondBr(cond, yes, no);
  m_b.SetInsertPoint(yes);
  const std::vector<llvm::Value*> a = whenTrue();
  llvm::BasicBlock* yesEnd = m_b.GetInsertBlock();
  m_b.CreateBr(join);
  m_b.SetInsertPoint(no);
  const std::vector<llvm::Value*> b = whenFalse();
  llvm::BasicBlock* noEnd = m_b.GetInsertBlock();
  m_b.CreateBr(join);
  m_b.SetInsertPoint(join);
  std::vector<llvm::Value*> r;
  for (size_t k = 0; k < a.size(); ++k) {
    llvm::PHINode* phi = m_b.CreatePHI(a[k]->getType(), 2);
    phi->addIncoming(a[k], yesEnd);
    phi->addIncoming(b[k], noEnd);
    if (m_saturated.count(a[k]) && m_saturated.count(b[k])) m_saturated.insert(phi);
    r.push_back(phi);
  }
  return r;
}

// The four texels of each WRAP or CLAMP read on its level, for every lane: where no lane of
// any read has its second column or row wrap or clamp away from its first (at a level's
// edge), two 8-byte reads per lane from one offset, the second row a pitch on; else texel by
// texel (TexelPair). One branch for all the reads keeps their work in one block.
void PixelGenerator::TexelQuadsOrPairs(const std::vector<LevelRead*>& reads) {
  if (reads.empty()) return;
  llvm::Value* unused = nullptr;
  llvm::Value* one = SplatI(1);
  // Whether the next texel along an axis is not the one after (x, the first one's address):
  // a clamped one only from before 0 or from the last on; a power-of-two wrap only from the last.
  auto apartOn = [&](llvm::Value* first, llvm::Value* x, llvm::Value* last, DWORD mode, bool pow2) {
    if (mode == D3DTADDRESS_CLAMP) return m_b.CreateICmpUGE(first, last);
    if (pow2) return m_b.CreateICmpEQ(x, last);
    llvm::Value* next = TexelAddress(m_b.CreateAdd(first, one), last, mode, pow2, &unused);
    return m_b.CreateICmpNE(next, m_b.CreateAdd(x, one));
  };
  llvm::Value* apart = nullptr;
  llvm::Value* spread = nullptr;  // RowReads cannot serve a lane
  std::vector<llvm::Value*> offsets, steps;
  const bool rows = RowReadsServe();
  for (LevelRead* r : reads) {
    const StageKey& key = m_stages[r->stage];
    llvm::Value* x = TexelAddress(r->x0, r->lv.lastX, key.addressU, key.pow2U, &unused);
    llvm::Value* y = TexelAddress(r->y0, r->lv.lastY, key.addressV, key.pow2V, &unused);
    llvm::Value* a = m_b.CreateOr(apartOn(r->x0, x, r->lv.lastX, key.addressU, key.pow2U),
                                  apartOn(r->y0, y, r->lv.lastY, key.addressV, key.pow2V));
    apart = apart ? m_b.CreateOr(apart, a) : a;
    offsets.push_back(m_b.CreateAdd(m_b.CreateMul(y, r->lv.pitch), m_b.CreateShl(x, SplatI(2))));
    if (!rows) continue;
    // Each lane against the first lane of its row of pixels in its quads: the same texel row,
    // its column at most RowReads's reach on, the first's row of texels inside the level's.
    const std::vector<int> first = RowFirstLanes();
    const int texels = int(RowTexels());
    llvm::Value* firstX = m_b.CreateShuffleVector(x, first);
    llvm::Value* step = m_b.CreateSub(x, firstX);
    llvm::Value* s = m_b.CreateOr(m_b.CreateICmpUGT(step, SplatI(texels - 2)),
                                  m_b.CreateICmpNE(y, m_b.CreateShuffleVector(y, first)));
    s = m_b.CreateOr(s, m_b.CreateICmpSGT(firstX, m_b.CreateSub(r->lv.lastX, SplatI(texels - 1))));
    spread = spread ? m_b.CreateOr(spread, s) : s;
    steps.push_back(step);
  }
  auto quadReads = [&] {
    std::vector<llvm::Value*> t(4 * reads.size());
    for (size_t k = 0; k < reads.size(); ++k) {
      ReadPairs(reads[k]->lv, offsets[k], nullptr, &t[4 * k], &t[4 * k + 1]);
      ReadPairs(reads[k]->lv, offsets[k], reads[k]->lv.rowPitch, &t[4 * k + 2], &t[4 * k + 3]);
    }
    return t;
  };
  auto rowReads = [&] {
    std::vector<llvm::Value*> t(4 * reads.size());
    for (size_t k = 0; k < reads.size(); ++k) {
      RowReads(reads[k]->lv, offsets[k], steps[k], nullptr, &t[4 * k], &t[4 * k + 1]);
      RowReads(reads[k]->lv, offsets[k], steps[k], reads[k]->lv.rowPitch, &t[4 * k + 2], &t[4 * k + 3]);
    }
    return t;
  };
  llvm::Value* together = m_b.CreateNot(m_b.CreateOrReduce(apart));
  const std::vector<llvm::Value*> texels = Either(
      together, "quad reads",
      [&] {
        if (!rows) return quadReads();
        return Either(m_b.CreateNot(m_b.CreateOrReduce(spread)), "row reads", rowReads, "pair reads", quadReads);
      },
      "texel reads",
      [&] {
        std::vector<llvm::Value*> t(4 * reads.size());
        for (size_t k = 0; k < reads.size(); ++k) {
          const LevelRead& r = *reads[k];
          TexelPair(r.stage, r.lv, r.x0, r.y0, &t[4 * k], &t[4 * k + 1]);
          TexelPair(r.stage, r.lv, r.x0, m_b.CreateAdd(r.y0, one), &t[4 * k + 2], &t[4 * k + 3]);
        }
        return t;
      });
  for (size_t k = 0; k < reads.size(); ++k)
    for (int i = 0; i < 4; ++i) reads[k]->t[i] = texels[4 * k + i];
}

// TextureSampler::SampleLinear32's filter of a read's four texels.
Vec4 PixelGenerator::Bilinear(const LevelRead& r) {
  const StageKey& key = m_stages[r.stage];
  llvm::Value* m = SplatI(0x00FF00FF);
  auto rb = [&](llvm::Value* t) { return m_b.CreateAnd(t, m); };
  // Bits 8-15 and 24-31 to 0-7 and 16-23: a 16-bit shift clears what crosses the halves.
  auto ag = [&](llvm::Value* t) { return m_b.CreateBitCast(m_b.CreateLShr(Halves(t), 8), m_vi); };
  llvm::Value* const* t = r.t;
  llvm::Value* redBlue = LerpPairs(LerpPairs(rb(t[0]), rb(t[1]), r.wx), LerpPairs(rb(t[2]), rb(t[3]), r.wx), r.wy);
  llvm::Value* alphaGreen =
      LerpPairs(LerpPairs(ag(t[0]), ag(t[1]), r.wx), LerpPairs(ag(t[2]), ag(t[3]), r.wx), r.wy);
  auto unit = [&](llvm::Value* byte) { return Mul(m_b.CreateSIToFP(byte, m_vf), Splat(sampling::kInv255)); };
  const bool border = key.addressU == D3DTADDRESS_BORDER || key.addressV == D3DTADDRESS_BORDER;
  return {{unit(m_b.CreateLShr(redBlue, SplatI(16))), unit(m_b.CreateAnd(alphaGreen, SplatI(0xFF))),
           unit(m_b.CreateAnd(redBlue, SplatI(0xFF))),
           key.opaque && !border ? Splat(1.0f) : unit(m_b.CreateLShr(alphaGreen, SplatI(16)))}};
}

// TextureSampler::SampleLevel for each of `reads`, their work in phases: every read's
// positions, then every read's texels, then every filter. A read is one long chain of
// dependent steps; side by side (a blur's taps, a trilinear read's two levels) the
// processor overlaps the chains.
std::vector<Vec4> PixelGenerator::LevelReads(std::vector<LevelRead>& reads) {
  for (LevelRead& r : reads) {
    if (r.pointLanes) {
      FloorTamed(Tame(Mul(r.coords.c[0], r.lv.width)), &r.pu);
      FloorTamed(Tame(Mul(r.coords.c[1], r.lv.height)), &r.pv);
    }
    if (!r.linearLanes) continue;
    FixedPosition(r.coords.c[0], r.lv.width, &r.x0, &r.wx);
    FixedPosition(r.coords.c[1], r.lv.height, &r.y0, &r.wy);
    r.wx = LerpWeight(r.wx), r.wy = LerpWeight(r.wy);
  }
  auto served = [](DWORD mode) { return mode == D3DTADDRESS_WRAP || mode == D3DTADDRESS_CLAMP; };
  std::vector<LevelRead*> quads;
  for (LevelRead& r : reads) {
    if (r.pointLanes) r.packed = RawTexels(r.stage, r.lv, r.pu, r.pv, &r.valid);
    if (!r.linearLanes) continue;
    const StageKey& key = m_stages[r.stage];
    if (r.lv.rowPitch && served(key.addressU) && served(key.addressV)) {
      quads.push_back(&r);
    } else {
      TexelPair(r.stage, r.lv, r.x0, r.y0, &r.t[0], &r.t[1]);
      TexelPair(r.stage, r.lv, r.x0, m_b.CreateAdd(r.y0, SplatI(1)), &r.t[2], &r.t[3]);
    }
  }
  TexelQuadsOrPairs(quads);
  std::vector<Vec4> colours;
  for (LevelRead& r : reads) {
    const Vec4 point = r.pointLanes ? Unpack(r.stage, r.packed, r.valid) : Vec4{};
    if (!r.linearLanes) {
      colours.push_back(point);
      continue;
    }
    Vec4 blended = Bilinear(r);
    if (r.pointLanes)
      for (int i = 0; i < 4; ++i) blended.c[i] = Sel(r.linear, blended.c[i], point.c[i]);
    colours.push_back(Unit(blended));
  }
  return colours;
}

// A read of `stage` on `level` (as Levels takes it) for LevelReads.
PixelGenerator::LevelRead PixelGenerator::ReadOf(int stage, llvm::Value* level, const Vec4& coords, bool pointLanes,
                                                 bool linearLanes, llvm::Value* linear) {
  return {stage, level == m_baseIndex[stage] ? BaseLevels(stage) : Levels(stage, level), coords, pointLanes,
          linearLanes, linear};
}

// The read of a Deferred stage: its base level, by its one filter.
PixelGenerator::LevelRead PixelGenerator::BaseRead(int stage, const Vec4& coords) {
  const StageKey& key = m_stages[stage];
  BaseLevels(stage);
  return ReadOf(stage, m_baseIndex[stage], coords, !key.magLinear, key.magLinear, nullptr);
}

Vec4 PixelGenerator::SampleLevel(int stage, llvm::Value* level, const Vec4& coords, bool pointLanes, bool linearLanes,
                                 llvm::Value* linear) {
  std::vector<LevelRead> read{ReadOf(stage, level, coords, pointLanes, linearLanes, linear)};
  return LevelReads(read)[0];
}

// The base level of `stage` (its number in m_baseIndex), read once: a span routine's in
// its entry, outside the loop (the target's stores may alias the data for all LLVM knows).
const PixelGenerator::LaneLevels& PixelGenerator::BaseLevels(int stage) {
  if (!m_baseIndex[stage]) {
    llvm::IRBuilderBase::InsertPointGuard keep(m_b);
    if (m_output.span) m_b.SetInsertPoint(m_entryEnd);
    const long long data = static_cast<long long>(stage) * static_cast<long long>(sizeof(JitTexture));
    m_baseIndex[stage] = LoadAs(m_i32, m_textures, data + offsetof(JitTexture, base));
    m_baseLevels[stage] = Levels(stage, m_baseIndex[stage]);
  }
  return m_baseLevels[stage];
}

// sampling::Log2 of each lane.
llvm::Value* PixelGenerator::Log2(llvm::Value* x) {
  llvm::Value* bits = m_b.CreateBitCast(x, m_vi);
  llvm::Value* e = m_b.CreateSIToFP(m_b.CreateSub(m_b.CreateLShr(bits, SplatI(23)), SplatI(127)), m_vf);
  llvm::Value* mantissa = m_b.CreateOr(m_b.CreateAnd(bits, SplatI(0x007FFFFF)), SplatI(0x3F800000));
  llvm::Value* t = Sub(m_b.CreateBitCast(mantissa, m_vf), Splat(1.0f));
  llvm::Value* p = Splat(sampling::kLog2Poly[7]);
  for (int i = 6; i >= 0; --i) p = Add(Mul(p, t), Splat(sampling::kLog2Poly[i]));
  llvm::Value* r = Add(e, Mul(p, t));
  return Sel(m_b.CreateAnd(m_b.CreateFCmpOLT(e, m_zero), m_b.CreateFCmpOGT(r, m_zero)), m_zero, r);
}

// `sample` of each lane's levels (vectors of level numbers). Where every lane reads the
// same ones (a sprite, most steps across a surface) they are passed as one level each (a
// scalar), whose rows' pitch lets a lane's four texels come in two reads.
template <class Reads>
std::vector<Vec4> PixelGenerator::ByLevels(const std::vector<llvm::Value*>& levels, Reads sample) {
  std::vector<llvm::Value*> one;
  llvm::Value* same = nullptr;
  for (llvm::Value* v : levels) {
    one.push_back(m_b.CreateExtractElement(v, uint64_t(0)));
    llvm::Value* agree = m_b.CreateAndReduce(m_b.CreateICmpEQ(v, SplatValue(one.back())));
    same = same ? m_b.CreateAnd(same, agree) : agree;
  }
  auto flat = [&](const std::vector<llvm::Value*>& at) {
    std::vector<llvm::Value*> values;
    for (const Vec4& v : sample(at)) values.insert(values.end(), v.c, v.c + 4);
    return values;
  };
  const std::vector<llvm::Value*> values =
      Either(same, "shared levels", [&] { return flat(one); }, "levels by lane", [&] { return flat(levels); });
  std::vector<Vec4> r(values.size() / 4);
  for (size_t k = 0; k < values.size(); ++k) r[k / 4].c[k % 4] = values[k];
  return r;
}

// TextureSampler::Sample4 of a quad: the level of detail from the lanes' differences at
// the base level, then per lane the level(s) and the filter it picks. Reads of the base
// level by one filter are not made here but by ReadPending (Deferred, BaseRead).
Vec4 PixelGenerator::SampleInline(int stage, const Vec4& coords, llvm::Value* bias) {
  const StageKey& key = m_stages[stage];
  const long long data = static_cast<long long>(stage) * static_cast<long long>(sizeof(JitTexture));
  BaseLevels(stage);
  llvm::Value* baseLevel = m_baseIndex[stage];
  llvm::Value* base = SplatValue(baseLevel);
  const LaneLevels top = BaseLevels(stage);
  llvm::Value* u = Tame(coords.c[0]);
  llvm::Value* v = Tame(coords.c[1]);
  // Each quad's level of detail, on its four lanes: the quad's first, second and third
  // lanes' coordinates on all four, so every lane works out its quad's level.
  auto quadLane = [&](llvm::Value* x, int k) {
    std::vector<int> pick;
    for (int l = 0; l < int(m_lanes); ++l) pick.push_back(l / 4 * 4 + k);
    return m_b.CreateShuffleVector(x, pick);
  };
  llvm::Value* w = SplatValue(m_b.CreateExtractElement(top.width, uint64_t(0)));
  llvm::Value* h = SplatValue(m_b.CreateExtractElement(top.height, uint64_t(0)));
  llvm::Value *u0 = quadLane(u, 0), *v0 = quadLane(v, 0);
  llvm::Value* dux = Mul(Sub(quadLane(u, 1), u0), w);
  llvm::Value* dvx = Mul(Sub(quadLane(v, 1), v0), h);
  llvm::Value* duy = Mul(Sub(quadLane(u, 2), u0), w);
  llvm::Value* dvy = Mul(Sub(quadLane(v, 2), v0), h);
  llvm::Value* rho = m_b.CreateBinaryIntrinsic(llvm::Intrinsic::maxnum, Add(Mul(dux, dux), Mul(dvx, dvx)),
                                               Add(Mul(duy, duy), Mul(dvy, dvy)));
  llvm::Value* lods = Sel(m_b.CreateFCmpOGT(rho, m_zero), Mul(Splat(0.5f), Log2(rho)), Splat(-100.0f));
  llvm::Value* lodBias = SplatValue(LoadFloat(m_textures, data + offsetof(JitTexture, lodBias)));
  llvm::Value* l = Add(Add(lods, lodBias), bias ? bias : m_zero);
  l = Sel(m_b.CreateFCmpUNO(l, l), m_zero, l);
  llvm::Value* minified = m_b.CreateFCmpOGT(l, m_zero);
  const bool mixed = key.magLinear != key.minLinear;
  const bool point = !key.magLinear || !key.minLinear, linear = key.magLinear || key.minLinear;
  llvm::Value* linearLanes = mixed ? (key.minLinear ? minified : m_b.CreateNot(minified)) : nullptr;
  if (key.mip == kMipSingle) return SampleLevel(stage, baseLevel, coords, point, linear, linearLanes);
  // Magnified lanes read the base level; the others clamp the level of detail at 30.
  llvm::Value* last = SplatValue(LoadAs(m_i32, m_textures, data + offsetof(JitTexture, last)));
  llvm::Value* lc = Sel(minified, Sel(m_b.CreateFCmpOGT(l, Splat(30.0f)), Splat(30.0f), l), m_zero);
  if (key.mip == kMipPoint) {
    llvm::Value* i = m_b.CreateAdd(base, m_b.CreateFPToSI(Floor(Add(lc, Splat(0.5f))), m_vi));
    i = Sel(m_b.CreateICmpSGT(i, last), last, i);
    return ByLevels({Sel(minified, i, base)}, [&](const std::vector<llvm::Value*>& levels) {
      return std::vector<Vec4>{SampleLevel(stage, levels[0], coords, point, linear, linearLanes)};
    })[0];
  }
  llvm::Value* lf = Floor(lc);
  llvm::Value* l0 = m_b.CreateAdd(base, m_b.CreateFPToSI(lf, m_vi));
  llvm::Value* single = m_b.CreateOr(m_b.CreateNot(minified), m_b.CreateICmpSGE(l0, last));
  llvm::Value* first = Sel(minified, Sel(single, last, l0), base);
  llvm::Value* second = Sel(single, first, m_b.CreateAdd(l0, SplatI(1)));
  const std::vector<Vec4> ab = ByLevels({first, second}, [&](const std::vector<llvm::Value*>& levels) {
    std::vector<LevelRead> reads{ReadOf(stage, levels[0], coords, point, linear, linearLanes),
                                 ReadOf(stage, levels[1], coords, point, linear, linearLanes)};
    return LevelReads(reads);
  });
  const Vec4 &a = ab[0], &b = ab[1];
  llvm::Value* t = Sub(lc, lf);
  Vec4 r;
  for (int i = 0; i < 4; ++i) r.c[i] = Sel(single, a.c[i], Add(a.c[i], Mul(Sub(b.c[i], a.c[i]), t)));
  return r;
}
}  // namespace d3d9
}  // namespace platform
