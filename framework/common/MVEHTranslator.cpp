#include "framework/common/MVEHTranslator.h"

#include <eh.h>
#include <windows.h>

#include "framework/common/MVException.h"

namespace Morvek {
namespace Common {
template class CMVSingleton<Data::Exceptions::CMVEHTranslator>;
}  // namespace Common

namespace Data {
namespace Exceptions {

CMVEHTranslator::CMVEHTranslator() {}
CMVEHTranslator::~CMVEHTranslator() {}

void CMVEHTranslator::Install() { _set_se_translator(&CMVEHTranslator::Translate); }

namespace {
// Set while Translate stops in the debugger: a debugger that passes the breakpoint on to the
// thread brings it back here, and that breakpoint is then translated instead of stopping again.
thread_local bool t_bStopping = false;

struct CStopping {
  CStopping() { t_bStopping = true; }
  ~CStopping() { t_bStopping = false; }
};
}  // namespace

void CMVEHTranslator::Translate(unsigned int, _EXCEPTION_POINTERS* pExceptionPointers) {
  // Under a debugger, stop with the faulting thread's frames still in place.
  if (!t_bStopping && IsDebuggerPresent()) {
    CStopping CGuard;
    DebugBreak();
  }
  throw CMVStructuredException(pExceptionPointers);
}

}  // namespace Exceptions
}  // namespace Data
}  // namespace Morvek
