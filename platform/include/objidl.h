// COM streams (IStream) as the picture loader reads them, and CreateStreamOnHGlobal over a
// global memory block. Our own declarations with the published method order.
// Handles: reading, writing (the block grows), seeking and the size of a stream on a
// block; CopyTo, Commit, Revert, region locks and Clone answer E_NOTIMPL.
// Failure: an HRESULT; a block freed under the stream makes every call fail with
//   STG_E_INVALIDHANDLE instead of touching freed memory.
// Threads: a stream belongs to one thread at a time.
#pragma once

#include "windef.h"
#include "winerror.h"
#include "winglobal.h"

#define STG_E_INVALIDHANDLE ((HRESULT)0x80030006L)
#define STG_E_INVALIDPOINTER ((HRESULT)0x80030009L)
#define STG_E_MEDIUMFULL ((HRESULT)0x80030070L)
#define STG_E_INVALIDFUNCTION ((HRESULT)0x80030001L)

#define STREAM_SEEK_SET 0
#define STREAM_SEEK_CUR 1
#define STREAM_SEEK_END 2
#define STATFLAG_DEFAULT 0
#define STATFLAG_NONAME 1
#define STGTY_STREAM 2

typedef WCHAR* LPOLESTR;

#ifdef __cplusplus
// The three times of STATSTG, with FILETIME's layout (two DWORDs).
struct MV_STATSTG_TIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

typedef struct tagSTATSTG {
  LPOLESTR pwcsName;
  DWORD type;
  ULARGE_INTEGER cbSize;
  MV_STATSTG_TIME mtime;
  MV_STATSTG_TIME ctime;
  MV_STATSTG_TIME atime;
  DWORD grfMode;
  DWORD grfLocksSupported;
  CLSID clsid;
  DWORD grfStateBits;
  DWORD reserved;
} STATSTG;

struct ISequentialStream : public IUnknown {
  STDMETHOD(Read)(void* pv, ULONG cb, ULONG* pcbRead) PURE;
  STDMETHOD(Write)(const void* pv, ULONG cb, ULONG* pcbWritten) PURE;
};

struct IStream : public ISequentialStream {
  STDMETHOD(Seek)(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) PURE;
  STDMETHOD(SetSize)(ULARGE_INTEGER libNewSize) PURE;
  STDMETHOD(CopyTo)(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) PURE;
  STDMETHOD(Commit)(DWORD grfCommitFlags) PURE;
  STDMETHOD(Revert)() PURE;
  STDMETHOD(LockRegion)(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) PURE;
  STDMETHOD(UnlockRegion)(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) PURE;
  STDMETHOD(Stat)(STATSTG* pstatstg, DWORD grfStatFlag) PURE;
  STDMETHOD(Clone)(IStream** ppstm) PURE;
};
typedef IStream* LPSTREAM;

extern const IID IID_ISequentialStream;
extern const IID IID_IStream;

extern "C" {
// A stream on `hGlobal` (a new, empty block when it is NULL); fDeleteOnRelease frees the
// block with the stream's last Release.
HRESULT WINAPI CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, LPSTREAM* ppstm);
}
#endif
