// The software device's prepare mode: a program can have the device compile the routines
// of the states it will draw before it draws them, so no picture waits for a compile.
// In prepare mode a draw is checked as always, then chooses its vertex and pixel routines
// (compiled ones are found, new ones queued for the code generator) and draws nothing;
// Clear, ColorFill, StretchRect, GetRenderTargetData and Present check their arguments and
// write no pixel. Every other call (states, resources, locks, uploads) acts as always, so
// what the program draws after prepare mode looks exactly as without it.
// A draw in prepare mode asks for both routines of its state, the quad routine and the
// span routine (its fastest form), which a draw outside it asks for only once the quad
// routine is compiled.
// Refuses: a device that is not this layer's (false, nothing changes).
// Threads: the device's own calls; WaitForD3D9Routines on the thread that calls the device.
#pragma once

#include "d3d9.h"

#include <string>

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

// Routines compiled (or refused) so far and routines known (compiled, refused or queued);
// of the done, those whose code came from the disk cache.
struct D3D9RoutineCount {
  unsigned uDone = 0, uKnown = 0, uLoaded = 0;
};
D3D9RoutineCount CountD3D9Routines();

// Returns once every queued compile has finished, calling pfnProgress (when given) on the
// calling thread about every 50 ms meanwhile.
void WaitForD3D9Routines(void (*pfnProgress)(void* pContext, const D3D9RoutineCount& CCount), void* pContext);

// The states a demo drew, kept beside the routines on disk: a start that finds its demo's
// list has those routines loaded from disk instead of stepping the demo to find them. The
// list is a hint: a state it lacks is compiled when drawn, and added when the list is stored.
// `demo` is any text that tells demos apart (their script and data, say).
// LoadD3D9StateList queues a load of each routine of the demo's list and returns how many it
// queued (0: no list, no disk cache or no code generator). Once they are waited for,
// CountD3D9MissingRoutines says how many of them the disk lacked (then drawn by the
// reference until a draw has them compiled: the list is no longer whole).
// StoreD3D9StateList keeps every routine made so far in the process (loaded or compiled) as
// the demo's list, when there is a routine the list last loaded or stored lacks; true when it
// wrote one. Failures of the disk are said once on standard error and cost only the list.
unsigned LoadD3D9StateList(const std::string& demo);
unsigned CountD3D9MissingRoutines();
bool StoreD3D9StateList(const std::string& demo);

}  // namespace platform
