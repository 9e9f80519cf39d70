/*
 * Lets tests look behind the Direct3D 9 interfaces. A public pointer is first cast down to the
 * layer's own class, then an index is checked against its limit, and the value is copied out of
 * the device state, surface or buffer. Misuse is reported by C++ exceptions and not by HRESULT, so
 * a wrong test fails loudly. Draws, call log and last presented image depend on recording being
 * switched on beforehand, which D3D9Scope does; recording and the runtime description are set
 * without naming a device, so they are shared.
 */
#include "platform/testing/D3D9Testing.h"

#include <stdexcept>

#include "platform/d3d9/Buffers.h"
#include "platform/d3d9/Direct3DDevice9.h"
#include "platform/d3d9/Present.h"
#include "platform/d3d9/Surface.h"
#include "platform/d3d9/VertexDeclaration.h"
#include "platform/testing/Testing.h"

namespace platform {
namespace testing {

using namespace platform::d3d9;

namespace {

// The cast also yields null for a null device, so that case throws too. The reference takes no
// count; the caller must keep the device alive while using it.
CDirect3DDevice9& Dev(IDirect3DDevice9* device) {
  auto* d = dynamic_cast<CDirect3DDevice9*>(device);
  if (!d) throw std::invalid_argument("not a software Direct3D 9 device");
  return *d;
}

CDirect3DSurface9& Surf(IDirect3DSurface9* surface) {
  CDirect3DSurface9* s = AsSurface(surface);
  if (!s) throw std::invalid_argument("not a software Direct3D 9 surface");
  return *s;
}

const DeviceState& St(IDirect3DDevice9* device) { return Dev(device).State(); }

// An array argument decays to a pointer to rows, so N can't be deduced and each caller must name
// the limit that belongs to its array. A limit that is too large would compile and read past the
// end.
template <class T, size_t N>
std::array<T, 4> Row4(const T (*file)[4], UINT reg) {
  if (reg >= N) throw std::out_of_range("register");
  return {file[reg][0], file[reg][1], file[reg][2], file[reg][3]};
}

}  // namespace

RuntimeDescription DefaultD3D9Runtime() { return DefaultRuntimeDescription(); }
// at(0) throws std::out_of_range if the default description has no adapter. The result is a copy,
// so editing it changes nothing until it is passed to SetD3D9Runtime.
AdapterDescription DefaultD3D9Adapter() { return DefaultRuntimeDescription().adapters.at(0); }
void SetD3D9Runtime(const RuntimeDescription& description) { SetRuntimeDescription(description); }
void ResetD3D9Runtime() { ResetRuntimeDescription(); }

// The flag is compared for equality, so pass exactly one: any other value, including two flags
// joined together, selects the software name.
void RefuseVertexProcessing(DWORD flag, HRESULT code) {
  const char* name = flag == D3DCREATE_HARDWARE_VERTEXPROCESSING ? "IDirect3D9::CreateDevice:hardware"
                     : flag == D3DCREATE_MIXED_VERTEXPROCESSING  ? "IDirect3D9::CreateDevice:mixed"
                                                                 : "IDirect3D9::CreateDevice:software";
  FailNext(name, 0, static_cast<uint32_t>(code));
}

// The serial ties the fault to one object: method "IDirect3DVertexBuffer9::Lock" on serial 7 gives
// "IDirect3DVertexBuffer9::Lock#7". The name is only text; it has to be given to FailNext to take
// effect.
std::string ObjectFaultName(IUnknown* object, const char* method) {
  const CObjectCore* core = dynamic_cast<const CObjectCore*>(object);
  if (!core) throw std::invalid_argument("not a software Direct3D 9 object");
  return std::string(method) + "#" + std::to_string(core->Serial());
}

void RecordD3D9(bool on) { SetRecording(on); }

D3D9Scope::D3D9Scope() {
  ResetRuntimeDescription();
  SetPresentHook(nullptr, nullptr);
  SetRecording(true);
}

// Sets fixed defaults and doesn't bring back earlier values. Scopes therefore don't nest: when an
// inner one ends, recording is off for the outer one as well.
D3D9Scope::~D3D9Scope() {
  SetRecording(false);
  SetPresentHook(nullptr, nullptr);
  ResetRuntimeDescription();
}

// Release returns the count after its own decrement, so AddRef first makes that the original
// count: 2 goes to 3 and back to 2. The object must not be null.
ULONG RefCount(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

DWORD BehaviorFlags(IDirect3DDevice9* device) { return Dev(device).Creation().behaviorFlags; }
D3DPRESENT_PARAMETERS PresentParameters(IDirect3DDevice9* device) { return Dev(device).Creation().present; }

DWORD RenderState(IDirect3DDevice9* device, DWORD state) {
  if (state >= kRenderStateCount) throw std::out_of_range("render state");
  return St(device).renderStates[state];
}

DWORD StageState(IDirect3DDevice9* device, DWORD stage, DWORD type) {
  if (stage >= kMaxTextureStages || type >= kStageStateCount) throw std::out_of_range("stage state");
  return St(device).stageStates[stage][type];
}

// Direct3D numbers the vertex texture samplers from 257, apart from the pixel samplers, so the
// number is translated to a slot before indexing. The slot is read only after SamplerSlot
// succeeds.
DWORD SamplerState(IDirect3DDevice9* device, DWORD sampler, DWORD type) {
  unsigned slot;
  if (!SamplerSlot(sampler, &slot) || type >= kSamplerStateCount) throw std::out_of_range("sampler state");
  return St(device).samplerStates[slot][type];
}

// Transform numbers are sparse (the first world matrix is 256), so they are mapped to a compact
// slot; a negative slot marks an unknown number.
D3DMATRIX Transform(IDirect3DDevice9* device, DWORD transform) {
  const int slot = TransformSlot(transform);
  if (slot < 0) throw std::out_of_range("transform");
  return St(device).transforms[slot];
}

D3DVIEWPORT9 Viewport(IDirect3DDevice9* device) { return St(device).viewport; }
RECT ScissorRect(IDirect3DDevice9* device) { return St(device).scissor; }
D3DMATERIAL9 Material(IDirect3DDevice9* device) { return St(device).material; }

// Lights sit in a map keyed by index, so large indexes are fine. When the index is missing both
// outputs stay untouched; either may be null if not wanted.
bool Light(IDirect3DDevice9* device, DWORD index, D3DLIGHT9* light, bool* enabled) {
  const auto& lights = St(device).lights;
  auto it = lights.find(index);
  if (it == lights.end()) return false;
  if (light) *light = it->second.light;
  if (enabled) *enabled = it->second.enabled;
  return true;
}

std::array<float, 4> VertexShaderConstantF(IDirect3DDevice9* d, UINT reg) {
  return Row4<float, kVertexShaderConstantsF>(St(d).vsConstantsF, reg);
}
std::array<int, 4> VertexShaderConstantI(IDirect3DDevice9* d, UINT reg) {
  return Row4<int, kShaderConstantsI>(St(d).vsConstantsI, reg);
}
// Boolean registers hold a single value and not a row of four, so Row4 doesn't fit and the limit
// is checked here.
BOOL VertexShaderConstantB(IDirect3DDevice9* d, UINT reg) {
  if (reg >= kShaderConstantsB) throw std::out_of_range("register");
  return St(d).vsConstantsB[reg];
}
std::array<float, 4> PixelShaderConstantF(IDirect3DDevice9* d, UINT reg) {
  return Row4<float, kPixelShaderConstantsF>(St(d).psConstantsF, reg);
}
std::array<int, 4> PixelShaderConstantI(IDirect3DDevice9* d, UINT reg) {
  return Row4<int, kShaderConstantsI>(St(d).psConstantsI, reg);
}
BOOL PixelShaderConstantB(IDirect3DDevice9* d, UINT reg) {
  if (reg >= kShaderConstantsB) throw std::out_of_range("register");
  return St(d).psConstantsB[reg];
}

IDirect3DBaseTexture9* BoundTexture(IDirect3DDevice9* device, DWORD stage) {
  unsigned slot;
  if (!SamplerSlot(stage, &slot)) throw std::out_of_range("stage");
  return St(device).textures[slot];
}

IDirect3DVertexBuffer9* BoundStream(IDirect3DDevice9* device, UINT stream, UINT* offset, UINT* stride) {
  if (stream >= kMaxStreams) throw std::out_of_range("stream");
  const StreamBinding& s = St(device).streams[stream];
  if (offset) *offset = s.offset;
  if (stride) *stride = s.stride;
  return s.buffer;
}

IDirect3DIndexBuffer9* BoundIndices(IDirect3DDevice9* device) { return St(device).indices; }
IDirect3DVertexDeclaration9* BoundDeclaration(IDirect3DDevice9* device) { return St(device).declaration; }
DWORD BoundFVF(IDirect3DDevice9* device) { return St(device).fvf; }
IDirect3DVertexShader9* BoundVertexShader(IDirect3DDevice9* device) { return St(device).vertexShader; }
IDirect3DPixelShader9* BoundPixelShader(IDirect3DDevice9* device) { return St(device).pixelShader; }
IDirect3DSurface9* BoundRenderTarget(IDirect3DDevice9* device) { return St(device).renderTargets[0]; }
IDirect3DSurface9* BoundDepthStencil(IDirect3DDevice9* device) { return St(device).depthStencil; }

uint64_t FrameCount(IDirect3DDevice9* device) { return Dev(device).FrameCount(); }
bool InScene(IDirect3DDevice9* device) { return Dev(device).InScene(); }

// Returns a copy, so the result stays valid after ClearD3D9Records or further draws.
std::vector<DrawRecord> Draws(IDirect3DDevice9* device) {
  const auto& d = Dev(device).DrawRecords();
  return std::vector<DrawRecord>(d.begin(), d.end());
}

std::vector<std::string> CallLog(IDirect3DDevice9* device) {
  const auto& l = Dev(device).CallLog();
  return std::vector<std::string>(l.begin(), l.end());
}

void ClearD3D9Records(IDirect3DDevice9* device) { Dev(device).ClearRecords(); }

// Decodes texel by texel, which leaves out the row padding the pitch may contain: pixel (3, 2) of
// a 640 wide surface lands at index 2 * 640 + 3 = 1283. The format field keeps the surface's own
// format although the pixels are already converted.
Image ReadSurface(IDirect3DSurface9* surface) {
  CDirect3DSurface9& s = Surf(surface);
  Image img;
  img.width = s.Width();
  img.height = s.Height();
  img.format = s.Format();
  img.pixels.resize(size_t(img.width) * img.height);
  for (UINT y = 0; y < img.height; ++y)
    for (UINT x = 0; x < img.width; ++x) {
      Color4 c;
      if (!ReadTexel(s.Format(), s.Bits(), s.Pitch(), x, y, &c)) throw std::invalid_argument("not a colour surface");
      img.pixels[size_t(y) * img.width + x] = D3DCOLORFromColor(c);
    }
  return img;
}

D3DCOLOR ReadPixel(IDirect3DSurface9* surface, UINT x, UINT y) {
  CDirect3DSurface9& s = Surf(surface);
  if (x >= s.Width() || y >= s.Height()) throw std::out_of_range("pixel");
  Color4 c;
  if (!ReadTexel(s.Format(), s.Bits(), s.Pitch(), x, y, &c)) throw std::invalid_argument("not a colour surface");
  return D3DCOLORFromColor(c);
}

void WritePixel(IDirect3DSurface9* surface, UINT x, UINT y, D3DCOLOR color) {
  CDirect3DSurface9& s = Surf(surface);
  if (x >= s.Width() || y >= s.Height()) throw std::out_of_range("pixel");
  // The order matters: compressed and depth formats are turned away before a byte address is
  // formed, since x * bytes only finds a pixel in plain colour formats. With 4 bytes per pixel, x
  // = 5 lies 20 bytes into the row.
  if (s.Info().compressed || s.Info().depth ||
      !EncodePixel(s.Format(), ColorFromD3DCOLOR(color), s.Row(y) + size_t(x) * s.Info().bytes))
    throw std::invalid_argument("not an uncompressed colour surface");
}

float ReadDepth(IDirect3DSurface9* surface, UINT x, UINT y, DWORD* stencil) {
  CDirect3DSurface9& s = Surf(surface);
  if (x >= s.Width() || y >= s.Height()) throw std::out_of_range("pixel");
  float z = 0.0f;
  if (!DecodeDepthStencil(s.Format(), s.Row(y) + size_t(x) * s.Info().bytes, &z, stencil))
    throw std::invalid_argument("not a depth surface");
  return z;
}

// Points into the surface itself and is no copy, so it must not outlive the surface. Step between
// rows by the pitch, which may exceed width times pixel size.
const BYTE* SurfaceBits(IDirect3DSurface9* surface, UINT* pitch) {
  CDirect3DSurface9& s = Surf(surface);
  if (pitch) *pitch = s.Pitch();
  return s.Bits();
}

Image LastPresented(IDirect3DDevice9* device) {
  const CDirect3DDevice9::PresentedImage& p = Dev(device).LastPresented();
  Image img;
  // Nothing has been recorded yet: the image stays 0 by 0 without pixels, so check its size before
  // calling At.
  if (p.bits.empty()) return img;
  img.width = p.width;
  img.height = p.height;
  img.format = p.format;
  img.pixels.resize(size_t(p.width) * p.height);
  for (UINT y = 0; y < p.height; ++y)
    for (UINT x = 0; x < p.width; ++x) {
      Color4 c;
      ReadTexel(p.format, p.bits.data(), p.pitch, x, y, &c);
      img.pixels[size_t(y) * p.width + x] = D3DCOLORFromColor(c);
    }
  return img;
}

// Copies the full length of the buffer from its storage without a Lock call, so reading it here
// needs no lock or unlock by the test.
std::vector<BYTE> BufferBytes(IDirect3DVertexBuffer9* buffer) {
  auto* b = dynamic_cast<CDirect3DVertexBuffer9*>(buffer);
  if (!b) throw std::invalid_argument("not a software vertex buffer");
  return std::vector<BYTE>(b->Data(), b->Data() + b->Length());
}

std::vector<BYTE> BufferBytes(IDirect3DIndexBuffer9* buffer) {
  auto* b = dynamic_cast<CDirect3DIndexBuffer9*>(buffer);
  if (!b) throw std::invalid_argument("not a software index buffer");
  return std::vector<BYTE>(b->Data(), b->Data() + b->Length());
}

}  // namespace testing
}  // namespace platform
