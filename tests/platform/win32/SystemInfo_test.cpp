// System information: the synthetic version record, memory, the registry stub, cpuid and the
// time-stamp counter, local time, debugger calls, and the runtime helpers.
#include <gtest/gtest.h>
#include <intrin.h>
#include <windows.h>

#include <sys/utsname.h>

#include <cstdio>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <string>

#include "platform/testing/Testing.h"
#include "platform/testing/Win32Testing.h"
#include "tests/support/NonCallExceptions.h"

namespace {

// Without an injected record the host answers as itself: its kernel's release and its name.
TEST(GetVersionExA, DefaultRecordIsTheHostSystem) {
  platform::testing::Scope scope;
  OSVERSIONINFOEXA ex;
  std::memset(&ex, 0, sizeof ex);
  // The size field tells the call which of the two records it is given, so it has to be set
  // beforehand. The extended one is 8 bytes longer than the plain one: 156 against 148.
  ex.dwOSVersionInfoSize = sizeof ex;
  static_assert(sizeof(OSVERSIONINFOEXA) == 156 && sizeof(OSVERSIONINFOA) == 148, "published sizes");
  ASSERT_TRUE(GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&ex)));
  struct utsname u;
  ASSERT_EQ(0, uname(&u));
  unsigned major = 0, minor = 0, build = 0;
  // Takes the leading numbers of the kernel release: "6.1.0-13-amd64" gives 6, 1 and 0. A part
  // that is absent keeps its initial 0.
  std::sscanf(u.release, "%u.%u.%u", &major, &minor, &build);
  EXPECT_EQ(major, ex.dwMajorVersion);
  EXPECT_EQ(minor, ex.dwMinorVersion);
  EXPECT_EQ(build, ex.dwBuildNumber);
  EXPECT_EQ(static_cast<DWORD>(VER_PLATFORM_HOST), ex.dwPlatformId);
  const std::string name = ex.szCSDVersion;
  EXPECT_NE(std::string::npos, name.find(std::string(u.sysname) + " " + u.release + " " + u.machine)) << name;
  EXPECT_EQ(std::string::npos, name.find("Windows")) << name;

  OSVERSIONINFOA plain;
  std::memset(&plain, 0, sizeof plain);
  plain.dwOSVersionInfoSize = sizeof plain;
  ASSERT_TRUE(GetVersionExA(&plain));
  EXPECT_EQ(148u, plain.dwOSVersionInfoSize);
  EXPECT_EQ(build, plain.dwBuildNumber);

  // A size of 100 matches neither record and is refused.
  plain.dwOSVersionInfoSize = 100;
  EXPECT_FALSE(GetVersionExA(&plain));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
}

TEST(GetVersionExA, InjectedRecordAndFailures) {
  platform::testing::Scope scope;
  platform::testing::VersionRecord server;
  server.major = 5;
  server.minor = 2;
  server.build = 3790;
  server.csd = "";
  server.productType = VER_NT_SERVER;
  server.suiteMask = VER_SUITE_DATACENTER;
  platform::testing::InjectVersion(server);
  OSVERSIONINFOEXA ex;
  // Only the size is filled in; the fields checked below have to come from the call.
  ex.dwOSVersionInfoSize = sizeof ex;
  ASSERT_TRUE(GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&ex)));
  EXPECT_EQ(2u, ex.dwMinorVersion);
  EXPECT_EQ(3790u, ex.dwBuildNumber);
  EXPECT_STREQ("", ex.szCSDVersion);
  EXPECT_EQ(VER_NT_SERVER, ex.wProductType);
  EXPECT_EQ(VER_SUITE_DATACENTER, ex.wSuiteMask);

  // A system that knows only the plain record.
  server.extendedAvailable = false;
  platform::testing::InjectVersion(server);
  // The size that was accepted before is refused now, while the plain record still works. Callers
  // can therefore try the extended form first and fall back.
  EXPECT_FALSE(GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&ex)));
  OSVERSIONINFOA plain;
  plain.dwOSVersionInfoSize = sizeof plain;
  EXPECT_TRUE(GetVersionExA(&plain));

  // The count of 2 makes exactly the next two calls fail, and the third gets through.
  platform::testing::FailNext("GetVersionExA", 2, 0);
  EXPECT_FALSE(GetVersionExA(&plain));
  EXPECT_FALSE(GetVersionExA(&plain));
  EXPECT_TRUE(GetVersionExA(&plain));
}

TEST(GlobalMemoryStatusEx, ReportsTheMachineOrTheInjectedRecord) {
  platform::testing::Scope scope;
  MEMORYSTATUSEX m;
  static_assert(sizeof m == 64, "published size");
  m.dwLength = sizeof m;
  ASSERT_TRUE(GlobalMemoryStatusEx(&m));
  EXPECT_GT(m.ullTotalPhys, 0u);
  EXPECT_LE(m.ullAvailPhys, m.ullTotalPhys);
  EXPECT_LE(m.dwMemoryLoad, 100u);
  // The length must be that of the structure, 64; with 32 the call fails. It has to be restored
  // before the next successful call.
  m.dwLength = 32;
  EXPECT_FALSE(GlobalMemoryStatusEx(&m));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());

  platform::testing::MemoryRecord r;
  r.totalPhys = 8ull << 30;
  r.availPhys = 3ull << 30;
  r.totalPageFile = 1000;
  r.availPageFile = 500;
  r.totalVirtual = 2000;
  r.availVirtual = 1500;
  platform::testing::InjectMemory(r);
  m.dwLength = sizeof m;
  ASSERT_TRUE(GlobalMemoryStatusEx(&m));
  EXPECT_EQ(8ull << 30, m.ullTotalPhys);
  EXPECT_EQ(3ull << 30, m.ullAvailPhys);
  // The load is the used share in whole percent: (8 - 3) / 8 is 62.5, cut to 62.
  EXPECT_EQ(62u, m.dwMemoryLoad);
  EXPECT_EQ(0u, m.ullAvailExtendedVirtual);

  // The 32-bit record clamps what does not fit, as the 32-bit system does.
  MEMORYSTATUS small;
  // Unlike the Ex call, this one needs no length beforehand and fills in dwLength itself.
  GlobalMemoryStatus(&small);
  EXPECT_EQ(sizeof small, small.dwLength);
  // 8 GiB is 0x200000000, too large for 32 bits, so it becomes the largest value. The 3 GiB
  // available are 0xC0000000 and fit unchanged.
  EXPECT_EQ(0xFFFFFFFFu, small.dwTotalPhys);
  EXPECT_EQ(0xC0000000u, small.dwAvailPhys);
  EXPECT_EQ(1000u, small.dwTotalPageFile);
  EXPECT_EQ(1500u, small.dwAvailVirtual);

  platform::testing::FailNext("GlobalMemoryStatusEx", 1, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_FALSE(GlobalMemoryStatusEx(&m));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY), GetLastError());
}

// Reads a text value of up to 99 characters plus its NUL. A failure gives an empty string, so
// `result` is needed to tell it from a value that is itself empty.
std::string QueryString(HKEY key, const char* name, LONG* result) {
  char buffer[100];
  DWORD size = sizeof buffer, type = 0;
  *result = RegQueryValueExA(key, name, NULL, &type, reinterpret_cast<LPBYTE>(buffer), &size);
  return *result == ERROR_SUCCESS ? std::string(buffer) : std::string();
}

const char kProductOptions[] = "SYSTEM\\CurrentControlSet\\Control\\ProductOptions";
const char kHotfix[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Hotfix\\Q246009";

TEST(Registry, DefaultProductTypeAndInjectedKeys) {
  platform::testing::Scope scope;
  HKEY key = NULL;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "system\\currentcontrolset\\control\\productoptions", 0,
                                         KEY_QUERY_VALUE, &key));
  LONG result = 0;
  // Both the key path above and this value name are in lower case, yet they match the entry:
  // lookups ignore case.
  EXPECT_EQ("WinNT", QueryString(key, "producttype", &result));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExA(key, "Other", NULL, NULL, NULL, NULL));
  // The size goes in as the room available and comes back as the room needed: "WinNT" takes 5
  // characters and the NUL, so 3 bytes are too few and 6 is reported.
  DWORD size = 3;
  char tiny[3];
  EXPECT_EQ(ERROR_MORE_DATA, RegQueryValueExA(key, "ProductType", NULL, NULL, reinterpret_cast<LPBYTE>(tiny), &size));
  EXPECT_EQ(6u, size);  // with the NUL
  EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
  // The first close ended the handle, so a second one is refused.
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(key));

  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExA(HKEY_LOCAL_MACHINE, kHotfix, 0, KEY_QUERY_VALUE, &key));
  platform::testing::InjectRegistryKey("HKLM", kHotfix);
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, kHotfix, 0, KEY_QUERY_VALUE, &key));
  RegCloseKey(key);

  // The injected value takes the place of the default "WinNT" for the same key and name.
  platform::testing::InjectRegistryValue("HKLM", kProductOptions, "ProductType", "LANMANNT");
  HKEY control = NULL;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control", 0, KEY_READ, &control));
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(control, "ProductOptions", 0, KEY_READ, &key));  // relative to an open key
  EXPECT_EQ("LANMANNT", QueryString(key, "ProductType", &result));

  platform::testing::FailNext("RegQueryValueExA", 1, 0);
  QueryString(key, "ProductType", &result);
  // An injected error code of 0 still yields a failure, here ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, result);
  RegCloseKey(key);
  RegCloseKey(control);
  platform::testing::FailNext("RegOpenKeyExA", 1, 0);
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProductOptions, 0, KEY_READ, &key));
  // `key` still held the handle closed above; a failed open overwrites it with NULL.
  EXPECT_EQ(NULL, key);
}

TEST(Cpuid, InjectedLeavesReplaceTheProcessor) {
  platform::testing::Scope scope;
  // __cpuid fills the array in the order EAX, EBX, ECX, EDX.
  int regs[4];
  __cpuid(regs, 0);
  EXPECT_GT(regs[0], 0);  // the host reports some basic leaves
  // "GenuineIntel": EBX, EDX, ECX.
  platform::testing::InjectCpuidLeaf(0, 1, 0x756e6547, 0x6c65746e, 0x49656e69);
  // The last value, 0x10808010, has bits 28, 23, 15 and 4 set, so bit 26, tested below, is clear.
  platform::testing::InjectCpuidLeaf(1, 0xF29, 0x00020000, 0, 0x10808010);
  __cpuid(regs, 0);
  char vendor[13];
  // The vendor text runs through EBX, EDX, ECX, hence the indices 1, 3, 2. Stored with the low
  // byte first, 0x756e6547 reads "Genu", followed by "ineI" and "ntel".
  std::memcpy(vendor, &regs[1], 4);
  std::memcpy(vendor + 4, &regs[3], 4);
  std::memcpy(vendor + 8, &regs[2], 4);
  vendor[12] = '\0';
  EXPECT_STREQ("GenuineIntel", vendor);
  __cpuid(regs, 1);
  EXPECT_EQ(0xF29, regs[0]);
  EXPECT_EQ(0x10808010, regs[3]);
  EXPECT_EQ(0, regs[3] & (1 << 26));  // no SSE2
}

TEST(CpuidDeathTest, InjectedFailureFaultsLikeAProcessorWithoutIt) {
  platform::testing::Scope scope;
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(
      {
        platform::testing::FailNext("__cpuid", 1, 0);
        int regs[4];
        __cpuid(regs, 0);
      },
      ::testing::KilledBySignal(SIGILL), "");
}

TEST(Rdtsc, FollowsTheManualClockAtTheInjectedRate) {
  SKIP_WITHOUT_INJECTABLE_RDTSC();
  platform::testing::Scope scope;
  const unsigned long long a = __rdtsc();
  EXPECT_LE(a, __rdtsc());
  platform::testing::UseManualClock(true);
  platform::testing::SetClockNanos(2000000000ull);
  // Without an injected rate the manual clock counts one tick per nanosecond, so 2 seconds give
  // 2000000000.
  EXPECT_EQ(2000000000ull, __rdtsc());
  platform::testing::Inject("rdtsc.hz", "3000000000");
  // The rate applies to the whole clock reading, not just to time passing from now on: 2 s at 3
  // GHz are 6000000000 ticks.
  EXPECT_EQ(6000000000ull, __rdtsc());
  // Integer division makes this 31 ms, not 31.25. At 3000000 ticks per millisecond that adds
  // 93000000.
  platform::testing::AdvanceClockMs(1000 / 32);  // the measurement window of a 32nd second
  EXPECT_EQ(6093000000ull, __rdtsc());
}

TEST(GetLocalTime, InjectedTimeWithItsWeekday) {
  platform::testing::Scope scope;
  SYSTEMTIME t;
  GetLocalTime(&t);
  EXPECT_GE(t.wYear, 2024);
  EXPECT_LE(t.wMonth, 12);
  // No weekday is passed in; it has to be worked out from the date. SYSTEMTIME counts from Sunday
  // as 0, so Tuesday is 2.
  platform::testing::InjectLocalTime(2026, 12, 15, 9, 35, 7, 250);
  GetLocalTime(&t);
  EXPECT_EQ(2026, t.wYear);
  EXPECT_EQ(12, t.wMonth);
  EXPECT_EQ(15, t.wDay);
  EXPECT_EQ(2, t.wDayOfWeek);  // a Tuesday
  EXPECT_EQ(9, t.wHour);
  EXPECT_EQ(35, t.wMinute);
  EXPECT_EQ(7, t.wSecond);
  EXPECT_EQ(250, t.wMilliseconds);
}

TEST(Debugger, OutputIsRecordedAndPresenceInjectable) {
  platform::testing::Scope scope;
  OutputDebugStringA("SetPos: 1000\r\n");
  // A null string is accepted and leaves no entry, so the recorded list holds just the one line.
  OutputDebugStringA(NULL);
  EXPECT_EQ(std::vector<std::string>{"SetPos: 1000\r\n"}, platform::testing::DebugOutput());
  EXPECT_FALSE(IsDebuggerPresent());
  platform::testing::InjectDebuggerPresent(true);
  EXPECT_TRUE(IsDebuggerPresent());
}

TEST(MulDiv, RoundsToNearestWithA64BitProduct) {
  struct Case {
    int a, b, c, expected;
  };
  // The result is -1 both for a true quotient, as in -1 * 1 / 2, and for failure: a zero divisor
  // or a result outside int. INT_MIN / -1 would be 2147483648, one too many. Halves round away
  // from zero whatever the sign of the divisor: 5 / -2 is -2.5 and gives -3.
  const Case cases[] = {
      {45, 1000, 88200, 1},  // 0.51 ms of 44.1 kHz stereo values
      {44, 1000, 88200, 0},  // 0.499 ms
      {45, 1000, 44100, 1},
      {1000, 88200, 1000, 88200},
      {250, 176400, 1000, 44100},
      {1, 1, 2, 1},
      {-1, 1, 2, -1},  // halves away from zero
      {3, 1, 2, 2},
      {-3, 1, 2, -2},
      {5, 1, -2, -3},
      {7, 1, 3, 2},
      {-7, 1, 3, -2},
      {8, 1, 3, 3},
      {INT_MAX, INT_MAX, INT_MAX, INT_MAX},  // the product needs 62 bits
      {INT_MIN, 1, 1, INT_MIN},
      {1, 1, 0, -1},
      {INT_MAX, 2, 1, -1},  // does not fit
      {INT_MIN, -1, 1, -1},
      {0, 5, 7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.a << " * " << c.b << " / " << c.c);
    EXPECT_EQ(c.expected, MulDiv(c.a, c.b, c.c));
  }
}

TEST(CharToOemA, KeepsAsciiAndMapsLatinLetters) {
  char text[] = "Script\\Mu\xfcller_\xe9t\xc9.\xc1X";
  // Converting in place works because each character stays one byte. The letter \xc1 comes out as
  // a plain "A", losing its accent, while the other three have codes of their own.
  ASSERT_TRUE(CharToOemA(text, text));  // in place
  EXPECT_STREQ("Script\\Mu\x81ller_\x82t\x90.AX", text);
  // Exactly three characters and the NUL.
  char out[4];
  ASSERT_TRUE(CharToOemA("a/B", out));
  EXPECT_STREQ("a/B", out);
  EXPECT_FALSE(CharToOemA(NULL, out));
}

TEST(ItoaS, WritesDigitsOrRefusesSafely) {
  struct Case {
    int value, radix;
    size_t size;
    int result;
    const char* text;
  };
  // The size counts sign, digits and NUL. 2147483647 just fits in 11, INT_MIN in 12 and "ffffffff"
  // in 9, whereas "-123" needs 5 and fails with 4.
  const Case cases[] = {
      {0, 10, 8, 0, "0"},
      {-123, 10, 8, 0, "-123"},
      {2147483647, 10, 11, 0, "2147483647"},
      {INT_MIN, 10, 12, 0, "-2147483648"},
      {255, 16, 8, 0, "ff"},
      {-1, 16, 9, 0, "ffffffff"},  // other bases show the bits unsigned
      {5, 2, 8, 0, "101"},
      {-123, 10, 4, ERANGE, ""},
      {7, 1, 8, EINVAL, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.value << " radix " << c.radix << " size " << c.size);
    char buffer[16];
    // The filler makes a missing terminator or an untouched buffer show up; on failure, too, the
    // text must have become empty.
    std::memset(buffer, 'z', sizeof buffer);
    EXPECT_EQ(c.result, _itoa_s(c.value, buffer, c.size, c.radix));
    EXPECT_STREQ(c.text, buffer);
  }
  EXPECT_EQ(EINVAL, _itoa_s(1, NULL, 8, 10));
}

}  // namespace
