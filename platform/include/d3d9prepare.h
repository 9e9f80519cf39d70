// The software device's prepare mode: a program can have the device compile the routines
// of the states it will draw before it draws them, so no picture waits for a compile.
// In prepare mode a draw is checked as always, then chooses its vertex and pixel routines
// (compiled ones are found, new ones queued for the code generator) and draws nothing;
// Clear, ColorFill, StretchRect, GetRenderTargetData and Present check their arguments and
// write no pixel. Every other call (states, resources, locks, uploads) acts as always, so
// what the program draws after prepare mode looks exactly as without it.
// A draw finds a state's span routine (its fastest form) only once the quad routine of that
// state is compiled: drawing the states, waiting, and drawing them again queues both.
// Refuses: a device that is not this layer's (false, nothing changes).
// Threads: the device's own calls; WaitForD3D9Routines on the thread that calls the device.
#pragma once

#include "d3d9.h"

namespace platform {

// Whether the device draws with compiled code (a build with the code generator, which
// MV_D3D9_JIT=0 has not switched off): without it there is nothing to prepare.
bool D3D9CompilesRoutines();

// Prepare mode on or off for the device; turning it on first draws what is queued.
bool SetD3D9Prepare(IDirect3DDevice9* pDevice, bool bOn);

// The values of the device's states (render, stage and sampler states, transforms, viewport,
// scissor, material, lights, clip planes, shader constants) kept, and put back once: what a
// program draws after its prepared draws then starts from the states it left before them.
// The bound objects (textures, buffers, shaders, targets) are not put back: they may be gone.
// Restore without a saved set returns false and changes nothing.
bool SaveD3D9States(IDirect3DDevice9* pDevice);
bool RestoreD3D9States(IDirect3DDevice9* pDevice);

// Routines compiled (or refused) so far and routines known (compiled, refused or queued).
struct D3D9RoutineCount {
  unsigned uDone = 0, uKnown = 0;
};
D3D9RoutineCount CountD3D9Routines();

// Returns once every queued compile has finished, calling pfnProgress (when given) on the
// calling thread about every 50 ms meanwhile.
void WaitForD3D9Routines(void (*pfnProgress)(void* pContext, const D3D9RoutineCount& CCount), void* pContext);

}  // namespace platform
