// Names of the states a pass or a sampler_state block may assign, with their numbers and
// the names of their values, for the effect runtime. Internal to platform/d3dx9/effect.
#pragma once

#include <windef.h>

#include <string>

namespace platform {
namespace d3dx9 {
namespace effect {

enum class StateKind {
  Render, Stage, Sampler, Texture, VertexShader, PixelShader, Fvf,
  Light,          // number: a LightField
  LightEnable,
  Material,       // number: a MaterialField
  Transform,      // number: D3DTS_* (the index is added: WorldTransform[n], TextureTransform[n])
  VsConstant,     // number: registers (1..4), 0 for as many as the value fills
  PsConstant,
  NPatchMode,
  SamplerBind,    // Sampler[n] = <sampler>: that sampler's states on stage n
};

enum LightField : DWORD {
  kLightType, kLightDiffuse, kLightSpecular, kLightAmbient, kLightPosition, kLightDirection,
  kLightRange, kLightFalloff, kLightAttenuation0, kLightAttenuation1, kLightAttenuation2,
  kLightTheta, kLightPhi,
};
enum MaterialField : DWORD { kMaterialDiffuse, kMaterialAmbient, kMaterialSpecular, kMaterialEmissive, kMaterialPower };

struct StateInfo {
  StateKind kind;
  DWORD number;  // D3DRS_*, D3DTSS_*, D3DSAMP_*, or as StateKind says
  int values;    // index of the value-name table (ResolveStateValue), -1 for numbers only
  bool isFloat;  // the state's DWORD holds IEEE single bits (PointSize, FogStart, ...)
};

// Finds a state by name (letter case ignored). False for unknown names. Indexed states
// (LightDiffuse[0], WorldTransform[1], Texture[2], ...) are found by their bare name.
bool FindState(const std::string& name, StateInfo* info);
// The number of a value name (TRUE, SrcAlpha, CCW, Linear, ...) for the state's table,
// letter case ignored; an optional D3D-style prefix (D3DBLEND_, D3DCULL_, ...) is accepted.
bool ResolveStateValue(const StateInfo& info, const std::string& name, DWORD* value);

}  // namespace effect
}  // namespace d3dx9
}  // namespace platform
