; Lit diffuse, lights 0..3: colour = (sum of max(N.Lk, 0) x c(36+k)) x c19
; + (sum of c(26+k)) x c17 + c41; N through c8-c10, Lk toward c(21+k).
vs_1_1
dcl_position v0
dcl_normal v1
m4x4 oPos, v0, c0
m4x3 r0.xyz, v0, c4
m3x3 r1.xyz, v1, c8
dp3 r1.w, r1, r1
rsq r1.w, r1.w
mul r1.xyz, r1, r1.w
; light 0
sub r2.xyz, c21, r0
dp3 r2.w, r2, r2
rsq r2.w, r2.w
mul r2.xyz, r2, r2.w
dp3 r3.x, r1, r2
max r3, r3.x, c14.x
mul r4, r3, c36
; light 1
sub r2.xyz, c22, r0
dp3 r2.w, r2, r2
rsq r2.w, r2.w
mul r2.xyz, r2, r2.w
dp3 r3.x, r1, r2
max r3, r3.x, c14.x
mad r4, r3, c37, r4
; light 2
sub r2.xyz, c23, r0
dp3 r2.w, r2, r2
rsq r2.w, r2.w
mul r2.xyz, r2, r2.w
dp3 r3.x, r1, r2
max r3, r3.x, c14.x
mad r4, r3, c38, r4
; light 3
sub r2.xyz, c24, r0
dp3 r2.w, r2, r2
rsq r2.w, r2.w
mul r2.xyz, r2, r2.w
dp3 r3.x, r1, r2
max r3, r3.x, c14.x
mad r4, r3, c39, r4
mul r4, r4, c19
mov r5, c26
add r5, r5, c27
add r5, r5, c28
add r5, r5, c29
mad r4, r5, c17, r4
add oD0, r4, c41
