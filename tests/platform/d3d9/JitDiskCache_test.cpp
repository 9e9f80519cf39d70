// The compiled routines' disk cache on its own: what it stores loads back, what is damaged
// or another fingerprint's is refused and removed, the bound removes the least recently
// used entries and nothing but entries, a folder that cannot be written fails a store
// without leaving a file, and code is taken only from the user's private folder and files
// (a FIFO, a link, a folder others may write are refused without waiting on them).
#ifdef MV_D3D9_JIT_BUILT
#include "platform/d3d9/jit/JitDiskCache.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/testing/Testing.h"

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

unsigned Mode(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
}

// An owner other than the test's user: only root can give a file away.
constexpr uid_t kOtherUser = 65534;
bool CanGiveAway() { return ::geteuid() == 0; }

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
  // The folders it made and its entries are the user's alone.
  EXPECT_EQ(0700u, Mode(folder.path + "/a"));
  EXPECT_EQ(0700u, Mode(folder.path + "/a/b"));
  EXPECT_EQ(0600u, Mode(folder.path + "/a/b/00ff"));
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
      // Header, fingerprint and object sizes summing to the file's size past 2^64.
      {"an object size that wraps round", [&](std::string* e) {
         uint32_t print;
         std::memcpy(&print, e->data() + 12, sizeof print);
         const uint64_t wrapped = 0 - uint64_t(print);
         std::memcpy(&(*e)[16], &wrapped, sizeof wrapped);
         e->resize(header);
       }},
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
  // A temporary file of a crashed store (an entry cut short), older than any entry, goes first.
  WriteFile(folder.path + "/09.tmp1-1", ReadFile(folder.path + "/01").substr(0, 1000));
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

// Files of the user's in the cache's folder (MV_D3D9_JIT_CACHE may name any) are not the
// cache's to remove, even when they are named like entries, and do not count.
TEST(JitDiskCache, BoundRemovesNothingButEntries) {
  DiskFolder folder;
  std::string why, object;
  d3d9::JitDiskCache unbounded(folder.path, d3d9::kJitDiskBound);
  for (const char* n : {"01", "02"}) ASSERT_TRUE(unbounded.Store(n, kPrint, kObject, &why)) << why;
  const std::vector<std::string> others = {"archive.tar", "0abc", "0abd.tmp1-1", "notes", ".hidden", "ff.txt"};
  for (const std::string& n : others) {
    WriteFile(folder.path + "/" + n, std::string(20000, 'a'));
    SetUsed(folder.path + "/" + n, 1000);  // older than any entry
  }
  SetUsed(folder.path + "/01", 2000);
  SetUsed(folder.path + "/02", 3000);
  d3d9::JitDiskCache cache(folder.path, fs::file_size(folder.path + "/02") + 10);
  cache.Trim();
  for (const std::string& n : others) EXPECT_TRUE(fs::exists(folder.path + "/" + n)) << n;
  EXPECT_FALSE(fs::exists(folder.path + "/01"));
  EXPECT_TRUE(cache.Load("02", kPrint, &object));
}

// Another process of the user's could only be fooled by such entries; a FIFO would have the
// load wait for a writer for ever. Each is refused and removed (a folder stays), and a link's
// target is left alone.
TEST(JitDiskCache, EntriesThatAreNotPrivateRegularFilesAreRefused) {
  DiskFolder folder, elsewhere;
  std::string why;
  d3d9::JitDiskCache other(elsewhere.path, d3d9::kJitDiskBound);
  ASSERT_TRUE(other.Store("0abc", kPrint, kObject, &why)) << why;
  const std::string target = elsewhere.path + "/0abc", path = folder.path + "/0abc";
  struct Case {
    const char* what;
    std::function<void()> make;
    bool stays;
  };
  d3d9::JitDiskCache cache(folder.path, d3d9::kJitDiskBound);
  const auto store = [&] { ASSERT_TRUE(cache.Store("0abc", kPrint, kObject, &why)) << why; };
  const std::vector<Case> cases = {
      {"a FIFO", [&] { ASSERT_EQ(0, ::mkfifo(path.c_str(), 0600)); }, false},
      {"a link to a sound entry", [&] { fs::create_symlink(target, path); }, false},
      {"a folder", [&] { fs::create_directory(path); }, true},
      {"an entry the group may write", [&] { store(), ::chmod(path.c_str(), 0620); }, false},
      {"an entry others may write", [&] { store(), ::chmod(path.c_str(), 0602); }, false},
      {"another user's entry", [&] { store(), (void)::chown(path.c_str(), kOtherUser, kOtherUser); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::string(c.what) == "another user's entry" && !CanGiveAway()) continue;
    c.make();
    // On a thread of its own, so that a load that waits fails the test instead of hanging it.
    std::promise<bool> loaded;
    std::future<bool> answer = loaded.get_future();
    std::thread load([&] {
      std::string object;
      loaded.set_value(cache.Load("0abc", kPrint, &object));
    });
    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "the load waits on the entry";
      const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);  // lets it go on
      if (writer >= 0) ::close(writer);
    }
    load.join();
    EXPECT_FALSE(answer.get());
    std::error_code ignored;
    EXPECT_EQ(c.stays, fs::exists(fs::symlink_status(path)));
    EXPECT_TRUE(fs::exists(target));
    fs::remove_all(path, ignored);
  }
}

// A folder another user owns, or that group or others may write, is not used: its entries
// are not loaded (nor removed), nothing is stored or trimmed there.
TEST(JitDiskCache, FolderThatIsNotTheUsersAloneIsNotUsed) {
  struct Case {
    const char* what;
    unsigned mode;
    bool givenAway;
  };
  const Case cases[] = {
      {"others may write it", 0777, false},
      {"the group may write it", 0770, false},
      {"another user's", 0700, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.givenAway && !CanGiveAway()) continue;
    DiskFolder folder;
    std::string why, object;
    ASSERT_TRUE(d3d9::JitDiskCache(folder.path, d3d9::kJitDiskBound).Store("01", kPrint, kObject, &why)) << why;
    d3d9::JitDiskCache cache(folder.path, 1);  // its trim would remove every entry
    ASSERT_EQ(0, ::chmod(folder.path.c_str(), c.mode));
    if (c.givenAway) {
      ASSERT_EQ(0, ::chown(folder.path.c_str(), kOtherUser, kOtherUser));
    }
    EXPECT_FALSE(cache.Load("01", kPrint, &object));
    EXPECT_TRUE(object.empty());
    EXPECT_FALSE(cache.Store("02", kPrint, kObject, &why));
    EXPECT_NE(std::string::npos, why.find(folder.path)) << why;
    cache.Trim();
    EXPECT_TRUE(fs::exists(folder.path + "/01"));
    EXPECT_FALSE(fs::exists(folder.path + "/02"));
    EXPECT_FALSE(d3d9::JitDiskFolderIsSafe(folder.path, &why));
    platform::testing::Inject("d3d9:jit-disk", folder.path);
    EXPECT_EQ("", d3d9::SafeJitDiskFolder());
    platform::testing::ClearInjected();
  }
}

// The reason in one line, however many loads refuse the folder (the line is said once in a
// process: each case runs in a child of its own, which makes its own folder).
TEST(JitDiskCache, UnsafeFolderIsSaidOnceOnStandardError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::pair<unsigned, const char*> cases[] = {
      {0777, "group or others may write the folder \\(mode 0777\\)"},
      {0720, "group or others may write the folder \\(mode 0720\\)"},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          DiskFolder folder;
          ::chmod(folder.path.c_str(), c.first);
          std::string object;
          for (int i = 0; i < 3; ++i) d3d9::JitDiskCache(folder.path, 1).Load("01", kPrint, &object);
          std::fflush(nullptr);
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(0),
        std::string("^MV_D3D9_JIT_CACHE: [^\n]*/jitdisk-[^\n/]*: ") + c.second +
            "; routines are compiled without the disk cache\n$");
  }
}

TEST(JitDiskCache, SafeFolderIsMadeForTheUserAlone) {
  DiskFolder folder;
  platform::testing::Scope scope;
  platform::testing::Inject("d3d9:jit-disk", folder.path + "/zirbel/routines");
  EXPECT_EQ(folder.path + "/zirbel/routines", d3d9::SafeJitDiskFolder());
  EXPECT_EQ(0700u, Mode(folder.path + "/zirbel"));
  EXPECT_EQ(0700u, Mode(folder.path + "/zirbel/routines"));
  // An existing folder others may read but not write is the user's still.
  ASSERT_EQ(0, ::chmod((folder.path + "/zirbel/routines").c_str(), 0755));
  EXPECT_EQ(folder.path + "/zirbel/routines", d3d9::SafeJitDiskFolder());
  platform::testing::Inject("d3d9:jit-disk", "off");
  EXPECT_EQ("", d3d9::SafeJitDiskFolder());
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
