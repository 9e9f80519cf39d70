// CPlasmaModifier ("Effects\Plasma"): an effect modifier driving its own vantor::Plasma,
// which draws the render target of a "RenderTexture" modifier through a distorting grid.
// It is also a renderable modifier whose drawable is the plasma, and publishes itself, so
// its picture can feed a further "RenderTexture" or an "Overlay".
// Every parameter starts at the plasma's own value and writes straight into it at its
// change ("Dimesion(costly!)" rebuilds the grid); no callback runs at construction.
// Failures: a grid rebuild that fails throws out of the "Dimesion(costly!)" callback (and
//   so fails the command that set it); connection errors are EffectModifier's.
// Threads: callbacks on the command thread, Update on the frame thread.
#pragma once

#include "engine/effects/Plasma.h"
#include "framework/Data/MVEnum.h"
#include "framework/Data/MVObject.h"
#include "plugins/base/EffectModifier.h"

class CPlasmaModifier : public EffectModifier {
 public:
  explicit CPlasmaModifier(Morvek::DemoSys::IEntityFactory* pFactory);
  ~CPlasmaModifier() override;

  const Morvek::Data::CMVString* GetTypeName() override;

  void OnAmplitudeChanged();
  void OnFrequencyChanged();
  void OnPhaseChanged();
  void OnTypeChanged();
  void OnRadiusChanged();
  void OnDimensionChanged();
  void OnBlendingChanged();
  void OnAddressingChanged();

  vantor::Plasma m_Plasma;

 private:
  Morvek::Data::CMVObject<float, float> m_CAmplitude;
  Morvek::Data::CMVObject<float, float> m_CFrequency;
  Morvek::Data::CMVObject<float, float> m_CPhase;
  Morvek::Data::CMVObject<float, float> m_CRadius;
  Morvek::Data::CMVEnum m_CType;
  Morvek::Data::CMVEnum m_CDimension;
  Morvek::Data::CMVEnum m_CBlendOp;
  Morvek::Data::CMVEnum m_CSourceBlend;
  Morvek::Data::CMVEnum m_CDestBlend;
  Morvek::Data::CMVEnum m_CAddressU;
  Morvek::Data::CMVEnum m_CAddressV;
  Morvek::Data::CMVObject<bool, bool> m_CAlphaEnable;
};
