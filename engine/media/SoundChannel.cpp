// A channel's life: references, stopping, teardown of its host decoder, and how far a
// stream has played.
#include "media/SoundChannel.h"

#include "foundation/Allocator.h"
#include "media/PlatformSoundMix.h"
#include "media/SoundFormat.h"
#include "media/SoundMixPlayer.h"

CSoundChannel::CSoundChannel(SoundMixPlayer* owner) : player(owner) {}

CSoundChannel::~CSoundChannel() {
  CoreSoundMix* owner = mixer;
  if (mixer) {
    // The purge drops the list's reference; the extra one keeps it from destroying this
    // channel a second time.
    refCount += 2;
    mixer->RemoveSound(this);
    refCount = 0;
  }
  if (decompressor && player && player->HasHost()) player->DestroySoundDecompressor(decompressor);
  decompressor = nullptr;
  bool deviceSound = sound && sound->format == sound_format::kDeviceSoundWord;
  if (deviceSound && owner && owner->Platform()->deviceSoundConfigured) owner->Platform()->StopActiveDeviceSound();
  if (soundObject && player) player->ReleaseSoundObject(soundObject);
}

void CSoundChannel::Release() {
  if (--refCount > 0) return;
  AllocatorDelete(this);
}

void CSoundChannel::Stop() {
  if (mixer) mixer->RemoveSound(this);
}

bool CSoundChannel::IsPlaying() const { return mixer && mixer->Platform()->DeviceOpen() && !stopped; }

int32_t CSoundChannel::ElapsedFrames() const {
  if (!mixer || !sound || sound->sampleCount == 0) return 0;
  int shift = sound_format::Shift(sound->decodedFormat);
  uint32_t now = player ? player->SoundTime() : lastComplete;
  int64_t elapsed = int64_t((now - lastComplete) & 0x7FFFFFFFu);
  int64_t cap = (int64_t(mixer->SamplesInPlayingBuffer(this)) << shift) * 10 / 441;
  if (elapsed > cap) elapsed = cap;
  int64_t units = ended ? 0 : elapsed * (sound_format::IsEightKFamily(mixer->outputRate) ? 64 : 44);
  units >>= shift;
  return int32_t((int64_t(completed) + sound->sampleCount / 2 + units) / sound->sampleCount);
}
