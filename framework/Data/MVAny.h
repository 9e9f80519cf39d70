// CMVAny (namespace Morvek::Data): a value of any copyable type, owned through one holder;
// copying clones the holder. any_cast<T> hands out a pointer to the held value when the held
// type is exactly T (no conversions: an int does not cast to unsigned int).
// Refuses: any_cast of a null CMVAny*, an empty CMVAny or another type throws
//   CMVBad_Any_Cast by value.
// Threads: one thread at a time.
#pragma once

#include <typeinfo>
#include <utility>

#include "framework/common/MVException.h"

namespace Morvek {
namespace Data {

class CMVBad_Any_Cast : public Exceptions::CMVException {
 public:
  CMVBad_Any_Cast() {}
  CMVBad_Any_Cast(const CMVBad_Any_Cast& other) = default;
  CMVBad_Any_Cast& operator=(const CMVBad_Any_Cast& other) {
    Assign(other);
    return *this;
  }
  ~CMVBad_Any_Cast() override;
  // "Morvek::Data::CMVBad_Any_Cast: failed conversion using Morvek::Data::any_cast"
  virtual const char* GetText() const;
};

class CMVAny {
 public:
  class CPlaceHolder {
   public:
    virtual ~CPlaceHolder() {}
    virtual const std::type_info& GetTypeInfo() const = 0;
    virtual CPlaceHolder* Clone() const = 0;
  };

  template <class T>
  class CHolder : public CPlaceHolder {
   public:
    explicit CHolder(const T& value) : m_Held(value) {}
    const std::type_info& GetTypeInfo() const override { return typeid(T); }
    CPlaceHolder* Clone() const override { return new CHolder<T>(m_Held); }
    T m_Held;
  };

  CMVAny() : m_pContent(nullptr) {}
  template <class T>
  CMVAny(const T& value) : m_pContent(new CHolder<T>(value)) {}
  CMVAny(const CMVAny& other) : m_pContent(other.m_pContent ? other.m_pContent->Clone() : nullptr) {}
  CMVAny(CMVAny&& other) noexcept : m_pContent(other.m_pContent) { other.m_pContent = nullptr; }
  CMVAny& operator=(const CMVAny& other) {
    CMVAny copy(other);
    std::swap(m_pContent, copy.m_pContent);
    return *this;
  }
  CMVAny& operator=(CMVAny&& other) noexcept {
    std::swap(m_pContent, other.m_pContent);
    return *this;
  }
  ~CMVAny() { delete m_pContent; }

  bool IsEmpty() const { return m_pContent == nullptr; }
  // The held type's identity; typeid(void) when empty.
  const std::type_info& GetTypeInfo() const {
    return m_pContent ? m_pContent->GetTypeInfo() : typeid(void);
  }

  CPlaceHolder* m_pContent;
};

template <class T>
T* any_cast(CMVAny* pAny) {
  if (!pAny || !pAny->m_pContent || pAny->m_pContent->GetTypeInfo() != typeid(T))
    throw CMVBad_Any_Cast();
  return &static_cast<CMVAny::CHolder<T>*>(pAny->m_pContent)->m_Held;
}

template <class T>
const T* any_cast(const CMVAny* pAny) {
  return any_cast<T>(const_cast<CMVAny*>(pAny));
}

}  // namespace Data
}  // namespace Morvek
