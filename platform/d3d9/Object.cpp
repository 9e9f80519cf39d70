#include "platform/d3d9/Object.h"

#include <string>

#include "platform/common/Hooks.h"
#include "platform/common/HooksState.h"
#include "platform/d3d9/Direct3DDevice9.h"

namespace platform {
namespace d3d9 {

namespace {
std::atomic<uint64_t> g_nextSerial{1};

bool AnyFault() { return platform::detail::State().anyFault.load(std::memory_order_acquire); }

bool Take(const char* name, HRESULT* hr) {
  if (!AnyFault()) return false;
  uint32_t code = 0;
  if (!platform::detail::TakeFault(name, &code)) return false;
  if (hr) *hr = code ? static_cast<HRESULT>(code) : D3DERR_INVALIDCALL;
  return true;
}
}  // namespace

CObjectCore::CObjectCore(std::shared_ptr<DeviceLink> link) : m_link(std::move(link)), m_serial(g_nextSerial++) {
  if (m_link) {
    std::lock_guard<std::mutex> lock(m_link->mutex);
    m_link->children.insert(this);
  }
}

CObjectCore::~CObjectCore() {
  if (m_link) {
    std::lock_guard<std::mutex> lock(m_link->mutex);
    if (!m_detached) m_link->children.erase(this);
  }
}

CDirect3DDevice9* CObjectCore::Device() const {
  if (!m_link) return nullptr;
  std::lock_guard<std::mutex> lock(m_link->mutex);
  return m_link->device;
}

HRESULT CObjectCore::GetDeviceRef(IDirect3DDevice9** out) const {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (!m_link) return D3DERR_INVALIDCALL;
  std::lock_guard<std::mutex> lock(m_link->mutex);
  if (!m_link->device) return D3DERR_INVALIDCALL;
  m_link->device->AddRef();
  *out = m_link->device;
  return D3D_OK;
}

bool TakeCallFault(const char* name, HRESULT* hr) { return Take(name, hr); }

bool TakeObjectFault(const char* name, uint64_t serial, HRESULT* hr) {
  if (!AnyFault()) return false;
  if (Take(name, hr)) return true;
  const std::string one = std::string(name) + "#" + std::to_string(serial);
  return Take(one.c_str(), hr);
}

bool TakeIndexedFault(const char* name, long index, HRESULT* hr) {
  if (!AnyFault()) return false;
  if (Take(name, hr)) return true;
  const std::string one = std::string(name) + "[" + std::to_string(index) + "]";
  return Take(one.c_str(), hr);
}

}  // namespace d3d9
}  // namespace platform
