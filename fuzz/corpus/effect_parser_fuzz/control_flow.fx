static const float Weights[3] = {0.25, 0.5, 0.25};
float4 Colors[4];
float Pick(float x) { if (x > 0) return x * 2; else return -x; }
struct VOut { float4 pos : POSITION; float4 colour : COLOR0; float2 uv : TEXCOORD0; };
VOut vs(float4 p : POSITION, float3 n : NORMAL, uniform int lights) {
  VOut o;
  o.pos = p;
  float4 c = 0;
  [unroll] for (int i = 0; i < lights; i++) {
    if (i == 2) continue;
    c += Colors[i] * Weights[i % 3] * Pick(n[i % 3]);
  }
  int k = 0;
  while (k < 2) { c.w += sin(k * 0.5) + cos(c.x); k++; }
  do { c.xyz = c.zyx; } while (false);
  o.colour = c.x > 0.5 ? c : float4(frac(c.xy), floor(c.z), exp(c.w));
  o.uv = smoothstep(0, 1, p.xy) + step(0.5, p.zw) + distance(p.xy, n.xy);
  return o;
}
technique T { pass { VertexShader = compile vs_1_1 vs(3); } }
