// The states' list beside the routines: what is stored loads back whole (keys of any bytes),
// a file that is damaged, cut short, too large or not a plain file of this user is refused
// (and a damaged one removed), and a store leaves no temporary behind and a file only its
// owner may read.
#ifdef MV_D3D9_JIT_BUILT
#include "platform/d3d9/jit/JitStateList.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/ScratchDir.h"

namespace {

namespace d3d9 = platform::d3d9;

std::string ListFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void PutListFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

const std::vector<std::string> kListKeys = {"pquad state", std::string("v\0\x01\xff binary", 12), "fspan",
                                        std::string(3000, 'k')};

TEST(JitStateList, StoredListLoadsBackWholeAndPrivate) {
  CScratchDir dir;
  const std::string path = d3d9::JitStateListPath(dir.Path(), "demo", "code");
  std::string why;
  ASSERT_TRUE(d3d9::StoreJitStateList(path, kListKeys, &why)) << why;
  std::vector<std::string> keys;
  ASSERT_TRUE(d3d9::LoadJitStateList(path, &keys, &why)) << why;
  EXPECT_EQ(kListKeys, keys);
  struct stat st;
  ASSERT_EQ(0, ::stat(path.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777u);
  // Only the list: the temporary file was renamed over it.
  EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()));
  // Stored again with other keys, the list is the new one.
  ASSERT_TRUE(d3d9::StoreJitStateList(path, {"pother"}, &why)) << why;
  ASSERT_TRUE(d3d9::LoadJitStateList(path, &keys, &why)) << why;
  EXPECT_EQ(std::vector<std::string>{"pother"}, keys);
}

TEST(JitStateList, PathTellsDemosAndCodeApart) {
  const std::string a = d3d9::JitStateListPath("/f", "demo", "code");
  EXPECT_EQ(a, d3d9::JitStateListPath("/f", "demo", "code"));
  EXPECT_NE(a, d3d9::JitStateListPath("/f", "demo2", "code"));
  EXPECT_NE(a, d3d9::JitStateListPath("/f", "demo", "code2"));
  // The parts' boundary counts: "ab"+"c" is not "a"+"bc".
  EXPECT_NE(d3d9::JitStateListPath("/f", "ab", "c"), d3d9::JitStateListPath("/f", "a", "bc"));
  EXPECT_EQ(0u, a.rfind("/f/states-", 0));
}

TEST(JitStateList, DamagedFilesAreRefusedAndRemoved) {
  CScratchDir dir;
  const std::string path = dir / "states-list";
  std::string why;
  ASSERT_TRUE(d3d9::StoreJitStateList(path, kListKeys, &why)) << why;
  const std::string good = ListFileBytes(path);
  std::string flipped = good;
  flipped[20] ^= 1;
  std::string count = good;
  count[12] = char(0xff);  // a count beyond what the bytes hold (and the checksum)
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case kCases[] = {
      {"empty", ""},
      {"cut short", good.substr(0, good.size() - 3)},
      {"a byte changed", flipped},
      {"a count changed", count},
      {"bytes added", good + "x"},
      {"another format", std::string("ZRBLSTS\n\x02", 9) + good.substr(9)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PutListFile(path, c.bytes);
    std::vector<std::string> keys = {"left over"};
    EXPECT_FALSE(d3d9::LoadJitStateList(path, &keys, &why));
    EXPECT_TRUE(keys.empty());
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

TEST(JitStateList, RefusesWhatIsNoListOfOurs) {
  CScratchDir dir;
  std::string why;
  std::vector<std::string> keys;
  // None there.
  EXPECT_FALSE(d3d9::LoadJitStateList(dir / "states-none", &keys, &why));
  // A link is not followed (it could point anywhere), and the file it names stays.
  const std::string target = dir / "target";
  ASSERT_TRUE(d3d9::StoreJitStateList(target, kListKeys, &why)) << why;
  ASSERT_EQ(0, ::symlink(target.c_str(), (dir / "states-link").c_str()));
  EXPECT_FALSE(d3d9::LoadJitStateList(dir / "states-link", &keys, &why));
  EXPECT_TRUE(std::filesystem::exists(target));
  // A FIFO in its place neither blocks the open nor is removed.
  ASSERT_EQ(0, ::mkfifo((dir / "states-fifo").c_str(), 0600));
  EXPECT_FALSE(d3d9::LoadJitStateList(dir / "states-fifo", &keys, &why));
  EXPECT_TRUE(std::filesystem::exists(dir / "states-fifo"));
  // Larger than any list: refused without being read.
  PutListFile(dir / "states-large", std::string(size_t(d3d9::kStateListBound) + 1, 'x'));
  EXPECT_FALSE(d3d9::LoadJitStateList(dir / "states-large", &keys, &why));
  EXPECT_NE(std::string::npos, why.find("larger")) << why;
}

TEST(JitStateList, StoreKeepsWithinItsBounds) {
  CScratchDir dir;
  const std::string path = dir / "states-bounded";
  std::vector<std::string> keys = {std::string(d3d9::kStateKeyBound + 1, 'x'), "", "pkept"};
  for (uint32_t i = 0; i < d3d9::kStateListKeys + 5; ++i) keys.push_back("p" + std::to_string(i));
  std::string why;
  ASSERT_TRUE(d3d9::StoreJitStateList(path, keys, &why)) << why;
  std::vector<std::string> loaded;
  ASSERT_TRUE(d3d9::LoadJitStateList(path, &loaded, &why)) << why;
  ASSERT_EQ(size_t(d3d9::kStateListKeys), loaded.size());
  EXPECT_EQ("pkept", loaded.front());  // the overlong and the empty key left out
  // A folder that cannot be written (to a user without privileges): false, a reason, nothing
  // left.
  ASSERT_EQ(0, ::chmod(dir.Path().c_str(), 0500));
  if (::access(dir.Path().c_str(), W_OK) != 0) {
    EXPECT_FALSE(d3d9::StoreJitStateList(dir / "states-other", {"p"}, &why));
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "states-other"));
  }
}

}  // namespace
#endif
