// A stand-in for the player as the entity directory of plug-in tests: complexes the test
// fills and an editor mode flag, under the player's own member names. Like the player it
// destroys the complexes still listed, and their entities, when it goes; a test that lists
// complexes it owns itself clears the list first.
#pragma once

#include "demosys/MVComplex.h"
#include "demosys/MVEntityDirectory.h"
#include "framework/common/MVArray.h"

namespace testsupport {

class CFakeEntityDirectory : public Morvek::DemoSys::IEntityDirectory {
 public:
  CFakeEntityDirectory() = default;
  CFakeEntityDirectory(const CFakeEntityDirectory&) = delete;
  CFakeEntityDirectory& operator=(const CFakeEntityDirectory&) = delete;
  ~CFakeEntityDirectory() {
    for (Morvek::DemoSys::CMVComplex* pComplex : m_CComplexes) {
      pComplex->DestroyEntities();
      delete pComplex;
    }
  }

  unsigned int GetComplexCount() const override { return m_CComplexes.Size(); }
  Morvek::DemoSys::CMVComplex* GetComplex(unsigned int uIndex) const override {
    return uIndex < m_CComplexes.Size() ? m_CComplexes[uIndex] : nullptr;
  }
  bool IsEditorMode() const override { return m_bEditorMode; }

  Morvek::Data::CMVArray<Morvek::DemoSys::CMVComplex*> m_CComplexes;
  bool m_bEditorMode = false;
};

}  // namespace testsupport
