/*
 * Keeps a graph of entities: it links modifiers and controllers by edges, runs the entities in
 * evaluation order and takes them apart again. Linking checks the entities first, then sets the
 * input or parameter, pulls a foreign complex in by merging, and adds the edge last. The order is
 * rebuilt lazily behind a stale flag that the functions using it check. Before entities are
 * released, the slots and holders that refer to their data are emptied, deepest consumer first;
 * the list of emptied slots can later be refilled in the opposite order. An optional name index is
 * kept in step as vertices come, go or are renamed.
 */
#include "demosys/MVComplex.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "demosys/MVController.h"
#include "demosys/MVEntityIndex.h"
#include "demosys/MVModifier.h"
#include "demosys/MVParam.h"
#include "framework/common/MVException.h"
#include "framework/common/MVLog.h"
#include "framework/time/MVTimer.h"

namespace Morvek {
namespace Data {
namespace Detail {
void MVWriteCycleRefused();
}
}  // namespace Data

namespace DemoSys {

using Data::CMVString;
using Data::MVFormat;
using Data::Exceptions::CMVException;
using Morvek::IO::MV_LOG_DEBUG;
using Morvek::IO::MV_LOG_ERROR;
using Morvek::IO::MVLogText;

namespace {
CMVString NameOf(IEntity* pEntity) { return pEntity ? CMVString(*pEntity->GetName()) : CMVString(""); }
}  // namespace

// Leaves the index while the base class still has its vertices, so the index keeps no pointer to a
// vertex of a complex that is gone.
CMVComplex::~CMVComplex() { SetEntityIndex(nullptr); }

// Moves the complex from one index to another: vertices are taken out before leaving the old one
// and put in after joining the new one. Null only detaches, and the same index again does nothing.
void CMVComplex::SetEntityIndex(CMVEntityIndex* pIndex) {
  if (pIndex == m_pEntityIndex) return;
  if (m_pEntityIndex) {
    for (CVertex* pVertex : m_CVertices) m_pEntityIndex->Remove(pVertex);
    m_pEntityIndex->Leave(this);
  }
  m_pEntityIndex = pIndex;
  if (!m_pEntityIndex) return;
  m_pEntityIndex->Join(this);
  for (CVertex* pVertex : m_CVertices) m_pEntityIndex->AddNew(pVertex);
}

// The name is set first because the index files the vertex by its current name. An entity renamed
// by a direct SetName keeps its old place in the index, and GetVertexByName then needs its walk. A
// vertex without an entity is left alone.
void CMVComplex::RenameEntity(CVertex* pVertex, const CMVString& CName) {
  if (!pVertex->m_Data) return;
  pVertex->m_Data->SetName(CName);
  if (m_pEntityIndex) m_pEntityIndex->Add(pVertex);
}

void CMVComplex::VertexAdded(CVertex* pVertex) {
  if (m_pEntityIndex) m_pEntityIndex->AddNew(pVertex);
}

void CMVComplex::VertexRemoved(CVertex* pVertex) {
  if (m_pEntityIndex) m_pEntityIndex->Remove(pVertex);
}

CMVComplex::CVertex* CMVComplex::GetVertexByName(const CMVString& CName) {
  // A large complex joined to an index: the first of the name in vertex order among the
  // index's vertices of that key, without a walk of thousands (a small one is walked: many
  // complexes may hold the name). An entity renamed behind the index is found by the walk.
  if (m_pEntityIndex && m_CVertices.Size() > 16) {
    CVertex* pFirst = nullptr;
    // The chain can hold vertices of other complexes and other spellings of the key, so graph and
    // exact name are both checked. The lowest index wins whatever the chain order: matches at 9
    // and then 4 give 4, as the plain walk would.
    for (CVertex* pVertex = m_pEntityIndex->FirstOfKey(CName); pVertex; pVertex = pVertex->m_pIndexNext)
      if (pVertex->m_pGraph == this && pVertex->m_Data && *pVertex->m_Data->GetName() == CName &&
          (!pFirst || pVertex->m_iIndex < pFirst->m_iIndex))
        pFirst = pVertex;
    if (pFirst) return pFirst;
  }
  for (CVertex* pVertex : m_CVertices)
    if (pVertex->m_Data && *pVertex->m_Data->GetName() == CName) return pVertex;
  return nullptr;
}

namespace {
// Up to this many vertices a complex rebuilds its order when told of a change.
const unsigned int kOrderAtOnce = 256;
// One runner for all complexes, held as a bare pointer that is not deleted here. Whoever sets it
// must keep it alive while a complex may be executing; null means entities are executed directly.
std::atomic<IEntityRunner*> g_pEntityRunner(nullptr);
}  // namespace

void CMVComplex::SetEntityRunner(IEntityRunner* pRunner) { g_pEntityRunner.store(pRunner); }

IEntityRunner* CMVComplex::GetEntityRunner() { return g_pEntityRunner.load(); }

// With 256 vertices or fewer the order is rebuilt at once. From 257 on only the flag is set, so a
// long series of edits costs one rebuild, made when the order is next needed.
void CMVComplex::UpdateEvaluationOrder() {
  m_bOrderStale = true;
  if (m_CVertices.Size() <= kOrderAtOnce) RefreshEvaluationOrder();
}

void CMVComplex::RefreshEvaluationOrder() {
  if (!m_bOrderStale) return;
  m_bOrderStale = false;
  // The qualified call reaches the base class's sorting. An unqualified one would come back to the
  // function above, which sets the flag and, for a small complex, calls this one again without
  // end.
  Data::CMVDAG<IEntity*>::UpdateEvaluationOrder();
}

Data::CMVArray<CMVComplex::CVertex*> CMVComplex::GetEvaluationOrder() {
  RefreshEvaluationOrder();
  return m_CEvaluationOrder;
}

// Runs the entities in evaluation order. The runner is read once, so a whole pass uses the same
// one even if another is set meanwhile.
void CMVComplex::Execute(bool bModifiersOnly, Time::CMVGenInterval<int>* pInterval, const int* piTimeMs) {
  RefreshEvaluationOrder();
  // The loop walks a local array, not the member, which a call to RefreshEvaluationOrder during an
  // entity's execution may rebuild.
  const Data::CMVArray<CVertex*> COrder = m_CEvaluationOrder;
  IEntityRunner* pRunner = g_pEntityRunner.load();
  for (CVertex* pVertex : COrder) {
    IEntity* pEntity = pVertex->m_Data;
    if (!pEntity) continue;
    // The interval goes to every entity, including those the next condition passes over because
    // they are skipped or are not modifiers.
    pEntity->SetInterval(pInterval);
    if ((!bModifiersOnly || pEntity->IsModifier()) && !pEntity->IsSkipped()) {
      if (pRunner)
        pRunner->Run(pEntity, piTimeMs);
      else
        pEntity->Execute(piTimeMs);
    }
  }
}

// Links an output of one modifier to an input of another. Both kinds, both slot numbers, the
// presence of output data and its type are checked before anything changes, so these exceptions
// leave slots and graph as they were. The result is that of AddEdge.
bool CMVComplex::Connect(CVertex* pSource, unsigned int uOutputSlot, CVertex* pTarget, unsigned int uInputSlot) {
  IEntity* pS = pSource->m_Data;
  IEntity* pT = pTarget->m_Data;
  if (!pS || !pT || !pS->IsModifier() || !pT->IsModifier())
    throw CMVException(MVFormat("Entities %s and %s have to be both modifier!", NameOf(pS).c_str(), NameOf(pT).c_str()));
  IModifier* pSourceMod = static_cast<IModifier*>(pS);
  IModifier* pTargetMod = static_cast<IModifier*>(pT);
  if (uOutputSlot >= pSourceMod->GetNumOutputs())
    throw CMVException(MVFormat("Output slot %d does not exist!", static_cast<int>(uOutputSlot)));
  if (uInputSlot >= pTargetMod->GetNumInputs())
    throw CMVException(MVFormat("Input slot %d does not exist!", static_cast<int>(uInputSlot)));
  IModifierData* pData = pSourceMod->GetOutput(uOutputSlot);
  if (!pData)
    throw CMVException(MVFormat("OutputSlot %d of modifier %s is empty!", static_cast<int>(uOutputSlot), NameOf(pS).c_str()));
  if (!pTargetMod->AcceptsType(pData->GetDataType()))
    throw CMVException(MVFormat("Input Slot %d of modifier %s does not allow inputtype %s", static_cast<int>(uInputSlot),
                                NameOf(pT).c_str(), pData->GetDataType()->GetName()->c_str()));
  // The slot is filled before the edge is added, so an edge refused by the graph leaves an input
  // without an edge. SetDepths therefore has to cope with loops among the inputs.
  pTargetMod->SetInput(uInputSlot, pData);
  if (pTarget->m_pGraph != this) {
    // The position must be read before the merge, since the target is looked up again in this
    // complex afterwards. Merge returns where the other vertices begin: position 3 with a base of
    // 10 gives vertex 13 here.
    const int iPos = pTarget->m_pGraph->IndexOf(pTarget);
    const unsigned int uBase = Merge(*pTarget->m_pGraph);
    pTarget = m_CVertices[uBase + static_cast<unsigned int>(iPos)];
  }
  return AddEdge(pSource, pTarget);
}

// Lets a controller drive a parameter of the target entity. Unlike Connect it returns nothing; a
// wrong entity kind or a cycle is reported by exception, before the controller is attached.
void CMVComplex::AttachController(CVertex* pController, CMVParam* pParam, CVertex* pTarget) {
  IEntity* pC = pController->m_Data;
  if (!pC || !pC->IsController())
    throw CMVException(MVFormat("Entity '%s' is not a controller!", NameOf(pC).c_str()));
  const CMVString CParamName(pParam && pParam->m_pValue ? pParam->m_pValue->GetName() : "");
  // The new edge will run from target to controller, so a path from controller to target would
  // close a loop. Vertices of different graphs cannot have such a path, and the search is left out
  // for them.
  if (pController->m_pGraph == pTarget->m_pGraph && (pController == pTarget || Reaches(pController, pTarget)))
    throw CMVException(MVFormat("Controller '%s' can not drive entity '%s': DAG would be cyclic otherwise.",
                                NameOf(pC).c_str(), NameOf(pTarget->m_Data).c_str()));
  // The debug lines are built only for a debug channel that keeps them: a demo attaches a
  // controller for every animated parameter.
  const bool bDebug = !IO::CMVLog::GetInstance().DebugDiscards();
  const CMVString CTail =
      bDebug ? "' to entity '" + NameOf(pTarget->m_Data) + "' via param '" + CParamName + "'.\r\n" : CMVString();
  if (bDebug) MVLogText(MV_LOG_DEBUG, "About to attach controller '" + NameOf(pC) + CTail);
  static_cast<IController*>(pC)->Attach(pParam);
  if (pController->m_pGraph != this) {
    const int iPos = pController->m_pGraph->IndexOf(pController);
    const unsigned int uBase = Merge(*pController->m_pGraph);
    pController = m_CVertices[uBase + static_cast<unsigned int>(iPos)];
  }
  // The driven entity is the start of the edge and the controller its end, the reverse of the
  // direction in which the value flows.
  AddEdge(pTarget, pController);
  if (bDebug) MVLogText(MV_LOG_DEBUG, "Attached controller '" + NameOf(pC) + CTail);
}

// Returns true if the graph still hangs together without the edge. Otherwise the part around the
// edge's target is split off into pNewComplex and the result is false; pNewComplex is not touched
// in the first case.
bool CMVComplex::DeleteConnection(CEdge* pEdge, CMVComplex* pNewComplex) {
  IEntity* pTargetEntity = pEdge->m_pTo->m_Data;
  const CMVString CSource = NameOf(pEdge->m_pFrom->m_Data);
  const CMVString CTarget = NameOf(pTargetEntity);
  CVertex* pTarget = pEdge->m_pTo;
  MVLogText(MV_LOG_DEBUG, "In CMVComplex::DeleteConnection. About to delete connection from '" + CSource + "' to '" +
                              CTarget + "'.\r\n");
  // The names and the target vertex are taken before this call, because the edge must not be read
  // after its removal.
  RemoveEdge(pEdge);
  if (IsConnected()) {
    MVLogText(MV_LOG_DEBUG, "Deleted connection to end-entity '" + CTarget + "' [internal value]. Still one DAG.\r\n");
    return true;
  }
  Split(pTarget, *pNewComplex);
  MVLogText(MV_LOG_DEBUG, "Deleted connection from '" + CSource + "' to entity '" + CTarget +
                              "'. Created new complex '" + pNewComplex->GetName() + "'.\r\n");
  const bool bController = pTargetEntity && pTargetEntity->IsController();
  MVLogText(MV_LOG_DEBUG, CMVString(bController ? "Controller " : "Modifier ") + CTarget + " moved to new dag\r\n");
  return false;
}

namespace {

// Releases the entity; what it throws is logged, and the caller goes on.
void ReleaseLogged(IEntity* pEntity) {
  // The name is copied first: once Release has run, the entity may no longer exist, and both
  // handlers need the name.
  const CMVString CName = NameOf(pEntity);
  try {
    pEntity->Release();
  } catch (const CMVException& e) {
    MVLogText(MV_LOG_ERROR, "Error while destroying entity " + CName + ":" + e.What() + "\r\n");
  } catch (...) {
    MVLogText(MV_LOG_ERROR, "Unknown error while destroying entity " + CName + "\r\n");
  }
}

// Compares addresses, not contents. A null datum would match an empty output, so ReconnectInputs
// rules null out before asking.
bool Publishes(IModifier* pModifier, IModifierData* pData) {
  for (unsigned int i = 0; i < pModifier->GetNumOutputs(); ++i)
    if (pModifier->GetOutput(i) == pData) return true;
  return false;
}

}  // namespace

// The first match in list order. pExcept is normally the consumer itself: a modifier that passes
// its input on as an output would otherwise count as its own supplier.
IModifier* PublisherOf(const std::vector<IModifier*>& CModifiers, IModifierData* pData, IModifier* pExcept) {
  for (IModifier* pModifier : CModifiers)
    if (pModifier != pExcept && Publishes(pModifier, pData)) return pModifier;
  return nullptr;
}

bool IDataHolder::OwnsData(const IModifierData* pData) const {
  const std::vector<const IModifierData*> COwned = OwnedData();
  return std::find(COwned.begin(), COwned.end(), pData) != COwned.end();
}

namespace {

// The first two modifiers of the list (in list order) that publish each held datum, so that
// the publisher of a slot other than its consumer is found without a walk of the list.
class CPublisherIndex {
 public:
  // Two publishers per datum are enough, since Of leaves out at most one. If A, B and C publish
  // the same datum, the pair is A and B: asked without A it gives B, asked without C it gives A.
  CPublisherIndex(const std::vector<IModifier*>& CModifiers, const std::unordered_set<IModifierData*>& CHeld) {
    m_CFirst.reserve(CHeld.size());
    for (IModifier* pModifier : CModifiers)
      for (unsigned int i = 0; i < pModifier->GetNumOutputs(); ++i) {
        IModifierData* pData = pModifier->GetOutput(i);
        if (!pData || !CHeld.count(pData)) continue;
        auto& CPair = m_CFirst[pData];
        if (!CPair.first)
          CPair.first = pModifier;
        else if (!CPair.second && CPair.first != pModifier)
          CPair.second = pModifier;
      }
  }
  IModifier* Of(IModifierData* pData, IModifier* pExcept) const {
    const auto it = m_CFirst.find(pData);
    if (it == m_CFirst.end()) return nullptr;
    // If pExcept is the sole publisher, the second place is null, and the slot counts as having
    // none.
    return it->second.first != pExcept ? it->second.first : it->second.second;
  }

 private:
  std::unordered_map<IModifierData*, std::pair<IModifier*, IModifier*>> m_CFirst;
};

// Sets each slot's depth: 1 plus the deepest slot its publisher holds (1 without one). The
// slots of a consumer are walked once; a stale input that closes a loop (a connection the
// graph refused) ends the walk there.
void SetDepths(std::vector<_sHeldInput>& CHeld) {
  std::unordered_map<const IModifier*, std::vector<size_t>> CByConsumer;
  for (size_t i = 0; i < CHeld.size(); ++i) CByConsumer[CHeld[i].m_pConsumer].push_back(i);
  // The deepest slot of each consumer: 0 while unknown, -1 while being worked out.
  std::unordered_map<const IModifier*, int> CDeepest;
  // Gives 1 for no publisher, for one that holds no listed slot, and for one still being worked
  // out, which is where a loop is cut. Only an unknown publisher clears the ready flag and so has
  // to be worked out first.
  auto DepthBelow = [&](const IModifier* pPublisher, bool* pbReady) {
    *pbReady = true;
    if (!pPublisher || !CByConsumer.count(pPublisher)) return 1;
    const int iKnown = CDeepest[pPublisher];
    if (iKnown == 0) *pbReady = false;
    return iKnown > 0 ? iKnown + 1 : 1;
  };
  // An explicit stack replaces recursion, so a long chain of modifiers does not use up the call
  // stack.
  std::vector<const IModifier*> CStack;
  for (const auto& CEntry : CByConsumer) {
    if (CDeepest[CEntry.first] != 0) continue;
    CStack.push_back(CEntry.first);
    while (!CStack.empty()) {
      const IModifier* pConsumer = CStack.back();
      // The reference stays valid although DepthBelow can add entries to the map: inserting into
      // an unordered_map does not move its elements.
      int& iState = CDeepest[pConsumer];
      bool bPushed = false;
      if (iState == 0) {
        // Marked before its publishers are pushed, so a loop leading back here finds -1 and is not
        // pushed again.
        iState = -1;
        for (size_t i : CByConsumer[pConsumer]) {
          bool bReady = true;
          DepthBelow(CHeld[i].m_pPublisher, &bReady);
          if (!bReady) {
            CStack.push_back(CHeld[i].m_pPublisher);
            bPushed = true;
          }
        }
        // The consumer stays below its publishers on the stack. When it comes to the top again its
        // state is -1, so it goes straight to the second half.
        if (bPushed) continue;
      }
      CStack.pop_back();
      // Two consumers can push the same publisher before it is worked out; the later copy finds a
      // finished depth here and is dropped.
      if (iState > 0) continue;
      int iDeepest = 1;
      for (size_t i : CByConsumer[pConsumer]) {
        bool bReady = true;
        // Publishers are finished now, or part of a loop. If a modifier without inputs feeds A, A
        // feeds B and B feeds C, their slots get depths 1, 2 and 3.
        CHeld[i].m_iDepth = DepthBelow(CHeld[i].m_pPublisher, &bReady);
        iDeepest = std::max(iDeepest, CHeld[i].m_iDepth);
      }
      CDeepest[pConsumer] = iDeepest;
    }
  }
}

}  // namespace

// Empties the input slots that the filter picks and returns them with consumer, slot number,
// publisher and depth. ReconnectInputs can refill them from that list. What holders let go of
// outside their slots is not in it.
std::vector<_sHeldInput> DisconnectInputs(const std::vector<IModifier*>& CModifiers, const HeldInputFilter& Goes) {
  std::unordered_set<IModifierData*> CInputs;
  for (IModifier* pConsumer : CModifiers)
    for (unsigned int uSlot = 0; uSlot < pConsumer->GetNumInputs(); ++uSlot)
      if (IModifierData* pInput = pConsumer->GetInput(uSlot)) CInputs.insert(pInput);
  const CPublisherIndex CPublishers(CModifiers, CInputs);
  std::vector<_sHeldInput> CHeld;
  for (IModifier* pConsumer : CModifiers) {
    for (unsigned int uSlot = 0; uSlot < pConsumer->GetNumInputs(); ++uSlot) {
      IModifierData* pInput = pConsumer->GetInput(uSlot);
      if (!pInput) continue;
      _sHeldInput CSlot;
      CSlot.m_pConsumer = pConsumer;
      CSlot.m_uSlot = uSlot;
      CSlot.m_pData = pInput;
      CSlot.m_pPublisher = CPublishers.Of(pInput, pConsumer);
      // All slots are judged before the first is emptied, because emptying one may change what its
      // modifier passes on. The filter sees the publisher, but the depth is not worked out yet.
      if (Goes(pInput, CSlot)) CHeld.push_back(CSlot);
    }
  }
  // A consumer lies deeper than every holder that publishes what it holds.
  SetDepths(CHeld);
  // Deepest first: in a chain with depths 1, 2 and 3 the last consumer lets go before the ones it
  // is fed by. Equal depths keep list order.
  std::stable_sort(CHeld.begin(), CHeld.end(),
                   [](const _sHeldInput& a, const _sHeldInput& b) { return a.m_iDepth > b.m_iDepth; });
  for (const _sHeldInput& H : CHeld) {
    try {
      H.m_pConsumer->SetInput(H.m_uSlot, nullptr);
    } catch (const CMVException&) {
      // The slot is empty all the same.
    }
  }
  // Each holder is asked as the consumer of a slot of its own would be.
  for (IModifier* pModifier : CModifiers) {
    IDataHolder* pHolder = dynamic_cast<IDataHolder*>(pModifier);
    if (!pHolder) continue;
    // The probe names only the holder and the datum; slot number and publisher keep their
    // defaults, so a filter must not rely on them here.
    pHolder->LetGoOf([&Goes, pModifier](IModifierData* pData) {
      _sHeldInput CProbe;
      CProbe.m_pConsumer = pModifier;
      CProbe.m_pData = pData;
      return pData && Goes(pData, CProbe);
    });
  }
  return CHeld;
}

// Makes the modifiers and listeners let go of data and entities that are about to be released. It
// only cuts references; releasing is up to the caller. Null entries in the going and listener
// lists are skipped.
void DisconnectGoing(const std::vector<IModifier*>& CModifiers, const std::vector<IEntity*>& CGoing,
                     const std::vector<IDataHolder*>& CListeners) {
  std::unordered_set<const IEntity*> CGoingSet(CGoing.begin(), CGoing.end());
  CGoingSet.erase(nullptr);
  if (CGoingSet.empty()) return;
  // Each datum a going entity publishes or owns, with the first that claims it, and whether
  // another does too: a going modifier keeps what goes with itself alone until it goes.
  struct _sClaim {
    const IEntity* m_pFirst;
    bool m_bOthers;
  };
  std::unordered_map<const IModifierData*, _sClaim> CClaims;
  auto Claim = [&CClaims](const IModifierData* pData, const IEntity* pEntity) {
    if (!pData) return;
    // The first claim stays and a different claimant only sets the flag. If A publishes a datum
    // and B owns it too, the entry is A with the flag set; A claiming it twice leaves the flag
    // clear.
    auto it = CClaims.emplace(pData, _sClaim{pEntity, false}).first;
    if (it->second.m_pFirst != pEntity) it->second.m_bOthers = true;
  };
  for (IEntity* pEntity : CGoing) {
    if (!pEntity) continue;
    if (pEntity->IsModifier()) {
      IModifier* pModifier = static_cast<IModifier*>(pEntity);
      for (unsigned int i = 0; i < pModifier->GetNumOutputs(); ++i) Claim(pModifier->GetOutput(i), pEntity);
    }
    if (const IDataHolder* pHolder = dynamic_cast<const IDataHolder*>(pEntity))
      for (const IModifierData* pData : pHolder->OwnedData()) Claim(pData, pEntity);
  }
  // Whether the datum goes with another going entity than pKeeper.
  auto GoesBesides = [&](IModifierData* pData, const IEntity* pKeeper) {
    // The producer is asked separately, since it may be going without currently publishing or
    // owning the datum. If only A is tied to a datum, A may keep it while every other consumer has
    // to let go.
    const IEntity* pProducer = pData->GetProducer();
    if (pProducer && pProducer != pKeeper && CGoingSet.count(pProducer)) return true;
    const auto it = CClaims.find(pData);
    return it != CClaims.end() && (it->second.m_bOthers || it->second.m_pFirst != pKeeper);
  };
  DisconnectInputs(CModifiers, [&](IModifierData* pData, _sHeldInput& CSlot) {
    return GoesBesides(pData, CSlot.m_pConsumer);
  });
  for (IModifier* pModifier : CModifiers) {
    IDataHolder* pKeeper = dynamic_cast<IDataHolder*>(pModifier);
    if (!pKeeper) continue;
    // A modifier may keep references to itself, even when it is among those going.
    pKeeper->LetGoOfEntities([&](const IEntity* p) { return p != pModifier && CGoingSet.count(p) != 0; });
  }
  for (IDataHolder* pListener : CListeners) {
    if (!pListener) continue;
    // With a null keeper no claim is exempt, so a listener lets go of whatever any going entity
    // publishes, owns or produced.
    pListener->LetGoOf([&](IModifierData* pData) { return pData && GoesBesides(pData, nullptr); });
    pListener->LetGoOfEntities([&](const IEntity* p) { return CGoingSet.count(p) != 0; });
  }
}

void DisconnectFrom(const std::vector<IModifier*>& CModifiers, IEntity* pEntity, const std::vector<IDataHolder*>& CListeners) {
  DisconnectGoing(CModifiers, {pEntity}, CListeners);
}

// As DisconnectFrom, but over the modifiers of all given complexes. The entity must not be null,
// as it is asked for its kind.
void DisconnectEverywhere(const std::vector<CMVComplex*>& CAll, IEntity* pEntity, const std::vector<IDataHolder*>& CListeners) {
  std::vector<IModifier*> CModifiers;
  for (CMVComplex* pComplex : CAll)
    if (pComplex) pComplex->AppendModifiers(CModifiers);
  IModifier* pSelf = pEntity->IsModifier() ? static_cast<IModifier*>(pEntity) : nullptr;
  // The entity itself is taken out, so its own inputs stay in place. For an entity that is no
  // modifier the pointer is null and nothing is removed, since AppendModifiers adds no nulls.
  CModifiers.erase(std::remove(CModifiers.begin(), CModifiers.end(), pSelf), CModifiers.end());
  DisconnectFrom(CModifiers, pEntity, CListeners);
}

// Gathers the entities of the going complexes and cuts them off in one pass. Only modifiers of
// complexes in CAll are emptied, so a going complex must be listed there too if its own slots are
// to be cleared.
void DisconnectComplexes(const std::vector<CMVComplex*>& CAll, const std::vector<CMVComplex*>& CGoing,
                         const std::vector<IDataHolder*>& CListeners) {
  std::vector<IEntity*> CEntities;
  for (CMVComplex* pComplex : CGoing) {
    if (!pComplex) continue;
    for (CMVComplex::CVertex* pVertex : pComplex->GetVertices())
      if (pVertex->m_Data) CEntities.push_back(pVertex->m_Data);
  }
  if (CEntities.empty()) return;
  std::vector<IModifier*> CModifiers;
  for (CMVComplex* pComplex : CAll)
    if (pComplex) pComplex->AppendModifiers(CModifiers);
  DisconnectGoing(CModifiers, CEntities, CListeners);
}

void ReconnectInputs(std::vector<_sHeldInput>& CHeld, const HeldInputFinder& Find, const HeldInputRefusal& Refused) {
  // Shallowest first, the reverse of the emptying: a modifier that passes its input on can publish
  // it again only once its own slot is filled. The caller's list is left in this order.
  std::stable_sort(CHeld.begin(), CHeld.end(),
                   [](const _sHeldInput& a, const _sHeldInput& b) { return a.m_iDepth < b.m_iDepth; });
  for (_sHeldInput& H : CHeld) {
    H.m_pData = nullptr;  // gone with its producer's old outputs
    IModifierData* pData = Find(H);
    // Gone, or no longer passed on by the one that passed it: the slot stays empty.
    if (!pData || (H.m_pPublisher && !Publishes(H.m_pPublisher, pData))) continue;
    try {
      H.m_pConsumer->SetInput(H.m_uSlot, pData);
      // Set only after SetInput accepted the datum, so a non-null m_pData marks the slots that
      // were refilled. A refusal is reported and the remaining slots are still tried.
      H.m_pData = pData;
    } catch (const CMVException& e) {
      Refused(H, CMVString(e.What()));
    }
  }
}

// Adds to the list without clearing it, which lets callers collect several complexes into one
// vector, in vertex order.
void CMVComplex::AppendModifiers(std::vector<IModifier*>& CModifiers) const {
  for (CVertex* pVertex : m_CVertices)
    if (pVertex->m_Data && pVertex->m_Data->IsModifier()) CModifiers.push_back(static_cast<IModifier*>(pVertex->m_Data));
}

// Releases every entity and empties the graph. The inputs fed from within the complex are cut
// before the first release, so the release order need not follow the connections.
void CMVComplex::DestroyEntities() {
  std::vector<IModifier*> CModifiers;
  AppendModifiers(CModifiers);
  std::unordered_set<const IEntity*> CEntities;
  std::unordered_set<const IModifierData*> COwned;
  for (CVertex* pVertex : m_CVertices) {
    CEntities.insert(pVertex->m_Data);
    if (const IDataHolder* pHolder = dynamic_cast<const IDataHolder*>(pVertex->m_Data))
      for (const IModifierData* pData : pHolder->OwnedData()) COwned.insert(pData);
  }
  // Data of another complex stays where it is (it is not released here).
  DisconnectInputs(CModifiers, [&](IModifierData* pData, _sHeldInput& CSlot) {
    // A publisher found here belongs to this complex, because only its own modifiers were
    // searched. The other two tests catch data that is produced or owned here but not on any
    // output.
    return CSlot.m_pPublisher || CEntities.count(pData->GetProducer()) != 0 || COwned.count(pData) != 0;
  });
  for (CVertex* pVertex : m_CVertices) {
    if (!pVertex->m_Data) continue;
    // A failing Release is logged and the loop continues, so one bad entity does not keep the
    // others from being released.
    ReleaseLogged(pVertex->m_Data);
    pVertex->m_Data = nullptr;
  }
  Clear();
}

// Releases one entity and removes its vertex, in that order of steps: cut references, release,
// clear the pointer, drop the vertex. Only modifiers of this complex are cut off;
// DisconnectEverywhere covers several. A vertex without an entity is just removed.
void CMVComplex::ReleaseEntity(CVertex* pVertex) {
  IEntity* pEntity = pVertex->m_Data;
  if (pEntity) {
    IModifier* pModifier = pEntity->IsModifier() ? static_cast<IModifier*>(pEntity) : nullptr;
    std::vector<IModifier*> CModifiers;
    AppendModifiers(CModifiers);
    CModifiers.erase(std::remove(CModifiers.begin(), CModifiers.end(), pModifier), CModifiers.end());
    DisconnectFrom(CModifiers, pEntity);
    ReleaseLogged(pEntity);
    pVertex->m_Data = nullptr;
  }
  RemoveVertex(pVertex);
}

// Compares the edge list with the edge lists of the vertices and returns the number of problems.
// The log is written only if there is at least one; nothing is repaired.
int CMVComplex::SanityCheck() {
  int iProblems = 0;
  CMVString CReport;
  auto problem = [&](const CMVString& CLine) {
    // The heading is written with the first problem only, so a sound complex builds no report.
    if (iProblems++ == 0) CReport += "[MVComplex Sanity check] Complex '" + m_CName + "'\r\n";
    CReport += CLine + "\r\n";
  };
  // The first out-edge of S to an index, the first in-edge of E from an index.
  std::map<std::pair<const CVertex*, int>, CEdge*> COut, CIn;
  for (CVertex* pVertex : m_CVertices) {
    // Keyed by vertex and the index of the other end, so each edge is looked up without walking
    // the vertex's list. Of parallel edges the first is kept, because emplace does not replace an
    // entry.
    for (CEdge* pEdge : pVertex->m_COutEdges) COut.emplace(std::make_pair(pVertex, pEdge->m_pTo->m_iIndex), pEdge);
    for (CEdge* pEdge : pVertex->m_CInEdges) CIn.emplace(std::make_pair(pVertex, pEdge->m_pFrom->m_iIndex), pEdge);
  }
  for (CEdge* pEdge : m_CEdges) {
    CVertex* pS = pEdge->m_pFrom;
    CVertex* pE = pEdge->m_pTo;
    const CMVString S = NameOf(pS->m_Data), E = NameOf(pE->m_Data);
    if (pS->m_COutEdges.empty()) {
      problem("\tStartvertex '" + S + "' has outdegree of zero!");
    } else {
      auto it = COut.find(std::make_pair(static_cast<const CVertex*>(pS), pE->m_iIndex));
      if (it == COut.end()) {
        // The lookup goes by index and the next test by name, so two entities of the same name are
        // not told apart there.
        problem("\tStartvertex '" + S + "' has no edge pointing to endvertex '" + E + "'!");
      } else if (NameOf(it->second->m_pTo->m_Data) != E) {
        problem("\tStartvertex '" + S + "''s edge pointing to endvertex '" + E + "' does really point to '" +
                NameOf(it->second->m_pTo->m_Data) + "'.");
      }
    }
    if (pE->m_CInEdges.empty()) {
      problem("\tEndvertex '" + E + "' has indegree of zero!");
    } else {
      auto it = CIn.find(std::make_pair(static_cast<const CVertex*>(pE), pS->m_iIndex));
      if (it == CIn.end()) {
        problem("\tEndvertex '" + E + "' has no edge pointing to it from startvertex '" + S + "'!");
      } else if (NameOf(it->second->m_pFrom->m_Data) != S) {
        problem("\tEndvertex '" + E + "''s edge pointing to it from startvertex '" + S + "' does really point to it from '" +
                NameOf(it->second->m_pFrom->m_Data) + "'.");
      }
    }
  }
  // A complex above the size limit may still hold an old order; without this call the size
  // comparison below could report a mere delay as a problem.
  RefreshEvaluationOrder();
  if (m_CEvaluationOrder.Size() != m_CVertices.Size()) problem("DFSArray's size is not the size of vertices in the DAG!");
  // Equal numbers pass: 5 vertices with 5 edges are accepted, a sixth edge is counted as a
  // problem.
  if (m_CEdges.Size() > m_CVertices.Size()) problem("DAG has more edges than vertices!");
  if (iProblems > 0) {
    CReport += "[Sanity check dump]\r\n";
    for (CVertex* pVertex : m_CVertices) CReport += NameOf(pVertex->m_Data) + "\r\n";
    CReport += "[End of Sanity Check dump]\r\n";
    MVLogText(MV_LOG_DEBUG, CReport);
  }
  return iProblems;
}

}  // namespace DemoSys

namespace Data {
namespace Detail {
// Only writes the error line and returns nothing, so its caller must itself leave out the refused
// edge.
void MVWriteCycleRefused() { IO::MVLogText(IO::MV_LOG_ERROR, "AddEdge failed: DAG would be cyclic otherwise.\r\n"); }
}  // namespace Detail
}  // namespace Data
}  // namespace Morvek
