// CMVArray<T> (namespace Morvek::Data): the framework's dynamic array, a standard vector
// (public base, every vector operation available) whose operator[] checks the index.
// Handles: elements held by value; an array of pointers does not own its pointees; an array
// of CMVSmartPtr<T> deletes its objects with itself (elements move when the array grows).
// Refuses: an index >= Size() (also on an array that never had storage) and Back() on an
//   empty array, each with CMVException "Index out of bounds"; the array is unchanged.
// Threads: one thread at a time.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

#include "framework/common/MVException.h"

namespace Morvek {
namespace Data {

template <class T>
class CMVArray : public std::vector<T> {
  typedef std::vector<T> Base;

 public:
  CMVArray() {}
  // Reserves storage for n elements without adding any (the text buffers of strings).
  template <class U = T, typename std::enable_if<std::is_same<U, char>::value ||
                                                     std::is_same<U, unsigned char>::value,
                                                 int>::type = 0>
  explicit CMVArray(int n) {
    if (n > 0) this->reserve(static_cast<size_t>(n));
  }
  CMVArray(const CMVArray&) = default;
  CMVArray(CMVArray&&) = default;
  CMVArray& operator=(const CMVArray&) = default;
  CMVArray& operator=(CMVArray&&) = default;
  virtual ~CMVArray() {}

  unsigned int Size() const { return static_cast<unsigned int>(this->size()); }
  bool IsEmpty() const { return this->empty(); }

  T& Back() {
    if (this->empty()) ThrowOutOfBounds();
    return Base::back();
  }
  const T& Back() const {
    if (this->empty()) ThrowOutOfBounds();
    return Base::back();
  }

  T& operator[](unsigned int uIndex) {
    if (uIndex >= this->size()) ThrowOutOfBounds();
    return Base::operator[](uIndex);
  }
  const T& operator[](unsigned int uIndex) const {
    if (uIndex >= this->size()) ThrowOutOfBounds();
    return Base::operator[](uIndex);
  }

 private:
  [[noreturn]] static void ThrowOutOfBounds() {
    throw Exceptions::CMVException("Index out of bounds");
  }
};

}  // namespace Data
}  // namespace Morvek
