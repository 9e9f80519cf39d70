; Bump: coordinate 0 = texcoord0, 1 = L (c21) in tangent space (w 0).
vs_1_1
dcl_position v0
dcl_normal v1
dcl_texcoord v2
dcl_tangent v3
dcl_binormal v4
m4x4 oPos, v0, c0
mov oT0.xy, v2
m4x3 r0.xyz, v0, c4
sub r0.xyz, c21, r0
m3x3 r5.xyz, v3, c4
mul r5.xyz, r5, c42.w
m3x3 r6.xyz, v4, c4
mul r6.xyz, r6, c42.w
m3x3 r7.xyz, v1, c4
dp3 r8.x, r5, r0
dp3 r8.y, r6, r0
dp3 r8.z, r7, r0
mov r8.w, c14.w
mov oT1, r8
