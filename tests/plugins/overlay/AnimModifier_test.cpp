// The "Animation" modifier: pictures of connected overlays flipped at given timeline times by
// the four rules, jumps in both directions, index clamping, its parameter block, and the
// guards for "Delay" 0, "End Index" 10 and PingPong from below "Start Index".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "demosys/MVComplex.h"
#include "engine/core/Material.h"
#include "framework/io/MVStreamDispatcher.h"
#include "plugins/overlay/AnimModifier.h"
#include "tests/engine/effects/EffectsTestSupport.h"
#include "tests/plugins/base/ModifierTestSupport.h"
#include "tests/support/RarStoredWriter.h"

namespace {

namespace pt = platform::testing;

class AnimModifierTest : public enginetest::EngineFixture {
 protected:
  void SetUp() override {
    enginetest::EngineFixture::SetUp();
    testsupport::RarStoredWriter CWriter;
    for (int i = 0; i < 4; ++i) CWriter.Add("frame" + std::to_string(i) + ".bmp", enginetest::Bmp24(2, 2, 0x100000u * i));
    m_CPack = CWriter.Build();
    Morvek::DemoSys::CMVStreamDispatcher::GetInstance().Init(reinterpret_cast<const char*>(m_CPack.data()), 2,
                                                             static_cast<int>(m_CPack.size()));
    m_pAnim = modtest::Make<CAnimModifier>("Animation", &m_CHolder);
    ASSERT_TRUE(m_pAnim);
  }
  void TearDown() override {
    m_CHolder.reset();
    m_CFrames.clear();
    Morvek::DemoSys::CMVStreamDispatcher::GetInstance().Init(nullptr, 1, 0);
    enginetest::EngineFixture::TearDown();
  }
  // The frame index after executing at each time.
  std::vector<int> FramesAt(const std::vector<int>& CTimes) {
    std::vector<int> CFrames;
    Core()->MVBeginRender(false);
    for (int iTime : CTimes) {
      m_pAnim->Execute(&iTime);
      CFrames.push_back(m_pAnim->m_iFrame);
    }
    Core()->MVEndRender(false);
    return CFrames;
  }
  std::string ShownTexture() {
    vantor::ShaderStage* pStage = m_pAnim->GetMaterial()->GetStage(1);
    return pStage->m_iLayerCount > 0 ? pStage->GetTextureName(0).c_str() : "";
  }

  std::vector<uint8_t> m_CPack;
  modtest::EntityPtr m_CHolder;
  CAnimModifier* m_pAnim = nullptr;
  std::vector<modtest::EntityPtr> m_CFrames;
};

TEST_F(AnimModifierTest, WrapFlipsTheConnectedPicturesEveryDelay) {
  for (int i = 0; i < 4; ++i) {
    m_CFrames.emplace_back();
    CBillBoardModifier* pFrame = modtest::Make<CBillBoardModifier>("Overlay", &m_CFrames.back());
    ASSERT_TRUE(pFrame);
    modtest::SetParam(pFrame, "Filename", ("frame" + std::to_string(i) + ".bmp").c_str());
    m_pAnim->SetInput(static_cast<unsigned int>(i), pFrame);
    EXPECT_FALSE(pFrame->m_bDrawsItself);
  }
  modtest::SetParam(m_pAnim, "End Index", "3");
  const int kTimes[] = {0, 100, 200, 300, 400, 500};
  const char* const kShown[] = {"frame0.bmp", "frame1.bmp", "frame2.bmp", "frame3.bmp", "frame0.bmp", "frame1.bmp"};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(kTimes[i]);
    Core()->MVBeginRender(false);
    pt::ClearD3D9Records(Device());
    m_pAnim->Execute(&kTimes[i]);
    Core()->MVEndRender(false);
    EXPECT_EQ(kShown[i], ShownTexture());
    // Only the animation's overlay is drawn; the input pictures are not.
    ASSERT_EQ(1u, pt::Draws(Device()).size());
    vantor::ITexture* pTexture = static_cast<vantor::ITexture*>(vantor::TextureManager::GetInstance()->Get(kShown[i]));
    EXPECT_EQ(pTexture->GetTexture(), pt::Draws(Device())[0].state->textures[0]);
  }
  // A disconnected slot shows nothing new: the picture before stays.
  m_pAnim->SetInput(2, nullptr);
  EXPECT_EQ(nullptr, m_pAnim->m_Frames[2]);
}

// As the player runs it: the pictures and the animation in one complex, every entity executed
// in the evaluation order. The pictures given to the animation draw nothing by themselves, so
// the last draw of each frame is the animation's with the current picture.
TEST_F(AnimModifierTest, InTheFrameLoopOnlyTheCurrentPictureIsSeen) {
  Morvek::DemoSys::CMVComplex CComplex;
  Morvek::Time::CMVGenInterval<int> CEntry(0, 10000);
  Morvek::DemoSys::CMVComplex::CVertex* pAnimVertex = CComplex.AddEntity(m_CHolder.get());
  for (int i = 0; i < 4; ++i) {
    m_CFrames.emplace_back();
    CBillBoardModifier* pFrame = modtest::Make<CBillBoardModifier>("Overlay", &m_CFrames.back());
    ASSERT_TRUE(pFrame);
    modtest::SetParam(pFrame, "Filename", ("frame" + std::to_string(i) + ".bmp").c_str());
    ASSERT_TRUE(CComplex.Connect(CComplex.AddEntity(m_CFrames.back().get()), 0, pAnimVertex, static_cast<unsigned int>(i)));
  }
  CComplex.UpdateEvaluationOrder();
  modtest::SetParam(m_pAnim, "End Index", "3");
  const int kTimes[] = {0, 100, 200, 300, 400};
  const char* const kShown[] = {"frame0.bmp", "frame1.bmp", "frame2.bmp", "frame3.bmp", "frame0.bmp"};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(kTimes[i]);
    Core()->MVBeginRender(false);
    pt::ClearD3D9Records(Device());
    CComplex.Execute(false, &CEntry, &kTimes[i]);
    Core()->MVEndRender(false);
    const std::vector<platform::d3d9::DrawRecord> CDraws = pt::Draws(Device());
    ASSERT_FALSE(CDraws.empty());
    vantor::ITexture* pTexture = static_cast<vantor::ITexture*>(vantor::TextureManager::GetInstance()->Get(kShown[i]));
    EXPECT_EQ(pTexture->GetTexture(), CDraws.back().state->textures[0]);
    // Nothing but the animation puts a picture on the screen: no other picture is drawn.
    for (const platform::d3d9::DrawRecord& CDraw : CDraws)
      EXPECT_EQ(pTexture->GetTexture(), CDraw.state->textures[0]);
  }
}

TEST_F(AnimModifierTest, TheFourRulesStepThroughTheirFrames) {
  struct Case {
    const char* pszType;
    const char* pszStart;
    const char* pszEnd;
    std::vector<int> CExpected;  // at 0, 100, ... ms
  };
  const Case kCases[] = {
      {"Wrap", "0", "3", {0, 1, 2, 3, 0, 1}},
      {"PingPong", "0", "2", {0, 1, 2, 1, 0, 1, 2}},
      {"Once", "0", "2", {0, 1, 2, 2, 2}},
      {"Wrap", "2", "2", {0, 0, 0}},
      // From below Start, PingPong is brought into its range instead of leaving the slots.
      {"PingPong", "2", "4", {0, 3, 4, 3, 2, 3}},
      // "End Index" 10 counts as the last slot, 9.
      {"Wrap", "8", "10", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 8}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.pszType << " " << c.pszStart << ".." << c.pszEnd);
    modtest::EntityPtr CHolder;
    m_pAnim = modtest::Make<CAnimModifier>("Animation", &CHolder);
    modtest::SetParam(m_pAnim, "Type", c.pszType);
    modtest::SetParam(m_pAnim, "End Index", c.pszEnd);
    modtest::SetParam(m_pAnim, "Start Index", c.pszStart);
    std::vector<int> CTimes;
    for (size_t i = 0; i < c.CExpected.size(); ++i) CTimes.push_back(static_cast<int>(i) * 100);
    EXPECT_EQ(c.CExpected, FramesAt(CTimes));
  }
}

// A timeline that runs back steps each rule backwards: Wrap leaves Start for the last frame,
// Once stops at Start, PingPong turns at either end.
TEST_F(AnimModifierTest, TheRulesStepBackWhenTheTimeRunsBack) {
  struct Case {
    const char* pszType;
    std::vector<int> CExpected;  // at 0, 100, ..., 500 ms, then back to 0 ms
  };
  const Case kCases[] = {
      {"Wrap", {0, 1, 2, 3, 0, 1, 0, 3, 2, 1, 0}},
      {"Once", {0, 1, 2, 3, 3, 3, 2, 1, 0, 0, 0}},
      {"PingPong", {0, 1, 2, 3, 2, 1, 2, 3, 2, 1, 0}},
  };
  const std::vector<int> CTimes = {0, 100, 200, 300, 400, 500, 400, 300, 200, 100, 0};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszType);
    modtest::EntityPtr CHolder;
    m_pAnim = modtest::Make<CAnimModifier>("Animation", &CHolder);
    modtest::SetParam(m_pAnim, "Type", c.pszType);
    modtest::SetParam(m_pAnim, "End Index", "3");
    EXPECT_EQ(c.CExpected, FramesAt(CTimes));
  }
}

TEST_F(AnimModifierTest, RandomNeverRepeatsAFrameInEitherDirection) {
  modtest::SetParam(m_pAnim, "Type", "Random");
  modtest::SetParam(m_pAnim, "End Index", "3");
  modtest::SetParam(m_pAnim, "Start Index", "2");
  std::vector<int> CTimes;
  for (int i = 0; i <= 20; ++i) CTimes.push_back(i * 100);
  for (int i = 19; i >= 0; --i) CTimes.push_back(i * 100);
  std::vector<int> CFrames = FramesAt(CTimes);
  for (size_t i = 1; i < CFrames.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(CFrames[i] == 2 || CFrames[i] == 3);
    EXPECT_NE(CFrames[i - 1], CFrames[i]);
  }
}

TEST_F(AnimModifierTest, JumpsTakeEveryMissedStepInOneFrame) {
  modtest::SetParam(m_pAnim, "End Index", "9");
  EXPECT_EQ(std::vector<int>({0, 0}), FramesAt({0, 99}));
  EXPECT_EQ(std::vector<int>{0}, FramesAt({1000}));  // ten steps of Wrap 0..9 come back to 0
  EXPECT_EQ(1000, m_pAnim->m_iStepTime);
  EXPECT_EQ(std::vector<int>{3}, FramesAt({1350}));
  EXPECT_EQ(std::vector<int>{0}, FramesAt({0}));
  EXPECT_EQ(0, m_pAnim->m_iStepTime);
  // "Delay" 0 takes no steps instead of looping for ever.
  modtest::SetParam(m_pAnim, "Delay", "0");
  EXPECT_EQ(std::vector<int>{0}, FramesAt({5000}));
}

TEST_F(AnimModifierTest, StartStaysBelowEndAndGeometryIsGone) {
  modtest::SetParam(m_pAnim, "End Index", "3");
  modtest::SetParam(m_pAnim, "Start Index", "5");
  EXPECT_EQ("3", modtest::GetParam(m_pAnim, "Start Index"));
  EXPECT_EQ("3", modtest::GetParam(m_pAnim, "End Index"));
  EXPECT_EQ("100", modtest::GetParam(m_pAnim, "Delay"));
  EXPECT_EQ("Wrap", modtest::GetParam(m_pAnim, "Type"));

  std::vector<std::string> CGroups;
  Morvek::DemoSys::CMVParamBlock* pBlock = m_pAnim->GetAnimatable()->GetParamBlock();
  for (unsigned int i = 0; i < pBlock->GetCount(); ++i) CGroups.push_back(pBlock->m_CParams[i]->m_pValue->GetName());
  EXPECT_EQ(std::vector<std::string>({"General", "Colors & Alpha Blending", "UV Coordinates", "Advanced", "Input", "Animation"}),
            CGroups);
  EXPECT_EQ(nullptr, pBlock->GetByName("X-Pos", false));
  EXPECT_EQ(10u, m_pAnim->GetNumInputs());
  EXPECT_EQ(10u, m_pAnim->GetInputTypes()->Size());
  EXPECT_STREQ("Animation", m_pAnim->GetTypeName()->c_str());
}

}  // namespace
