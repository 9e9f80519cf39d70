// The ring around the stage's orb: a rim-lit band with stripes that run around it with time.
// Glow (the rim's strength) and Tint are the parameters the demo's script drives. All of it
// is worked out per vertex (the ring has enough of them), so the pixels take the vertex colour
// through the fixed-function stage: a pixel program would cost more than the whole ring.
float4x4 WorldViewProj : WorldViewProjection;
float4x4 World : WORLD;
float4 EyePos : WORLD_CAMERA_POSITION;
float Time : TIME;

float Glow < float minVal = 0.0; float maxVal = 4.0; > = 1.0;
float4 Tint = {0.62, 0.45, 1.0, 1.0};

struct VsIn { float3 pos : POSITION; float3 normal : NORMAL; float2 uv : TEXCOORD0; };
struct VsOut { float4 pos : POSITION; float4 color : COLOR0; };

VsOut HaloVS(VsIn i)
{
    VsOut o;
    o.pos = mul(float4(i.pos, 1), WorldViewProj);
    float3 p = mul(float4(i.pos, 1), World).xyz;
    float3 n = normalize(mul(i.normal, (float3x3)World));
    float3 v = normalize(EyePos.xyz - p);
    float rim = 1 - saturate(dot(n, v));
    float band = 0.5 + 0.5 * sin(i.uv.x * 75.398 - Time * 6);
    o.color = saturate(Tint * (0.3 + band * 0.9 + rim * rim * Glow));
    o.color.a = 1;
    return o;
}

technique Halo
{
    pass P0
    {
        VertexShader = compile vs_1_1 HaloVS();
        PixelShader = NULL;
        ColorOp[0] = SelectArg1;
        ColorArg1[0] = Diffuse;
        AlphaOp[0] = SelectArg1;
        AlphaArg1[0] = Diffuse;
        ZEnable = true;
        ZWriteEnable = true;
        CullMode = CCW;
        AlphaBlendEnable = false;
    }
}
