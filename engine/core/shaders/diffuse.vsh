; Diffuse: colour = N.L (L toward c21; N the normal through c4-c7 as four components,
; normalised); coordinate 0 = texcoord0, 1 = biased L, 2 = biased N.
vs_1_1
dcl_position v0
dcl_normal v1
dcl_texcoord v2
m4x4 oPos, v0, c0
m4x3 r0.xyz, v0, c4
sub r1.xyz, c21, r0
dp3 r1.w, r1, r1
rsq r1.w, r1.w
mul r1.xyz, r1, r1.w
m4x3 r2.xyz, v1, c4
dp3 r2.w, r2, r2
rsq r2.w, r2.w
mul r2.xyz, r2, r2.w
dp3 oD0, r2, r1
mov oT0.xy, v2
mad oT1.xyz, r1, c13, c13
mad oT2.xyz, r2, c13, c13
