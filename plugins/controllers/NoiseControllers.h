// The noise controllers: pseudo-random values from one fixed table of 256 numbers (the
// permutation of Ken Perlin's improved noise) as a function of the timeline time (ms).
// CPerlinNoiseController ("Perlin Noise") blends smoothly between neighbouring entries;
// CNoiseController ("Incoherent Noise") steps from entry to entry. Both write
// "Amplitude" x n + "Min Value" with n in [0,1], "Frequency" table steps per second, and
// repeat after 256 steps. No state between frames: seeking gives the values playing gives.
// Drive int, unsigned int and float values. Without target or supported type, Execute writes
// nothing. Threads: Execute on the frame thread, Attach on the command thread.
#pragma once

#include "demosys/MVAnimatable.h"
#include "demosys/MVController.h"
#include "plugins/controllers/ControllerFramework.h"

namespace MVControllers {
// The table P and its scale K (1/255 in single precision, widened).
extern const unsigned char g_abyNoiseTable[256];
extern const double g_dNoiseScale;
}  // namespace MVControllers

class CPerlinNoiseController : public Morvek::DemoSys::CMVController<CPerlinNoiseController>,
                               public Morvek::DemoSys::CMVAnimatable {
 public:
  typedef void (CPerlinNoiseController::*Applier)(float fN);

  explicit CPerlinNoiseController(Morvek::DemoSys::IEntityFactory* pFactory);
  ~CPerlinNoiseController() override;

  bool Execute(const int* piTimeMs) override;
  const Morvek::Data::CMVString* GetTypeName() override;
  Morvek::DemoSys::IAnimatable* GetAnimatable() override { return this; }
  void Attach(Morvek::DemoSys::CMVParam* pParam) override;
  Morvek::DemoSys::CMVKeyFrameable* GetKeyFrameable() override { return nullptr; }

  bool HasTypedRoutine() const { return m_pfnApply != nullptr; }
  // The smooth table lookup at x table steps, in [0,1].
  static float Noise(float fX);

  template <class V>
  void ApplyScaledValue(float fN) {
    MVControllers::MVApplyScaledValue<V>(m_pTarget, m_CAmplitude.GetValue(), m_CMinValue.GetValue(), fN);
  }

  MVControllers::FloatValue m_CFrequency;
  MVControllers::FloatValue m_CAmplitude;
  MVControllers::FloatValue m_CMinValue;

 private:
  Applier m_pfnApply;
};

class CNoiseController : public Morvek::DemoSys::CMVController<CNoiseController>,
                         public Morvek::DemoSys::CMVAnimatable {
 public:
  typedef void (CNoiseController::*Applier)(float fN);

  explicit CNoiseController(Morvek::DemoSys::IEntityFactory* pFactory);
  ~CNoiseController() override;

  bool Execute(const int* piTimeMs) override;
  const Morvek::Data::CMVString* GetTypeName() override;
  Morvek::DemoSys::IAnimatable* GetAnimatable() override { return this; }
  void Attach(Morvek::DemoSys::CMVParam* pParam) override;
  Morvek::DemoSys::CMVKeyFrameable* GetKeyFrameable() override { return nullptr; }

  bool HasTypedRoutine() const { return m_pfnApply != nullptr; }

  template <class V>
  void Apply(float fN) {
    MVControllers::MVApplyScaledValue<V>(m_pTarget, m_CAmplitude.GetValue(), m_CMinValue.GetValue(), fN);
  }

  MVControllers::FloatValue m_CFrequency;
  MVControllers::FloatValue m_CAmplitude;
  MVControllers::FloatValue m_CMinValue;

 private:
  Applier m_pfnApply;
};

MV_TYPE_NAME(CPerlinNoiseController, "class CPerlinNoiseController")
MV_TYPE_NAME(CNoiseController, "class CNoiseController")
