// CZirbel as the entity directory of its entities: the complexes (Run's "__global__" at 0)
// and the editor mode flag.
#include "player/Zirbel.h"

using Morvek::DemoSys::CMVComplex;

unsigned int CZirbel::GetComplexCount() const { return m_CComplexes.Size(); }

CMVComplex* CZirbel::GetComplex(unsigned int uIndex) const {
  return uIndex < m_CComplexes.Size() ? m_CComplexes[uIndex] : nullptr;
}

bool CZirbel::IsEditorMode() const { return m_bEditorMode; }
