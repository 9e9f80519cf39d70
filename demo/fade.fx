// The transitions over the whole frame: Level scales the picture (0 black, 1 as drawn) and
// Flash adds the flash colour, a pale lavender, on top. The script keys both on the tune's
// phrases and beats. Two instructions a pixel: it runs over every frame of the demo.
texture INPUT_TEXTURE;

float Level < float minVal = 0.0; float maxVal = 1.0; > = 1.0;
float Flash < float minVal = 0.0; float maxVal = 1.0; > = 0.0;
float4 FlashColor = {0.85, 0.8, 1.0, 1.0};

sampler2D Picture = sampler_state { Texture = <INPUT_TEXTURE>; MinFilter = Point; MagFilter = Point;
                                    MipFilter = None; AddressU = Clamp; AddressV = Clamp; };

struct VsOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };

VsOut QuadVS(float3 pos : POSITION, float2 uv : TEXCOORD0)
{
    VsOut o;
    o.pos = float4(pos, 1);
    o.uv = uv;
    return o;
}

float4 FadePS(float2 uv : TEXCOORD0) : COLOR0
{
    return tex2D(Picture, uv) * Level + FlashColor * Flash;
}

technique Fade
{
    pass P0
    {
        VertexShader = compile vs_1_1 QuadVS();
        PixelShader = compile ps_2_0 FadePS();
        ZEnable = false;
        AlphaBlendEnable = false;
        CullMode = None;
    }
}
