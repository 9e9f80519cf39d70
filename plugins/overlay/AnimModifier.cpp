#include "plugins/overlay/AnimModifier.h"

#include "engine/core/Material.h"
#include "engine/core/RenderTarget.h"
#include "engine/core/Texture.h"
#include "engine/particles/Rand15.h"
#include "framework/common/MVMethodPtr.h"

using Morvek::Common::CMVMethodPtr;
using Morvek::Data::CMVString;
using Morvek::DemoSys::CMVGizmo;
using Morvek::DemoSys::CMVParam;
using Morvek::DemoSys::IModifierData;


CAnimModifier::CAnimModifier(Morvek::DemoSys::IEntityFactory* pFactory)
    : CBillBoardModifier(pFactory),
      m_byFrameCount(10),
      m_iFrame(0),
      m_iStepTime(0),
      m_cDirection(1),
      m_CStartIndex(0),
      m_CEndIndex(0),
      m_CDelay(100) {
  for (Morvek::DemoSys::IModifierDataType* pType : m_CInputTypes) delete pType;
  m_CInputTypes.clear();
  for (unsigned int i = 0; i < m_byFrameCount; ++i)
    m_CInputTypes.push_back(new Morvek::DemoSys::CMVModifierDataType<vantor::IAbstractRenderableModifier>());

  // "Geometry" is the second group; the overlay keeps its default geometry.
  delete m_CParamBlock.m_CParams[1];
  m_CParamBlock.m_CParams.erase(m_CParamBlock.m_CParams.begin() + 1);

  m_CInputs.clear();
  m_CInputs.resize(m_byFrameCount, nullptr);
  m_Frames.resize(m_byFrameCount, nullptr);
  m_CFrameNames.resize(m_byFrameCount);

  m_CType.AddName(TYPE_WRAP, "Wrap");
  m_CType.AddName(TYPE_ONCE, "Once");
  m_CType.AddName(TYPE_PINGPONG, "PingPong");
  m_CType.AddName(TYPE_RANDOM, "Random");

  CMVGizmo* pGroup = new CMVGizmo("Animation");
  m_CParamBlock.Append(pGroup);
  pGroup->Append(new CMVParam(&m_CStartIndex, "Start Index",
                              new CMVMethodPtr<CAnimModifier>(this, &CAnimModifier::OnIndexChanged), "[0,10]"));
  pGroup->Append(new CMVParam(&m_CEndIndex, "End Index",
                              new CMVMethodPtr<CAnimModifier>(this, &CAnimModifier::OnIndexChanged), "[0,10]"));
  pGroup->Append(new CMVParam(&m_CDelay, "Delay", "[1,]"));
  pGroup->Append(new CMVParam(&m_CType, "Type"));
}

CAnimModifier::~CAnimModifier() {
  // Every connected input draws by itself again (the overlay part gives back the one it
  // shows).
  for (IModifierData* pData : m_CInputs) {
    if (!pData || pData == static_cast<IModifierData*>(m_pInputData)) continue;
    static_cast<vantor::IAbstractRenderableModifier*>(pData)->ReleaseAsInput();
  }
}

const CMVString* CAnimModifier::GetTypeName() {
  static const CMVString s_CTypeName("Animation");
  return &s_CTypeName;
}

void CAnimModifier::OnIndexChanged() {
  if (m_CStartIndex.GetValue() > m_CEndIndex.GetValue()) m_CStartIndex.SetValue(m_CEndIndex.GetValue());
}

void CAnimModifier::SetInput(unsigned int uIndex, IModifierData* pData) {
  CBillBoardModifier::SetInput(uIndex, pData);
  if (uIndex >= m_byFrameCount) return;
  m_Frames[uIndex] = nullptr;
  m_CFrameNames[uIndex] = "";
  if (!pData) return;
  vantor::IAbstractRenderableModifier* pModifier = static_cast<vantor::IAbstractRenderableModifier*>(pData);
  pModifier->m_bDrawsItself = false;
  if (CBillBoardModifier* pOverlay = dynamic_cast<CBillBoardModifier*>(pModifier)) {
    vantor::Material* pMaterial = pOverlay->GetMaterial();
    vantor::ShaderStage* pStage = pMaterial ? pMaterial->GetStage(1) : nullptr;
    if (pStage && pStage->m_iLayerCount > 0) m_CFrameNames[uIndex] = pStage->GetTextureName(0);
  } else if (pModifier->m_pRenderable && pModifier->m_pRenderable->m_pRenderTarget) {
    vantor::RenderTarget* pTarget = pModifier->m_pRenderable->m_pRenderTarget;
    if (pTarget->GetTexture()) m_CFrameNames[uIndex] = pTarget->GetTargetName();
  }
  ResolveFrames();
}

void CAnimModifier::ResolveFrames() {
  vantor::TextureManager* pManager = vantor::TextureManager::GetInstance();
  for (unsigned int i = 0; i < m_Frames.Size(); ++i) {
    const CMVString& CName = m_CFrameNames[i];
    m_Frames[i] = (!CName.IsEmpty() && pManager->IsRegistered(CName)) ? static_cast<vantor::ITexture*>(pManager->Get(CName))
                                                                       : nullptr;
  }
}

bool CAnimModifier::Update(const int* piTimeMs) {
  const int iTime = *piTimeMs;
  const int iDelay = m_CDelay.GetValue();
  // A delay of 0 would never leave these loops.
  if (iDelay > 0) {
    if (iTime > m_iStepTime) {
      while (iTime - m_iStepTime >= iDelay) {
        m_iStepTime += iDelay;
        StepForward();
      }
    } else {
      while (m_iStepTime - iTime >= iDelay) {
        m_iStepTime -= iDelay;
        StepBackward();
      }
    }
  }
  ResolveFrames();
  if (m_iFrame >= 0 && static_cast<unsigned int>(m_iFrame) < m_Frames.Size()) m_Overlay.SetTexture(m_Frames[m_iFrame]);
  if (!m_bDrawsItself) return true;
  // The overlay part's input is not drawn as an overlay's input is: a picture drawn straight to
  // the screen would show under (or through) the current frame, and the input target's texture
  // would replace the current frame. Only an input that draws into a target is run, so that
  // its picture is up to date.
  const float fTime = static_cast<float>(*piTimeMs / 1000.0);
  if (m_pInputRenderable && m_pInputRenderable->m_pRenderTarget && m_CHandleInput.GetValue()) {
    m_pInputRenderable->m_pInterval = GetInterval();
    m_pInputRenderable->Render(fTime);
  }
  m_Overlay.m_pInterval = GetInterval();
  m_Overlay.Render(fTime);
  return true;
}

int CAnimModifier::LastFrame() const {
  const int iEnd = m_CEndIndex.GetValue();
  const int iLast = static_cast<int>(m_byFrameCount) - 1;
  return iEnd < iLast ? iEnd : iLast;
}

int CAnimModifier::RandomFrame(int iStart, int iEnd) const {
  int iFrame;
  do {
    iFrame = iStart + vantor::Rand15() % (iEnd - iStart + 1);
  } while (iFrame == m_iFrame);
  return iFrame;
}

void CAnimModifier::StepForward() { Step(1); }

void CAnimModifier::StepBackward() { Step(-1); }

void CAnimModifier::Step(int iDelta) {
  const int S = m_CStartIndex.GetValue();
  const int E = LastFrame();
  if (S >= E) return;
  const bool bForward = iDelta > 0;
  switch (m_CType.GetValue()) {
    case TYPE_WRAP:
      m_iFrame += iDelta;
      if (bForward && m_iFrame > E) m_iFrame = S;
      if (!bForward && m_iFrame < S) m_iFrame = E;
      break;
    case TYPE_ONCE:
      if (bForward ? m_iFrame < E : m_iFrame > S) m_iFrame += iDelta;
      break;
    case TYPE_PINGPONG: {
      // A frame outside Start..End (the range changed meanwhile) starts again at Start.
      const int iStep = bForward ? m_cDirection : -m_cDirection;
      if (m_iFrame < S || m_iFrame > E) m_iFrame = S;
      m_iFrame += iStep;
      if (m_iFrame < S || m_iFrame > E) {
        m_iFrame -= 2 * iStep;
        m_cDirection = static_cast<signed char>(-m_cDirection);
      }
      break;
    }
    case TYPE_RANDOM:
      m_iFrame = RandomFrame(S, E);
      break;
    default:
      break;
  }
}
