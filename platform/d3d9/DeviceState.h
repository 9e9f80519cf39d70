// Every piece of state the software device keeps, with the documented Direct3D 9 defaults,
// dirty bits and the derived state computed once before a draw. Internal to platform/d3d9.
//
// Setters follow one pattern: compare, store, mark dirty. A rasteriser reads the derived
// state and clears the bits it has consumed; nothing else needs to change when it arrives.
// Bound objects are raw pointers here; Bind* take a reference on the new object before
// releasing the old one, and ReleaseBindings() drops them all. A copy of the state (a draw
// record's snapshot) holds no references.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include <d3d9.h>

#include "platform/d3d9/Limits.h"

namespace platform {
namespace d3d9 {

class CDirect3DSurface9;
class CDirect3DVertexBuffer9;
class CDirect3DIndexBuffer9;
class CDirect3DVertexDeclaration9;
class Rasterizer;

enum DirtyBit : uint32_t {
  kDirtyRenderState = 1u << 0,
  kDirtyStageState = 1u << 1,
  kDirtySamplerState = 1u << 2,
  kDirtyTransform = 1u << 3,
  kDirtyViewport = 1u << 4,
  kDirtyMaterial = 1u << 5,
  kDirtyLights = 1u << 6,
  kDirtyClipPlanes = 1u << 7,
  kDirtyStreams = 1u << 8,
  kDirtyIndices = 1u << 9,
  kDirtyVertexFormat = 1u << 10,  // FVF or declaration
  kDirtyVertexShader = 1u << 11,
  kDirtyPixelShader = 1u << 12,
  kDirtyVSConstants = 1u << 13,
  kDirtyPSConstants = 1u << 14,
  kDirtyTextures = 1u << 15,
  kDirtyTargets = 1u << 16,
  kDirtyScissor = 1u << 17,
  kDirtyAll = (1u << 18) - 1,
};

struct StreamBinding {
  CDirect3DVertexBuffer9* buffer = nullptr;
  UINT offset = 0;
  UINT stride = 0;
};

struct LightSlot {
  D3DLIGHT9 light;
  bool enabled = false;
};

// Slots of SetTexture/SetSamplerState: 0..15, then D3DDMAPSAMPLER and the vertex samplers.
// Returns false for other numbers.
bool SamplerSlot(DWORD sampler, unsigned* slot);

// Names of render states for logs and read-back ("ZENABLE"); null for numbers that are no
// render state.
const char* RenderStateName(DWORD state);
bool IsRenderState(DWORD state);
DWORD DefaultRenderState(DWORD state, bool autoDepth);
bool IsStageState(DWORD type);
bool IsSamplerState(DWORD type);
// Matrix slot of a D3DTRANSFORMSTATETYPE, or -1.
int TransformSlot(DWORD transform);
constexpr unsigned kTransformSlots = 2 + kTextureMatrices + kWorldMatrices;

struct DeviceState {
  DWORD renderStates[kRenderStateCount];
  DWORD stageStates[kMaxTextureStages][kStageStateCount];
  DWORD samplerStates[kSamplerSlots][kSamplerStateCount];
  D3DMATRIX transforms[kTransformSlots];  // view, projection, texture 0..7, world 0..255
  D3DVIEWPORT9 viewport;
  RECT scissor;
  D3DMATERIAL9 material;
  std::map<DWORD, LightSlot> lights;
  float clipPlanes[kMaxClipPlanes][4];
  float vsConstantsF[kVertexShaderConstantsF][4];
  int vsConstantsI[kShaderConstantsI][4];
  BOOL vsConstantsB[kShaderConstantsB];
  float psConstantsF[kPixelShaderConstantsF][4];
  int psConstantsI[kShaderConstantsI][4];
  BOOL psConstantsB[kShaderConstantsB];
  IDirect3DBaseTexture9* textures[kSamplerSlots];
  StreamBinding streams[kMaxStreams];
  CDirect3DIndexBuffer9* indices;
  // Exactly one of the two describes the vertices: the later of SetFVF and
  // SetVertexDeclaration wins, and setting one unbinds the other.
  CDirect3DVertexDeclaration9* declaration;
  DWORD fvf;
  IDirect3DVertexShader9* vertexShader;
  IDirect3DPixelShader9* pixelShader;
  CDirect3DSurface9* renderTargets[kMaxRenderTargets];
  CDirect3DSurface9* depthStencil;
  float nPatchMode;
  uint32_t dirty;

  // The documented Direct3D 9 defaults; ZENABLE depends on the automatic depth buffer.
  void Reset(bool autoDepth);
  void ReleaseBindings();

  void SetRenderState(DWORD state, DWORD value);
  void SetStageState(DWORD stage, DWORD type, DWORD value);
  void SetSamplerState(unsigned slot, DWORD type, DWORD value);
  void SetTransform(int slot, const D3DMATRIX& m);
  void SetViewport(const D3DVIEWPORT9& vp);
  void SetScissor(const RECT& r);
  void SetMaterial(const D3DMATERIAL9& m);
  void SetLight(DWORD index, const D3DLIGHT9& light);
  void EnableLight(DWORD index, bool enable);
  void SetClipPlane(DWORD index, const float plane[4]);

  void BindTexture(unsigned slot, IDirect3DBaseTexture9* texture);
  void BindStream(UINT stream, CDirect3DVertexBuffer9* buffer, UINT offset, UINT stride);
  void BindIndices(CDirect3DIndexBuffer9* indices);
  void BindDeclaration(CDirect3DVertexDeclaration9* declaration);
  void SetFVF(DWORD fvf);
  void BindVertexShader(IDirect3DVertexShader9* shader);
  void BindPixelShader(IDirect3DPixelShader9* shader);
  void BindRenderTarget(DWORD index, CDirect3DSurface9* surface);
  void BindDepthStencil(CDirect3DSurface9* surface);
};

// The light Direct3D 9 gives an index that is enabled before it was set: a white
// directional light along +z.
D3DLIGHT9 DefaultLight();
D3DMATRIX IdentityMatrix();

// Computed from the state before a draw, only where the dirty bits say it changed.
struct DerivedState {
  std::vector<D3DVERTEXELEMENT9> elements;  // the effective declaration
  bool validFormat = false;                 // a declaration or a valid FVF is set
  uint32_t streamMask = 0;                  // streams the elements read
  UINT streamExtent[kMaxStreams] = {};      // bytes of one vertex each stream's elements span
  bool pretransformed = false;              // POSITIONT: no transform, no depth clipping
  bool hasPosition = false;
  D3DMATRIX worldViewProjection;
  // Dirty bits accumulated since a later stage (the rasteriser) last cleared them.
  uint32_t changed = kDirtyAll;
  // The device's drawing stages and their scratch memory, made at the first draw.
  std::shared_ptr<Rasterizer> rasterizer;
};

// Brings `derived` up to date with `state` for the bits in `state.dirty`, moves the bits to
// `derived->changed` and clears them in the state.
void UpdateDerived(DeviceState& state, DerivedState* derived);

}  // namespace d3d9
}  // namespace platform
