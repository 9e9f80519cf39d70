// System information and time: the processor record, the Windows version text, memory, the
// system report, the last-error text and the command-line split, from injected records.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "framework/common/MVException.h"
#include "framework/common/MVSystemInfo.h"
#include "platform/testing/Testing.h"
#include "platform/testing/Win32Testing.h"
#include "tests/support/CaptureStream.h"
#include "tests/support/ThrownText.h"
#include "tests/support/NonCallExceptions.h"

namespace {

using namespace Morvek::Common;
using Morvek::Data::CMVString;
using Morvek::Data::Exceptions::CMVException;
using platform::testing::InjectCpuidLeaf;

// "GenuineIntel" in EBX, EDX, ECX of leaf 0.
void InjectIntelVendor() { InjectCpuidLeaf(0, 1, 0x756E6547u, 0x6C65746Eu, 0x49656E69u); }

// The first word is the base name of the module path, not part of the text passed in. The text
// itself is cut at blanks alone, so quotes do not group and a tab stays inside its word.
TEST(MVSplitCommandLine, SplitsAtBlanksOnlyAfterTheProgramName) {
  platform::testing::Scope CScope;
  struct Case {
    const char* pszModule;
    const char* pszText;
    std::vector<std::string> CWords;
  };
  // Runs of blanks, also at the start and end, give no empty words: "  -i  FILE a.txt " yields
  // three words after the name. Both slash kinds end the directory part, and a path without one is
  // kept whole.
  const Case kCases[] = {
      {"/opt/demo/player", "  -i  FILE a.txt ", {"player", "-i", "FILE", "a.txt"}},
      {"C:\\demo\\zirbel.exe", "", {"zirbel.exe"}},
      {"zirbel.exe", "\"two words\"", {"zirbel.exe", "\"two", "words\""}},
      {"/p", "a\tb  c", {"p", "a\tb", "c"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszText);
    platform::testing::InjectModuleFileName(c.pszModule);
    const auto CArray = MVSplitCommandLine(c.pszText);
    std::vector<std::string> CWords;
    for (unsigned int i = 0; i < CArray.Size(); ++i) CWords.push_back(CArray[i]->c_str());
    EXPECT_EQ(c.CWords, CWords);
  }
  // Without a module name the first element is still there, but empty, so the words of the text
  // keep their indexes from 1 on.
  platform::testing::FailNext("GetModuleFileNameA", 1, 0);
  const auto CArray = MVSplitCommandLine("-dbg");
  ASSERT_EQ(2u, CArray.Size());
  EXPECT_STREQ("", CArray[0]->c_str());
  EXPECT_STREQ("-dbg", CArray[1]->c_str());
}

// Each row injects one version record, plus registry entries where the text depends on them, and
// compares the whole text including its line end. The 95 and 98 texts end in a blank without a
// line feed.
TEST(MVGetWindowsVersion, FollowsPlatformVersionProductAndSuite) {
  platform::testing::Scope CScope;
  using platform::testing::VersionRecord;
  struct Case {
    const char* pszName;
    VersionRecord CRecord;
    bool bHotfixKey;
    const char* pszProductType;  // the registry value; null: the stub's default ("WinNT")
    const char* pszText;
  };
  auto Record = [](uint32_t uMajor, uint32_t uMinor, uint32_t uBuild, uint32_t uPlatform, const char* pszCsd,
                   uint16_t uSuite, uint8_t uProduct, bool bExtended) {
    VersionRecord r;
    r.major = uMajor, r.minor = uMinor, r.build = uBuild, r.platformId = uPlatform, r.csd = pszCsd;
    r.suiteMask = uSuite, r.productType = uProduct, r.extendedAvailable = bExtended;
    return r;
  };
  // Order and masks matter. Suite 0x82 has both 0x80 and 0x2 set and gives Datacenter, so that bit
  // is tested before Enterprise. Suite 0x400 gives Web but 0x410 gives Standard, so Web needs the
  // exact value. Only the low 16 bits of the build count: 0x0A280A28 gives 0x0A28, which is 2600.
  // "service pack 6" in lower case still matches and becomes "Service Pack 6a" when the hotfix key
  // exists.
  const Case kCases[] = {
      {"XP Pro", Record(5, 1, 2600, 2, "Service Pack 2", 0x100, 1, true), false, nullptr,
       "Microsoft Windows XP Professional Service Pack 2 (Build 2600)\n"},
      {"the host, no Windows", Record(6, 1, 0, 0x100, "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18 x86_64", 0, 1, true),
       false, nullptr, "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18 x86_64\n"},
      {"XP Home, build low bits", Record(5, 1, 0x0A280A28, 2, "", 0x200, 1, true), false, nullptr,
       "Microsoft Windows XP Home Edition  (Build 2600)\n"},
      {"2003 Datacenter", Record(5, 2, 3790, 2, "Service Pack 1", 0x82, 3, true), false, nullptr,
       "Microsoft Windows Server&nbsp;2003 family, Datacenter Edition Service Pack 1 (Build 3790)\n"},
      {"2003 Web", Record(5, 2, 3790, 2, "", 0x400, 3, true), false, nullptr,
       "Microsoft Windows Server&nbsp;2003 family, Web Edition  (Build 3790)\n"},
      {"2003 Standard", Record(5, 2, 3790, 2, "", 0x410, 3, true), false, nullptr,
       "Microsoft Windows Server&nbsp;2003 family, Standard Edition  (Build 3790)\n"},
      {"2000 Advanced", Record(5, 0, 2195, 2, "Service Pack 4", 0x2, 3, true), false, nullptr,
       "Microsoft Windows 2000 Advanced Server Service Pack 4 (Build 2195)\n"},
      {"NT4 Enterprise", Record(4, 0, 1381, 2, "Service Pack 5", 0x2, 3, true), false, nullptr,
       "Microsoft Windows NT Server 4.0, Enterprise Edition Service Pack 5 (Build 1381)\n"},
      {"NT4 SP6 with Q246009", Record(4, 0, 1381, 2, "service pack 6", 0, 1, true), true, nullptr,
       "Microsoft Windows NT Workstation 4.0 Service Pack 6a (Build 1381)\n"},
      {"NT4 SP6 without it", Record(4, 0, 1381, 2, "Service Pack 6", 0, 1, true), false, nullptr,
       "Microsoft Windows NT Workstation 4.0 Service Pack 6 (Build 1381)\n"},
      {"NT4 plain record", Record(4, 0, 1381, 2, "Service Pack 5", 0, 1, false), false, nullptr,
       "Microsoft Windows NT Workstation 4.0 Service Pack 5 (Build 1381)\n"},
      {"NT4 plain record, server", Record(4, 0, 1381, 2, "Service Pack 3", 0, 1, false), false, "lanmannt",
       "Microsoft Windows NT Server 4.0 Service Pack 3 (Build 1381)\n"},
      {"95 OSR2", Record(4, 0, 950, 1, " B", 0, 0, false), false, nullptr, "Micrososft Windows 95 OSR2 "},
      {"98 SE", Record(4, 10, 2222, 1, " A", 0, 0, false), false, nullptr, "Microsoft Windows 98 SE "},
      {"Me", Record(4, 90, 3000, 1, "", 0, 0, false), false, nullptr, "Microsoft Windows Millennium Edition\n"},
      {"Win32s", Record(3, 10, 0, 0, "", 0, 0, false), false, nullptr, "Microsoft Win32s\n"},
      {"unknown platform", Record(6, 0, 0, 3, "", 0, 0, true), false, nullptr, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszName);
    // Rows must not inherit registry entries: the row without the hotfix follows the one that has
    // it, and a leftover key would turn its 6 into 6a.
    platform::testing::ClearInjected();
    platform::testing::InjectVersion(c.CRecord);
    if (c.bHotfixKey)
      platform::testing::InjectRegistryKey("HKLM", "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Hotfix\\Q246009");
    // A null leaves the stub's product type in place. That value decides the edition only for the
    // plain record, which carries no product type of its own.
    if (c.pszProductType)
      platform::testing::InjectRegistryValue("HKLM", "SYSTEM\\CurrentControlSet\\Control\\ProductOptions",
                                             "ProductType", c.pszProductType);
    EXPECT_STREQ(c.pszText, MVGetWindowsVersion().c_str());
  }

  // The plain record without a readable product type ends after the name.
  platform::testing::ClearInjected();
  platform::testing::InjectVersion(Record(4, 0, 1381, 2, "Service Pack 5", 0, 1, false));
  platform::testing::FailNext("RegQueryValueExA", 1, 0);
  EXPECT_STREQ("Microsoft Windows NT ", MVGetWindowsVersion().c_str());
  // Both the extended and the plain query fail here, so there is no platform to name and the text
  // is empty.
  platform::testing::FailNext("GetVersionExA", 2, 0);
  EXPECT_STREQ("", MVGetWindowsVersion().c_str());
}

TEST(MVGetMemoryStatus, ReadsTheExtendedRecordOrFallsBackToTheOldOne) {
  platform::testing::Scope CScope;
  platform::testing::MemoryRecord CMemory;
  CMemory.totalPhys = 512ull * 1048576 + 1;  // rounded up to 513 MB
  CMemory.availPhys = 256ull * 1048576;
  platform::testing::InjectMemory(CMemory);
  MEMORYSTATUSEX CStatus;
  // The call fills the caller's record and also returns it, so the result can be used directly.
  EXPECT_EQ(CMemory.totalPhys, MVGetMemoryStatus(CStatus).ullTotalPhys);
  // GlobalMemoryStatusEx requires the size in dwLength beforehand. The record is declared
  // uninitialised, so MVGetMemoryStatus has to set it: two 4-byte and seven 8-byte fields make 64.
  EXPECT_EQ(64u, CStatus.dwLength);
  _sSystemInfo CInfo;
  MVQuerySystemInfo(&CInfo);
  EXPECT_EQ(513u, CInfo.m_uTotalMB);
  // An exact multiple is not raised: 256 * 1048576 bytes stay 256 MB.
  EXPECT_EQ(256u, CInfo.m_uAvailableMB);

  platform::testing::FailNext("GetProcAddress", 1, 0);  // no GlobalMemoryStatusEx: the 32-bit record
  // A marker value: the old record has no such field, so the 0 expected below proves that the
  // fallback writes it instead of leaving what was there.
  CStatus.ullAvailExtendedVirtual = 99;
  MVGetMemoryStatus(CStatus);
  EXPECT_EQ(CMemory.availPhys, CStatus.ullAvailPhys);
  EXPECT_EQ(0u, CStatus.ullAvailExtendedVirtual);

  platform::testing::FailNext("GlobalMemoryStatusEx", 1, ERROR_GEN_FAILURE);
  // The expected text is fetched for the same code that the injected failure sets, and copied into
  // a string before the failing call runs.
  SetLastError(ERROR_GEN_FAILURE);
  const std::string CSystem = MVGetLastErrorString();
  EXPECT_EQ(CSystem, testsupport::ThrownText([&] { MVGetMemoryStatus(CStatus); }));
}

TEST(MVWriteSystemInfo, WritesTheReportFromInjectedRecords) {
  platform::testing::Scope CScope;
  platform::testing::InjectVersion(platform::testing::VersionRecord());
  // Leaf 0 also names 1 as the highest basic leaf, which puts the feature leaf injected next
  // within range.
  InjectIntelVendor();
  // Family 0xF; CMOV, MMX, SSE, hyper-threading; no SSE2, no time-stamp counter; 2 logical.
  InjectCpuidLeaf(1, 0xF00, 0x00020000u, 0, (1u << 15) | (1u << 23) | (1u << 25) | (1u << 28));
  // After the leaf number come EAX, EBX, ECX and EDX. This leaf names 0x80000001 as the highest
  // extended one, where bit 31 of EDX stands for 3DNow.
  InjectCpuidLeaf(0x80000000u, 0x80000001u, 0, 0, 0);
  InjectCpuidLeaf(0x80000001u, 0, 0, 0, 1u << 31);
  platform::testing::MemoryRecord CMemory;
  CMemory.totalPhys = 1024ull * 1048576;
  // Five bytes over 300 MB, so the report has to show 301.
  CMemory.availPhys = 300ull * 1048576 + 5;
  platform::testing::InjectMemory(CMemory);

  _sSystemInfo CInfo;
  MVQuerySystemInfo(&CInfo);
  // The count sits in bits 16 to 23 of EBX in leaf 1: 0x00020000 gives 2.
  EXPECT_EQ(2, CInfo.m_CPU.m_byLogicalProcessors);
  CCaptureStream CStream;
  MVWriteSystemInfo(CStream, CInfo);
  // The version text brings its own line feed and the report adds "\r\n", hence "\n\r\n" on the
  // first line. The speed is 0 because the injected features lack the time-stamp counter.
  EXPECT_EQ(
      "Microsoft Windows XP Professional Service Pack 2 (Build 2600)\n\r\n"
      "GenuineIntel at 0MHZ.\r\n"
      "Supports 3DNOW:\t\t\t\ttrue\r\n"
      "Supports 'CMOV' instr:\t\ttrue\r\n"
      "Supports Hyperthreading:\t\ttrue\r\n"
      "Support MMX:\t\t\t\t\ttrue\r\n"
      "Supports 'RDTSC' instr.\t\tfalse\r\n"
      "Supports SSE:\t\t\t\ttrue\r\n"
      "Supports SSE2:\t\t\t\tfalse\r\n"
      "Total physical memory:\t\t1024MB\r\n"
      "Available physical memory:\t301MB\r\n",
      CStream.m_CBytes);

  // The MHz figure is truncated, not rounded.
  CInfo.m_CPU.m_iFrequency = 2096999999;
  CCaptureStream CTruncated;
  MVWriteSystemInfo(CTruncated, CInfo);
  // 2096999999 Hz is 2096.999999 MHz, which rounding would print as 2097.
  EXPECT_NE(std::string::npos, CTruncated.m_CBytes.find("GenuineIntel at 2096MHZ.\r\n"));
}

TEST(MVGetCPUInfo, HyperThreadingNeedsIntelAndFamilyF) {
  platform::testing::Scope CScope;
  struct Case {
    const char* pszName;
    bool bIntel;
    uint32_t uEax;
    unsigned char byExpected;
    unsigned char byLogical;
  };
  // Bits 8 to 11 of EAX hold the family: 0xF00 gives 0xF, 0x600 gives 6. 0x100600 also has base
  // family 6, but its extended family in bits 20 to 27 is 1, and that is enough.
  const Case kCases[] = {
      {"Intel family F", true, 0xF00, 1, 4},
      {"Intel extended family", true, 0x100600, 1, 4},
      {"Intel family 6", true, 0x600, 0, 1},
      {"other vendor", false, 0xF00, 0, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszName);
    platform::testing::ClearInjected();
    if (c.bIntel)
      InjectIntelVendor();
    else
      InjectCpuidLeaf(0, 1, 0x68747541u, 0x444D4163u, 0x69746E65u);  // "AuthenticAMD"
    // Every row sets the hyper-threading bit and a count of 4, so only vendor and family decide.
    // Where they do not qualify, the count falls back to 1.
    InjectCpuidLeaf(1, c.uEax, 0x00040000u, 0, 1u << 28);
    _sCPUInfo CInfo;
    // This fills the caller's own record, so each row is queried anew; MVGetCPUInfo hands out one
    // shared record instead.
    MVQueryCPUInfo(&CInfo);
    EXPECT_EQ(c.byExpected, CInfo.m_bHasHyperThreading);
    EXPECT_EQ(c.byLogical, CInfo.m_byLogicalProcessors);
    EXPECT_STREQ(c.bIntel ? "GenuineIntel" : "AuthenticAMD", CInfo.m_szVendor);
  }
}

TEST(MVGetCPUInfo, AProcessorWithoutCpuidReportsNothing) {
  SKIP_WITHOUT_NON_CALL_EXCEPTIONS();
  platform::testing::Scope CScope;
  // The fault holds for the direct call and for the whole query, until ClearFaults lifts it.
  platform::testing::FailNext("__cpuid", 0, 0);
  uint32_t a, b, c, d;
  EXPECT_FALSE(MVCPUID(0, &a, &b, &c, &d));
  _sCPUInfo CInfo;
  MVQueryCPUInfo(&CInfo);
  platform::testing::ClearFaults();
  EXPECT_STREQ("Generic_x86", CInfo.m_szVendor);
  EXPECT_EQ(0, CInfo.m_iFrequency);
  // Adding the flags checks all seven at once. The logical processor count is not among them, as
  // it is 1 even here.
  EXPECT_EQ(0, CInfo.m_bHasMMX + CInfo.m_bHasSSE + CInfo.m_bHasSSE2 + CInfo.m_bHasRDTSC + CInfo.m_bHasCMOV +
                   CInfo.m_bHas3DNow + CInfo.m_bHasHyperThreading);
  EXPECT_EQ(1, CInfo.m_byLogicalProcessors);
  EXPECT_TRUE(MVCPUID(0, &a, &b, &c, &d));
}

// The record the start-up fills on a thread of its own is the one every caller gets, on
// whatever thread it asks and however early (the sanitizer builds check the hand-over).
TEST(MVGetCPUInfo, FilledBesideTheCallerServesEveryThread) {
  MVStartCPUInfo();
  MVStartCPUInfo();  // a second start changes nothing
  std::vector<const _sCPUInfo*> CSeen(4, nullptr);
  std::vector<std::thread> CThreads;
  // Each thread writes only its own element of a vector whose size no longer changes, so no lock
  // is needed; the index is captured by value because the loop goes on counting.
  for (size_t i = 0; i < CSeen.size(); ++i) CThreads.emplace_back([&CSeen, i] { CSeen[i] = MVGetCPUInfo(); });
  for (std::thread& CThread : CThreads) CThread.join();
  // Pointers are compared, not contents: every caller must get the very same record.
  for (const _sCPUInfo* pInfo : CSeen) EXPECT_EQ(MVGetCPUInfo(), pInfo);
  // Nothing is injected in this test, so a frequency is expected only where the processor reports
  // a time-stamp counter.
  if (MVGetCPUInfo()->m_bHasRDTSC) {
    EXPECT_GT(MVGetCPUInfo()->m_iFrequency, 0);
  }
}

TEST(MVMeasureCPUFrequency, StopsWaitingOnAStuckCounter) {
  SKIP_WITHOUT_INJECTABLE_RDTSC();
  platform::testing::Scope CScope;
  platform::testing::UseManualClock(true);
  // The clock stands still at zero and at a non-zero value, so neither reading may be mistaken for
  // progress. A measurement that waited for the counter to move would hang here.
  for (uint64_t uNanos : {0ull, 123456789ull}) {
    SCOPED_TRACE(uNanos);
    platform::testing::SetClockNanos(uNanos);
    EXPECT_EQ(0, MVMeasureCPUFrequency());  // the time-stamp counter follows the stopped clock
  }
  // With the real clock back the counter advances again and the same function must give a
  // frequency.
  platform::testing::UseManualClock(false);
  EXPECT_GT(MVMeasureCPUFrequency(), 0);
}

TEST(MVGetLastErrorString, GivesTheSystemTextWithoutItsLineEnd) {
  platform::testing::Scope CScope;
  char szRaw[1024];
  const DWORD dwLength = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        ERROR_FILE_NOT_FOUND, LANG_USER_DEFAULT, szRaw, sizeof(szRaw), nullptr);
  // The system text ends in "\r\n". More than two characters means some text remains once those
  // are cut off, and that the subtraction below cannot wrap.
  ASSERT_GT(dwLength, 2u);
  // Set after the direct FormatMessageA call, which could itself change the last error that
  // MVGetLastErrorString reads.
  SetLastError(ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(std::string(szRaw, dwLength - 2), MVGetLastErrorString());
  // If the lookup of the text fails, a fixed text comes back, so callers building a message still
  // have something to show.
  platform::testing::FailNext("FormatMessageA", 1, 0);
  EXPECT_STREQ("FATAL: MVGetLastErrorString() itself failed!", MVGetLastErrorString());
}

}  // namespace
