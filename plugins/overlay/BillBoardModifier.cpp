#include "plugins/overlay/BillBoardModifier.h"

#include "engine/core/Material.h"
#include "engine/core/RenderTarget.h"
#include "engine/core/Texture.h"
#include "framework/common/MVMethodPtr.h"
#include "plugins/base/EffectModifier.h"

using Morvek::Common::CMVMethodPtr;
using Morvek::Data::CMVString;
using Morvek::DemoSys::CMVGizmo;
using Morvek::DemoSys::CMVParam;
using Morvek::DemoSys::IModifierData;

namespace {

const char kImageFilter[] =
    "JPG Files (*.jpg)|*.jpg|Bitmap Files (*.bmp)|*.bmp|TGA Files (*.tga)|*.tga|PNG Files (*.png)|*.png|All Files (*.*)|*.*";

typedef CMVMethodPtr<CBillBoardModifier> Callback;
typedef Morvek::DemoSys::CMVStaticText Static;

}  // namespace

CBillBoardModifier::CBillBoardModifier(Morvek::DemoSys::IEntityFactory* pFactory)
    : AbstractRenderableModifier<CBillBoardModifier>(pFactory),
      m_pInputRenderable(nullptr),
      m_pInputData(nullptr),
      m_CHandleInput(true),
      m_CAngle(0.0f),
      m_CAlpha(1.0f),
      m_CAlphaBlending(true),
      m_CColor(1.0f, 1.0f, 1.0f, 1.0f) {
  m_CInputs.push_back(nullptr);
  m_CInputTypes.push_back(new Morvek::DemoSys::CMVModifierDataType<vantor::IAbstractRenderableModifier>());

  FillLongBlendEnums(&m_CSourceBlend, &m_CDestBlend, &m_CBlendOp);
  FillAddressEnums(&m_CAddressU, &m_CAddressV);

  // Every name and range is a literal, which the values keep without copies. Each list is
  // given its length at once: grown one parameter at a time, every overlay made
  // would cost a dozen more allocations.
  m_CParamBlock.m_CParams.reserve(m_CParamBlock.m_CParams.size() + 6);
  CMVGizmo* pGeneral = new CMVGizmo(Static("General"));
  pGeneral->m_CParams.reserve(2);
  m_CParamBlock.Append(pGeneral);
  pGeneral->Append(new CMVParam(&m_CFileName, Static("Filename"), new Callback(this, &CBillBoardModifier::OnFileChanged), Static(kImageFilter)));
  pGeneral->Append(
      new CMVParam(&m_CAlphaMapName, Static("Alphamap(Filename)"), new Callback(this, &CBillBoardModifier::OnFileChanged), Static(kImageFilter)));

  CMVGizmo* pGeometry = new CMVGizmo(Static("Geometry"));
  pGeometry->m_CParams.reserve(9);
  m_CParamBlock.Append(pGeometry);
  struct GeometryRow {
    Morvek::Data::IObject* pValue;
    const char* pszName;
    const char* pszRange;
  };
  const GeometryRow kGeometry[] = {
      {&m_Overlay.m_XPos, "X-Pos", "[-5.0,5.0]"},
      {&m_Overlay.m_YPos, "Y-Pos", "[-5.0,5.0]"},
      {&m_Overlay.m_XScale, "X-Scale", "[0.0,10.0]"},
      {&m_Overlay.m_YScale, "Y-Scale", "[0.0,10.0]"},
      {&m_Overlay.m_XScaleCenter, "X-Scale Center", "[-2.0,2.0]"},
      {&m_Overlay.m_YScaleCenter, "Y-Scale Center", "[-2.0,2.0]"},
      {&m_Overlay.m_RotX, "Rot-X", "[-2.0,2.0]"},
      {&m_Overlay.m_RotY, "Rot-Y", "[-2.0,2.0]"},
  };
  for (const GeometryRow& r : kGeometry)
    pGeometry->Append(new CMVParam(r.pValue, Static(r.pszName), Static(r.pszRange)));
  pGeometry->Append(new CMVParam(&m_CAngle, Static("Angle"), new Callback(this, &CBillBoardModifier::OnAngleChanged)));

  CMVGizmo* pColours = new CMVGizmo(Static("Colors & Alpha Blending"));
  pColours->m_CParams.reserve(6);
  m_CParamBlock.Append(pColours);
  pColours->Append(
      new CMVParam(&m_CAlphaBlending, Static("Enable Alphablending"), new Callback(this, &CBillBoardModifier::OnAlphaBlendingChanged)));
  pColours->Append(new CMVParam(&m_CColor, Static("Color"), new Callback(this, &CBillBoardModifier::OnColorChanged)));
  pColours->Append(new CMVParam(&m_CAlpha, Static("Alpha"), new Callback(this, &CBillBoardModifier::OnAlphaChanged), Static("[0.0,1.0]")));
  pColours->Append(new CMVParam(&m_CSourceBlend, Static("Source blend mode"), new Callback(this, &CBillBoardModifier::OnBlendChanged)));
  pColours->Append(new CMVParam(&m_CDestBlend, Static("Dest blend mode"), new Callback(this, &CBillBoardModifier::OnBlendChanged)));
  pColours->Append(new CMVParam(&m_CBlendOp, Static("Blend operation"), new Callback(this, &CBillBoardModifier::OnBlendChanged)));

  CMVGizmo* pUV = new CMVGizmo(Static("UV Coordinates"));
  pUV->m_CParams.reserve(6);
  m_CParamBlock.Append(pUV);
  pUV->Append(new CMVParam(&m_Overlay.m_U, Static("U"), Static("[-32,32]")));
  pUV->Append(new CMVParam(&m_Overlay.m_V, Static("V"), Static("[-32,32]")));
  pUV->Append(new CMVParam(&m_Overlay.m_UVWidth, Static("UV Width"), Static("[0,32]")));
  pUV->Append(new CMVParam(&m_Overlay.m_UVHeight, Static("UV Height"), Static("[0,32]")));
  pUV->Append(new CMVParam(&m_CAddressU, Static("U Address Mode"), new Callback(this, &CBillBoardModifier::OnAddressModeChanged)));
  pUV->Append(new CMVParam(&m_CAddressV, Static("V Address Mode"), new Callback(this, &CBillBoardModifier::OnAddressModeChanged)));

  CMVGizmo* pAdvanced = new CMVGizmo(Static("Advanced"));
  pAdvanced->m_CParams.reserve(2);
  m_CParamBlock.Append(pAdvanced);
  pAdvanced->Append(new CMVParam(&m_Overlay.m_RotCenterIsScaleCenter, Static("Rotcenter is Scalecenter")));
  pAdvanced->Append(
      new CMVParam(&m_Overlay.m_Zoom, Static("Zoom"), Static("[-10.0,10.0]")));

  CMVGizmo* pInput = new CMVGizmo(Static("Input"));
  m_CParamBlock.Append(pInput);
  pInput->Append(new CMVParam(&m_CHandleInput, Static("Handle Input"), new Callback(this, &CBillBoardModifier::OnHandleInputChanged)));

  m_COutputs.push_back(static_cast<IModifierData*>(this));
  m_pRenderable = static_cast<vantor::Renderable*>(&m_Overlay);
  OnBlendChanged();
  m_Overlay.m_Color.a = m_CAlpha.GetValue();
  m_Overlay.m_bAlphaBlend = m_CAlphaBlending.GetValue();
  if (vantor::Material* pMaterial = m_Overlay.GetMaterial()) pMaterial->m_bAlphaBlending = m_CAlphaBlending.GetValue();
}

CBillBoardModifier::~CBillBoardModifier() {
  // The input draws by itself again, or it would vanish from the frame.
  if (m_pInputData) m_pInputData->ReleaseAsInput();
  m_pInputData = nullptr;
  m_pInputRenderable = nullptr;
}

const CMVString* CBillBoardModifier::GetTypeName() {
  static const CMVString s_CTypeName("Overlay");
  return &s_CTypeName;
}

void CBillBoardModifier::SetInput(unsigned int uIndex, IModifierData* pData) {
  if (pData) {
    // A new input over the one shown lets the old one draw by itself again.
    IModifierData* pOld = uIndex < m_CInputs.Size() ? m_CInputs[uIndex] : nullptr;
    if (pOld && pOld != pData && pOld == static_cast<IModifierData*>(m_pInputData)) {
      m_pInputData->ReleaseAsInput();
      m_pInputData = nullptr;
      m_pInputRenderable = nullptr;
    }
    CMVModifier<CBillBoardModifier>::SetInput(uIndex, pData);
    // The slot accepts renderable modifiers only (the complex checks the tag).
    vantor::IAbstractRenderableModifier* pModifier = static_cast<vantor::IAbstractRenderableModifier*>(pData);
    if (!pModifier->m_pRenderable) return;
    m_pInputData = pModifier;
    m_pInputRenderable = pModifier->m_pRenderable;
    pModifier->TakeAsInput();
    ShowInputTexture();
  } else {
    CMVModifier<CBillBoardModifier>::SetInput(uIndex, nullptr);
    if (m_pInputData) m_pInputData->ReleaseAsInput();
    m_Overlay.SetInput(nullptr);
    m_pInputRenderable = nullptr;
    m_pInputData = nullptr;
  }
}

void CBillBoardModifier::ShowInputTexture() {
  vantor::RenderTarget* pTarget = m_pInputRenderable ? m_pInputRenderable->m_pRenderTarget : nullptr;
  vantor::ITexture* pTexture = pTarget ? pTarget->GetTexture() : nullptr;
  if (!pTexture) return;
  vantor::ShaderStage* pStage = m_Overlay.GetMaterial() ? m_Overlay.GetMaterial()->GetStage(1) : nullptr;
  if (pStage && pStage->m_iLayerCount > 0 && pStage->m_pTextures[0] == pTexture) return;
  m_Overlay.SetTexture(pTexture);
}

bool CBillBoardModifier::Update(const int* piTimeMs) {
  // Taken as another overlay's or an animation's input: that consumer shows the picture, so
  // the frame loop's own run of this overlay must not put it on the screen as well.
  if (!m_bDrawsItself) return true;
  const float fTime = static_cast<float>(*piTimeMs / 1000.0);
  if (m_pInputRenderable) {
    if (!m_CHandleInput.GetValue()) return true;
    m_pInputRenderable->m_pInterval = GetInterval();
    m_pInputRenderable->Render(fTime);
    ShowInputTexture();
  }
  m_Overlay.m_pInterval = GetInterval();
  m_Overlay.Render(fTime);
  return true;
}

void CBillBoardModifier::OnFileChanged() {
  // Nothing to load for an empty name (an alpha map alone merges with the colour).
  if (!m_CFileName.IsEmpty()) {
    vantor::TextureManager::GetInstance()->Create(m_CFileName);
    m_Overlay.SetTexture(static_cast<const CMVString&>(m_CFileName));
  }
  if (!m_CAlphaMapName.IsEmpty()) m_Overlay.SetAlphaMap(m_CAlphaMapName);
}

void CBillBoardModifier::OnAngleChanged() {
  // Degrees to radians with pi as the float 3.1415927, in this order.
  m_Overlay.m_Angle.SetValue(m_CAngle.GetValue() / 360.0f * 2.0f * 3.1415927f);
}

void CBillBoardModifier::OnAlphaBlendingChanged() {
  m_Overlay.m_Color.a = m_CAlpha.GetValue();
  m_Overlay.m_bAlphaBlend = m_CAlphaBlending.GetValue();
  if (vantor::Material* pMaterial = m_Overlay.GetMaterial()) pMaterial->m_bAlphaBlending = m_CAlphaBlending.GetValue();
}

void CBillBoardModifier::OnColorChanged() { m_Overlay.SetColor(m_CColor); }

void CBillBoardModifier::OnAlphaChanged() {
  m_CColor.a = m_CAlpha.GetValue();
  m_Overlay.m_bAlphaBlend = m_CAlphaBlending.GetValue();
  if (vantor::Material* pMaterial = m_Overlay.GetMaterial()) pMaterial->m_bAlphaBlending = m_CAlphaBlending.GetValue();
  m_Overlay.SetColor(m_CColor);
}

void CBillBoardModifier::OnBlendChanged() {
  if (vantor::Material* pMaterial = m_Overlay.GetMaterial())
    pMaterial->SetBlendMode(static_cast<DWORD>(m_CBlendOp.GetValue()), static_cast<DWORD>(m_CSourceBlend.GetValue()),
                            static_cast<DWORD>(m_CDestBlend.GetValue()));
}

void CBillBoardModifier::OnAddressModeChanged() {
  m_Overlay.m_iAddressU = m_CAddressU.GetValue();
  m_Overlay.m_iAddressV = m_CAddressV.GetValue();
}

void CBillBoardModifier::OnHandleInputChanged() {
  if (!m_pInputRenderable || !m_pInputData) return;
  m_pInputRenderable->SetIsInput(m_CHandleInput.GetValue());
  m_pInputData->m_bDrawsItself = !m_CHandleInput.GetValue();
}
