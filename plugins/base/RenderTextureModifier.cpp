/*
 * Makes another modifier draw into a texture that this one publishes as its output. Connecting an
 * input points its drawable at the target and marks its producer as skipped; Execute then runs
 * that producer. Disconnecting, switching off through SetEnabled and destruction each take both
 * steps back, so that the input draws on the back buffer under its own complex again. The target
 * object lives as long as the modifier and is resized in place, so the drawable and the consumers
 * can keep their pointers to it.
 */
#include "plugins/base/RenderTextureModifier.h"

#include <algorithm>
#include <string>

#include "engine/core/RenderTarget.h"
#include "engine/core/mvcore.h"
#include "framework/common/MVMethodPtr.h"
#include "plugins/base/AbstractRenderableModifier.h"

using Morvek::Common::CMVMethodPtr;
using Morvek::Data::CMVString;
using Morvek::DemoSys::CMVGizmo;
using Morvek::DemoSys::CMVParam;
using Morvek::DemoSys::IEntity;
using Morvek::DemoSys::IModifierData;

namespace {

// Counts constructions for the target names; never goes down, so names are not reused.
unsigned int s_uCounter = 0;

}  // namespace

CRenderTextureModifier::CRenderTextureModifier(Morvek::DemoSys::IEntityFactory* pFactory)
    : CMVModifier<CRenderTextureModifier>(pFactory),
      m_pTarget(nullptr),
      m_pInputRenderable(nullptr),
      m_bEnabled(true),
      m_CWidth(512),
      m_CHeight(512),
      m_CScreenFraction(0.0f),
      m_CZBuffer(true),
      m_CClearColor(0.0f, 0.0f, 0.0f, 0.0f) {
  m_CInputs.push_back(nullptr);
  m_CInputTypes.push_back(new Morvek::DemoSys::CMVModifierDataType<vantor::IAbstractRenderableModifier>());
  // The counter makes the name unique: the first modifier gets "<RENDERTEXTURE0>", the next
  // "<RENDERTEXTURE1>".
  m_CName = CMVString("<") + "RENDERTEXTURE" + CMVString(std::to_string(s_uCounter).c_str()) + ">";
  // Has to follow the name, which the target is created with.
  CreateTarget();
  ++s_uCounter;
  m_CDisplayName = m_CName;

  CMVGizmo* pGroup = new CMVGizmo("Parameters");
  m_CParamBlock.Append(pGroup);
  pGroup->Append(new CMVParam(&m_CDisplayName, "Name"));
  pGroup->Append(new CMVParam(&m_CWidth, "Width",
                              new CMVMethodPtr<CRenderTextureModifier>(this, &CRenderTextureModifier::OnTargetParamChanged),
                              "[2,1024]"));
  pGroup->Append(new CMVParam(&m_CHeight, "Height",
                              new CMVMethodPtr<CRenderTextureModifier>(this, &CRenderTextureModifier::OnTargetParamChanged),
                              "[2,1024]"));
  pGroup->Append(new CMVParam(&m_CScreenFraction, "Screen Fraction",
                              new CMVMethodPtr<CRenderTextureModifier>(this, &CRenderTextureModifier::OnTargetParamChanged),
                              "[0.0,1.0]"));
  pGroup->Append(new CMVParam(&m_CZBuffer, "Z-Buffer",
                              new CMVMethodPtr<CRenderTextureModifier>(this, &CRenderTextureModifier::OnTargetParamChanged)));
  pGroup->Append(new CMVParam(&m_CClearColor, "Clear-Color",
                              new CMVMethodPtr<CRenderTextureModifier>(this, &CRenderTextureModifier::OnClearColorChanged)));
}

CRenderTextureModifier::~CRenderTextureModifier() {
  // The input would otherwise keep drawing into the deleted target
  // and stay skipped forever, so it gets its back buffer and its complex back.
  UndoRedirection();
  m_pInputRenderable = nullptr;
  delete m_pTarget;
  m_pTarget = nullptr;
}

// Draws nothing itself: the input's drawable already has this target set, so running its producer
// fills the texture. When switched off, the producer is no longer skipped, its complex runs it,
// and nothing is executed here.
bool CRenderTextureModifier::Execute(const int* piTimeMs) {
  if (!m_pInputRenderable) return true;
  IModifierData* pData = m_CInputs.Size() > 0 ? m_CInputs[0] : nullptr;
  IEntity* pProducer = pData ? pData->GetProducer() : nullptr;
  if (pProducer && pProducer->IsSkipped()) {
    pProducer->SetInterval(GetInterval());
    pProducer->Execute(piTimeMs);
  }
  return true;
}

const CMVString* CRenderTextureModifier::GetTypeName() {
  static const CMVString s_CTypeName("RenderTexture");
  return &s_CTypeName;
}

void CRenderTextureModifier::SetInput(unsigned int uIndex, IModifierData* pData) {
  // A new connection over an old one lets the old input go first, so that it is not left
  // skipped and drawing into this target.
  if (pData && uIndex < m_CInputs.Size() && m_CInputs[uIndex] && m_CInputs[uIndex] != pData) SetInput(uIndex, nullptr);
  if (pData) {
    // The size is worked out again on connecting, since with a screen fraction it depends on the
    // screen size at that moment.
    m_pTarget->SetSize(TargetWidth(), TargetHeight());
    m_pTarget->SetDepth(m_CZBuffer.GetValue());
    // The slot accepts renderable modifiers only (the complex checks the tag).
    vantor::IAbstractRenderableModifier* pModifier = static_cast<vantor::IAbstractRenderableModifier*>(pData);
    m_pInputRenderable = pModifier->m_pRenderable;
    // An input without a drawable is stored but not skipped, so its complex keeps running it and
    // Execute returns early.
    if (m_pInputRenderable) {
      m_pInputRenderable->SetRenderTarget(m_pTarget);
      if (IEntity* pProducer = pModifier->GetProducer()) pProducer->SetSkip(true);
    }
  } else {
    if (uIndex < m_CInputs.Size() && m_CInputs[uIndex]) {
      vantor::IAbstractRenderableModifier* pOld = static_cast<vantor::IAbstractRenderableModifier*>(m_CInputs[uIndex]);
      if (IEntity* pProducer = pOld->GetProducer()) pProducer->SetSkip(false);
      if (pOld->m_pRenderable) {
        pOld->m_pRenderable->SetRenderTarget(nullptr);
        vantor::RenderTarget::BindBackBuffer(false);
      }
    }
    m_pInputRenderable = nullptr;
  }
  // Comes last, because the code above still needs the old input in the slot to release it.
  CMVModifier<CRenderTextureModifier>::SetInput(uIndex, pData);
}

// Called by EffectModifier::UpdateEnabled. Switching off reverses what SetInput set up but leaves
// the input in its slot, so that switching on can restore the redirection without a new
// connection.
void CRenderTextureModifier::SetEnabled(bool bOn) {
  if (bOn == m_bEnabled) return;
  m_bEnabled = bOn;
  IModifierData* pData = m_CInputs.Size() > 0 ? m_CInputs[0] : nullptr;
  if (!pData) return;
  vantor::IAbstractRenderableModifier* pModifier = static_cast<vantor::IAbstractRenderableModifier*>(pData);
  // An input without a drawable was never redirected: only its skip flag follows the switch
  // off, so that its complex runs it again.
  if (!pModifier->m_pRenderable) {
    if (!bOn) {
      if (IEntity* pProducer = pModifier->GetProducer()) pProducer->SetSkip(false);
    }
    return;
  }
  if (IEntity* pProducer = pModifier->GetProducer()) pProducer->SetSkip(bOn);
  pModifier->m_pRenderable->SetRenderTarget(bOn ? m_pTarget : nullptr);
  if (!bOn) vantor::RenderTarget::BindBackBuffer(false);
}

int CRenderTextureModifier::TargetWidth() const {
  const float fFraction = m_CScreenFraction.GetValue();
  // Written so that zero, negative and NaN fractions all fall back to the fixed width.
  if (!(fFraction > 0.0f)) return m_CWidth.GetValue();
  // Rounds to the nearest pixel, with a minimum of 2: a width of 1024 and a fraction of 0.33 give
  // 338.42 and so 338, while 800 and 0.001 give 1.3, which is cut to 1 and raised to 2.
  return std::max(2, static_cast<int>(static_cast<float>(vantor::Core::GetInstance()->GetWidth()) * fFraction + 0.5f));
}

// Uses the same fraction as the width, so a positive one keeps the screen's proportions, apart
// from rounding and the minimum, and the "Height" parameter then has no effect.
int CRenderTextureModifier::TargetHeight() const {
  const float fFraction = m_CScreenFraction.GetValue();
  if (!(fFraction > 0.0f)) return m_CHeight.GetValue();
  return std::max(2, static_cast<int>(static_cast<float>(vantor::Core::GetInstance()->GetHeight()) * fFraction + 0.5f));
}

void CRenderTextureModifier::OnTargetParamChanged() {
  m_pTarget->SetSize(TargetWidth(), TargetHeight());
  m_pTarget->SetDepth(m_CZBuffer.GetValue());
}

void CRenderTextureModifier::OnClearColorChanged() {
  if (m_pTarget) m_pTarget->SetClearColor(m_CClearColor.GetARGB());
}

void CRenderTextureModifier::CreateTarget() {
  if (!m_pTarget) {
    m_pTarget = new vantor::RenderTarget(m_CName, m_CWidth.GetValue(), m_CHeight.GetValue(), m_CZBuffer.GetValue());
    // Consumers reach this modifier through the target's producer: EffectModifier skips and runs
    // it, and casts it back to CRenderTextureModifier.
    m_pTarget->SetProducer(this);
    m_COutputs.clear();
    m_COutputs.push_back(m_pTarget);
  } else {
    m_pTarget->Create(m_CWidth.GetValue(), m_CHeight.GetValue(), m_CZBuffer.GetValue());
  }
}

unsigned int CRenderTextureModifier::GetCounter() { return s_uCounter; }

vantor::IAbstractRenderableModifier* CRenderTextureModifier::Input() {
  IModifierData* pData = m_CInputs.Size() > 0 ? m_CInputs[0] : nullptr;
  return static_cast<vantor::IAbstractRenderableModifier*>(pData);
}

// The skip flag is cleared even if the input has no drawable. The drawable is reset only while it
// still points at this target, so a redirection set by another render texture is kept; that
// comparison needs m_pTarget, so the call has to come before the target is deleted.
void CRenderTextureModifier::UndoRedirection() {
  vantor::IAbstractRenderableModifier* pModifier = Input();
  if (!pModifier) return;
  if (IEntity* pProducer = pModifier->GetProducer()) pProducer->SetSkip(false);
  if (pModifier->m_pRenderable && pModifier->m_pRenderable->m_pRenderTarget == m_pTarget)
    pModifier->m_pRenderable->SetRenderTarget(nullptr);
}
