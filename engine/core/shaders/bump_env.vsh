; Bump environment: coordinate 0 = texcoord0; coordinates 1-3 = the rows of the tangent-to-world
; matrix (tangent and binormal, given as texcoord1 and texcoord2, scaled by c42.w), their w
; the vertex-to-camera vector (c16), for texm3x3vspec.
vs_1_1
dcl_position v0
dcl_normal v1
dcl_texcoord0 v2
dcl_texcoord1 v3
dcl_texcoord2 v4
dcl_texcoord3 v5
m4x4 oPos, v0, c0
mov oT0.xy, v2
m3x3 r5.xyz, v3, c4
mul r5.xyz, r5, c42.w
m3x3 r6.xyz, v4, c4
mul r6.xyz, r6, c42.w
m3x3 r7.xyz, v1, c4
m4x3 r0.xyz, v0, c4
sub r4.xyz, c16, r0
mov oT1.x, r5.x
mov oT1.y, r6.x
mov oT1.z, r7.x
mov oT1.w, r4.x
mov oT2.x, r5.y
mov oT2.y, r6.y
mov oT2.z, r7.y
mov oT2.w, r4.y
mov oT3.x, r5.z
mov oT3.y, r6.z
mov oT3.z, r7.z
mov oT3.w, r4.z
