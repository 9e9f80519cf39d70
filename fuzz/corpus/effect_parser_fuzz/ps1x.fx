texture Base;
sampler BaseSampler = sampler_state { Texture = <Base>; MinFilter = Linear; MagFilter = Linear; };
sampler DetailSampler = sampler_state { Texture = <Base>; AddressU = Mirror; };
float4 Tint = {1, 0.5, 0.25, 1};
float4 ps11(float2 uv : TEXCOORD0, float2 uv1 : TEXCOORD1, float4 c : COLOR0) : COLOR {
  float4 b = tex2D(BaseSampler, uv);
  float4 d = tex2D(DetailSampler, uv1);
  return lerp(b, d, 0.5) * c * Tint * 2;
}
float4 ps14(float4 c : COLOR0, float3 t : TEXCOORD2) : COLOR {
  return c.b < 0.5 ? 1 - c : c * float4(t, 1) * 0.5;
}
technique Old {
  pass P0 { PixelShader = compile ps_1_1 ps11(); }
  pass P1 { PixelShader = compile ps_1_3 ps11(); }
  pass P2 { PixelShader = compile ps_1_4 ps14(); }
}
