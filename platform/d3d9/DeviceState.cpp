/*
 * Holds the state of a Direct3D 9 device as plain values and turns part of it into what a draw
 * needs. The helpers translate API numbers into array slots, Reset fills in the defaults, and the
 * setters store a change and raise a dirty bit. UpdateDerived then rebuilds the vertex layout and
 * the combined matrix for the bits raised and hands those bits on to the derived state. Reset has
 * to run before the setters, since most members have no initial value, and the setters index their
 * arrays unchecked, so numbers must be validated beforehand.
 */
#include "platform/d3d9/DeviceState.h"

#include <cstring>

#include "platform/d3d9/Buffers.h"
#include "platform/d3d9/Surface.h"
#include "platform/d3d9/VertexDeclaration.h"

namespace platform {
namespace d3d9 {

namespace {

// Float-valued render states travel as the raw bits of the float in a DWORD, so the table needs
// bit patterns, not converted integers. 1.0f has the biased exponent 127, and 127 << 23 is
// 0x3F800000; 64.0f is 2^6, and 133 << 23 is 0x42800000.
constexpr DWORD kOne = 0x3F800000;    // 1.0f
constexpr DWORD kSixtyFour = 0x42800000;  // 64.0f

struct RenderStateDefault {
  DWORD state;
  const char* name;
  DWORD value;
};

// Every render state of Direct3D 9 with its documented default. ZENABLE's default depends
// on the automatic depth buffer and is patched in Reset().
const RenderStateDefault kRenderStates[] = {
    {D3DRS_ZENABLE, "ZENABLE", D3DZB_TRUE},
    {D3DRS_FILLMODE, "FILLMODE", D3DFILL_SOLID},
    {D3DRS_SHADEMODE, "SHADEMODE", D3DSHADE_GOURAUD},
    {D3DRS_ZWRITEENABLE, "ZWRITEENABLE", TRUE},
    {D3DRS_ALPHATESTENABLE, "ALPHATESTENABLE", FALSE},
    {D3DRS_LASTPIXEL, "LASTPIXEL", TRUE},
    {D3DRS_SRCBLEND, "SRCBLEND", D3DBLEND_ONE},
    {D3DRS_DESTBLEND, "DESTBLEND", D3DBLEND_ZERO},
    {D3DRS_CULLMODE, "CULLMODE", D3DCULL_CCW},
    {D3DRS_ZFUNC, "ZFUNC", D3DCMP_LESSEQUAL},
    {D3DRS_ALPHAREF, "ALPHAREF", 0},
    {D3DRS_ALPHAFUNC, "ALPHAFUNC", D3DCMP_ALWAYS},
    {D3DRS_DITHERENABLE, "DITHERENABLE", FALSE},
    {D3DRS_ALPHABLENDENABLE, "ALPHABLENDENABLE", FALSE},
    {D3DRS_FOGENABLE, "FOGENABLE", FALSE},
    {D3DRS_SPECULARENABLE, "SPECULARENABLE", FALSE},
    {D3DRS_FOGCOLOR, "FOGCOLOR", 0},
    {D3DRS_FOGTABLEMODE, "FOGTABLEMODE", D3DFOG_NONE},
    {D3DRS_FOGSTART, "FOGSTART", 0},
    {D3DRS_FOGEND, "FOGEND", kOne},
    {D3DRS_FOGDENSITY, "FOGDENSITY", kOne},
    {D3DRS_RANGEFOGENABLE, "RANGEFOGENABLE", FALSE},
    {D3DRS_STENCILENABLE, "STENCILENABLE", FALSE},
    {D3DRS_STENCILFAIL, "STENCILFAIL", D3DSTENCILOP_KEEP},
    {D3DRS_STENCILZFAIL, "STENCILZFAIL", D3DSTENCILOP_KEEP},
    {D3DRS_STENCILPASS, "STENCILPASS", D3DSTENCILOP_KEEP},
    {D3DRS_STENCILFUNC, "STENCILFUNC", D3DCMP_ALWAYS},
    {D3DRS_STENCILREF, "STENCILREF", 0},
    {D3DRS_STENCILMASK, "STENCILMASK", 0xFFFFFFFF},
    {D3DRS_STENCILWRITEMASK, "STENCILWRITEMASK", 0xFFFFFFFF},
    {D3DRS_TEXTUREFACTOR, "TEXTUREFACTOR", 0xFFFFFFFF},
    {D3DRS_WRAP0, "WRAP0", 0},
    {D3DRS_WRAP1, "WRAP1", 0},
    {D3DRS_WRAP2, "WRAP2", 0},
    {D3DRS_WRAP3, "WRAP3", 0},
    {D3DRS_WRAP4, "WRAP4", 0},
    {D3DRS_WRAP5, "WRAP5", 0},
    {D3DRS_WRAP6, "WRAP6", 0},
    {D3DRS_WRAP7, "WRAP7", 0},
    {D3DRS_CLIPPING, "CLIPPING", TRUE},
    {D3DRS_LIGHTING, "LIGHTING", TRUE},
    {D3DRS_AMBIENT, "AMBIENT", 0},
    {D3DRS_FOGVERTEXMODE, "FOGVERTEXMODE", D3DFOG_NONE},
    {D3DRS_COLORVERTEX, "COLORVERTEX", TRUE},
    {D3DRS_LOCALVIEWER, "LOCALVIEWER", TRUE},
    {D3DRS_NORMALIZENORMALS, "NORMALIZENORMALS", FALSE},
    {D3DRS_DIFFUSEMATERIALSOURCE, "DIFFUSEMATERIALSOURCE", D3DMCS_COLOR1},
    {D3DRS_SPECULARMATERIALSOURCE, "SPECULARMATERIALSOURCE", D3DMCS_COLOR2},
    {D3DRS_AMBIENTMATERIALSOURCE, "AMBIENTMATERIALSOURCE", D3DMCS_MATERIAL},
    {D3DRS_EMISSIVEMATERIALSOURCE, "EMISSIVEMATERIALSOURCE", D3DMCS_MATERIAL},
    {D3DRS_VERTEXBLEND, "VERTEXBLEND", D3DVBF_DISABLE},
    {D3DRS_CLIPPLANEENABLE, "CLIPPLANEENABLE", 0},
    {D3DRS_POINTSIZE, "POINTSIZE", kOne},
    {D3DRS_POINTSIZE_MIN, "POINTSIZE_MIN", kOne},
    {D3DRS_POINTSPRITEENABLE, "POINTSPRITEENABLE", FALSE},
    {D3DRS_POINTSCALEENABLE, "POINTSCALEENABLE", FALSE},
    {D3DRS_POINTSCALE_A, "POINTSCALE_A", kOne},
    {D3DRS_POINTSCALE_B, "POINTSCALE_B", 0},
    {D3DRS_POINTSCALE_C, "POINTSCALE_C", 0},
    {D3DRS_MULTISAMPLEANTIALIAS, "MULTISAMPLEANTIALIAS", TRUE},
    {D3DRS_MULTISAMPLEMASK, "MULTISAMPLEMASK", 0xFFFFFFFF},
    {D3DRS_PATCHEDGESTYLE, "PATCHEDGESTYLE", 0},
    {D3DRS_DEBUGMONITORTOKEN, "DEBUGMONITORTOKEN", 0},
    {D3DRS_POINTSIZE_MAX, "POINTSIZE_MAX", kSixtyFour},
    {D3DRS_INDEXEDVERTEXBLENDENABLE, "INDEXEDVERTEXBLENDENABLE", FALSE},
    {D3DRS_COLORWRITEENABLE, "COLORWRITEENABLE", 0x0000000F},
    {D3DRS_TWEENFACTOR, "TWEENFACTOR", 0},
    {D3DRS_BLENDOP, "BLENDOP", D3DBLENDOP_ADD},
    {D3DRS_POSITIONDEGREE, "POSITIONDEGREE", 3},  // D3DDEGREE_CUBIC
    {D3DRS_NORMALDEGREE, "NORMALDEGREE", 1},      // D3DDEGREE_LINEAR
    {D3DRS_SCISSORTESTENABLE, "SCISSORTESTENABLE", FALSE},
    {D3DRS_SLOPESCALEDEPTHBIAS, "SLOPESCALEDEPTHBIAS", 0},
    {D3DRS_ANTIALIASEDLINEENABLE, "ANTIALIASEDLINEENABLE", FALSE},
    {D3DRS_MINTESSELLATIONLEVEL, "MINTESSELLATIONLEVEL", kOne},
    {D3DRS_MAXTESSELLATIONLEVEL, "MAXTESSELLATIONLEVEL", kOne},
    {D3DRS_ADAPTIVETESS_X, "ADAPTIVETESS_X", 0},
    {D3DRS_ADAPTIVETESS_Y, "ADAPTIVETESS_Y", 0},
    {D3DRS_ADAPTIVETESS_Z, "ADAPTIVETESS_Z", kOne},
    {D3DRS_ADAPTIVETESS_W, "ADAPTIVETESS_W", 0},
    {D3DRS_ENABLEADAPTIVETESSELLATION, "ENABLEADAPTIVETESSELLATION", FALSE},
    {D3DRS_TWOSIDEDSTENCILMODE, "TWOSIDEDSTENCILMODE", FALSE},
    {D3DRS_CCW_STENCILFAIL, "CCW_STENCILFAIL", D3DSTENCILOP_KEEP},
    {D3DRS_CCW_STENCILZFAIL, "CCW_STENCILZFAIL", D3DSTENCILOP_KEEP},
    {D3DRS_CCW_STENCILPASS, "CCW_STENCILPASS", D3DSTENCILOP_KEEP},
    {D3DRS_CCW_STENCILFUNC, "CCW_STENCILFUNC", D3DCMP_ALWAYS},
    {D3DRS_COLORWRITEENABLE1, "COLORWRITEENABLE1", 0x0000000F},
    {D3DRS_COLORWRITEENABLE2, "COLORWRITEENABLE2", 0x0000000F},
    {D3DRS_COLORWRITEENABLE3, "COLORWRITEENABLE3", 0x0000000F},
    {D3DRS_BLENDFACTOR, "BLENDFACTOR", 0xFFFFFFFF},
    {D3DRS_SRGBWRITEENABLE, "SRGBWRITEENABLE", 0},
    {D3DRS_DEPTHBIAS, "DEPTHBIAS", 0},
    {D3DRS_WRAP8, "WRAP8", 0},
    {D3DRS_WRAP9, "WRAP9", 0},
    {D3DRS_WRAP10, "WRAP10", 0},
    {D3DRS_WRAP11, "WRAP11", 0},
    {D3DRS_WRAP12, "WRAP12", 0},
    {D3DRS_WRAP13, "WRAP13", 0},
    {D3DRS_WRAP14, "WRAP14", 0},
    {D3DRS_WRAP15, "WRAP15", 0},
    {D3DRS_SEPARATEALPHABLENDENABLE, "SEPARATEALPHABLENDENABLE", FALSE},
    {D3DRS_SRCBLENDALPHA, "SRCBLENDALPHA", D3DBLEND_ONE},
    {D3DRS_DESTBLENDALPHA, "DESTBLENDALPHA", D3DBLEND_ZERO},
    {D3DRS_BLENDOPALPHA, "BLENDOPALPHA", D3DBLENDOP_ADD},
};
constexpr unsigned kRenderStateEntries = sizeof(kRenderStates) / sizeof(kRenderStates[0]);
// Catches a row lost or added by accident. It counts rows only: a state listed twice would count
// twice, and the later row would win in Tables.
static_assert(kRenderStateEntries == 103, "Direct3D 9 defines 103 render states");

// Index from state number to table row. State numbers have gaps, so entries without a row stay
// null, which is how RenderStateName recognises a number that is no render state.
struct Tables {
  const RenderStateDefault* byState[kRenderStateCount] = {};
  Tables() {
    // Every state number in the table must be below kRenderStateCount, or this writes past the
    // array.
    for (const RenderStateDefault& r : kRenderStates) byState[r.state] = &r;
  }
};
const Tables& RenderStateTables() {
  // Built on the first call, and C++ guarantees that only one thread does so. The pointers stay
  // valid because kRenderStates lives as long as the program.
  static const Tables tables;
  return tables;
}

// Replaces a counted pointer in a slot; either side may be null. The new object gains its
// reference before the old one loses its own, in case the old one is what keeps the new one alive.
// The slot is updated before Release, so code run by a final release can't find the dying object
// there.
template <class T>
void Swap(T*& slot, T* object) {
  if (slot == object) return;
  if (object) object->AddRef();
  T* old = slot;
  slot = object;
  if (old) old->Release();
}

}  // namespace

// Packs two separate number ranges into one dense array index. D3DDMAPSAMPLER is 256 and the
// vertex samplers follow it, so D3DVERTEXTEXTURESAMPLER0 (257) becomes kPixelSamplers + 1. On
// false, *slot is left as it was.
bool SamplerSlot(DWORD sampler, unsigned* slot) {
  if (sampler < kPixelSamplers) {
    *slot = sampler;
    return true;
  }
  if (sampler >= D3DDMAPSAMPLER && sampler <= D3DVERTEXTEXTURESAMPLER3) {
    *slot = kPixelSamplers + (sampler - D3DDMAPSAMPLER);
    return true;
  }
  return false;
}

const char* RenderStateName(DWORD state) {
  // The range test has to precede the lookup, because the number may come straight from a caller.
  // A number in range can still be a gap, which the null test below handles.
  if (state >= kRenderStateCount) return nullptr;
  const RenderStateDefault* r = RenderStateTables().byState[state];
  return r ? r->name : nullptr;
}

bool IsRenderState(DWORD state) { return RenderStateName(state) != nullptr; }

// ZENABLE is answered before the table is consulted, because its default depends on the device.
// Gaps and numbers out of range give 0, which lets Reset fill the whole array without testing each
// index.
DWORD DefaultRenderState(DWORD state, bool autoDepth) {
  if (state == D3DRS_ZENABLE) return autoDepth ? D3DZB_TRUE : D3DZB_FALSE;
  if (state >= kRenderStateCount) return 0;
  const RenderStateDefault* r = RenderStateTables().byState[state];
  return r ? r->value : 0;
}

// The valid types form three runs and a single value: 1 to 11, 22 to 24, 26 to 28, and 32. A plain
// upper bound would let the gaps through, for instance 12 or 25.
bool IsStageState(DWORD t) {
  return (t >= D3DTSS_COLOROP && t <= D3DTSS_TEXCOORDINDEX) || (t >= D3DTSS_BUMPENVLSCALE && t <= D3DTSS_TEXTURETRANSFORMFLAGS) ||
         (t >= D3DTSS_COLORARG0 && t <= D3DTSS_RESULTARG) || t == D3DTSS_CONSTANT;
}

bool IsSamplerState(DWORD t) { return t >= D3DSAMP_ADDRESSU && t <= D3DSAMP_DMAPOFFSET; }

// Maps the sparse transform numbers onto the order of DeviceState::transforms: view, projection,
// textures, world. With eight texture matrices, D3DTS_TEXTURE3 (19) gives 2 + 3 = 5 and world
// matrix 0 (256) gives 2 + 8 + 0 = 10. UpdateDerived relies on this layout, so both must change
// together.
int TransformSlot(DWORD t) {
  if (t == D3DTS_VIEW) return 0;
  if (t == D3DTS_PROJECTION) return 1;
  if (t >= D3DTS_TEXTURE0 && t <= D3DTS_TEXTURE7) return 2 + int(t - D3DTS_TEXTURE0);
  if (t >= 256 && t < 256 + kWorldMatrices) return 2 + int(kTextureMatrices) + int(t - 256);
  return -1;
}

D3DMATRIX IdentityMatrix() {
  D3DMATRIX m;
  std::memset(&m, 0, sizeof(m));
  m._11 = m._22 = m._33 = m._44 = 1.0f;
  return m;
}

D3DLIGHT9 DefaultLight() {
  D3DLIGHT9 l;
  // Clears the fields not set below, so specular, ambient, range and attenuation are all 0, as is
  // the diffuse alpha.
  std::memset(&l, 0, sizeof(l));
  l.Type = D3DLIGHT_DIRECTIONAL;
  l.Diffuse.r = l.Diffuse.g = l.Diffuse.b = 1.0f;
  l.Direction.z = 1.0f;
  return l;
}

// Overwrites everything, bound pointers included, without releasing them. That lets it run on a
// state whose pointers were never set, but a state that holds references needs ReleaseBindings
// first, or those references are lost.
void DeviceState::Reset(bool autoDepth) {
  for (unsigned s = 0; s < kRenderStateCount; ++s) renderStates[s] = DefaultRenderState(s, autoDepth);
  for (unsigned i = 0; i < kMaxTextureStages; ++i) {
    DWORD* st = stageStates[i];
    // The size is taken from the array, not from st, which is a pointer and would clear only its
    // first few bytes.
    std::memset(st, 0, sizeof(stageStates[i]));
    // Only stage 0 starts active. D3DTOP_DISABLE as the colour operation ends the texture cascade,
    // so the later stages have no effect until a program sets them up.
    st[D3DTSS_COLOROP] = i == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    st[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    st[D3DTSS_COLORARG2] = D3DTA_CURRENT;
    st[D3DTSS_ALPHAOP] = i == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    st[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    st[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    // Each stage starts out reading the texture coordinate set with its own number.
    st[D3DTSS_TEXCOORDINDEX] = i;
    st[D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_DISABLE;
    st[D3DTSS_COLORARG0] = D3DTA_CURRENT;
    st[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
    st[D3DTSS_RESULTARG] = D3DTA_CURRENT;
  }
  for (unsigned i = 0; i < kSamplerSlots; ++i) {
    DWORD* ss = samplerStates[i];
    std::memset(ss, 0, sizeof(samplerStates[i]));
    ss[D3DSAMP_ADDRESSU] = ss[D3DSAMP_ADDRESSV] = ss[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
    ss[D3DSAMP_MAGFILTER] = ss[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    ss[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
    ss[D3DSAMP_MAXANISOTROPY] = 1;
  }
  for (D3DMATRIX& m : transforms) m = IdentityMatrix();
  // Width and height stay 0, so the viewport covers nothing until a real one is set; only the
  // depth range 0 to 1 is usable.
  std::memset(&viewport, 0, sizeof(viewport));
  viewport.MaxZ = 1.0f;
  scissor = RECT{0, 0, 0, 0};
  std::memset(&material, 0, sizeof(material));
  lights.clear();
  std::memset(clipPlanes, 0, sizeof(clipPlanes));
  std::memset(vsConstantsF, 0, sizeof(vsConstantsF));
  std::memset(vsConstantsI, 0, sizeof(vsConstantsI));
  std::memset(vsConstantsB, 0, sizeof(vsConstantsB));
  std::memset(psConstantsF, 0, sizeof(psConstantsF));
  std::memset(psConstantsI, 0, sizeof(psConstantsI));
  std::memset(psConstantsB, 0, sizeof(psConstantsB));
  for (auto& t : textures) t = nullptr;
  for (auto& s : streams) s = StreamBinding();
  indices = nullptr;
  declaration = nullptr;
  fvf = 0;
  vertexShader = nullptr;
  pixelShader = nullptr;
  for (auto& t : renderTargets) t = nullptr;
  depthStencil = nullptr;
  nPatchMode = 0.0f;
  // With every bit raised, the next UpdateDerived recomputes everything, whatever the derived
  // state held before.
  dirty = kDirtyAll;
}

// Drops every reference and leaves null behind, so a second call does nothing. It raises no dirty
// bits and keeps the stream offsets, strides and FVF.
void DeviceState::ReleaseBindings() {
  // The casts are needed because T can't be deduced from a bare nullptr.
  for (auto& t : textures) Swap(t, static_cast<IDirect3DBaseTexture9*>(nullptr));
  for (auto& s : streams) Swap(s.buffer, static_cast<CDirect3DVertexBuffer9*>(nullptr));
  Swap(indices, static_cast<CDirect3DIndexBuffer9*>(nullptr));
  Swap(declaration, static_cast<CDirect3DVertexDeclaration9*>(nullptr));
  Swap(vertexShader, static_cast<IDirect3DVertexShader9*>(nullptr));
  Swap(pixelShader, static_cast<IDirect3DPixelShader9*>(nullptr));
  for (auto& t : renderTargets) Swap(t, static_cast<CDirect3DSurface9*>(nullptr));
  Swap(depthStencil, static_cast<CDirect3DSurface9*>(nullptr));
}

// Setting a value that is already there raises no bit, so repeated calls cost no recomputation.
// The number indexes the array directly; IsRenderState tells whether it is valid.
void DeviceState::SetRenderState(DWORD state, DWORD value) {
  if (renderStates[state] == value) return;
  renderStates[state] = value;
  dirty |= kDirtyRenderState;
}

void DeviceState::SetStageState(DWORD stage, DWORD type, DWORD value) {
  if (stageStates[stage][type] == value) return;
  stageStates[stage][type] = value;
  dirty |= kDirtyStageState;
}

// Takes a slot from SamplerSlot, not the API's sampler number: 257 would index far outside the
// array.
void DeviceState::SetSamplerState(unsigned slot, DWORD type, DWORD value) {
  if (samplerStates[slot][type] == value) return;
  samplerStates[slot][type] = value;
  dirty |= kDirtySamplerState;
}

// The slot comes from TransformSlot, whose -1 must be turned away before this call.
void DeviceState::SetTransform(int slot, const D3DMATRIX& m) {
  // Compares bits, not float values: 0.0f and -0.0f count as different, which merely costs an
  // extra update, while an identical NaN counts as unchanged.
  if (std::memcmp(&transforms[slot], &m, sizeof(m)) == 0) return;
  transforms[slot] = m;
  dirty |= kDirtyTransform;
}

void DeviceState::SetViewport(const D3DVIEWPORT9& vp) {
  if (std::memcmp(&viewport, &vp, sizeof(vp)) == 0) return;
  viewport = vp;
  dirty |= kDirtyViewport;
}

void DeviceState::SetScissor(const RECT& r) {
  if (std::memcmp(&scissor, &r, sizeof(r)) == 0) return;
  scissor = r;
  dirty |= kDirtyScissor;
}

void DeviceState::SetMaterial(const D3DMATERIAL9& m) {
  if (std::memcmp(&material, &m, sizeof(m)) == 0) return;
  material = m;
  dirty |= kDirtyMaterial;
}

// Creates the slot on first use, disabled, and leaves the enabled flag of an existing one alone.
// The bit is raised even for an identical or disabled light.
void DeviceState::SetLight(DWORD index, const D3DLIGHT9& light) {
  LightSlot& slot = lights[index];
  slot.light = light;
  dirty |= kDirtyLights;
}

void DeviceState::EnableLight(DWORD index, bool enable) {
  auto it = lights.find(index);
  // An unknown index gets a default light even when the call disables it. In that case the new
  // slot already reads as disabled, so the function returns below without raising a bit.
  if (it == lights.end()) {
    LightSlot slot;
    slot.light = DefaultLight();
    it = lights.emplace(index, slot).first;
  }
  if (it->second.enabled == enable) return;
  it->second.enabled = enable;
  dirty |= kDirtyLights;
}

void DeviceState::SetClipPlane(DWORD index, const float plane[4]) {
  // sizeof names the member row, four floats; plane is a pointer here, and its own size would be
  // wrong.
  if (std::memcmp(clipPlanes[index], plane, sizeof(clipPlanes[index])) == 0) return;
  std::memcpy(clipPlanes[index], plane, sizeof(clipPlanes[index]));
  dirty |= kDirtyClipPlanes;
}

void DeviceState::BindTexture(unsigned slot, IDirect3DBaseTexture9* texture) {
  if (textures[slot] == texture) return;
  Swap(textures[slot], texture);
  dirty |= kDirtyTextures;
}

void DeviceState::BindStream(UINT stream, CDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) {
  StreamBinding& s = streams[stream];
  // All three values count: the same buffer at a new offset leaves its reference count alone in
  // Swap but must still raise the bit.
  if (s.buffer == buffer && s.offset == offset && s.stride == stride) return;
  Swap(s.buffer, buffer);
  s.offset = offset;
  s.stride = stride;
  dirty |= kDirtyStreams;
}

void DeviceState::BindIndices(CDirect3DIndexBuffer9* ib) {
  if (indices == ib) return;
  Swap(indices, ib);
  dirty |= kDirtyIndices;
}

void DeviceState::BindDeclaration(CDirect3DVertexDeclaration9* decl) {
  // A matching pointer isn't enough. With an FVF active the declaration is already null, so
  // binding null must still get past this test to clear the FVF.
  if (declaration == decl && fvf == 0) return;
  Swap(declaration, decl);
  fvf = 0;
  dirty |= kDirtyVertexFormat;
}

void DeviceState::SetFVF(DWORD code) {
  // The mirror case: SetFVF(0) while a declaration is bound matches the stored code 0, yet still
  // has to drop the declaration.
  if (fvf == code && !declaration) return;
  Swap(declaration, static_cast<CDirect3DVertexDeclaration9*>(nullptr));
  fvf = code;
  dirty |= kDirtyVertexFormat;
}

void DeviceState::BindVertexShader(IDirect3DVertexShader9* shader) {
  if (vertexShader == shader) return;
  Swap(vertexShader, shader);
  dirty |= kDirtyVertexShader;
}

void DeviceState::BindPixelShader(IDirect3DPixelShader9* shader) {
  if (pixelShader == shader) return;
  Swap(pixelShader, shader);
  dirty |= kDirtyPixelShader;
}

void DeviceState::BindRenderTarget(DWORD index, CDirect3DSurface9* surface) {
  if (renderTargets[index] == surface) return;
  Swap(renderTargets[index], surface);
  dirty |= kDirtyTargets;
}

void DeviceState::BindDepthStencil(CDirect3DSurface9* surface) {
  if (depthStencil == surface) return;
  Swap(depthStencil, surface);
  // Shares its bit with the render targets, so a consumer can't tell which of the two changed.
  dirty |= kDirtyTargets;
}

namespace {

// Row-vector convention: a vertex is multiplied from the left, so a's transform applies before
// b's. The result is built in a local, so it may be assigned over an argument.
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
  D3DMATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0.0f;
      for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
      r.m[i][j] = s;
    }
  return r;
}

}  // namespace

// Each state should feed one DerivedState only: the bits are cleared at the end, and a second one
// would miss the changes.
void UpdateDerived(DeviceState& state, DerivedState* d) {
  const uint32_t dirty = state.dirty;
  if (dirty & kDirtyVertexFormat) {
    d->elements.clear();
    d->validFormat = false;
    if (state.declaration) {
      d->elements = state.declaration->Elements();
      d->validFormat = true;
    } else if (state.fvf) {
      d->validFormat = DeclarationFromFVF(state.fvf, &d->elements);
    }
    // The summary is rebuilt from zero, so that streams the previous layout used drop out of the
    // mask and the extents.
    d->streamMask = 0;
    d->pretransformed = false;
    d->hasPosition = false;
    for (UINT& e : d->streamExtent) e = 0;
    // Takes each entry as a real element. An end marker, with its stream number 0xFF, must not be
    // in the list, as it would index past streamExtent.
    for (const D3DVERTEXELEMENT9& e : d->elements) {
      d->streamMask |= 1u << e.Stream;
      const UINT end = e.Offset + DeclTypeSize(e.Type);
      // Keeps the furthest end, since elements may come in any order or overlap. A FLOAT3 at
      // offset 0 ends at 12 and a D3DCOLOR at offset 12 ends at 16, so the extent is 16.
      if (end > d->streamExtent[e.Stream]) d->streamExtent[e.Stream] = end;
      if (e.Usage == D3DDECLUSAGE_POSITIONT) d->pretransformed = true;
      if (e.Usage == D3DDECLUSAGE_POSITION || e.Usage == D3DDECLUSAGE_POSITIONT) d->hasPosition = true;
    }
  }
  if (dirty & kDirtyTransform) {
    // World matrix 0 sits right after view, projection and the texture matrices. The bit covers
    // all transforms, so a texture matrix change also triggers this product.
    const D3DMATRIX& world = state.transforms[2 + kTextureMatrices];
    d->worldViewProjection = Multiply(Multiply(world, state.transforms[0]), state.transforms[1]);
  }
  // Added, not assigned: bits from earlier updates that nobody has consumed yet must survive.
  d->changed |= dirty;
  state.dirty = 0;
}

}  // namespace d3d9
}  // namespace platform
