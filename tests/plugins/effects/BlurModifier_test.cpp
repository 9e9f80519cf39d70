// The directional blur, feedback and plasma modifiers as a script builds them: made by type
// name, their parameters and defaults, "setparam" changes through the change callbacks, and
// a chain renderable -> "RenderTexture" -> effect executed by a complex, seen in the draw
// records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "demosys/MVComplex.h"
#include "engine/core/RenderTarget.h"
#include "framework/common/MVException.h"
#include "plugins/base/RenderTextureModifier.h"
#include "plugins/effects/BlurModifier.h"
#include "plugins/effects/FeedbackModifier.h"
#include "plugins/effects/PlasmaModifier.h"
#include "tests/engine/effects/EffectsTestSupport.h"
#include "tests/plugins/base/ModifierTestSupport.h"

namespace {

namespace pt = platform::testing;
using Morvek::DemoSys::CMVComplex;
using modtest::CTestRenderableModifier;
using modtest::GetParam;
using modtest::SetParam;

// Float values read as the framework writes them (the float's own digits).
struct ParamRow {
  const char* pszName;
  const char* pszValue;
  const char* pszRange;  // null: not checked
};

void ExpectParams(Morvek::DemoSys::IEntity* pEntity, const std::vector<ParamRow>& CRows) {
  for (const ParamRow& r : CRows) {
    SCOPED_TRACE(r.pszName);
    // The comparison is on text, so a default must match in its digits too: 0.008 is listed as
    // 8.00000037998e-003, the nearest float written out.
    EXPECT_EQ(r.pszValue, GetParam(pEntity, r.pszName));
    if (r.pszRange) {
      EXPECT_STREQ(r.pszRange, modtest::ParamObject<Morvek::Data::IObject>(pEntity, r.pszName).GetRange());
    }
  }
}

// scene -> "RenderTexture" -> the effect modifier, in one complex.
class EffectChainTest : public enginetest::EngineFixture {
 protected:
  // Makes both modifiers and adds the three vertices but draws no edges, so that a test can look
  // at the effect before it has an input. On a failed creation it returns null with the vertices
  // still null, so callers must assert the result before they call Connect.
  template <class T>
  T* Build(const char* pszType) {
    m_pRT = modtest::Make<CRenderTextureModifier>("RenderTexture", &m_CRTHolder);
    T* pEffect = modtest::Make<T>(pszType, &m_CEffectHolder);
    if (!m_pRT || !pEffect) return nullptr;
    m_pSceneVertex = m_CComplex.AddEntity(&m_CScene);
    m_pRTVertex = m_CComplex.AddEntity(m_pRT);
    m_pEffectVertex = m_CComplex.AddEntity(m_CEffectHolder.get());
    return pEffect;
  }
  // A failed ASSERT leaves only this function, not the test that called it. The evaluation order
  // is updated last, when both edges exist.
  void Connect() {
    ASSERT_TRUE(m_CComplex.Connect(m_pSceneVertex, 0, m_pRTVertex, 0));
    ASSERT_TRUE(m_CComplex.Connect(m_pRTVertex, 0, m_pEffectVertex, 0));
    m_CComplex.UpdateEvaluationOrder();
  }
  std::vector<platform::d3d9::DrawRecord> FrameAt(int iTime) {
    Core()->MVBeginRender(false);
    // Records are cleared after the frame has begun, so the returned list holds only what is drawn
    // from here to the end of this frame. Draw counts in the tests are therefore per frame and do
    // not add up.
    pt::ClearD3D9Records(Device());
    m_CComplex.Execute(false, &m_CEntry, &iTime);
    vantor::RenderTarget::BindBackBuffer(false);
    Core()->MVEndRender(false);
    return pt::Draws(Device());
  }
  // Usable only after Build has succeeded, because m_pRT is null until then.
  vantor::RenderTarget* Target() { return static_cast<vantor::RenderTarget*>(m_pRT->GetOutput(0)); }

  // Members are destroyed in reverse order, so the complex declared further down goes before the
  // scene and the two holders, while the entities it was given still exist. Keep it below them.
  CTestRenderableModifier m_CScene{nullptr};
  modtest::EntityPtr m_CRTHolder;
  modtest::EntityPtr m_CEffectHolder;
  CRenderTextureModifier* m_pRT = nullptr;
  // The times the tests play, 0 to 2700, all lie inside this interval.
  Morvek::Time::CMVGenInterval<int> m_CEntry{0, 10000};
  CMVComplex m_CComplex;
  CMVComplex::CVertex* m_pSceneVertex = nullptr;
  CMVComplex::CVertex* m_pRTVertex = nullptr;
  CMVComplex::CVertex* m_pEffectVertex = nullptr;
};

TEST_F(EffectChainTest, BlurPublishesItsParametersAndAppliesThemOnTheFirstFrame) {
  CBlurModifier* pBlur = Build<CBlurModifier>("Effects\\Directional Blur");
  ASSERT_TRUE(pBlur);
  EXPECT_STREQ("Effects\\Directional Blur", pBlur->GetTypeName()->c_str());
  EXPECT_TRUE(pBlur->GetNumOutputs() == 0u);
  EXPECT_EQ(nullptr, pBlur->m_pRenderable);
  ExpectParams(pBlur, {{"Enabled", "true", nullptr},
                       {"Type", "Radial", nullptr},
                       {"Number of passes", "20", "[1,200]"},
                       {"Step", "8.00000037998e-003", "[0.0,0.3]"},
                       {"Source Blend", "Src Alpha", nullptr},
                       {"Dest Blend", "Inv Src Alpha", nullptr}});
  Connect();
  // Connecting alone hands the target over as input; no frame has run yet.
  EXPECT_EQ(Target(), pBlur->m_pInput);

  std::vector<platform::d3d9::DrawRecord> CDraws = FrameAt(2500);
  // The scene drew into the target first (recorded by the test drawable), then the blur.
  ASSERT_EQ(1u, m_CScene.m_CDrawable.m_CCalls.size());
  EXPECT_EQ(Target(), m_CScene.m_CDrawable.m_CCalls[0].pTarget);
  ASSERT_EQ(1u, CDraws.size());
  EXPECT_EQ(40u, CDraws[0].primitiveCount);  // 20 passes, not the engine's 10
  // The blur reads the texture the scene was drawn into and writes to the back buffer, so source
  // and destination are different surfaces.
  EXPECT_EQ(Target()->GetTexture()->GetTexture(), CDraws[0].state->textures[0]);
  EXPECT_EQ(effectstest::BackBuffer(), effectstest::DrawTarget(CDraws[0]));
  // The step is compared exactly, since it is the parameter's own float copied over. Each pass is
  // a quad of two triangles with six vertices, so index 6 below is the first vertex of the second
  // pass.
  EXPECT_EQ(0.008f, pBlur->m_fStep);
  // Pass 1 moved in by the step from the left edge.
  EXPECT_FLOAT_EQ(0.008f, effectstest::Vertices(pBlur->m_pVertexBuffer)[6].u);
}

TEST_F(EffectChainTest, BlurParametersWaitForTheNextFrameAndBlendingIsImmediate) {
  CBlurModifier* pBlur = Build<CBlurModifier>("Effects\\Directional Blur");
  ASSERT_TRUE(pBlur);
  Connect();
  // This frame applies the starting settings, so the flag and the step checked below show the
  // effect of the later changes only.
  FrameAt(0);
  SetParam(pBlur, "Step", "0.1");
  // Two changes before one frame: only the last may arrive, so the next frame must use 0.2 and
  // never 0.1.
  SetParam(pBlur, "Step", "0.2");
  SetParam(pBlur, "Type", "Horizontal");
  SetParam(pBlur, "Number of passes", "3");
  EXPECT_FALSE(pBlur->m_bParamsApplied);
  EXPECT_EQ(0.008f, pBlur->m_fStep);
  SetParam(pBlur, "Source Blend", "One");
  SetParam(pBlur, "Dest Blend", "One");
  // No frame has run since the blend modes were set, so these values come straight from the change
  // callbacks, unlike the step above.
  EXPECT_EQ(D3DBLEND_ONE, pBlur->m_iSrcBlend);
  EXPECT_EQ(D3DBLEND_ONE, pBlur->m_iDestBlend);

  std::vector<platform::d3d9::DrawRecord> CDraws = FrameAt(40);
  EXPECT_TRUE(pBlur->m_bParamsApplied);
  EXPECT_EQ(0.2f, pBlur->m_fStep);
  EXPECT_EQ(static_cast<int>(vantor::Blur::HORIZONTAL), pBlur->m_iType);
  ASSERT_EQ(1u, CDraws.size());
  // Three passes of two triangles each.
  EXPECT_EQ(6u, CDraws[0].primitiveCount);
  const platform::d3d9::DeviceState& S = *CDraws[0].state;
  EXPECT_EQ(static_cast<DWORD>(D3DBLEND_ONE), S.renderStates[D3DRS_SRCBLEND]);
  EXPECT_EQ(static_cast<DWORD>(D3DBLEND_ONE), S.renderStates[D3DRS_DESTBLEND]);
  EXPECT_EQ(static_cast<DWORD>(D3DBLENDOP_ADD), S.renderStates[D3DRS_BLENDOP]);
}

TEST_F(EffectChainTest, BlurWithoutInputFailsTheFrame) {
  CBlurModifier* pBlur = Build<CBlurModifier>("Effects\\Directional Blur");
  ASSERT_TRUE(pBlur);
  // Connect is left out on purpose, so the effect has no input, and Execute is called directly and
  // not through the complex.
  int iTime = 0;
  try {
    pBlur->Execute(&iTime);
    // Reached only when Execute returns normally; without it a missing exception would let the
    // test pass.
    ADD_FAILURE() << "no exception";
  } catch (const Morvek::Data::Exceptions::CMVException& e) {
    EXPECT_STREQ("No input set for blur.", e.What());
  }
}

TEST_F(EffectChainTest, FeedbackParametersReachTheEffect) {
  CFeedbackModifier* pFeedback = Build<CFeedbackModifier>("Effects\\Feedback");
  ASSERT_TRUE(pFeedback);
  EXPECT_STREQ("Effects\\Feedback", pFeedback->GetTypeName()->c_str());
  EXPECT_TRUE(pFeedback->GetNumOutputs() == 0u);
  ExpectParams(pFeedback, {{"Enabled", "true", nullptr},
                           {"Alpha step", "0.980000019073", "[0.0,1.0]"},
                           {"Zoom step", "9.99999977648e-003", "[0.0,1.0]"},
                           {"Zoom enabled", "false", nullptr}});
  Connect();
  EXPECT_EQ(2u, FrameAt(0).size());  // a new input: copy and output only

  SetParam(pFeedback, "Alpha step", "0.5");
  SetParam(pFeedback, "Zoom step", "0.25");
  SetParam(pFeedback, "Zoom enabled", "true");
  EXPECT_TRUE(pFeedback->m_bZoom);
  EXPECT_EQ(0.25f, pFeedback->m_fZoomStep);
  // The zoom quad is read before the next frame, so the parameter callbacks must have rewritten it
  // already. Alpha step 0.5 gives 0.5 * 255 = 127.5, cut to 127 or 0x7F in the alpha byte, and the
  // zoom step 0.25 moves the left texture edge in to 0.25.
  std::vector<effectstest::ScreenVertex> CZoom = effectstest::Vertices(pFeedback->m_pZoomQuad);
  EXPECT_EQ(0x7FFFFFFFu, CZoom[0].color);
  EXPECT_EQ(0.25f, CZoom[0].u);
  std::vector<platform::d3d9::DrawRecord> CDraws = FrameAt(40);
  // One draw more than in the first frame, and it is the first in order: the zoom quad, drawn into
  // the render target itself.
  ASSERT_EQ(3u, CDraws.size());
  EXPECT_EQ(pt::BufferBytes(pFeedback->m_pZoomQuad), CDraws[0].streams[0].bytes);
  EXPECT_EQ(effectstest::Surface(*Target()), effectstest::DrawTarget(CDraws[0]));
}

TEST_F(EffectChainTest, PlasmaStartsAtThePlasmaDefaultsAndWritesStraightIntoIt) {
  CPlasmaModifier* pPlasma = Build<CPlasmaModifier>("Effects\\Plasma");
  ASSERT_TRUE(pPlasma);
  EXPECT_STREQ("Effects\\Plasma", pPlasma->GetTypeName()->c_str());
  ASSERT_EQ(1u, pPlasma->GetNumOutputs());
  // Unlike the blur and the feedback, which have no outputs, this modifier offers its plasma as a
  // renderable. The pointer refers to a member, so it is valid only as long as the modifier lives.
  EXPECT_EQ(static_cast<vantor::IAbstractRenderable*>(&pPlasma->m_Plasma), pPlasma->m_pRenderable);
  ExpectParams(pPlasma, {{"Enabled", "true", nullptr},
                         {"Alpha Enable", "false", nullptr},
                         {"Blending Op", "Add", nullptr},
                         {"Source Blend", "Source Alpha", nullptr},
                         {"Dest Blend", "Inverse Source Alpha", nullptr},
                         {"U-Addressing", "Clamp", nullptr},
                         {"V-Addressing", "Clamp", nullptr},
                         {"Amplitude", "5.", nullptr},
                         {"Frequency", "5.00000007451e-002", nullptr},
                         {"Phase", "0.", nullptr},
                         {"Type", "Default", nullptr},
                         {"Dimesion(costly!)", "11x11", nullptr},
                         {"Radius", "0.5", nullptr}});
  Connect();
  std::vector<platform::d3d9::DrawRecord> CDraws = FrameAt(2500);
  ASSERT_EQ(1u, CDraws.size());
  // An 11x11 grid has 121 vertices and 10 * 10 cells of two triangles, 200 in all.
  EXPECT_EQ(121u, CDraws[0].numVertices);
  EXPECT_EQ(200u, CDraws[0].primitiveCount);
  EXPECT_EQ(0u, CDraws[0].state->renderStates[D3DRS_ALPHABLENDENABLE]);
  EXPECT_EQ(static_cast<DWORD>(D3DTADDRESS_CLAMP), CDraws[0].state->samplerStates[0][D3DSAMP_ADDRESSU]);

  // Blending values set while it is off are used once it is switched on.
  SetParam(pPlasma, "Source Blend", "One");
  SetParam(pPlasma, "Blending Op", "Maximum");
  SetParam(pPlasma, "Alpha Enable", "true");
  SetParam(pPlasma, "U-Addressing", "Mirror");
  SetParam(pPlasma, "Amplitude", "2.5");
  SetParam(pPlasma, "Type", "Water");
  SetParam(pPlasma, "Radius", "0.25");
  // These three are read before the next frame, so the callbacks write into the plasma at once,
  // with no waiting as in the blur.
  EXPECT_EQ(2.5f, pPlasma->m_Plasma.m_fAmplitude);
  EXPECT_EQ(6, pPlasma->m_Plasma.m_iDistortionType);
  EXPECT_EQ(0.25f, pPlasma->m_Plasma.m_fRadius);
  CDraws = FrameAt(2600);
  ASSERT_EQ(1u, CDraws.size());
  const platform::d3d9::DeviceState& S = *CDraws[0].state;
  EXPECT_EQ(1u, S.renderStates[D3DRS_ALPHABLENDENABLE]);
  EXPECT_EQ(static_cast<DWORD>(D3DBLEND_ONE), S.renderStates[D3DRS_SRCBLEND]);
  // The destination blend was not touched by this test: its default must take effect when blending
  // is switched on, next to the changed source blend.
  EXPECT_EQ(static_cast<DWORD>(D3DBLEND_INVSRCALPHA), S.renderStates[D3DRS_DESTBLEND]);
  EXPECT_EQ(static_cast<DWORD>(D3DBLENDOP_MAX), S.renderStates[D3DRS_BLENDOP]);
  EXPECT_EQ(static_cast<DWORD>(D3DTADDRESS_MIRROR), S.samplerStates[0][D3DSAMP_ADDRESSU]);
  // Only U was set to mirror; V keeps its default, so the two axes must stay independent.
  EXPECT_EQ(static_cast<DWORD>(D3DTADDRESS_CLAMP), S.samplerStates[0][D3DSAMP_ADDRESSV]);

  // The grid is rebuilt on every setting, also to its current value.
  // The Core forgets the old buffers first (the device itself still holds them bound).
  ASSERT_EQ(pPlasma->m_Plasma.m_pVertexBuffer, Core()->GetAppliedStream(0));
  SetParam(pPlasma, "Dimesion(costly!)", "11x11");
  // Stream and indices must both be cleared in the Core; otherwise it would go on naming buffers
  // that the plasma has replaced. The vertex count stays 121, as the size is the same.
  EXPECT_EQ(nullptr, Core()->GetAppliedStream(0));
  EXPECT_EQ(nullptr, Core()->GetAppliedIndices());
  EXPECT_EQ(121, pPlasma->m_Plasma.m_nVertices);
  SetParam(pPlasma, "Dimesion(costly!)", "91x91");
  // 91 * 91 = 8281 vertices, known as soon as the parameter is set; the frame that follows shows
  // that the new grid is also the one drawn.
  EXPECT_EQ(8281, pPlasma->m_Plasma.m_nVertices);
  CDraws = FrameAt(2700);
  ASSERT_EQ(1u, CDraws.size());
  EXPECT_EQ(8281u, CDraws[0].numVertices);
}

}  // namespace
