/*
 * Answers questions about a sound buffer or device by casting the interface pointer down to the
 * layer's own class and asking that object. The buffer functions share Of for the cast, and a null
 * result becomes an empty or default answer. PullAsDevice goes further and takes the audio
 * device's part in playback.
 */
#include "platform/testing/DSoundTesting.h"

#include "platform/dsound/DirectSoundInternal.h"

namespace platform {
namespace testing {

namespace {
// dynamic_cast gives null for a buffer of another class, so callers need one test for both null
// and foreign pointers.
platform::dsound::CDirectSoundBuffer8* Of(IDirectSoundBuffer* b) {
  return b ? dynamic_cast<platform::dsound::CDirectSoundBuffer8*>(b) : nullptr;
}
}  // namespace

SoundBackend BackendOf(IDirectSoundBuffer* buffer) {
  platform::dsound::CDirectSoundBuffer8* b = Of(buffer);
  if (!b) return SoundBackend::Unknown;
  switch (b->GetBackend()) {
    case platform::dsound::Backend::Clock: return SoundBackend::Clock;
    case platform::dsound::Backend::Device: return SoundBackend::Device;
    case platform::dsound::Backend::Pull: return SoundBackend::Pull;
  }
  return SoundBackend::Unknown;
}

std::vector<uint8_t> RingContent(IDirectSoundBuffer* buffer) {
  platform::dsound::CDirectSoundBuffer8* b = Of(buffer);
  return b ? b->Ring() : std::vector<uint8_t>();
}

bool IsPlaying(IDirectSoundBuffer* buffer) {
  platform::dsound::CDirectSoundBuffer8* b = Of(buffer);
  return b && b->Playing();
}

bool IsLooping(IDirectSoundBuffer* buffer) {
  platform::dsound::CDirectSoundBuffer8* b = Of(buffer);
  return b && b->Looping();
}

LONG VolumeOf(IDirectSoundBuffer* buffer) {
  platform::dsound::CDirectSoundBuffer8* b = Of(buffer);
  // 0 is also DirectSound's full volume, so this answer alone does not tell a foreign buffer from
  // an unattenuated one.
  return b ? b->Volume() : 0;
}

DWORD WriteCursorLead(IDirectSoundBuffer* buffer) {
  platform::dsound::CDirectSoundBuffer8* b = Of(buffer);
  return b ? b->WriteLead() : 0;
}

DWORD CooperativeLevelOf(IDirectSound8* device) {
  platform::dsound::CDirectSound8* d = device ? dynamic_cast<platform::dsound::CDirectSound8*>(device) : nullptr;
  return d ? d->CooperativeLevel() : 0;
}

std::vector<uint8_t> PullAsDevice(IDirectSoundBuffer* buffer, size_t bytes) {
  // Sized and zeroed first: the result has `bytes` entries even when there is no buffer to pull
  // from.
  std::vector<uint8_t> out(bytes);
  platform::dsound::CDirectSoundBuffer8* b = Of(buffer);
  if (b) b->Pull(out.data(), bytes);
  return out;
}

int LiveSoundBuffers() { return platform::dsound::CDirectSoundBuffer8::Live(); }

}  // namespace testing
}  // namespace platform
