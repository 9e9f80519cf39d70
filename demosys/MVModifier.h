// Modifiers (namespace Morvek::DemoSys): IModifier, the entity with typed inputs and outputs,
// and CMVModifier<T>, the base every concrete modifier T derives from.
// A concrete modifier's constructor appends, per input slot, a null input and a new
// CMVModifierDataType<X> (X the accepted class), and its output objects (their producer set to
// the modifier). The input types are owned and deleted with the modifier; the inputs belong to
// their producers, the outputs to T.
// AcceptsType/AcceptsTypeName: true when any input slot's tag has the name, ignoring case.
// SetInput beyond the slots grows the inputs with nulls; SetInput on an occupied slot calls
// ClearInput first, which stores null and releases nothing. The indexed accessors throw
// CMVException "Index out of bounds" for an index not below the matching count.
// GetTypeName, unless T overrides it: T's type name ("class CCameraModifier"), one static
// text per T kept until exit. Threads: the command and frame thread only.
#pragma once

#include "demosys/MVAnimatable.h"
#include "demosys/MVEntity.h"
#include "demosys/MVModifierData.h"
#include "framework/Data/MVTypeNames.h"
#include "framework/common/MVArray.h"

namespace Morvek {
namespace DemoSys {

class IModifier : public CMVEntity {
 public:
  explicit IModifier(IEntityFactory* pFactory) : CMVEntity(pFactory) {}

  bool IsModifier() override { return true; }

  virtual Data::CMVArray<IModifierDataType*>* GetInputTypes() = 0;
  virtual bool AcceptsType(IModifierDataType* pType) = 0;
  virtual bool AcceptsTypeName(const Data::CMVString& CName) = 0;
  virtual unsigned int GetNumInputs() = 0;
  virtual IModifierDataType* GetInputType(unsigned int uIndex) = 0;
  virtual IModifierData* GetInput(unsigned int uIndex) = 0;
  virtual void SetInput(unsigned int uIndex, IModifierData* pData) = 0;
  virtual void ClearInput(unsigned int uIndex) = 0;
  virtual unsigned int GetNumOutputs() = 0;
  virtual IModifierData* GetOutput(unsigned int uIndex) = 0;
};

template <class T>
class CMVModifier : public IModifier {
 public:
  explicit CMVModifier(IEntityFactory* pFactory) : IModifier(pFactory) {}
  ~CMVModifier() override {
    for (IModifierDataType* pType : m_CInputTypes) delete pType;
  }

  const Data::CMVString* GetTypeName() override {
    static const Data::CMVString s_CTypeName(Data::MVTypeName<T>::Get());
    return &s_CTypeName;
  }
  IAnimatable* GetAnimatable() override { return dynamic_cast<IAnimatable*>(this); }

  Data::CMVArray<IModifierDataType*>* GetInputTypes() override { return &m_CInputTypes; }
  bool AcceptsType(IModifierDataType* pType) override { return AcceptsTypeName(*pType->GetName()); }
  bool AcceptsTypeName(const Data::CMVString& CName) override {
    for (IModifierDataType* pType : m_CInputTypes) {
      if (pType && *pType->GetName() == CName) return true;
    }
    return false;
  }
  unsigned int GetNumInputs() override { return m_CInputs.Size(); }
  IModifierDataType* GetInputType(unsigned int uIndex) override { return m_CInputTypes[uIndex]; }
  IModifierData* GetInput(unsigned int uIndex) override { return m_CInputs[uIndex]; }
  void SetInput(unsigned int uIndex, IModifierData* pData) override {
    if (uIndex < m_CInputs.Size()) {
      if (m_CInputs[uIndex]) ClearInput(uIndex);
    } else {
      m_CInputs.resize(static_cast<size_t>(uIndex) + 1, nullptr);
    }
    m_CInputs[uIndex] = pData;
  }
  void ClearInput(unsigned int uIndex) override { m_CInputs[uIndex] = nullptr; }
  unsigned int GetNumOutputs() override { return m_COutputs.Size(); }
  IModifierData* GetOutput(unsigned int uIndex) override { return m_COutputs[uIndex]; }

 protected:
  Data::CMVArray<IModifierData*> m_CInputs;
  Data::CMVArray<IModifierDataType*> m_CInputTypes;
  Data::CMVArray<IModifierData*> m_COutputs;
};

}  // namespace DemoSys
}  // namespace Morvek
