; Specular: colour 0 = 0; colour 1 = (N.H)^c15.w x c31 x c20 (lit), H from L (c21) and V (c16).
vs_1_1
dcl_position v0
dcl_normal v1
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
dp3 r5.x, r1, r2
dp3 r5.y, r1, r4
mov r5.w, c15.w
lit r6, r5
mul r7, r6.z, c31
mul oD1, r7, c20
mov oD0, c14
