/*
 * Computes interval lengths and ends, publishes the tick frequency behind a process-wide atomic
 * flag, and measures a frame rate. Tick counts frames and stores a new rate once a period has
 * passed; GetFpsText only formats the stored rate.
 */
#include "framework/time/MVTimer.h"

#include <mmsystem.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>

#include "framework/common/MVString.h"
#include "framework/common/MVSystemInfo.h"

namespace Morvek {
namespace Time {

namespace {
std::atomic<bool> g_bCalibrated{false};
}  // namespace

void MVThrowNegativeIntervalLength() {
  throw Data::Exceptions::CMVException("Interval's length has been set negative!");
}

int MVIntervalLength(int iStart, int iEnd) {
  // Widening one operand makes the subtraction 64-bit: -2000000000 to 2000000000 gives 4000000000,
  // which is refused below.
  const long long llLength = static_cast<long long>(iEnd) - iStart;
  if (llLength < INT_MIN || llLength > INT_MAX)
    throw Data::Exceptions::CMVException(Data::MVFormat("Interval from %d to %d is too long!", iStart, iEnd));
  return static_cast<int>(llLength);
}

int MVIntervalEnd(int iStart, int iLength) {
  const long long llEnd = static_cast<long long>(iStart) + iLength;
  if (llEnd < INT_MIN || llEnd > INT_MAX)
    throw Data::Exceptions::CMVException(
        Data::MVFormat("Interval's length %d does not fit after start %d!", iLength, iStart));
  return static_cast<int>(llEnd);
}

void MVCalibrateTimer() {
  Common::MVStartCPUInfo();
  // Set after MVStartCPUInfo, so a reader that sees true asks for the record only once its
  // measurement has been started.
  g_bCalibrated.store(true);
}

__int64 MVGetTickFrequency() { return g_bCalibrated.load() ? Common::MVGetCPUInfo()->m_iFrequency : 0; }

CMVTimer::CMVTimer() : m_fFps(0.0f), m_uStartTime(0), m_uLastTick(0), m_fInterval(200.0f), m_iFrameCount(0) {
  std::memset(m_szText, 0, sizeof(m_szText));
  timeBeginPeriod(1);
  m_uStartTime = timeGetTime();
  m_uLastTick = m_uStartTime;
}

CMVTimer::~CMVTimer() {}

void CMVTimer::Tick() {
  const unsigned int uNow = timeGetTime();
  ++m_iFrameCount;
  m_uLastTick = uNow;
  // The unsigned difference stays right across the 49-day wrap of timeGetTime.
  const float fElapsed = static_cast<float>(uNow - m_uStartTime);
  // Exactly 200 ms still keeps counting. With ticks every 16 ms, the 13th arrives at 208 ms and
  // gives 1000 / 208 * 13 = 62.5; the next period starts at this tick.
  if (fElapsed > m_fInterval) {
    m_fFps = 1000.0f / fElapsed * static_cast<float>(m_iFrameCount);
    m_uStartTime = uNow;
    m_iFrameCount = 0;
  }
}

const char* CMVTimer::GetFpsText() {
  std::memset(m_szText, 0, sizeof(m_szText));
  std::snprintf(m_szText, sizeof(m_szText), "%s %1.3f", "Fps: ", static_cast<double>(m_fFps));
  return m_szText;
}

}  // namespace Time
}  // namespace Morvek
