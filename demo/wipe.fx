// The mixer's blend of two pictures: a soft diagonal wipe from the first to the second whose
// edge Position moves (0 shows the first only, 1 the second).
texture INPUT_TEXTURE1;
texture INPUT_TEXTURE2;

float Position < float minVal = 0.0; float maxVal = 1.0; > = 0.5;

sampler2D First = sampler_state { Texture = <INPUT_TEXTURE1>; MinFilter = Linear; MagFilter = Linear;
                                  MipFilter = None; AddressU = Clamp; AddressV = Clamp; };
sampler2D Second = sampler_state { Texture = <INPUT_TEXTURE2>; MinFilter = Linear; MagFilter = Linear;
                                   MipFilter = None; AddressU = Clamp; AddressV = Clamp; };

struct VsOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };

VsOut QuadVS(float3 pos : POSITION, float2 uv : TEXCOORD0)
{
    VsOut o;
    o.pos = float4(pos, 1);
    o.uv = uv;
    return o;
}

float4 WipePS(float2 uv : TEXCOORD0) : COLOR0
{
    float w = saturate((uv.x + uv.y) * -6.0 + (Position * 14.4 - 0.6));
    return lerp(tex2D(First, uv), tex2D(Second, uv), w);
}

technique Wipe
{
    pass P0
    {
        VertexShader = compile vs_1_1 QuadVS();
        PixelShader = compile ps_2_0 WipePS();
        ZEnable = false;
        AlphaBlendEnable = false;
        CullMode = None;
    }
}
