// The SoundControl callback group: stream sound goes to the instance's sound output, the engine's
// sound decompressors are decoders of the audio decoder module, and device sounds go to the
// device sound emulator. Sound caching is not offered.
#include "MarqueeSIManager.h"
#include "MainstageServices.h"
#include "SoundCodes.h"
#include "StageSound.h"
#include "ZI_Fncs.h"

namespace glint {

namespace {

using kx::ddk::ISoundOutput;
using kx::ddk::audiodecoder::IDecoder;

// Callback numbers of the three cache slots, which this device does not offer.
const uint32_t kUnimplementedSoundCallbacks[] = {176, 177, 178};

// The callbacks below start from this lookup and treat null as having no sound, whether the stage
// or its StageSound is missing.
StageSound* SoundOf(PX_Object* player) {
  MainstageServices* stage = MainstageFromPlayer(player);
  return stage != nullptr ? stage->GetStageSound() : nullptr;
}

// Finds the output that exists now and never creates one. Until SI_OpenStreamSoundDevice has made
// it, closing and queueing through this lookup answer 0.
ISoundOutput* OutputOf(PX_Object* player) {
  StageSound* sound = SoundOf(player);
  return sound != nullptr ? sound->GetOutput() : nullptr;
}

// The three cache slots hold real functions, so a call to them gets a plain refusal.
int16_t SI_CacheSound(PX_Object*, const void*, uint32_t, uint32_t*) { return 0; }

void SI_FreeCachedSound(PX_Object*, uint32_t) {}

uint16_t SI_PlayCachedSound(PX_Object*, uint32_t, uint32_t) { return 0; }

void* SI_CreateSoundDecompressor(PX_Object* player, ZI_StreamSoundInfo* info, uint32_t codec) {
  StageSound* sound = SoundOf(player);
  // DecoderTypeForCodecId writes this only when it knows the codec, and the value is used only
  // after it returned true.
  uint32_t type = 0;
  if (sound == nullptr || sound->GetAudioDecoder() == nullptr || info == nullptr ||
      !DecoderTypeForCodecId(codec, &type))
    return nullptr;
  // Here info->type holds a rate code and not a rate: code 4 gives 44100, and an unknown code
  // gives 0, which is refused below.
  uint32_t rate = RateForRateCode(info->type);
  // The sample size is a code too: 1 means 8 bits and 2 means 16. Anything else becomes 0 and is
  // refused.
  uint32_t bits = info->bits == 1 ? 8 : (info->bits == 2 ? 16 : 0);
  if (rate == 0 || bits == 0 || (info->channels != 1 && info->channels != 2)) return nullptr;
  return sound->GetAudioDecoder()->CreateDecoder(kx::ddk::audiodecoder::DecoderType(type), rate, bits, info->channels);
}

// The handle must come from SI_CreateSoundDecompressor, because the cast back to IDecoder cannot
// check it.
void SI_SetupSoundDecompressor(PX_Object* player, void* decompressor, ZI_StreamSoundDecompressorInfo* info) {
  if (SoundOf(player) == nullptr || decompressor == nullptr || info == nullptr) return;
  // Only a restart value of exactly 1 asks for a restart.
  static_cast<IDecoder*>(decompressor)->Setup(info->data, info->length, info->skipSamples, info->restart == 1);
}

int32_t SI_DecompressSound(PX_Object* player, void* decompressor, void* destination, uint32_t samples) {
  if (SoundOf(player) == nullptr || decompressor == nullptr) return 0;
  return static_cast<IDecoder*>(decompressor)->Decode(destination, samples);
}

void SI_DestroySoundDecompressor(PX_Object* player, void* decompressor) {
  StageSound* sound = SoundOf(player);
  // A decoder goes back to the module that created it, so without that module nothing is done.
  if (sound != nullptr && sound->GetAudioDecoder() != nullptr)
    sound->GetAudioDecoder()->DestroyDecoder(static_cast<IDecoder*>(decompressor));
}

uint16_t SI_OpenStreamSoundDevice(PX_Object* player) {
  StageSound* sound = SoundOf(player);
  ISoundOutput* output = sound != nullptr ? sound->CreateSoundOutput() : nullptr;
  if (output == nullptr) return 0;
  // Pause and resume go to the stream output from here on. The flag changes before Open, so it
  // stays cleared even when opening fails.
  sound->SetDeviceSoundActive(false);
  return uint16_t(output->Open());
}

// The output object stays for the next open.
uint16_t SI_CloseStreamSoundDevice(PX_Object* player) {
  ISoundOutput* output = OutputOf(player);
  return output != nullptr ? uint16_t(output->Close()) : 0;
}

int32_t SI_PlayStreamSoundBuffer(PX_Object* player, void* buffer) {
  ISoundOutput* output = OutputOf(player);
  return output != nullptr ? output->QueueBuffer(buffer) : 0;
}

int16_t SI_PlaySound(PX_Object* player, const void* data, uint32_t length, uint32_t loops) {
  StageSound* sound = SoundOf(player);
  // Creating the emulator first destroys the stream output, so stream calls answer 0 until the
  // engine opens the stream device again.
  DeviceSoundEmulator* emulator = sound != nullptr ? sound->CreateDeviceSoundEmulator() : nullptr;
  if (emulator == nullptr) return 0;
  // Set only once an emulator exists, so a failed creation leaves pause and resume directed as
  // before.
  sound->SetDeviceSoundActive(true);
  return int16_t(emulator->PlaySound(data, length, loops));
}

void SI_StopSound(PX_Object* player) {
  StageSound* sound = SoundOf(player);
  // With no emulator there is no device sound to stop, and the stream output and the flag stay as
  // they are.
  if (sound == nullptr || sound->GetEmulator() == nullptr) return;
  sound->GetEmulator()->StopSound();
  sound->SetDeviceSoundActive(false);
  // Must come last, because it frees the emulator that was just told to stop. The next
  // SI_PlaySound builds a new one.
  sound->DeleteDeviceSoundEmulator();
}

uint16_t SI_PauseSound(PX_Object* player) {
  StageSound* sound = SoundOf(player);
  if (sound == nullptr) return 0;
  // The flag picks the target, not the mere existence of an object, since an output opened after a
  // device sound can exist beside the emulator.
  if (sound->IsDeviceSoundActive())
    return sound->GetEmulator() != nullptr ? uint16_t(sound->GetEmulator()->PauseSound()) : 0;
  return sound->GetOutput() != nullptr ? uint16_t(sound->GetOutput()->Pause()) : 0;
}

// Chooses its target by the same flag as SI_PauseSound, so the flag must not change between the
// two if the same sound is to continue.
uint16_t SI_ResumeSound(PX_Object* player) {
  StageSound* sound = SoundOf(player);
  if (sound == nullptr) return 0;
  if (sound->IsDeviceSoundActive())
    return sound->GetEmulator() != nullptr ? uint16_t(sound->GetEmulator()->ResumeSound()) : 0;
  return sound->GetOutput() != nullptr ? uint16_t(sound->GetOutput()->Resume()) : 0;
}

}  // namespace

void SetFunctionPointersForSoundControl(MarqueeSIManager* manager) {
  SI_SoundControlFncs& group = manager->GetImplTable()->soundControl;
  group.CacheSound = SI_CacheSound;
  group.CreateSoundDecompressor = SI_CreateSoundDecompressor;
  group.CloseStreamSoundDevice = SI_CloseStreamSoundDevice;
  group.DecompressSound = SI_DecompressSound;
  group.DestroySoundDecompressor = SI_DestroySoundDecompressor;
  group.FreeCachedSound = SI_FreeCachedSound;
  group.OpenStreamSoundDevice = SI_OpenStreamSoundDevice;
  group.PlaySound = SI_PlaySound;
  group.PlayCachedSound = SI_PlayCachedSound;
  group.PlayStreamSoundBuffer = SI_PlayStreamSoundBuffer;
  group.SetupSoundDecompressor = SI_SetupSoundDecompressor;
  group.StopSound = SI_StopSound;
  group.PauseSound = SI_PauseSound;
  group.ResumeSound = SI_ResumeSound;
  // The cache slots are filled above and their numbers are also reported to the manager as
  // unimplemented.
  for (uint32_t number : kUnimplementedSoundCallbacks) manager->RegisterUnimplementedCallback(number);
}

}  // namespace glint
