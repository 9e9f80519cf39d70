// Names of the states a pass or a sampler_state block may assign, with their numbers and
// the names of their values, for the effect runtime. Internal to platform/d3dx9/effect.
#pragma once

#include <windef.h>

#include <string>

namespace platform {
namespace d3dx9 {
namespace effect {

enum class StateKind { Render, Stage, Sampler, Texture, VertexShader, PixelShader, Fvf };

struct StateInfo {
  StateKind kind;
  DWORD number;  // D3DRS_*, D3DTSS_* or D3DSAMP_*
  int values;    // index of the value-name table (ResolveStateValue), -1 for numbers only
};

// Finds a state by name (letter case ignored). False for unknown names.
bool FindState(const std::string& name, StateInfo* info);
// The number of a value name (TRUE, SrcAlpha, CCW, Linear, ...) for the state's table,
// letter case ignored; an optional D3D-style prefix (D3DBLEND_, D3DCULL_, ...) is accepted.
bool ResolveStateValue(const StateInfo& info, const std::string& name, DWORD* value);

}  // namespace effect
}  // namespace d3dx9
}  // namespace platform
