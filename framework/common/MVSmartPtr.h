// CMVSmartPtr<T> (namespace Morvek::Common): a single-owner pointer. Copying or assigning
// passes ownership on and leaves the source empty (the source cannot be const); moves do the
// same, so arrays of smart pointers (CMVArray<CMVSmartPtr<T>>) keep their objects as they
// grow. The object is deleted through a holder that remembers the class it was made from
// (CActualHolder<U>), so a CMVSmartPtr<Interface> made from a Derived* deletes a Derived.
// U = void frees the memory only.
// Handles: assignment between pointers whose holders hold the same object of the same class
//   (self-assignment included) does nothing.
// Refuses nothing; callers must not build two smart pointers from one raw pointer nor Reset
//   with the object already owned (either deletes it twice). Only allocating a holder throws.
// Threads: one thread at a time.
#pragma once

#include <cstddef>
#include <new>

namespace Morvek {
namespace Common {

template <class T>
class CMVSmartPtr {
 public:
  class CHolder {
   public:
    // Holders are freed through this base.
    virtual ~CHolder() {}
    virtual void Destroy() = 0;
    virtual bool IsSame(const CHolder* pOther) const = 0;
    virtual CHolder* Clone() const = 0;
  };

  template <class U>
  class CActualHolder : public CHolder {
   public:
    explicit CActualHolder(U* pObject) : m_pObject(pObject) {}
    void Destroy() override {
      if (m_pObject) Delete(m_pObject);
      m_pObject = nullptr;
    }
    bool IsSame(const CHolder* pOther) const override {
      const CActualHolder<U>* pSame = dynamic_cast<const CActualHolder<U>*>(pOther);
      return pSame && pSame->m_pObject == m_pObject;
    }
    CHolder* Clone() const override { return new CActualHolder<U>(m_pObject); }

    U* m_pObject;

   private:
    template <class V>
    static void Delete(V* pObject) {
      delete pObject;
    }
    static void Delete(void* pObject) { ::operator delete(pObject); }
  };

  CMVSmartPtr() : m_pObject(nullptr), m_pHolder(nullptr) {}
  template <class U>
  explicit CMVSmartPtr(U* pObject) : m_pObject(static_cast<T*>(pObject)), m_pHolder(nullptr) {
    m_pHolder = MakeHolder(pObject);
  }
  CMVSmartPtr(std::nullptr_t) : m_pObject(nullptr), m_pHolder(nullptr) {}
  // Copying takes the other's object; the other becomes empty.
  CMVSmartPtr(CMVSmartPtr& other) noexcept : m_pObject(other.m_pObject), m_pHolder(other.m_pHolder) {
    other.m_pObject = nullptr;
    other.m_pHolder = nullptr;
  }
  CMVSmartPtr(CMVSmartPtr&& other) noexcept : m_pObject(other.m_pObject), m_pHolder(other.m_pHolder) {
    other.m_pObject = nullptr;
    other.m_pHolder = nullptr;
  }
  CMVSmartPtr& operator=(CMVSmartPtr& other) noexcept { return Take(other); }
  CMVSmartPtr& operator=(CMVSmartPtr&& other) noexcept { return Take(other); }
  virtual ~CMVSmartPtr() { Release(); }

  // Deletes the owned object and owns pObject instead (which must not be the owned one).
  template <class U>
  void Reset(U* pObject) {
    CHolder* pHolder = MakeHolder(pObject);
    Release();
    m_pHolder = pHolder;
    m_pObject = static_cast<T*>(pObject);
  }
  // Deletes the owned object; the pointer is empty afterwards.
  void Reset() {
    CHolder* pHolder = new CActualHolder<T>(nullptr);
    Release();
    m_pHolder = pHolder;
  }

  T* Get() const { return m_pObject; }
  T* operator->() const { return m_pObject; }
  T& operator*() const { return *m_pObject; }
  bool IsNull() const { return m_pObject == nullptr; }
  explicit operator bool() const { return m_pObject != nullptr; }

 private:
  template <class U>
  static CHolder* MakeHolder(U* pObject) {
    return new CActualHolder<U>(pObject);
  }

  void Release() noexcept {
    if (m_pHolder) {
      m_pHolder->Destroy();
      delete m_pHolder;
    }
    m_pHolder = nullptr;
    m_pObject = nullptr;
  }

  CMVSmartPtr& Take(CMVSmartPtr& other) noexcept {
    if (m_pHolder && other.m_pHolder && other.m_pHolder->IsSame(m_pHolder)) return *this;
    if (this == &other) return *this;
    Release();
    m_pObject = other.m_pObject;
    m_pHolder = other.m_pHolder;
    other.m_pObject = nullptr;
    other.m_pHolder = nullptr;
    return *this;
  }

  T* m_pObject;
  CHolder* m_pHolder;
};

}  // namespace Common
}  // namespace Morvek
