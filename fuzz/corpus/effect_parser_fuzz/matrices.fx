float4x4 Bones[2];
row_major float3x4 Skin;
float3x3 Rot;
struct VIn { float4 pos : POSITION; float4 weights : BLENDWEIGHT; float3 n : NORMAL; };
float4 vs(VIn i) : POSITION {
  float4x4 m = Bones[0] * i.weights.x + Bones[1] * i.weights.y;
  float3x3 r = mul(Rot, transpose(Rot));
  float3 n = mul(i.n, (float3x3)m) + mul(r, i.n);
  float2x2 t = float2x2(1, 2, 3, 4);
  t[1] = n.xy;
  float3 s = mul(Skin, i.pos);
  return mul(i.pos, m) + float4(normalize(n) + cross(n, s), dot(t[0], t[1]));
}
float4 ps(float2 uv : TEXCOORD0) : COLOR { return float4(uv, length(uv), pow(saturate(uv.x), 2.5)); }
technique T { pass { VertexShader = compile vs_1_1 vs(); PixelShader = compile ps_2_0 ps(); } }
