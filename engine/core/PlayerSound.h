// The player's own sound settings: the transform every timeline's sound goes through last, and
// the volume (in percent) an embedded video's decoder plays at.
#ifndef VIREO_CORE_PLAYERSOUND_H
#define VIREO_CORE_PLAYERSOUND_H

#include "media/CoreSoundMix.h"

#include <cstdint>

class PlayerSound {
 public:
  const SoundXform& RootXform() const { return rootXform_; }
  void SetRootXform(const SoundXform& xform) { rootXform_ = xform; }
  int32_t Volume() const { return volume_; }
  void SetVolume(int32_t percent) { volume_ = percent; }
  // Whether the decoder must be told the volume again although its own did not change;
  // nothing on this device changes the player's volume after the start.
  bool VolumeChanged() const { return false; }

 private:
  SoundXform rootXform_ = {100, 100, 0, 0, 100};
  int32_t volume_ = 100;
};

#endif
