// System information (namespace Morvek::Common): the processor record (cpuid, time-stamp
// frequency), the Windows version text, physical memory, the system report the player writes
// to the debug log, the text of the last system error, and the splitting of the command line.
// Records: MVGetCPUInfo and MVGetSystemInfo fill one static record each on their first call
//   and return it from then on (never refreshed). MVStartCPUInfo fills the processor record
//   on a thread of its own, so that its 1/32 s measurement runs beside the caller's work;
//   MVGetCPUInfo then waits for it. MVQueryCPUInfo / MVQuerySystemInfo fill a caller's record
//   afresh (the same steps), for callers that must not use the cache.
// Failures: cpuid that faults leaves the flags 0, the vendor "Generic_x86" and the frequency
//   0; MVMeasureCPUFrequency returns -1 without a performance counter and gives up waiting
//   after 500,000 reads of a counter that reads 0 or does not move; MVGetMemoryStatus throws
//   CMVException with the system's text when GlobalMemoryStatusEx fails; MVGetLastErrorString
//   gives "FATAL: MVGetLastErrorString() itself failed!" when the system has no text.
// Threads: MVStartCPUInfo and MVGetCPUInfo may be called from any thread; fill the system
//   record on one thread (start-up). MVGetLastErrorString returns a
//   per-thread buffer, valid until that thread's next call; copy it at once.
#pragma once

#include <cstdint>

#include <windows.h>

#include "framework/common/MVArray.h"
#include "framework/common/MVSmartPtr.h"
#include "framework/common/MVString.h"

namespace Morvek {
namespace IO {
template <class T>
class IMVOStream;
}  // namespace IO

namespace Common {

struct _sCPUInfo {
  __int64 m_iFrequency;  // time-stamp ticks per second; 0 without a time-stamp counter
  char m_szVendor[16];   // the 12 characters of cpuid leaf 0, or "Generic_x86"
  unsigned char m_bHas3DNow;
  unsigned char m_bHasCMOV;
  unsigned char m_bHasMMX;
  unsigned char m_bHasRDTSC;
  unsigned char m_bHasSSE;
  unsigned char m_bHasSSE2;
  unsigned char m_bHasHyperThreading;
  unsigned char m_byLogicalProcessors;
};

struct _sSystemInfo {
  uint32_t m_uAvailableMB;
  uint32_t m_uTotalMB;
  _sCPUInfo m_CPU;
  Data::CMVString m_CWindowsVersion;
};

// Runs cpuid for the leaf; false when the processor faults on the instruction (the out
// values are then meaningless).
bool MVCPUID(uint32_t uLeaf, uint32_t* pEAX, uint32_t* pEBX, uint32_t* pECX, uint32_t* pEDX);
const _sCPUInfo* MVGetCPUInfo();
void MVStartCPUInfo();
void MVQueryCPUInfo(_sCPUInfo* pInfo);
Data::CMVString MVGetCPUVendor();
// Time-stamp ticks per second, measured over a thirty-second of a second of the performance
// counter (a busy wait).
__int64 MVMeasureCPUFrequency();
Data::CMVString MVGetWindowsVersion();
MEMORYSTATUSEX& MVGetMemoryStatus(MEMORYSTATUSEX& CStatus);
const _sSystemInfo* MVGetSystemInfo();
void MVQuerySystemInfo(_sSystemInfo* pInfo);
// The system report from MVGetSystemInfo, or from the given record.
void MVWriteSystemInfo(IO::IMVOStream<char>& CStream);
void MVWriteSystemInfo(IO::IMVOStream<char>& CStream, const _sSystemInfo& CInfo);
const char* MVGetLastErrorString();
// Element 0 is the program's file name without its directories; then the words of the text,
// split at blanks (' ' only; quotes and tabs are ordinary characters). When the module's name
// cannot be obtained, element 0 is empty.
Data::CMVArray<CMVSmartPtr<Data::CMVString>> MVSplitCommandLine(const char* pszText);

}  // namespace Common
}  // namespace Morvek
