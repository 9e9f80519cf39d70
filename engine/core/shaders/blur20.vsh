; Eight-tap blur: position x c4-c7; colour passed; coordinates 0-3 = texcoord0 + c0..c3,
; 4-7 = texcoord0 + 2 c0..2 c3.
vs_1_1
dcl_position v0
dcl_color v1
dcl_texcoord v2
m4x4 oPos, v0, c4
mov oD0, v1
add oT0.xy, v2, c0
add oT1.xy, v2, c1
add oT2.xy, v2, c2
add oT3.xy, v2, c3
add r0.xy, c0, c0
add oT4.xy, v2, r0
add r0.xy, c1, c1
add oT5.xy, v2, r0
add r0.xy, c2, c2
add oT6.xy, v2, r0
add r0.xy, c3, c3
add oT7.xy, v2, r0
