#include "framework/time/MVTimer.h"

#include "framework/common/MVSystemInfo.h"

namespace Morvek {
namespace Time {

namespace {
__int64 g_iTickFrequency = 0;
}  // namespace

void MVThrowNegativeIntervalLength() {
  throw Data::Exceptions::CMVException("Interval's length has been set negative!");
}

void MVCalibrateTimer() { g_iTickFrequency = Common::MVGetCPUInfo()->m_iFrequency; }

__int64 MVGetTickFrequency() { return g_iTickFrequency; }

}  // namespace Time
}  // namespace Morvek
