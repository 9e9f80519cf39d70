#include "framework/Data/MVEnum.h"

#include "framework/Data/MVType.h"
#include "framework/common/MVException.h"

namespace Morvek {
namespace Data {

namespace {
const char kNoName[] = "<N/A>";
const CMVEnum::NameMap& NoNames() {
  static const CMVEnum::NameMap s_CNone;
  return s_CNone;
}
}  // namespace

CMVEnum::NameMap& CMVEnum::Names() const {
  if (!m_pNames)
    m_pNames = std::make_shared<NameMap>();
  else if (m_pNames.use_count() > 1)
    m_pNames = std::make_shared<NameMap>(*m_pNames);
  return *m_pNames;
}

CMVEnum::CMVEnum()
    : m_iValue(-1), m_pszName(nullptr), m_pfnFill(&NoFill), m_bFixedSet(1), m_bOwnsName(0), m_pUserData(nullptr) {}

CMVEnum::CMVEnum(bool bFixedSet)
    : m_iValue(-1),
      m_pszName(nullptr),
      m_pfnFill(&NoFill),
      m_bFixedSet(bFixedSet ? 1 : 0),
      m_bOwnsName(0),
      m_pUserData(nullptr) {}

CMVEnum::CMVEnum(const CMVEnum& other)
    : m_pNames(other.m_pNames),
      m_iValue(other.m_iValue),
      m_pszName(nullptr),
      m_CRange(other.m_CRange),
      m_pfnFill(other.m_pfnFill),
      m_bFixedSet(other.m_bFixedSet),
      m_bOwnsName(0),
      m_pUserData(other.m_pUserData) {}

CMVEnum& CMVEnum::operator=(const CMVEnum& other) {
  if (this == &other) return *this;
  m_pNames = other.m_pNames;
  m_iValue = other.m_iValue;
  m_CRange = other.m_CRange;
  m_pfnFill = other.m_pfnFill;
  m_bFixedSet = other.m_bFixedSet;
  m_pUserData = other.m_pUserData;
  return *this;
}

CMVEnum::~CMVEnum() {
  if (m_bOwnsName) delete[] m_pszName;
}

void CMVEnum::AddName(int iKey, const CMVString& CName) {
  NameMap& CNames = Names();
  CNames[iKey] = CName;
  if (CNames.Size() == 1) m_iValue = iKey;
}

void CMVEnum::RemoveName(int iKey) {
  if (m_pNames) Names().Erase(iKey);
}

const IType* CMVEnum::GetType() const { return CMVType<CMVEnum>::Get(); }

const char* CMVEnum::ToString() const {
  if ((!m_pNames || m_pNames->IsEmpty()) && !m_bFixedSet) m_pfnFill(m_pUserData, &Names());
  if (!m_pNames) return kNoName;
  NameMap::ConstIterator it = m_pNames->Find(m_iValue);
  return it == m_pNames->End() ? kNoName : it->value.c_str();
}

bool CMVEnum::FindName(const char* pszText) {
  if (!m_pNames) return false;
  const NameMap& CNames = *m_pNames;
  for (NameMap::ConstIterator it = CNames.Begin(); it != CNames.End(); ++it) {
    if (MVCompareNoCase(it->value.c_str(), pszText) == 0) {
      m_iValue = it->key;
      return true;
    }
  }
  return false;
}

void CMVEnum::FromString(const char* pszText) {
  const char* pszSafe = pszText ? pszText : "";
  if (FindName(pszSafe)) return;
  // A set that is not fixed may have grown since its names were last read (a script names an
  // entity made after the list was filled): read them again before giving up.
  if (!m_bFixedSet) {
    m_pfnFill(m_pUserData, &Names());
    if (FindName(pszSafe)) return;
  }
  if (MVCompareNoCase(pszSafe, kNoName) == 0) return;
  // "unkown" as the editor has always shown it; keep.
  throw Exceptions::CMVException(
      MVFormat("Couldn't create enum from string '%s': unkown specifier", pszText));
}

void CMVEnum::Assign(const IObject* pOther) {
  if (pOther) FromString(pOther->ToString());
}

bool CMVEnum::Equals(const IObject* pOther) const {
  if (!pOther || !pOther->GetType()->IsSameType(GetType())) return false;
  const CMVEnum* pSame = dynamic_cast<const CMVEnum*>(pOther);
  return pSame && pSame->m_iValue == m_iValue;
}

void CMVEnum::SetName(const char* pszName) {
  char* pszCopy = Detail::MVCopyText(pszName);
  if (m_bOwnsName) delete[] m_pszName;
  m_pszName = pszCopy;
  m_bOwnsName = 1;
}

void CMVEnum::SetStaticName(const char* pszName) {
  if (m_bOwnsName) delete[] m_pszName;
  m_pszName = pszName;
  m_bOwnsName = 0;
}

// A clone carries the names only: value -1, fixed set, no fill function, user data, name or
// range. Editors and keys copy values through Assign, which works by name.
IObject* CMVEnum::Clone() const {
  CMVEnum* pClone = new CMVEnum();
  pClone->m_pNames = m_pNames;
  return pClone;
}

const char* CMVEnum::GetRange() const {
  if (!m_bFixedSet) {
    const bool bWasEmpty = !m_pNames || m_pNames->IsEmpty();
    m_pfnFill(m_pUserData, &Names());
    if (bWasEmpty) ToString();
  }
  m_CRange = "";
  bool bFirst = true;
  const NameMap& CNames = m_pNames ? *m_pNames : NoNames();
  for (NameMap::ConstIterator it = CNames.Begin(); it != CNames.End(); ++it) {
    if (!bFirst) m_CRange += ",";
    m_CRange += it->value;
    bFirst = false;
  }
  return m_CRange.c_str();
}

}  // namespace Data
}  // namespace Morvek
