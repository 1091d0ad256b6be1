// The platform player as the mixer's player: the host's SoundControl calls through the
// PX_SI_ wrappers.
#include "core/ScriptPlayer.h"
#include "core/ScriptThread.h"
#include "core/stream/SoundStreamProcessor.h"
#include "core/swf/SCharacter.h"
#include "media/SoundChannel.h"
#include "media/SoundXform.h"
#include "platform/PX_SI.h"
#include "platform/PlatformGlobals.h"
#include "platform/PlatformPlayer.h"
#include "script/ScriptObject.h"
#include "script/ScriptObjectHandle.h"

// Passes the mixer's decompressor, stream device, cache and playback requests to the host, and
// keeps the sound state that belongs to the movie. That state sits on different objects: a
// ScriptThread holds the time and frame at which a device sound started, while a Sound object,
// reached through a handle passed as void*, holds its position. The host's handle for a cached
// sound lives in its CSound, so emptying the cache means walking the characters of the movies
// behind the display list's threads.
void* PlatformPlayer::CreateSoundDecompressor(ZI_StreamSoundInfo* info, uint32_t codec) {
  return PX_SI_CreateSoundDecompressor(this, info, codec);
}

void PlatformPlayer::SetupSoundDecompressor(void* decompressor, ZI_StreamSoundDecompressorInfo* info) {
  PX_SI_SetupSoundDecompressor(this, decompressor, info);
}

int32_t PlatformPlayer::DecompressSound(void* decompressor, void* destination, uint32_t samples) {
  int32_t produced = PX_SI_DecompressSound(this, decompressor, destination, samples);
  // A host without the call, or one that fails, gives nothing.
  return produced < 0 ? 0 : produced;
}

void PlatformPlayer::DestroySoundDecompressor(void* decompressor) {
  PX_SI_DestroySoundDecompressor(this, decompressor);
}

bool PlatformPlayer::HasHost() const { return Handle() != nullptr; }

uint16_t PlatformPlayer::OpenStreamSoundDevice() { return PX_SI_OpenStreamSoundDevice(this); }

void PlatformPlayer::CloseStreamSoundDevice() { PX_SI_CloseStreamSoundDevice(this); }

void PlatformPlayer::PlayStreamSoundBuffer(void* buffer) { PX_SI_PlayStreamSoundBuffer(this, buffer); }

int16_t PlatformPlayer::CacheSound(const void* data, uint32_t length, uint32_t* handle) {
  return PX_SI_CacheSound(this, data, length, handle);
}

// A zero cachedSounds skips the walk altogether. Otherwise it goes from threads to movies to
// character buckets, and only sound characters with a nonzero cacheHandle reach the host.
void PlatformPlayer::FreeCachedSounds() {
  if (!cachedSounds) return;
  for (ScriptThread* thread = DisplayObjects().threads; thread; thread = thread->next) {
    ScriptPlayer* movie = thread->movie;
    if (!movie) continue;
    for (SCharacter* bucket : movie->characters) {
      for (SCharacter* character = bucket; character; character = character->next) {
        if (character->kind != kCharacterSound) continue;
        CSound* sound = character->u.sound.sound;
        if (!sound || !sound->cacheHandle) continue;
        PX_SI_FreeCachedSound(this, sound->cacheHandle);
        // Clearing the handle also keeps the free to one per sound: if a second thread leads to
        // the same movie, the cacheHandle test skips it.
        sound->cacheHandle = 0;
        // Not cached any more: the next play caches it again rather than finding a status
        // that says it is cached and a handle that is gone.
        sound->cacheStatus = 0;
      }
    }
  }
  cachedSounds = 0;
}

void PlatformPlayer::PlayCachedSound(uint32_t handle, uint32_t loops) { PX_SI_PlayCachedSound(this, handle, loops); }

int16_t PlatformPlayer::PlaySound(const void* data, uint32_t length, uint32_t loops) {
  return PX_SI_PlaySound(this, data, length, loops);
}

void PlatformPlayer::StopSound() { PX_SI_StopSound(this); }

void PlatformPlayer::PauseSound() { PX_SI_PauseSound(this); }

void PlatformPlayer::ResumeSound() { PX_SI_ResumeSound(this); }

void PlatformPlayer::HostNotifyError(int16_t code) { PX_SI_NotifyError(this, code); }

bool PlatformPlayer::TimelineStreamFinished(ScriptThread* thread) {
  return thread && (thread->flags & ScriptThread::kStreamFinished) != 0;
}

// The root transform goes on after the clips' own, with out as both input and result, so the
// caller must pass an initialised transform. Without a thread only the root is applied.
void PlatformPlayer::TimelineSoundXform(ScriptThread* thread, SoundXform* out) {
  if (thread) thread->ConcatClipSoundXforms(out);
  ConcatSoundXform(out, *out, Sound().RootXform());
}

void PlatformPlayer::DeviceSoundStarted(ScriptThread* thread) {
  if (!thread) return;
  // Masking the top bit keeps the base non-negative, so a running sound can't be mistaken for the
  // -1 that DeviceSoundStopped stores. A clock of 0x80000010, for example, is kept as 16.
  thread->deviceSoundTimeBase = int32_t(GetTime() & 0x7FFFFFFFu);
  thread->deviceSoundFrameBase = thread->curFrame;
}

void PlatformPlayer::DeviceSoundStopped(ScriptThread* thread) {
  if (!thread) return;
  thread->deviceSoundTimeBase = -1;
  thread->deviceSoundFrameBase = -1;
}

// A streamed MP3 file's processor lets go of the chunks before the one being played.
void PlatformPlayer::SoundBlockConsumed(ScriptThread* thread, const void* data) {
  ScriptPlayer* movie = thread ? thread->movie : nullptr;
  if (movie && movie->streamProcessor && data) movie->streamProcessor->ScriptBufferConsumed(data);
}

// A channel started by a Sound object holds a reference on the object's handle.
void PlatformPlayer::SetSoundPosition44(void* soundObject, int32_t position) {
  ScriptObject* object = soundObject ? static_cast<ScriptObjectHandle*>(soundObject)->GetScriptObject(true) : nullptr;
  if (object) object->SetSoundPosition44(position);
}

void PlatformPlayer::AdvanceSoundPosition44(void* soundObject, int32_t samples) {
  ScriptObject* object = soundObject ? static_cast<ScriptObjectHandle*>(soundObject)->GetScriptObject(true) : nullptr;
  if (!object) return;
  // The sum is made in 64 bits so that it can't overflow before it is clamped to 0..INT32_MAX.
  // From 2147483000, 1000 more samples give 2147484000, stored as 2147483647; from 100, a step of
  // -300 is stored as 0.
  const int64_t position = int64_t(object->Aux().soundPosition44) + samples;
  object->SetSoundPosition44(position > INT32_MAX ? INT32_MAX : position < 0 ? 0 : int32_t(position));
}

// Gives up the channel's reference, so the caller must not use the pointer afterwards unless it
// holds another.
void PlatformPlayer::ReleaseSoundObject(void* soundObject) {
  if (soundObject) static_cast<ScriptObjectHandle*>(soundObject)->Release();
}
