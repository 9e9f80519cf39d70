; Bump specular: coordinate 0 = texcoord0, 1 = L in tangent space (w 0), 2 = the normalised
; half vector of L and V in tangent space (w 0); both biased for the pixel shader's _bx2.
vs_1_1
dcl_position v0
dcl_normal v1
dcl_texcoord v2
dcl_tangent v3
dcl_binormal v4
m4x4 oPos, v0, c0
mov oT0.xy, v2
m4x3 r0.xyz, v0, c4
sub r2.xyz, c21, r0
dp3 r2.w, r2, r2
rsq r2.w, r2.w
mul r2.xyz, r2, r2.w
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
dp3 r8.w, r8, r8
rsq r8.w, r8.w
mul r8.xyz, r8, r8.w
mad r8.xyz, r8, c13, c13
mov r8.w, c14.w
mov oT1, r8
add r4.xyz, r2, r3
dp3 r9.x, r5, r4
dp3 r9.y, r6, r4
dp3 r9.z, r7, r4
dp3 r9.w, r9, r9
rsq r9.w, r9.w
mul r9.xyz, r9, r9.w
mad r9.xyz, r9, c13, c13
mov r9.w, c14.w
mov oT2, r9
