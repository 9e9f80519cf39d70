// Typed helpers over platform::testing::Inject for the synthetic Win32 records of the layer
// (the raw names are listed in winbase.h, winreg.h and intrin.h). Tests only. Each helper
// replaces what it names until platform::testing::Reset or ClearInjected.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {
namespace testing {

struct VersionRecord {
  uint32_t major = 5, minor = 1, build = 2600, platformId = 2;
  std::string csd = "Service Pack 2";
  uint16_t servicePackMajor = 2, servicePackMinor = 0;
  uint16_t suiteMask = 0x100;
  uint8_t productType = 1;
  bool extendedAvailable = true;  // false: GetVersionExA refuses the 156-byte record
};
void InjectVersion(const VersionRecord& record);

// cpuid results for one leaf (sub-leaf 0).
void InjectCpuidLeaf(uint32_t leaf, uint32_t eax, uint32_t ebx, uint32_t ecx, uint32_t edx);

struct MemoryRecord {
  uint64_t totalPhys = 0, availPhys = 0, totalPageFile = 0, availPageFile = 0;
  uint64_t totalVirtual = 0, availVirtual = 0;
};
void InjectMemory(const MemoryRecord& record);

// A registry key (root "HKLM", "HKCU", ...; key without the root) and a REG_SZ value in it.
void InjectRegistryKey(const std::string& root, const std::string& key);
void InjectRegistryValue(const std::string& root, const std::string& key, const std::string& name,
                         const std::string& value);

void InjectLocalTime(int year, int month, int day, int hour, int minute, int second, int milliseconds = 0);
void InjectModuleFileName(const std::string& path);
void InjectDebuggerPresent(bool present);

// The texts given to OutputDebugStringA, oldest first.
std::vector<std::string> DebugOutput();

}  // namespace testing
}  // namespace platform
