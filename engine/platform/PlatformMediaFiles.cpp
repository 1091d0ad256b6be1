// Host file callbacks for the media readers.
#include "platform/PlatformMediaFiles.h"

#include "platform/GlintFile.h"

bool PlatformMediaFiles::OpenMediaFile(void** file, const char* path, int32_t mode) {
  // The file layer refuses every mode but reading, temporary files included.
  return GlintFileOpen(player, file, path, EGlintFileMode(mode)) != 0;
}

uint32_t PlatformMediaFiles::ReadMediaFile(void* file, void* buffer, uint32_t count) {
  return GlintFileRead(player, file, buffer, count);
}

int64_t PlatformMediaFiles::MediaFileSize(void* file) { return GlintFileSize(player, file); }

bool PlatformMediaFiles::SeekMediaFile(void* file, int64_t offset, int32_t origin) {
  return GlintFileSeek(player, file, offset, origin) != 0;
}

void PlatformMediaFiles::CloseMediaFile(void* file) { GlintFileClose(player, file); }

void PlatformMediaFiles::DeleteMediaFile(const char* path) { GlintFileDelete(path); }
