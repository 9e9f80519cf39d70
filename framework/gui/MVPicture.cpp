#include "framework/gui/MVPicture.h"

#include <cstring>

#include "framework/common/MVException.h"
#include "framework/common/MVString.h"
#include "framework/common/MVSystemInfo.h"
#include "framework/io/MVMemoryStreams.h"

namespace Morvek {
namespace GUI {

using Data::CMVString;
using Data::Exceptions::CMVException;

namespace {

const int kResourcePicture = 107;

// Frees the block on every way out of LoadFromMemory.
struct CGlobalBlock {
  HGLOBAL m_hBlock;
  explicit CGlobalBlock(HGLOBAL hBlock) : m_hBlock(hBlock) {}
  ~CGlobalBlock() {
    if (m_hBlock) GlobalFree(m_hBlock);
  }
};

CMVString NameText(LPCSTR pszName) {
  if (!pszName) return CMVString();
  if (IS_INTRESOURCE(pszName))
    return Data::MVFormat("%d", static_cast<int>(reinterpret_cast<ULONG_PTR>(pszName)));
  return CMVString(pszName);
}

}  // namespace

CMVPicture::CMVPicture() : m_pStream(nullptr), m_pPicture(nullptr), m_pszName(nullptr) {}

CMVPicture::~CMVPicture() { Release(); }

void CMVPicture::LoadFromMemory(const void* pBytes, int iCount) {
  const SIZE_T uCount = iCount > 0 ? static_cast<SIZE_T>(iCount) : 0;
  CGlobalBlock CBlock(GlobalAlloc(GMEM_MOVEABLE, uCount));
  if (!CBlock.m_hBlock) throw CMVException(Common::MVGetLastErrorString());
  void* pTarget = GlobalLock(CBlock.m_hBlock);
  if (!pTarget) throw CMVException(Common::MVGetLastErrorString());
  if (uCount && pBytes) memcpy(pTarget, pBytes, uCount);
  GlobalUnlock(CBlock.m_hBlock);

  Release();
  // The block is not freed with the stream: the picture decodes its own copy, and the block
  // goes when this call ends. The stream stays, but is not read again.
  if (SUCCEEDED(CreateStreamOnHGlobal(CBlock.m_hBlock, FALSE, &m_pStream))) {
    const HRESULT hResult =
        OleLoadPicture(m_pStream, iCount, FALSE, IID_IPicture, reinterpret_cast<LPVOID*>(&m_pPicture));
    if (hResult == E_NOINTERFACE)
      throw CMVException(Data::MVFormat("Error trying to load '%s': IID_IPicture interface not supported!",
                                        NameText(m_pszName).c_str()));
    if (FAILED(hResult)) m_pPicture = nullptr;
  } else {
    m_pStream = nullptr;
  }
}

void CMVPicture::LoadFromResource() {
  m_pszName = MAKEINTRESOURCEA(kResourcePicture);
  IO::CMVIResByteStream CStream(kResourcePicture);
  LoadFromMemory(CStream.GetBuffer(), CStream.GetSize());
}

void CMVPicture::Render(HDC hDC) {
  if (!m_pPicture) return;
  OLE_XSIZE_HIMETRIC iWidth = 0;
  OLE_YSIZE_HIMETRIC iHeight = 0;
  m_pPicture->get_Width(&iWidth);
  m_pPicture->get_Height(&iHeight);
  // The source rectangle starts at the bottom and runs upwards: HIMETRIC counts y up.
  m_pPicture->Render(hDC, 10, 10, 410, 148, 0, iHeight, iWidth, -iHeight, nullptr);
}

void CMVPicture::Release() {
  if (m_pStream) m_pStream->Release();
  if (m_pPicture) m_pPicture->Release();
  m_pStream = nullptr;
  m_pPicture = nullptr;
}

}  // namespace GUI
}  // namespace Morvek
