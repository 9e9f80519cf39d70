// Member-function callbacks (parameters tell their owners that a value changed):
// IMethodPtr and CMVMethodPtr<T> (namespace Morvek::Common), CMethodPtrEx<T> (global).
// CMVMethodPtr<T> binds a target T* and a member function without arguments, of T or of
// any base of T (virtual bases included, the call goes through the base's place in the
// object); the member's result is discarded. Invoke calls it; it passes on what the
// member throws. CMethodPtrEx<T> first stores itself in the target's member
// `m_pCurrentCallback` (which T must have, of a type a CMethodPtrEx<T>* converts to), so a
// shared change handler learns which callback fired.
// Callbacks are owned by the parameter that holds them (CMVSmartPtr<IMethodPtr>); IMethodPtr
// has a virtual destructor so that deleting through it is defined.
// Threads: one thread at a time.
#pragma once

#include <cstring>
#include <type_traits>

namespace Morvek {
namespace Common {

class IMethodPtr {
 public:
  virtual ~IMethodPtr() {}
  virtual void Invoke() = 0;
};

template <class T>
class CMVMethodPtr : public IMethodPtr {
 public:
  template <class R, class B>
  CMVMethodPtr(T* pTarget, R (B::*pfnMethod)()) : m_pTarget(pTarget), m_pfnCall(&Call<R, B, R (B::*)()>) {
    Store(pfnMethod);
  }
  template <class R, class B>
  CMVMethodPtr(T* pTarget, R (B::*pfnMethod)() const)
      : m_pTarget(pTarget), m_pfnCall(&Call<R, B, R (B::*)() const>) {
    Store(pfnMethod);
  }

  void Invoke() override { m_pfnCall(m_pTarget, m_abyMethod); }
  T* GetTarget() const { return m_pTarget; }

 private:
  template <class M>
  void Store(M pfnMethod) {
    static_assert(sizeof(M) <= sizeof(m_abyMethod), "member-function pointer too large");
    std::memcpy(m_abyMethod, &pfnMethod, sizeof(M));
  }
  template <class R, class B, class M>
  static void Call(T* pTarget, const unsigned char* pbyMethod) {
    static_assert(std::is_base_of<B, T>::value || std::is_same<B, T>::value,
                  "the member must belong to the target's class or one of its bases");
    M pfnMethod;
    std::memcpy(&pfnMethod, pbyMethod, sizeof(M));
    (static_cast<B*>(pTarget)->*pfnMethod)();
  }

  T* m_pTarget;
  void (*m_pfnCall)(T*, const unsigned char*);
  alignas(void*) unsigned char m_abyMethod[2 * sizeof(void*)];
};

}  // namespace Common
}  // namespace Morvek

template <class T>
class CMethodPtrEx : public Morvek::Common::CMVMethodPtr<T> {
 public:
  template <class M>
  CMethodPtrEx(T* pTarget, M pfnMethod) : Morvek::Common::CMVMethodPtr<T>(pTarget, pfnMethod) {}

  void Invoke() override {
    this->GetTarget()->m_pCurrentCallback = this;
    Morvek::Common::CMVMethodPtr<T>::Invoke();
  }
};
