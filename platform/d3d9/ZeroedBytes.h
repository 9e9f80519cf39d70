// Zero-filled storage of surfaces and buffers. Large blocks are mapped straight from the
// system, whose fresh pages read as zero and cost nothing until first touched, so creating
// a big target or vertex buffer costs nothing until it is used, and the first touch happens
// where it is used (a target's tiles on the draw threads). calloc alone would not do: once
// the allocator has raised its mapping threshold (it does after large frees) it takes big
// blocks from its heap and clears every byte at once, on the calling thread. Small blocks
// come from calloc. Throws std::bad_alloc when the memory cannot be had, as a vector would.
// Threads: none of its own; the owner's rules hold.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <new>

#include <windef.h>

namespace platform {
namespace d3d9 {

class ZeroedBytes {
 public:
  explicit ZeroedBytes(size_t size) : m_size(size), m_mapped(size >= kMapBytes) {
    if (m_mapped) {
      void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      m_bytes = p == MAP_FAILED ? nullptr : static_cast<BYTE*>(p);
    } else {
      m_bytes = static_cast<BYTE*>(std::calloc(size ? size : 1, 1));
    }
    if (!m_bytes) throw std::bad_alloc();
  }
  ~ZeroedBytes() {
    if (m_mapped) ::munmap(m_bytes, m_size);
    else std::free(m_bytes);
  }
  ZeroedBytes(const ZeroedBytes&) = delete;
  ZeroedBytes& operator=(const ZeroedBytes&) = delete;

  BYTE* data() { return m_bytes; }
  const BYTE* data() const { return m_bytes; }
  size_t size() const { return m_size; }

 private:
  static constexpr size_t kMapBytes = size_t(128) << 10;

  BYTE* m_bytes = nullptr;
  size_t m_size;
  bool m_mapped;
};

}  // namespace d3d9
}  // namespace platform
