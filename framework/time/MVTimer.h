// Time values of the framework (namespace Morvek::Time): the interval CMVGenInterval<T>
// (start, end, length; the timeline uses milliseconds) and the program-wide tick frequency
// of the processor's time-stamp counter, measured once by MVCalibrateTimer; and the frame
// timer CMVTimer, which counts ticks over measuring periods of 200 ms of timeGetTime and
// gives the rate as the text "Fps:  62.500".
// Refuses: SetLength of zero or less throws CMVException "Interval's length has been set
//   negative!" and leaves the interval as it was. An int interval whose length (end - start)
//   or end (start + length) does not fit in an int throws "Interval from <start> to <end> is
//   too long!" (or "Interval's length <length> does not fit after start <start>!") instead of
//   wrapping: the times come from scripts and the editor.
// Threads: an interval or a timer is used by one thread at a time; the frequency is set once
//   at start (a static initialiser) and only read afterwards.
#pragma once

#include "framework/Data/MVTypeNames.h"
#include "framework/common/MVException.h"

namespace Morvek {
namespace Time {

[[noreturn]] void MVThrowNegativeIntervalLength();

// end - start and start + length of an interval. For ints both are computed wide and a
// result outside the int range throws (see above); other types use their own arithmetic.
int MVIntervalLength(int iStart, int iEnd);
int MVIntervalEnd(int iStart, int iLength);
template <class T>
T MVIntervalLength(const T& start, const T& end) {
  return end - start;
}
template <class T>
T MVIntervalEnd(const T& start, const T& length) {
  return start + length;
}

template <class T>
class CMVGenInterval {
 public:
  CMVGenInterval() : m_Start(), m_End(), m_Length() {}
  // The interval from start to end; its length is end - start.
  CMVGenInterval(const T& start, const T& end) : m_Start(start), m_End(end), m_Length(MVIntervalLength(start, end)) {}
  virtual ~CMVGenInterval() {}

  // Sets the length and end := start + length; a length of zero or less throws.
  T SetLength(const T& length) {
    if (!(length > T())) MVThrowNegativeIntervalLength();
    const T end = MVIntervalEnd(m_Start, length);
    m_Length = length;
    m_End = end;
    return m_Length;
  }
  void SetStart(const T& start) { m_Start = start; }
  void SetEnd(const T& end) { m_End = end; }

  const T& GetStart() const { return m_Start; }
  const T& GetEnd() const { return m_End; }
  const T& GetLength() const { return m_Length; }

  // Equal only when start, end and length are all equal.
  bool operator!=(const CMVGenInterval& other) const {
    return !(m_Start == other.m_Start && m_End == other.m_End && m_Length == other.m_Length);
  }
  bool operator==(const CMVGenInterval& other) const { return !(*this != other); }

  T m_Start;
  T m_End;
  T m_Length;
};

// Frames per second over measuring periods: the first rate appears with the first tick more
// than 200 ms after the start; until then the rate is 0.
class CMVTimer {
 public:
  // Asks for millisecond timer resolution for the whole process (never given back).
  CMVTimer();
  virtual ~CMVTimer();

  void Tick();
  // "Fps: " and the rate with three decimals, separated by one blank; the text lives in the
  // timer until the next call.
  const char* GetFpsText();
  float GetFps() const { return m_fFps; }

  float m_fFps;
  unsigned int m_uStartTime;
  unsigned int m_uLastTick;
  float m_fInterval;
  int m_iFrameCount;
  char m_szText[512];
};

// Starts measuring the time-stamp frequency (the processor record's fill, a thirty-second of
// a second of busy waiting, on a thread of its own: MVStartCPUInfo) and keeps it as the tick
// frequency.
void MVCalibrateTimer();
// Ticks per second as calibrated (waiting for the measurement if it still runs); 0 before
// MVCalibrateTimer (or without a time-stamp counter), -1 without a performance counter.
__int64 MVGetTickFrequency();

}  // namespace Time
}  // namespace Morvek
