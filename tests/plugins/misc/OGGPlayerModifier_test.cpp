// The music modifier: one live instance, the tune loaded from an in-memory data pack through
// "FileName", play / stop / volume through its parameters, and the clock they drive on the
// manual clock; its refusals and its end.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "framework/common/MVException.h"
#include "framework/io/MVStreamDispatcher.h"
#include "framework/sound/MVMusicPlayer.h"
#include "framework/sound/MVMusicPlayerInternal.h"
#include "platform/testing/DSoundTesting.h"
#include "platform/testing/Testing.h"
#include "plugins/PluginFactory.h"
#include "plugins/misc/OGGPlayerModifier.h"
#include "tests/support/OggTone.h"
#include "tests/support/ParamByName.h"
#include "tests/support/RarStoredWriter.h"
#include "tests/support/ThrownText.h"

namespace {

using Morvek::Data::Exceptions::CMVException;
using Morvek::DemoSys::CMVStreamDispatcher;
using Morvek::DemoSys::IEntity;
using Morvek::Sound::CMVMusicPlayer;
using testsupport::GetParam;
using testsupport::ParamObject;
using testsupport::SetParam;

struct ReleaseEntity {
  void operator()(IEntity* pEntity) const {
    if (pEntity) pEntity->Release();
  }
};
typedef std::unique_ptr<IEntity, ReleaseEntity> EntityPtr;

const std::string& Tone() {
  static const std::string s_CTone = testsupport::MakeOggTone(44100, 2, 2.0);
  return s_CTone;
}

class OGGTune : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::UseManualClock(true);
    platform::testing::Inject("dsound.backend", "clock");
    m_CPack = testsupport::RarStoredWriter().Add("music\\tune.ogg", Tone()).Add("notes.txt", "not a tune").Build();
    CMVStreamDispatcher::GetInstance().Init(reinterpret_cast<const char*>(m_CPack.data()), 2,
                                            static_cast<int>(m_CPack.size()));
  }
  void TearDown() override {
    CMVMusicPlayer& rPlayer = CMVMusicPlayer::GetInstance();
    if (rPlayer.m_bInitialised) {
      rPlayer.ShutDown();
    } else {
      MVMusicShutDown();
    }
    CMVStreamDispatcher::GetInstance().Init(nullptr, 1, 0);
  }

  static EntityPtr MakeTune() {
    return EntityPtr(CPluginFactory::GetInstance().FindFactory("OGG Tune", false)->Create());
  }
  static int Ms() { return MVMusicValuesToMs(MVMusicGetPosition()); }
  // One period of the streaming thread on the manual clock (the thread runs on its own; the
  // real clock only bounds the wait).
  static void Period() {
    const long lPasses = MVMusicThreadPasses();
    platform::testing::AdvanceClockMs(250);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (MVMusicThreadPasses() <= lPasses && std::chrono::steady_clock::now() < deadline) {
      MVMusicWakeThread();
      std::this_thread::yield();
    }
    ASSERT_GT(MVMusicThreadPasses(), lPasses) << "the streaming thread did not get on";
  }
  static void WaitForPasses(long lPasses) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (MVMusicThreadPasses() < lPasses && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_GE(MVMusicThreadPasses(), lPasses) << "the streaming thread did not get on";
  }

  platform::testing::Scope m_CScope;
  std::vector<uint8_t> m_CPack;
};

TEST_F(OGGTune, OneInstanceAtATime) {
  EntityPtr CFirst = MakeTune();
  EXPECT_STREQ("OGG Tune", CFirst->GetTypeName()->c_str());
  EXPECT_EQ(1, COGGPlayerModifier::GetInstanceCount());
  EXPECT_EQ("One instance of the OGG player is enough!", testsupport::ThrownText([&] { MakeTune(); }));
  EXPECT_EQ(1, COGGPlayerModifier::GetInstanceCount());
  CFirst.reset();
  EXPECT_EQ(0, COGGPlayerModifier::GetInstanceCount());
  EntityPtr CSecond = MakeTune();
  EXPECT_EQ(1, COGGPlayerModifier::GetInstanceCount());
}

TEST_F(OGGTune, ParametersAndNoCallbackAtConstruction) {
  EntityPtr CTune = MakeTune();
  Morvek::DemoSys::IAnimatable* pParams = CTune->GetAnimatable();
  EXPECT_STREQ("Ogg Vorbis Files (*.ogg)|*.ogg", ParamObject<Morvek::Data::IObject>(CTune.get(), "FileName").GetRange());
  EXPECT_EQ("false", GetParam(CTune.get(), "Playing"));
  EXPECT_EQ("100", GetParam(CTune.get(), "Volume"));
  EXPECT_STREQ("[0,100]", ParamObject<Morvek::Data::IObject>(CTune.get(), "Volume").GetRange());
  EXPECT_STREQ("Sound Parameters", pParams->GetParam(0)->m_pValue->GetName());
  // Nothing was loaded or started.
  EXPECT_FALSE(CMVMusicPlayer::GetInstance().m_bInitialised);
  int iTime = 0;
  EXPECT_TRUE(CTune->Execute(&iTime));
}

// Loaded from the pack, played, stopped, resumed and seeked: the clock follows.
TEST_F(OGGTune, PlaysTheTuneFromThePack) {
  EntityPtr CTune = MakeTune();
  SetParam(CTune.get(), "FileName", "MUSIC/Tune.ogg");
  CMVMusicPlayer& rPlayer = CMVMusicPlayer::GetInstance();
  EXPECT_TRUE(rPlayer.m_bInitialised);
  EXPECT_EQ(-1000, Ms());
  const long lPasses = MVMusicThreadPasses();
  SetParam(CTune.get(), "Playing", "true");
  EXPECT_EQ(0, rPlayer.m_iLastResult);
  WaitForPasses(lPasses + 1);
  EXPECT_TRUE(platform::testing::IsPlaying(MVMusicGetBuffer()));
  Period();
  EXPECT_EQ(250, Ms());
  SetParam(CTune.get(), "Playing", "false");
  EXPECT_FALSE(platform::testing::IsPlaying(MVMusicGetBuffer()));
  Period();
  EXPECT_EQ(250, Ms());
  SetParam(CTune.get(), "Playing", "true");
  Period();
  EXPECT_EQ(500, Ms());
  // Playing again while playing leaves its code in the music player.
  SetParam(CTune.get(), "Playing", "true");
  EXPECT_EQ(2, rPlayer.m_iLastResult);
  rPlayer.SetPos(1500);  // "st"
  EXPECT_EQ(1500, Ms());
  Period();
  EXPECT_EQ(1750, Ms());
}

TEST_F(OGGTune, VolumeIsClampedAndLeveled) {
  EntityPtr CTune = MakeTune();
  SetParam(CTune.get(), "FileName", "music\\tune.ogg");
  const struct {
    const char* pszIn;
    const char* pszKept;
    LONG lLevel;
  } kRows[] = {{"100", "100", 0}, {"50", "50", -5000}, {"0", "0", -10000}, {"150", "100", 0}, {"-3", "0", -10000}};
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.pszIn);
    SetParam(CTune.get(), "Volume", r.pszIn);
    EXPECT_EQ(r.pszKept, GetParam(CTune.get(), "Volume"));
    EXPECT_EQ(r.lLevel, platform::testing::VolumeOf(MVMusicGetBuffer()));
  }
}

// A member that is not a tune, or none at all, fails the command with the music player's text.
TEST_F(OGGTune, RefusesWhatIsNoTune) {
  EntityPtr CTune = MakeTune();
  for (const char* pszName : {"notes.txt", "missing.ogg"}) {
    SCOPED_TRACE(pszName);
    try {
      SetParam(CTune.get(), "FileName", pszName);
      ADD_FAILURE() << "loaded";
    } catch (const CMVException& e) {
      EXPECT_EQ(0, std::string(e.What()).find("Init failed: Error 0x")) << e.What();
      EXPECT_NE(std::string::npos, std::string(e.What()).find(pszName)) << e.What();
    }
  }
}

// Destroying the tune stops the music and closes the tune: a later play finds no tune bytes
// to read (the stream plays silence) and nothing reads the released memory.
TEST_F(OGGTune, DestructionStopsAndClosesTheTune) {
  {
    EntityPtr CTune = MakeTune();
    SetParam(CTune.get(), "FileName", "music/tune.ogg");
    const long lPasses = MVMusicThreadPasses();
    SetParam(CTune.get(), "Playing", "true");
    WaitForPasses(lPasses + 1);
    Period();
  }
  EXPECT_FALSE(platform::testing::IsPlaying(MVMusicGetBuffer()));
  EXPECT_EQ(0, MVMusicPlay());
  Period();
  Period();
  EXPECT_EQ(0, MVMusicStop());
}

}  // namespace
