float4x4 WorldViewProj : WORLDVIEWPROJECTION;
float4 LightColour = {1, 0.5, 0.25, 1};
float4x4 World;
float Fog = 0.25;
texture Tex;
sampler Samp = sampler_state { Texture = (Tex); MagFilter = Point; };
technique FixedAndAsm {
  pass P0 {
    LightEnable[0] = true;
    LightType[0] = Directional;
    LightDiffuse[0] = <LightColour>;
    LightDirection[0] = float3(0, 0, 1);
    MaterialDiffuse = float4(1, 1, 1, 1);
    MaterialPower = 16;
    WorldTransform[0] = (World);
    ViewTransform = <World>;
    ProjectionTransform = float4x4(1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1);
    FogStart = <Fog>;
    FogTableMode = Linear;
    TexCoordIndex[0] = CameraSpaceNormal;
    TextureTransformFlags[0] = Count2;
    Sampler[0] = <Samp>;
    Texture[1] = <Tex>;
    VertexShaderConstant4[0] = <WorldViewProj>;
    VertexShaderConstant[4] = <LightColour>;
    PixelShaderConstant1[0] = {0.5, 0.5, 0.5, 1};
    VertexShader = asm {
      vs.1.1
      dcl_position v0
      dcl_color v1
      m4x4 oPos, v0, c0
      mul oD0, v1, c4
    };
    PixelShader = asm {
      ps.1.1
      tex t0
      mul r0.rgb, t0, v0
      + add r0.a, c0, v0
    };
  }
}
