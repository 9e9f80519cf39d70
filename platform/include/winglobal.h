// Global memory blocks (GlobalAlloc and friends): the blocks that picture streams are made
// on. Handles: GMEM_FIXED (the handle is the address) and GMEM_MOVEABLE (the handle is a
// token that GlobalLock turns into the address), GMEM_ZEROINIT.
// Failure: NULL with GetLastError set (ERROR_NOT_ENOUGH_MEMORY, ERROR_INVALID_HANDLE); a
//   freed or unknown handle is refused, never dereferenced. GlobalFree returns NULL on
//   success and the handle on failure, as documented.
// Threads: any thread; one block's contents are not guarded.
#pragma once

#include "windef.h"

#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

#ifdef __cplusplus
extern "C" {
#endif
HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
LPVOID WINAPI GlobalLock(HGLOBAL hMem);
BOOL WINAPI GlobalUnlock(HGLOBAL hMem);
HGLOBAL WINAPI GlobalFree(HGLOBAL hMem);
SIZE_T WINAPI GlobalSize(HGLOBAL hMem);
#ifdef __cplusplus
}
#endif
