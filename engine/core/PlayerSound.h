// The player's own sound settings: the transform every timeline's sound goes through last
// (a Sound object without target sets it; its volume is also the percentage an embedded
// video's decoder plays at), the sound buffer time and the count of live Sound objects.
#ifndef VIREO_CORE_PLAYERSOUND_H
#define VIREO_CORE_PLAYERSOUND_H

#include "media/CoreSoundMix.h"

#include <cstdint>

class PlayerSound {
 public:
  static constexpr int32_t kDefaultBufferSeconds = 5;

  const SoundXform& RootXform() const { return rootXform_; }
  // A new global transform; a changed volume is told to an embedded video's decoder.
  void SetRootXform(const SoundXform& xform) {
    if (xform.volume != rootXform_.volume) volumeChanged_ = 1;
    rootXform_ = xform;
  }
  int32_t Volume() const { return rootXform_.volume; }
  // The volume the player starts with (a setting, not a change the decoder must be told of).
  void SetVolume(int32_t percent) { rootXform_.volume = percent; }
  // Whether the decoder must be told the volume again although the timeline's did not
  // change; the frame pass clears it once every timeline had its turn.
  bool VolumeChanged() const { return volumeChanged_ != 0; }
  void ClearVolumeChanged() { volumeChanged_ = 0; }

  // The time, in seconds, a streamed sound waits to fill before it plays (_soundbuftime).
  int32_t BufferSeconds() const { return bufferSeconds_; }
  void SetBufferSeconds(int32_t seconds) { bufferSeconds_ = seconds; }
  // The same in milliseconds, saturated.
  int32_t BufferMs() const {
    const int64_t ms = int64_t(bufferSeconds_) * 1000;
    return ms > INT32_MAX ? INT32_MAX : ms < INT32_MIN ? INT32_MIN : int32_t(ms);
  }

  int32_t SoundObjectCount() const { return soundObjects_; }
  void AddSoundObject() { ++soundObjects_; }
  void RemoveSoundObject() {
    if (soundObjects_ > 0) --soundObjects_;
  }

 private:
  SoundXform rootXform_ = {100, 100, 0, 0, 100};
  int32_t bufferSeconds_ = kDefaultBufferSeconds;
  int32_t soundObjects_ = 0;
  uint8_t volumeChanged_ = 0;
};

#endif
