// CMVComplex (namespace Morvek::DemoSys): a named acyclic graph of entities, executed as a
// whole for one timeline entry. Data connections run producer -> consumer, controller
// attachments target -> controller; the evaluation order puts consumers before their
// producers and controllers before the entity they drive.
// Connect throws CMVException (five texts) before anything changes; a refused cycle returns
// false with the target's input already set. AttachController throws before anything changes
// when the entity is no controller or the attachment would close a cycle. Vertices moved by
// a merge are found by position, not by name, so equal names in two complexes stay apart.
// The complex does not own its entities: DestroyEntities and ReleaseEntity release them, and
// before an entity goes every input slot that holds its data is emptied (SetInput (slot,
// null)), consumers before the modifiers that publish what they hold, so that no consumer
// keeps a pointer into a released entity and none needs to ask whether its input still lives.
// A producer that replaces its outputs (a reload) empties its consumers' slots the same way
// with DisconnectInputs and fills them again with ReconnectInputs, producers first.
// A modifier that holds data beyond its input slots (parts it owns but does not publish,
// outputs it passes on and keeps after their input went) is an IDataHolder: the graph asks
// it what goes with it and tells it what goes, so it never needs to ask whether data lives.
// Execute calls each entity's Execute, or, while a runner is set (SetEntityRunner,
// process-wide), hands the entity to the runner, which decides how a failure is met.
// Threads: the command and frame thread only (the player serialises them).
#pragma once

#include <functional>
#include <vector>

#include "demosys/MVDAG.h"
#include "demosys/MVEntity.h"
#include "framework/common/MVString.h"

// Time::CMVGenInterval is declared by MVEntity.h, with the entity's interval.
namespace Morvek {
namespace DemoSys {

class CMVComplex;
class CMVEntityIndex;
class CMVParam;
class IModifier;
class IModifierData;

// Implemented, next to IModifier, by a modifier that holds data beyond its input slots, and by
// whatever else keeps pointers into entities (the player's selection, its frame faults): passed
// as a listener to the functions below, it is told as the graph's own holders are.
class IDataHolder {
 public:
  virtual ~IDataHolder() {}
  // The data that goes with this modifier (its release or its reload), published or not.
  virtual std::vector<const IModifierData*> OwnedData() const { return {}; }
  bool OwnsData(const IModifierData* pData) const;
  // Lets go of every output it passes on, and any other pointer it keeps, that names data
  // the predicate says goes.
  virtual void LetGoOf(const std::function<bool(IModifierData*)>& Goes) { (void)Goes; }
  // Lets go of every pointer it keeps to an entity the predicate says goes.
  virtual void LetGoOfEntities(const std::function<bool(const IEntity*)>& Goes) { (void)Goes; }
};

// One input slot emptied because its data goes, with what finds the data's successor.
struct _sHeldInput {
  IModifier* m_pConsumer = nullptr;
  unsigned int m_uSlot = 0;
  IModifierData* m_pData = nullptr;     // valid until its producer lets it go
  IModifier* m_pPublisher = nullptr;    // another listed modifier whose output it is, or null
  int m_iKind = 0;                      // kind, name and index: the producer's key for it
  Data::CMVString m_CName;
  unsigned int m_uIndex = 0;
  int m_iDepth = 1;                     // a consumer lies deeper than what publishes its data
};

// Says whether the data goes; may fill the slot's key (kind, name, index).
typedef std::function<bool(IModifierData* pData, _sHeldInput& CSlot)> HeldInputFilter;
// The data that takes a held slot's place, or null to leave the slot empty.
typedef std::function<IModifierData*(const _sHeldInput& CSlot)> HeldInputFinder;
// Told of a consumer that refused its new data (the slot stays empty).
typedef std::function<void(const _sHeldInput& CSlot, const Data::CMVString& CError)> HeldInputRefusal;

// The first modifier of the list, other than pExcept, with the data among its outputs.
IModifier* PublisherOf(const std::vector<IModifier*>& CModifiers, IModifierData* pData, IModifier* pExcept = nullptr);
// Empties every input slot of the modifiers whose data the filter lets go, consumers before
// the publishers of what they hold; the slots in that order. A consumer's exception on the
// way is swallowed: the slot is empty all the same. Then every IDataHolder of the list lets
// go of what it keeps of that data (the filter is asked with a slot of that holder's, of no
// publisher). Linear in the slots and outputs of the list (the filter asked once a slot).
std::vector<_sHeldInput> DisconnectInputs(const std::vector<IModifier*>& CModifiers, const HeldInputFilter& Goes);
// Before the entities of CGoing go: every slot of the modifiers that holds data of one of
// them (an output of it, data naming it as producer, data it owns) is emptied as
// DisconnectInputs does, a slot of a going modifier only for data of another; then every
// IDataHolder of the list and every listener lets go of that data and of those entities (a
// going holder of what goes with the others). Linear in the list, the going entities and
// their data.
void DisconnectGoing(const std::vector<IModifier*>& CModifiers, const std::vector<IEntity*>& CGoing,
                     const std::vector<IDataHolder*>& CListeners = {});
// DisconnectGoing of the one entity, with the modifiers of the list but itself.
void DisconnectFrom(const std::vector<IModifier*>& CModifiers, IEntity* pEntity,
                    const std::vector<IDataHolder*>& CListeners = {});
// DisconnectFrom over the modifiers of every complex of CAll but the entity itself: before an
// entity goes, no modifier anywhere (nor a listener) keeps a pointer into it.
void DisconnectEverywhere(const std::vector<CMVComplex*>& CAll, IEntity* pEntity,
                          const std::vector<IDataHolder*>& CListeners = {});
// Before the complexes of CGoing go (in any order): DisconnectGoing of all their entities over
// the modifiers of CAll, so that no modifier of another complex (one that "delcon" moved
// away, or one that stays), nor a listener, keeps a pointer into them.
void DisconnectComplexes(const std::vector<CMVComplex*>& CAll, const std::vector<CMVComplex*>& CGoing,
                         const std::vector<IDataHolder*>& CListeners = {});
// Fills the slots again, publishers first, with what the finder names, where the slot's
// publisher still publishes it.
void ReconnectInputs(std::vector<_sHeldInput>& CHeld, const HeldInputFinder& Find, const HeldInputRefusal& Refused);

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
  // Leaves its entity index.
  ~CMVComplex() override;

  CVertex* AddEntity(IEntity* pEntity) { return AddVertex(pEntity); }
  CVertex* GetVertexByName(const Data::CMVString& CName);
  void Execute(bool bModifiersOnly, Time::CMVGenInterval<int>* pInterval, const int* piTimeMs);
  bool Connect(CVertex* pSource, unsigned int uOutputSlot, CVertex* pTarget, unsigned int uInputSlot);
  void AttachController(CVertex* pController, CMVParam* pParam, CVertex* pTarget);
  bool DeleteConnection(CEdge* pEdge, CMVComplex* pNewComplex);
  void DestroyEntities();
  // Empties the slots that hold the entity's data, releases it and removes its vertex; the
  // caller rebuilds the evaluation order.
  void ReleaseEntity(CVertex* pVertex);
  // A small complex's order is rebuilt at once; a large one's when next read (Execute,
  // GetEvaluationOrder, SanityCheck): a script that joins thousands of entities into one
  // complex changes it with every command, and a rebuild each time would make its load
  // quadratic.
  void UpdateEvaluationOrder();
  Data::CMVArray<CVertex*> GetEvaluationOrder();
  // Appends the complex's modifiers in vertex order.
  void AppendModifiers(std::vector<IModifier*>& CModifiers) const;
  int SanityCheck();

  // Null: plain calls. The runner must outlive its use; any thread may set it.
  static void SetEntityRunner(IEntityRunner* pRunner);
  static IEntityRunner* GetEntityRunner();

  Data::CMVString& GetName() { return m_CName; }
  void SetName(const Data::CMVString& CName) { m_CName = CName; }

  // Joins the index (null: none), leaving the one before; its entities are listed there from
  // now on and kept in step (see MVEntityIndex.h).
  void SetEntityIndex(CMVEntityIndex* pIndex);
  CMVEntityIndex* GetEntityIndex() const { return m_pEntityIndex; }
  // Renames the vertex's entity, in the index too.
  void RenameEntity(CVertex* pVertex, const Data::CMVString& CName);

 protected:
  void VertexAdded(CVertex* pVertex) override;
  void VertexRemoved(CVertex* pVertex) override;

 private:
  void RefreshEvaluationOrder();

  Data::CMVString m_CName;
  bool m_bOrderStale = false;
  CMVEntityIndex* m_pEntityIndex = nullptr;
  friend class CMVEntityIndex;
  size_t m_uIndexPos = 0;  // its place among the index's complexes
};

}  // namespace DemoSys
}  // namespace Morvek
