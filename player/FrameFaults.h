// CFrameFaults: how frames meet a failing entity while an editor drives the player.
// Over the editor link a modifier without its input is the ordinary state between
// "createmodifier" and "conmods" (a wobbler or a blur then throws in every frame), so one
// entity's failure must not end the player. While registered (the complexes' entity runner),
// an entity whose Execute throws CMVException is left out of the frames that follow and the
// rest of the frame goes on; the failure is written to the error log once, and Touch hands
// its report to the next command that names the entity (or acts on it as the selected
// entity). That command also lets the entity run again, so that a command that mends it (a
// connection, a parameter) is tried in the next frame; failing again with the same text, it is
// left out again without a new log line or report to a command. An entity that runs cleanly is
// forgotten. A command that draws a frame ("df") answers with every fault of that frame,
// told before or not: each entity that failed in it or was left out of it.
// A script plays without it: there a failure in a frame still ends the player.
// Entities are only compared by address here; the graph's rule for what goes tells it (as a
// listener, LetGoOfEntities) before an entity goes, so a freed address taken by a new entity
// never finds an old fault.
// Threads: Run on whichever thread draws a frame, the rest on the listener; one lock inside.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "demosys/MVComplex.h"
#include "framework/common/MVArray.h"
#include "framework/common/MVString.h"

class CFrameFaults : public Morvek::DemoSys::IEntityRunner, public Morvek::DemoSys::IDataHolder {
 public:
  CFrameFaults();
  ~CFrameFaults() override;
  CFrameFaults(const CFrameFaults&) = delete;
  CFrameFaults& operator=(const CFrameFaults&) = delete;

  // Becomes (or stops being) the complexes' entity runner.
  void Register();
  void Unregister();

  void Run(Morvek::DemoSys::IEntity* pEntity, const int* piTimeMs) override;

  bool IsEmpty() const { return m_uCount.load() == 0; }
  // Drops the faults of the entities that go.
  void LetGoOfEntities(const std::function<bool(const Morvek::DemoSys::IEntity*)>& Goes) override;
  // The report of the first fault not yet reported whose entity is named by one of the texts
  // (ignoring case) or is pSelected ("" when there is none); every fault it finds may run again.
  Morvek::Data::CMVString Touch(const std::vector<Morvek::Data::CMVString>& CNames,
                                Morvek::DemoSys::IEntity* pSelected);
  // How many times so far an entity has failed or been left out of a frame.
  unsigned int RecordCount();
  // The reports of the faults recorded after the first uSince (those that failed or were left
  // out since), joined by "; " ("" when there is none), now reported: a command that draws a
  // frame answers with what failed in it or is missing from it.
  Morvek::Data::CMVString TakeReportsSince(unsigned int uSince);

 private:
  struct _sFault {
    Morvek::DemoSys::IEntity* m_pEntity;
    Morvek::Data::CMVString m_CFailure;  // the exception's text
    Morvek::Data::CMVString m_CReport;   // the entity and its failure
    bool m_bLeftOut;
    bool m_bReported;
    unsigned int m_uRecord;  // the record count when it last failed or was left out
  };

  _sFault* Find(Morvek::DemoSys::IEntity* pEntity);
  void Record(Morvek::DemoSys::IEntity* pEntity, const char* pszFailure);

  std::mutex m_CLock;
  std::vector<_sFault> m_CFaults;
  std::atomic<unsigned int> m_uCount;
  unsigned int m_uRecords = 0;
};
