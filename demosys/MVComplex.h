// CMVComplex (namespace Morvek::DemoSys): a named acyclic graph of entities, executed as a
// whole for one timeline entry. Data connections run producer -> consumer, controller
// attachments target -> controller; the evaluation order puts consumers before their
// producers and controllers before the entity they drive.
// Connect throws CMVException (five texts) before anything changes; a refused cycle returns
// false with the target's input already set. AttachController throws before anything changes
// when the entity is no controller or the attachment would close a cycle. Vertices moved by
// a merge are found by position, not by name, so equal names in two complexes stay apart.
// The complex does not own its entities: DestroyEntities releases them.
// Execute calls each entity's Execute, or, while a runner is set (SetEntityRunner,
// process-wide), hands the entity to the runner, which decides how a failure is met.
// Threads: the command and frame thread only (the player serialises them).
#pragma once

#include "demosys/MVDAG.h"
#include "demosys/MVEntity.h"
#include "framework/common/MVString.h"

// Time::CMVGenInterval is declared by MVEntity.h, with the entity's interval.
namespace Morvek {
namespace DemoSys {

class CMVParam;

// Runs one entity for Execute in place of the plain call.
class IEntityRunner {
 public:
  virtual ~IEntityRunner() {}
  virtual void Run(IEntity* pEntity, const int* piTimeMs) = 0;
};

class CMVComplex : public Data::CMVDAG<IEntity*> {
 public:
  typedef Data::CMVDAG<IEntity*>::CVertex CVertex;
  typedef Data::CMVDAG<IEntity*>::CEdge CEdge;

  CMVComplex() {}
  ~CMVComplex() override {}

  CVertex* AddEntity(IEntity* pEntity) { return AddVertex(pEntity); }
  CVertex* GetVertexByName(const Data::CMVString& CName);
  void Execute(bool bModifiersOnly, Time::CMVGenInterval<int>* pInterval, const int* piTimeMs);
  bool Connect(CVertex* pSource, unsigned int uOutputSlot, CVertex* pTarget, unsigned int uInputSlot);
  void AttachController(CVertex* pController, CMVParam* pParam, CVertex* pTarget);
  bool DeleteConnection(CEdge* pEdge, CMVComplex* pNewComplex);
  void DestroyEntities();
  int SanityCheck();

  // Null: plain calls. The runner must outlive its use; any thread may set it.
  static void SetEntityRunner(IEntityRunner* pRunner);
  static IEntityRunner* GetEntityRunner();

  Data::CMVString& GetName() { return m_CName; }
  void SetName(const Data::CMVString& CName) { m_CName = CName; }

 private:
  Data::CMVString m_CName;
};

}  // namespace DemoSys
}  // namespace Morvek
