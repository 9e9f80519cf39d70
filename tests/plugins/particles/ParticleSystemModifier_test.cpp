// The particle-system modifier base over the five particle types: groups, defaults and ranges
// as the editor sees them, what each group's callback writes into the system, textures from
// the pack, the particle-count limits, and managers letting go of a deleted system.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "demosys/MVComplex.h"
#include "demosys/MVParam.h"
#include "engine/core/Material.h"
#include "framework/common/MVException.h"
#include "plugins/particles/ParticleSystemManagerModifier.h"
#include "tests/plugins/particles/ParticleModifierTestSupport.h"

namespace {

using Morvek::DemoSys::CMVGizmo;
using Morvek::DemoSys::CMVParam;
using Morvek::DemoSys::IEntity;
using namespace particlemodtest;

const char* const kBaseGroups[] = {"Attatchable Parameters", "Textures",
                                   "Basic Parameters (do not work with every psys!!!)", "Spawn Position",
                                   "Colors & Alpha Blending"};

std::vector<std::string> Groups(IEntity* pEntity) {
  std::vector<std::string> CNames;
  for (CMVParam* pParam : pEntity->GetAnimatable()->GetParamBlock()->m_CParams)
    if (dynamic_cast<CMVGizmo*>(pParam)) CNames.push_back(pParam->m_pValue->GetName());
  return CNames;
}

class ParticleSystemModifierTest : public ParticleModifierFixture {};

// Per type: its own groups after the common ones, and the defaults it changes, as getparam
// reads them and as the constructor applied them to the system.
TEST_F(ParticleSystemModifierTest, TypesShowTheirGroupsAndDefaults) {
  struct _sValue {
    const char* pszName;
    const char* pszText;
  };
  struct _sType {
    const char* pszType;
    std::vector<std::string> COwnGroups;
    std::vector<_sValue> CValues;
    unsigned int uPool;
    float fRate, fLifeMin, fLifeMax;
  };
  const std::vector<_sValue> kCommon = {
      {"Filename", ""},          {"Alphamap(Filename)", ""},  {"Color min", "4294967295"},
      {"Color at death", "0"},   {"Start fading at x% of Lifetime", "0."}, {"Particles size", "6."},
      {"Mass min", "1."},        {"Z Test enable?", "false"}, {"Alpha", "1."},
      {"Source blend mode", "Source Alpha"}, {"Dest blend mode", "Inverse Source Alpha"},
      {"Blend operation", "Add"},
  };
  const _sType kTypes[] = {
      {"PSys\\Particle System (Basic)", {"More", "Spawn Direction"},
       {{"Emission rate", "30."}, {"Number Of Particles", "1000"}, {"Pos Rand x", "0.300000011921"}, {"Gravity", "0.10000000149"},
        {"Spawn Dir y", "1."}, {"Rand y", "0.5"}, {"Rand x", "0.20000000298"}},
       1000, 30.0f, 10.0f, 10.0f},
      {"PSys\\Particle System (Sparks)", {"Sparks"},
       {{"Life span min", "0.300000011921"}, {"Life span max", "1.29999995232"}, {"Emission rate", "30."},
        {"Position x", "-5."}, {"Position y", "-1."}, {"Pos Rand x", "5."}, {"Pos Rand y", "1."},
        {"Number of Particles per spark", "10"}},
       1000, 30.0f, 0.3f, 1.3f},
      {"PSys\\Particle System (Rain)", {"Rain Parameters", "Splash"},
       {{"Emission rate", "8."}, {"Height of ground plane", "-1."}, {"Enable Splash", "false"},
        {"Starting splash size", "0.5"}},
       1000, 8.0f, 10.0f, 10.0f},
      {"PSys\\Particle System (Splash)", {"Splash"},
       {{"Emission rate", "124."}, {"Number Of Particles", "360"}, {"Life span max", "0.5"}, {"Emission Radius", "10."},
        {"Enable fading/scaling out", "true"}},
       360, 124.0f, 0.3f, 0.5f},
      {"PSys\\Particle System (Smoke)", {"Smoke Parameters"},
       {{"Number Of Particles", "20000"}, {"Turbulence", "100."}, {"Delta", "0"}, {"Speed", "1."}, {"X-Scale", "1."}},
       20000, 8.0f, 10.0f, 10.0f},
  };
  for (const _sType& t : kTypes) {
    SCOPED_TRACE(t.pszType);
    CParticleSystemModifier* P = MakeModifier(t.pszType);
    ASSERT_NE(nullptr, P);
    EXPECT_STREQ(t.pszType, Entity(P)->GetTypeName()->c_str());
    std::vector<std::string> CGroups(std::begin(kBaseGroups), std::end(kBaseGroups));
    CGroups.insert(CGroups.end(), t.COwnGroups.begin(), t.COwnGroups.end());
    EXPECT_EQ(CGroups, Groups(Entity(P)));
    for (const std::vector<_sValue>* pValues : {&kCommon, &t.CValues})
      for (const _sValue& v : *pValues) EXPECT_EQ(v.pszText, GetParam(Entity(P), v.pszName)) << v.pszName;
    EXPECT_STREQ("[0.0,30.0]", ParamObject<Morvek::Data::IObject>(P, "Particles size").GetRange());
    EXPECT_STREQ("JPG Files (*.jpg)|*.jpg|Bitmap Files (*.bmp)|*.bmp",
                 ParamObject<Morvek::Data::IObject>(P, "Alphamap(Filename)").GetRange());

    // The one output is the system, produced by the modifier; the common groups reached it.
    ASSERT_EQ(1u, P->GetNumOutputs());
    EXPECT_EQ(static_cast<Morvek::DemoSys::IModifierData*>(P->m_pParticleSystem), P->GetOutput(0));
    EXPECT_STREQ("class vantor::IParticleSystem", P->GetOutput(0)->GetDataType()->GetName()->c_str());
    EXPECT_EQ(Entity(P), P->GetOutput(0)->GetProducer());
    EXPECT_EQ(t.uPool, P->m_pParticleSystem->m_iMaxParticles);
    EXPECT_EQ(t.fRate, P->m_pParticleSystem->m_fEmissionRate);
    EXPECT_EQ(t.fLifeMin, P->m_pParticleSystem->m_LifeRange.m_Min);
    EXPECT_EQ(t.fLifeMax, P->m_pParticleSystem->m_LifeRange.m_Max);
  }
}

// Any change of the two groups (even to the value held) empties the pool and restarts the
// sequences; the bounds go on as given, in whatever order.
TEST_F(ParticleSystemModifierTest, BasicGroupsRestartThePoolAndSequences) {
  CParticleSystemModifier* P = MakeModifier("PSys\\Particle System (Basic)");
  vantor::ParticleSystem* pSystem = P->m_pParticleSystem;
  pSystem->m_Particles.New();
  pSystem->m_PositionRange.Get();
  pSystem->m_ColorRange.Get();
  SetParam(Entity(P), "Pos Rand x", "0.3");
  EXPECT_EQ(0, pSystem->m_Particles.m_iUsed);
  EXPECT_EQ(vantor::ParticleRandom::kSeed, pSystem->m_PositionRange.m_iSeed);
  EXPECT_EQ(vantor::ParticleRandom::kSeed, pSystem->m_ColorRange.m_iSeed);

  SetParam(Entity(P), "Life span min", "20");
  EXPECT_EQ(20.0f, pSystem->m_LifeRange.m_Min);
  EXPECT_EQ(10.0f, pSystem->m_LifeRange.m_Max);
  SetParam(Entity(P), "Position y", "2");
  SetParam(Entity(P), "Pos Rand y", "0.5");
  EXPECT_EQ(1.5f, pSystem->m_PositionRange.m_Min.y);
  EXPECT_EQ(2.5f, pSystem->m_PositionRange.m_Max.y);
  SetParam(Entity(P), "Z Test enable?", "true");
  EXPECT_TRUE(pSystem->m_bZTest);
}

TEST_F(ParticleSystemModifierTest, BlendingGoesToTheMaterialAndAlwaysBlends) {
  CParticleSystemModifier* P = MakeModifier("PSys\\Particle System (Sparks)");
  vantor::Material* pMaterial = P->m_pParticleSystem->GetMaterial();
  ASSERT_NE(nullptr, pMaterial);
  pMaterial->m_bAlphaBlending = false;
  SetParam(Entity(P), "Alpha", "1.0");
  EXPECT_TRUE(pMaterial->m_bAlphaBlending);
  EXPECT_EQ(D3DBLEND_SRCALPHA, pMaterial->m_SrcBlend);
  SetParam(Entity(P), "Source blend mode", "One");
  SetParam(Entity(P), "Dest blend mode", "One");
  SetParam(Entity(P), "Blend operation", "Reverse Sub");
  SetParam(Entity(P), "Alpha", "0.25");
  EXPECT_EQ(D3DBLEND_ONE, pMaterial->m_SrcBlend);
  EXPECT_EQ(D3DBLEND_ONE, pMaterial->m_DestBlend);
  EXPECT_EQ(D3DBLENDOP_REVSUBTRACT, pMaterial->m_BlendOp);
  EXPECT_EQ(0.25f, pMaterial->m_fAlpha);
}

// Textures come from the pack; a name the pack does not hold fails the command and keeps the
// texture shown; an empty alpha map keeps the one merged before.
TEST_F(ParticleSystemModifierTest, TexturesLoadFromThePack) {
  CParticleSystemModifier* P = MakeModifier("PSys\\Particle System (Smoke)");
  vantor::ShaderStage* pStage = P->m_pParticleSystem->GetParticleStage();
  ASSERT_NE(nullptr, pStage);
  SetParam(Entity(P), "Filename", kTexture);
  ASSERT_NE(nullptr, pStage->m_pTextures[0]);
  EXPECT_STREQ(kTexture, pStage->m_pTextures[0]->GetName().c_str());
  SetParam(Entity(P), "Alphamap(Filename)", kTexture);
  const std::string CMerged = pStage->m_pTextures[0]->GetName().c_str();
  EXPECT_NE(std::string::npos, CMerged.find("_AUTOGENALPHA"));

  SetParam(Entity(P), "Alphamap(Filename)", "");
  EXPECT_EQ(CMerged, pStage->m_pTextures[0]->GetName().c_str());
  try {
    SetParam(Entity(P), "Filename", "absent.tga");
    ADD_FAILURE() << "no exception";
  } catch (const Morvek::Data::Exceptions::CMVException& e) {
    EXPECT_STREQ("Failed to create texture from file: 'absent.tga'.", e.What());
  }
  EXPECT_EQ(CMerged, pStage->m_pTextures[0]->GetName().c_str());
}

// 0 particles draw nothing; counts beyond the limit use the limit. Both are logged.
TEST_F(ParticleSystemModifierTest, ParticleCountsOutsideThePoolAreLogged) {
  CParticleSystemModifier* P = MakeModifier("PSys\\Particle System (Rain)");
  scenetest::InfoLog().clear();
  SetParam(Entity(P), "Number Of Particles", "0");
  EXPECT_EQ(0u, P->m_pParticleSystem->m_iMaxParticles);
  EXPECT_EQ(nullptr, P->m_pParticleSystem->m_pVertexBuffer);
  EXPECT_NE(std::string::npos, scenetest::InfoLog().find("Number Of Particles of '<Unnamed>' is 0: the system shows nothing."));

  coretest::ErrorLog().clear();
  SetParam(Entity(P), "Number Of Particles", "4000000000");
  EXPECT_EQ(250000u, P->m_pParticleSystem->m_iMaxParticles);
  EXPECT_EQ("250000", GetParam(Entity(P), "Number Of Particles"));
  EXPECT_NE(std::string::npos,
            coretest::ErrorLog().find("[ParticleSystemModifier]: Number Of Particles 4000000000 of '<Unnamed>' is above "
                                      "the limit of 250000; the limit is used.\r\n"));
  SetParam(Entity(P), "Number Of Particles", "250");
  EXPECT_EQ(250, P->m_pParticleSystem->m_Particles.m_iCapacity);
}

// A deleted particle modifier's system leaves every slot of every manager that lists it.
TEST_F(ParticleSystemModifierTest, ManagersForgetADeletedSystem) {
  IEntity* pManagerEntity = MakeModifier<IEntity>("PSys\\Particle System Manager");
  CParticleSystemManagerModifier* pManager = static_cast<CParticleSystemManagerModifier*>(pManagerEntity);
  EntityPtr CRain, CSplash;
  CParticleSystemModifier* pRain = Make<CParticleSystemModifier>("PSys\\Particle System (Rain)", &CRain);
  CParticleSystemModifier* pSplash = Make<CParticleSystemModifier>("PSys\\Particle System (Splash)", &CSplash);
  Morvek::DemoSys::CMVComplex CComplex;
  CComplex.AddEntity(pManagerEntity);
  Morvek::DemoSys::CMVComplex::CVertex* pRainVertex = CComplex.AddEntity(CRain.release());
  Morvek::DemoSys::CMVComplex::CVertex* pSplashVertex = CComplex.AddEntity(CSplash.release());
  pManager->SetInput(0, pRain->GetOutput(0));
  pManager->SetInput(1, pRain->GetOutput(0));
  pManager->SetInput(2, pSplash->GetOutput(0));
  ASSERT_EQ(3u, pManager->m_Manager.m_Systems.size());
  CComplex.ReleaseEntity(pRainVertex);
  EXPECT_EQ(nullptr, pManager->GetInput(0));
  EXPECT_EQ(nullptr, pManager->GetInput(1));
  ASSERT_EQ(1u, pManager->m_Manager.m_Systems.size());
  EXPECT_EQ(pSplash->m_pParticleSystem, pManager->m_Manager.m_Systems[0]);
  CComplex.ReleaseEntity(pSplashVertex);
  EXPECT_TRUE(pManager->m_Manager.m_Systems.empty());
  Frame({pManagerEntity}, 100);
  CComplex.GetVertices()[0]->m_Data = nullptr;  // the fixture releases the manager
}

}  // namespace
