// CMVEnum (namespace Morvek::Data): the typed value of a parameter that takes one of a set of
// named integers (a blend mode, a filter, a selected entity). Its text is the name of the
// current value, its range text all names in ascending key order joined by ",".
// The names are fixed by the owner (AddName) or, for a non-fixed set, refreshed on demand by
// the owner's fill function, which ToString (empty map only), GetRange and FromString (a name
// not in the map) call.
// Handles: names compared ignoring the case of 'A'..'Z'; "<N/A>" for a value without a name,
//   and "<N/A>" read back leaves the value unchanged.
// Refuses: FromString/Assign with a name that is not in the map throw CMVException
//   "Couldn't create enum from string '<text>': unkown specifier"; the value is unchanged.
// Owns its name copy (not a static name) and range cache; the names are shared with the enumerations copied from
// it until either changes them (thousands of modifiers carry the same blend-mode lists, and a
// private copy each was most of what making one cost). The user data belongs to the owner.
// Texts returned by ToString/GetRange stay valid until the names or the range change.
// Threads: one thread at a time.
#pragma once

#include <memory>

#include "framework/Data/MVObject.h"
#include "framework/common/MVMap.h"
#include "framework/common/MVString.h"

namespace Morvek {
namespace Data {

class CMVEnum : public IObject {
 public:
  typedef CMVMap<int, CMVString> NameMap;
  // Called with the owner's user data and the names, which it may refresh.
  typedef void (*FillFunction)(void* pUserData, NameMap* pNames);

  CMVEnum();
  explicit CMVEnum(bool bFixedSet);
  // A full copy: names, value, range cache, fill function, user data and the flag (owners
  // copy their enumerations); the name stays with the source, as for every typed value.
  CMVEnum(const CMVEnum& other);
  CMVEnum& operator=(const CMVEnum& other);
  ~CMVEnum() override;

  // The first name added becomes the value.
  void AddName(int iKey, const CMVString& CName);
  void RemoveName(int iKey);

  void SetFillFunction(FillFunction pfnFill, void* pUserData) {
    m_pfnFill = pfnFill ? pfnFill : &NoFill;
    m_pUserData = pUserData;
  }
  void* GetUserData() const { return m_pUserData; }
  int GetValue() const { return m_iValue; }
  void SetValue(int iValue) { m_iValue = iValue; }
  NameMap& GetNames() { return Names(); }

  // IObject
  const IType* GetType() const override;
  const char* ToString() const override;
  void FromString(const char* pszText) override;
  void Assign(const IObject* pOther) override;
  bool Equals(const IObject* pOther) const override;
  bool IsNumeric() const override { return false; }
  CMVAny ToAny() const override { return CMVAny(m_iValue); }
  IObject* GetObject() override { return this; }
  const char* GetName() const override { return m_pszName; }
  void SetName(const char* pszName) override;
  void SetStaticName(const char* pszName) override;
  IObject* Clone() const override;
  const char* GetRange() const override;
  void SetRange(const char* pszRange) override { m_CRange = pszRange; }
  bool IsFixedSet() const override { return m_bFixedSet != 0; }

 private:
  static void NoFill(void*, NameMap*) {}
  // Makes the name's key (ignoring case) the value; false when no name matches.
  bool FindName(const char* pszText);

  // The names to change: a private copy once they are shared.
  NameMap& Names() const;

  // Null while there are none. The fill function may change the names from the const text
  // operations.
  mutable std::shared_ptr<NameMap> m_pNames;
  int m_iValue;
  const char* m_pszName;
  mutable CMVString m_CRange;
  FillFunction m_pfnFill;
  unsigned char m_bFixedSet;
  // Whether m_pszName is a copy of its own (else a static text).
  unsigned char m_bOwnsName;
  void* m_pUserData;
};

}  // namespace Data
}  // namespace Morvek

MV_TYPE_NAME(Morvek::Data::CMVEnum, "class Morvek::Data::CMVEnum")
