; Glare: as the blur vertex shader.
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
