// A failing entity in a frame while an editor drives the player (FrameFaults.h).
#include "player/FrameFaults.h"

#include <cstring>

#include "demosys/MVEntity.h"
#include "framework/common/MVException.h"
#include "framework/common/MVLog.h"

using Morvek::Data::CMVString;
using Morvek::Data::Exceptions::CMVException;
using Morvek::DemoSys::CMVComplex;
using Morvek::DemoSys::IEntity;

CFrameFaults::CFrameFaults() : m_uCount(0) {}

CFrameFaults::~CFrameFaults() { Unregister(); }

void CFrameFaults::Register() { CMVComplex::SetEntityRunner(this); }

// Clears the runner only while it is still this object, so that a runner set later in its place
// stays. The destructor comes through here, so that no frame calls a destroyed runner.
void CFrameFaults::Unregister() {
  if (CMVComplex::GetEntityRunner() == this) CMVComplex::SetEntityRunner(nullptr);
}

// The caller holds m_CLock. The pointer leads into m_CFaults, so it is good only until an element
// is added or erased.
CFrameFaults::_sFault* CFrameFaults::Find(IEntity* pEntity) {
  for (_sFault& CFault : m_CFaults)
    if (CFault.m_pEntity == pEntity) return &CFault;
  return nullptr;
}

void CFrameFaults::Run(IEntity* pEntity, const int* piTimeMs) {
  // The count is read without the lock, so an entity in a frame without faults costs no locking.
  if (!IsEmpty()) {
    std::lock_guard<std::mutex> CGuard(m_CLock);
    _sFault* pFault = Find(pEntity);
    if (pFault && pFault->m_bLeftOut) {
      // Missing from this frame as much as from the one it failed in: a "df" that drew it
      // answers with the fault again.
      pFault->m_uRecord = ++m_uRecords;
      return;
    }
  }
  try {
    // No lock is held here: Record takes m_CLock itself, and one thread cannot take a std::mutex
    // twice. An exception that is not a CMVException passes through to the caller.
    pEntity->Execute(piTimeMs);
  } catch (const CMVException& e) {
    Record(pEntity, e.What());
    return;
  }
  // A clean run drops the fault, so the same failure later counts as new: logged and reported
  // again.
  if (IsEmpty()) return;
  std::lock_guard<std::mutex> CGuard(m_CLock);
  for (auto it = m_CFaults.begin(); it != m_CFaults.end(); ++it) {
    if (it->m_pEntity != pEntity) continue;
    m_CFaults.erase(it);
    m_uCount = static_cast<unsigned int>(m_CFaults.size());
    break;
  }
}

void CFrameFaults::Record(IEntity* pEntity, const char* pszFailure) {
  std::lock_guard<std::mutex> CGuard(m_CLock);
  _sFault* pFault = Find(pEntity);
  if (pFault) {
    pFault->m_bLeftOut = true;
    // The same failure again (a command touched it without mending it): logged and told to
    // the commands already, but a "df" whose frame it failed in answers with it all the same.
    pFault->m_uRecord = ++m_uRecords;
    if (std::strcmp(pFault->m_CFailure.c_str(), pszFailure) == 0) return;
  } else {
    m_CFaults.push_back(_sFault{pEntity, CMVString(), CMVString(), true, false, 0});
    pFault = &m_CFaults.back();
    m_uCount = static_cast<unsigned int>(m_CFaults.size());
  }
  pFault->m_CFailure = pszFailure;
  pFault->m_bReported = false;
  // Only a new fault still has 0 here. With m_uRecords at 4 it gets 5; a known fault took its
  // number above and keeps it.
  if (pFault->m_uRecord == 0) pFault->m_uRecord = ++m_uRecords;
  const CMVString* pType = pEntity->GetTypeName();
  pFault->m_CReport = Morvek::Data::MVFormat("%s '%s' is left out of the frames: %s", pType ? pType->c_str() : "",
                                             pEntity->GetName()->c_str(), pszFailure);
  Morvek::IO::MVLogLine(Morvek::IO::MV_LOG_ERROR, pFault->m_CReport);
}

// Goes runs under m_CLock, so it must not call back into this object.
void CFrameFaults::LetGoOfEntities(const std::function<bool(const IEntity*)>& Goes) {
  if (IsEmpty()) return;
  std::lock_guard<std::mutex> CGuard(m_CLock);
  for (auto it = m_CFaults.begin(); it != m_CFaults.end();) it = Goes(it->m_pEntity) ? m_CFaults.erase(it) : it + 1;
  m_uCount = static_cast<unsigned int>(m_CFaults.size());
}

CMVString CFrameFaults::Touch(const std::vector<CMVString>& CNames, IEntity* pSelected) {
  CMVString CReport;
  if (IsEmpty()) return CReport;
  std::lock_guard<std::mutex> CGuard(m_CLock);
  for (_sFault& CFault : m_CFaults) {
    bool bTouched = CFault.m_pEntity == pSelected;
    for (size_t i = 0; !bTouched && i < CNames.size(); ++i) bTouched = *CFault.m_pEntity->GetName() == CNames[i];
    if (!bTouched) continue;
    CFault.m_bLeftOut = false;
    // One call hands out one report. A second touched fault may run again too, but stays
    // unreported for a later command.
    if (!CFault.m_bReported && CReport.IsEmpty()) {
      CFault.m_bReported = true;
      CReport = CFault.m_CReport;
    }
  }
  return CReport;
}

unsigned int CFrameFaults::RecordCount() {
  std::lock_guard<std::mutex> CGuard(m_CLock);
  return m_uRecords;
}

// Meant for a RecordCount read before the frame: with uSince 7, faults stamped 8 and 9 are told,
// one still at 7 is not. A fault dropped by a clean run adds nothing.
CMVString CFrameFaults::TakeReportsSince(unsigned int uSince) {
  CMVString CReports;
  if (IsEmpty()) return CReports;
  std::lock_guard<std::mutex> CGuard(m_CLock);
  for (_sFault& CFault : m_CFaults) {
    if (CFault.m_uRecord <= uSince) continue;
    CFault.m_bReported = true;
    if (!CReports.IsEmpty()) CReports += "; ";
    CReports += CFault.m_CReport;
  }
  return CReports;
}
