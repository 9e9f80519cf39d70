#include "plugins/misc/OGGPlayerModifier.h"

#include <windows.h>

#include "framework/common/MVException.h"
#include "framework/common/MVMethodPtr.h"
#include "framework/sound/MVMusicPlayer.h"

using Morvek::Common::CMVMethodPtr;
using Morvek::Data::CMVString;
using Morvek::DemoSys::CMVGizmo;
using Morvek::DemoSys::CMVParam;
using Morvek::Sound::CMVMusicPlayer;

int COGGPlayerModifier::s_iInstanceCount = 0;

COGGPlayerModifier::COGGPlayerModifier(Morvek::DemoSys::IEntityFactory* pFactory)
    : Morvek::DemoSys::CMVModifier<COGGPlayerModifier>(pFactory),
      m_CPlaying(false),
      m_CVolume(100),
      m_pMusicPlayer(&CMVMusicPlayer::GetInstance()) {
  if (++s_iInstanceCount > 1) {
    --s_iInstanceCount;
    throw Morvek::Data::Exceptions::CMVException("One instance of the OGG player is enough!");
  }
  CMVGizmo* pSound = new CMVGizmo("Sound Parameters");
  m_CParamBlock.Append(pSound);
  pSound->Append(new CMVParam(&m_CFileName, "FileName",
                              new CMVMethodPtr<COGGPlayerModifier>(this, &COGGPlayerModifier::OnFileNameChanged),
                              "Ogg Vorbis Files (*.ogg)|*.ogg"));
  pSound->Append(new CMVParam(&m_CPlaying, "Playing",
                              new CMVMethodPtr<COGGPlayerModifier>(this, &COGGPlayerModifier::OnPlayingChanged)));
  pSound->Append(new CMVParam(&m_CVolume, "Volume",
                              new CMVMethodPtr<COGGPlayerModifier>(this, &COGGPlayerModifier::OnVolumeChanged), "[0,100]"));
}

COGGPlayerModifier::~COGGPlayerModifier() {
  --s_iInstanceCount;
  MVMusicStop();
  // Closes the decoder before its bytes go, so neither the streaming thread nor a later
  // "play" reads released memory.
  try {
    m_pMusicPlayer->Unload();
  } catch (const Morvek::Data::Exceptions::CMVException&) {
  }
}

bool COGGPlayerModifier::Execute(const int*) { return true; }

const CMVString* COGGPlayerModifier::GetTypeName() {
  static const CMVString s_CTypeName("OGG Tune");
  return &s_CTypeName;
}

void COGGPlayerModifier::OnFileNameChanged() { m_pMusicPlayer->Load(m_CFileName.c_str()); }

void COGGPlayerModifier::OnPlayingChanged() {
  if (m_CPlaying.GetValue()) {
    if (!m_pMusicPlayer->m_bInitialised) m_pMusicPlayer->Init(GetForegroundWindow());
    m_pMusicPlayer->m_iLastResult = MVMusicPlay();
  } else {
    MVMusicStop();
  }
}

void COGGPlayerModifier::OnVolumeChanged() {
  int iVolume = m_CVolume.GetValue();
  if (iVolume > 100) iVolume = 100;
  if (iVolume < 0) iVolume = 0;
  m_CVolume.SetValue(iVolume);
  MVMusicSetVolume(iVolume * 10000 / 100 - 10000);
}
