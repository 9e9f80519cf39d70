// The peak's full-screen grade: the picture pushed towards a warm or cool tint (Tint), bent
// by a slow wave across the screen, with a soft vignette; Amount mixes it with the plain
// picture. The demo's script drives Amount and Wave.
texture INPUT_TEXTURE;
float INPUT_TEXTURE_TEXEL_OFFSET_X;
float INPUT_TEXTURE_TEXEL_OFFSET_Y;

float Amount < float minVal = 0.0; float maxVal = 1.0; > = 1.0;
float Wave < float minVal = 0.0; float maxVal = 40.0; > = 0.0;
float4 Tint = {1.0, 0.55, 0.25, 1.0};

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

float4 GradePS(float2 uv : TEXCOORD0) : COLOR0
{
    float2 bent = uv + float2(sin(uv.y * 12.0 + Wave) * 0.012, 0);
    float4 c = tex2D(Picture, bent);
    float luma = dot(c.rgb, float3(0.3, 0.59, 0.11));
    float2 d = uv - 0.5;
    float vignette = saturate(1.3 - dot(d, d) * 2.2);
    float4 graded = (Tint * luma * 1.4 + c * 0.35) * vignette;
    graded.a = 1;
    return lerp(c, graded, Amount);
}

technique Grade
{
    pass P0
    {
        VertexShader = compile vs_1_1 QuadVS();
        PixelShader = compile ps_2_0 GradePS();
        ZEnable = false;
        AlphaBlendEnable = false;
        CullMode = None;
    }
}
