#include "demosys/MVComplex.h"

#include <atomic>
#include <map>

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

void CMVComplex::DestroyEntities() {
  for (CVertex* pVertex : m_CVertices) {
    if (!pVertex->m_Data) continue;
    const CMVString CName = NameOf(pVertex->m_Data);
    try {
      pVertex->m_Data->Release();
    } catch (const CMVException& e) {
      MVLogText(MV_LOG_ERROR, "Error while destroying entity " + CName + ":" + e.What() + "\r\n");
    } catch (...) {
      MVLogText(MV_LOG_ERROR, "Unknown error while destroying entity " + CName + "\r\n");
    }
    pVertex->m_Data = nullptr;
  }
  Clear();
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
