// The fractal at the screen's own size: a Julia set worked out per pixel and laid under the
// picture drawn so far (added to it, scaled by Amount). Each pixel sums, over the iterations,
// how far inside radius 2 its point still is, 1 - |z|^2 / 4 (a smooth escape count: an
// escaped point adds nothing, and the sum ramps evenly from the set's edge outwards, where a
// term saturated near the radius would step once an iteration into hard bands), and looks the
// sum up in the palette strip (PaletteMap, wrapping along u). The script drives the set's
// constant (CX, CY) and the view (Zoom, Turn); Shift moves the colours along the strip. The
// pixel program is written out by hand: three instructions an iteration and two for the count
// leave room for 11 iterations in the version's 64.
texture INPUT_TEXTURE;
texture PaletteMap;

float Amount < float minVal = 0.0; float maxVal = 1.0; > = 1.0;
float Zoom < float minVal = 0.1; float maxVal = 4.0; > = 1.0;
float Turn < float minVal = -8.0; float maxVal = 8.0; > = 0.0;
float CX < float minVal = -2.0; float maxVal = 2.0; > = -0.75;
float CY < float minVal = -2.0; float maxVal = 2.0; > = 0.12;
float Shift < float minVal = -8.0; float maxVal = 8.0; > = 0.0;

sampler2D Picture = sampler_state { Texture = <INPUT_TEXTURE>; MinFilter = Point; MagFilter = Point;
                                    MipFilter = None; AddressU = Clamp; AddressV = Clamp; };
sampler2D Colours = sampler_state { Texture = <PaletteMap>; MinFilter = Linear; MagFilter = Linear;
                                    MipFilter = None; AddressU = Wrap; AddressV = Clamp; };

struct VsOut { float4 pos : POSITION; float2 uv : TEXCOORD0; float2 z : TEXCOORD1; };

// The view's turn and zoom are the same for every pixel: the vertex program works out each
// corner's start point and the rasteriser spreads it.
VsOut QuadVS(float3 pos : POSITION, float2 uv : TEXCOORD0)
{
    VsOut o;
    o.pos = float4(pos, 1);
    o.uv = uv;
    float2 p = (uv - 0.5) * float2(1.6, -1.2) * Zoom;
    float s = sin(Turn), c = cos(Turn);
    o.z = float2(p.x * c - p.y * s, p.x * s + p.y * c);
    return o;
}

technique Fractal
{
    pass P0
    {
        VertexShader = compile vs_1_1 QuadVS();
        Sampler[0] = <Picture>;
        Sampler[1] = <Colours>;
        PixelShaderConstant1[0] = <CX>;
        PixelShaderConstant1[1] = <CY>;
        PixelShaderConstant1[2] = <Amount>;
        PixelShaderConstant1[3] = <Shift>;
        // r0 w = z / 2, r1.x the count, r4 the constant halved: w' = 2 w^2 + c / 2, and each
        // step adds 1 - |w|^2 (1 - |z|^2 / 4), saturated.
        PixelShader = asm {
        ps_2_0
        def c5, 2, 4, 1, 0
        def c6, 0.090909, 0.5, 0.5, 0
        dcl t0.xy
        dcl t1.xy
        dcl_2d s0
        dcl_2d s1
        mul r4.x, c0.x, c6.z
        mul r4.y, c1.x, c6.z
        mov r0.xy, t1
        mov r1.x, c5.w
        mul r2.xy, r0.x, r0
        mad r2.x, -r0.y, r0.y, r2.x
        mad r0.xy, r2, c5, r4
        dp2add_sat r3.x, r0, -r0, c5.z
        add r1.x, r1.x, r3.x
        mul r2.xy, r0.x, r0
        mad r2.x, -r0.y, r0.y, r2.x
        mad r0.xy, r2, c5, r4
        dp2add_sat r3.x, r0, -r0, c5.z
        add r1.x, r1.x, r3.x
        mul r2.xy, r0.x, r0
        mad r2.x, -r0.y, r0.y, r2.x
        mad r0.xy, r2, c5, r4
        dp2add_sat r3.x, r0, -r0, c5.z
        add r1.x, r1.x, r3.x
        mul r2.xy, r0.x, r0
        mad r2.x, -r0.y, r0.y, r2.x
        mad r0.xy, r2, c5, r4
        dp2add_sat r3.x, r0, -r0, c5.z
        add r1.x, r1.x, r3.x
        mul r2.xy, r0.x, r0
        mad r2.x, -r0.y, r0.y, r2.x
        mad r0.xy, r2, c5, r4
        dp2add_sat r3.x, r0, -r0, c5.z
        add r1.x, r1.x, r3.x
        mul r2.xy, r0.x, r0
        mad r2.x, -r0.y, r0.y, r2.x
        mad r0.xy, r2, c5, r4
        dp2add_sat r3.x, r0, -r0, c5.z
        add r1.x, r1.x, r3.x
        mul r2.xy, r0.x, r0
        mad r2.x, -r0.y, r0.y, r2.x
        mad r0.xy, r2, c5, r4
        dp2add_sat r3.x, r0, -r0, c5.z
        add r1.x, r1.x, r3.x
        mul r2.xy, r0.x, r0
        mad r2.x, -r0.y, r0.y, r2.x
        mad r0.xy, r2, c5, r4
        dp2add_sat r3.x, r0, -r0, c5.z
        add r1.x, r1.x, r3.x
        mul r2.xy, r0.x, r0
        mad r2.x, -r0.y, r0.y, r2.x
        mad r0.xy, r2, c5, r4
        dp2add_sat r3.x, r0, -r0, c5.z
        add r1.x, r1.x, r3.x
        mul r2.xy, r0.x, r0
        mad r2.x, -r0.y, r0.y, r2.x
        mad r0.xy, r2, c5, r4
        dp2add_sat r3.x, r0, -r0, c5.z
        add r1.x, r1.x, r3.x
        mul r2.xy, r0.x, r0
        mad r2.x, -r0.y, r0.y, r2.x
        mad r0.xy, r2, c5, r4
        dp2add_sat r3.x, r0, -r0, c5.z
        add r1.x, r1.x, r3.x
        mad r1.x, r1.x, c6.x, c3.x
        mov r1.y, c6.y
        texld r5, r1, s1
        texld r6, t0, s0
        mad r0, r5, c2.x, r6
        mov oC0, r0
        };
        ZEnable = false;
        AlphaBlendEnable = false;
        CullMode = None;
    }
}
