/*
 * Finds a parameter by testing its own name before the children behind it, and recurses through
 * the same GetByName for a gizmo, so a parent wins over its own child of equal name.
 */
#include "demosys/MVParam.h"

#include "framework/Data/MVParamContainer.h"
#include "framework/common/MVException.h"

namespace Morvek {
namespace DemoSys {

using Data::CMVString;

namespace {
CMVString NameOf(const CMVParam* pParam) { return CMVString(pParam->m_pValue->GetName()); }
}  // namespace

CMVParam* CMVParamBlock::GetByName(const CMVString& CName, bool bThrowIfMissing) {
  for (CMVParam* pParam : m_CParams) {
    if (!pParam) continue;
    if (NameOf(pParam) == CName) return pParam;
    if (CMVParamBlock* pGizmo = dynamic_cast<CMVParamBlock*>(pParam)) {
      try {
        // Passes false so that a miss inside the gizmo comes back as null and the walk goes on to
        // the next parameter.
        if (CMVParam* pFound = pGizmo->GetByName(CName, false)) return pFound;
      } catch (const Data::Exceptions::CMVException&) {
        // A gizmo that cannot be searched only hides its own children.
      }
    }
    if (Data::CMVParamContainer* pContainer = dynamic_cast<Data::CMVParamContainer*>(pParam->m_pValue)) {
      for (CMVParam* pInner : pContainer->GetParameters()) {
        if (pInner && NameOf(pInner) == CName) return pInner;
      }
    }
  }
  if (!bThrowIfMissing) return nullptr;
  throw Data::Exceptions::CMVException(Data::MVFormat(
      "CMVParamBlock::GetByName failed: Could not find object with name '%o'!",
      static_cast<const Data::IObject*>(&CName)));
}

// CMVParam is the last base, so the CMVObject part already exists when CMVParam's constructor
// calls SetName on it through this.
CMVGizmo::CMVGizmo(const CMVString& CGroupName)
    : CMVParamBlock(), Data::CMVObject<Data::_, CMVGizmo>(), CMVParam(this, CGroupName) {}

CMVGizmo::CMVGizmo(CMVStaticText CGroupName)
    : CMVParamBlock(), Data::CMVObject<Data::_, CMVGizmo>(), CMVParam(this, CGroupName) {}

CMVGizmo::~CMVGizmo() {}

}  // namespace DemoSys
}  // namespace Morvek

template class Morvek::Data::CMVObject<Morvek::Data::_, Morvek::DemoSys::CMVGizmo>;
