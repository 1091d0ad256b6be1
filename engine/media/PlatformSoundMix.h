// The platform side of the mixer: the host's sound device.
#ifndef VIREO_MEDIA_PLATFORMSOUNDMIX_H
#define VIREO_MEDIA_PLATFORMSOUNDMIX_H

#include "media/CoreSoundMix.h"

class PlatformSoundMix : public CoreSoundMix {
 public:
  // Status 3 tells the host that restricted mode ended under forceframerate.
  void NotifyDeviceSoundStatus(CorePlayer* player, int status) {
    (void)player;
    (void)status;
  }
  // The device-sound ids of the sound types the device plays.
  void SetupDeviceSound(CorePlayer* player, const uint32_t* ids, uint16_t count) {
    (void)player;
    (void)ids;
    (void)count;
  }
  bool DeviceOpen() const { return deviceOpen; }

  bool deviceOpen = false;
};

#endif
