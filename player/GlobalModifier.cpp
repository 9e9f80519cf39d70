/*
 * Turns two script parameters into settings of the player and the stream dispatcher. Both
 * constructors put the fields into the parameter block with a callback each; the callback reads
 * the new value back from its field and passes it on. Drawing a frame does no work here.
 */
#include "player/GlobalModifier.h"

#include "framework/common/MVMethodPtr.h"
#include "framework/io/MVStreamDispatcher.h"
#include "player/Zirbel.h"

using Morvek::Common::CMVMethodPtr;
using Morvek::DemoSys::CMVParam;

CGlobalModifier::CGlobalModifier()
    : Morvek::DemoSys::CMVModifier<CGlobalModifier>(nullptr), m_CCurrentTimeLine(0), m_pPlayer(nullptr), m_CDumpFiles(false) {
  BuildParams();
}

CGlobalModifier::CGlobalModifier(Morvek::DemoSys::IEntityFactory* pFactory)
    : Morvek::DemoSys::CMVModifier<CGlobalModifier>(pFactory), m_CCurrentTimeLine(0), m_pPlayer(nullptr), m_CDumpFiles(true) {
  BuildParams();
}

CGlobalModifier::~CGlobalModifier() {}

// The parameters are given addresses of this object's fields and callbacks bound to this, so the
// object must stay where it was built.
void CGlobalModifier::BuildParams() {
  m_CParamBlock.Append(new CMVParam(&m_CCurrentTimeLine, "curtl",
                                    new CMVMethodPtr<CGlobalModifier>(this, &CGlobalModifier::OnCurrentTimeLineChanged)));
  m_CParamBlock.Append(new CMVParam(&m_CDumpFiles, "dumpfiles",
                                    new CMVMethodPtr<CGlobalModifier>(this, &CGlobalModifier::OnDumpFilesChanged)));
}

bool CGlobalModifier::Execute(const int*) { return true; }

const Morvek::Data::CMVString* CGlobalModifier::GetTypeName() {
  static const Morvek::Data::CMVString s_CTypeName("$GLOBAL");
  return &s_CTypeName;
}

void CGlobalModifier::OnCurrentTimeLineChanged() {
  if (!m_pPlayer) return;
  m_pPlayer->SelectTimeLine(m_CCurrentTimeLine.GetValue());
}

void CGlobalModifier::OnDumpFilesChanged() {
  // The dispatcher is one shared instance, so every entity of this type switches the same file
  // list.
  Morvek::DemoSys::CMVStreamDispatcher::GetInstance().SetDumpFiles(m_CDumpFiles.GetValue());
  if (m_pPlayer) m_pPlayer->SetEditorMode(m_CDumpFiles.GetValue());
}
