; Shadow volume: where the face points away from the light at c21 (object space), the vertex
; moves 1000 units (c44) away from it; projected by c0-c3; colour (0.4, 0.4, 0.4, 0.4), which
; the stencil passes never write.
vs_1_1
dcl_position v0
dcl_normal v1
def c53, 0.4, 0.4, 0.4, 0.4
mov r0.xyz, v0
mov r0.w, c12.x
sub r1.xyz, v0, c21
dp3 r1.w, r1, r1
rsq r1.w, r1.w
mul r1.xyz, r1, r1.w
dp3 r2.x, r1, v1
; away when -dot(dir, normal) < 0
slt r2.x, -r2.x, c14.z
mul r3.xyz, r1, c44
mad r0.xyz, r3, r2.x, r0
m4x4 oPos, r0, c0
mov oD0, c53
