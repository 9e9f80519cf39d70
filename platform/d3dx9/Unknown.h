// The IUnknown part of the D3DX objects that stand alone (buffers, effects, compilers,
// texture shaders): an atomic count starting at 1, deletion at 0, and QueryInterface
// answering IUnknown only. Internal to platform/d3dx9.
#pragma once

#include <windows.h>

#include <atomic>

namespace platform {
namespace d3dx9 {

template <class I>
class TUnknown : public I {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown)) {
      *out = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG n = --m_refs;
    if (n == 0) delete this;
    return n;
  }

 private:
  std::atomic<ULONG> m_refs{1};
};

}  // namespace d3dx9
}  // namespace platform
