// The peak's full-screen grade: the picture's brightness as a duotone from Dark (indigo) to
// Light (amber); Amount mixes it with the plain picture. The demo's script drives Amount. Kept to a few instructions: the
// software device runs this for every pixel of the screen.
texture INPUT_TEXTURE;

float Amount < float minVal = 0.0; float maxVal = 1.0; > = 1.0;
float4 Dark = {0.12, 0.1, 0.42, 1.0};
float4 Light = {1.0, 0.72, 0.3, 1.0};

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
    float4 c = tex2D(Picture, uv);
    float luma = dot(c.rgb, float3(0.42, 0.82, 0.16));
    return lerp(c, lerp(Dark, Light, saturate(luma)), Amount);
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
