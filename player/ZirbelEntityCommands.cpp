// Entity, connection and parameter commands, and the helpers the other command files share.
// Arguments are popped in the order each handler lists them (the editor pushes the last one
// first). Errors go through ReportError; only the paths that say so leave arguments behind.
#include <algorithm>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "demosys/MVComplex.h"
#include "demosys/MVController.h"
#include "demosys/MVModifier.h"
#include "demosys/MVParam.h"
#include "demosys/MVPluginFactory.h"
#include "demosys/MVTimeLine.h"
#include "framework/Data/MVParamContainer.h"
#include "engine/core/mvcore.h"
#include "engine/core/Engine.h"
#include "framework/common/MVException.h"
#include "framework/common/MVLog.h"
#include "player/EditorLock.h"
#include "player/Zirbel.h"

using Morvek::Data::CMVMessage;
using Morvek::Data::CMVString;
using Morvek::Data::MVFormat;
using Morvek::Data::Exceptions::CMVException;
using Morvek::DemoSys::CMVComplex;
using Morvek::DemoSys::CMVKeyFrameable;
using Morvek::DemoSys::CMVParam;
using Morvek::DemoSys::CMVParamBlock;
using Morvek::DemoSys::IAnimatable;
using Morvek::DemoSys::IController;
using Morvek::DemoSys::IEntity;
using Morvek::DemoSys::IModifier;
using Morvek::DemoSys::IModifierData;
using Morvek::IO::MV_LOG_ERROR;
using Morvek::IO::MV_LOG_INFO;
using Morvek::IO::MVLogLine;
using Morvek::IO::MVLogText;

namespace {

const char* const kUnused = "__unused__";

const char* NameOf(IEntity* pEntity) { return pEntity ? pEntity->GetName()->c_str() : ""; }

// Calls fn with every parameter of the block: those of its gizmos at any depth, and those
// held by its parameter containers (an effect's parameters).
template <class Fn>
void ForEachParam(CMVParamBlock* pBlock, const Fn& fn) {
  if (!pBlock) return;
  for (CMVParam* pParam : pBlock->m_CParams) {
    if (!pParam) continue;
    fn(pParam);
    ForEachParam(dynamic_cast<CMVParamBlock*>(pParam), fn);
    if (Morvek::Data::CMVParamContainer* pContainer = dynamic_cast<Morvek::Data::CMVParamContainer*>(pParam->m_pValue))
      for (CMVParam* pInner : pContainer->GetParameters())
        if (pInner) fn(pInner);
  }
}

// True when the block holds the value.
bool BlockHolds(CMVParamBlock* pBlock, const Morvek::Data::IObject* pValue) {
  bool bHolds = false;
  if (pValue) ForEachParam(pBlock, [&](CMVParam* pParam) { bHolds = bHolds || pParam->m_pValue == pValue; });
  return bHolds;
}

// Forgets the controller in every parameter of the block that names it: a parameter still
// naming a deleted controller would call it when its effect is loaded again.
void ForgetController(CMVParamBlock* pBlock, IController* pController) {
  ForEachParam(pBlock, [pController](CMVParam* pParam) {
    if (pParam->m_pController == pController) pParam->m_pController = nullptr;
  });
}

CMVParamBlock* BlockOf(IEntity* pEntity) {
  IAnimatable* pAnimatable = pEntity ? pEntity->GetAnimatable() : nullptr;
  return pAnimatable ? pAnimatable->GetParamBlock() : nullptr;
}

// The number of input slots of the consumer that held an output of the producer; they are
// empty afterwards. An input counts as the producer's when it is one of its outputs or names
// it as its producer.
int ClearInputsFrom(IModifier* pConsumer, IEntity* pProducer) {
  IModifier* pProducerModifier = pProducer && pProducer->IsModifier() ? static_cast<IModifier*>(pProducer) : nullptr;
  int iCleared = 0;
  for (unsigned int i = 0; i < pConsumer->GetNumInputs(); ++i) {
    IModifierData* pInput = pConsumer->GetInput(i);
    if (!pInput) continue;
    bool bFromProducer = pInput->GetProducer() == pProducer;
    for (unsigned int o = 0; !bFromProducer && pProducerModifier && o < pProducerModifier->GetNumOutputs(); ++o)
      bFromProducer = pProducerModifier->GetOutput(o) == pInput;
    if (bFromProducer) {
      pConsumer->SetInput(i, nullptr);
      ++iCleared;
    }
  }
  return iCleared;
}

}  // namespace

bool CZirbel::HasArguments(unsigned int uCount, const char* pszError) {
  if (m_CArguments.Size() >= uCount) return true;
  ReportError(pszError);
  return false;
}

CMVString CZirbel::TakeArgument() {
  CMVString CValue = m_CArguments.Top();
  m_CArguments.Pop();
  return CValue;
}

namespace {
// The two readings of a number argument; the check of a command's numbers logs the one its
// handler takes.
int ReadInt32(const char* pszText) {
  Morvek::Data::CMVObject<int, int> CValue;
  CValue.FromString(pszText);
  return CValue.GetValue();
}

int ReadInt64As32(const char* pszText) {
  Morvek::Data::CMVObject<__int64, __int64> CValue;
  CValue.FromString(pszText);
  return static_cast<int>(static_cast<uint32_t>(CValue.GetValue()));
}
}  // namespace

int CZirbel::TakeInt32Argument() { return ReadInt32(TakeArgument().c_str()); }

int CZirbel::TakeInt64ArgumentAs32() { return ReadInt64As32(TakeArgument().c_str()); }

void CZirbel::CheckNumberArguments(const zirbel::_sCommandSyntax& CSyntax) {
  // Too few arguments: the handler says so in its own words.
  if (m_CArguments.Size() < CSyntax.m_uArguments) return;
  // The command's arguments are taken off to be read and put back as they were, refused or not.
  std::vector<CMVString> CTaken;
  for (unsigned int i = 0; i < CSyntax.m_uArguments; ++i) CTaken.push_back(TakeArgument());
  struct PutBack {
    Morvek::Data::CMVStack<CMVString>& CStack;
    std::vector<CMVString>& CTaken;
    ~PutBack() {
      for (size_t i = CTaken.size(); i-- > 0;) CStack.Push(CTaken[i]);
    }
  } CPutBack{m_CArguments, CTaken};
  std::vector<CMVString> CLines;
  for (unsigned int i = 0; i < CSyntax.m_uArguments; ++i) {
    if (!(CSyntax.m_uNumbers & (1u << i))) continue;
    const Morvek::Data::_sNumberText CRead =
        Morvek::Data::MVSplitNumberText(Morvek::Data::MV_NUMBER_WHOLE, CTaken[i].c_str());
    if (CRead.m_CDropped.empty()) continue;
    const int iRead = (CSyntax.m_uFlags & zirbel::kWideNumbers) ? ReadInt64As32(CTaken[i].c_str())
                                                                 : ReadInt32(CTaken[i].c_str());
    CLines.push_back(MVFormat("%s: argument %d '%s' is read as %d ('%s' is dropped)", CSyntax.m_pszName,
                              static_cast<int>(i + 1), CTaken[i].c_str(), iRead, CRead.m_CDropped.c_str()));
  }
  for (const CMVString& CLine : CLines) MVLogLine(MV_LOG_ERROR, CLine);
}

void CZirbel::ForgetControllersFrom(unsigned int uFirst) {
  std::unordered_set<IController*> CGoing;
  for (unsigned int i = uFirst; i < m_CComplexes.Size(); ++i) {
    if (!m_CComplexes[i]) continue;
    for (CMVComplex::CVertex* pVertex : m_CComplexes[i]->GetVertices())
      if (pVertex->m_Data && pVertex->m_Data->IsController()) CGoing.insert(static_cast<IController*>(pVertex->m_Data));
  }
  if (CGoing.empty()) return;
  for (CMVComplex* pComplex : m_CComplexes) {
    if (!pComplex) continue;
    for (CMVComplex::CVertex* pVertex : pComplex->GetVertices()) {
      ForEachParam(BlockOf(pVertex->m_Data), [&CGoing](CMVParam* pParam) {
        if (pParam->m_pController && CGoing.count(pParam->m_pController)) pParam->m_pController = nullptr;
      });
    }
  }
}

void CZirbel::TakeOverRunComplex(IEntity* pGlobal) {
  CMVComplex* pRun = m_pRunComplex;
  if (!pRun || pRun->GetVertices().Size() < 2) return;
  CMVComplex::CVertex* pGlobalVertex = nullptr;
  CMVParamBlock* pBlock = BlockOf(pGlobal);
  for (CMVComplex::CVertex* pVertex : pRun->GetVertices()) {
    IEntity* pEntity = pVertex->m_Data;
    if (pEntity == pGlobal) {
      pGlobalVertex = pVertex;
    } else if (pEntity && pEntity->IsController()) {
      IController* pController = static_cast<IController*>(pEntity);
      if (BlockHolds(pBlock, pController->GetTarget())) pController->Attach(nullptr);
      ForgetController(pBlock, pController);
    }
  }
  if (pGlobalVertex) pRun->RemoveVertex(pGlobalVertex);
  CMVComplex* pTaken = new CMVComplex();
  pTaken->SetName(GetUnusedComplexName());
  AppendComplex(pTaken);
  pTaken->Merge(*pRun);
  pTaken->UpdateEvaluationOrder();
  if (pGlobalVertex) pRun->AddEntity(pGlobal);
  pRun->UpdateEvaluationOrder();
}

void CZirbel::Select(IEntity* pEntity) {
  m_pSelectedEntity = pEntity;
  m_pSelectedAnimatable = pEntity ? pEntity->GetAnimatable() : nullptr;
  m_pSelectedAnimatableOwner = m_pSelectedAnimatable ? pEntity : nullptr;
}

void CZirbel::CSelectionKeeper::LetGoOfEntities(const std::function<bool(const IEntity*)>& Goes) {
  CZirbel& P = *m_pPlayer;
  // One selection: what goes with either pointer clears both.
  const bool bEntity = P.m_pSelectedEntity && Goes(P.m_pSelectedEntity);
  const bool bOwner = P.m_pSelectedAnimatableOwner && Goes(P.m_pSelectedAnimatableOwner);
  if (!bEntity && !bOwner) return;
  P.m_pSelectedEntity = nullptr;
  P.m_pSelectedAnimatable = nullptr;
  P.m_pSelectedAnimatableOwner = nullptr;
}

std::vector<Morvek::DemoSys::IDataHolder*> CZirbel::EntityListeners() { return {&m_CSelectionKeeper, &m_CFrameFaults}; }

CMVString CZirbel::GetUnusedComplexName() {
  // The lowest free number; those below the mark were taken when it was set, and a complex
  // that leaves a name of that form (RenameComplex, RemoveComplexAt) lowers it.
  if (!ComplexIndexInStep()) RebuildComplexIndex(false);
  for (int i = m_iFreeComplexFrom;; ++i) {
    const CMVString CName = MVFormat("Complex %d", i);
    if (!GetComplexByName(CName)) {
      m_iFreeComplexFrom = i;
      return CName;
    }
  }
}

namespace {
std::string IndexKey(const CMVString& CName) {
  std::string CKey(CName.c_str());
  for (char& c : CKey)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return CKey;
}

// The number of a key that GetUnusedComplexName could hand out ("complex 12"), or -1.
int UnusedNameNumber(const std::string& CKey) {
  static const char kPrefix[] = "complex ";
  const size_t uPrefix = sizeof kPrefix - 1;
  if (CKey.compare(0, uPrefix, kPrefix) != 0 || CKey.size() == uPrefix || CKey.size() > uPrefix + 9) return -1;
  int iNumber = 0;
  for (size_t i = uPrefix; i < CKey.size(); ++i) {
    if (CKey[i] < '0' || CKey[i] > '9') return -1;
    iNumber = iNumber * 10 + (CKey[i] - '0');
  }
  // "%d" writes no leading zero.
  return CKey[uPrefix] == '0' && CKey.size() > uPrefix + 1 ? -1 : iNumber;
}
}  // namespace

bool CZirbel::ComplexIndexInStep() const {
  return m_bComplexIndexValid && m_uIndexedComplexes == m_CComplexes.Size();
}

void CZirbel::RebuildComplexIndex(bool bKeepFreeMark) {
  m_CComplexIndex.clear();
  for (unsigned int i = 0; i < m_CComplexes.Size(); ++i)
    if (m_CComplexes[i]) m_CComplexIndex[IndexKey(m_CComplexes[i]->GetName())].insert(i);
  // The entity index holds the listed complexes, and only those.
  const std::unordered_set<CMVComplex*> CListed(m_CComplexes.begin(), m_CComplexes.end());
  const std::vector<CMVComplex*> CJoined(m_CEntityIndex.Complexes().begin(), m_CEntityIndex.Complexes().end());
  for (CMVComplex* pComplex : CJoined)
    if (!CListed.count(pComplex)) pComplex->SetEntityIndex(nullptr);
  for (CMVComplex* pComplex : CListed)
    if (pComplex) pComplex->SetEntityIndex(&m_CEntityIndex);
  m_uIndexedComplexes = m_CComplexes.Size();
  m_bComplexIndexValid = true;
  ++m_uComplexIndexBuilds;
  // Changed behind the index: any number may be free again.
  if (!bKeepFreeMark) m_iFreeComplexFrom = 0;
}

void CZirbel::UnindexComplex(const std::string& CKey, unsigned int uIndex) {
  const auto it = m_CComplexIndex.find(CKey);
  if (it == m_CComplexIndex.end()) return;
  it->second.erase(uIndex);
  if (!it->second.empty()) return;
  m_CComplexIndex.erase(it);
  const int iNumber = UnusedNameNumber(CKey);
  if (iNumber >= 0 && iNumber < m_iFreeComplexFrom) m_iFreeComplexFrom = iNumber;
}

void CZirbel::AppendComplex(CMVComplex* pComplex) {
  const bool bInStep = ComplexIndexInStep();
  m_CComplexes.push_back(pComplex);
  if (pComplex) pComplex->SetEntityIndex(&m_CEntityIndex);
  if (!bInStep) return;
  if (pComplex) m_CComplexIndex[IndexKey(pComplex->GetName())].insert(m_CComplexes.Size() - 1);
  m_uIndexedComplexes = m_CComplexes.Size();
}

void CZirbel::RenameComplex(CMVComplex* pComplex, const CMVString& CName) {
  if (!ComplexIndexInStep()) RebuildComplexIndex(false);
  const std::string COldKey = IndexKey(pComplex->GetName());
  pComplex->SetName(CName);
  const std::string CNewKey = IndexKey(CName);
  if (COldKey == CNewKey) return;
  const auto it = m_CComplexIndex.find(COldKey);
  if (it != m_CComplexIndex.end()) {
    for (unsigned int uIndex : it->second) {
      if (m_CComplexes[uIndex] != pComplex) continue;
      UnindexComplex(COldKey, uIndex);
      m_CComplexIndex[CNewKey].insert(uIndex);
      return;
    }
  }
  // Not where the index had it: listed behind its back.
  RebuildComplexIndex(false);
}

void CZirbel::RemoveComplexAt(unsigned int uIndex) {
  const bool bInStep = ComplexIndexInStep();
  CMVComplex* pComplex = m_CComplexes[uIndex];
  const bool bLast = uIndex + 1 == m_CComplexes.Size();
  if (bInStep && pComplex) UnindexComplex(IndexKey(pComplex->GetName()), uIndex);
  m_CComplexes.erase(m_CComplexes.begin() + uIndex);
  if (pComplex) pComplex->SetEntityIndex(nullptr);
  if (!bInStep) return;
  // The last leaves the others' places as they are; one before them moves them all down.
  if (bLast)
    m_uIndexedComplexes = m_CComplexes.Size();
  else
    RebuildComplexIndex(true);
}

CMVComplex* CZirbel::GetComplexByName(const CMVString& CName, bool bLast) {
  for (int iTry = 0; iTry < 2; ++iTry) {
    if (!ComplexIndexInStep()) {
      RebuildComplexIndex(false);
      iTry = 1;
    }
    const auto it = m_CComplexIndex.find(IndexKey(CName));
    if (it == m_CComplexIndex.end() || it->second.empty()) return nullptr;
    const unsigned int uIndex = bLast ? *it->second.rbegin() : *it->second.begin();
    CMVComplex* pComplex = uIndex < m_CComplexes.Size() ? m_CComplexes[uIndex] : nullptr;
    if (pComplex && pComplex->GetName() == CName) return pComplex;
    m_bComplexIndexValid = false;
  }
  return nullptr;
}

IEntity* CZirbel::CreateEntity(const CMVString& CTypeName, const CMVString& CEntityName, bool bModifier) {
  const char* pszKind = bModifier ? "modifier" : "controller";
  _sPluginInfo* pPlugin = nullptr;
  unsigned int uPosition = 0;
  for (_sPluginInfo& CPlugin : m_CPlugins) {
    for (unsigned int i = 0; i < CPlugin.m_CTypeNames.Size(); ++i) {
      // Empty names keep the places of factories that made no entity; they never match.
      if (!CPlugin.m_CTypeNames[i].IsEmpty() && CPlugin.m_CTypeNames[i] == CTypeName) {
        pPlugin = &CPlugin;
        uPosition = i;
        break;
      }
    }
    if (pPlugin) break;
  }
  if (!pPlugin || !pPlugin->m_pFactory) {
    // The editor knows the text by the entity's name; the maker reading the log needs the type.
    ReportError(MVFormat("Error finding factory for %s '%s'", pszKind, CEntityName.c_str()),
                MVFormat(": there is no %s type '%s'", pszKind, CTypeName.c_str()));
    return nullptr;
  }
  Morvek::DemoSys::CMVPluginFactory* pFactory = pPlugin->m_pFactory;
  const unsigned int uModifiers = pFactory->GetModifierFactoryCount();
  Morvek::DemoSys::IEntityFactory* pEntityFactory = uPosition < uModifiers
                                                        ? pFactory->GetModifierFactory(uPosition)
                                                        : pFactory->GetControllerFactory(uPosition - uModifiers);
  IEntity* pEntity = pEntityFactory ? pEntityFactory->Create() : nullptr;
  if (!pEntity) {
    ReportError(MVFormat("FAILED. Error creating %s of type %s!", pszKind, CTypeName.c_str()));
    return nullptr;
  }
  pEntity->SetOwner(this);
  if (pEntity->IsModifier() != bModifier) {
    // Released first, so that a report that fails (an editor gone) cannot leak it; released
    // means gone: the caller gets nothing to hold on to.
    pEntity->Release();
    ReportError(MVFormat("Error creating entity! The created entity is no %s! (Typename '%s').", pszKind,
                         CTypeName.c_str()));
    return nullptr;
  }
  CMVComplex* pComplex = new CMVComplex();
  // Named before it joins the list, so that the name index never holds it unnamed.
  pComplex->SetName(GetUnusedComplexName());
  AppendComplex(pComplex);
  pEntity->SetName(CEntityName);
  Select(pEntity);
  pComplex->AddEntity(pEntity);
  pComplex->UpdateEvaluationOrder();
  SendText(2, "OK;" + pComplex->GetName());
  return pEntity;
}

CMVKeyFrameable* CZirbel::FindKeyFrameable(const CMVString& CComplexName, const CMVString& CEntityName) {
  CMVString CError;
  CMVKeyFrameable* pKeys = GetKeyFrameable(CComplexName, CEntityName, CError);
  if (!pKeys) ReportError(CError, FollowsFromFailedCreation(CEntityName));
  return pKeys;
}

CMVString CZirbel::FollowsFromFailedCreation(const CMVString& CEntity) {
  const auto it = m_CFailedCreations.find(IndexKey(CEntity));
  if (it == m_CFailedCreations.end()) return CMVString();
  m_bFollowOn = true;
  const unsigned int uLine = m_CScriptMap.LineOf(it->second);
  return MVFormat(": '%s' does not exist: follows from %s %d, where its creation failed", CEntity.c_str(),
                  uLine ? "line" : "message", static_cast<int>(uLine ? uLine : it->second));
}

CMVString CZirbel::WhyNoKeyFrame(const CMVString& CComplexName, const CMVString& CEntityName) {
  CMVComplex* pComplex = GetComplexByName(CComplexName);
  CMVComplex::CVertex* pVertex = pComplex ? pComplex->GetVertexByName(CEntityName) : nullptr;
  IEntity* pEntity = pVertex ? pVertex->m_Data : nullptr;
  if (!pEntity || !pEntity->IsController()) return CMVString();
  if (Morvek::Data::IObject* pTarget = static_cast<IController*>(pEntity)->GetTarget()) {
    const char* pszParam = pTarget->GetName();
    return MVFormat(": '%s' drives '%s' (%s), a parameter that takes no keys", CEntityName.c_str(),
                    pszParam ? pszParam : "", pTarget->GetType()->GetName());
  }
  // Attaching moves a controller into its target's complex: an editor naming the complex it
  // was made in may find another controller of that name there.
  for (CMVComplex* pOther : m_CComplexes) {
    if (!pOther || pOther == pComplex) continue;
    CMVComplex::CVertex* pNamed = pOther->GetVertexByName(CEntityName);
    IEntity* pNamedEntity = pNamed ? pNamed->m_Data : nullptr;
    if (pNamedEntity && pNamedEntity->IsController() && static_cast<IController*>(pNamedEntity)->GetTarget())
      return MVFormat(": '%s' of '%s' drives no parameter; the '%s' of '%s' does: '%s' is not that controller's complex",
                      CEntityName.c_str(), CComplexName.c_str(), CEntityName.c_str(), pOther->GetName().c_str(),
                      CComplexName.c_str());
  }
  return MVFormat(": '%s' of '%s' drives no parameter (attachcontroller attaches it to one)", CEntityName.c_str(),
                  CComplexName.c_str());
}

bool CZirbel::HasKeyFrame(CMVKeyFrameable* pKeys, int iIndex) {
  if (iIndex >= 0 && static_cast<unsigned int>(iIndex) < pKeys->GetCount()) return true;
  ReportError("Index out of bounds");
  return false;
}

CMVKeyFrameable* CZirbel::GetKeyFrameable(const CMVString& CComplexName, const CMVString& CEntityName,
                                          CMVString& CError) {
  CMVComplex* pComplex = GetComplexByName(CComplexName);
  if (!pComplex) {
    CError = MVFormat("FAILED. Couldn't find complex '%s'", CComplexName.c_str());
    return nullptr;
  }
  CMVComplex::CVertex* pVertex = pComplex->GetVertexByName(CEntityName);
  if (!pVertex || !pVertex->m_Data) {
    CError = MVFormat("FAILED. Couldnt find entity '%s' in complex '%s'", CEntityName.c_str(), CComplexName.c_str());
    return nullptr;
  }
  IEntity* pEntity = pVertex->m_Data;
  if (!pEntity->IsController()) {
    CError = MVFormat("FAILED. entity '%s' is not a controller!", NameOf(pEntity));
    return nullptr;
  }
  IController* pController = static_cast<IController*>(pEntity);
  if (!pController->IsKeyFrameable()) {
    CError = MVFormat("FAILED: Entity '%s' is not keyframable!", NameOf(pEntity));
    return nullptr;
  }
  CMVKeyFrameable* pKeys = pController->GetKeyFrameable();
  if (!pKeys) CError = "FAILED: Unexpected error yielding a NULL-ptr";
  return pKeys;
}

void CZirbel::CreateFromArguments(CMVMessage& CMsg, bool bModifier) {
  CMsg.SetType(2);
  m_bAutoReply = false;
  // The parameter commands that follow a create are meant for the new entity: after a failed
  // create they must fail too, not change the entity selected before (a tune losing its music).
  Select(nullptr);
  if (m_CArguments.Size() < 2) {
    ReportError(bModifier ? "Error creating modifier: not enough arguments!"
                          : "Error creating controller: not enough arguments!");
    return;
  }
  const CMVString CTypeName = TakeArgument();
  const CMVString CEntityName = m_CArguments.Top();
  if (CreateEntity(CTypeName, CEntityName, bModifier)) {
    m_CFailedCreations.erase(IndexKey(CEntityName));
    m_CUnselectedBy = "";
  } else {
    m_CFailedCreations[IndexKey(CEntityName)] = m_uMessage;
    m_CUnselectedBy = CEntityName;
  }
  m_CArguments.Pop();
}

void CZirbel::OnCreateModifier(CMVMessage& CMsg) { CreateFromArguments(CMsg, true); }

void CZirbel::OnCreateController(CMVMessage& CMsg) { CreateFromArguments(CMsg, false); }

void CZirbel::OnSelectEntity(CMVMessage&) {
  if (m_CArguments.Size() < 2) {
    ReportError("Error selecting entity: not enough arguments!");
    m_CArguments.Pop();
    return;
  }
  const CMVString CEntity = TakeArgument();
  const CMVString CComplexName = TakeArgument();
  if (CMVComplex* pComplex = GetComplexByName(CComplexName)) {
    CMVComplex::CVertex* pVertex = pComplex->GetVertexByName(CEntity);
    IEntity* pEntity = pVertex ? pVertex->m_Data : nullptr;
    // No entity of that name: the parameters' owner stays.
    if (pEntity) {
      Select(pEntity);
      m_CUnselectedBy = "";
    } else {
      m_pSelectedEntity = nullptr;
    }
  } else {
    // A failed create leaves no complex when it would have made the first of its name.
    ReportError(MVFormat("Error selecting entity: could not find complex '%s'", CComplexName.c_str()),
                FollowsFromFailedCreation(CEntity));
  }
}

CMVParam* CZirbel::TakeSelectedParam(const char* pszNoSelection, unsigned int uExtra) {
  if (!m_pSelectedAnimatable) {
    ReportError(pszNoSelection, m_CUnselectedBy.IsEmpty() ? CMVString()
                                                           : ": nothing is selected" + FollowsFromFailedCreation(m_CUnselectedBy));
    return nullptr;
  }
  CMVParam* pParam = nullptr;
  try {
    pParam = m_pSelectedAnimatable->GetParamByName(m_CArguments.Top());
  } catch (const CMVException& e) {
    m_CArguments.Pop();
    for (unsigned int i = 0; i < uExtra; ++i) m_CArguments.Pop();
    ReportCaught(e);
    return nullptr;
  }
  m_CArguments.Pop();
  return pParam;
}

void CZirbel::OnGetParam(CMVMessage& CMsg) {
  m_bAutoReply = false;
  if (!m_pReplyStream) return;
  if (m_CArguments.IsEmpty()) {
    ReportError("FAILED. Error getting parameter: not enough arguments!");
    return;
  }
  CMVParam* pParam = TakeSelectedParam("FAILED. Cannot get parameter", 0);
  if (!pParam) return;
  CMsg.SetText(pParam->m_pValue->ToString());
  SendMessage(CMsg);
}

void CZirbel::OnSetParam(CMVMessage&) {
  if (!HasArguments(2, "Error setting parameter: not enough arguments!")) return;
  CMVParam* pParam = TakeSelectedParam("FAILED. Cannot set parameter", 1);
  if (!pParam) return;
  // A value the parameter cannot read throws here and stays on the stack: a bool's word, or a
  // text a number value finds no number in (which it would take for 0).
  const CMVString& CText = m_CArguments.Top();
  const Morvek::Data::_sNumberText CRead =
      Morvek::Data::MVSplitNumberText(Morvek::Data::MVNumberKindOf(pParam->m_pValue), CText.c_str());
  pParam->m_pValue->FromString(CText.c_str());
  pParam->NotifyChanged();
  // Stored scripts and editors write "3.0" for a whole number, so a number with more after it
  // is taken as its leading number; what that leaves out is said, in case it was a slip.
  if (!CRead.m_CDropped.empty()) {
    const char* pszName = pParam->m_pValue->GetName();
    MVLogLine(MV_LOG_ERROR, MVFormat("setparam '%s': '%s' is read as %s ('%s' is dropped)", pszName ? pszName : "",
                                     CText.c_str(), CRead.m_CNumber.c_str(), CRead.m_CDropped.c_str()));
  }
  m_CArguments.Pop();
}

void CZirbel::OnGetValueSet(CMVMessage& CMsg) {
  m_bAutoReply = false;
  if (m_CArguments.IsEmpty()) {
    ReportError("Error getting valueset: not enough arguments!");
    return;
  }
  CMVParam* pParam = TakeSelectedParam("FAILED. Cannot get valueset", 0);
  if (!pParam) return;
  if (!m_pReplyStream) return;
  CMsg.SetText(pParam->m_pValue->GetRange());
  SendMessage(CMsg);
}

// The first vertex of that name with an entity, in complex order.
static CMVComplex::CVertex* FindVertexAnywhere(Morvek::Data::CMVArray<CMVComplex*>& CComplexes, const CMVString& CName) {
  for (CMVComplex* pComplex : CComplexes)
    if (CMVComplex::CVertex* pVertex = pComplex ? pComplex->GetVertexByName(CName) : nullptr) return pVertex;
  return nullptr;
}

void CZirbel::OnGetSlots(CMVMessage&) {
  if (!m_pReplyStream) return;
  if (m_CArguments.IsEmpty()) {
    ReportError("FAILED: Error sending modifier-slot info: not enough arguments!");
    return;
  }
  const CMVString CName = TakeArgument();
  CMVComplex::CVertex* pVertex = FindVertexAnywhere(m_CComplexes, CName);
  if (!pVertex) {
    ReportError("FAILED: Modifier not found", FollowsFromFailedCreation(CName));
    return;
  }
  if (!pVertex->m_Data->IsModifier()) {
    ReportError("FAILED: entity is no modifier!");
    return;
  }
  IModifier* pModifier = static_cast<IModifier*>(pVertex->m_Data);
  SendText(2, MVFormat("%d;%d", static_cast<int>(pModifier->GetNumInputs()), static_cast<int>(pModifier->GetNumOutputs())));
}

void CZirbel::OnGetOutputSlotInfo(CMVMessage& CMsg) {
  if (!m_pReplyStream) return;
  m_bAutoReply = false;
  if (!HasArguments(2, "FAILED: Error sending modifier-slot info: not enough arguments!")) return;
  const CMVString CName = TakeArgument();
  const int iSlot = TakeInt32Argument();
  CMVComplex::CVertex* pVertex = FindVertexAnywhere(m_CComplexes, CName);
  if (!pVertex) {
    ReportError("FAILED: Modifier not found", FollowsFromFailedCreation(CName));
    return;
  }
  if (!pVertex->m_Data->IsModifier()) {
    ReportError("FAILED: Error: entity is no modifier!");
    return;
  }
  IModifier* pModifier = static_cast<IModifier*>(pVertex->m_Data);
  // A slot the modifier does not have is never read.
  if (iSlot < 0 || static_cast<unsigned int>(iSlot) >= pModifier->GetNumOutputs()) {
    ReportError(MVFormat("FAILED: Error: output slot %d does not exist!", iSlot));
    return;
  }
  IModifierData* pData = pModifier->GetOutput(static_cast<unsigned int>(iSlot));
  if (!pData) {
    CMsg.SetText("<N/A>;<N/A>;<N/A>");
  } else {
    Morvek::DemoSys::IModifierDataType* pType = pData->GetDataType();
    CMsg.SetText(MVFormat("%s;%s;%s", pType->GetName()->c_str(), pType->GetDescription()->c_str(),
                          pData->GetName()->c_str()));
  }
  SendMessage(CMsg);
}

void CZirbel::OnConnectModifiers(CMVMessage&) {
  if (!HasArguments(6, "Error connecting modifier: not enough arguments!")) return;
  const CMVString CSourceEntity = TakeArgument();
  const CMVString CSourceComplex = TakeArgument();
  const int iOutputSlot = TakeInt32Argument();
  const CMVString CTargetEntity = TakeArgument();
  const CMVString CTargetComplex = TakeArgument();
  const int iInputSlot = TakeInt32Argument();

  // The last complex of each name, as a walk of the list would end with.
  CMVComplex* pSourceComplex = GetComplexByName(CSourceComplex, true);
  CMVComplex* pTargetComplex = GetComplexByName(CTargetComplex, true);
  if (!pSourceComplex || !pTargetComplex) {
    ReportError("Error connecting modifiers: Couldn't find complecis for both modifiers.");
    return;
  }
  CMVComplex::CVertex* pSource = pSourceComplex->GetVertexByName(CSourceEntity);
  CMVComplex::CVertex* pTarget = pTargetComplex->GetVertexByName(CTargetEntity);
  if (!pSource || !pTarget) {
    ReportError("Error: Couldn't find both modifiers",
                FollowsFromFailedCreation(pSource ? CTargetEntity : CSourceEntity));
    return;
  }
  if (!pSource->m_Data->IsModifier() || !pTarget->m_Data->IsModifier()) {
    ReportError("Error: Not both entities are modifiers!");
    return;
  }
  try {
    pSourceComplex->Connect(pSource, static_cast<unsigned int>(iOutputSlot), pTarget,
                            static_cast<unsigned int>(iInputSlot));
  } catch (const CMVException& e) {
    ReportCaught(e);
    // A script goes on naming the target by the source's complex, and its next new entity is
    // "Complex 0" again only when the target's complex is gone: the target moves there all the
    // same, unconnected, so that one wrong slot makes one error and not a trail of them. The
    // editor keeps the graph it was answered with. Run's "__global__" is never merged either
    // way: "$global" is Run's local and must not reach a complex the player deletes, and what
    // moved into "__global__" would never be released.
    if (!m_pReplyStream && pSourceComplex != pTargetComplex && pSourceComplex != m_pRunComplex &&
        pTargetComplex != m_pRunComplex)
      pSourceComplex->Merge(*pTargetComplex);
  }
  try {
    pSourceComplex->UpdateEvaluationOrder();
    // Merged (also by a connection that failed after the merge): the target's complex is left.
    if (pSourceComplex != pTargetComplex && pTargetComplex->GetVertices().empty()) {
      if (m_pCurrentTimeLine) m_pCurrentTimeLine->ReplaceComplex(pTargetComplex, pSourceComplex);
      RenameComplex(pTargetComplex, kUnused);
      pTargetComplex->UpdateEvaluationOrder();
    }
  } catch (const CMVException& e) {
    ReportCaught(e);
  }
}

void CZirbel::OnAttachController(CMVMessage&) {
  if (m_CArguments.Size() < 5) {
    ReportError("FAILED.Error attaching controller: not enough arguments!");
    m_CArguments.Pop();
    return;
  }
  const CMVString CControllerEntity = TakeArgument();
  const CMVString CControllerComplex = TakeArgument();
  const CMVString CTargetEntity = TakeArgument();
  const CMVString CParamName = TakeArgument();
  const CMVString CTargetComplex = m_CArguments.Top();
  // Every path ends by popping the target complex's name.
  struct PopLast {
    Morvek::Data::CMVStack<CMVString>& CStack;
    ~PopLast() {
      if (!CStack.IsEmpty()) CStack.Pop();
    }
  } CPopLast{m_CArguments};

  CMVComplex* pControllerComplex = GetComplexByName(CControllerComplex);
  CMVComplex* pTargetComplexObj = GetComplexByName(CTargetComplex);
  if (!pControllerComplex || !pTargetComplexObj) {
    CMVString CWhich;
    if (!pControllerComplex) CWhich += MVFormat(": the controller's complex '%s' does not exist", CControllerComplex.c_str());
    if (!pTargetComplexObj)
      CWhich += MVFormat("%s the target's complex '%s' does not exist", CWhich.IsEmpty() ? ":" : ";", CTargetComplex.c_str());
    ReportError("FAILED. Could not attach controller: one or both complecis have not been found.", CWhich);
    return;
  }
  CMVComplex::CVertex* pControllerVertex = pControllerComplex->GetVertexByName(CControllerEntity);
  CMVComplex::CVertex* pTargetVertex = pTargetComplexObj->GetVertexByName(CTargetEntity);
  if (!pControllerVertex || !pTargetVertex) {
    ReportError("FAILED. At least one complex vertex couldn't be found.",
                FollowsFromFailedCreation(pControllerVertex ? CTargetEntity : CControllerEntity));
    return;
  }
  IAnimatable* pAnimatable = pTargetVertex->m_Data->GetAnimatable();
  if (!pAnimatable) {
    ReportError(MVFormat("FAILED. Entity '%s' has no parameters!", NameOf(pTargetVertex->m_Data)));
    return;
  }
  CMVParam* pParam = nullptr;
  try {
    pParam = pAnimatable->GetParamByName(CParamName);
  } catch (const CMVException& e) {
    ReportError(MVFormat("FAILED. %s", e.What()));
    e.MarkLogged();
    return;
  }
  try {
    pTargetComplexObj->AttachController(pControllerVertex, pParam, pTargetVertex);
    pTargetComplexObj->UpdateEvaluationOrder();
    if (pControllerComplex != pTargetComplexObj) {
      RenameComplex(pControllerComplex, kUnused);
      pControllerComplex->UpdateEvaluationOrder();
    }
  } catch (const CMVException& e) {
    ReportCaught(e);
  }
}

void CZirbel::OnDeleteConnection(CMVMessage& CMsg) {
  m_bAutoReply = false;
  const CMVString CFirst = TakeArgument();
  const CMVString CSecond = TakeArgument();
  const CMVString CComplexName = TakeArgument();

  CMVComplex* pComplex = GetComplexByName(CComplexName);
  CMVComplex::CVertex* pFirst = pComplex ? pComplex->GetVertexByName(CFirst) : nullptr;
  if (!pFirst) {
    ReportError(MVFormat("Couldn't find entity '%s'", CFirst.c_str()), FollowsFromFailedCreation(CFirst));
    return;
  }
  CMVComplex::CVertex* pSecond = pComplex->GetVertexByName(CSecond);
  if (!pSecond) {
    ReportError(MVFormat("Couldn't find entity '%s'", CSecond.c_str()));
    return;
  }
  int iProblems = pComplex->SanityCheck();
  if (iProblems > 0) MVLogText(MV_LOG_INFO, MVFormat("Sanity check for cplx found %d problems!\r\n", iProblems));

  IEntity* pFirstEntity = pFirst->m_Data;
  IEntity* pSecondEntity = pSecond->m_Data;
  CMVComplex::CVertex* pFrom = pFirst;
  CMVComplex::CVertex* pTo = pSecond;
  int iInputsCleared = 0;
  if (pFirstEntity->IsController()) {
    // An attachment runs from the driven entity to its controller.
    pFrom = pSecond;
    pTo = pFirst;
  } else if (!pSecondEntity->IsModifier()) {
    ReportError(MVFormat("Couldn't delete connection: '%s' and '%s' are not both modifiers!", CFirst.c_str(),
                         CSecond.c_str()));
    return;
  } else {
    iInputsCleared = ClearInputsFrom(static_cast<IModifier*>(pSecondEntity), pFirstEntity);
  }
  CMVComplex::CEdge* pEdge = pFrom->FindEdgeTo(pTo);
  if (!pEdge) {
    // An input set by a connection the graph refused has no edge: clearing it was the whole job.
    if (iInputsCleared > 0) {
      m_bAutoReply = true;
      return;
    }
    ReportError(MVFormat("Couldn't delete connection: '%s' and '%s' are not connected!", CFirst.c_str(),
                         CSecond.c_str()));
    return;
  }
  if (pFirstEntity->IsController()) {
    // The attachment goes with its edge, as a data connection's input does: a controller left
    // attached would still drive the parameter (and keep its entity from being deleted).
    IController* pController = static_cast<IController*>(pFirstEntity);
    CMVParamBlock* pBlock = BlockOf(pSecondEntity);
    if (BlockHolds(pBlock, pController->GetTarget())) pController->Attach(nullptr);
    ForgetController(pBlock, pController);
  }
  CMVComplex* pNewComplex = new CMVComplex();
  pNewComplex->SetName(GetUnusedComplexName());
  AppendComplex(pNewComplex);
  if (pComplex->DeleteConnection(pEdge, pNewComplex)) {
    RemoveComplexAt(m_CComplexes.Size() - 1);
    delete pNewComplex;
    pComplex->UpdateEvaluationOrder();
    m_bAutoReply = true;
    return;
  }
  pComplex->UpdateEvaluationOrder();
  pNewComplex->UpdateEvaluationOrder();
  iProblems = pComplex->SanityCheck();
  if (iProblems > 0) MVLogText(MV_LOG_INFO, MVFormat("Sanity check for cplx found %d problems!\r\n", iProblems));
  iProblems = pNewComplex->SanityCheck();
  if (iProblems > 0) MVLogText(MV_LOG_INFO, MVFormat("Sanity check for new cplx found %d problems!\r\n", iProblems));
  if (m_pReplyStream) {
    CMsg.SetText("OK;" + pNewComplex->GetName());
    SendMessage(CMsg);
  }
}

void CZirbel::OnDeleteEntity(CMVMessage&) {
  if (!HasArguments(2, "Error deleting entity: Too few arguments!")) return;
  const CMVString CEntity = TakeArgument();
  const CMVString CComplexName = TakeArgument();
  CMVComplex* pComplex = GetComplexByName(CComplexName);
  CMVComplex::CVertex* pVertex = pComplex ? pComplex->GetVertexByName(CEntity) : nullptr;
  if (!pVertex) {
    ReportError(MVFormat("OnDeleteEntity Couldn't find vertex named %s!", CEntity.c_str()),
                FollowsFromFailedCreation(CEntity));
    return;
  }
  IEntity* pEntity = pVertex->m_Data;
  CMVParamBlock* pBlock = BlockOf(pEntity);
  // A controller still driving one of the entity's parameters would write into freed memory.
  for (CMVComplex* pOther : m_CComplexes) {
    if (!pOther) continue;
    for (CMVComplex::CVertex* pOtherVertex : pOther->GetVertices()) {
      IEntity* pOtherEntity = pOtherVertex->m_Data;
      if (!pOtherEntity || pOtherEntity == pEntity || !pOtherEntity->IsController()) continue;
      if (BlockHolds(pBlock, static_cast<IController*>(pOtherEntity)->GetTarget())) {
        // A refused delete has always left the entity unselected; the editor selects again.
        m_CSelectionKeeper.LetGoOfEntities([pEntity](const IEntity* p) { return p == pEntity; });
        ReportError(MVFormat("OnDeleteEntity: entity '%s' is still driven by controller '%s'!", CEntity.c_str(),
                             NameOf(pOtherEntity)));
        return;
      }
    }
  }
  // Nothing may keep pointing into the entity once it is gone: every slot of every complex
  // that holds its data (what it publishes, names it as producer or it owns) is emptied,
  // consumers first, and the modifiers that pass such data on let go of it; so do the
  // selection and the frame faults.
  Morvek::DemoSys::DisconnectEverywhere(m_CComplexes, pEntity, EntityListeners());
  for (CMVComplex* pOther : m_CComplexes) {
    if (!pOther || !pEntity->IsController()) continue;
    for (CMVComplex::CVertex* pOtherVertex : pOther->GetVertices()) {
      IEntity* pOtherEntity = pOtherVertex->m_Data;
      if (pOtherEntity && pOtherEntity != pEntity)
        ForgetController(BlockOf(pOtherEntity), static_cast<IController*>(pEntity));
    }
  }
  pEntity->Release();
  pVertex->m_Data = nullptr;
  pComplex->RemoveVertex(pVertex);
  // "__global__" belongs to the run that made it, not to the list.
  const bool bGlobal = pComplex == m_pRunComplex;
  RenameComplex(pComplex, kUnused);
  pComplex->UpdateEvaluationOrder();
  // A complex left with nothing, which no timeline entry runs, goes with its last entity: an
  // editor deleting and creating entities for hours must not pile up empty complexes.
  if (!bGlobal && pComplex->GetVertices().empty() && !IsOnATimeLine(pComplex)) {
    for (unsigned int i = 0; i < m_CComplexes.Size(); ++i)
      if (m_CComplexes[i] == pComplex) {
        RemoveComplexAt(i);
        delete pComplex;
        break;
      }
  }
}

bool CZirbel::IsOnATimeLine(CMVComplex* pComplex) {
  for (Morvek::DemoSys::CMVTimeLine* pTimeLine : m_CTimeLines) {
    if (!pTimeLine) continue;
    for (unsigned int uSlot = 0; uSlot < pTimeLine->GetSlotCount(); ++uSlot) {
      Morvek::DemoSys::CMVTimeLine::Slot* pSlot = pTimeLine->GetSlot(uSlot);
      for (unsigned int i = 0; i < pSlot->GetEntryCount(); ++i)
        if (pSlot->GetEntry(i)->m_pComplex == pComplex) return true;
    }
  }
  return false;
}

unsigned int CZirbel::RemoveTimeLineEntriesOf(CMVComplex* pComplex) {
  unsigned int uRemoved = 0;
  for (Morvek::DemoSys::CMVTimeLine* pTimeLine : m_CTimeLines) {
    if (!pTimeLine) continue;
    for (unsigned int uSlot = 0; uSlot < pTimeLine->GetSlotCount(); ++uSlot) {
      Morvek::DemoSys::CMVTimeLine::Slot* pSlot = pTimeLine->GetSlot(uSlot);
      for (unsigned int i = pSlot->GetEntryCount(); i-- > 0;) {
        if (pSlot->GetEntry(i)->m_pComplex != pComplex) continue;
        pTimeLine->RemoveEntry(uSlot, i);
        ++uRemoved;
      }
    }
  }
  return uRemoved;
}

void CZirbel::OnRenameComplex(CMVMessage&) {
  if (!HasArguments(2, "Error renaming complex: not enough arguments")) return;
  const CMVString CEntity = TakeArgument();
  const CMVString CNewName = TakeArgument();
  if (CMVComplex* pComplex = ComplexHoldingEntity(CEntity)) {
    RenameComplex(pComplex, CNewName);
    return;
  }
  ReportError(MVFormat("FAILED. Couldn't find complex holding entity '%s'", CEntity.c_str()),
              FollowsFromFailedCreation(CEntity));
}

void CZirbel::OnRenameEntity(CMVMessage&) {
  if (!HasArguments(3, "Error renaming entity: Too few arguments!")) return;
  const CMVString CEntity = TakeArgument();
  const CMVString CComplexName = TakeArgument();
  const CMVString CNewName = TakeArgument();
  CMVComplex* pComplex = GetComplexByName(CComplexName);
  CMVComplex::CVertex* pVertex = pComplex ? pComplex->GetVertexByName(CEntity) : nullptr;
  if (!pVertex) {
    ReportError(MVFormat("Error reniming entity '%s': couldn't find entity.", CEntity.c_str()),
                FollowsFromFailedCreation(CEntity));
    return;
  }
  pComplex->RenameEntity(pVertex, CNewName);
}

CMVComplex* CZirbel::ComplexHoldingEntity(const CMVString& CName) {
  // Every listed complex joined: a complex listed or unlisted behind the list's functions
  // (Run's "__global__") is joined or let go first.
  if (!ComplexIndexInStep() || m_CEntityIndex.Complexes().size() != m_CComplexes.Size()) RebuildComplexIndex(false);
  const std::vector<CMVComplex*> CHolders = m_CEntityIndex.Holders(CName);
  if (CHolders.size() == 1) return CHolders[0];
  // Several (equal names in two complexes): the first listed, as a walk would find it. None:
  // the walk itself, which also finds an entity renamed behind the index.
  for (CMVComplex* pComplex : m_CComplexes) {
    if (!pComplex) continue;
    if (CHolders.empty() ? pComplex->GetVertexByName(CName) != nullptr
                         : std::find(CHolders.begin(), CHolders.end(), pComplex) != CHolders.end())
      return pComplex;
  }
  return nullptr;
}

void CZirbel::OnDrawFrame(CMVMessage&) {
  bool bModifiersOnly = false;
  Morvek::Data::MVFromString(bModifiersOnly, m_CArguments.Top().c_str());
  m_CArguments.Pop();
  if (m_bScriptRunning) return;
  // The interpreter already holds the section around the message; a second entry on the
  // same thread succeeds.
  CEditorLock CLock(m_bEditorMode);
  vantor::Engine* pEngine = m_CEngine.Get();
  if (pEngine) pEngine->m_bShowFrameRate = false;
  vantor::Core::GetInstance()->MVBeginRender(true);
  if (m_pCurrentTimeLine) m_pCurrentTimeLine->Update(bModifiersOnly);
  // Without an engine (nothing started yet) the frame still ends and is presented.
  if (pEngine)
    pEngine->EndFrame();
  else
    vantor::Core::GetInstance()->MVEndRender(true);
}
