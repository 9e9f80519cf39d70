texture Marble < string function = "Fill"; string ResourceType = "3D"; float2 Dimensions = { 64, 64 }; >;
float Scale < float minVal = 0; float maxVal = 10; > = 2;
float4 Fill(float3 dir : POSITION, float3 size : PSIZE) : COLOR
{
    float v = sin(dir.x * Scale) * 0.5 + 0.5;
    return v > 0.5 ? float4(v, v, v, 1) : (float4)0;
}
technique T { pass { VertexShader = asm { vs_1_1 dcl_position v0 m4x4 oPos, v0, c0 }; PixelShader = NULL; } }
