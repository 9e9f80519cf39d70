// The script map: which maps are read, which are refused, and the places and summary it gives.
#include <gtest/gtest.h>

#include <string>

#include "player/ScriptMap.h"

namespace {

// A script of 100 bytes: line 2 holds messages 1-3 from byte 0, line 5 messages 4-4 from byte
// 40, line 6 messages 5-7 from byte 60.
const char kMap[] =
    "source: hello.src\n"
    "line 2: messages 1-3 from byte 0\n"
    "line 5: messages 4-4 from byte 40\n"
    "line 6: messages 5-7 from byte 60\n";
const size_t kScriptSize = 100;

TEST(CScriptMap, RefusesWhatIsNoMapOfTheScript) {
  struct Case {
    const char* pszWhy;
    std::string CText;
    size_t uScriptSize;
  };
  const std::string CGood(kMap);
  const std::string CLines = CGood.substr(CGood.find('\n') + 1);
  const Case kCases[] = {
      {"empty", "", kScriptSize},
      {"no source line", CLines, kScriptSize},
      {"a map of the older form", "line 2: messages 1-3 from byte 0\n", kScriptSize},
      {"no lines", "source: hello.src\n", kScriptSize},
      {"cut in its last line", CGood.substr(0, CGood.size() - 4), kScriptSize},
      {"a script that is shorter", CGood, 60},
      {"another file", "source: hello.src\n# a comment\n", kScriptSize},
      {"a control character in the name", "source: he\x1bllo.src\n" + CLines, kScriptSize},
      {"an empty name", "source: \n" + CLines, kScriptSize},
      {"a name too long", "source: " + std::string(256, 'a') + "\n" + CLines, kScriptSize},
      {"a leading zero", "source: a\nline 02: messages 1-3 from byte 0\n", kScriptSize},
      {"a sign", "source: a\nline 2: messages +1-3 from byte 0\n", kScriptSize},
      {"something after", "source: a\nline 2: messages 1-3 from byte 0 and more\n", kScriptSize},
      {"a first message but 1", "source: a\nline 2: messages 2-3 from byte 0\n", kScriptSize},
      {"a gap in the messages", "source: a\nline 2: messages 1-3 from byte 0\nline 3: messages 5-5 from byte 9\n",
       kScriptSize},
      {"lines that do not grow", "source: a\nline 2: messages 1-3 from byte 0\nline 2: messages 4-4 from byte 9\n",
       kScriptSize},
      {"bytes that do not grow", "source: a\nline 2: messages 1-3 from byte 0\nline 3: messages 4-4 from byte 0\n",
       kScriptSize},
      {"messages backwards", "source: a\nline 2: messages 1-3 from byte 0\nline 3: messages 4-3 from byte 9\n",
       kScriptSize},
      {"a number too large", "source: a\nline 99999999999: messages 1-3 from byte 0\n", kScriptSize},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszWhy);
    CScriptMap CMap;
    EXPECT_FALSE(CMap.Load(c.CText, c.uScriptSize));
    EXPECT_TRUE(CMap.IsEmpty());
    EXPECT_EQ("", CMap.Place(1, 0));
  }
}

// The player reads the NUL ending a message with the next, so a line's first message starts
// one byte before the map's byte (but the script's first message).
TEST(CScriptMap, PlacesMessagesOnTheirSourceLines) {
  CScriptMap CMap;
  ASSERT_TRUE(CMap.Load(kMap, kScriptSize));
  struct Case {
    unsigned int uMessage;
    int iByte;
    const char* pszPlace;
  };
  const Case kCases[] = {
      {1, 0, "hello.src:2: "}, {3, 30, "hello.src:2: "}, {4, 39, "hello.src:5: "},
      {5, 59, "hello.src:6: "}, {7, 98, "hello.src:6: "}, {8, 99, ""},  // the script's closing empty message
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.uMessage);
    EXPECT_EQ(c.pszPlace, CMap.Place(c.uMessage, c.iByte));
  }
  EXPECT_FALSE(CMap.IsEmpty());
}

// A byte the map does not agree with says the map is another script's: it places nothing from
// then on.
TEST(CScriptMap, SetsAsideAMapThatDisagreesWithTheScript) {
  const struct {
    unsigned int uMessage;
    int iByte;
  } kCases[] = {{4, 45}, {4, 20}, {3, 60}, {7, 100}, {1, 5}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.uMessage);
    CScriptMap CMap;
    ASSERT_TRUE(CMap.Load(kMap, kScriptSize));
    EXPECT_EQ("", CMap.Place(c.uMessage, c.iByte));
    EXPECT_TRUE(CMap.IsEmpty());
    EXPECT_EQ("", CMap.Place(1, 0));
  }
}

TEST(CScriptMap, SummaryNamesEachLineThatFailedOnce) {
  CScriptMap CMap;
  EXPECT_EQ("", CMap.Summary());
  ASSERT_TRUE(CMap.Load(kMap, kScriptSize));
  CMap.NoteError(6);
  EXPECT_EQ("hello.src: line 6", CMap.Summary());
  for (unsigned int u : {1u, 2u, 4u, 99u}) CMap.NoteError(u);
  EXPECT_EQ("hello.src: lines 6, 2, 5", CMap.Summary());

  // Past ten lines the rest is left out.
  std::string CLong = "source: long.src\n";
  for (int i = 1; i <= 12; ++i)
    CLong += "line " + std::to_string(i) + ": messages " + std::to_string(i) + "-" + std::to_string(i) + " from byte " +
             std::to_string(i - 1) + "\n";
  ASSERT_TRUE(CMap.Load(CLong, 20));
  for (unsigned int u = 1; u <= 12; ++u) CMap.NoteError(u);
  EXPECT_EQ("long.src: lines 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, ...", CMap.Summary());
}

}  // namespace
