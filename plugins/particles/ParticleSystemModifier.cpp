#include "plugins/particles/ParticleSystemModifier.h"

#include <new>

#include "demosys/MVParam.h"
#include "engine/core/Material.h"
#include "engine/particles/ParticleSystem.h"
#include "framework/common/MVException.h"
#include "framework/common/MVLog.h"
#include "framework/common/MVMethodPtr.h"
#include "plugins/base/EffectModifier.h"
#include "plugins/particles/ParticleSystemManagerModifier.h"

using Morvek::Common::CMVMethodPtr;
using Morvek::Data::CMVString;
using Morvek::DemoSys::CMVGizmo;
using Morvek::DemoSys::CMVParam;

namespace {

typedef CMVMethodPtr<CParticleSystemModifier> Callback;

}  // namespace

const char CParticleSystemModifier::kImageFilter[] = "JPG Files (*.jpg)|*.jpg|Bitmap Files (*.bmp)|*.bmp";

CParticleSystemModifier::CParticleSystemModifier(Morvek::DemoSys::IEntityFactory* pFactory)
    : IAttatchableModifier(pFactory),
      m_pParticleSystem(nullptr),
      m_SpawnX(0.0f),
      m_SpawnY(0.0f),
      m_SpawnZ(0.0f),
      m_SpawnSpreadX(0.3f),
      m_SpawnSpreadY(0.0f),
      m_SpawnSpreadZ(0.0f),
      m_DirectionX(0.0f),
      m_DirectionY(0.1f),
      m_DirectionZ(0.0f),
      m_DirectionSpreadX(0.0f),
      m_DirectionSpreadY(0.1f),
      m_DirectionSpreadZ(0.0f),
      m_ColorMin(1.0f, 1.0f, 1.0f, 1.0f),
      m_ColorMax(1.0f, 1.0f, 1.0f, 1.0f),
      m_ColorDeath(0.0f, 0.0f, 0.0f, 0.0f),
      m_FadeStart(0.0f),
      m_Size(6.0f),
      m_LifeMin(10.0f),
      m_LifeMax(10.0f),
      m_MassMin(1.0f),
      m_MassMax(1.0f),
      m_EmissionRate(8.0f),
      m_Alpha(1.0f),
      m_ZTest(false),
      m_ParticleCount(1000) {
  FillLongBlendEnums(&m_SourceBlend, &m_DestBlend, &m_BlendOp);
  m_BlendOp.SetValue(D3DBLENDOP_ADD);

  CMVGizmo* pTextures = new CMVGizmo("Textures");
  m_CParamBlock.Append(pTextures);
  pTextures->Append(new CMVParam(&m_TextureName, "Filename", new Callback(this, &CParticleSystemModifier::UpdateTextures),
                                 kImageFilter));
  pTextures->Append(new CMVParam(&m_AlphaMapName, "Alphamap(Filename)",
                                 new Callback(this, &CParticleSystemModifier::UpdateTextures), kImageFilter));

  struct _sRow {
    Morvek::Data::IObject* pValue;
    const char* pszName;
    const char* pszRange;  // null: the value's own range
  };
  CMVGizmo* pBasic = new CMVGizmo("Basic Parameters (do not work with every psys!!!)");
  m_CParamBlock.Append(pBasic);
  const _sRow kBasic[] = {
      {&m_ColorMin, "Color min", nullptr},
      {&m_ColorMax, "Color max", nullptr},
      {&m_ColorDeath, "Color at death", nullptr},
      {&m_FadeStart, "Start fading at x% of Lifetime", "[0.0,1.0]"},
      {&m_Size, "Particles size", "[0.0,30.0]"},
      {&m_LifeMin, "Life span min", "[0.0,1000.0]"},
      {&m_LifeMax, "Life span max", "[0.0,1000.0]"},
      {&m_MassMin, "Mass min", "[0.0,10.0]"},
      {&m_MassMax, "Mass max", "[0.0,10.0]"},
      {&m_EmissionRate, "Emission rate", nullptr},
      {&m_ParticleCount, "Number Of Particles", nullptr},
      {&m_ZTest, "Z Test enable?", nullptr},
  };
  for (const _sRow& r : kBasic) {
    Callback* pCallback = new Callback(this, &CParticleSystemModifier::UpdateParameters);
    pBasic->Append(r.pszRange ? new CMVParam(r.pValue, r.pszName, pCallback, r.pszRange)
                              : new CMVParam(r.pValue, r.pszName, pCallback));
  }

  CMVGizmo* pSpawn = new CMVGizmo("Spawn Position");
  m_CParamBlock.Append(pSpawn);
  const _sRow kSpawn[] = {
      {&m_SpawnX, "Position x", nullptr},     {&m_SpawnY, "Position y", nullptr},
      {&m_SpawnZ, "Position z", nullptr},     {&m_SpawnSpreadX, "Pos Rand x", nullptr},
      {&m_SpawnSpreadY, "Pos Rand y", nullptr}, {&m_SpawnSpreadZ, "Pos Rand z", nullptr},
  };
  for (const _sRow& r : kSpawn)
    pSpawn->Append(new CMVParam(r.pValue, r.pszName, new Callback(this, &CParticleSystemModifier::UpdateParameters)));

  CMVGizmo* pBlending = new CMVGizmo("Colors & Alpha Blending");
  m_CParamBlock.Append(pBlending);
  pBlending->Append(
      new CMVParam(&m_Alpha, "Alpha", new Callback(this, &CParticleSystemModifier::UpdateBlending), "[0.0,1.0]"));
  pBlending->Append(
      new CMVParam(&m_SourceBlend, "Source blend mode", new Callback(this, &CParticleSystemModifier::UpdateBlending)));
  pBlending->Append(
      new CMVParam(&m_DestBlend, "Dest blend mode", new Callback(this, &CParticleSystemModifier::UpdateBlending)));
  pBlending->Append(
      new CMVParam(&m_BlendOp, "Blend operation", new Callback(this, &CParticleSystemModifier::UpdateBlending)));
}

CParticleSystemModifier::~CParticleSystemModifier() {
  m_COutputs.clear();
  if (m_pParticleSystem) {
    // No manager lists the system any more: the slots holding it were emptied first.
    delete m_pParticleSystem;
    m_pParticleSystem = nullptr;
  }
  // The attachable was part of the system.
  m_pAttatchable = nullptr;
}

void CParticleSystemModifier::Publish(vantor::ParticleSystem* pSystem) {
  pSystem->SetProducer(static_cast<Morvek::DemoSys::CMVModifier<IAttatchableModifier>*>(this));
  m_COutputs.clear();
  m_COutputs.push_back(pSystem);
}

bool CParticleSystemModifier::Execute(const int* piTimeMs) {
  IAttatchableModifier::Execute(piTimeMs);
  return true;
}

void CParticleSystemModifier::UpdateParameters() {
  vantor::ParticleSystem* pSystem = m_pParticleSystem;
  if (!pSystem) return;
  pSystem->SetColorRange(vantor::RandomRange<vantor::Color>(m_ColorMin, m_ColorMax));
  pSystem->SetLifeRange(m_LifeMin.GetValue(), m_LifeMax.GetValue());
  pSystem->SetMassRange(m_MassMin.GetValue(), m_MassMax.GetValue());
  pSystem->SetEmissionRate(m_EmissionRate.GetValue());
  pSystem->SetSize(m_Size.GetValue());

  unsigned int uCount = m_ParticleCount.GetValue();
  if (uCount > MAX_PARTICLES) {
    Morvek::IO::MVLogLine(Morvek::IO::MV_LOG_ERROR,
                          "[ParticleSystemModifier]: Number Of Particles " + CMVString(std::to_string(uCount).c_str()) +
                              " of '" + *GetName() + "' is above the limit of " +
                              Morvek::Data::MVFormat("%d", static_cast<int>(MAX_PARTICLES)) + "; the limit is used.");
    uCount = MAX_PARTICLES;
    m_ParticleCount.SetValue(uCount);
  } else if (uCount == 0 && pSystem->m_iMaxParticles != 0) {
    Morvek::IO::MVLogLine(Morvek::IO::MV_LOG_INFO, "[ParticleSystemModifier]: Number Of Particles of '" + *GetName() +
                                                       "' is 0: the system shows nothing.");
  }
  // The pool is made before the old one goes: a refused allocation keeps the old one.
  bool bOutOfMemory = false;
  try {
    pSystem->SetMaxParticles(uCount);
  } catch (const std::bad_alloc&) {
    bOutOfMemory = true;
    m_ParticleCount.SetValue(pSystem->m_iMaxParticles);
  }

  pSystem->SetFadeStart(m_FadeStart.GetValue());
  pSystem->SetDeathColor(m_ColorDeath);
  pSystem->SetPosition(vantor::Vector(m_SpawnX.GetValue(), m_SpawnY.GetValue(), m_SpawnZ.GetValue()));
  pSystem->SetPositionSpread(
      vantor::Vector(m_SpawnSpreadX.GetValue(), m_SpawnSpreadY.GetValue(), m_SpawnSpreadZ.GetValue()));
  pSystem->SetZTest(m_ZTest.GetValue());
  if (bOutOfMemory)
    throw Morvek::Data::Exceptions::CMVException(Morvek::Data::MVFormat(
        "Not enough memory for %d particles; the system keeps %d.", static_cast<int>(uCount),
        static_cast<int>(pSystem->m_iMaxParticles)));
}

void CParticleSystemModifier::UpdateBlending() {
  vantor::Material* pMaterial = m_pParticleSystem ? m_pParticleSystem->GetMaterial() : nullptr;
  if (!pMaterial) return;
  pMaterial->m_fAlpha = m_Alpha.GetValue();
  // Whatever the alpha: the particle draw always blends.
  pMaterial->m_bAlphaBlending = true;
  pMaterial->m_BlendOp = static_cast<D3DBLENDOP>(m_BlendOp.GetValue());
  pMaterial->m_SrcBlend = static_cast<D3DBLEND>(m_SourceBlend.GetValue());
  pMaterial->m_DestBlend = static_cast<D3DBLEND>(m_DestBlend.GetValue());
}

void CParticleSystemModifier::UpdateTextures() {
  if (!m_pParticleSystem) return;
  m_pParticleSystem->SetTexture(m_TextureName);
  m_pParticleSystem->SetAlphaMap(m_AlphaMapName);
}
