// Keyframes: ordered insertion, removal and moves, lookups by time, and the key makers.
#include "demosys/MVKeyFrameable.h"

#include <gtest/gtest.h>

#include <vector>

#include "framework/Data/MVEnum.h"
#include "framework/common/MVLog.h"
#include "framework/io/MVOStream.h"

using namespace Morvek::DemoSys;
using Morvek::Data::CMVObject;
using Morvek::Data::CMVString;
using Morvek::Data::IObject;
using Morvek::Data::Exceptions::CMVException;

namespace {

typedef CMVKeyFrameable::KeyFrame Key;

// Keys without values; the value pointer tells keys of the same time apart.
class KeyList : public CMVKeyFrameable {
 public:
  explicit KeyList(std::vector<int> times) {
    for (int t : times) InsertKeyFrame(Key(t, nullptr));
  }
  std::vector<int> Times() {
    std::vector<int> out;
    for (unsigned int i = 0; i < GetCount(); ++i) out.push_back(GetKeyFrame(i)->key.GetValue());
    return out;
  }
  void SetCachedIndex(unsigned int uIndex) { m_uCachedIndex = uIndex; }
  int FindTime(int t) { return FindKeyFrame(&t)->key.GetValue(); }
  unsigned int FindIndex(int t) { return static_cast<unsigned int>(FindKeyFrame(&t) - GetFirstKeyFrame()); }
};

IObject* Tag(intptr_t i) { return reinterpret_cast<IObject*>(i); }

// The debug channel's stream; the text outlives the stream, which the log deletes at exit.
std::string g_CDebug;
class CDebugSink : public Morvek::IO::CMVOStream<char> {
 public:
  void Close() override {}
  int Write(const char* pData, int iCount) override {
    g_CDebug.append(pData, static_cast<size_t>(iCount));
    return iCount;
  }
};
Morvek::Common::CMVSmartPtr<Morvek::IO::IMVOStream<char>> DebugSinkFactory() {
  return Morvek::Common::CMVSmartPtr<Morvek::IO::IMVOStream<char>>(new CDebugSink());
}

}  // namespace

TEST(CMVKeyFrameable, InsertKeepsTimeOrderAndPutsNewKeysFirst) {
  KeyList keys({2000, 0, 1000});
  EXPECT_EQ((std::vector<int>{0, 1000, 2000}), keys.Times());
  keys.InsertKeyFrame(Key(1000, Tag(1)));
  EXPECT_EQ((std::vector<int>{0, 1000, 1000, 2000}), keys.Times());
  EXPECT_EQ(Tag(1), keys.GetKeyFrame(1)->value);

  keys.RemoveKeyFrame(Key(1000, nullptr));  // the first of that time: the new one
  EXPECT_EQ(3u, keys.GetCount());
  EXPECT_EQ(nullptr, keys.GetKeyFrame(1)->value);
  keys.RemoveKeyFrame(Key(1500, nullptr));  // no key at that time
  EXPECT_EQ(3u, keys.GetCount());
}

TEST(CMVKeyFrameable, MoveKeyFrame) {
  KeyList keys({0, 1000, 2000});
  keys.GetKeyFrame(1)->value = Tag(7);
  keys.MoveKeyFrame(*keys.GetKeyFrame(1), Key(1000, Tag(9)));  // same time: nothing
  EXPECT_EQ(Tag(7), keys.GetKeyFrame(1)->value);
  keys.MoveKeyFrame(*keys.GetKeyFrame(1), Key(3000, Tag(9)));  // keeps the old key's value
  EXPECT_EQ((std::vector<int>{0, 2000, 3000}), keys.Times());
  EXPECT_EQ(Tag(7), keys.GetKeyFrame(2)->value);
}

TEST(CMVKeyFrameable, KeysOfOneTimeAreRemovedAndMovedByIndex) {
  KeyList keys({0, 500, 500, 1000});
  keys.GetKeyFrame(1)->value = Tag(1);
  keys.GetKeyFrame(2)->value = Tag(2);
  keys.MoveKeyFrameAt(2, 1500);
  EXPECT_EQ((std::vector<int>{0, 500, 1000, 1500}), keys.Times());
  EXPECT_EQ(Tag(1), keys.GetKeyFrame(1)->value);
  EXPECT_EQ(Tag(2), keys.GetKeyFrame(3)->value);
  keys.InsertKeyFrame(Key(500, Tag(3)));
  keys.RemoveKeyFrameAt(2);  // the older key at 500
  EXPECT_EQ(Tag(3), keys.GetKeyFrame(1)->value);
  EXPECT_EQ((std::vector<int>{0, 500, 1000, 1500}), keys.Times());
  EXPECT_THROW(keys.RemoveKeyFrameAt(4), CMVException);
  EXPECT_THROW(keys.MoveKeyFrameAt(4, 0), CMVException);
  EXPECT_EQ(4u, keys.GetCount());
}

TEST(CMVKeyFrameable, FindKeyFrameByTime) {
  struct Case {
    unsigned int cached;
    int t;
    int expected;
  };
  // From below a key at t takes effect only after t; from above or on it, at t.
  const Case kCases[] = {
      {0, 500, 0},    {0, 1500, 1000}, {0, -10, 0},     {0, 1000, 0},    {2, 1000, 1000},
      {1, 1000, 1000}, {0, 2500, 2000}, {2, 2000, 2000}, {0, 2000, 1000}, {2, 0, 0},
      {7, 1500, 1000},  // a cached index past the end starts from 0
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "cached " << c.cached << ", t " << c.t);
    KeyList keys({0, 1000, 2000});
    keys.SetCachedIndex(c.cached);
    EXPECT_EQ(c.expected, keys.FindTime(c.t));
  }
}

TEST(CMVKeyFrameable, FindKeyFrameCachesWhereItStopped) {
  KeyList keys({0, 1000, 2000, 3000});
  EXPECT_EQ(2u, keys.FindIndex(2500));
  EXPECT_EQ(2u, keys.FindIndex(2600));
  EXPECT_EQ(0u, keys.FindIndex(-5));  // before the first key: the cache stays on key 2
  EXPECT_EQ(2u, keys.FindIndex(3000));
  EXPECT_EQ(1u, keys.FindIndex(1000));

  // Removing keys behind the cached index leaves it past the end.
  keys.SetCachedIndex(3);
  keys.RemoveKeyFrameAt(3);
  keys.RemoveKeyFrameAt(2);
  EXPECT_EQ(1000, keys.FindTime(5000));
}

TEST(CMVKeyFrameable, ErrorsOfEmptyAndUnattachedLists) {
  KeyList keys({});
  try {
    keys.FindTime(0);
    ADD_FAILURE() << "nothing thrown";
  } catch (const CMVException& e) {
    EXPECT_STREQ("No keyframe available!", e.What());
  }
  try {
    keys.CreateKeyFrame(0, "1");
    ADD_FAILURE() << "nothing thrown";
  } catch (const CMVException& e) {
    EXPECT_STREQ("Couldn't create keyframe!", e.What());
  }
  EXPECT_EQ(0u, keys.GetCount());
  EXPECT_THROW(keys.GetFirstKeyFrame(), CMVException);
}

TEST(MakeKeyFrame, MakesParsedValuesThatOutliveTheirKeys) {
  KeyList keys({});
  keys.SetKeyFrameMaker(&MakeKeyFrame<CMVObject<float, float>>);
  Key key = keys.CreateKeyFrame(250, "0.5");
  EXPECT_EQ(0u, keys.GetCount());  // made, not inserted
  EXPECT_EQ(250, key.key.GetValue());
  ASSERT_NE(nullptr, key.value);
  EXPECT_STREQ("0.5", key.value->ToString());
  keys.InsertKeyFrame(key);
  keys.RemoveKeyFrameAt(0);
  EXPECT_STREQ("0.5", key.value->ToString());  // the pool keeps it

  Key other = keys.CreateKeyFrame(0, "2");
  EXPECT_NE(key.value, other.value);
}

TEST(MakeKeyFrame, ValueTextsThatDoNotParseMakeNoKey) {
  KeyList keys({});
  keys.SetKeyFrameMaker(&MakeKeyFrame<CMVObject<bool, bool>>);
  try {
    keys.CreateKeyFrame(0, "maybe");
    ADD_FAILURE() << "nothing thrown";
  } catch (const CMVException& e) {
    EXPECT_STREQ("Conversion fault converting to bool!", e.What());
  }
  EXPECT_STREQ("true", keys.CreateKeyFrame(0, "TRUE").value->ToString());
}

TEST(MakeKeyFrame, EnumerationKeysAreTextsAssignedByName) {
  Morvek::Data::CMVEnum mode;
  mode.AddName(0, "Add");
  mode.AddName(1, "Multiply");
  KeyList keys({});
  keys.SetKeyFrameMaker(&MakeKeyFrame<CMVString>);
  Key key = keys.CreateKeyFrame(0, "multiply");
  mode.Assign(key.value);
  EXPECT_EQ(1, mode.GetValue());
}

TEST(CMVKeyFrameable, InsertionWritesTheKeysToTheDebugLog) {
  Morvek::IO::CMVLog& CLog = Morvek::IO::CMVLog::GetInstance();
  CLog.EnableDebugFile();  // closes the channel, so that the next use opens the sink
  const Morvek::IO::MVLogStreamFactory pfnBefore = CLog.SetDebugFactory(&DebugSinkFactory);
  KeyList keys({1000});
  g_CDebug.clear();
  keys.InsertKeyFrame(Key(2000, nullptr));
  EXPECT_EQ("pushbacking keyframe. new count: 2\r\nkf 0: 1000\r\nkf 1: 2000\r\n", g_CDebug);
  g_CDebug.clear();
  keys.InsertKeyFrame(Key(1000, nullptr));
  EXPECT_EQ("Inserting keyframe. new count: 3\r\nkf 0: 1000\r\nkf 1: 1000\r\nkf 2: 2000\r\n", g_CDebug);
  CLog.SetDebugFactory(pfnBefore);
}
