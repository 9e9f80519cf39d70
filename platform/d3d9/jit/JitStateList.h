// The states a demo drew, kept beside the routines on disk (JitDiskCache.h): one file per
// demo and code fingerprint ("states-" and a hash of both), holding the routines' keys (group
// and key, as JitEngine::Made gives them). A later start of the same demo loads those routines
// from disk before its first frame instead of stepping the demo to find its states. The list
// is a hint: a key it lacks is compiled when drawn, one it holds for nothing costs a look-up.
// The file: a magic word, the format, the count of keys, each key behind its length, and a
// checksum of all before it. Load refuses (and removes) a file that is not whole, is larger
// than kStateListBound, is not a regular file of this user, or whose checksum differs.
// Store writes a temporary file (0600) and renames it over the list, so a reader sees the old
// list or the new one; it makes no folder (the routines' store does).
// Threads: any; two players storing at once leave one of their lists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {
namespace d3d9 {

// A bound on a list's file: a state's key is a few hundred bytes, a demo has about a hundred.
constexpr uint64_t kStateListBound = uint64_t(4) << 20;
// A bound on one key, and on the keys of one list.
constexpr uint32_t kStateKeyBound = 64 << 10;
constexpr uint32_t kStateListKeys = 16384;

// The list's path in `folder` for the demo `demo` (any bytes that tell demos apart) and the
// code fingerprint `code`.
std::string JitStateListPath(const std::string& folder, const std::string& demo, const std::string& code);

// The keys of the list at `path`; false and `why` when there is none or it was refused.
bool LoadJitStateList(const std::string& path, std::vector<std::string>* keys, std::string* why);

// Writes `keys` (at most kStateListKeys, each at most kStateKeyBound: the rest are left out)
// as the list at `path`; false and `why` on failure, nothing half written left.
bool StoreJitStateList(const std::string& path, const std::vector<std::string>& keys, std::string* why);

}  // namespace d3d9
}  // namespace platform
