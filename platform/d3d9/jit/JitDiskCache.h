// The compiled routines kept on disk between runs: one file per routine, its object code
// behind a header, in the user's cache folder ($XDG_CACHE_HOME/zirbel/routines, else
// ~/.cache/zirbel/routines; MV_D3D9_JIT_CACHE=DIR chooses another, =off none).
// An entry is named by the hash of its fingerprint (the routine's key with everything else
// the code depends on: JitEngine forms it) and holds: a magic word, the format version, the
// whole fingerprint, the object's size and a checksum of fingerprint and object. Load takes
// an entry only when all of them match; a damaged, truncated or foreign entry is removed
// and reported as absent, so the caller compiles the routine and stores it anew.
// Store writes a temporary file and renames it over the entry, so a reader (another player
// at the same time) sees the old entry, the new one or none, never half of one.
// Past the folder's bound the least recently used entries go (Load touches what it takes);
// only files of an entry's name form that begin with an entry's magic word are ever removed.
// Machine code is taken only from a folder that is the user's own and that neither group nor
// others may write, and only from a regular file of the same kind (as ssh treats its keys):
// the cache makes its folders 0700 and its entries 0600; another folder is not used (one
// line on standard error), another entry is refused and removed. Entries are opened without
// following links and without blocking, through the folder checked, so neither a link, a
// FIFO nor a folder swapped after the check is read.
// Failures of the disk (a folder that cannot be made or written, a full disk) are reported
// as false and a reason; the caller compiles instead. Threads: any; a cache's trimming is
// serialised by its own lock, entries are safe against other processes by the renames.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace platform {
namespace d3d9 {

// The entries' size bound. The bundled demo's 78 routines take 0.7 MB (9 KB each, 21 KB the
// largest); 64 MB holds about ninety demos of that size (and an editor session's programs
// for hours) while staying small beside other caches in the user's folder.
constexpr uint64_t kJitDiskBound = uint64_t(64) << 20;

// Raised when the layout of an entry, or the meaning of the code in it, changes.
constexpr uint32_t kJitDiskFormat = 1;

class JitDiskCache {
 public:
  JitDiskCache(std::string folder, uint64_t bound);

  const std::string& Folder() const { return m_strFolder; }
  uint64_t Bound() const { return m_uBound; }

  // The object of entry `name` (a file name of hex digits) whose fingerprint is
  // `fingerprint`; false when there is none or it was refused (and removed).
  bool Load(const std::string& name, const std::string& fingerprint, std::string* object);

  // Stores the entry, then trims the folder to the bound; false and `why` on failure (no
  // entry is left half written).
  bool Store(const std::string& name, const std::string& fingerprint, const std::string& object, std::string* why);

  // Removes the least recently used entries until the folder's entries fit the bound.
  void Trim();

 private:
  std::string Path(const std::string& name) const { return m_strFolder + "/" + name; }

  std::string m_strFolder;
  uint64_t m_uBound;
  std::mutex m_mutex;
  bool m_bCounted = false;   // m_uBytes holds a scan's sum and the stores since
  uint64_t m_uBytes = 0;
};

// The folder MV_D3D9_JIT_CACHE (or a test's "d3d9:jit-disk") chooses, or the user's cache
// folder; "" when the disk cache is off. A test's "d3d9:jit-disk-bound" sets the bound.
std::string JitDiskFolder();
uint64_t JitDiskBound();

// JitDiskFolder() made (0700, with its missing parents) and checked: "" when the cache is
// off, or when the folder cannot be made, is not the user's own or may be written by group
// or others (said once on standard error, as ReportJitDiskFailure says it). For whatever
// else is kept beside the routines.
std::string SafeJitDiskFolder();

// Whether `folder` can be used: true when it is the user's own folder (links followed) and
// neither group nor others may write it; else false and the reason. Makes nothing.
bool JitDiskFolderIsSafe(const std::string& folder, std::string* why);

// Says `what` on standard error, once in the process's life: a disk cache that fails keeps
// failing, and the run goes on by compiling.
void ReportJitDiskFailure(const std::string& what);

}  // namespace d3d9
}  // namespace platform
