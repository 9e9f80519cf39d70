#include "demosys/MVAnimatable.h"

namespace Morvek {
namespace DemoSys {

CMVAnimatable::~CMVAnimatable() {}

}  // namespace DemoSys
}  // namespace Morvek
