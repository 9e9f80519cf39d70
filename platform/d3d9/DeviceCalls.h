// Call logging and fault checks shared by the files of the device object. Internal.
#pragma once

#include <sstream>
#include <type_traits>

#include "platform/d3d9/Direct3DDevice9.h"
#include "platform/d3d9/Limits.h"

namespace platform {
namespace d3d9 {

namespace logging {

inline void Put(std::ostringstream& o, const char* s) { o << (s ? s : "null"); }
inline void Put(std::ostringstream& o, float v) { o << v; }
inline void Put(std::ostringstream& o, const RECT* r) {
  if (!r) {
    o << "null";
    return;
  }
  o << '(' << r->left << ',' << r->top << ',' << r->right << ',' << r->bottom << ')';
}
template <class T>
void Put(std::ostringstream& o, const T& v) {
  if constexpr (std::is_pointer<T>::value) {
    if (!v) {
      o << "null";
    } else if constexpr (std::is_polymorphic<typename std::remove_cv<typename std::remove_pointer<T>::type>::type>::value) {
      if (const CObjectCore* core = dynamic_cast<const CObjectCore*>(v))
        o << '#' << core->Serial();
      else
        o << "foreign";
    } else {
      o << "ptr";
    }
  } else if constexpr (std::is_enum<T>::value) {
    o << static_cast<long long>(v);
  } else {
    o << v;
  }
}

}  // namespace logging

template <class... Args>
void CDirect3DDevice9::Log(const char* method, const Args&... args) {
  if (!Recording()) return;
  std::ostringstream o;
  o << method << '(';
  int n = 0;
  ((o << (n++ ? ", " : ""), logging::Put(o, args)), ...);
  (void)n;
  o << ')';
  if (m_callLog.size() >= kMaxCallLog) m_callLog.pop_front();
  m_callLog.push_back(o.str());
}

template <class T, class I>
T* CDirect3DDevice9::Own(I* object) const {
  T* t = dynamic_cast<T*>(object);
  if (!t || t->Link() != m_link.get()) return nullptr;
  return t;
}

}  // namespace d3d9
}  // namespace platform
