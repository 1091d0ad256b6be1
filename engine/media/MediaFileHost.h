// How the media layer reaches files: the host's file callbacks, offered by the platform
// player (platform/PlatformMediaFiles.h) so that the readers here need not know it.
#ifndef VIREO_MEDIA_MEDIAFILEHOST_H
#define VIREO_MEDIA_MEDIAFILEHOST_H

#include <cstdint>

// Open modes: reading, and a temporary file deleted when closed.
enum : int32_t { kMediaFileRead = 0, kMediaFileTemporary = 3 };

class MediaFileHost {
 public:
  // True with the host's handle in *file.
  virtual bool OpenMediaFile(void** file, const char* path, int32_t mode) = 0;
  virtual uint32_t ReadMediaFile(void* file, void* buffer, uint32_t count) = 0;
  virtual int64_t MediaFileSize(void* file) = 0;
  // True when the host moved to the target.
  virtual bool SeekMediaFile(void* file, int64_t offset, int32_t origin) = 0;
  virtual void CloseMediaFile(void* file) = 0;
  virtual void DeleteMediaFile(const char* path) = 0;

 protected:
  ~MediaFileHost() = default;
};

#endif
