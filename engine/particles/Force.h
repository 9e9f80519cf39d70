// vantor::Force: the data object of the force modifier ("class vantor::Force"): a point (or,
// for gravity, a direction), a strength (for attraction and repulsion the radius), a type
// (0 attract, 1 repel, 2 gravity) and an enabled flag, passed along modifier connections.
// No particle system applies it; it is plain data, written directly by its modifier.
// Nothing fails. Owned by the modifier that publishes it. Threads: main thread.
#pragma once

#include "demosys/MVModifierData.h"
#include "engine/core/Vector.h"

namespace vantor {
class Force;
}  // namespace vantor
MV_TYPE_NAME(vantor::Force, "class vantor::Force")

namespace vantor {

class Force : public Morvek::DemoSys::CMVModifierData<Force> {
 public:
  enum { ATTRACT = 0, REPEL = 1, GRAVITY = 2 };

  Force() : m_Position(0.0f, 0.0f, 0.0f), m_fStrength(1.0f), m_iType(ATTRACT), m_bEnabled(true) {}

  Vector m_Position;
  float m_fStrength;
  int m_iType;
  bool m_bEnabled;
};

}  // namespace vantor
