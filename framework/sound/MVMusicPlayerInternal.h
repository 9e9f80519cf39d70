// Seams of the music module for its tests and its benchmark: the buffer (for the layer's
// read-back), the streaming thread's progress, and one refill step run by the caller.
#pragma once

#include <dsound.h>

// The buffer, or null before Init and after ShutDown.
IDirectSoundBuffer8* MVMusicGetBuffer();
// Passes of the streaming thread: 1 once it has seeked and started the buffer, one more
// after each period's work.
long MVMusicThreadPasses();
// Makes the streaming thread look at the clock again now. A wait on the manual clock that
// began just after the clock moved would otherwise wait for a further move.
void MVMusicWakeThread();
// The decoder's read (ov_read with 16-bit signed little-endian words), replaceable so that
// tests can make errors no file provokes; null restores ov_read. Returns the previous one.
typedef long (*MVMusicDecodeRead)(void* pDecoder, char* pBuffer, int iLength, int* piBitstream);
MVMusicDecodeRead MVMusicSetDecodeRead(MVMusicDecodeRead pfnRead);
// One refill of what was played since the last one, as the thread does each period.
void MVMusicRefill();
