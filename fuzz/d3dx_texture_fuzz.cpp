// D3DX texture and cube texture loading from arbitrary bytes on the software device.
#include <d3dx9tex.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  static IDirect3DDevice9* device = [] {
    D3DPRESENT_PARAMETERS p = {};
    p.BackBufferWidth = 8;
    p.BackBufferHeight = 8;
    p.BackBufferFormat = D3DFMT_A8R8G8B8;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.Windowed = TRUE;
    IDirect3DDevice9* dev = nullptr;
    d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &dev);
    return dev;
  }();
  if (!device || size == 0) return 0;
  // Large pictures are valid input that only costs time (the loader caps them at 16M
  // texels); keep the fuzzer on the parsing, where the faults are.
  D3DXIMAGE_INFO info = {};
  if (SUCCEEDED(D3DXGetImageInfoFromFileInMemory(data, UINT(size), &info)) &&
      static_cast<uint64_t>(info.Width) * info.Height * (info.Depth ? info.Depth : 1) > 512 * 512)
    return 0;
  IDirect3DTexture9* t = nullptr;
  if (SUCCEEDED(D3DXCreateTextureFromFileInMemory(device, data, UINT(size), &t))) t->Release();
  IDirect3DCubeTexture9* c = nullptr;
  if (SUCCEEDED(D3DXCreateCubeTextureFromFileInMemory(device, data, UINT(size), &c))) c->Release();
  return 0;
}
