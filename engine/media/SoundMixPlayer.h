// What the mixer needs of the player it serves: the host's sound calls, the player's
// clock and flags, and the timeline and script-object services the core owns. The
// platform player implements it; the mixer sees timelines, Sound objects and characters
// only as opaque pointers it hands back.
#ifndef VIREO_MEDIA_SOUNDMIXPLAYER_H
#define VIREO_MEDIA_SOUNDMIXPLAYER_H

#include <cstdint>

struct SoundXform;
struct ZI_StreamSoundInfo;
struct ZI_StreamSoundDecompressorInfo;
class ScriptThread;
class CSoundChannel;

class SoundMixPlayer {
 public:
  virtual void SetAudioCapability(uint32_t bit, bool on) = 0;

  // Host decoders (SoundControl group).
  virtual void* CreateSoundDecompressor(ZI_StreamSoundInfo* info, uint32_t codec) {
    (void)info, (void)codec;
    return nullptr;
  }
  virtual void SetupSoundDecompressor(void* decompressor, ZI_StreamSoundDecompressorInfo* info) {
    (void)decompressor, (void)info;
  }
  virtual int32_t DecompressSound(void* decompressor, void* destination, uint32_t samples) {
    (void)decompressor, (void)destination, (void)samples;
    return 0;
  }
  virtual void DestroySoundDecompressor(void* decompressor) { (void)decompressor; }
  // False once the player's host interface is gone (the decoders went with it).
  virtual bool HasHost() const { return true; }

  // The host's stream-sound device and device sounds.
  virtual uint16_t OpenStreamSoundDevice() { return 0; }
  virtual void CloseStreamSoundDevice() {}
  virtual void PlayStreamSoundBuffer(void* buffer) { (void)buffer; }
  virtual int16_t CacheSound(const void* data, uint32_t length, uint32_t* handle) {
    (void)data, (void)length, (void)handle;
    return -1;
  }
  virtual void PlayCachedSound(uint32_t handle, uint32_t loops) { (void)handle, (void)loops; }
  virtual int16_t PlaySound(const void* data, uint32_t length, uint32_t loops) {
    (void)data, (void)length, (void)loops;
    return 0;
  }
  virtual void StopSound() {}
  virtual void PauseSound() {}
  virtual void ResumeSound() {}
  virtual void HostNotifyError(int16_t code) { (void)code; }
  virtual void FreeCachedSounds() {}
  virtual void NoteCachedSounds() {}

  // The player.
  virtual uint32_t SoundTime() { return 0; }  // ms, 31 bits
  virtual bool SoundHalted() const { return false; }
  virtual bool SoundSuspended() const { return false; }
  virtual bool SoundOff() const { return false; }
  virtual int SoundContentVersion() const { return 10; }
  virtual void SoundNotifyError(int code) { (void)code; }
  virtual void SoundAbort(int code) { (void)code; }
  virtual void SetMaximumStreamSoundFrameInterval(int32_t interval) { (void)interval; }
  // A sound's data from a loaded file that is no longer played.
  virtual void ReleaseSoundData(const void* data) { (void)data; }

  // Script Sound objects.
  virtual void AddSoundCompletion(void* soundObject) { (void)soundObject; }
  virtual void SetSoundPosition44(void* soundObject, int32_t position) { (void)soundObject, (void)position; }
  // A streaming channel moves its Sound object's position on by each block it loads.
  virtual void AdvanceSoundPosition44(void* soundObject, int32_t samples) { (void)soundObject, (void)samples; }
  virtual void ReleaseSoundObject(void* soundObject) { (void)soundObject; }

  // Timelines.
  // The transform that applies to a timeline's sounds: its display parents' and the player's.
  virtual void TimelineSoundXform(ScriptThread* thread, SoundXform* out) { (void)thread, (void)out; }
  virtual bool TimelineStreamFinished(ScriptThread* thread) {
    (void)thread;
    return false;
  }
  // The mixer consumed a sound block; a streamed-MP3 movie may release chunks before it.
  virtual void SoundBlockConsumed(ScriptThread* thread, const void* data) { (void)thread, (void)data; }
  virtual void DeviceSoundStarted(ScriptThread* thread) { (void)thread; }
  virtual void DeviceSoundStopped(ScriptThread* thread) { (void)thread; }

 protected:
  ~SoundMixPlayer() = default;
};

#endif
