// Read-back and configuration of the software Direct3D 9 device, for tests only.
//
// - Runtime: the adapters, modes, caps and format answers the next Direct3DCreate9 reports
//   (SetD3D9Runtime; Direct3D9.h describes the default adapter).
// - Faults: the generic FailNext of Testing.h with the names the device checks:
//   "Direct3DCreate9"; "IDirect3D9::<Method>"; "IDirect3D9::CreateDevice:hardware",
//   ":mixed", ":software" (one kind of vertex processing, see RefuseVertexProcessing);
//   "IDirect3DDevice9::<Method>", and for calls with a stream, stage, sampler, light, transform
//   or start register also "IDirect3DDevice9::<Method>[n]"; resource calls
//   "IDirect3DVertexBuffer9::Lock", "IDirect3DTexture9::GetSurfaceLevel", ... and, for one
//   object, the name ObjectFaultName() gives.
// - Recording: while on (D3D9Scope turns it on), devices keep a call log, a record per draw
//   (state snapshot and the vertex and index bytes it reads) and the last presented image.
// - State, bound objects, constants and pixels of any device or surface.
// Calls are not synchronised with a device used on other threads; inspect between calls.
// Pointers returned are not AddRef'd.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <d3d9.h>

#include "platform/d3d9/Direct3D9.h"
#include "platform/d3d9/DrawRecord.h"

namespace platform {
namespace testing {

// Runtime description (takes effect at the next Direct3DCreate9).
platform::d3d9::RuntimeDescription DefaultD3D9Runtime();
platform::d3d9::AdapterDescription DefaultD3D9Adapter();
void SetD3D9Runtime(const platform::d3d9::RuntimeDescription& description);
void ResetD3D9Runtime();

// Every later CreateDevice asking for this kind of vertex processing (one of the
// D3DCREATE_*_VERTEXPROCESSING flags) fails with `code`, until ClearFaults().
void RefuseVertexProcessing(DWORD vertexProcessingFlag, HRESULT code = D3DERR_NOTAVAILABLE);
// "<method>#<serial>": a fault on one object only, e.g. ObjectFaultName(vb, "IDirect3DVertexBuffer9::Lock").
std::string ObjectFaultName(IUnknown* object, const char* method);

void RecordD3D9(bool on);
// Recording on, the default runtime; restores both (and clears the present hook) at the end.
struct D3D9Scope {
  D3D9Scope();
  ~D3D9Scope();
  D3D9Scope(const D3D9Scope&) = delete;
  D3D9Scope& operator=(const D3D9Scope&) = delete;
};

// The reference count of any object (AddRef then Release).
ULONG RefCount(IUnknown* object);

// Device state.
DWORD BehaviorFlags(IDirect3DDevice9* device);
D3DPRESENT_PARAMETERS PresentParameters(IDirect3DDevice9* device);
DWORD RenderState(IDirect3DDevice9* device, DWORD state);
DWORD StageState(IDirect3DDevice9* device, DWORD stage, DWORD type);
DWORD SamplerState(IDirect3DDevice9* device, DWORD sampler, DWORD type);
D3DMATRIX Transform(IDirect3DDevice9* device, DWORD transform);
D3DVIEWPORT9 Viewport(IDirect3DDevice9* device);
RECT ScissorRect(IDirect3DDevice9* device);
D3DMATERIAL9 Material(IDirect3DDevice9* device);
// False when the light index was never set or enabled.
bool Light(IDirect3DDevice9* device, DWORD index, D3DLIGHT9* light, bool* enabled);
std::array<float, 4> VertexShaderConstantF(IDirect3DDevice9* device, UINT reg);
std::array<int, 4> VertexShaderConstantI(IDirect3DDevice9* device, UINT reg);
BOOL VertexShaderConstantB(IDirect3DDevice9* device, UINT reg);
std::array<float, 4> PixelShaderConstantF(IDirect3DDevice9* device, UINT reg);
std::array<int, 4> PixelShaderConstantI(IDirect3DDevice9* device, UINT reg);
BOOL PixelShaderConstantB(IDirect3DDevice9* device, UINT reg);

// Bound objects.
IDirect3DBaseTexture9* BoundTexture(IDirect3DDevice9* device, DWORD stage);
IDirect3DVertexBuffer9* BoundStream(IDirect3DDevice9* device, UINT stream, UINT* offset = nullptr,
                                    UINT* stride = nullptr);
IDirect3DIndexBuffer9* BoundIndices(IDirect3DDevice9* device);
IDirect3DVertexDeclaration9* BoundDeclaration(IDirect3DDevice9* device);
DWORD BoundFVF(IDirect3DDevice9* device);
IDirect3DVertexShader9* BoundVertexShader(IDirect3DDevice9* device);
IDirect3DPixelShader9* BoundPixelShader(IDirect3DDevice9* device);
IDirect3DSurface9* BoundRenderTarget(IDirect3DDevice9* device);
IDirect3DSurface9* BoundDepthStencil(IDirect3DDevice9* device);

// Frames, scenes, records.
uint64_t FrameCount(IDirect3DDevice9* device);
bool InScene(IDirect3DDevice9* device);
std::vector<platform::d3d9::DrawRecord> Draws(IDirect3DDevice9* device);
std::vector<std::string> CallLog(IDirect3DDevice9* device);
void ClearD3D9Records(IDirect3DDevice9* device);

// Pixels. Colour formats decode to A8R8G8B8 (formats without alpha read as opaque).
struct Image {
  UINT width = 0, height = 0;
  D3DFORMAT format = D3DFMT_UNKNOWN;
  std::vector<D3DCOLOR> pixels;  // row by row
  D3DCOLOR At(UINT x, UINT y) const { return pixels[size_t(y) * width + x]; }
};
Image ReadSurface(IDirect3DSurface9* surface);
D3DCOLOR ReadPixel(IDirect3DSurface9* surface, UINT x, UINT y);
// Writes one pixel of any colour surface, lockable or not (to seed render targets).
void WritePixel(IDirect3DSurface9* surface, UINT x, UINT y, D3DCOLOR color);
// Depth in 0..1 and stencil of a depth-stencil surface.
float ReadDepth(IDirect3DSurface9* surface, UINT x, UINT y, DWORD* stencil = nullptr);
// The raw bytes and pitch of any surface.
const BYTE* SurfaceBits(IDirect3DSurface9* surface, UINT* pitch);
// The last image Present showed while recording (empty before).
Image LastPresented(IDirect3DDevice9* device);

// Buffer contents, whatever the usage.
std::vector<BYTE> BufferBytes(IDirect3DVertexBuffer9* buffer);
std::vector<BYTE> BufferBytes(IDirect3DIndexBuffer9* buffer);

}  // namespace testing
}  // namespace platform
