// The noise controllers: pseudo-random values from one fixed table of 256 numbers (the
// permutation of Ken Perlin's improved noise) as a function of the timeline time (ms).
// CPerlinNoiseController ("Perlin Noise") blends smoothly between neighbouring entries;
// CNoiseController ("Incoherent Noise") steps from entry to entry. Both write
// "Amplitude" x n + "Min Value" with n in [0,1], "Frequency" table steps per second, and
// repeat after 256 steps. No state between frames: seeking gives the values playing gives.
// Drive int, unsigned int and float values. Without target or supported type, Execute writes
// nothing. Threads: Execute on the frame thread, Attach on the command thread.
#pragma once

#include "plugins/controllers/FunctionController.h"

namespace MVControllers {
// The table P and its scale K (1/255 in single precision, widened).
extern const unsigned char g_abyNoiseTable[256];
extern const double g_dNoiseScale;
}  // namespace MVControllers

class CPerlinNoiseController : public MVControllers::CScaledFunctionController<CPerlinNoiseController> {
 public:
  explicit CPerlinNoiseController(Morvek::DemoSys::IEntityFactory* pFactory);
  ~CPerlinNoiseController() override;

  bool Execute(const int* piTimeMs) override;
  const Morvek::Data::CMVString* GetTypeName() override;

  // The smooth table lookup at x table steps, in [0,1].
  static float Noise(float fX);
};

class CNoiseController : public MVControllers::CScaledFunctionController<CNoiseController> {
 public:
  explicit CNoiseController(Morvek::DemoSys::IEntityFactory* pFactory);
  ~CNoiseController() override;

  bool Execute(const int* piTimeMs) override;
  const Morvek::Data::CMVString* GetTypeName() override;
};

MV_TYPE_NAME(CPerlinNoiseController, "class CPerlinNoiseController")
MV_TYPE_NAME(CNoiseController, "class CNoiseController")
