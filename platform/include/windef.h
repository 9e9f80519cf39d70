// Basic Win32 types, handles and helper macros, with their published sizes: LONG and DWORD
// are 32-bit on every platform, pointers and handles are native.
#pragma once

#include <stddef.h>
#include <stdint.h>

#define WINAPI
#define APIENTRY
#define CALLBACK
#define STDMETHODCALLTYPE
#define __stdcall
#define __cdecl

// Gives the other Win32 headers their shared vocabulary: scalar types, opaque handles, small
// structures, GUIDs and the COM root interface. The calling-convention macros expand to nothing,
// so declarations written with them use the compiler's default convention. C code sees only the
// plain types and macros; GUID comparison and IUnknown need C++. Interfaces build on IUnknown,
// whose QueryInterface takes its id as a GUID reference.
typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef uint64_t DWORD64;
typedef short SHORT;
typedef unsigned short USHORT;
typedef int INT;
typedef unsigned int UINT;
typedef float FLOAT;
typedef char CHAR;
typedef unsigned char UCHAR;
// The width follows the compiler's wchar_t, so code must not assume two bytes per character.
typedef wchar_t WCHAR;
typedef int32_t HRESULT;
typedef void VOID;
typedef void* PVOID;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef BOOL* LPBOOL;
typedef BYTE* LPBYTE;
typedef DWORD* LPDWORD;
typedef LONG* LPLONG;
typedef WORD* LPWORD;
typedef INT* LPINT;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef uintptr_t SIZE_T;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef WORD ATOM;
typedef DWORD COLORREF;

typedef void* HANDLE;
typedef HANDLE* LPHANDLE;
// Each name gets its own struct, so passing an HWND where an HDC is expected fails to compile. The
// struct exists only to make the pointer types distinct.
#define MV_DECLARE_HANDLE(name) struct name##__ { int unused; }; typedef struct name##__* name
MV_DECLARE_HANDLE(HWND);
MV_DECLARE_HANDLE(HINSTANCE);
MV_DECLARE_HANDLE(HDC);
MV_DECLARE_HANDLE(HGDIOBJ__);
MV_DECLARE_HANDLE(HFONT);
MV_DECLARE_HANDLE(HBITMAP);
MV_DECLARE_HANDLE(HBRUSH);
MV_DECLARE_HANDLE(HICON);
MV_DECLARE_HANDLE(HCURSOR__);
MV_DECLARE_HANDLE(HMENU);
MV_DECLARE_HANDLE(HKEY);
MV_DECLARE_HANDLE(HMONITOR);
MV_DECLARE_HANDLE(HRSRC);
MV_DECLARE_HANDLE(HGLOBAL__);
typedef HINSTANCE HMODULE;
typedef HICON HCURSOR;
// Being a plain void pointer, this accepts an HFONT or HBITMAP without a cast; C++ needs a cast to
// go back.
typedef HANDLE HGDIOBJ;
typedef HANDLE HGLOBAL;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef NULL
#define NULL 0
#endif
#define MAX_PATH 260

typedef struct tagRECT { LONG left, top, right, bottom; } RECT, *PRECT, *LPRECT;
typedef const RECT* LPCRECT;
typedef struct tagPOINT { LONG x, y; } POINT, *PPOINT, *LPPOINT;
typedef struct tagSIZE { LONG cx, cy; } SIZE, *PSIZE, *LPSIZE;

typedef union _LARGE_INTEGER {
  // LowPart comes first, which matches QuadPart only on a little-endian machine. There, HighPart 1
  // and LowPart 2 read as 4294967298.
  struct { DWORD LowPart; LONG HighPart; } u;
  LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;
typedef union _ULARGE_INTEGER {
  struct { DWORD LowPart; DWORD HighPart; } u;
  ULONGLONG QuadPart;
} ULARGE_INTEGER, *PULARGE_INTEGER;

typedef struct _GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
} GUID, IID, CLSID;
typedef GUID* LPGUID;
typedef const GUID* LPCGUID;
#ifdef __cplusplus
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;
// Comparing raw bytes is exact because the fields, 4 + 2 + 2 + 8 bytes, fill the struct without
// padding.
inline bool operator==(const GUID& a, const GUID& b) {
  const uint8_t* pa = reinterpret_cast<const uint8_t*>(&a);
  const uint8_t* pb = reinterpret_cast<const uint8_t*>(&b);
  for (size_t i = 0; i < sizeof(GUID); ++i)
    if (pa[i] != pb[i]) return false;
  return true;
}
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
#endif

#define LOBYTE(w) ((BYTE)(((DWORD_PTR)(w)) & 0xff))
#define HIBYTE(w) ((BYTE)((((DWORD_PTR)(w)) >> 8) & 0xff))
#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
// The cast to a pointer-sized integer lets WPARAM and LPARAM values through; bits above the low 32
// are dropped.
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
#define MAKEWORD(a, b) ((WORD)(((BYTE)(a)) | ((WORD)((BYTE)(b))) << 8))
// The high word is widened to unsigned before the shift, so 0x8000 does not overflow a signed int.
// MAKELONG(2, 1) is 0x00010002.
#define MAKELONG(a, b) ((LONG)(((WORD)(a)) | ((DWORD)((WORD)(b))) << 16))
// Red lands in the lowest byte: RGB(1, 2, 3) is 0x00030201.
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define UNREFERENCED_PARAMETER(p) (void)(p)

#ifdef __cplusplus
// The root of every COM-style interface of the layer.
struct IUnknown {
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;
  // Virtual, so deleting an object through an interface pointer runs the derived destructor.
  virtual ~IUnknown() {}
};
typedef IUnknown* LPUNKNOWN;
#define STDMETHOD(method) virtual HRESULT STDMETHODCALLTYPE method
#define STDMETHOD_(type, method) virtual type STDMETHODCALLTYPE method
#define PURE = 0
#define THIS_
#define THIS void
#define DECLARE_INTERFACE(iface) struct iface
#define DECLARE_INTERFACE_(iface, base) struct iface : public base
#endif

#ifdef __cplusplus
// The COM root's interface id and the GUID comparison every QueryInterface uses.
#ifndef MV_IID_IUNKNOWN_DEFINED
#define MV_IID_IUNKNOWN_DEFINED
// Inline gives all translation units one shared definition, so including this header repeatedly
// causes no duplicate symbols.
inline constexpr GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline bool IsEqualGUID(const GUID& a, const GUID& b) { return a == b; }
#define IsEqualIID(a, b) IsEqualGUID(a, b)
#endif
#endif
