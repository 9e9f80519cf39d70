// The ps 2.0 convolution blur's passes: a five-tap horizontal pass, a five-tap vertical pass
// and the composite that brightens the blurred picture a little (Bloom).
texture INPUT_TEXTURE;
float INPUT_TEXTURE_TEXEL_OFFSET_X;
float INPUT_TEXTURE_TEXEL_OFFSET_Y;

float Spread < float minVal = 0.5; float maxVal = 6.0; > = 2.0;
float Bloom < float minVal = 0.0; float maxVal = 2.0; > = 1.2;

sampler2D Picture = sampler_state { Texture = <INPUT_TEXTURE>; MinFilter = Linear; MagFilter = Linear;
                                    MipFilter = None; AddressU = Clamp; AddressV = Clamp; };

struct VsOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };

VsOut QuadVS(float3 pos : POSITION, float2 uv : TEXCOORD0)
{
    VsOut o;
    o.pos = float4(pos, 1);
    o.uv = uv;
    return o;
}

float4 Taps(float2 uv, float2 step)
{
    return tex2D(Picture, uv) * 0.3 + (tex2D(Picture, uv + step) + tex2D(Picture, uv - step)) * 0.225 +
           (tex2D(Picture, uv + step * 2) + tex2D(Picture, uv - step * 2)) * 0.125;
}

float4 HorizontalPS(float2 uv : TEXCOORD0) : COLOR0
{
    return Taps(uv, float2(INPUT_TEXTURE_TEXEL_OFFSET_X * Spread, 0));
}

float4 VerticalPS(float2 uv : TEXCOORD0) : COLOR0
{
    return Taps(uv, float2(0, INPUT_TEXTURE_TEXEL_OFFSET_Y * Spread));
}

float4 CompositePS(float2 uv : TEXCOORD0) : COLOR0
{
    float4 c = tex2D(Picture, uv) * Bloom;
    c.a = 1;
    return c;
}

technique Horizontal
{
    pass P0 { VertexShader = compile vs_1_1 QuadVS(); PixelShader = compile ps_2_0 HorizontalPS(); ZEnable = false; CullMode = None; }
}
technique Vertical
{
    pass P0 { VertexShader = compile vs_1_1 QuadVS(); PixelShader = compile ps_2_0 VerticalPS(); ZEnable = false; CullMode = None; }
}
technique Composite
{
    pass P0 { VertexShader = compile vs_1_1 QuadVS(); PixelShader = compile ps_2_0 CompositePS(); ZEnable = false; CullMode = None; }
}
