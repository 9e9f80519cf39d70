// CMVStack<T,C> (namespace Morvek::Data): a stack over a CMVArray<T>; the top is the last
// element. Callers read with Top, then remove with Pop (the command argument stack).
// Refuses: Top and Pop on an empty stack throw CMVException
//   "FATAL: A stack underflow occurred!"; the stack is unchanged.
// Threads: one thread at a time.
#pragma once

#include "framework/common/MVArray.h"
#include "framework/common/MVException.h"

namespace Morvek {
namespace Data {

template <class T, class C = CMVArray<T>>
class CMVStack {
 public:
  CMVStack() {}
  virtual ~CMVStack() {}

  void Push(const T& value) { m_CContainer.push_back(value); }

  T& Top() {
    if (m_CContainer.empty()) ThrowUnderflow();
    return m_CContainer.back();
  }
  const T& Top() const {
    if (m_CContainer.empty()) ThrowUnderflow();
    return m_CContainer.back();
  }

  void Pop() {
    if (m_CContainer.empty()) ThrowUnderflow();
    m_CContainer.pop_back();
  }

  unsigned int Size() const { return static_cast<unsigned int>(m_CContainer.size()); }
  bool IsEmpty() const { return m_CContainer.empty(); }

 private:
  [[noreturn]] static void ThrowUnderflow() {
    throw Exceptions::CMVException("FATAL: A stack underflow occurred!");
  }

  C m_CContainer;
};

}  // namespace Data
}  // namespace Morvek
