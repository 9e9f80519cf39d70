// D3DX 9: the umbrella over the pieces of the utility library that the engine uses. Each piece
// states its own contract; the implementations are in platform/d3dx9.
#pragma once

#include "d3d9.h"
#include "d3dx9math.h"
#include "d3dx9shader.h"
#include "d3dx9effect.h"
#include "d3dx9tex.h"
