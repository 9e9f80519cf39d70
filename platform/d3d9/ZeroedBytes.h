// Zero-filled storage of surfaces and buffers. calloc takes large blocks as fresh pages that
// the system zeroes when they are first touched, so creating a big target or vertex buffer
// costs nothing until it is used (a vector writes every byte at once, on the calling
// thread). Throws std::bad_alloc when the memory cannot be had, as a vector would.
// Threads: none of its own; the owner's rules hold.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

#include <windef.h>

namespace platform {
namespace d3d9 {

class ZeroedBytes {
 public:
  explicit ZeroedBytes(size_t size) : m_bytes(static_cast<BYTE*>(std::calloc(size ? size : 1, 1))), m_size(size) {
    if (!m_bytes) throw std::bad_alloc();
  }
  BYTE* data() { return m_bytes.get(); }
  const BYTE* data() const { return m_bytes.get(); }
  size_t size() const { return m_size; }

 private:
  struct Free {
    void operator()(BYTE* p) const { std::free(p); }
  };
  std::unique_ptr<BYTE[], Free> m_bytes;
  size_t m_size;
};

}  // namespace d3d9
}  // namespace platform
