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

void CMVEHTranslator::Translate(unsigned int, _EXCEPTION_POINTERS* pExceptionPointers) {
  throw CMVStructuredException(pExceptionPointers);
}

}  // namespace Exceptions
}  // namespace Data
}  // namespace Morvek
