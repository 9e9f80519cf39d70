/*
 * Collects what the program reports about its machine: processor features and speed, the Windows
 * version and the memory size. Processor facts come from MVCPUID, and MVQueryCPUInfo gathers them
 * into one record. MVStartCPUInfo can begin that work on another thread; MVGetCPUInfo waits for it
 * or does it itself, then hands out the same record from then on. MVGetSystemInfo adds version and
 * memory to that record, and MVWriteSystemInfo prints the result. The error-text and command-line
 * helpers stand apart from this chain.
 */
#include "framework/common/MVSystemInfo.h"

#include <eh.h>
#include <intrin.h>
#include <winreg.h>

#include <cmath>
#include <cstring>
#include <future>
#include <mutex>
#include <system_error>

#include "framework/common/MVException.h"
#include "framework/io/MVOStream.h"

namespace Morvek {
namespace Common {

using Data::CMVString;
using Data::MVFormat;
using Data::MVCompareNoCase;
using Data::Exceptions::CMVException;

namespace {

// Thrown by the local translator of MVCPUID and caught right there.
struct CCpuidFault {};

void CpuidTranslator(unsigned int, _EXCEPTION_POINTERS*) { throw CCpuidFault(); }

bool Bit(uint32_t uValue, int iBit) { return ((uValue >> iBit) & 1u) != 0; }

// One leaf-1 question: the EDX bit, 0 when cpuid faults.
unsigned char Leaf1EdxBit(int iBit) {
  uint32_t a, b, c, d;
  return MVCPUID(1, &a, &b, &c, &d) && Bit(d, iBit) ? 1 : 0;
}

unsigned char HasHyperThreading() {
  uint32_t a0, b0, c0, d0, a1, b1, c1, d1;
  if (!MVCPUID(0, &a0, &b0, &c0, &d0) || !MVCPUID(1, &a1, &b1, &c1, &d1)) return 0;
  // Bits 8 to 11 of EAX hold the family. An EAX of 0xF29 gives 0xF and passes; 0x6D8 gives 6 with
  // no extended family, so the answer is 0 before the vendor or the feature bit is looked at.
  const bool bFamilyF = ((a1 >> 8) & 0xF) == 0xF;
  const bool bExtendedFamily = ((a1 >> 20) & 0xF) != 0;
  if (!bFamilyF && !bExtendedFamily) return 0;
  // "Genu" "ineI" "ntel" in EBX, EDX, ECX.
  if (b0 != 0x756E6547u || d0 != 0x49656E69u || c0 != 0x6C65746Eu) return 0;
  return Bit(d1, 28) ? 1 : 0;
}

// The buffer must hold at least 13 bytes: twelve vendor characters and the NUL.
void VendorInto(char* pszVendor) {
  uint32_t a, b, c, d;
  if (!MVCPUID(0, &a, &b, &c, &d)) {
    std::strcpy(pszVendor, "Generic_x86");
    return;
  }
  // The vendor text is spread over the registers in the order EBX, EDX, ECX, so copying them in
  // alphabetical order would scramble it.
  std::memcpy(pszVendor, &b, 4);
  std::memcpy(pszVendor + 4, &d, 4);
  std::memcpy(pszVendor + 8, &c, 4);
  pszVendor[12] = '\0';
}

// Windows NT family: name, edition and build line (see MVGetWindowsVersion).
void AppendNTVersion(CMVString& CText, const OSVERSIONINFOEXA& CVersion, bool bExtended) {
  const DWORD dwMajor = CVersion.dwMajorVersion, dwMinor = CVersion.dwMinorVersion;
  if (dwMajor == 5 && dwMinor == 2) {
    CText += "Microsoft Windows Server&nbsp;2003 family, ";  // "&nbsp;" is part of the text; keep.
  } else if (dwMajor == 5 && dwMinor == 1) {
    CText += "Microsoft Windows XP ";
  } else if (dwMajor == 5 && dwMinor == 0) {
    CText += "Microsoft Windows 2000 ";
  } else if (dwMajor <= 4) {
    CText += "Microsoft Windows NT ";
  }

  // The suite mask and product type are filled in only by the extended query; without it the
  // edition is read from the registry instead.
  if (bExtended) {
    const WORD wSuite = CVersion.wSuiteMask;
    if (CVersion.wProductType == VER_NT_WORKSTATION) {
      if (dwMajor == 4)
        CText += "Workstation 4.0 ";
      else if (wSuite & VER_SUITE_PERSONAL)
        CText += "Home Edition ";
      else
        CText += "Professional ";
    } else if (CVersion.wProductType == VER_NT_SERVER) {
      if (dwMajor == 5 && dwMinor == 2) {
        // The first match wins, so a mask with both the datacenter and the enterprise bit is
        // reported as Datacenter.
        if (wSuite & VER_SUITE_DATACENTER)
          CText += "Datacenter Edition ";
        else if (wSuite & VER_SUITE_ENTERPRISE)
          CText += "Enterprise Edition ";
        else if (wSuite == VER_SUITE_BLADE)
          CText += "Web Edition ";
        else
          CText += "Standard Edition ";
      } else if (dwMajor == 5 && dwMinor == 0) {
        if (wSuite & VER_SUITE_DATACENTER)
          CText += "Datacenter Server ";
        else if (wSuite & VER_SUITE_ENTERPRISE)
          CText += "Advanced Server ";
        else
          CText += "Server ";
      } else {
        if (wSuite & VER_SUITE_ENTERPRISE)
          CText += "Server 4.0, Enterprise Edition ";
        else
          CText += "Server 4.0 ";
      }
    }
  } else {
    HKEY hKey = nullptr;
    // When the key cannot be opened, or its value cannot be read below, the text ends after the
    // system name, without version or build.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\ProductOptions", 0, KEY_QUERY_VALUE,
                      &hKey) != ERROR_SUCCESS)
      return;
    // One byte more than the query may fill: registry strings need not be stored with a NUL, and
    // the last byte keeps the comparisons below inside the buffer.
    char szProductType[101] = {0};
    DWORD dwLength = 100;
    const LONG lResult =
        RegQueryValueExA(hKey, "ProductType", nullptr, nullptr, reinterpret_cast<LPBYTE>(szProductType), &dwLength);
    RegCloseKey(hKey);
    if (lResult != ERROR_SUCCESS) return;
    szProductType[100] = '\0';
    if (MVCompareNoCase(szProductType, "WINNT") == 0) CText += "Workstation ";
    if (MVCompareNoCase(szProductType, "LANMANNT") == 0) CText += "Server ";
    if (MVCompareNoCase(szProductType, "SERVERNT") == 0) CText += "Advanced Server ";
    // The edition words come before the number, so version 4.0 with "LANMANNT" reads "Microsoft
    // Windows NT Server 4.0 ". MVFormat returns a new string, so the old text may serve as its
    // argument.
    CText = MVFormat("%s%d.%d ", CText.c_str(), static_cast<int>(dwMajor), static_cast<int>(dwMinor));
  }

  const int iBuild = static_cast<int>(CVersion.dwBuildNumber & 0xFFFF);
  // Service Pack 6 and 6a report the same text in szCSDVersion; the presence of the hotfix key
  // tells them apart, and no value in it is read.
  if (dwMajor == 4 && MVCompareNoCase(CVersion.szCSDVersion, "Service Pack 6") == 0) {
    HKEY hKey = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Hotfix\\Q246009", 0,
                      KEY_QUERY_VALUE, &hKey) == ERROR_SUCCESS) {
      RegCloseKey(hKey);
      CText = MVFormat("%sService Pack 6a (Build %d)\n", CText.c_str(), iBuild);
      return;
    }
  }
  // The usual ending, for example "Microsoft Windows XP Professional Service Pack 2 (Build 2600)"
  // and a line break.
  CText = MVFormat("%s%s (Build %d)\n", CText.c_str(), CVersion.szCSDVersion, iBuild);
}

// The memory figures in MB, rounded up.
uint32_t MegabytesOf(unsigned long long uBytes) {
  // One byte over a megabyte counts as another: 1048576 bytes give 1, 1048577 give 2, and 0 stays
  // 0.
  return static_cast<uint32_t>(std::ceil(static_cast<double>(uBytes) / 1048576.0));
}

}  // namespace

// Each output pointer may be null. After a fault the outputs are all written as 0 and the result
// is false, so callers must test the result before they trust a zero.
bool MVCPUID(uint32_t uLeaf, uint32_t* pEAX, uint32_t* pEBX, uint32_t* pECX, uint32_t* pEDX) {
  int aiRegisters[4] = {0, 0, 0, 0};
  // The instruction faults on processors without it; a translator of our own turns the
  // fault into a C++ exception for the moment of the call, whatever the thread had.
  const _se_translator_function pfnPrevious = _set_se_translator(&CpuidTranslator);
  bool bOk = true;
  try {
    __cpuid(aiRegisters, static_cast<int>(uLeaf));
  } catch (const CCpuidFault&) {
    bOk = false;
  }
  // The translator belongs to the thread, so the previous one must be back in place on both paths
  // before the function returns.
  _set_se_translator(pfnPrevious);
  if (pEAX) *pEAX = static_cast<uint32_t>(aiRegisters[0]);
  if (pEBX) *pEBX = static_cast<uint32_t>(aiRegisters[1]);
  if (pECX) *pECX = static_cast<uint32_t>(aiRegisters[2]);
  if (pEDX) *pEDX = static_cast<uint32_t>(aiRegisters[3]);
  return bOk;
}

void MVQueryCPUInfo(_sCPUInfo* pInfo) {
  // Whatever cannot be determined below stays 0, including the frequency on a processor without
  // RDTSC.
  std::memset(pInfo, 0, sizeof(*pInfo));
  uint32_t a, b, c, d;
  // Leaf 0x80000000 returns the highest extended leaf in EAX. The 3DNow bit is in leaf 0x80000001,
  // which is asked for only when that maximum reaches it.
  if (MVCPUID(0x80000000u, &a, &b, &c, &d) && a > 0x80000000u) {
    uint32_t a2, b2, c2, d2;
    pInfo->m_bHas3DNow = MVCPUID(0x80000001u, &a2, &b2, &c2, &d2) && Bit(d2, 31) ? 1 : 0;
  }
  pInfo->m_bHasCMOV = Leaf1EdxBit(15);
  pInfo->m_bHasHyperThreading = HasHyperThreading();
  pInfo->m_bHasMMX = Leaf1EdxBit(23);
  pInfo->m_bHasRDTSC = Leaf1EdxBit(4);
  pInfo->m_bHasSSE = Leaf1EdxBit(25);
  pInfo->m_bHasSSE2 = Leaf1EdxBit(26);
  VendorInto(pInfo->m_szVendor);
  // This must follow the RDTSC test, because the measurement executes that instruction. It
  // busy-waits for about 1/32 second, which is the bulk of the time this function takes.
  if (pInfo->m_bHasRDTSC) pInfo->m_iFrequency = MVMeasureCPUFrequency();
  pInfo->m_byLogicalProcessors = 1;
  // Bits 16 to 23 of EBX hold the count: an EBX of 0x00020800 gives 2. Without hyperthreading the
  // count stays at 1.
  if (pInfo->m_bHasHyperThreading && MVCPUID(1, &a, &b, &c, &d))
    pInfo->m_byLogicalProcessors = static_cast<unsigned char>((b >> 16) & 0xFF);
}

namespace {

// The processor record, filled once; a function's static, so that a static initialiser of
// another file may start the fill. At exit the record's destruction waits for a fill still
// running.
struct CPUInfoFill {
  std::mutex CMutex;
  _sCPUInfo Info = {};
  bool bFilled = false;
  // Keep this the last member. Members are destroyed in reverse order, and the future from
  // std::async waits in its destructor, so Info is still alive while the thread writes to it.
  std::future<void> CRunning;
};

CPUInfoFill& TheCPUInfo() {
  static CPUInfoFill s_Fill;
  return s_Fill;
}

}  // namespace

void MVStartCPUInfo() {
  CPUInfoFill& CFill = TheCPUInfo();
  std::lock_guard<std::mutex> CLock(CFill.CMutex);
  // A record already filled, or a fill already started, makes a further call do nothing.
  if (CFill.bFilled || CFill.CRunning.valid()) return;
  try {
    // The thread writes Info without taking the mutex. That works because MVGetCPUInfo reads the
    // record only after get() has returned, which orders the writes before the read. The explicit
    // async policy rules out a deferred run on the caller.
    CFill.CRunning = std::async(std::launch::async, [&CFill] { MVQueryCPUInfo(&CFill.Info); });
  } catch (const std::system_error&) {
    // No thread: MVGetCPUInfo fills the record on its caller.
  }
}

const _sCPUInfo* MVGetCPUInfo() {
  CPUInfoFill& CFill = TheCPUInfo();
  // The lock is held for the whole wait or fill, so simultaneous first callers all block here and
  // then find the record ready. The returned pointer stays usable until the exit handlers run, and
  // the record is not written again.
  std::lock_guard<std::mutex> CLock(CFill.CMutex);
  if (!CFill.bFilled) {
    // get() empties the future, so bFilled has to record that the work is done; otherwise the next
    // call would query again.
    if (CFill.CRunning.valid()) CFill.CRunning.get();
    else MVQueryCPUInfo(&CFill.Info);
    CFill.bFilled = true;
  }
  return &CFill.Info;
}

CMVString MVGetCPUVendor() {
  char szVendor[16] = {0};
  VendorInto(szVendor);
  return CMVString(szVendor);
}

// Counts processor cycles during 1/32 second of the performance counter and scales up by 32. With
// a counter at 10000000 Hz the window is 312500 ticks; 93750000 cycles in that time give
// 3000000000 Hz. Returns -1 when the counter has no frequency.
__int64 MVMeasureCPUFrequency() {
  LARGE_INTEGER CStart, CFrequency, CNow;
  CStart.QuadPart = 0;
  QueryPerformanceCounter(&CStart);
  if (!QueryPerformanceFrequency(&CFrequency)) return -1;
  const LONGLONG llWindow = CFrequency.QuadPart >> 5;
  const unsigned long long uT0 = __rdtsc();
  unsigned long uReads = 0;
  for (;;) {
    CNow.QuadPart = 0;
    QueryPerformanceCounter(&CNow);
    if (CNow.QuadPart - CStart.QuadPart >= llWindow) break;
    // A counter that reads 0, or never moves, would keep start-up waiting for ever.
    if (++uReads > 500000 && (CNow.QuadPart == 0 || CNow.QuadPart == CStart.QuadPart)) break;
  }
  const unsigned long long uT1 = __rdtsc();
  return static_cast<__int64>((uT1 - uT0) * 32);
}

CMVString MVGetWindowsVersion() {
  OSVERSIONINFOEXA CVersion;
  std::memset(&CVersion, 0, sizeof(CVersion));
  // The size field tells the system which structure it is given. If the extended one is refused,
  // the shorter one is tried after clearing, and the fields it lacks stay 0. When both fail the
  // result is an empty text.
  CVersion.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXA);
  bool bExtended = GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&CVersion)) != FALSE;
  if (!bExtended) {
    std::memset(&CVersion, 0, sizeof(CVersion));
    CVersion.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
    if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&CVersion))) return CMVString();
  }

  CMVString CText;
  switch (CVersion.dwPlatformId) {
    case VER_PLATFORM_WIN32s: CText += "Microsoft Win32s\n"; break;
    case VER_PLATFORM_WIN32_WINDOWS:
      if (CVersion.dwMajorVersion != 4) break;
      if (CVersion.dwMinorVersion == 0) {
        CText += "Micrososft Windows 95 ";  // "Micrososft" as the reports have always read; keep.
        // The release letter is the second character of szCSDVersion, hence index 1.
        if (CVersion.szCSDVersion[1] == 'C' || CVersion.szCSDVersion[1] == 'B') CText += "OSR2 ";
      } else if (CVersion.dwMinorVersion == 10) {
        CText += "Microsoft Windows 98 ";
        if (CVersion.szCSDVersion[1] == 'A') CText += "SE ";
      } else if (CVersion.dwMinorVersion == 90) {
        CText += "Microsoft Windows Millennium Edition\n";
      }
      break;
    case VER_PLATFORM_WIN32_NT: AppendNTVersion(CText, CVersion, bExtended); break;
    // No Windows at all: the record names the system itself.
    case VER_PLATFORM_HOST: CText = MVFormat("%s\n", CVersion.szCSDVersion); break;
    default: break;
  }
  return CText;
}

MEMORYSTATUSEX& MVGetMemoryStatus(MEMORYSTATUSEX& CStatus) {
  // The size of MEMORYSTATUSEX: two 4-byte fields and seven 8-byte ones. The call fails when this
  // field is not set.
  CStatus.dwLength = 64;
  typedef BOOL(WINAPI * PFNMemoryStatusEx)(LPMEMORYSTATUSEX);
  PFNMemoryStatusEx pfnStatusEx = nullptr;
  HMODULE hKernel = LoadLibraryA("kernel32");
  if (hKernel) {
    pfnStatusEx = reinterpret_cast<PFNMemoryStatusEx>(GetProcAddress(hKernel, "GlobalMemoryStatusEx"));
    // This only gives back the reference taken by LoadLibraryA; kernel32 stays loaded for the life
    // of the process, so the function pointer remains valid.
    FreeLibrary(hKernel);
  }
  if (pfnStatusEx) {
    if (!pfnStatusEx(&CStatus)) throw CMVException(MVGetLastErrorString());
    return CStatus;
  }
  // Fallback for a system without GlobalMemoryStatusEx. The older structure has no extended
  // virtual figure, so that field is set to 0.
  MEMORYSTATUS COld;
  std::memset(&COld, 0, sizeof(COld));
  COld.dwLength = sizeof(COld);
  GlobalMemoryStatus(&COld);
  CStatus.dwMemoryLoad = COld.dwMemoryLoad;
  CStatus.ullTotalPhys = COld.dwTotalPhys;
  CStatus.ullAvailPhys = COld.dwAvailPhys;
  CStatus.ullTotalPageFile = COld.dwTotalPageFile;
  CStatus.ullAvailPageFile = COld.dwAvailPageFile;
  CStatus.ullTotalVirtual = COld.dwTotalVirtual;
  CStatus.ullAvailVirtual = COld.dwAvailVirtual;
  CStatus.ullAvailExtendedVirtual = 0;
  return CStatus;
}

namespace {
// The part shared by the fresh and the cached query; they differ in where the processor record
// comes from. An exception from the memory query passes through and leaves the record partly
// filled.
void FillSystemInfo(_sSystemInfo* pInfo, const _sCPUInfo& CPU) {
  pInfo->m_CPU = CPU;
  pInfo->m_CWindowsVersion = MVGetWindowsVersion();
  MEMORYSTATUSEX CStatus;
  std::memset(&CStatus, 0, sizeof(CStatus));
  MVGetMemoryStatus(CStatus);
  pInfo->m_uAvailableMB = MegabytesOf(CStatus.ullAvailPhys);
  pInfo->m_uTotalMB = MegabytesOf(CStatus.ullTotalPhys);
}
}  // namespace

void MVQuerySystemInfo(_sSystemInfo* pInfo) {
  _sCPUInfo CPU;
  // Measures the processor anew on each call, with the wait that involves, and does not touch the
  // cached record.
  MVQueryCPUInfo(&CPU);
  FillSystemInfo(pInfo, CPU);
}

const _sSystemInfo* MVGetSystemInfo() {
  static _sSystemInfo s_Info;
  static bool s_bFilled = false;
  if (!s_bFilled) {
    FillSystemInfo(&s_Info, *MVGetCPUInfo());
    // Set after the fill, so that an exception leaves it false and the next call tries again. Once
    // it is set, the available memory remains the figure from that first successful call.
    s_bFilled = true;
  }
  return &s_Info;
}

void MVWriteSystemInfo(IO::IMVOStream<char>& CStream) { MVWriteSystemInfo(CStream, *MVGetSystemInfo()); }

void MVWriteSystemInfo(IO::IMVOStream<char>& CStream, const _sSystemInfo& CInfo) {
  using IO::operator<<;
  const _sCPUInfo& CPU = CInfo.m_CPU;
  CStream << CInfo.m_CWindowsVersion << "\r\n";
  // Integer division cuts the fraction: 2999999999 Hz prints as 2999. An unmeasured 0 and a failed
  // -1 both print as 0.
  CStream << CPU.m_szVendor << " at " << static_cast<__int64>(CPU.m_iFrequency / 1000 / 1000) << "MHZ." << "\r\n";
  // The labels and their tabs are the report's layout; keep them exactly.
  CStream << "Supports 3DNOW:\t\t\t\t" << (CPU.m_bHas3DNow != 0) << "\r\n";
  // Comparing with 0 hands the stream a bool, so the flag is not written as a character.
  CStream << "Supports 'CMOV' instr:\t\t" << (CPU.m_bHasCMOV != 0) << "\r\n";
  CStream << "Supports Hyperthreading:\t\t" << (CPU.m_bHasHyperThreading != 0) << "\r\n";
  CStream << "Support MMX:\t\t\t\t\t" << (CPU.m_bHasMMX != 0) << "\r\n";
  CStream << "Supports 'RDTSC' instr.\t\t" << (CPU.m_bHasRDTSC != 0) << "\r\n";
  CStream << "Supports SSE:\t\t\t\t" << (CPU.m_bHasSSE != 0) << "\r\n";
  CStream << "Supports SSE2:\t\t\t\t" << (CPU.m_bHasSSE2 != 0) << "\r\n";
  CStream << "Total physical memory:\t\t" << CInfo.m_uTotalMB << "MB" << "\r\n";
  CStream << "Available physical memory:\t" << CInfo.m_uAvailableMB << "MB" << "\r\n";
}

// Call this directly after the failing call, since other system calls may overwrite the thread's
// last error. The text is valid until the same thread calls again, so copy it to keep it.
const char* MVGetLastErrorString() {
  // Per thread: the main and the listener thread both build exception texts from it.
  thread_local char t_szBuffer[1024];
  // Inserts are ignored because no arguments are passed; placeholders such as %1 stay in the text
  // as they are.
  const DWORD dwLength = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        GetLastError(), LANG_USER_DEFAULT, t_szBuffer, sizeof(t_szBuffer), nullptr);
  if (dwLength == 0) {
    std::strcpy(t_szBuffer, "FATAL: MVGetLastErrorString() itself failed!");
    return t_szBuffer;
  }
  // The system's text ends with CR LF.
  const DWORD dwEnd = dwLength >= 2 ? dwLength - 2 : 0;
  // The last two characters are cut: a length of 27 puts the NUL at index 25, and a text shorter
  // than two characters becomes empty.
  t_szBuffer[dwEnd < sizeof(t_szBuffer) ? dwEnd : sizeof(t_szBuffer) - 1] = '\0';
  return t_szBuffer;
}

// The first element is the program's own file name without its directory, followed by the words of
// the text. Spaces alone separate words, runs of them count once, and quotes have no special
// meaning. A null or blank text gives just the program name.
Data::CMVArray<CMVSmartPtr<CMVString>> MVSplitCommandLine(const char* pszText) {
  Data::CMVArray<CMVSmartPtr<CMVString>> CWords;
  char szModule[MAX_PATH + 1] = {0};
  const DWORD dwLength = GetModuleFileNameA(nullptr, szModule, MAX_PATH);
  // A path that does not fit returns MAX_PATH, and the NUL then goes into the extra last byte; a
  // failed call returns 0 and gives an empty name.
  szModule[dwLength < MAX_PATH ? dwLength : MAX_PATH] = '\0';
  // The layer reports native paths, so '/' ends a directory as well as '\'.
  const char* pszBase = szModule;
  for (const char* p = szModule; *p; ++p)
    if (*p == '\\' || *p == '/') pszBase = p + 1;
  CWords.push_back(CMVSmartPtr<CMVString>(new CMVString(pszBase)));

  const CMVString CText(pszText);
  const char* pBegin = CText.c_str();
  const char* p = pBegin;
  while (*p) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    const char* pStart = p;
    while (*p && *p != ' ') ++p;
    // Offsets are taken from the start of the copy: in " -w map" the first word starts at 1 and
    // ends before 3, so SubString(1, 2) gives "-w".
    CMVString* pWord = new CMVString(CText.SubString(static_cast<int>(pStart - pBegin), static_cast<int>(p - pStart)));
    CWords.push_back(CMVSmartPtr<CMVString>(pWord));
  }
  return CWords;
}

}  // namespace Common
}  // namespace Morvek
