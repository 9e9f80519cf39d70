texture INPUT_TEXTURE1;
texture INPUT_TEXTURE2;
texture Noise < string name = "noise.tga"; >;
float Weight < float minVal = 0; float maxVal = 1; > = 0.5;
sampler2D First = sampler_state { Texture = <INPUT_TEXTURE1>; MinFilter = Point;
  MagFilter = Point; MipFilter = None; AddressU = Clamp; AddressV = Clamp; };
sampler2D Second = sampler_state { Texture = <INPUT_TEXTURE2>; MinFilter = Point;
  MagFilter = Point; MipFilter = None; AddressU = Clamp; AddressV = Clamp; };
struct VsOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };
VsOut QuadVS(float3 pos : POSITION, float2 uv : TEXCOORD0) {
  VsOut o; o.pos = float4(pos, 1); o.uv = uv; return o; }
float4 MixPS(float2 uv : TEXCOORD0) : COLOR0 {
  return tex2D(First, uv) * (1 - Weight) + tex2D(Second, uv) * Weight; }
technique Mix { pass P0 { VertexShader = compile vs_1_1 QuadVS(); PixelShader = compile ps_2_0 MixPS(); ZEnable = false; } }
technique Other { pass P0 { VertexShader = compile vs_1_1 QuadVS(); PixelShader = compile ps_2_0 MixPS(); } }
