// Controllers (namespace Morvek::DemoSys): IController, the entity that drives one parameter
// of another entity, and CMVController<T>, the base every concrete controller T derives from.
// T fills the value types (the IType objects of the values it can drive; not owned) and
// writes its target's value in Execute. Attach makes the parameter the target and records the
// controller in the parameter (Attach with null detaches it); neither owns the other. GetTarget is the target's value, null
// before Attach. GetKeyFrameable is T's CMVKeyFrameable side, null when T is not keyed.
// GetTypeName, unless T overrides it: T's type name, one static text per T kept until exit.
// Threads: the command and frame thread only.
#pragma once

#include "demosys/MVAnimatable.h"
#include "demosys/MVEntity.h"
#include "demosys/MVKeyFrameable.h"
#include "demosys/MVParam.h"
#include "framework/Data/MVType.h"
#include "framework/Data/MVTypeNames.h"
#include "framework/common/MVArray.h"

namespace Morvek {
namespace DemoSys {

class IController : public CMVEntity {
 public:
  explicit IController(IEntityFactory* pFactory) : CMVEntity(pFactory) {}

  bool IsController() override { return true; }

  virtual Data::CMVArray<Data::IType*>* GetValueTypes() = 0;
  virtual void Attach(CMVParam* pParam) = 0;
  virtual Data::IObject* GetTarget() = 0;
  virtual bool IsKeyFrameable() { return GetKeyFrameable() != nullptr; }
  virtual CMVKeyFrameable* GetKeyFrameable() { return nullptr; }
};

template <class T>
class CMVController : public IController {
 public:
  explicit CMVController(IEntityFactory* pFactory) : IController(pFactory), m_pTarget(nullptr) {}

  const Data::CMVString* GetTypeName() override {
    static const Data::CMVString s_CTypeName(Data::MVTypeName<T>::Get());
    return &s_CTypeName;
  }
  IAnimatable* GetAnimatable() override { return dynamic_cast<IAnimatable*>(this); }

  Data::CMVArray<Data::IType*>* GetValueTypes() override { return &m_CValueTypes; }
  // Attach(null) detaches: a parameter left naming this controller would keep being told of
  // a writer that no longer writes it.
  void Attach(CMVParam* pParam) override {
    if (m_pTarget && m_pTarget != pParam && m_pTarget->m_pController == this) m_pTarget->m_pController = nullptr;
    m_pTarget = pParam;
    if (pParam) pParam->m_pController = this;
  }
  Data::IObject* GetTarget() override { return m_pTarget ? m_pTarget->m_pValue : nullptr; }
  CMVKeyFrameable* GetKeyFrameable() override { return dynamic_cast<CMVKeyFrameable*>(this); }

  CMVParam* GetTargetParam() const { return m_pTarget; }

 protected:
  Data::CMVArray<Data::IType*> m_CValueTypes;
  CMVParam* m_pTarget;
};

}  // namespace DemoSys
}  // namespace Morvek
