// COGGPlayerModifier ("OGG Tune"): the demo's Ogg Vorbis tune in the music player, whose
// position is the timeline's clock. "Sound Parameters": "FileName" (the tune's data-file
// name, through the stream dispatcher: a member of the data pack or a plain file) loads it;
// "Playing" true starts or resumes the looping playback (initialising the sound device with
// the foreground window when needed), false stops it; "Volume" 0..100 (clamped, the parameter
// keeps the clamped value) sets the level, 100 full, 0 silence. Constructing it calls none of
// these; Execute does nothing.
// Refuses: a second live instance: the constructor throws CMVException "One instance of the
//   OGG player is enough!" before any parameter exists (the count stays 1).
// Failures: a tune that cannot be loaded throws the music player's text ("Init failed: Error
//   0x%x file: '%s'") from the "FileName" callback; a failing play is not reported, its code
//   stays in the music player's last result.
// Destruction stops the music and closes the tune in the music player (decoder first, then
//   its bytes), so nothing reads the released bytes; another instance may then be made.
// Threads: the callbacks on the command thread; the music streams on the player's thread.
#pragma once

#include "demosys/MVModifier.h"
#include "framework/Data/MVObject.h"
#include "framework/common/MVString.h"
#include "plugins/BuiltInEntityFactory.h"

namespace Morvek {
namespace Sound {
class CMVMusicPlayer;
}  // namespace Sound
}  // namespace Morvek

class COGGPlayerModifier : public Morvek::DemoSys::CMVModifier<COGGPlayerModifier>,
                           public Morvek::DemoSys::CMVAnimatable {
 public:
  explicit COGGPlayerModifier(Morvek::DemoSys::IEntityFactory* pFactory);
  ~COGGPlayerModifier() override;

  bool Execute(const int* piTimeMs) override;
  const Morvek::Data::CMVString* GetTypeName() override;

  void OnFileNameChanged();
  void OnPlayingChanged();
  void OnVolumeChanged();

  // Live instances of the class.
  static int GetInstanceCount() { return s_iInstanceCount; }


 private:
  Morvek::Data::CMVFileName m_CFileName;
  Morvek::Data::CMVObject<bool, bool> m_CPlaying;
  Morvek::Data::CMVObject<int, int> m_CVolume;
  Morvek::Sound::CMVMusicPlayer* m_pMusicPlayer;
  static int s_iInstanceCount;
};

MV_TYPE_NAME(COGGPlayerModifier, "class COGGPlayerModifier")

class COGGPlayerModifierFactory : public CBuiltInEntityFactory<COGGPlayerModifier> {};
