// System information: the synthetic version record, memory status, the registry stub, cpuid
// and the time-stamp counter, the debugger calls, local time, and small runtime helpers
// (MulDiv, CharToOemA, _itoa_s).
#include <intrin.h>  // before <cpuid.h>: its __cpuid is a macro of five arguments
#include <windows.h>

#include <cpuid.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/common/Hooks.h"
#include "platform/common/HooksState.h"
#include "platform/win32/Kernel.h"

namespace {

// Sub-leaf 0 is fixed, so a leaf with several sub-leaves reports its first. The call goes through
// __cpuid_count, which the #undef below leaves alone; that #undef frees the name __cpuid for the
// function defined further down.
void HostCpuid(unsigned leaf, unsigned regs[4]) { __cpuid_count(leaf, 0, regs[0], regs[1], regs[2], regs[3]); }

}  // namespace

#undef __cpuid

using platform::detail::Lookup;
using namespace platform::win32;

namespace {

// Base 0 lets a setting be decimal, hex with 0x or octal with a leading 0, so "0x10" is 16 and
// "010" is 8. Text without digits counts as 0 and still returns true. When the name is not set,
// *value stays untouched, and __rdtsc relies on that to keep its default.
bool LookupNumber(const std::string& name, unsigned long long* value) {
  std::string text;
  if (!Lookup(name, &text)) return false;
  *value = std::strtoull(text.c_str(), nullptr, 0);
  return true;
}

// ---- Version record ---------------------------------------------------------------------

// The running system as one line: the distribution's name, then the kernel's name, release
// and machine ("Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64 x86_64").
std::string HostSystemName(const struct utsname& u) {
  std::string name;
  std::ifstream release("/etc/os-release");
  for (std::string line; std::getline(release, line);) {
    // rfind with position 0 can match only at the start of the line, so this is a prefix test.
    if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
    name = line.substr(12);
    // Quotes come off only as a matching pair. The size test keeps a lone quote character from
    // counting as both ends.
    if (name.size() >= 2 && (name[0] == '"' || name[0] == '\'') && name.back() == name[0])
      name = name.substr(1, name.size() - 2);
    break;
  }
  const std::string kernel = std::string(u.sysname) + " " + u.release + " " + u.machine;
  // Without a readable os-release or a PRETTY_NAME line, the kernel part stands alone, with no
  // leading comma.
  return name.empty() ? kernel : name + ", " + kernel;
}

// Builds the record in layers: zeros, then the host's values, then each "version.*" setting that
// is present. Every setting is independent, so overriding the major number alone keeps the host's
// minor and build numbers.
OSVERSIONINFOEXA VersionRecord() {
  OSVERSIONINFOEXA v;
  std::memset(&v, 0, sizeof v);
  v.dwOSVersionInfoSize = sizeof v;
  // The host itself, not a Windows version it is not: the report names the real system.
  struct utsname u;
  // If uname fails, the version numbers stay 0 and the text stays empty, and the settings below
  // still apply.
  if (uname(&u) == 0) {
    unsigned major = 0, minor = 0, build = 0;
    // Parsing stops at the first part that does not fit: "6.1.0-18-amd64" gives 6, 1 and 0, while
    // "6.1-rc2" fills two numbers and leaves the build at 0.
    std::sscanf(u.release, "%u.%u.%u", &major, &minor, &build);
    v.dwMajorVersion = major;
    v.dwMinorVersion = minor;
    v.dwBuildNumber = build;
    // The copy stops one byte short of the array, and the memset above has already put the
    // terminator there, so a long system name is cut but still ends properly.
    std::strncpy(v.szCSDVersion, HostSystemName(u).c_str(), sizeof v.szCSDVersion - 1);
  }
  v.dwPlatformId = VER_PLATFORM_HOST;
  v.wProductType = VER_NT_WORKSTATION;
  unsigned long long n;
  if (LookupNumber("version.major", &n)) v.dwMajorVersion = static_cast<DWORD>(n);
  if (LookupNumber("version.minor", &n)) v.dwMinorVersion = static_cast<DWORD>(n);
  if (LookupNumber("version.build", &n)) v.dwBuildNumber = static_cast<DWORD>(n);
  if (LookupNumber("version.platform", &n)) v.dwPlatformId = static_cast<DWORD>(n);
  if (LookupNumber("version.spmajor", &n)) v.wServicePackMajor = static_cast<WORD>(n);
  if (LookupNumber("version.spminor", &n)) v.wServicePackMinor = static_cast<WORD>(n);
  if (LookupNumber("version.suitemask", &n)) v.wSuiteMask = static_cast<WORD>(n);
  if (LookupNumber("version.producttype", &n)) v.wProductType = static_cast<BYTE>(n);
  std::string csd;
  if (Lookup("version.csd", &csd)) {
    // strncpy pads with zeros up to its limit, so a short text leaves no tail of the host name
    // behind it.
    std::strncpy(v.szCSDVersion, csd.c_str(), sizeof v.szCSDVersion - 1);
    v.szCSDVersion[sizeof v.szCSDVersion - 1] = '\0';
  }
  return v;
}

// ---- Memory -----------------------------------------------------------------------------

// The user half of the x86-64 address space (128 TB), the process's virtual memory.
const unsigned long long kVirtualSize = 0x7FFFFFFE0000ull;

// Fills the size fields only; dwLength and dwMemoryLoad are the caller's work. On failure nothing
// has been written and errno is still the one sysinfo set, which GlobalMemoryStatusEx turns into
// the last error.
bool HostMemory(MEMORYSTATUSEX* m) {
  struct sysinfo si;
  if (::sysinfo(&si) != 0) return false;
  // sysinfo counts in blocks of mem_unit bytes; a unit of 0 is taken to mean plain bytes.
  const unsigned long long unit = si.mem_unit ? si.mem_unit : 1;
  m->ullTotalPhys = si.totalram * unit;
  // A first estimate, which stands if /proc/meminfo cannot be read or has no MemAvailable line.
  m->ullAvailPhys = (si.freeram + si.bufferram) * unit;
  // MemAvailable counts the page cache the kernel can give back, as Windows' figure does.
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  unsigned long long kb;
  // Each pass takes a label and a number, then ignore() drops the rest of the line. For
  // "MemAvailable: 2048 kB" that is the unit, which would otherwise be read as the next label. The
  // figure becomes 2048 * 1024 = 2097152 bytes.
  while (meminfo >> key >> kb) {
    if (key == "MemAvailable:") m->ullAvailPhys = kb * 1024ull;
    meminfo.ignore(64, '\n');
  }
  // The page file figures cover RAM and swap together, as Windows' commit limit does, not swap
  // alone.
  m->ullTotalPageFile = (si.totalram + si.totalswap) * unit;
  m->ullAvailPageFile = (si.freeram + si.freeswap) * unit;
  m->ullTotalVirtual = kVirtualSize;
  m->ullAvailVirtual = kVirtualSize;
  m->ullAvailExtendedVirtual = 0;
  return true;
}

// Saturates instead of wrapping: 8 GB is 0x200000000, whose low 32 bits are 0, so a plain cast
// would report no memory at all.
DWORD Clamp32(unsigned long long value) { return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(value); }

// ---- Registry stub ----------------------------------------------------------------------

struct DefaultValue {
  // Starts with the short root that RootName gives, such as HKLM. Comparison is exact, so a
  // lower-case letter here would never match.
  const char* key;
  // Compared with the value name after Upper, so this must be upper case too.
  const char* name;
  // Handed to the caller as it stands, with its case kept.
  const char* value;
};
// Upper-case paths; the default record is an NT workstation.
const DefaultValue kDefaultRegistry[] = {
    {"HKLM\\SYSTEM\\CURRENTCONTROLSET\\CONTROL\\PRODUCTOPTIONS", "PRODUCTTYPE", "WinNT"},
};

// Null becomes an empty string, which is how a null value name ends up as the unnamed value of a
// key. Only ASCII letters change, so the result does not depend on the locale.
std::string Upper(const char* text) {
  std::string s = text ? text : "";
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// An open key is nothing but its path. Values are looked up afresh at each query, so a value
// injected after the key was opened is still seen.
class CRegistryKey : public CKernelObject {
 public:
  explicit CRegistryKey(std::string path) : m_path(std::move(path)) {}
  const char* KindName() const override { return "registry key"; }
  // These handles are released through RegCloseKey, which takes them out of the handle table
  // itself.
  bool ClosedByCloseHandle() const override { return false; }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

// True for the key itself and for whatever lies below it. The character after the prefix must be a
// separator, so HKLM\SOFTWARE is not under HKLM\SOFT. The '|' divides a key path from a value name
// in injected records.
bool IsUnder(const std::string& path, const std::string& key) {
  return path.size() >= key.size() && path.compare(0, key.size(), key) == 0 &&
         (path.size() == key.size() || path[key.size()] == '\\' || path[key.size()] == '|');
}

// Keys are never stored by themselves: one exists if a default or injected record lies at or below
// it. The PRODUCTOPTIONS default therefore makes HKLM\SYSTEM exist as well.
bool KeyExists(const std::string& key) {
  for (const DefaultValue& d : kDefaultRegistry)
    if (IsUnder(d.key, key)) return true;
  platform::detail::HookState& s = platform::detail::State();
  // Skips the lock and the search when nothing has been recorded.
  if (!s.anyRecord.load()) return false;
  std::lock_guard<std::mutex> lock(s.mutex);
  const std::string prefix = "registry:";
  // The names are sorted, so all "registry:" entries sit together: the search starts at the first
  // and stops at the first name without the prefix.
  for (auto it = s.injected.lower_bound(prefix); it != s.injected.end(); ++it) {
    if (it->first.compare(0, prefix.size(), prefix) != 0) break;
    if (IsUnder(it->first.substr(prefix.size()), key)) return true;
  }
  return false;
}

// An injected record comes first and so can replace a built-in default. Key and name must already
// be upper case, as the callers make them.
bool ValueOf(const std::string& key, const std::string& name, std::string* value) {
  if (Lookup("registry:" + key + "|" + name, value)) return true;
  for (const DefaultValue& d : kDefaultRegistry) {
    if (key == d.key && name == d.name) {
      *value = d.value;
      return true;
    }
  }
  return false;
}

// An empty result means the handle is not one of these four roots. Callers use that both to fall
// back on the handle table and to tell roots from opened keys.
std::string RootName(HKEY key) {
  if (key == HKEY_LOCAL_MACHINE) return "HKLM";
  if (key == HKEY_CURRENT_USER) return "HKCU";
  if (key == HKEY_CLASSES_ROOT) return "HKCR";
  if (key == HKEY_USERS) return "HKU";
  return std::string();
}

std::string KeyPath(HKEY key) {
  std::string root = RootName(key);
  if (!root.empty()) return root;
  // The shared pointer keeps the key object alive while its path is copied, even if another thread
  // closes the handle meanwhile.
  std::shared_ptr<CRegistryKey> opened = LookupHandleAs<CRegistryKey>(reinterpret_cast<HANDLE>(key));
  return opened ? opened->Path() : std::string();
}

// Registry functions return their error instead of setting the last error, hence this separate
// helper. A fault given without a code becomes ERROR_FILE_NOT_FOUND, because 0 would read as "no
// failure" to the callers.
LONG InjectedRegistryFailure(const char* function) {
  uint32_t code = 0;
  if (!platform::detail::TakeFault(function, &code)) return ERROR_SUCCESS;
  return code ? static_cast<LONG>(code) : ERROR_FILE_NOT_FOUND;
}

// ---- ANSI to OEM ------------------------------------------------------------------------

// Code page 1252, bytes 0x80 to 0xFF, to code page 437: the OEM form where 437 has the
// character, else the nearest ASCII one ('?' when there is none).
const unsigned char kAnsiToOem[128] = {
    '?',  '?',  ',',  0x9F, '"',  '.',  '+',  '+',  '^',  '%',  'S',  '<',  'O',  '?',  'Z',  '?',   // 80
    '?',  '\'', '\'', '"',  '"',  0x07, '-',  '-',  '~',  'T',  's',  '>',  'o',  '?',  'z',  'Y',   // 90
    0xFF, 0xAD, 0x9B, 0x9C, '?',  0x9D, '|',  0x15, '"',  'c',  0xA6, 0xAE, 0xAA, '-',  'R',  '-',   // A0
    0xF8, 0xF1, 0xFD, '3',  '\'', 0xE6, 0x14, 0xFA, ',',  '1',  0xA7, 0xAF, 0xAC, 0xAB, '?',  0xA8,  // B0
    'A',  'A',  'A',  'A',  0x8E, 0x8F, 0x92, 0x80, 'E',  0x90, 'E',  'E',  'I',  'I',  'I',  'I',   // C0
    'D',  0xA5, 'O',  'O',  'O',  'O',  0x99, 'x',  'O',  'U',  'U',  'U',  0x9A, 'Y',  '?',  0xE1,  // D0
    0x85, 0xA0, 0x83, 'a',  0x84, 0x86, 0x91, 0x87, 0x8A, 0x82, 0x88, 0x89, 0x8D, 0xA1, 0x8C, 0x8B,  // E0
    '?',  0xA4, 0x95, 0xA2, 0x93, 'o',  0x94, 0xF6, 'o',  0x97, 0xA3, 0x96, 0x81, 'y',  '?',  0x98,  // F0
};
static_assert(sizeof kAnsiToOem == 128, "one entry per byte from 0x80");

}  // namespace

extern "C" {

// ---- Version and memory -----------------------------------------------------------------

BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA lpVersionInformation) {
  if (InjectedFailure("GetVersionExA", ERROR_INVALID_PARAMETER)) return FALSE;
  if (!lpVersionInformation) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The size tells which of the two structures the caller passed. It is read now because the copy
  // below overwrites that field.
  const DWORD size = lpVersionInformation->dwOSVersionInfoSize;
  std::string extended;
  // Setting "version.extended" to "0" imitates a system that knows only the short structure, so
  // callers can be made to take their fallback path.
  const bool extendedRefused = Lookup("version.extended", &extended) && extended == "0";
  const OSVERSIONINFOEXA record = VersionRecord();
  if (size == sizeof(OSVERSIONINFOEXA) && !extendedRefused) {
    std::memcpy(lpVersionInformation, &record, sizeof record);
    return TRUE;
  }
  if (size == sizeof(OSVERSIONINFOA)) {
    std::memcpy(lpVersionInformation, &record, sizeof(OSVERSIONINFOA));
    // The short structure is the leading part of the long one, so a shorter copy fills it. The
    // copy also brings in the long structure's size, which this line puts right.
    lpVersionInformation->dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
    return TRUE;
  }
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return FALSE;
}

BOOL WINAPI GlobalMemoryStatusEx(LPMEMORYSTATUSEX lpBuffer) {
  if (!lpBuffer || lpBuffer->dwLength != sizeof(MEMORYSTATUSEX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (InjectedFailure("GlobalMemoryStatusEx", ERROR_INVALID_PARAMETER)) return FALSE;
  // Everything is gathered in a local structure, so the caller's buffer changes only on success.
  // GlobalMemoryStatus depends on this to find zeros after a failure.
  MEMORYSTATUSEX m;
  std::memset(&m, 0, sizeof m);
  m.dwLength = sizeof m;
  if (!HostMemory(&m)) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  unsigned long long n;
  if (LookupNumber("memory.totalphys", &n)) m.ullTotalPhys = n;
  if (LookupNumber("memory.availphys", &n)) m.ullAvailPhys = n;
  if (LookupNumber("memory.totalpagefile", &n)) m.ullTotalPageFile = n;
  if (LookupNumber("memory.availpagefile", &n)) m.ullAvailPageFile = n;
  if (LookupNumber("memory.totalvirtual", &n)) m.ullTotalVirtual = n;
  if (LookupNumber("memory.availvirtual", &n)) m.ullAvailVirtual = n;
  // Worked out after the overrides so that the load agrees with the reported sizes: 8000 total and
  // 2000 available give 6000 * 100 / 8000 = 75. The conditions prevent a division by zero and an
  // unsigned wrap when the available figure is set above the total.
  m.dwMemoryLoad = m.ullTotalPhys && m.ullAvailPhys <= m.ullTotalPhys
                       ? static_cast<DWORD>((m.ullTotalPhys - m.ullAvailPhys) * 100 / m.ullTotalPhys)
                       : 0;
  // Applied last, so an explicit load wins over the computed one.
  if (LookupNumber("memory.load", &n)) m.dwMemoryLoad = static_cast<DWORD>(n);
  *lpBuffer = m;
  return TRUE;
}

void WINAPI GlobalMemoryStatus(LPMEMORYSTATUS lpBuffer) {
  if (!lpBuffer) return;
  MEMORYSTATUSEX m;
  std::memset(&m, 0, sizeof m);
  // GlobalMemoryStatusEx rejects a structure whose length is not set.
  m.dwLength = sizeof m;
  const DWORD error = GetLastError();
  const bool known = GlobalMemoryStatusEx(&m) != FALSE;
  SetLastError(error);  // GlobalMemoryStatus cannot fail; an injected failure leaves zeros
  lpBuffer->dwLength = sizeof(MEMORYSTATUS);
  lpBuffer->dwMemoryLoad = known ? m.dwMemoryLoad : 0;
  // The old structure is filled with 32-bit values here, so larger sizes show as 0xFFFFFFFF.
  lpBuffer->dwTotalPhys = Clamp32(m.ullTotalPhys);
  lpBuffer->dwAvailPhys = Clamp32(m.ullAvailPhys);
  lpBuffer->dwTotalPageFile = Clamp32(m.ullTotalPageFile);
  lpBuffer->dwAvailPageFile = Clamp32(m.ullAvailPageFile);
  lpBuffer->dwTotalVirtual = Clamp32(m.ullTotalVirtual);
  lpBuffer->dwAvailVirtual = Clamp32(m.ullAvailVirtual);
}

// ---- Registry stub ----------------------------------------------------------------------

LONG WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
  (void)ulOptions;
  (void)samDesired;
  // Once this test has passed, the result is cleared at once, so every later failure leaves the
  // caller with a null key.
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = NULL;
  const std::string base = KeyPath(hKey);
  if (base.empty()) return ERROR_INVALID_HANDLE;
  if (LONG injected = InjectedRegistryFailure("RegOpenKeyExA")) return injected;
  // Upper case makes the lookup ignore case, and the loops trim backslashes at both ends, so
  // "\Software\" becomes "SOFTWARE". The joined path then has exactly one separator after the
  // base.
  std::string sub = Upper(lpSubKey);
  while (!sub.empty() && sub.front() == '\\') sub.erase(0, 1);
  while (!sub.empty() && sub.back() == '\\') sub.pop_back();
  // An empty subkey names the base key again, and the caller gets a new handle to it.
  const std::string path = sub.empty() ? base : base + "\\" + sub;
  if (!KeyExists(path)) return ERROR_FILE_NOT_FOUND;
  *phkResult = reinterpret_cast<HKEY>(AddHandle(std::make_shared<CRegistryKey>(path)));
  return ERROR_SUCCESS;
}

LONG WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                             LPDWORD lpcbData) {
  (void)lpReserved;
  std::shared_ptr<CRegistryKey> key = LookupHandleAs<CRegistryKey>(reinterpret_cast<HANDLE>(hKey));
  // Values can be read straight from a predefined root, which has no object in the handle table.
  const std::string path = key ? key->Path() : RootName(hKey);
  if (path.empty()) return ERROR_INVALID_HANDLE;
  if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
  if (LONG injected = InjectedRegistryFailure("RegQueryValueExA")) return injected;
  std::string value;
  if (!ValueOf(path, Upper(lpValueName), &value)) return ERROR_FILE_NOT_FOUND;
  // The size counts the terminator: "WinNT" takes 6 bytes.
  const DWORD size = static_cast<DWORD>(value.size() + 1);
  if (lpType) *lpType = REG_SZ;
  // Without a data buffer the call only reports the size, so a caller can ask first, allocate, and
  // call again.
  if (!lpData) {
    if (lpcbData) *lpcbData = size;
    return ERROR_SUCCESS;
  }
  // Nothing is copied when the buffer is too small, not even a part; the caller learns the size it
  // needs.
  if (*lpcbData < size) {
    *lpcbData = size;
    return ERROR_MORE_DATA;
  }
  std::memcpy(lpData, value.c_str(), size);
  *lpcbData = size;
  return ERROR_SUCCESS;
}

LONG WINAPI RegCloseKey(HKEY hKey) {
  // Predefined roots are not in the handle table, so closing one succeeds and does nothing.
  if (!RootName(hKey).empty()) return ERROR_SUCCESS;
  HANDLE handle = reinterpret_cast<HANDLE>(hKey);
  // The type is checked first, so that a handle of another kind is refused rather than removed.
  // RemoveHandle failing covers a key that another thread closed in between.
  if (!LookupHandleAs<CRegistryKey>(handle) || !RemoveHandle(handle)) return ERROR_INVALID_HANDLE;
  return ERROR_SUCCESS;
}

// ---- Processor --------------------------------------------------------------------------

void __cpuid(int cpuInfo[4], int function_id) {
  uint32_t code = 0;
  // What a processor without the instruction does.
  if (platform::detail::TakeFault("__cpuid", &code)) __builtin_trap();
  char name[32];
  // The leaf is written in lower-case hex without 0x, so leaf 0x80000002 is looked up as
  // "cpuid.80000002".
  std::snprintf(name, sizeof name, "cpuid.%x", static_cast<unsigned>(function_id));
  std::string injected;
  if (Lookup(name, &injected)) {
    std::istringstream in(injected);
    // Four words in the order EAX, EBX, ECX, EDX, the same as HostCpuid returns. If there are
    // fewer, word stays empty and the remaining registers become 0.
    for (int i = 0; i < 4; ++i) {
      std::string word;
      in >> word;
      cpuInfo[i] = static_cast<int>(static_cast<uint32_t>(std::strtoul(word.c_str(), nullptr, 0)));
    }
    return;
  }
  unsigned regs[4];
  HostCpuid(static_cast<unsigned>(function_id), regs);
  for (int i = 0; i < 4; ++i) cpuInfo[i] = static_cast<int>(regs[i]);
}

// ---- Debugger, time ---------------------------------------------------------------------

BOOL WINAPI IsDebuggerPresent(void) {
  std::string injected;
  // A setting decides the answer alone: "1" means present, and any other text means absent.
  if (Lookup("debugger", &injected)) return injected == "1" ? TRUE : FALSE;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The kernel gives the tracing process's id here, or 0 when there is none. atoi skips the tab
    // after the label.
    if (line.compare(0, 10, "TracerPid:") == 0) return std::atoi(line.c_str() + 10) != 0 ? TRUE : FALSE;
  }
  return FALSE;
}

void WINAPI DebugBreak(void) {
#if defined(__x86_64__) || defined(__i386__)
  // int3 raises a trap that a debugger can continue from, whereas the compiler treats
  // __builtin_trap as never returning.
  __asm__ volatile("int3");
#else
  __builtin_trap();
#endif
}

void WINAPI OutputDebugStringA(LPCSTR lpOutputString) {
  if (!lpOutputString) return;
  // Recorded on every call; the environment variable decides only whether the text is also printed
  // to stderr.
  platform::detail::Record("OutputDebugString", lpOutputString);
  if (std::getenv("MV_DEBUG_OUTPUT")) std::fputs(lpOutputString, stderr);
}

void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime) {
  if (!lpSystemTime) return;
  struct tm t;
  std::memset(&t, 0, sizeof t);
  int milliseconds = 0;
  std::string injected;
  if (Lookup("localtime", &injected)) {
    // Defaults for whatever the text leaves out: "2004-02-29 13:05" gets second 0 and millisecond
    // 0.
    int year = 1601, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    // The last field is a whole number of milliseconds, not a decimal fraction, so ".5" means 5
    // ms.
    std::sscanf(injected.c_str(), "%d-%d-%d %d:%d:%d.%d", &year, &month, &day, &hour, &minute, &second,
                &milliseconds);
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // The weekday from the date alone, whatever the time zone.
    struct tm probe = t;
    // timegm may rewrite its argument, so it works on a copy and the injected fields are reported
    // as given. For 2004-02-29 the weekday comes out as 0, Sunday.
    const time_t at = ::timegm(&probe);
    struct tm normal;
    ::gmtime_r(&at, &normal);
    t.tm_wday = normal.tm_wday;
  } else {
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    ::localtime_r(&now.tv_sec, &t);
    milliseconds = static_cast<int>(now.tv_nsec / 1000000);
  }
  // struct tm counts years from 1900 and months from 0, while SYSTEMTIME holds the full year and
  // months from 1.
  lpSystemTime->wYear = static_cast<WORD>(t.tm_year + 1900);
  lpSystemTime->wMonth = static_cast<WORD>(t.tm_mon + 1);
  lpSystemTime->wDayOfWeek = static_cast<WORD>(t.tm_wday);
  lpSystemTime->wDay = static_cast<WORD>(t.tm_mday);
  lpSystemTime->wHour = static_cast<WORD>(t.tm_hour);
  lpSystemTime->wMinute = static_cast<WORD>(t.tm_min);
  lpSystemTime->wSecond = static_cast<WORD>(t.tm_sec);
  lpSystemTime->wMilliseconds = static_cast<WORD>(milliseconds);
}

// ---- Runtime helpers --------------------------------------------------------------------

int WINAPI MulDiv(int nNumber, int nNumerator, int nDenominator) {
  // -1 reports both a zero divisor and a result that does not fit, so it cannot be told apart from
  // a true result of -1.
  if (nDenominator == 0) return -1;
  // Two 32-bit factors give at most 2^62 in size, so the 64-bit product cannot overflow.
  const long long product = static_cast<long long>(nNumber) * nNumerator;
  const bool negative = (product < 0) != (nDenominator < 0);
  // The division runs on magnitudes, with the sign put back at the end, so rounding is the same on
  // both sides of zero: 5 * 1 / 2 gives 3 and -5 * 1 / 2 gives -3.
  const unsigned long long p = product < 0 ? 0ull - static_cast<unsigned long long>(product)
                                           : static_cast<unsigned long long>(product);
  const unsigned long long d = nDenominator < 0 ? 0ull - static_cast<unsigned long long>(static_cast<long long>(nDenominator))
                                                : static_cast<unsigned long long>(nDenominator);
  unsigned long long q = p / d;
  if ((p % d) * 2 >= d) ++q;  // halves away from zero
  if (negative) {
    // The negative range reaches one further than the positive one, so a magnitude of 0x80000000
    // is still valid here but not below.
    if (q > 0x80000000ull) return -1;
    return static_cast<int>(-static_cast<long long>(q));
  }
  if (q > 0x7FFFFFFFull) return -1;
  return static_cast<int>(q);
}

BOOL WINAPI CharToOemA(LPCSTR pSrc, LPSTR pDst) {
  if (!pSrc || !pDst) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Each byte maps to exactly one byte, read before it is written, so source and destination may
  // be the same buffer. The destination needs room for the whole string and its terminator. Byte
  // 0xE9 takes entry 0x69 of the table and becomes 0x82.
  for (;; ++pSrc, ++pDst) {
    const unsigned char c = static_cast<unsigned char>(*pSrc);
    *pDst = static_cast<char>(c < 0x80 ? c : kAnsiToOem[c - 0x80]);
    // Tested after the store, so the terminator is copied too.
    if (c == 0) break;
  }
  return TRUE;
}

int _itoa_s(int value, char* buffer, size_t size, int radix) {
  if (!buffer || size == 0) return EINVAL;
  if (radix < 2 || radix > 36) {
    buffer[0] = '\0';
    return EINVAL;
  }
  // The longest result is 32 binary digits, and base 10 needs at most 10 digits and a sign.
  char digits[40];
  size_t n = 0;
  // As the C runtime does: only base 10 writes a sign; other bases show the bits unsigned.
  const bool negative = radix == 10 && value < 0;
  // Widening before the negation lets the smallest int, -2147483648, keep its magnitude. In base
  // 16 the value -1 becomes "ffffffff".
  unsigned long long rest = negative ? 0ull - static_cast<unsigned long long>(static_cast<long long>(value))
                                     : static_cast<unsigned long long>(static_cast<unsigned int>(value));
  // Digits come out lowest first and are reversed when copied. The body runs at least once, so 0
  // yields "0".
  do {
    const unsigned digit = static_cast<unsigned>(rest % static_cast<unsigned>(radix));
    digits[n++] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
    rest /= static_cast<unsigned>(radix);
  } while (rest);
  // Added last because the reversal brings it to the front.
  if (negative) digits[n++] = '-';
  // The extra 1 is for the terminator: "-12" needs a buffer of 4. If it does not fit, the caller
  // gets an empty string, not a cut number.
  if (n + 1 > size) {
    buffer[0] = '\0';
    return ERANGE;
  }
  for (size_t i = 0; i < n; ++i) buffer[i] = digits[n - 1 - i];
  buffer[n] = '\0';
  return 0;
}

}  // extern "C"

// C++ linkage, as the compiler's own intrinsic is declared (see intrin.h). clang has __rdtsc
// as a builtin that cannot be defined again: its builds (the fuzz targets) read the processor.
#if !defined(__clang__)
unsigned long long __rdtsc(void) {
  // With the manual clock on, the counter follows that clock, so measured intervals are
  // repeatable.
  if (!platform::detail::ManualClockOn()) return __builtin_ia32_rdtsc();
  // The default of 1 GHz makes one tick equal one nanosecond.
  unsigned long long hz = 1000000000ull;
  LookupNumber("rdtsc.hz", &hz);
  // The product needs 128 bits: at 3 GHz, 64 bits would overflow after about 6 seconds' worth of
  // nanoseconds.
  return static_cast<unsigned long long>(static_cast<unsigned __int128>(platform::detail::ClockNanos()) * hz /
                                         1000000000ull);
}
#endif
