/*
 * Turns typed values into the named strings that Inject stores, so the spelling of each name and
 * the format of each value form a contract with the code that reads them. Numbers are written in
 * decimal, except cpuid registers, which are hexadecimal. DebugOutput runs the other way and reads
 * back recorded events.
 */
#include "platform/testing/Win32Testing.h"

#include <cstdio>

#include "platform/testing/Testing.h"

namespace platform {
namespace testing {

namespace {
// Changes ASCII letters only, independent of the locale; other bytes pass through.
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}
std::string Trimmed(std::string key) {
  while (!key.empty() && (key.front() == '\\' || key.front() == '/')) key.erase(0, 1);
  while (!key.empty() && (key.back() == '\\' || key.back() == '/')) key.pop_back();
  return key;
}
}  // namespace

void InjectVersion(const VersionRecord& r) {
  Inject("version.major", std::to_string(r.major));
  Inject("version.minor", std::to_string(r.minor));
  Inject("version.build", std::to_string(r.build));
  Inject("version.platform", std::to_string(r.platformId));
  Inject("version.csd", r.csd);
  Inject("version.spmajor", std::to_string(r.servicePackMajor));
  Inject("version.spminor", std::to_string(r.servicePackMinor));
  Inject("version.suitemask", std::to_string(r.suiteMask));
  // to_string promotes the uint8_t to int, so 1 is stored as the digit "1" and not as a character
  // code.
  Inject("version.producttype", std::to_string(r.productType));
  Inject("version.extended", r.extendedAvailable ? "1" : "0");
}

void InjectCpuidLeaf(uint32_t leaf, uint32_t eax, uint32_t ebx, uint32_t ecx, uint32_t edx) {
  // Both buffers fit the longest text: a name takes at most 6 + 8 characters, a value four times
  // 10 plus 3 spaces, each with a terminator. Leaf 0x80000002 gives "cpuid.80000002".
  char name[32], value[64];
  std::snprintf(name, sizeof name, "cpuid.%x", leaf);
  std::snprintf(value, sizeof value, "0x%x 0x%x 0x%x 0x%x", eax, ebx, ecx, edx);
  Inject(name, value);
}

void InjectMemory(const MemoryRecord& r) {
  Inject("memory.totalphys", std::to_string(r.totalPhys));
  Inject("memory.availphys", std::to_string(r.availPhys));
  Inject("memory.totalpagefile", std::to_string(r.totalPageFile));
  Inject("memory.availpagefile", std::to_string(r.availPageFile));
  Inject("memory.totalvirtual", std::to_string(r.totalVirtual));
  Inject("memory.availvirtual", std::to_string(r.availVirtual));
}

void InjectRegistryKey(const std::string& root, const std::string& key) {
  // Upper-casing root and key makes the spelling's case irrelevant, as in the Windows registry:
  // HKCU with Software\App gives registry:HKCU\SOFTWARE\APP.
  Inject("registry:" + Upper(root) + "\\" + Upper(Trimmed(key)), "");
}

void InjectRegistryValue(const std::string& root, const std::string& key, const std::string& name,
                         const std::string& value) {
  // The bar separates the value's name from the key path, which itself contains backslashes. The
  // name is upper-cased, the value keeps its case, and no separate entry for the key is added.
  Inject("registry:" + Upper(root) + "\\" + Upper(Trimmed(key)) + "|" + Upper(name), value);
}

void InjectLocalTime(int year, int month, int day, int hour, int minute, int second, int milliseconds) {
  char text[64];
  // Fields are zero-padded to fixed widths, so 7 milliseconds are written as .007.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", year, month, day, hour, minute, second,
                milliseconds);
  Inject("localtime", text);
}

void InjectModuleFileName(const std::string& path) { Inject("GetModuleFileNameA", path); }

void InjectDebuggerPresent(bool present) { Inject("debugger", present ? "1" : "0"); }

std::vector<std::string> DebugOutput() { return Records("OutputDebugString"); }

}  // namespace testing
}  // namespace platform
