; Fake bump environment: coordinate 0 = reflection vector (w 1), 1 and 3 = texcoord0,
; 2 = L in tangent space (w 0); colour = c19.
vs_1_1
dcl_position v0
dcl_normal v1
dcl_texcoord v2
dcl_tangent v3
dcl_binormal v4
m4x4 oPos, v0, c0
mov oT1.xy, v2
mov oT3.xy, v2
m4x3 r0.xyz, v0, c4
sub r2.xyz, c21, r0
sub r3.xyz, c16, r0
dp3 r3.w, r3, r3
rsq r3.w, r3.w
mul r3.xyz, r3, r3.w
m3x3 r5.xyz, v3, c4
mul r5.xyz, r5, c42.w
m3x3 r6.xyz, v4, c4
mul r6.xyz, r6, c42.w
m3x3 r7.xyz, v1, c4
dp3 r8.x, r5, r2
dp3 r8.y, r6, r2
dp3 r8.z, r7, r2
mov r8.w, c14.w
mov oT2, r8
m3x3 r1.xyz, v1, c8
dp3 r1.w, r1, r1
rsq r1.w, r1.w
mul r1.xyz, r1, r1.w
dp3 r7.x, r1, r3
add r7.x, r7.x, r7.x
mad oT0.xyz, r1, r7.x, -r3
mov oT0.w, c12.w
mov oD0, c19
