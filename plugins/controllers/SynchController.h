// CSynchController ("Syncher"): drives an int, unsigned int or float value with a shape
// repeated once per beat of a musical metre: "Metrum Length" ms per bar of "Beat" beats,
// the first beat at "Metrum Offset" ms. Each beat the shape ("Type": Hold, Ramp Up, Ramp Down,
// Ramp Up Reverse, Ramp Down Reverse) is scaled by "Amplify" and added to "Min Value";
// with "Advanced Synching" on, the beat's digit of "Beat Pattern (130024..)" weights it
// (pattern digits repeat; only the first 256 are reachable). "Metrum Count" is not used.
// Refuses: a pattern text with a character that is not a decimal digit throws CMVException
//   "Only numbers are allowed!" from its callback; the digits before it stay the pattern.
// A beat shorter than 1 ms ("Beat" 0, or "Metrum Length" below "Beat") writes nothing, as
//   does a controller without target or supported type.
// Threads: Execute on the frame thread, Attach and the callback on the command thread.
#pragma once

#include "framework/common/MVArray.h"
#include "plugins/controllers/FunctionController.h"

class CSynchController : public MVControllers::CFunctionController<CSynchController> {
 public:
  enum { kHold = 0, kRampUp = 1, kRampDown = 2, kRampUpReverse = 3, kRampDownReverse = 4 };

  explicit CSynchController(Morvek::DemoSys::IEntityFactory* pFactory);
  ~CSynchController() override;

  bool Execute(const int* piTimeMs) override;
  const Morvek::Data::CMVString* GetTypeName() override;

  template <class V>
  void Apply(float fPhase, unsigned char byPatternPosition);
  void OnBeatPatternChanged();

 private:
  MVControllers::UIntValue m_CMetrumLength;
  MVControllers::UCharValue m_CBeat;
  MVControllers::UCharValue m_CMetrumCount;
  MVControllers::UIntValue m_CMetrumOffset;
  MVControllers::FloatValue m_CAmplify;
  MVControllers::FloatValue m_CMinValue;
  Morvek::Data::CMVEnum m_CType;
  MVControllers::BoolValue m_CAdvancedSynching;
  Morvek::Data::CMVString m_CBeatPattern;
  Morvek::Data::CMVArray<unsigned char> m_CPattern;

  float ShapeOf(float fPhase, unsigned char byPatternPosition) const;
};

// Each target type adds the shaped beat to the min value in its own arithmetic (int and
// unsigned int truncate both parts first, float adds in single precision).
template <>
void CSynchController::Apply<int>(float fPhase, unsigned char byPatternPosition);
template <>
void CSynchController::Apply<unsigned int>(float fPhase, unsigned char byPatternPosition);
template <>
void CSynchController::Apply<float>(float fPhase, unsigned char byPatternPosition);

MV_TYPE_NAME(CSynchController, "class CSynchController")
