// Test entities for the complex and timeline tests: a modifier with one input and one
// output of the same data class, and a controller; each appends its name to a shared trace
// when executed and records the interval it saw.
#pragma once

#include <new>
#include <string>

#include "demosys/MVController.h"
#include "demosys/MVEntitityFactory.h"
#include "demosys/MVModifier.h"
#include "demosys/MVModifierData.h"

namespace testsupport {

class CPicture : public Morvek::DemoSys::CMVModifierData<CPicture> {};

extern std::string g_CTrace;

class CTestModifier : public Morvek::DemoSys::CMVModifier<CTestModifier>, public Morvek::DemoSys::CMVAnimatable {
 public:
  explicit CTestModifier(Morvek::DemoSys::IEntityFactory* pFactory);
  bool Execute(const int* piTimeMs) override;
  CPicture m_COutput;
  Morvek::Data::CMVObject<int, int> m_Value;
  int m_iLastTime = -1;
};

class CTestController : public Morvek::DemoSys::CMVController<CTestController> {
 public:
  explicit CTestController(Morvek::DemoSys::IEntityFactory* pFactory) : CMVController<CTestController>(pFactory) {}
  bool Execute(const int* piTimeMs) override;
};

// Makes its entities of type T in one kept buffer, so a new one takes the address of the one
// before (T is constructed from the factory).
template <class T>
class CKeptBufferFactory : public Morvek::DemoSys::IEntityFactory {
 public:
  Morvek::DemoSys::IEntity* Create() override { return new (m_CBuffer) T(this); }
  void Destroy(Morvek::DemoSys::IEntity* pEntity) override { pEntity->~IEntity(); }

 private:
  alignas(T) unsigned char m_CBuffer[sizeof(T)];
};

}  // namespace testsupport

MV_TYPE_NAME(testsupport::CPicture, "class testsupport::CPicture")
MV_TYPE_NAME(testsupport::CTestModifier, "class CTestModifier")
MV_TYPE_NAME(testsupport::CTestController, "class CTestController")
