// D3DX 9: the umbrella header of the maths, shader and effect services.
#pragma once

#include "d3d9.h"
#if __has_include("d3dx9math.h")
#include "d3dx9math.h"
#endif
#include "d3dx9shader.h"
#include "d3dx9effect.h"
