// The bases of the function controllers, whose value depends on the timeline time alone:
// no keys, no state between frames, parameters in the controller's own block, and targets of
// the scalar types (int, unsigned int, float, matched in that order).
// CFunctionController<T>: Attach records which type the target matched; Dispatch(args...)
//   calls T::Apply<V>(args...) for the matched V and does nothing without a target of a
//   matched type (CanWrite). T derives from it and defines Apply for int, unsigned int and
//   float.
// CScaledFunctionController<T>: a function controller that writes "Amplitude" x n +
//   "Min Value" for the n its T computes and dispatches, with "Frequency" ([0.01,1000.0],
//   1), "Amplitude" ([0.0,100000.0], 1) and "Min Value" (0) as the first parameters of its
//   block, in that order.
// Threads: Execute on the frame thread, Attach on the command thread.
#pragma once

#include "demosys/MVAnimatable.h"
#include "demosys/MVController.h"
#include "plugins/controllers/ControllerFramework.h"

namespace MVControllers {

template <class T>
class CFunctionController : public Morvek::DemoSys::CMVController<T>, public Morvek::DemoSys::CMVAnimatable {
 public:
  explicit CFunctionController(Morvek::DemoSys::IEntityFactory* pFactory)
      : Morvek::DemoSys::CMVController<T>(pFactory), m_iMatch(-1) {
    for (unsigned int i = 0; i < kScalarTypeCount; ++i) this->m_CValueTypes.push_back(MVScalarCheckOrder()[i]);
  }

  Morvek::DemoSys::IAnimatable* GetAnimatable() override { return this; }
  void Attach(Morvek::DemoSys::CMVParam* pParam) override {
    m_iMatch = MVAttachTarget(this, this->m_pTarget, pParam, MVScalarCheckOrder(), kScalarTypeCount);
  }
  Morvek::DemoSys::CMVKeyFrameable* GetKeyFrameable() override { return nullptr; }

  bool HasTypedRoutine() const { return m_iMatch >= 0; }

 protected:
  bool CanWrite() const { return this->m_pTarget && m_iMatch >= 0; }

  template <class... A>
  void Dispatch(A... args) {
    T* pSelf = static_cast<T*>(this);
    switch (m_iMatch) {
      case 0: pSelf->template Apply<int>(args...); break;
      case 1: pSelf->template Apply<unsigned int>(args...); break;
      case 2: pSelf->template Apply<float>(args...); break;
      default: break;
    }
  }

 private:
  int m_iMatch;  // the target's position in the scalar check order, -1 for none
};

template <class T>
class CScaledFunctionController : public CFunctionController<T> {
 public:
  explicit CScaledFunctionController(Morvek::DemoSys::IEntityFactory* pFactory)
      : CFunctionController<T>(pFactory), m_CFrequency(1.0f), m_CAmplitude(1.0f), m_CMinValue(0.0f) {
    this->m_CParamBlock.Append(new Morvek::DemoSys::CMVParam(&m_CFrequency, "Frequency", "[0.01,1000.0]"));
    this->m_CParamBlock.Append(new Morvek::DemoSys::CMVParam(&m_CAmplitude, "Amplitude", "[0.0,100000.0]"));
    this->m_CParamBlock.Append(new Morvek::DemoSys::CMVParam(&m_CMinValue, "Min Value"));
  }

  template <class V>
  void Apply(float fN) {
    MVApplyScaledValue<V>(this->m_pTarget, m_CAmplitude.GetValue(), m_CMinValue.GetValue(), fN);
  }


 protected:
  FloatValue m_CFrequency;
  FloatValue m_CAmplitude;
  FloatValue m_CMinValue;
};

}  // namespace MVControllers
