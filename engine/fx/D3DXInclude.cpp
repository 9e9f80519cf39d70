/*
 * Answers the D3DX compiler's include requests with files from the stream dispatcher. Open hands
 * out a pointer into the stream's own bytes and keeps the stream, with both stored at the same
 * index of two parallel lists, so Close can find the pointer and drop the pair. ReleaseAll, also
 * run by the destructor, drops what was never closed.
 */
#include "engine/fx/D3DXInclude.h"

#include <utility>

#include "framework/io/MVStreamDispatcher.h"

namespace vantor {
namespace fx {

D3DXInclude::~D3DXInclude() { ReleaseAll(); }

HRESULT D3DXInclude::Open(D3DXINCLUDE_TYPE, LPCSTR pFileName, LPCVOID, LPCVOID* ppData, UINT* pBytes) {
  if (!ppData || !pBytes) return 1;
  *ppData = nullptr;
  *pBytes = 0;
  try {
    Morvek::DemoSys::CMVStreamDispatcher& CDispatcher = Morvek::DemoSys::CMVStreamDispatcher::GetInstance();
    // A file that does not open still returns S_OK, with null data and zero bytes.
    if (!CDispatcher.Open(pFileName ? pFileName : "")) return S_OK;
    const void* pData = CDispatcher.GetData();
    int iSize = CDispatcher.GetSize();
    // The dispatcher keeps one current file: taking the stream keeps these bytes alive
    // while the compiler opens the next include.
    Morvek::Common::CMVSmartPtr<Morvek::IO::IMVIStream<char>> CStream = CDispatcher.GetStream();
    if (pData && iSize > 0 && CStream) {
      m_CStreams.push_back(std::move(CStream));
      m_CData.push_back(pData);
      *ppData = pData;
      *pBytes = static_cast<UINT>(iSize);
    }
    return S_OK;
  } catch (...) {
    *ppData = nullptr;
    *pBytes = 0;
    return 1;
  }
}

HRESULT D3DXInclude::Close(LPCVOID pData) {
  try {
    // A pointer that is not in the list, such as the null of an empty include, changes nothing.
    for (unsigned int i = 0; i < m_CData.Size(); ++i) {
      if (m_CData[i] != pData) continue;
      m_CStreams.erase(m_CStreams.begin() + i);
      m_CData.erase(m_CData.begin() + i);
      break;
    }
    return S_OK;
  } catch (...) {
    return 1;
  }
}

void D3DXInclude::ReleaseAll() {
  m_CStreams.clear();
  m_CData.clear();
}

}  // namespace fx
}  // namespace vantor
