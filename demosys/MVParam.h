// Parameters (namespace Morvek::DemoSys): CMVParam, a named typed value of an entity with an
// optional change callback and the controller that drives it; CMVParamBlock, the ordered
// list of an entity's parameters; CMVGizmo, a named group that is a block and a parameter.
// A parameter never owns its value (a member of the owning entity); its name and range text
// are stored in the value (IObject SetName/SetRange). It owns its callback. A block owns its
// parameters and deletes them (gizmos with their children) when it is destroyed.
// GetByName finds a parameter by name ignoring the case of 'A'..'Z': the block's own
// parameters in order, inside each gizmo (any depth), and one level into the parameters of a
// CMVParamContainer value; the first match in that walk wins.
// Refuses: a missing name with bThrowIfMissing throws CMVException
//   "CMVParamBlock::GetByName failed: Could not find object with name '<name>'!".
// CMVParam and CMVParamBlock are header-only, so that the framework's parameter container can
// walk them without linking the demo system.
// Threads: one thread at a time.
#pragma once

#include <memory>

#include "framework/Data/MVObject.h"
#include "framework/common/MVArray.h"
#include "framework/common/MVMethodPtr.h"
#include "framework/common/MVSmartPtr.h"
#include "framework/common/MVString.h"

namespace Morvek {
namespace DemoSys {

class IController;

// A name or range text of static storage (a literal): the value keeps the pointer, no copy.
struct CMVStaticText {
  explicit constexpr CMVStaticText(const char* pszText) : m_pszText(pszText) {}
  const char* m_pszText;
};

class CMVParam {
 public:
  // The texts are copied into the value; the forms taking plain texts make no string of
  // their own (a modifier names some thirty parameters each time one is made).
  CMVParam(Data::IObject* pValue, const char* pszName) : m_pValue(pValue), m_pController(nullptr) {
    m_pValue->SetName(pszName);
  }
  // The range text of a file name is its file-dialog filter.
  CMVParam(Data::IObject* pValue, const char* pszName, const char* pszRange)
      : m_pValue(pValue), m_pController(nullptr) {
    m_pValue->SetName(pszName);
    m_pValue->SetRange(pszRange);
  }
  // The parameter owns the callback from here on.
  CMVParam(Data::IObject* pValue, const char* pszName, Common::IMethodPtr* pCallback)
      : m_pValue(pValue), m_CCallback(pCallback), m_pController(nullptr) {
    m_pValue->SetName(pszName);
  }
  CMVParam(Data::IObject* pValue, const char* pszName, Common::IMethodPtr* pCallback, const char* pszRange)
      : m_pValue(pValue), m_CCallback(pCallback), m_pController(nullptr) {
    m_pValue->SetName(pszName);
    m_pValue->SetRange(pszRange);
  }
  // The same with texts of static storage, which the value keeps without copying them.
  CMVParam(Data::IObject* pValue, CMVStaticText CName, Common::IMethodPtr* pCallback = nullptr)
      : m_pValue(pValue), m_CCallback(pCallback), m_pController(nullptr) {
    m_pValue->SetStaticName(CName.m_pszText);
  }
  CMVParam(Data::IObject* pValue, CMVStaticText CName, CMVStaticText CRange)
      : CMVParam(pValue, CName, nullptr, CRange) {}
  CMVParam(Data::IObject* pValue, CMVStaticText CName, Common::IMethodPtr* pCallback, CMVStaticText CRange)
      : CMVParam(pValue, CName, pCallback) {
    m_pValue->SetStaticRange(CRange.m_pszText);
  }
  CMVParam(Data::IObject* pValue, const Data::CMVString& CName) : CMVParam(pValue, CName.c_str()) {}
  CMVParam(Data::IObject* pValue, const Data::CMVString& CName, const Data::CMVString& CRange)
      : CMVParam(pValue, CName.c_str(), CRange.c_str()) {}
  CMVParam(Data::IObject* pValue, const Data::CMVString& CName, Common::IMethodPtr* pCallback)
      : CMVParam(pValue, CName.c_str(), pCallback) {}
  CMVParam(Data::IObject* pValue, const Data::CMVString& CName, Common::IMethodPtr* pCallback,
           const Data::CMVString& CRange)
      : CMVParam(pValue, CName.c_str(), pCallback, CRange.c_str()) {}
  CMVParam(const CMVParam&) = delete;
  CMVParam& operator=(const CMVParam&) = delete;
  virtual ~CMVParam() {}

  // Whoever changes the value calls this afterwards (a parameter without callback ignores it).
  void NotifyChanged() {
    if (m_CCallback) m_CCallback->Invoke();
  }

  Data::IObject* m_pValue;
  // Held directly: a smart pointer's holder would be one more allocation a parameter.
  std::unique_ptr<Common::IMethodPtr> m_CCallback;
  IController* m_pController;
};

class CMVParamBlock {
 public:
  CMVParamBlock() {}
  CMVParamBlock(const CMVParamBlock&) = delete;
  CMVParamBlock& operator=(const CMVParamBlock&) = delete;
  virtual ~CMVParamBlock() {
    for (CMVParam* pParam : m_CParams) delete pParam;
  }

  // Appends in display order; the block owns the parameter from here on.
  void Append(CMVParam* pParam) { m_CParams.push_back(pParam); }
  unsigned int GetCount() const { return m_CParams.Size(); }

  CMVParam* GetByName(const Data::CMVString& CName, bool bThrowIfMissing);

  Data::CMVArray<CMVParam*> m_CParams;
};

class CMVGizmo;

}  // namespace DemoSys
}  // namespace Morvek

MV_TYPE_NAME(Morvek::DemoSys::CMVGizmo, "class Morvek::DemoSys::CMVGizmo")

namespace Morvek {
namespace DemoSys {

// A group of parameters shown under one name ("General", "Parameters"). Its value is its own
// value-less typed object, which carries the group name.
class CMVGizmo : public CMVParamBlock, public Data::CMVObject<Data::_, CMVGizmo>, public CMVParam {
 public:
  explicit CMVGizmo(const Data::CMVString& CGroupName);
  explicit CMVGizmo(CMVStaticText CGroupName);
  ~CMVGizmo() override;
};

}  // namespace DemoSys
}  // namespace Morvek
