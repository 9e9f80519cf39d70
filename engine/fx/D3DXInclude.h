// vantor::fx::D3DXInclude: the include handler the FX materials and the texture-function
// compiler hand to D3DX. Open fetches the named file through the stream dispatcher (so
// includes come from the data pack like the effect itself) and keeps its stream until the
// compiler closes that file, so nested includes stay valid while the outer ones are read.
// Results: Open gives S_OK with the file's bytes; a member missing from the pack gives S_OK
//   with null data and 0 bytes (the compiler then reports the include as missing); anything
//   that throws gives null data, 0 bytes and 1 (S_FALSE). Close gives S_OK, or 1 when it
//   throws. Nothing escapes as an exception.
// Ownership: the handler owns the streams it keeps; its destructor releases those the
//   compiler did not close.
// Threads: one compile at a time (the dispatcher has no lock).
#pragma once

#include <d3dx9.h>

#include "framework/common/MVArray.h"
#include "framework/common/MVSmartPtr.h"
#include "framework/io/MVIStream.h"

namespace vantor {
namespace fx {

class D3DXInclude : public ID3DXInclude {
 public:
  D3DXInclude() {}
  virtual ~D3DXInclude();

  HRESULT STDMETHODCALLTYPE Open(D3DXINCLUDE_TYPE IncludeType, LPCSTR pFileName, LPCVOID pParentData,
                                 LPCVOID* ppData, UINT* pBytes) override;
  HRESULT STDMETHODCALLTYPE Close(LPCVOID pData) override;

  // Releases every stream still held.
  void ReleaseAll();
  unsigned int GetOpenCount() const { return m_CStreams.Size(); }

 private:
  D3DXInclude(const D3DXInclude&) = delete;
  D3DXInclude& operator=(const D3DXInclude&) = delete;

  Morvek::Data::CMVArray<Morvek::Common::CMVSmartPtr<Morvek::IO::IMVIStream<char>>> m_CStreams;
  Morvek::Data::CMVArray<const void*> m_CData;
};

}  // namespace fx
}  // namespace vantor
