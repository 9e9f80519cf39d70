// CMVEHTranslator (namespace Morvek::Data::Exceptions): the structured-exception translator
// singleton. Install registers Translate for the calling thread (registration is per thread
// and lasts until the thread ends); faults of that thread (access violations, integer
// division by zero, illegal instructions, ...) then arrive as CMVStructuredException, thrown
// by value from the faulting instruction, and handlers of const CMVException& catch them.
// Threads that never call Install keep the system's default action (the process ends).
// Translate never returns. When a debugger traces the process it first executes a breakpoint,
// so that the debugger stops at the fault, and throws once the debugger lets the thread go on;
// a debugger that passes that breakpoint to the thread gets it translated in place of the fault.
// No state but a per-thread flag while stopped; GetInstance's first call should not race
// another first call.
#pragma once

#include "framework/common/MVSingleton.h"

struct _EXCEPTION_POINTERS;

namespace Morvek {
namespace Data {
namespace Exceptions {

class CMVEHTranslator : public Common::CMVSingleton<CMVEHTranslator> {
 public:
  ~CMVEHTranslator() override;

  void Install();
  [[noreturn]] static void Translate(unsigned int uCode, _EXCEPTION_POINTERS* pExceptionPointers);

 private:
  friend class Common::CMVSingleton<CMVEHTranslator>;
  CMVEHTranslator();
};

}  // namespace Exceptions
}  // namespace Data

namespace Common {
extern template class CMVSingleton<Data::Exceptions::CMVEHTranslator>;
}  // namespace Common
}  // namespace Morvek
