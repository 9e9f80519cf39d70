// Plug-in loading and plug-in reports.
#include "player/Zirbel.h"

#include "framework/common/MVException.h"

using Morvek::Data::CMVMessage;
using Morvek::Data::CMVString;

namespace {
[[noreturn]] void NotImplemented() { throw Morvek::Data::Exceptions::CMVException("Not implemented"); }
}  // namespace

void CZirbel::OnLoadPlugins(CMVMessage&) { NotImplemented(); }
void CZirbel::OnInitEngine(CMVMessage&) { NotImplemented(); }
void CZirbel::OnGetPlugins(CMVMessage&) { NotImplemented(); }

void CZirbel::LoadPlugins() { NotImplemented(); }
void CZirbel::DescribePlugin(Morvek::IO::IMVOStream<char>*, _sPluginInfo&, bool) { NotImplemented(); }
void CZirbel::DescribeParams(Morvek::DemoSys::CMVParamBlock*, CMVString&) { NotImplemented(); }
