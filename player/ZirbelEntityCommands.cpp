// Entity, connection and parameter commands.
#include "player/Zirbel.h"

#include "framework/common/MVException.h"

using Morvek::Data::CMVMessage;
using Morvek::Data::CMVString;

namespace {
[[noreturn]] void NotImplemented() { throw Morvek::Data::Exceptions::CMVException("Not implemented"); }
}  // namespace

void CZirbel::OnCreateModifier(CMVMessage&) { NotImplemented(); }
void CZirbel::OnConnectModifiers(CMVMessage&) { NotImplemented(); }
void CZirbel::OnGetSlots(CMVMessage&) { NotImplemented(); }
void CZirbel::OnGetOutputSlotInfo(CMVMessage&) { NotImplemented(); }
void CZirbel::OnDrawFrame(CMVMessage&) { NotImplemented(); }
void CZirbel::OnCreateController(CMVMessage&) { NotImplemented(); }
void CZirbel::OnAttachController(CMVMessage&) { NotImplemented(); }
void CZirbel::OnSelectEntity(CMVMessage&) { NotImplemented(); }
void CZirbel::OnGetParam(CMVMessage&) { NotImplemented(); }
void CZirbel::OnSetParam(CMVMessage&) { NotImplemented(); }
void CZirbel::OnDeleteConnection(CMVMessage&) { NotImplemented(); }
void CZirbel::OnRenameComplex(CMVMessage&) { NotImplemented(); }
void CZirbel::OnRenameEntity(CMVMessage&) { NotImplemented(); }
void CZirbel::OnGetValueSet(CMVMessage&) { NotImplemented(); }
void CZirbel::OnDeleteEntity(CMVMessage&) { NotImplemented(); }

CMVString CZirbel::GetUnusedComplexName() { NotImplemented(); }
Morvek::DemoSys::CMVComplex* CZirbel::GetComplexByName(const CMVString&) { NotImplemented(); }
Morvek::DemoSys::IEntity* CZirbel::CreateEntity(const CMVString&, const CMVString&, bool) { NotImplemented(); }
Morvek::DemoSys::CMVKeyFrameable* CZirbel::GetKeyFrameable(const CMVString&, const CMVString&, CMVString&) {
  NotImplemented();
}
