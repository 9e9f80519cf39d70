/*
 * Runs one screen effect on the picture of a render texture. Connecting a target marks its
 * producer as skipped, so that Update runs it just before the effect reads the picture; that
 * producer in turn runs its own input the same way. Switching "Enabled" off hands the drawing back
 * down this chain and makes the modifier skip itself. The second half builds the lists of blend
 * and addressing names once and copies them into the enumerations of other modifiers.
 */
#include "plugins/base/EffectModifier.h"

#include "engine/core/RenderTarget.h"
#include "engine/effects/Effect.h"
#include "framework/Data/MVEnum.h"
#include "framework/common/MVException.h"
#include "framework/common/MVMethodPtr.h"
#include "plugins/base/RenderTextureModifier.h"

using Morvek::Common::CMVMethodPtr;
using Morvek::Data::Exceptions::CMVException;
using Morvek::DemoSys::CMVGizmo;
using Morvek::DemoSys::CMVParam;
using Morvek::DemoSys::IEntity;
using Morvek::DemoSys::IModifierData;

EffectModifier::EffectModifier(Morvek::DemoSys::IEntityFactory* pFactory)
    : AbstractRenderableModifier<EffectModifier>(pFactory), m_pInputTarget(nullptr), m_pEffect(nullptr), m_CEnabled(true), m_pInputProducer(nullptr) {
  m_CInputs.push_back(nullptr);
  m_CInputTypes.push_back(new Morvek::DemoSys::CMVModifierDataType<vantor::RenderTarget>());
  CMVGizmo* pGroup = new CMVGizmo("Basic Effect Parameters");
  m_CParamBlock.Append(pGroup);
  pGroup->Append(new CMVParam(&m_CEnabled, "Enabled", new CMVMethodPtr<EffectModifier>(this, &EffectModifier::UpdateEnabled)));
}

EffectModifier::~EffectModifier() {
  // A render texture still connected would stay skipped with
  // nobody to execute it, so its complex takes it back.
  if (m_CInputs.Size() > 0 && m_CInputs[0] && m_pInputProducer) m_pInputProducer->SetSkip(false);
  m_pInputTarget = nullptr;
  m_pEffect = nullptr;
}

bool EffectModifier::Update(const int* piTimeMs) {
  // The timeline time, not the time since the entry's start.
  const float fTime = static_cast<float>(*piTimeMs / 1000.0);
  IModifierData* pData = m_CInputs.Size() > 0 ? m_CInputs[0] : nullptr;
  IEntity* pProducer = pData ? pData->GetProducer() : nullptr;
  // A producer that is not skipped is run by its own complex, and executing it here too would draw
  // its picture twice in the frame.
  if (pProducer && pProducer->IsSkipped()) {
    // The interval has to be set before Execute, because the render texture passes its own
    // interval on to its input there.
    pProducer->SetInterval(GetInterval());
    pProducer->Execute(piTimeMs);
  }
  if (m_pEffect) {
    m_pEffect->Update(fTime);
    m_pEffect->Render(fTime);
  }
  return true;
}

void EffectModifier::SetInput(unsigned int uIndex, IModifierData* pData) {
  // Read before the base call, which puts the new input into the slot; the old producer could not
  // be reached through it afterwards.
  IModifierData* pOld = uIndex < m_CInputs.Size() ? m_CInputs[uIndex] : nullptr;
  CMVModifier<EffectModifier>::SetInput(uIndex, pData);
  m_pInputProducer = pData ? pData->GetProducer() : nullptr;
  // Without an effect the target is stored but its producer is not marked as skipped, so a derived
  // class has to set m_pEffect before inputs are connected.
  if (!m_pEffect) return;
  if (pData) {
    // The slot accepts render targets only (the complex checks the tag).
    m_pInputTarget = static_cast<vantor::RenderTarget*>(pData);
    m_pEffect->SetInput(m_pInputTarget);
    if (IEntity* pProducer = pData->GetProducer()) pProducer->SetSkip(true);
    // A new render texture comes with its own enabled state, so the switch is applied to it at
    // once. This step can throw, with the effect's input and the skip flag already changed.
    UpdateEnabled();
  } else {
    if (pOld) {
      if (IEntity* pProducer = pOld->GetProducer()) pProducer->SetSkip(false);
    }
    m_pInputTarget = nullptr;
    m_pEffect->SetInput(nullptr);
  }
}

// Switches the render texture first and this modifier second. When off, the render texture itself
// stays skipped, while its input is released to draw for itself. Without an input only this
// modifier's skip flag follows the switch.
void EffectModifier::UpdateEnabled() {
  IModifierData* pData = m_CInputs.Size() > 0 ? m_CInputs[0] : nullptr;
  if (pData) {
    CRenderTextureModifier* pRenderTexture = dynamic_cast<CRenderTextureModifier*>(pData->GetProducer());
    // A target without a producer ends here too, since dynamic_cast of null gives null; the skip
    // flag below is then left as it was.
    if (!pRenderTexture)
      throw CMVException("UpdateEnabled could not access the input expected of type RenderTextureModifier.");
    pRenderTexture->SetEnabled(m_CEnabled.GetValue());
  }
  SetSkip(!m_CEnabled.GetValue());
}

namespace {

// Each list is made once and the enumerations share its names (an enumeration copies them
// only when changed): the lists go to every blending modifier made.
struct _sBlendLists {
  Morvek::Data::CMVEnum m_CSource, m_CDestination, m_COperation;
};

// The list's names and value into an enumeration that has none (a modifier's new one).
void TakeList(Morvek::Data::CMVEnum* pTarget, const Morvek::Data::CMVEnum& CList) {
  *pTarget = CList;
}

const _sBlendLists& ShortBlendLists() {
  static const _sBlendLists s_CLists = [] {
    static const char* const kFactors[] = {
        "Zero",          "One",         "Src Color",     "Inv Src Color",  "Src Alpha",
        "Inv Src Alpha", "Dst Alpha",   "Inv Dst Alpha", "Dst Color",      "Inv Dst Color",
        "Src Alpha Sat", "Both Src Alpha", "Both Inv Src Alpha", "Blend Factor", "Inv Blend Factor",
    };
    // Checks the number of names, not their order. The key is the array index plus one, so "Src
    // Alpha" at index 4 gets 5, the value of D3DBLEND_SRCALPHA; a swapped name would stand for the
    // wrong factor.
    static_assert(sizeof(kFactors) / sizeof(kFactors[0]) == 15, "D3DBLEND_ZERO .. D3DBLEND_INVBLENDFACTOR");
    _sBlendLists C;
    for (int i = 0; i < 15; ++i) C.m_CSource.AddName(i + 1, kFactors[i]);
    // Copied as soon as the names are in; source and destination then get different values.
    C.m_CDestination = C.m_CSource;
    C.m_CSource.SetValue(D3DBLEND_SRCALPHA);
    C.m_CDestination.SetValue(D3DBLEND_INVSRCALPHA);
    // Added out of key order, as the list has always been built; "Substract" as it is spelled.
    C.m_COperation.AddName(D3DBLENDOP_ADD, "Add");
    C.m_COperation.AddName(D3DBLENDOP_SUBTRACT, "Subtract");
    C.m_COperation.AddName(D3DBLENDOP_MIN, "Minimum");
    C.m_COperation.AddName(D3DBLENDOP_MAX, "Maximum");
    C.m_COperation.AddName(D3DBLENDOP_REVSUBTRACT, "Reverse Substract");
    return C;
  }();
  return s_CLists;
}

const _sBlendLists& LongBlendLists() {
  static const _sBlendLists s_CLists = [] {
    static const char* const kFactors[] = {
        "Zero",
        "One",
        "Source Color",
        "Inverse Source Color",
        "Source Alpha",
        "Inverse Source Alpha",
        "Destination Alpha",
        "Inverse Destination Alpha",
        "Destination Color",
        "Inverse Destination Color",
        "Source alpha saturated",
        "Both Source Alpha",
        "Both Inverse Source Alpha",
        "Blend Factor",
        "Inverse Blend Factor",
    };
    static_assert(sizeof(kFactors) / sizeof(kFactors[0]) == 15, "D3DBLEND_ZERO .. D3DBLEND_INVBLENDFACTOR");
    static const char* const kOperations[] = {"Add", "Sub", "Reverse Sub", "Minimum", "Maximum"};
    static_assert(sizeof(kOperations) / sizeof(kOperations[0]) == 5, "D3DBLENDOP_ADD .. D3DBLENDOP_MAX");
    _sBlendLists C;
    for (int i = 0; i < 15; ++i) C.m_CSource.AddName(i + 1, kFactors[i]);
    C.m_CDestination = C.m_CSource;
    C.m_CSource.SetValue(D3DBLEND_SRCALPHA);
    C.m_CDestination.SetValue(D3DBLEND_INVSRCALPHA);
    // Unlike in the short list, the names stand in key order, so index plus one gives the key:
    // "Reverse Sub" at index 2 gets 3, which is D3DBLENDOP_REVSUBTRACT.
    for (int i = 0; i < 5; ++i) C.m_COperation.AddName(i + 1, kOperations[i]);
    return C;
  }();
  return s_CLists;
}

}  // namespace

void FillBlendEnums(Morvek::Data::CMVEnum* pSource, Morvek::Data::CMVEnum* pDestination,
                    Morvek::Data::CMVEnum* pOperation) {
  const _sBlendLists& C = ShortBlendLists();
  TakeList(pSource, C.m_CSource);
  TakeList(pDestination, C.m_CDestination);
  TakeList(pOperation, C.m_COperation);
}

void FillLongBlendEnums(Morvek::Data::CMVEnum* pSource, Morvek::Data::CMVEnum* pDestination,
                        Morvek::Data::CMVEnum* pOperation) {
  const _sBlendLists& C = LongBlendLists();
  TakeList(pSource, C.m_CSource);
  TakeList(pDestination, C.m_CDestination);
  TakeList(pOperation, C.m_COperation);
}

void FillAddressEnums(Morvek::Data::CMVEnum* pU, Morvek::Data::CMVEnum* pV) {
  static const Morvek::Data::CMVEnum s_CModes = [] {
    static const char* const kModes[] = {"Wrap", "Mirror", "Clamp", "Border", "Mirror Once"};
    static_assert(sizeof(kModes) / sizeof(kModes[0]) == 5, "D3DTADDRESS_WRAP .. D3DTADDRESS_MIRRORONCE");
    Morvek::Data::CMVEnum C;
    // The keys have to equal the D3DTEXTUREADDRESS values: "Clamp" at index 2 gets 3, which is
    // D3DTADDRESS_CLAMP.
    for (int i = 0; i < 5; ++i) C.AddName(i + 1, kModes[i]);
    return C;
  }();
  TakeList(pU, s_CModes);
  TakeList(pV, s_CModes);
}
