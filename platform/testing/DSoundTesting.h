// Read-back of DirectSound buffers (platform/include/dsound.h) for tests: the ring's bytes,
// the backend a buffer plays on, its play state and volume, and a stand-in for the audio
// device that pulls sound the way the SDL callback does. Safe on any thread.
//
// Backends: with the manual clock on (or SDL_AUDIODRIVER=dummy, or no device) buffers play on
// the layer's clock. Inject("dsound.backend", "clock" | "pull" | "device") before creating the
// device overrides the choice; "pull" buffers advance only through PullAsDevice.
// Inject("dsound.root", dir) looks for the sound devices and servers' sockets below `dir`
// (without any, and with SDL_AUDIODRIVER unset, SDL is not asked and buffers play on the clock).
// Faults (FailNext): "DirectSoundCreate8", "IDirectSound8::SetCooperativeLevel",
// "IDirectSound8::CreateSoundBuffer", "IDirectSoundBuffer::QueryInterface",
// "IDirectSoundBuffer8::GetCurrentPosition", "IDirectSoundBuffer8::Lock" (code 0: the usual one).
// Every function takes a buffer made by the layer; others give empty or default answers.
#pragma once

#include <dsound.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {
namespace testing {

enum class SoundBackend { Unknown, Clock, Device, Pull };

SoundBackend BackendOf(IDirectSoundBuffer* buffer);
std::vector<uint8_t> RingContent(IDirectSoundBuffer* buffer);
bool IsPlaying(IDirectSoundBuffer* buffer);
bool IsLooping(IDirectSoundBuffer* buffer);
LONG VolumeOf(IDirectSoundBuffer* buffer);
// Bytes the write cursor runs ahead of the play cursor.
DWORD WriteCursorLead(IDirectSoundBuffer* buffer);
DWORD CooperativeLevelOf(IDirectSound8* device);
// Reads `bytes` as the audio device would: from where the device reads next, wrapping, volume
// applied; the play cursor then moves through these bytes as the clock advances. Silence
// while stopped (and always on the clock backend).
std::vector<uint8_t> PullAsDevice(IDirectSoundBuffer* buffer, size_t bytes);
// Buffers not yet finally released.
int LiveSoundBuffers();

}  // namespace testing
}  // namespace platform
