// passes: each pixel pass of the demo drawn over a whole 640x480 A8R8G8B8 target through the
// software device's public interface, in Mpixels per processor second, on one thread and on
// all (MV_D3D9_THREADS, else the machine's processors). Whatever draws the pixels (the
// general path, the direct path, compiled code) is what is measured.
// The passes: the effect files' pixel programs (the ps 2.0 convolution blur's five-tap
// horizontal and vertical passes and its composite, the grade, the mixer's wipe, the fractal
// and the fade), the built-in pixel shaders (the glare, the four-tap blur, the eight-tap ps
// 2.0 blur), the three states the demo spends the most on (the glare over a copy of the
// picture, alpha-tested particles read trilinearly, the break's sprites), and the
// fixed-function states the demo draws with: the shadow volumes' stencil counting without
// colour writes, the shadow's darkening under the stencil test, the particles' SRCALPHA / ONE
// blending (of a render texture, and of a mip-mapped picture read trilinearly), two
// modulating texture stages, and the direct path's combinations (one stage modulating
// texture and diffuse with a depth test; SRCALPHA / INVSRCALPHA; ONE / ONE).
// Every other pass samples 256x256 A8R8G8B8 textures bilinearly, as the demo's render
// textures are read (the effect files' vertex programs are replaced by pre-transformed
// vertices: the pixels are the workload). Processor time is the process's
// (CLOCK_PROCESS_CPUTIME_ID: every thread) from before the draws until the device has
// finished them (a lock of the target); batches of eight quads repeat for at least half a
// processor second, and the median of five such measurements is printed. The first draw
// waits for compiled code unless MV_D3D9_JIT says otherwise.
// Usage: passes [--one] [--picture DIR] [NAME...] (only the passes the words choose: a
// pass's whole name, or a part of the names; --one: on one thread only; --picture: each pass
// drawn once, its picture written to DIR as bench/PassRate.h's WritePicture says, nothing
// measured).
#include <d3d9.h>
#include <d3dx9.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/PassRate.h"
#include "engine/core/shaders/blur20_psh.h"
#include "engine/core/shaders/blur_psh.h"
#include "engine/core/shaders/glare_psh.h"
#include "platform/testing/Testing.h"

namespace fs = std::filesystem;

namespace {

const int kWidth = bench::kPassWidth, kHeight = bench::kPassHeight;
const double kMinProcessorSeconds = 0.5;

// Pre-transformed, with eight sets of coordinates: the multi-tap shaders read one tap each,
// a texel apart.
struct Vertex {
  float x, y, z, rhw;
  D3DCOLOR color;
  float uv[8][2];
};
const DWORD kFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX8;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The device, its lockable target, the textures and the quad every pass draws.
struct Bench {
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
  IDirect3DSurface9* target = nullptr;
  IDirect3DTexture9* textures[2] = {};
  // Every level down to 1x1; drawn over the screen it is minified (640 pixels across 1024
  // texels), so each pixel blends two levels.
  IDirect3DTexture9* mipmapped = nullptr;
  // A picture of the target's size (not a power of two), as the demo's screen copies are.
  IDirect3DTexture9* picture = nullptr;
  Vertex quad[4];

  bool Create() {
    if (!bench::CreateDevice640x480(&d3d, &dev)) return false;
    if (FAILED(dev->CreateRenderTarget(kWidth, kHeight, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &target,
                                       nullptr)))
      return false;
    dev->SetRenderTarget(0, target);
    std::mt19937 rng(4711);
    for (IDirect3DTexture9*& tex : textures) {
      if (FAILED(dev->CreateTexture(256, 256, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr))) return false;
      D3DLOCKED_RECT r;
      tex->LockRect(0, &r, nullptr, 0);
      for (int y = 0; y < 256; ++y) {
        DWORD* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(r.pBits) + y * r.Pitch);
        for (int x = 0; x < 256; ++x) row[x] = DWORD(rng());
      }
      tex->UnlockRect(0);
    }
    if (FAILED(dev->CreateTexture(1024, 1024, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &mipmapped, nullptr)))
      return false;
    for (DWORD level = 0, size = 1024; level < mipmapped->GetLevelCount(); ++level, size /= 2) {
      D3DLOCKED_RECT r;
      mipmapped->LockRect(level, &r, nullptr, 0);
      for (DWORD y = 0; y < size; ++y) {
        DWORD* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(r.pBits) + y * r.Pitch);
        for (DWORD x = 0; x < size; ++x) row[x] = DWORD(rng());
      }
      mipmapped->UnlockRect(level);
    }
    if (FAILED(dev->CreateTexture(kWidth, kHeight, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &picture, nullptr)))
      return false;
    D3DLOCKED_RECT r;
    picture->LockRect(0, &r, nullptr, 0);
    for (int y = 0; y < kHeight; ++y) {
      DWORD* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(r.pBits) + y * r.Pitch);
      for (int x = 0; x < kWidth; ++x) row[x] = DWORD(rng());
    }
    picture->UnlockRect(0);
    const float corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int i = 0; i < 4; ++i) {
      Vertex& v = quad[i];
      v.x = corners[i][0] * kWidth - 0.5f;
      v.y = corners[i][1] * kHeight - 0.5f;
      v.z = 0.5f;
      v.rhw = 1;
      v.color = 0x80C0A060;
      for (int t = 0; t < 8; ++t) {
        v.uv[t][0] = corners[i][0] + float(t - 4) / 256;
        v.uv[t][1] = corners[i][1];
      }
    }
    return true;
  }

  void Release() {
    for (IDirect3DTexture9* tex : textures)
      if (tex) tex->Release();
    if (mipmapped) mipmapped->Release();
    if (picture) picture->Release();
    if (target) target->Release();
    if (dev) dev->Release();
    if (d3d) d3d->Release();
  }

  // The states every pass starts from: no depth, stencil, blending or shader; bilinear
  // clamped sampling on every stage.
  void Reset() {
    dev->SetFVF(kFvf);
    dev->SetVertexShader(nullptr);
    dev->SetPixelShader(nullptr);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    dev->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    dev->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    dev->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    for (DWORD s = 0; s < 8; ++s) {
      dev->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
      dev->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
      dev->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
      dev->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
      dev->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
      dev->SetTexture(s, nullptr);
      dev->SetTextureStageState(s, D3DTSS_COLOROP, D3DTOP_DISABLE);
      dev->SetTextureStageState(s, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
      dev->SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, s);
    }
  }

  void Draw() { dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)); }

  // Waits until the device has written everything drawn so far.
  void Finish() {
    D3DLOCKED_RECT r;
    if (SUCCEEDED(target->LockRect(&r, nullptr, D3DLOCK_READONLY))) target->UnlockRect();
  }
};

// What a pass made: shaders, and effects whose pass is still begun.
struct Made {
  std::vector<IUnknown*> objects;
  std::vector<ID3DXEffect*> effects;
};

// One pass: its states (false when they cannot be made).
struct Pass {
  const char* name;
  std::function<bool(Bench&, Made&)> set;
};

void Stage(IDirect3DDevice9* dev, DWORD s, DWORD op, DWORD a1, DWORD a2) {
  dev->SetTextureStageState(s, D3DTSS_COLOROP, op);
  dev->SetTextureStageState(s, D3DTSS_COLORARG1, a1);
  dev->SetTextureStageState(s, D3DTSS_COLORARG2, a2);
  dev->SetTextureStageState(s, D3DTSS_ALPHAOP, op);
  dev->SetTextureStageState(s, D3DTSS_ALPHAARG1, a1);
  dev->SetTextureStageState(s, D3DTSS_ALPHAARG2, a2);
}

void Blend(IDirect3DDevice9* dev, DWORD src, DWORD dest) {
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  dev->SetRenderState(D3DRS_SRCBLEND, src);
  dev->SetRenderState(D3DRS_DESTBLEND, dest);
}

// The demo's alpha test: alpha at least 1 of 255.
void AlphaTest(IDirect3DDevice9* dev) {
  dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  dev->SetRenderState(D3DRS_ALPHAREF, 1);
  dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
}

// The first texture through one stage (op with the diffuse colour), blended src / dest.
bool BlendedTexture(Bench& b, DWORD src, DWORD dest, DWORD op) {
  Blend(b.dev, src, dest);
  b.dev->SetTexture(0, b.textures[0]);
  Stage(b.dev, 0, op, D3DTA_TEXTURE, D3DTA_DIFFUSE);
  return true;
}

// A built-in pixel shader reading the first texture on `taps` stages.
bool BuiltIn(Bench& b, Made& made, const DWORD* code, DWORD taps) {
  IDirect3DPixelShader9* ps = nullptr;
  if (FAILED(b.dev->CreatePixelShader(code, &ps))) return false;
  made.objects.push_back(ps);
  b.dev->SetPixelShader(ps);
  const float weights[6][4] = {{0.3f, 0.3f, 0.3f, 0.3f}, {0.2f, 0.2f, 0.2f, 0.2f}, {0.15f, 0.15f, 0.15f, 0.15f},
                               {0.1f, 0.1f, 0.1f, 0.1f}, {0.05f, 0.05f, 0.05f, 0},    {0.05f, 0.05f, 0.05f, 0.05f}};
  b.dev->SetPixelShaderConstantF(0, weights[0], 6);
  for (DWORD s = 0; s < taps; ++s) b.dev->SetTexture(s, b.textures[0]);
  return true;
}

// A parameter of an effect and its value.
struct EffectFloat {
  const char* name;
  float value;
};

// An effect file of the demo: its technique's first pass, the textures bound to its inputs,
// `floats` set (the others keep the file's defaults).
bool Effect(Bench& b, Made& made, const fs::path& demo, const char* file, const char* technique,
            std::initializer_list<EffectFloat> floats = {}) {
  const std::string source = ReadFile(demo / file);
  ID3DXEffect* effect = nullptr;
  ID3DXBuffer* errors = nullptr;
  if (source.empty() || FAILED(D3DXCreateEffect(b.dev, source.data(), UINT(source.size()), nullptr, nullptr, 0,
                                                nullptr, &effect, &errors))) {
    std::fprintf(stderr, "passes: %s does not compile%s%s\n", (demo / file).c_str(), errors ? ": " : "",
                 errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    if (errors) errors->Release();
    return false;
  }
  if (errors) errors->Release();
  made.effects.push_back(effect);
  effect->SetTexture("INPUT_TEXTURE", b.textures[0]);
  effect->SetTexture("INPUT_TEXTURE1", b.textures[0]);
  effect->SetTexture("INPUT_TEXTURE2", b.textures[1]);
  effect->SetFloat("INPUT_TEXTURE_TEXEL_OFFSET_X", 1.0f / 256);
  effect->SetFloat("INPUT_TEXTURE_TEXEL_OFFSET_Y", 1.0f / 256);
  effect->SetTexture("PaletteMap", b.textures[1]);
  for (const EffectFloat& f : floats) effect->SetFloat(f.name, f.value);
  UINT passes = 0;
  if (FAILED(effect->SetTechnique(technique)) || FAILED(effect->Begin(&passes, 0)) || passes == 0 ||
      FAILED(effect->BeginPass(0))) {
    made.effects.pop_back();
    effect->Release();
    return false;
  }
  // The states stay set: the pass is not ended while the benchmark draws.
  b.dev->SetVertexShader(nullptr);
  b.dev->SetFVF(kFvf);
  return true;
}

// Median Mpixels per processor second of the pass on a new device; with a `picture` folder,
// the pass is drawn once and its picture written there instead (the rate is then 1).
double Measure(const Pass& pass, const char* picture, bool* ok) {
  Bench b;
  Made made;
  *ok = b.Create();
  if (*ok) {
    b.Reset();
    *ok = pass.set(b, made);
  }
  double rate = 0;
  if (*ok) {
    b.dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF204060, 0.25f, 1);
    b.dev->BeginScene();
    b.Draw();  // the first draw makes what the states need
    b.Finish();
    if (picture) {
      D3DLOCKED_RECT r;
      *ok = SUCCEEDED(b.target->LockRect(&r, nullptr, D3DLOCK_READONLY));
      if (*ok) {
        *ok = bench::WritePicture(picture, pass.name, static_cast<const unsigned char*>(r.pBits), r.Pitch, false);
        b.target->UnlockRect();
      }
      rate = 1;
    } else {
      rate = bench::MedianPassRate(
        [&] {
          for (int q = 0; q < bench::kQuadsPerBatch; ++q) b.Draw();
          b.Finish();
        },
        kMinProcessorSeconds);
    }
    b.dev->EndScene();
  }
  for (ID3DXEffect* effect : made.effects) {
    effect->EndPass();
    effect->End();
    effect->Release();
  }
  for (IUnknown* u : made.objects) u->Release();
  b.Release();
  return rate;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path demo = fs::absolute(fs::path(argv[0])).parent_path().parent_path() / "demo";
  const std::vector<Pass> passes = {
      {"ps 2.0 blur horizontal",
       [&](Bench& b, Made& m) { return Effect(b, m, demo, "soften.fx", "Horizontal"); }},
      {"ps 2.0 blur vertical",
       [&](Bench& b, Made& m) { return Effect(b, m, demo, "soften.fx", "Vertical"); }},
      {"ps 2.0 blur composite",
       [&](Bench& b, Made& m) { return Effect(b, m, demo, "soften.fx", "Composite"); }},
      {"grade", [&](Bench& b, Made& m) { return Effect(b, m, demo, "grade.fx", "Grade"); }},
      {"wipe", [&](Bench& b, Made& m) { return Effect(b, m, demo, "wipe.fx", "Wipe"); }},
      {"fractal",
       [&](Bench& b, Made& m) {
         // The second set is half the plane's point as the effect's vertex program (default
         // view: no zoom, no turn) works it out at each corner.
         for (int i = 0; i < 4; ++i) {
           const float u = float(i & 1), v = float(i >> 1);
           b.quad[i].uv[1][0] = (u - 0.5f) * 1.6f;
           b.quad[i].uv[1][1] = (v - 0.5f) * -1.2f;
         }
         return Effect(b, m, demo, "fractal.fx", "Fractal");
       }},
      {"fade",
       [&](Bench& b, Made& m) {
         return Effect(b, m, demo, "fade.fx", "Fade", {{"Level", bench::kFadeLevel}, {"Flash", bench::kFadeFlash}});
       }},
      {"glare", [](Bench& b, Made& m) { return BuiltIn(b, m, kShader_glare_psh, 4); }},
      {"blur four taps", [](Bench& b, Made& m) { return BuiltIn(b, m, kShader_blur_psh, 4); }},
      {"blur 2.0 eight taps",
       [](Bench& b, Made& m) { return BuiltIn(b, m, kShader_blur20_psh, 1); }},
      {"glare over the picture",
       [](Bench& b, Made& m) {
         // The ribbon section's dearest state: the glare's four reads of the screen's copy,
         // added to the target, on the samplers' states the demo leaves them in.
         if (!BuiltIn(b, m, kShader_glare_psh, 4)) return false;
         for (DWORD s = 0; s < 4; ++s) b.dev->SetTexture(s, b.picture);
         const DWORD filters[4] = {D3DTEXF_POINT, D3DTEXF_LINEAR, D3DTEXF_POINT, D3DTEXF_POINT};
         const DWORD us[4] = {D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP};
         const DWORD vs[4] = {D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP};
         for (DWORD s = 0; s < 4; ++s) {
           b.dev->SetSamplerState(s, D3DSAMP_MINFILTER, filters[s]);
           b.dev->SetSamplerState(s, D3DSAMP_MAGFILTER, filters[s]);
           b.dev->SetSamplerState(s, D3DSAMP_ADDRESSU, us[s]);
           b.dev->SetSamplerState(s, D3DSAMP_ADDRESSV, vs[s]);
         }
         Blend(b.dev, D3DBLEND_ONE, D3DBLEND_ONE);
         return true;
       }},
      {"particles",
       [](Bench& b, Made&) {
         // The particles section's dearest state: trilinear reads of a wrapping mip-mapped
         // texture modulated by the diffuse colour, alpha-tested, added by alpha.
         BlendedTexture(b, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DTOP_MODULATE);
         AlphaTest(b.dev);
         b.dev->SetTexture(0, b.mipmapped);
         b.dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
         b.dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
         b.dev->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
         return true;
       }},
      {"break sprites",
       [](Bench& b, Made&) {
         // The break's dearest state: bilinear wrapping reads, the colour the current colour
         // times the texture's, alpha-tested, added by alpha.
         BlendedTexture(b, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DTOP_MODULATE);
         b.dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_CURRENT);
         b.dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TEXTURE);
         AlphaTest(b.dev);
         b.dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
         b.dev->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
         return true;
       }},
      {"shadow volume stencil",
       [](Bench& b, Made&) {
         IDirect3DDevice9* dev = b.dev;
         dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
         dev->SetRenderState(D3DRS_ZENABLE, TRUE);
         dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
         dev->SetRenderState(D3DRS_STENCILENABLE, TRUE);
         dev->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
         dev->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
         dev->SetRenderState(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
         // Depth is cleared nearer than the quad: every pixel fails it and counts.
         dev->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_INCRSAT);
         Stage(dev, 0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_DIFFUSE);
         return true;
       }},
      {"shadow darkening",
       [](Bench& b, Made&) {
         IDirect3DDevice9* dev = b.dev;
         Blend(dev, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
         dev->SetRenderState(D3DRS_STENCILENABLE, TRUE);
         dev->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_NOTEQUAL);
         dev->SetRenderState(D3DRS_STENCILREF, 0);
         dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0x80FFFFFF);
         Stage(dev, 0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_DIFFUSE);
         dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
         return true;
       }},
      {"blend srcalpha one",
       [](Bench& b, Made&) { return BlendedTexture(b, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DTOP_MODULATE); }},
      {"blend srcalpha one mip-mapped",
       [](Bench& b, Made&) {
         // The particles' state: trilinear reads of a mip-mapped texture, added by alpha.
         BlendedTexture(b, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DTOP_MODULATE);
         b.dev->SetTexture(0, b.mipmapped);
         b.dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
         return true;
       }},
      {"two texture stages",
       [](Bench& b, Made&) {
         b.dev->SetTexture(0, b.textures[0]);
         b.dev->SetTexture(1, b.textures[1]);
         Stage(b.dev, 0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
         Stage(b.dev, 1, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT);
         return true;
       }},
      {"direct texture depth",
       [](Bench& b, Made&) {
         // The quad lies behind the cleared depth and is tested against it: every pixel reads
         // depth and passes (without writes, so the next quad passes too).
         b.dev->SetRenderState(D3DRS_ZENABLE, TRUE);
         b.dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_GREATER);
         b.dev->SetTexture(0, b.textures[0]);
         Stage(b.dev, 0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
         return true;
       }},
      {"direct srcalpha invsrcalpha",
       [](Bench& b, Made&) { return BlendedTexture(b, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DTOP_MODULATE); }},
      {"direct one one",
       [](Bench& b, Made&) { return BlendedTexture(b, D3DBLEND_ONE, D3DBLEND_ONE, D3DTOP_SELECTARG1); }},
  };
  bool oneOnly = false;
  const char* picture = nullptr;
  std::vector<const char*> words;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--one") == 0) {
      oneOnly = true;
    } else if (std::strcmp(argv[i], "--picture") == 0 && i + 1 < argc) {
      picture = argv[++i];
    } else if (argv[i][0] == '-' && argv[i][1] == '-') {
      std::fprintf(stderr, "usage: passes [--one] [--picture DIR] [NAME...]\n");
      return 2;
    } else {
      words.push_back(argv[i]);
    }
  }
  std::vector<std::string> lines;
  bool ok = true;
  for (const Pass& pass : passes) {
    if (!bench::Chosen(pass.name, words, passes)) continue;
    for (const char* threads : {"1", static_cast<const char*>(nullptr)}) {
      if (!threads && (oneOnly || picture)) continue;
      if (threads)
        platform::testing::Inject("d3d9:threads", threads);
      else
        platform::testing::ClearInjected();
      // A compile of a wide routine takes a good part of a measurement: the first draw waits
      // for it, so that the reference's draws meanwhile are not what is measured.
      if (!std::getenv("MV_D3D9_JIT")) platform::testing::Inject("d3d9:jit", "wait");
      bool made = false;
      const double rate = Measure(pass, picture, &made);
      if (!made) {
        std::fprintf(stderr, "passes: the states of \"%s\" cannot be made\n", pass.name);
        ok = false;
        continue;
      }
      if (!picture) bench::PrintPassRate("passes", pass.name, threads, rate, &lines);
    }
  }
  platform::testing::ClearInjected();
  bench::PrintPassRates(lines);
  return ok ? 0 : 1;
}
