#include "demosys/MVComplex.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <set>

#include "demosys/MVController.h"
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

CMVComplex::CVertex* CMVComplex::GetVertexByName(const CMVString& CName) {
  for (CVertex* pVertex : m_CVertices)
    if (pVertex->m_Data && *pVertex->m_Data->GetName() == CName) return pVertex;
  return nullptr;
}

namespace {
std::atomic<IEntityRunner*> g_pEntityRunner(nullptr);
}  // namespace

void CMVComplex::SetEntityRunner(IEntityRunner* pRunner) { g_pEntityRunner.store(pRunner); }

IEntityRunner* CMVComplex::GetEntityRunner() { return g_pEntityRunner.load(); }

void CMVComplex::Execute(bool bModifiersOnly, Time::CMVGenInterval<int>* pInterval, const int* piTimeMs) {
  const Data::CMVArray<CVertex*> COrder = m_CEvaluationOrder;
  IEntityRunner* pRunner = g_pEntityRunner.load();
  for (CVertex* pVertex : COrder) {
    IEntity* pEntity = pVertex->m_Data;
    if (!pEntity) continue;
    pEntity->SetInterval(pInterval);
    if ((!bModifiersOnly || pEntity->IsModifier()) && !pEntity->IsSkipped()) {
      if (pRunner)
        pRunner->Run(pEntity, piTimeMs);
      else
        pEntity->Execute(piTimeMs);
    }
  }
}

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
  pTargetMod->SetInput(uInputSlot, pData);
  if (pTarget->m_pGraph != this) {
    const int iPos = pTarget->m_pGraph->IndexOf(pTarget);
    const unsigned int uBase = Merge(*pTarget->m_pGraph);
    pTarget = m_CVertices[uBase + static_cast<unsigned int>(iPos)];
  }
  return AddEdge(pSource, pTarget);
}

void CMVComplex::AttachController(CVertex* pController, CMVParam* pParam, CVertex* pTarget) {
  IEntity* pC = pController->m_Data;
  if (!pC || !pC->IsController())
    throw CMVException(MVFormat("Entity '%s' is not a controller!", NameOf(pC).c_str()));
  const CMVString CParamName(pParam && pParam->m_pValue ? pParam->m_pValue->GetName() : "");
  if (pController->m_pGraph == pTarget->m_pGraph && (pController == pTarget || Reaches(pController, pTarget)))
    throw CMVException(MVFormat("Controller '%s' can not drive entity '%s': DAG would be cyclic otherwise.",
                                NameOf(pC).c_str(), NameOf(pTarget->m_Data).c_str()));
  const CMVString CTail = "' to entity '" + NameOf(pTarget->m_Data) + "' via param '" + CParamName + "'.\r\n";
  MVLogText(MV_LOG_DEBUG, "About to attach controller '" + NameOf(pC) + CTail);
  static_cast<IController*>(pC)->Attach(pParam);
  if (pController->m_pGraph != this) {
    const int iPos = pController->m_pGraph->IndexOf(pController);
    const unsigned int uBase = Merge(*pController->m_pGraph);
    pController = m_CVertices[uBase + static_cast<unsigned int>(iPos)];
  }
  AddEdge(pTarget, pController);
  MVLogText(MV_LOG_DEBUG, "Attached controller '" + NameOf(pC) + CTail);
}

bool CMVComplex::DeleteConnection(CEdge* pEdge, CMVComplex* pNewComplex) {
  IEntity* pTargetEntity = pEdge->m_pTo->m_Data;
  const CMVString CSource = NameOf(pEdge->m_pFrom->m_Data);
  const CMVString CTarget = NameOf(pTargetEntity);
  CVertex* pTarget = pEdge->m_pTo;
  MVLogText(MV_LOG_DEBUG, "In CMVComplex::DeleteConnection. About to delete connection from '" + CSource + "' to '" +
                              CTarget + "'.\r\n");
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
  const CMVString CName = NameOf(pEntity);
  try {
    pEntity->Release();
  } catch (const CMVException& e) {
    MVLogText(MV_LOG_ERROR, "Error while destroying entity " + CName + ":" + e.What() + "\r\n");
  } catch (...) {
    MVLogText(MV_LOG_ERROR, "Unknown error while destroying entity " + CName + "\r\n");
  }
}

bool Publishes(IModifier* pModifier, IModifierData* pData) {
  for (unsigned int i = 0; i < pModifier->GetNumOutputs(); ++i)
    if (pModifier->GetOutput(i) == pData) return true;
  return false;
}

}  // namespace

IModifier* PublisherOf(const std::vector<IModifier*>& CModifiers, IModifierData* pData, IModifier* pExcept) {
  for (IModifier* pModifier : CModifiers)
    if (pModifier != pExcept && Publishes(pModifier, pData)) return pModifier;
  return nullptr;
}

std::vector<_sHeldInput> DisconnectInputs(const std::vector<IModifier*>& CModifiers, const HeldInputFilter& Goes) {
  std::vector<_sHeldInput> CHeld;
  for (IModifier* pConsumer : CModifiers) {
    for (unsigned int uSlot = 0; uSlot < pConsumer->GetNumInputs(); ++uSlot) {
      IModifierData* pInput = pConsumer->GetInput(uSlot);
      if (!pInput) continue;
      _sHeldInput CSlot;
      CSlot.m_pConsumer = pConsumer;
      CSlot.m_uSlot = uSlot;
      CSlot.m_pData = pInput;
      CSlot.m_pPublisher = PublisherOf(CModifiers, pInput, pConsumer);
      if (Goes(pInput, CSlot)) CHeld.push_back(CSlot);
    }
  }
  // A consumer lies deeper than every holder that publishes what it holds (the graph is
  // acyclic, so this settles within as many rounds as there are slots).
  for (size_t uRound = 0; uRound <= CHeld.size(); ++uRound) {
    bool bChanged = false;
    for (_sHeldInput& H : CHeld) {
      int iDepth = 1;
      for (const _sHeldInput& P : CHeld)
        if (H.m_pPublisher && P.m_pConsumer == H.m_pPublisher) iDepth = std::max(iDepth, P.m_iDepth + 1);
      if (iDepth != H.m_iDepth) {
        H.m_iDepth = iDepth;
        bChanged = true;
      }
    }
    if (!bChanged) break;
  }
  std::stable_sort(CHeld.begin(), CHeld.end(),
                   [](const _sHeldInput& a, const _sHeldInput& b) { return a.m_iDepth > b.m_iDepth; });
  for (const _sHeldInput& H : CHeld) {
    try {
      H.m_pConsumer->SetInput(H.m_uSlot, nullptr);
    } catch (const CMVException&) {
      // The slot is empty all the same.
    }
  }
  const std::function<bool(IModifierData*)> DataGoes = [&Goes](IModifierData* pData) {
    _sHeldInput CProbe;
    CProbe.m_pData = pData;
    return pData && Goes(pData, CProbe);
  };
  for (IModifier* pModifier : CModifiers)
    if (IDataHolder* pHolder = dynamic_cast<IDataHolder*>(pModifier)) pHolder->LetGoOf(DataGoes);
  return CHeld;
}

void DisconnectFrom(const std::vector<IModifier*>& CModifiers, IEntity* pEntity) {
  IModifier* pModifier = pEntity->IsModifier() ? static_cast<IModifier*>(pEntity) : nullptr;
  const IDataHolder* pHolder = dynamic_cast<const IDataHolder*>(pEntity);
  DisconnectInputs(CModifiers, [&](IModifierData* pData, _sHeldInput&) {
    return pData->GetProducer() == pEntity || (pModifier && Publishes(pModifier, pData)) ||
           (pHolder && pHolder->OwnsData(pData));
  });
  for (IModifier* pOther : CModifiers)
    if (IDataHolder* pKeeper = dynamic_cast<IDataHolder*>(pOther)) pKeeper->LetGoOfEntity(pEntity);
}

void DisconnectEverywhere(const std::vector<CMVComplex*>& CAll, IEntity* pEntity) {
  std::vector<IModifier*> CModifiers;
  for (CMVComplex* pComplex : CAll)
    if (pComplex) pComplex->AppendModifiers(CModifiers);
  IModifier* pSelf = pEntity->IsModifier() ? static_cast<IModifier*>(pEntity) : nullptr;
  CModifiers.erase(std::remove(CModifiers.begin(), CModifiers.end(), pSelf), CModifiers.end());
  DisconnectFrom(CModifiers, pEntity);
}

void DisconnectComplexes(const std::vector<CMVComplex*>& CAll, const std::vector<CMVComplex*>& CGoing) {
  for (CMVComplex* pComplex : CGoing) {
    if (!pComplex) continue;
    for (CMVComplex::CVertex* pVertex : pComplex->GetVertices())
      if (pVertex->m_Data) DisconnectEverywhere(CAll, pVertex->m_Data);
  }
}

void ReconnectInputs(std::vector<_sHeldInput>& CHeld, const HeldInputFinder& Find, const HeldInputRefusal& Refused) {
  std::stable_sort(CHeld.begin(), CHeld.end(),
                   [](const _sHeldInput& a, const _sHeldInput& b) { return a.m_iDepth < b.m_iDepth; });
  for (_sHeldInput& H : CHeld) {
    H.m_pData = nullptr;  // gone with its producer's old outputs
    IModifierData* pData = Find(H);
    // Gone, or no longer passed on by the one that passed it: the slot stays empty.
    if (!pData || (H.m_pPublisher && !Publishes(H.m_pPublisher, pData))) continue;
    try {
      H.m_pConsumer->SetInput(H.m_uSlot, pData);
      H.m_pData = pData;
    } catch (const CMVException& e) {
      Refused(H, CMVString(e.What()));
    }
  }
}

void CMVComplex::AppendModifiers(std::vector<IModifier*>& CModifiers) const {
  for (CVertex* pVertex : m_CVertices)
    if (pVertex->m_Data && pVertex->m_Data->IsModifier()) CModifiers.push_back(static_cast<IModifier*>(pVertex->m_Data));
}

void CMVComplex::DestroyEntities() {
  std::vector<IModifier*> CModifiers;
  AppendModifiers(CModifiers);
  std::set<const IEntity*> CEntities;
  std::vector<const IDataHolder*> CHolders;
  for (CVertex* pVertex : m_CVertices) {
    CEntities.insert(pVertex->m_Data);
    if (const IDataHolder* pHolder = dynamic_cast<const IDataHolder*>(pVertex->m_Data)) CHolders.push_back(pHolder);
  }
  // Data of another complex stays where it is (it is not released here).
  DisconnectInputs(CModifiers, [&](IModifierData* pData, _sHeldInput& CSlot) {
    return CSlot.m_pPublisher || CEntities.count(pData->GetProducer()) != 0 ||
           std::any_of(CHolders.begin(), CHolders.end(), [pData](const IDataHolder* p) { return p->OwnsData(pData); });
  });
  for (CVertex* pVertex : m_CVertices) {
    if (!pVertex->m_Data) continue;
    ReleaseLogged(pVertex->m_Data);
    pVertex->m_Data = nullptr;
  }
  Clear();
}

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

int CMVComplex::SanityCheck() {
  int iProblems = 0;
  CMVString CReport;
  auto problem = [&](const CMVString& CLine) {
    if (iProblems++ == 0) CReport += "[MVComplex Sanity check] Complex '" + m_CName + "'\r\n";
    CReport += CLine + "\r\n";
  };
  // The first out-edge of S to an index, the first in-edge of E from an index.
  std::map<std::pair<const CVertex*, int>, CEdge*> COut, CIn;
  for (CVertex* pVertex : m_CVertices) {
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
  if (m_CEvaluationOrder.Size() != m_CVertices.Size()) problem("DFSArray's size is not the size of vertices in the DAG!");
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
void MVWriteCycleRefused() { IO::MVLogText(IO::MV_LOG_ERROR, "AddEdge failed: DAG would be cyclic otherwise.\r\n"); }
}  // namespace Detail
}  // namespace Data
}  // namespace Morvek
