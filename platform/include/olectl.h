// OLE pictures: OleLoadPicture decodes a picture from a stream (JPEG, PNG, BMP, TGA through
// stb_image) into an IPicture that reports its size in
// HIMETRIC units (at 96 dots per inch) and renders into a memory device context.
// Handles: IID_IPicture (and IID_IUnknown) requests; Render with any source rectangle in
//   HIMETRIC units (a negative height flips, so (0, height, width, -height) draws the
//   picture the right way up, as on Windows), nearest-pixel scaling, clipped to the
//   context's bitmap. Every Render is also recorded ("picture") for the test-control API;
//   a context without a 24- or 32-bit bitmap is only recorded.
// Refuses: other interfaces (E_NOINTERFACE), undecodable data (CTL_E_INVALIDPICTURE),
//   null pointers (E_POINTER). OleLoadPicture can fail on demand (fault "OleLoadPicture",
//   the code is the HRESULT returned). *ppvObj is NULL on failure.
// Ownership: COM reference counting; the picture keeps its own decoded copy, so the
//   stream and its block may go once OleLoadPicture returns.
// Threads: a picture belongs to one thread at a time.
#pragma once

#include "objidl.h"
#include "windef.h"
#include "wingdi.h"
#include "winerror.h"

#define CTL_E_INVALIDPICTURE ((HRESULT)0x800A01E1L)
#define PICTYPE_UNINITIALIZED (-1)
#define PICTYPE_NONE 0
#define PICTYPE_BITMAP 1

#ifdef __cplusplus
typedef UINT OLE_HANDLE;
typedef LONG OLE_XPOS_HIMETRIC;
typedef LONG OLE_YPOS_HIMETRIC;
typedef LONG OLE_XSIZE_HIMETRIC;
typedef LONG OLE_YSIZE_HIMETRIC;

struct IPicture : public IUnknown {
  STDMETHOD(get_Handle)(OLE_HANDLE* pHandle) PURE;
  STDMETHOD(get_hPal)(OLE_HANDLE* phPal) PURE;
  STDMETHOD(get_Type)(SHORT* pType) PURE;
  STDMETHOD(get_Width)(OLE_XSIZE_HIMETRIC* pWidth) PURE;
  STDMETHOD(get_Height)(OLE_YSIZE_HIMETRIC* pHeight) PURE;
  STDMETHOD(Render)(HDC hDC, LONG x, LONG y, LONG cx, LONG cy, OLE_XPOS_HIMETRIC xSrc, OLE_YPOS_HIMETRIC ySrc,
                    OLE_XSIZE_HIMETRIC cxSrc, OLE_YSIZE_HIMETRIC cySrc, LPCRECT pRcWBounds) PURE;
  STDMETHOD(set_hPal)(OLE_HANDLE hPal) PURE;
  STDMETHOD(get_CurDC)(HDC* phDC) PURE;
  STDMETHOD(SelectPicture)(HDC hDCIn, HDC* phDCOut, OLE_HANDLE* phBmpOut) PURE;
  STDMETHOD(get_KeepOriginalFormat)(BOOL* pKeep) PURE;
  STDMETHOD(put_KeepOriginalFormat)(BOOL keep) PURE;
  STDMETHOD(PictureChanged)() PURE;
  STDMETHOD(SaveAsFile)(LPSTREAM pStream, BOOL fSaveMemCopy, LONG* pCbSize) PURE;
  STDMETHOD(get_Attributes)(DWORD* pDwAttr) PURE;
};
typedef IPicture* LPPICTURE;

extern const IID IID_IPicture;

extern "C" {
HRESULT WINAPI OleLoadPicture(LPSTREAM lpstream, LONG lSize, BOOL fRunmode, REFIID riid, LPVOID* lplpvObj);
}
#endif
