// CMVParamContainer (namespace Morvek::Data): a typed value whose content is a list of
// parameters (an effect's "FX Parameters" carried by one parameter of an entity). Its range
// text is the parameter description for the editor, one entry per parameter:
//   "<name>;<type name>;<value text>;FIXEDSET;<range>;"  (or ";NONFIXEDSET;" when the value's
//   set is not fixed), with no separator between entries and nothing escaped; a gizmo adds
//   the entries of its direct children after its own (nested gizmos only their own entry).
// Handles: ToString "<N/A>"; Equals by type and the same parameter pointers in order.
// Refuses: FromString and SetRange throw CMVException "Not supported!"; Assign from a value
//   that is not a container throws "Assign failed!". The container is unchanged.
// The parameter pointers are not owned: the owner that fills the array keeps them alive.
// GetRange's text stays valid until the next GetRange or the container's end.
// Threads: one thread at a time.
#pragma once

#include "framework/Data/MVObject.h"
#include "framework/common/MVArray.h"
#include "framework/common/MVString.h"

namespace Morvek {
namespace DemoSys {
class CMVParam;
}  // namespace DemoSys

namespace Data {

class CMVParamContainer : public IObject {
 public:
  CMVParamContainer() {}
  CMVParamContainer(const CMVParamContainer& other)
      : m_CParams(other.m_CParams), m_CDescription(other.m_CDescription), m_CName(other.m_CName) {}
  CMVParamContainer& operator=(const CMVParamContainer& other) = default;
  ~CMVParamContainer() override;

  // The owner appends its parameters here, in display order.
  CMVArray<DemoSys::CMVParam*>& GetParameters() { return m_CParams; }
  const CMVArray<DemoSys::CMVParam*>& GetParameters() const { return m_CParams; }

  // Appends the parameter's entry to the description.
  void AppendParamDescription(DemoSys::CMVParam* pParam) const;

  // IObject
  const IType* GetType() const override;
  const char* ToString() const override { return "<N/A>"; }
  void FromString(const char* pszText) override;
  void Assign(const IObject* pOther) override;
  bool Equals(const IObject* pOther) const override;
  bool IsNumeric() const override { return false; }
  CMVAny ToAny() const override { return CMVAny(m_CParams); }
  IObject* GetObject() override { return this; }
  // An unnamed container reads as the empty text.
  const char* GetName() const override { return m_CName.c_str(); }
  void SetName(const char* pszName) override { m_CName = pszName; }
  IObject* Clone() const override { return new CMVParamContainer(*this); }
  const char* GetRange() const override;
  void SetRange(const char* pszRange) override;
  bool IsFixedSet() const override { return false; }

 private:
  CMVArray<DemoSys::CMVParam*> m_CParams;
  mutable CMVString m_CDescription;
  CMVString m_CName;
};

}  // namespace Data
}  // namespace Morvek

MV_TYPE_NAME(Morvek::Data::CMVParamContainer, "class Morvek::Data::CMVParamContainer")
