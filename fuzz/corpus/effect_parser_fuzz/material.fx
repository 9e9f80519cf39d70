// A material effect with every kind of parameter the engine binds or publishes.
#include "common.fxh"

float4x4 WorldViewProj : WorldViewProjection;
float4x4 World : WORLD;
float4x4 ViewInv : VIEWINVERSE;
float4 LightPos[2] : POSITION;
float4 LightColor : LIGHTCOLOR = {1.0f, 1.0f, 1.0f, 1.0f};
float4 EyePos : WORLD_CAMERA_POSITION;
float Time : TIME;

float Shininess <
    string UIName = "Shininess";
    float minVal = -1.0;
    float maxVal = 1e2;
> = 0.5f;
bool Enabled = true;
int Count = 3;
float2 Offset = float2(0.5, -0.25);
float3 Tint = {1, 0.5, 0};
float4 Ambient = {0.1, 0.1, 0.1, 1.0};
int4 Flags = {1, 2, 3, 0x10};
float1 One = 1.0;
string Note = "plain " "text";

texture Noise <
    string function = "MakeNoise";
    string ResourceType = "2D";
    float2 Dimensions = {64, 64};
>;
texture2D Diffuse < string ResourceName = "maps\\wood.jpg"; >;
textureCUBE Env;

sampler2D DiffuseSampler = sampler_state {
    Texture = <Diffuse>;
    MinFilter = Linear;
    MagFilter = LINEAR;
    MipFilter = Point;
    AddressU = Wrap;
    AddressV = Clamp;
};
samplerCUBE EnvSampler = sampler_state { Texture = (Env); };

float4 MakeNoise(float3 pos : POSITION, float3 size : PSIZE) : COLOR
{
    return float4(Hash(pos.xy), Hash(pos.yx * 2.0), 0, 1);
}

VsOutput MainVS(VsInput input, uniform bool useTint)
{
    VsOutput o;
    o.pos = mul(float4(input.pos, 1), WorldViewProj);
    float3 n = normalize(mul(input.normal, (float3x3)World));
    float3 l = normalize(LightPos[0].xyz - input.pos);
    float d = max(dot(n, l), 0);
    o.color = LightColor * d + Ambient;
    if (useTint)
        o.color.rgb *= Tint;
    else
        o.color.a = 1;
    o.uv = input.uv;
    return o;
}

float4 MainPS(VsOutput input) : COLOR0
{
    float4 c = tex2D(DiffuseSampler, input.uv) * input.color;
    for (int i = 0; i < Count; i++) {
        c.rgb += Shininess * 0.01;
        if (c.r > 1) break;
    }
    return Enabled ? c : float4(0, 0, 0, 1);
}

technique Lit < string Description = "lit"; int Order = 1; >
{
    pass P0
    {
        VertexShader = compile vs_1_1 MainVS(true);
        PixelShader = compile ps_2_0 MainPS();
        ZEnable = true;
        ZWriteEnable = TRUE;
        CullMode = CCW;
        AlphaBlendEnable = false;
    }
    pass P1 < string Mode = "add"; >
    {
        AlphaBlendEnable = True;
        SrcBlend = One;
        DestBlend = One;
        Texture[0] = <Diffuse>;
        ColorOp[0] = Modulate;
        LightEnable[1] = false;
        VertexShader = compile vs_1_1 MainVS(false);
        PixelShader = NULL;
    }
}

technique Flat
{
    pass
    {
        VertexShader = asm {
            vs_1_1
            dcl_position v0
            m4x4 oPos, v0, c0   // transform
        };
        PixelShader = asm { ps_1_1
            mov r0, c0 };
        VertexShaderConstant4[0] = <WorldViewProj>;
        PixelShaderConstant1[0] = <Ambient>;
        FillMode = Wireframe;
    }
}
