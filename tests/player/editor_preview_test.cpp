// An editor's session on an engine through the interpreter: the paused preview ("df" draws
// what the timeline holds at its time, before the first "play" and after every change of a
// picture), and the end of a graph whose controller drives an effect's parameter.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/mvcore.h"
#include "framework/io/MVStreamDispatcher.h"
#include "platform/testing/D3D9Testing.h"
#include "platform/testing/Testing.h"
#include "platform/testing/UiTesting.h"
#include "resources/Resources.h"
#include "tests/player/PlayerTesting.h"
#include "tests/player/editor_harness.h"
#include "tests/support/ScratchDir.h"

namespace {

using editortest::CEditorHarness;
using editortest::Reply;
typedef std::vector<Reply> Replies;

const D3DCOLOR kGreen = 0xFF00FF01;  // green_16x8.jpg as the device samples it
const D3DCOLOR kRed = 0xFFFF0000, kBlue = 0xFF0000FF;  // the halves of halves_300x200.png

// An editor's session on a small windowed engine, in editor mode ("dumpfiles" lists the files
// it opens in the scratch directory), with the built-in entity types.
class EditorPreview : public ::testing::Test {
 protected:
  void SetUp() override {
    MVRegisterProgramResources();
    platform::testing::ForceHeadlessWindows(true);
    platform::testing::Inject("dsound.backend", "clock");
    platform::testing::UseManualClock(true);
    g_byFullscreen = 0;
    g_usRenderWidth = 64;
    g_usRenderHeight = 48;
    // Media from disk, as for an editor's player.
    Morvek::DemoSys::CMVStreamDispatcher::GetInstance().Init(nullptr, 1, 0);
    CZirbel::_sPluginInfo CInternal;
    CInternal.m_pFactory = MVGetBuiltInPluginFactory();
    CInternal.m_CFileName = "<internal>";
    h.m_CPlayer.m_CPlugins.push_back(CInternal);
    ASSERT_EQ((Replies{{1, "OK"}}), h.Do("initengine"));
    h.LoadTestPlugin();  // names the entity types
    ASSERT_EQ((Replies{{1, "OK"}}), h.Do("selectentity", {"$global", "__global__"}));
    ASSERT_EQ((Replies{{1, "OK"}}), h.Do("setparam", {"dumpfiles", "true"}));
    ASSERT_EQ((Replies{{1, "OK"}}), h.Do("ssc", {"1"}));
  }
  void TearDown() override { playertest::ShutDownMusic(); }

  std::string Image(const char* pszName) const { return std::string(MV_PROJECT_FIXTURES) + "/images/" + pszName; }
  void SetPicture(const char* pszName) {
    ASSERT_EQ((Replies{{1, "OK"}}), h.Do("setparam", {"Filename", Image(pszName)}));
  }
  // The picture one "df" presents: its left and right quarter at mid-height.
  std::vector<D3DCOLOR> Preview() {
    EXPECT_EQ((Replies{{1, "OK"}}), h.Do("df", {"false"}));
    const platform::testing::Image CImage = platform::testing::LastPresented(vantor::Core::GetInstance()->GetDevice());
    if (CImage.width == 0) return {};
    return {CImage.At(CImage.width / 4, CImage.height / 2), CImage.At(3 * CImage.width / 4, CImage.height / 2)};
  }

  platform::testing::Scope m_CScope;
  platform::testing::D3D9Scope m_CD3D9Scope;
  CScratchDir m_CDir{true};
  CEditorHarness h;
};

// An overlay over the whole timeline, previewed while paused: its picture before any "st" or
// "play"; another picture at once after "setparam Filename", also after "st", and the first
// one again when it is set again.
TEST_F(EditorPreview, PausedPreviewShowsThePictureAfterEveryChange) {
  ASSERT_EQ((Replies{{2, "OK;Complex 0"}}), h.Do("createmodifier", {"Overlay", "pic"}));
  ASSERT_EQ((Replies{{1, "OK"}}), h.Do("selectentity", {"pic", "Complex 0"}));
  SetPicture("green_16x8.jpg");
  ASSERT_EQ((Replies{{1, "OK"}}), h.Do("nsi", {"0", "Complex 0", "0", "10000"}));
  EXPECT_EQ((std::vector<D3DCOLOR>{kGreen, kGreen}), Preview()) << "before the first play";

  SetPicture("halves_300x200.png");
  EXPECT_EQ((std::vector<D3DCOLOR>{kRed, kBlue}), Preview()) << "after a new picture";
  ASSERT_EQ((Replies{{1, "OK"}}), h.Do("st", {"1000"}));
  EXPECT_EQ((std::vector<D3DCOLOR>{kRed, kBlue}), Preview()) << "after st";
  SetPicture("green_16x8.jpg");
  EXPECT_EQ((std::vector<D3DCOLOR>{kGreen, kGreen}), Preview()) << "with the first picture again";
}

// "reset" and the player's end release a complex's entities in the order they were made. A
// controller that drove a render texture before it drove the mixer's "Weight" stands before
// the mixer in their complex: the mixer's end must not call it once it is gone.
TEST_F(EditorPreview, AMixerEndsAfterTheControllerOfItsEffectParameter) {
  {
    std::ofstream CEffect(m_CDir / "mix.fx");
    CEffect << "texture INPUT_TEXTURE1;\ntexture INPUT_TEXTURE2;\n"
               "float Weight < float minVal = 0; float maxVal = 1; > = 0.5;\n"
               "sampler First = sampler_state { Texture = <INPUT_TEXTURE1>; };\n"
               "sampler Second = sampler_state { Texture = <INPUT_TEXTURE2>; };\n"
               "float4 MixPS(float2 uv : TEXCOORD0) : COLOR0 {\n"
               "  return tex2D(First, uv) * (1 - Weight) + tex2D(Second, uv) * Weight; }\n"
               "technique Mix { pass P0 { PixelShader = compile ps_2_0 MixPS(); } }\n";
  }
  auto Build = [&] {
    ASSERT_EQ((Replies{{2, "OK;Complex 0"}}), h.Do("createmodifier", {"RenderTexture", "rt"}));
    ASSERT_EQ((Replies{{2, "OK;Complex 1"}}), h.Do("createcontroller", {"Sine", "k"}));
    ASSERT_EQ((Replies{{1, "OK"}}), h.Do("attachcontroller", {"k", "Complex 1", "rt", "Width", "Complex 0"}));
    ASSERT_EQ((Replies{{2, "OK;Complex 1"}}), h.Do("createmodifier", {"Effects\\Mixer", "mix"}));
    ASSERT_EQ((Replies{{1, "OK"}}), h.Do("selectentity", {"mix", "Complex 1"}));
    ASSERT_EQ((Replies{{1, "OK"}}), h.Do("setparam", {"Filename", "mix.fx"}));
    ASSERT_EQ((Replies{{1, "OK"}}), h.Do("conmods", {"rt", "Complex 0", "0", "mix", "Complex 1", "0"}));
    ASSERT_EQ((Replies{{1, "OK"}}), h.Do("attachcontroller", {"k", "Complex 0", "mix", "Weight", "Complex 0"}));
  };
  Build();
  EXPECT_EQ((Replies{{1, "OK"}}), h.Do("reset"));
  EXPECT_EQ(1u, h.m_CPlayer.m_CComplexes.Size());
  Build();
  // As Run does before the end: "__global__" is not the player's to release.
  h.m_CPlayer.m_CComplexes.erase(h.m_CPlayer.m_CComplexes.begin());
  h.m_CPlayer.Shutdown();
  EXPECT_TRUE(h.m_CPlayer.m_CComplexes.IsEmpty());
}

}  // namespace
