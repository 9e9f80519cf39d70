/*
 * Carries a list of parameter pointers as one typed value and turns that list into the text that
 * GetRange returns. GetRange clears the description, then has AppendParamDescription add an entry
 * for each parameter and each direct child of a gizmo, so both const methods write the mutable
 * m_CDescription. Assign copies list, description and name, while Equals ignores the last two.
 */
#include "framework/Data/MVParamContainer.h"

#include "demosys/MVParam.h"
#include "framework/Data/MVType.h"
#include "framework/common/MVException.h"

namespace Morvek {
namespace Data {

using DemoSys::CMVParam;
using DemoSys::CMVParamBlock;

CMVParamContainer::~CMVParamContainer() {}

const IType* CMVParamContainer::GetType() const { return CMVType<CMVParamContainer>::Get(); }

void CMVParamContainer::FromString(const char*) {
  throw Exceptions::CMVException("Not supported!");
}

void CMVParamContainer::SetRange(const char*) { throw Exceptions::CMVException("Not supported!"); }

void CMVParamContainer::Assign(const IObject* pOther) {
  // The cast gives null for a null pOther too, so null and foreign types both throw before a
  // member changes.
  const CMVParamContainer* pSame = dynamic_cast<const CMVParamContainer*>(pOther);
  if (!pSame) throw Exceptions::CMVException("Assign failed!");
  if (pSame == this) return;
  m_CParams = pSame->m_CParams;
  m_CDescription = pSame->m_CDescription;
  m_CName = pSame->m_CName;
}

bool CMVParamContainer::Equals(const IObject* pOther) const {
  if (!pOther || !GetType()->IsSameType(pOther->GetType())) return false;
  const CMVParamContainer* pSame = dynamic_cast<const CMVParamContainer*>(pOther);
  if (!pSame || pSame->m_CParams.Size() != m_CParams.Size()) return false;
  for (unsigned int i = 0; i < m_CParams.Size(); ++i) {
    // Compares addresses, so separate parameters with equal values still make two containers
    // differ.
    if (pSame->m_CParams[i] != m_CParams[i]) return false;
  }
  return true;
}

// Needs a non-null pParam with a non-null m_pValue. Texts "Size", "float", "2" and range "0;9"
// give "Size;float;2;NONFIXEDSET;0;9;".
void CMVParamContainer::AppendParamDescription(CMVParam* pParam) const {
  const IObject* pValue = pParam->m_pValue;
  m_CDescription += pValue->GetName();
  m_CDescription += ";";
  m_CDescription += pValue->GetType()->GetName();
  m_CDescription += ";";
  m_CDescription += pValue->ToString();
  m_CDescription += pValue->IsFixedSet() ? ";FIXEDSET;" : ";NONFIXEDSET;";
  m_CDescription += pValue->GetRange();
  m_CDescription += ";";
}

const char* CMVParamContainer::GetRange() const {
  m_CDescription = "";
  for (CMVParam* pParam : m_CParams) {
    if (!pParam) continue;
    AppendParamDescription(pParam);
    // One level only: the editor shows a gizmo's own children under it.
    if (CMVParamBlock* pGizmo = dynamic_cast<CMVParamBlock*>(pParam)) {
      for (CMVParam* pChild : pGizmo->m_CParams) {
        if (pChild) AppendParamDescription(pChild);
      }
    }
  }
  return m_CDescription.c_str();
}

}  // namespace Data
}  // namespace Morvek
