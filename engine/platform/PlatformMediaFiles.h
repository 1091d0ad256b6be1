// The media readers' access to local files: the player's host file callbacks behind the
// media layer's MediaFileHost.
#ifndef VIREO_PLATFORM_PLATFORMMEDIAFILES_H
#define VIREO_PLATFORM_PLATFORMMEDIAFILES_H

#include "media/MediaFileHost.h"

class PlatformPlayer;

class PlatformMediaFiles : public MediaFileHost {
 public:
  explicit PlatformMediaFiles(PlatformPlayer* player) : player(player) {}
  virtual ~PlatformMediaFiles() = default;

  bool OpenMediaFile(void** file, const char* path, int32_t mode) override;
  uint32_t ReadMediaFile(void* file, void* buffer, uint32_t count) override;
  int64_t MediaFileSize(void* file) override;
  bool SeekMediaFile(void* file, int64_t offset, int32_t origin) override;
  void CloseMediaFile(void* file) override;
  void DeleteMediaFile(const char* path) override;

 private:
  PlatformPlayer* player;
};

#endif
