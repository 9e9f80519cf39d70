#include "framework/Data/MVAny.h"

namespace Morvek {
namespace Data {

CMVBad_Any_Cast::~CMVBad_Any_Cast() {}

const char* CMVBad_Any_Cast::GetText() const {
  return "Morvek::Data::CMVBad_Any_Cast: failed conversion using Morvek::Data::any_cast";
}

}  // namespace Data
}  // namespace Morvek
