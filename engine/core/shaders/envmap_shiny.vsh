; Specular environment map: coordinate 0 = reflection vector, 1 = biased N,
; 2 = biased L (c21), 3 = biased half vector of L and V (c16).
vs_1_1
dcl_position v0
dcl_normal v1
dcl_texcoord v2
m4x4 oPos, v0, c0
m4x3 r0.xyz, v0, c4
m3x3 r1.xyz, v1, c8
dp3 r1.w, r1, r1
rsq r1.w, r1.w
mul r1.xyz, r1, r1.w
sub r2.xyz, c21, r0
dp3 r2.w, r2, r2
rsq r2.w, r2.w
mul r2.xyz, r2, r2.w
sub r3.xyz, c16, r0
dp3 r3.w, r3, r3
rsq r3.w, r3.w
mul r3.xyz, r3, r3.w
add r4.xyz, r2, r3
dp3 r4.w, r4, r4
rsq r4.w, r4.w
mul r4.xyz, r4, r4.w
dp3 r7.x, r1, r3
add r7.x, r7.x, r7.x
mad oT0.xyz, r1, r7.x, -r3
mov oT0.w, c12.w
mad oT1.xyz, r1, c13, c13
mad oT2.xyz, r2, c13, c13
mad oT3.xyz, r4, c13, c13
