texture INPUT_TEXTURE;
float INPUT_TEXTURE_TEXEL_OFFSET_X;
float INPUT_TEXTURE_TEXEL_OFFSET_Y;
sampler Src = sampler_state { Texture = <INPUT_TEXTURE>; MinFilter = Point; MagFilter = Point; };
float4 Blur(float2 uv : TEXCOORD0) : COLOR
{
    float4 c = 0;
    [unroll] for (int i = -2; i <= 2; ++i)
        c += tex2D(Src, uv + float2(i * INPUT_TEXTURE_TEXEL_OFFSET_X, 0)) * 0.2;
    return c;
}
technique H { pass { PixelShader = compile ps_2_0 Blur(); ZEnable = false; } }
