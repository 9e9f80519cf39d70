// The compiled routines' disk cache on its own: what it stores loads back, what is damaged
// or another fingerprint's is refused and removed, the bound removes the least recently
// used entries, and a folder that cannot be written fails a store without leaving a file.
#ifdef MV_D3D9_JIT_BUILT
#include "platform/d3d9/jit/JitDiskCache.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace d3d9 = platform::d3d9;
namespace fs = std::filesystem;

// A fresh folder, removed with everything in it at the end of the test.
struct DiskFolder {
  std::string path;
  DiskFolder() {
    std::string pattern = (fs::temp_directory_path() / "jitdisk-XXXXXX").string();
    path = ::mkdtemp(&pattern[0]) ? pattern : std::string();
  }
  ~DiskFolder() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Sets a file's last use to `seconds` after the epoch.
void SetUsed(const std::string& path, time_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, 0));
}

const std::string kPrint = "vectors avx2\ncpu x\nkey \x01\x02\x00\x03";
const std::string kObject(3000, '\x7f');

TEST(JitDiskCache, StoredEntryLoadsBackUntouched) {
  DiskFolder folder;
  d3d9::JitDiskCache cache(folder.path + "/a/b", d3d9::kJitDiskBound);  // made on the first store
  std::string why, object;
  EXPECT_FALSE(cache.Load("00ff", kPrint, &object));
  ASSERT_TRUE(cache.Store("00ff", kPrint, kObject, &why)) << why;
  ASSERT_TRUE(cache.Load("00ff", kPrint, &object));
  EXPECT_EQ(kObject, object);
  // Stored over: the new object, and no temporary file left beside it.
  ASSERT_TRUE(cache.Store("00ff", kPrint, "other code", &why)) << why;
  ASSERT_TRUE(cache.Load("00ff", kPrint, &object));
  EXPECT_EQ("other code", object);
  EXPECT_EQ(1, std::distance(fs::directory_iterator(folder.path + "/a/b"), fs::directory_iterator()));
}

TEST(JitDiskCache, DamagedOrForeignEntriesAreRefusedAndRemoved) {
  struct Case {
    const char* what;
    std::function<void(std::string*)> damage;
  };
  const size_t header = 32;
  const Case cases[] = {
      {"magic", [](std::string* e) { (*e)[0] ^= 1; }},
      {"format version", [](std::string* e) { (*e)[8] ^= 1; }},
      {"fingerprint size", [](std::string* e) { (*e)[12] ^= 1; }},
      {"checksum", [](std::string* e) { (*e)[24] ^= 1; }},
      {"a byte of the fingerprint", [&](std::string* e) { (*e)[header + 3] ^= 0x20; }},
      {"a byte of the object", [](std::string* e) { (*e)[e->size() - 100] ^= 0x10; }},
      {"truncated by one byte", [](std::string* e) { e->pop_back(); }},
      {"truncated to its header", [&](std::string* e) { e->resize(header); }},
      {"empty", [](std::string* e) { e->clear(); }},
      {"a byte appended", [](std::string* e) { e->push_back('x'); }},
  };
  DiskFolder folder;
  d3d9::JitDiskCache cache(folder.path, d3d9::kJitDiskBound);
  const std::string path = folder.path + "/0abc";
  std::string why, object;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(cache.Store("0abc", kPrint, kObject, &why)) << why;
    std::string entry = ReadFile(path);
    c.damage(&entry);
    WriteFile(path, entry);
    EXPECT_FALSE(cache.Load("0abc", kPrint, &object));
    EXPECT_FALSE(fs::exists(path));
    // Rebuilt, the entry loads again.
    ASSERT_TRUE(cache.Store("0abc", kPrint, kObject, &why)) << why;
    EXPECT_TRUE(cache.Load("0abc", kPrint, &object));
  }
  // Another routine's sound entry under this name (a hash collision, a copied file).
  ASSERT_TRUE(cache.Store("0abc", kPrint + "other", kObject, &why)) << why;
  EXPECT_FALSE(cache.Load("0abc", kPrint, &object));
  EXPECT_FALSE(fs::exists(path));
}

TEST(JitDiskCache, BoundRemovesTheLeastRecentlyUsed) {
  DiskFolder folder;
  std::string why, object;
  const std::vector<std::string> names = {"01", "02", "03", "04"};
  {
    d3d9::JitDiskCache unbounded(folder.path, d3d9::kJitDiskBound);
    for (const std::string& n : names) ASSERT_TRUE(unbounded.Store(n, kPrint, kObject, &why)) << why;
  }
  const uintmax_t entry = fs::file_size(folder.path + "/01");
  for (size_t i = 0; i < names.size(); ++i) SetUsed(folder.path + "/" + names[i], time_t(1000000 + i));
  // A temporary file of a crashed store, older than any entry, goes first.
  WriteFile(folder.path + "/09.tmp1-1", kObject);
  SetUsed(folder.path + "/09.tmp1-1", 999999);
  // The oldest entry is used now: 02 and 03 are then the least recently used.
  d3d9::JitDiskCache cache(folder.path, 2 * entry + entry / 2);
  ASSERT_TRUE(cache.Load("01", kPrint, &object));
  cache.Trim();
  EXPECT_TRUE(fs::exists(folder.path + "/01"));
  EXPECT_FALSE(fs::exists(folder.path + "/02"));
  EXPECT_FALSE(fs::exists(folder.path + "/03"));
  EXPECT_TRUE(fs::exists(folder.path + "/04"));
  EXPECT_FALSE(fs::exists(folder.path + "/09.tmp1-1"));
  // A store past the bound trims too: the new entry stays, the older of the two goes.
  SetUsed(folder.path + "/01", 1000000);
  ASSERT_TRUE(cache.Store("05", kPrint, kObject, &why)) << why;
  EXPECT_FALSE(fs::exists(folder.path + "/01"));
  EXPECT_TRUE(fs::exists(folder.path + "/04"));
  EXPECT_TRUE(fs::exists(folder.path + "/05"));
}

TEST(JitDiskCache, UnwritableFolderFailsTheStoreWithItsReason) {
  DiskFolder folder;
  WriteFile(folder.path + "/file", "x");
  d3d9::JitDiskCache cache(folder.path + "/file/routines", d3d9::kJitDiskBound);
  std::string why, object;
  EXPECT_FALSE(cache.Store("01", kPrint, kObject, &why));
  EXPECT_NE(std::string::npos, why.find("/file")) << why;
  EXPECT_FALSE(cache.Load("01", kPrint, &object));
}

// The folder from the environment (read once in a process: each case runs in a child).
TEST(JitDiskCache, FolderFollowsTheSettingThenTheUsersCacheFolder) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char *cache, *xdg, *home, *folder;
  };
  const Case cases[] = {
      {"off", "/xdg", "/home/u", ""},
      {"/elsewhere/routines", "/xdg", "/home/u", "/elsewhere/routines"},
      {nullptr, "/xdg", "/home/u", "/xdg/zirbel/routines"},
      {"", "/xdg", "/home/u", "/xdg/zirbel/routines"},
      {nullptr, "relative", "/home/u", "/home/u/.cache/zirbel/routines"},  // a relative base is ignored
      {nullptr, nullptr, "/home/u", "/home/u/.cache/zirbel/routines"},
      {nullptr, nullptr, nullptr, ""},
  };
  const char* names[] = {"MV_D3D9_JIT_CACHE", "XDG_CACHE_HOME", "HOME"};
  std::vector<std::pair<bool, std::string>> saved;  // set, value
  for (const char* n : names) saved.emplace_back(std::getenv(n) != nullptr, std::getenv(n) ? std::getenv(n) : "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const char* values[] = {c.cache, c.xdg, c.home};
    for (int i = 0; i < 3; ++i) values[i] ? ::setenv(names[i], values[i], 1) : ::unsetenv(names[i]);
    EXPECT_EXIT(std::_Exit(d3d9::JitDiskFolder() == c.folder ? 0 : 1), ::testing::ExitedWithCode(0), "");
  }
  for (int i = 0; i < 3; ++i)
    saved[size_t(i)].first ? ::setenv(names[i], saved[size_t(i)].second.c_str(), 1) : ::unsetenv(names[i]);
}

}  // namespace
#endif
