// The file layer over the host's FileAccess callbacks.
#include "platform/GlintFile.h"

#include "platform/PX_SI.h"

// Forwards opening, reading, sizing, seeking and closing to the PX_SI FileAccess wrappers, whose
// answering calls give 0 when the player is null or the host left the slot empty, so callers see a
// plain failure instead of a missing callback.
int GlintFileOpen(PlatformPlayer* player, void** file, const char* path, EGlintFileMode mode) {
  if (mode != kGlintFileRead) return 0;
  // Any nonzero host answer counts as 1.
  return PX_SI_OpenFile(player, path, ZI_FileMode_Read, file) != 0 ? 1 : 0;
}

uint32_t GlintFileRead(PlatformPlayer* player, void* file, void* buffer, uint32_t count) {
  return PX_SI_ReadFile(player, file, buffer, count);
}

int64_t GlintFileSize(PlatformPlayer* player, void* file) { return PX_SI_GetFileSize(player, file); }

uint16_t GlintFileSeek(PlatformPlayer* player, void* file, int64_t offset, int32_t origin) {
  return PX_SI_SeekFile(player, file, offset, uint16_t(origin));
}

void GlintFileClose(PlatformPlayer* player, void* file) { PX_SI_CloseFile(player, file); }

int64_t GlintFileTell(PlatformPlayer*, void*) { return 0; }

int GlintFileDelete(const char*) { return 0; }
