/*
 * Holds the table of built-in entity types and turns it into the two factory lists that the base
 * class keeps, one for controllers and one for modifiers. The player may first fill in the one row
 * that has no maker; the first GetInstance then runs the constructor over the table and closes it
 * to further change. Name lookups walk the same table again, count just the rows that got a
 * factory and use that count as an index into the matching list. The table therefore has to stay
 * as it was when the lists were built.
 */
#include "plugins/PluginFactory.h"

#include "demosys/MVEntitityFactory.h"
#include "plugins/base/RenderTextureModifier.h"
#include "plugins/controllers/CatmullRomController.h"
#include "plugins/controllers/HoldValueController.h"
#include "plugins/controllers/LinearInterpolatorController.h"
#include "plugins/controllers/MixerController.h"
#include "plugins/controllers/NoiseControllers.h"
#include "plugins/controllers/SineController.h"
#include "plugins/controllers/SynchController.h"
#include "plugins/effects/BlurModifier.h"
#include "plugins/effects/FeedbackModifier.h"
#include "plugins/effects/PlasmaModifier.h"
#include "plugins/material/MaterialModifier.h"
#include "plugins/material/TextureModifier.h"
#include "plugins/meshes/MeshInstanceModifier.h"
#include "plugins/meshes/MeshWobblerModifier.h"
#include "plugins/misc/EntitySelectorModifier.h"
#include "plugins/misc/OGGPlayerModifier.h"
#include "plugins/overlay/AnimModifier.h"
#include "plugins/overlay/BillBoardModifier.h"
#include "plugins/particles/ForceModifier.h"
#include "plugins/particles/PSysBasicModifier.h"
#include "plugins/particles/PSysRainModifier.h"
#include "plugins/particles/PSysSmokeModifier.h"
#include "plugins/particles/ParticleSystemManagerModifier.h"
#include "plugins/postfx/EffectPostProcessingModifier.h"
#include "plugins/postfx/FXMatHostingModifier.h"
#include "plugins/postfx/GlareModifier.h"
#include "plugins/postfx/HWBlur20Modifier.h"
#include "plugins/postfx/HWBlurModifier.h"
#include "plugins/postfx/MixerModifier.h"
#include "plugins/ribbon/RibbonModifier.h"
#include "plugins/scene/CameraModifier.h"
#include "plugins/scene/LightModifier.h"
#include "plugins/scene/MaterialManagerModifier.h"
#include "plugins/scene/SceneModifier.h"

namespace {

typedef CPluginFactory::_sTypeRow Row;

// The built-in types in registration order, each with the maker of its factory:
// &MVMakeFactory<CMVEntitityFactory<T>> where the type's factory is the template,
// &MVMakeFactory<CXxxFactory> (a CBuiltInEntityFactory<T>) otherwise.
// Not const: the player supplies the "$GLOBAL" row's maker (SetGlobalModifierMaker).
Row kTypeTable[] = {
    {false, 0, "OGG Tune", &MVMakeFactory<COGGPlayerModifierFactory>},
    {false, 1, "$GLOBAL", nullptr},
    {false, 2, "Entity Selector", &MVMakeFactory<CEntitySelectorModifierFactory>},
    {true, 0, "Hold Controller", &MVMakeFactory<Morvek::DemoSys::CMVEntitityFactory<CHoldValueController>>},
    {true, 1, "Lin Interpol", &MVMakeFactory<Morvek::DemoSys::CMVEntitityFactory<CLinearInterpolatorController>>},
    {true, 2, "Catmull-Rom", &MVMakeFactory<CCatmullRomFactory>},
    {true, 3, "Perlin Noise", &MVMakeFactory<Morvek::DemoSys::CMVEntitityFactory<CPerlinNoiseController>>},
    {true, 4, "Incoherent Noise", &MVMakeFactory<Morvek::DemoSys::CMVEntitityFactory<CNoiseController>>},
    {true, 5, "Sine", &MVMakeFactory<Morvek::DemoSys::CMVEntitityFactory<CSineController>>},
    {true, 6, "Mixer (int)", &MVMakeFactory<Morvek::DemoSys::CMVEntitityFactory<CMixerController<MVControllers::IntValue>>>},
    {true, 7, "Mixer (float)", &MVMakeFactory<Morvek::DemoSys::CMVEntitityFactory<CMixerController<MVControllers::FloatValue>>>},
    {true, 8, "Syncher", &MVMakeFactory<Morvek::DemoSys::CMVEntitityFactory<CSynchController>>},
    {false, 3, "Overlay", &MVMakeFactory<CBillBoardModifierFactory>},
    {false, 4, "Scene", &MVMakeFactory<CSceneModifierFactory>},
    {false, 5, "Scene Part\\Camera", &MVMakeFactory<CCameraModifierFactory>},
    {false, 6, "Scene Part\\Light", &MVMakeFactory<CLightModifierFactory>},
    {false, 7, "Effects\\Mesh-Wobbel", &MVMakeFactory<CMeshWobblerModifierFactory>},
    {false, 8, "Scene Part\\Mesh Instance", &MVMakeFactory<CMeshInstanceModifierFactory>},
    {false, 9, "Scene Part\\Material", &MVMakeFactory<Morvek::DemoSys::CMVEntitityFactory<CMaterialModifier>>},
    {false, 10, "Effects\\Directional Blur", &MVMakeFactory<CBlurModifierFactory>},
    {false, 11, "Effects\\Feedback", &MVMakeFactory<CFeedbackModifierFactory>},
    {false, 12, "PSys\\Particle System Manager", &MVMakeFactory<CParticleSystemManagerModifierFactory>},
    {false, 13, "PSys\\Particle System (Basic)", &MVMakeFactory<CPSysBasicModifierFactory>},
    {false, 14, "PSys\\Force", &MVMakeFactory<CForceModifierFactory>},
    {false, 15, "Effects\\Plasma", &MVMakeFactory<Morvek::DemoSys::CMVEntitityFactory<CPlasmaModifier>>},
    {false, 16, "Animation", &MVMakeFactory<CAnimModifierFactory>},
    {false, 17, "PSys\\Particle System (Rain)", &MVMakeFactory<CPSysRainModifierFactory>},
    {false, 18, "PSys\\Particle System (Splash)", &MVMakeFactory<CPSysSplashModifierFactory>},
    {false, 19, "PSys\\Particle System (Sparks)", &MVMakeFactory<CPSysSparksModifierFactory>},
    {false, 20, "PSys\\Particle System (Smoke)", &MVMakeFactory<CPSysSmokeModifierFactory>},
    {false, 21, "RenderTexture", &MVMakeFactory<Morvek::DemoSys::CMVEntitityFactory<CRenderTextureModifier>>},
    {false, 22, "Texture", &MVMakeFactory<CTextureModifierFactory>},
    {false, 23, "Scene Part\\FX Material", &MVMakeFactory<Morvek::DemoSys::CMVEntitityFactory<CFXMaterialModifier>>},
    {false, 24, "Misc\\Material Manager", &MVMakeFactory<Morvek::DemoSys::CMVEntitityFactory<CMaterialManagerModifier>>},
    {false, 25, "Effects\\Convolution Blur", &MVMakeFactory<Morvek::DemoSys::CMVEntitityFactory<CHWBlurModifier>>},
    {false, 26, "Effects\\Post Processing", &MVMakeFactory<Morvek::DemoSys::CMVEntitityFactory<CEffectPostProcessingModifier>>},
    {false, 27, "Effects\\Glare", &MVMakeFactory<Morvek::DemoSys::CMVEntitityFactory<CGlareModifier>>},
    {false, 28, "Effects\\Ribbon", &MVMakeFactory<Morvek::DemoSys::CMVEntitityFactory<CRibbonModifier>>},
    {false, 29, "Effects\\Mixer", &MVMakeFactory<Morvek::DemoSys::CMVEntitityFactory<MixerModifier>>},
    {false, 30, "Effects\\Convolution Blur (ps 2.0)", &MVMakeFactory<Morvek::DemoSys::CMVEntitityFactory<CHWBlur20Modifier>>},
};

// Covers rows without a maker too: 40 rows, 9 for controllers and 31 for modifiers.
const unsigned int kTypeCount = sizeof(kTypeTable) / sizeof(kTypeTable[0]);
// Array index of the "$GLOBAL" row in kTypeTable. It has to follow the row if others are inserted
// ahead of it, or SetGlobalModifierMaker would replace another type's maker.
const unsigned int kGlobalRow = 1;

// Set once the lists exist; from then on the positions counted from the table have to match them.
bool s_bBuilt = false;

}  // namespace

CPluginFactory& CPluginFactory::GetInstance() {
  static CPluginFactory s_CInstance;
  // Reached after the constructor has finished. If that throws, the flag stays false and the next
  // call tries the construction again, with a maker still accepted in between.
  s_bBuilt = true;
  return s_CInstance;
}

bool CPluginFactory::SetGlobalModifierMaker(MakeFactory pfnMake) {
  // The lists are filled once; a row given its maker later would shift the positions.
  if (s_bBuilt) return false;
  // Before the build a second call replaces the first maker, and null empties the row again.
  kTypeTable[kGlobalRow].pfnMake = pfnMake;
  return true;
}

const CPluginFactory::_sTypeRow* CPluginFactory::GetTypeTable(unsigned int* puCount) {
  if (puCount) *puCount = kTypeCount;
  return kTypeTable;
}

// Rows without a maker are counted too, so the result can exceed the number of registered
// factories: the modifier count is 31 even when "$GLOBAL" has no maker and the list holds 30.
unsigned int CPluginFactory::GetTypeCount(bool bController) {
  unsigned int uCount = 0;
  for (const _sTypeRow& CRow : kTypeTable)
    if (CRow.bController == bController) ++uCount;
  return uCount;
}

CPluginFactory::CPluginFactory() : CPluginFactory(kTypeTable, kTypeCount) {}

CPluginFactory::CPluginFactory(const _sTypeRow* pRows, unsigned int uCount) {
  for (unsigned int i = 0; i < uCount; ++i) {
    // A skipped row leaves no gap: the rows after it move up one position in their list. Without a
    // "$GLOBAL" maker, "Entity Selector" becomes modifier 1 instead of 2.
    if (!pRows[i].pfnMake) continue;
    Morvek::DemoSys::IEntityFactory* pFactory = pRows[i].pfnMake();
    // Each list grows on its own, so the nine controller rows between "Entity Selector" and
    // "Overlay" do not move the modifiers: with all makers set, "Overlay" is modifier 3.
    if (pRows[i].bController)
      AddControllerFactory(pFactory);
    else
      AddModifierFactory(pFactory);
  }
}

CPluginFactory::~CPluginFactory() {}

// Replays the constructor's registration without touching the lists. The test that skips a row has
// to match the constructor's, or the positions would drift from the lists; uIndex is not used,
// because it also counts rows that have no factory.
int CPluginFactory::FindListPosition(const _sTypeRow* pRows, unsigned int uCount,
                                     const Morvek::Data::CMVString& CTypeName, bool bController) {
  int iPosition = 0;
  for (unsigned int i = 0; i < uCount; ++i) {
    if (pRows[i].bController != bController || !pRows[i].pfnMake) continue;
    // Compared before counting, so the result is zero-based: the search for "Lin Interpol" passes
    // "Hold Controller", which raises the count to 1, and returns 1.
    if (CTypeName == pRows[i].pszTypeName) return iPosition;
    ++iPosition;
  }
  return -1;
}

// The position is worked out on kTypeTable, so it fits an object whose lists were built from that
// table. The -1 has to be caught before the cast, which would turn it into the largest unsigned
// index.
Morvek::DemoSys::IEntityFactory* CPluginFactory::FindFactory(const Morvek::Data::CMVString& CTypeName,
                                                             bool bController) {
  int iPosition = FindListPosition(kTypeTable, kTypeCount, CTypeName, bController);
  if (iPosition < 0) return nullptr;
  return bController ? GetControllerFactory(static_cast<unsigned int>(iPosition))
                     : GetModifierFactory(static_cast<unsigned int>(iPosition));
}
