// Fixed limits of the software device, each with the reason for its value. The caps the
// device reports are built from these, so callers that read caps and the checks the
// device makes agree.
#pragma once

#include <cstddef>

namespace platform {
namespace d3d9 {

// Render states are numbered 0..209 (D3DRS_BLENDOPALPHA is the last).
constexpr unsigned kRenderStateCount = 210;
// Texture-stage state types 0..32 (D3DTSS_CONSTANT is the last).
constexpr unsigned kStageStateCount = 33;
// Sampler state types 0..13 (D3DSAMP_DMAPOFFSET is the last).
constexpr unsigned kSamplerStateCount = 14;
// The fixed-function pipeline has 8 texture stages.
constexpr unsigned kMaxTextureStages = 8;
// ps_2_0 addresses 16 samplers; the displacement-map sampler (256) and four vertex
// samplers (257..260) follow them in the device's slot table.
constexpr unsigned kPixelSamplers = 16;
constexpr unsigned kSamplerSlots = kPixelSamplers + 5;
// Direct3D 9 devices expose 16 vertex streams.
constexpr unsigned kMaxStreams = 16;
// Stride and offset limits every Direct3D 9 device of the period reported.
constexpr unsigned kMaxStreamStride = 255;
// 256 indexed world matrices (D3DTS_WORLDMATRIX(0..255)).
constexpr unsigned kWorldMatrices = 256;
constexpr unsigned kTextureMatrices = 8;
// Float constants: vs_2_0 exposes 256; ps_3_0 224 (ps_2_0 uses 32 of them).
constexpr unsigned kVertexShaderConstantsF = 256;
constexpr unsigned kPixelShaderConstantsF = 224;
// Integer and boolean constants: 16 each for both shader kinds.
constexpr unsigned kShaderConstantsI = 16;
constexpr unsigned kShaderConstantsB = 16;
// Fixed-function lighting draws with at most 8 enabled lights; any index may be set.
constexpr unsigned kMaxActiveLights = 8;
constexpr unsigned kMaxClipPlanes = 6;
// One render target at a time: the engine never binds more.
constexpr unsigned kMaxRenderTargets = 1;
// Texture sizes: 4096 keeps a full A8R8G8B8 chain at 85 MB, ample for screen-sized targets.
constexpr unsigned kMaxTextureSize = 4096;
// Surfaces pad every row by this many bytes, so code that ignores the lock pitch fails.
constexpr unsigned kPitchPadding = 16;
// Draw limits, as a hardware device of the period reported them.
constexpr unsigned kMaxPrimitiveCount = 0xFFFFF;
constexpr unsigned kMaxVertexIndex = 0xFFFFFF;
// Point sprites are clamped to this size (D3DRS_POINTSIZE_MAX defaults to it).
constexpr float kMaxPointSize = 64.0f;
// Back buffers per swap chain.
constexpr unsigned kMaxBackBuffers = 3;
// Vertex elements per declaration, D3DDECL_END included.
constexpr unsigned kMaxDeclLength = 64;
// Draw records kept for read-back before the oldest are dropped, by count and by the
// vertex and index bytes they copied (a long recorded run must not exhaust memory).
constexpr unsigned kMaxDrawRecords = 65536;
constexpr size_t kMaxDrawRecordBytes = size_t(256) << 20;
constexpr unsigned kMaxCallLog = 262144;
// Rasterising on several threads: the target is cut into square tiles of this many pixels
// (even, so no 2x2 quad straddles two tiles; 64 keeps a tile's colour and depth in the
// cache), and each tile belongs to one thread for a whole flush.
constexpr int kTileSize = 64;
// Flushes handed to the workers and not yet drawn, at most: the next waits for a slot.
constexpr int kPendingFlushes = 32;
// The set-up triangles and bins of pending flushes, at most (bytes): beyond it the caller
// draws the oldest with the workers. A round of a large draw is about 4 MB; the bound keeps
// the caller a few rounds ahead without holding a frame's triangles. Emptied bins kept for
// the next draws: a round's chunks and a few more.
constexpr size_t kMaxPendingBinBytes = size_t(16) << 20;
constexpr size_t kSpareBins = 24;
// Threads at most, whatever the machine or MV_D3D9_THREADS says.
constexpr int kMaxRasterThreads = 64;
// Primitives set up and binned before the tiles are drawn: bounds the binning memory of a
// long draw (about 200 bytes a triangle with its planes; clipping may cut one primitive
// into a few triangles).
constexpr unsigned kMaxBinnedTriangles = 16384;
// Draws of many primitives set them up on every thread, in chunks of this many (each chunk
// bins its triangles on its own), vertex processing in runs of kChunkVertices, a round of
// kRoundPrimitives at a time before the tiles are drawn.
constexpr unsigned kChunkPrimitives = 512;
constexpr unsigned kChunkVertices = 2048;
constexpr unsigned kRoundPrimitives = 8192;
// A flush covering fewer pixels than this runs on the calling thread: waking the workers
// costs more than they would save.
constexpr size_t kMinThreadedPixels = 8192;
// Per-pixel work outside draws (StretchRect) goes to the threads from this many bytes read
// and written: below it one core is done before the others wake. Each thread takes bands
// of at least kMinBandRows rows.
constexpr size_t kMinThreadedRowBytes = 256 * 1024;
constexpr int kMinBandRows = 8;

}  // namespace d3d9
}  // namespace platform
