#include "demosys/MVEntityDirectory.h"

#include "demosys/MVComplex.h"

namespace Morvek {
namespace DemoSys {

namespace {

// Calls rVisit(pEntity, iIndex) for each entity of the walk until it returns true; the
// entity it stopped at, null when it never did.
template <class Visit>
IEntity* Walk(const IEntityDirectory& rDirectory, const Data::CMVString& CTypeFilter, Visit rVisit) {
  int iIndex = 0;
  for (unsigned int c = 0; c < rDirectory.GetComplexCount(); ++c) {
    CMVComplex* pComplex = rDirectory.GetComplex(c);
    if (!pComplex) continue;
    for (CMVComplex::CVertex* pVertex : pComplex->GetVertices()) {
      IEntity* pEntity = pVertex ? pVertex->m_Data : nullptr;
      if (!pEntity) continue;
      if (!CTypeFilter.IsEmpty() && !(*pEntity->GetTypeName() == CTypeFilter)) continue;
      if (rVisit(pEntity, iIndex)) return pEntity;
      ++iIndex;
    }
  }
  return nullptr;
}

}  // namespace

IEntity* IEntityDirectory::GetEntityAt(int iIndex, const Data::CMVString& CTypeFilter) const {
  if (iIndex < 0) return nullptr;
  return Walk(*this, CTypeFilter, [iIndex](IEntity*, int i) { return i == iIndex; });
}

int IEntityDirectory::IndexOf(const IEntity* pEntity) const {
  int iFound = -1;
  Walk(*this, Data::CMVString(), [pEntity, &iFound](IEntity* p, int i) {
    if (p != pEntity) return false;
    iFound = i;
    return true;
  });
  return iFound;
}

}  // namespace DemoSys
}  // namespace Morvek
