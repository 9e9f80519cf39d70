// Reference counting and the device link shared by every object of the software device.
// Internal to platform/d3d9 (and the read-back API).
//
// Objects do not hold a reference on their device (that would make a cycle with the
// references bindings hold). Instead the device and its objects share a DeviceLink: when
// the device goes, it detaches every object still alive, and such an object keeps working
// on its own memory (lock, read, release) while GetDevice fails.
#pragma once

#include <d3d9.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>

namespace platform {
namespace d3d9 {

class CDirect3DDevice9;
class CObjectCore;

class DrawQueue;

struct DeviceLink {
  std::mutex mutex;  // guards device and children
  CDirect3DDevice9* device = nullptr;
  std::set<CObjectCore*> children;
  // Devices created with D3DCREATE_MULTITHREADED serialise calls, resource locks included.
  bool multithreaded = false;
  std::recursive_mutex callMutex;
  // The queue of the device's pending draws, which its workers may still be drawing; set by
  // the device's first draw on the device's thread.
  std::weak_ptr<DrawQueue> queue;
};

// Waits until every draw so far has written its pixels (DrawQueue::Finish).
void FinishDraws(DrawQueue* queue);
inline void FinishDraws(DeviceLink* link) {
  if (!link) return;
  if (std::shared_ptr<DrawQueue> q = link->queue.lock()) FinishDraws(q.get());
}
// Waits until pending flush `serial` (DrawQueue::Fill's number) and every flush it follows
// on its tiles have written their pixels; later flushes may still be drawing.
void FinishDrawsThrough(DrawQueue* queue, uint64_t serial);
inline void FinishDrawsThrough(DeviceLink* link, uint64_t serial) {
  if (!link || serial == 0) return;
  if (std::shared_ptr<DrawQueue> q = link->queue.lock()) FinishDrawsThrough(q.get(), serial);
}

// Holds the call mutex of a multithreaded device for one call. A call that reads or writes
// pixels (every call but draws, state, creation and buffer calls, which say kKeepsDrawing)
// first waits for the pending draws.
class CallGuard {
 public:
  enum Drawing { kFinishesDrawing, kKeepsDrawing };
  explicit CallGuard(DeviceLink* link, Drawing drawing = kFinishesDrawing)
      : m_mutex(link && link->multithreaded ? &link->callMutex : nullptr) {
    if (m_mutex) m_mutex->lock();
    if (drawing == kFinishesDrawing) FinishDraws(link);
  }
  ~CallGuard() {
    if (m_mutex) m_mutex->unlock();
  }
  CallGuard(const CallGuard&) = delete;
  CallGuard& operator=(const CallGuard&) = delete;

 private:
  std::recursive_mutex* m_mutex;
};

class CObjectCore {
 public:
  explicit CObjectCore(std::shared_ptr<DeviceLink> link);
  virtual ~CObjectCore();
  CObjectCore(const CObjectCore&) = delete;
  CObjectCore& operator=(const CObjectCore&) = delete;

  // A number unique in the process, for logs and per-object faults.
  uint64_t Serial() const { return m_serial; }
  DeviceLink* Link() const { return m_link.get(); }
  // The device, or null once it is gone. Not AddRef'd.
  CDirect3DDevice9* Device() const;
  // GetDevice of the interfaces: the device AddRef'd, or D3DERR_INVALIDCALL once it is gone.
  HRESULT GetDeviceRef(IDirect3DDevice9** out) const;
  // Called by the device, with the link's mutex held, as it goes.
  void Detach() { m_detached = true; }

 private:
  std::shared_ptr<DeviceLink> m_link;
  uint64_t m_serial;
  bool m_detached = false;
};

// The IUnknown part of an interface I; QueryInterface answers IUnknown, I and the ids the
// class lists in Supports().
template <class I>
class TObject : public I, public CObjectCore {
 public:
  explicit TObject(std::shared_ptr<DeviceLink> link) : CObjectCore(std::move(link)) {}

  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG n = --m_refs;
    if (n == 0) {
      // A pending draw may read the object's pixels (a texture, a target): they stay until
      // it is drawn.
      FinishDraws(Link());
      delete this;
    }
    return n;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (riid == IID_IUnknown || Supports(riid)) {
      *out = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG RefCount() const { return m_refs.load(); }

 protected:
  virtual bool Supports(REFIID riid) const = 0;
  std::atomic<ULONG> m_refs{1};
};

// Checks an injected fault for `name` and for `name#serial` (one object); on a fault
// returns true and the code (D3DERR_INVALIDCALL when the test gave 0).
bool TakeObjectFault(const char* name, uint64_t serial, HRESULT* hr);
// Checks `name` and `name[index]` (one stream, stage, light or register).
bool TakeIndexedFault(const char* name, long index, HRESULT* hr);
bool TakeCallFault(const char* name, HRESULT* hr);

}  // namespace d3d9
}  // namespace platform
