// CMixerController<V> ("Mixer (int)" for V = CMVObject<int,int>, "Mixer (float)" for
// CMVObject<float,float>): combines two source values, parameters of the mixer itself (so
// other controllers can drive them and run first), into its target every frame:
// x and y by "Src1 Op" / "Src2 Op" (SourceVal = Src1, DstVal = Src2, Zero, One, Weight),
// a = (1 - Weight) x, b = y Weight, then "Mixing Op" (Add, Sub, Mul, Div, Min, Max).
// The int mixer truncates a, b and quotients toward zero and wraps as 32-bit two's
// complement; the float mixer rounds to single precision. The time is not used.
// Refuses: a target whose value is not exactly V: Attach records the target but selects
//   nothing and Execute writes nothing (a foreign value object would be overwritten).
// Handles: division by 0 gives 0; the smallest int divided by -1 gives the smallest int; an
//   operand key outside the names reads as SourceVal; a mixing key outside the names stores
//   nothing but still fires the callback.
// Threads: Execute on the frame thread, Attach on the command thread.
#pragma once

#include "demosys/MVAnimatable.h"
#include "demosys/MVController.h"
#include "framework/Data/MVEnum.h"
#include "plugins/controllers/ControllerFramework.h"

template <class V>
class CMixerController : public Morvek::DemoSys::CMVController<CMixerController<V>>,
                         public Morvek::DemoSys::CMVAnimatable {
 public:
  typedef typename V::ValueType Value;

  enum { kSourceVal = 0, kDstVal = 1, kZero = 2, kOne = 3, kWeight = 4 };
  enum { kAdd = 0, kSub = 1, kMul = 2, kDiv = 3, kMin = 4, kMax = 5 };

  explicit CMixerController(Morvek::DemoSys::IEntityFactory* pFactory);
  ~CMixerController() override {}

  bool Execute(const int* piTimeMs) override;
  const Morvek::Data::CMVString* GetTypeName() override;
  Morvek::DemoSys::IAnimatable* GetAnimatable() override { return this; }
  void Attach(Morvek::DemoSys::CMVParam* pParam) override;
  Morvek::DemoSys::CMVKeyFrameable* GetKeyFrameable() override { return nullptr; }

  bool HasTypedRoutine() const { return m_bTyped; }

 private:
  V m_CSrc1;
  V m_CSrc2;
  MVControllers::FloatValue m_CWeight;
  Morvek::Data::CMVEnum m_CSrc1Op;
  Morvek::Data::CMVEnum m_CSrc2Op;
  Morvek::Data::CMVEnum m_CMixingOp;

  Value Operand(int iKey) const;
  bool m_bTyped;
};

MV_TYPE_NAME(CMixerController<MVControllers::IntValue>, "class CMixerController<class Morvek::Data::CMVObject<int,int> >")
MV_TYPE_NAME(CMixerController<MVControllers::FloatValue>,
             "class CMixerController<class Morvek::Data::CMVObject<float,float> >")

extern template class CMixerController<MVControllers::IntValue>;
extern template class CMixerController<MVControllers::FloatValue>;
