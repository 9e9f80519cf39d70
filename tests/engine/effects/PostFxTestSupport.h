// Shared by the post-processing, blur and mixer tests (engine and modifiers): the process Core
// on the software device with a 16x12 back buffer and the built-in shaders, a data pack in
// memory with small effect files of our own, the log captured, and helpers for targets,
// pixels and the draw records.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/RenderTarget.h"
#include "engine/core/ShaderManager.h"
#include "engine/core/Texture.h"
#include "engine/core/mvcore.h"
#include "framework/io/MVStreamDispatcher.h"
#include "platform/d3d9/Surface.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/effects/EffectsTestSupport.h"
#include "tests/support/RarStoredWriter.h"

namespace postfxtest {

// Shared pieces of the effects: a pass-through vertex shader and point sampling.
#define POSTFX_QUAD_VS                                                                   \
  "struct VsOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };\n"                    \
  "VsOut QuadVS(float3 pos : POSITION, float2 uv : TEXCOORD0) {\n"                       \
  "  VsOut o; o.pos = float4(pos, 1); o.uv = uv; return o; }\n"
#define POSTFX_SAMPLER(NAME, TEXTURE)                                                    \
  "sampler2D " NAME " = sampler_state { Texture = <" TEXTURE ">; MinFilter = Point;\n"   \
  "  MagFilter = Point; MipFilter = None; AddressU = Clamp; AddressV = Clamp; };\n"

// Inverts its input; two passes in its first technique, one in the second; every input
// parameter of the post-processor, a float with a range and a texture of its own.
const char kPostEffect[] =
    "texture INPUT_TEXTURE;\n"
    "float INPUT_TEXTURE_SIZE_X;\nfloat INPUT_TEXTURE_SIZE_Y;\n"
    "float INPUT_TEXTURE_TEXEL_OFFSET_X;\nfloat INPUT_TEXTURE_TEXEL_OFFSET_Y;\n"
    "float VIEWPORT_OFFSET_X;\nfloat VIEWPORT_OFFSET_Y;\n"
    "float Amount < float minVal = 0.5; float maxVal = 2.0; > = 1.0;\n"
    "texture Noise;\n"
    POSTFX_SAMPLER("InputSampler", "INPUT_TEXTURE")
    POSTFX_QUAD_VS
    "float4 InvertPS(float2 uv : TEXCOORD0) : COLOR0 {\n"
    "  return float4(1 - tex2D(InputSampler, uv).rgb, 1); }\n"
    "technique Invert {\n"
    "  pass P0 { VertexShader = compile vs_1_1 QuadVS(); PixelShader = compile ps_2_0 InvertPS(); ZEnable = false; }\n"
    "  pass P1 { VertexShader = compile vs_1_1 QuadVS(); PixelShader = compile ps_2_0 InvertPS(); ZEnable = false; }\n"
    "}\n"
    "technique Second { pass P0 { VertexShader = compile vs_1_1 QuadVS(); PixelShader = compile ps_2_0 InvertPS(); } }\n";

// No INPUT_TEXTURE and none of the size parameters; one technique.
const char kBareEffect[] =
    "float4 Colour = {0.25, 0.5, 0.75, 1};\n"
    POSTFX_QUAD_VS
    "float4 FlatPS(float2 uv : TEXCOORD0) : COLOR0 { return Colour; }\n"
    "technique Flat { pass P0 { VertexShader = compile vs_1_1 QuadVS(); PixelShader = compile ps_2_0 FlatPS(); } }\n";

// Three techniques that copy their input (horizontal, vertical, composite), for HWBlur20.
const char kBlur20Effect[] =
    "texture INPUT_TEXTURE;\nfloat INPUT_TEXTURE_SIZE_X;\n"
    POSTFX_SAMPLER("InputSampler", "INPUT_TEXTURE")
    POSTFX_QUAD_VS
    "float4 CopyPS(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(InputSampler, uv); }\n"
    "technique H { pass P0 { VertexShader = compile vs_1_1 QuadVS(); PixelShader = compile ps_2_0 CopyPS(); } }\n"
    "technique V { pass P0 { VertexShader = compile vs_1_1 QuadVS(); PixelShader = compile ps_2_0 CopyPS(); } }\n"
    "technique C { pass P0 { VertexShader = compile vs_1_1 QuadVS(); PixelShader = compile ps_2_0 CopyPS(); } }\n";

// Half of each input; two techniques, a texture parameter of its own ("Noise").
const char kMixEffect[] =
    "texture INPUT_TEXTURE1;\ntexture INPUT_TEXTURE2;\ntexture Noise;\n"
    "float Weight < float minVal = 0; float maxVal = 1; > = 0.5;\n"
    POSTFX_SAMPLER("First", "INPUT_TEXTURE1")
    POSTFX_SAMPLER("Second", "INPUT_TEXTURE2")
    POSTFX_QUAD_VS
    "float4 MixPS(float2 uv : TEXCOORD0) : COLOR0 {\n"
    "  return tex2D(First, uv) * (1 - Weight) + tex2D(Second, uv) * Weight; }\n"
    "technique Mix { pass P0 { VertexShader = compile vs_1_1 QuadVS(); PixelShader = compile ps_2_0 MixPS(); } }\n"
    "technique Other { pass P0 { VertexShader = compile vs_1_1 QuadVS(); PixelShader = compile ps_2_0 MixPS(); } }\n";

const char kBrokenEffect[] = "float4 Colour = {0.25, 0.5;\ntechnique T { pass P0 { } }\n";

class PostFxFixture : public enginetest::EngineFixture {
 protected:
  PostFxFixture() { m_bShaders = true; }

  void AfterDevice() override {
    testsupport::RarStoredWriter CWriter;
    CWriter.Add("post.fx", kPostEffect);
    CWriter.Add("bare.fx", kBareEffect);
    CWriter.Add("blur20.fx", kBlur20Effect);
    CWriter.Add("mix.fx", kMixEffect);
    CWriter.Add("broken.fx", kBrokenEffect);
    CWriter.Add("red.bmp", enginetest::Bmp24(4, 4, 0xFF0000));
    CWriter.Add("blue.bmp", enginetest::Bmp24(4, 4, 0x0000FF));
    MountPack(CWriter);
  }
  // A test that failed inside a frame leaves the scene open.
  void BeforeRelease() override {
    if (Core()->IsInScene()) Core()->MVEndRender(false);
  }

  // A frame around the drawing (the device draws only inside a scene).
  static void BeginFrame() { Core()->MVBeginRender(false); }
  static void EndFrame() { Core()->MVEndRender(false); }

  // Level 0 of a target's texture (not AddRef'd).
  static IDirect3DSurface9* Surface(vantor::RenderTarget* pTarget) {
    vantor::ITexture* pTexture = pTarget ? pTarget->GetTexture() : nullptr;
    if (!pTexture || !pTexture->GetTexture()) return nullptr;
    IDirect3DSurface9* pSurface = nullptr;
    static_cast<IDirect3DTexture9*>(pTexture->GetTexture())->GetSurfaceLevel(0, &pSurface);
    if (pSurface) pSurface->Release();
    return pSurface;
  }
  static IDirect3DBaseTexture9* Texture(vantor::RenderTarget* pTarget) {
    vantor::ITexture* pTexture = pTarget ? pTarget->GetTexture() : nullptr;
    return pTexture ? pTexture->GetTexture() : nullptr;
  }
  static IDirect3DSurface9* BackBuffer() { return Core()->GetBackBufferTarget()->m_pColorSurface; }

  static void Fill(IDirect3DSurface9* pSurface, UINT uWidth, UINT uHeight, D3DCOLOR Color) {
    for (UINT y = 0; y < uHeight; ++y)
      for (UINT x = 0; x < uWidth; ++x) platform::testing::WritePixel(pSurface, x, y, Color);
  }
  static void Fill(vantor::RenderTarget* pTarget, D3DCOLOR Color) {
    Fill(Surface(pTarget), static_cast<UINT>(pTarget->GetWidth()), static_cast<UINT>(pTarget->GetHeight()), Color);
  }

  // Every pixel's red, green and blue within the tolerance of the expected colour.
  // A border of that many pixels is left out (the mixer's shifted quad misses an edge row).
  static void ExpectRgb(IDirect3DSurface9* pSurface, D3DCOLOR Expected, int iTolerance, UINT uBorder = 0) {
    platform::testing::Image CImage = platform::testing::ReadSurface(pSurface);
    ASSERT_FALSE(CImage.pixels.empty());
    for (UINT y = uBorder; y + uBorder < CImage.height; ++y) {
      for (UINT x = uBorder; x + uBorder < CImage.width; ++x) {
        const D3DCOLOR Got = CImage.At(x, y);
        for (int iShift : {16, 8, 0}) {
          const int iGot = static_cast<int>((Got >> iShift) & 0xFF), iWant = static_cast<int>((Expected >> iShift) & 0xFF);
          if (std::abs(iGot - iWant) > iTolerance) {
            ADD_FAILURE() << "pixel (" << x << ", " << y << ") is 0x" << std::hex << Got << ", expected 0x" << Expected;
            return;
          }
        }
      }
    }
  }

  static std::vector<platform::d3d9::DrawRecord> Draws() { return platform::testing::Draws(Device()); }
  static IDirect3DSurface9* DrawTarget(const platform::d3d9::DrawRecord& CDraw) {
    return static_cast<IDirect3DSurface9*>(CDraw.state->renderTargets[0]);
  }

};

}  // namespace postfxtest
