// The engine's file layer: files reached only through the host's FileAccess callbacks.
#ifndef VIREO_PLATFORM_GLINTFILE_H
#define VIREO_PLATFORM_GLINTFILE_H

#include <cstdint>

class PlatformPlayer;

// Open modes; reading is the only one the host is asked for. The fixed width lets a caller's
// other mode values arrive intact to be refused.
enum EGlintFileMode : int32_t { kGlintFileRead = 0 };

// 1 when the host opened the file (its handle then in *file), else 0; any mode but
// reading is refused without asking the host.
int GlintFileOpen(PlatformPlayer* player, void** file, const char* path, EGlintFileMode mode);
uint32_t GlintFileRead(PlatformPlayer* player, void* file, void* buffer, uint32_t count);
int64_t GlintFileSize(PlatformPlayer* player, void* file);
// Origin 0 from the start, 1 from the current position, 2 from the end; the host's answer.
uint16_t GlintFileSeek(PlatformPlayer* player, void* file, int64_t offset, int32_t origin);
void GlintFileClose(PlatformPlayer* player, void* file);
// Neither is supported by the host: both answer 0.
int64_t GlintFileTell(PlatformPlayer* player, void* file);
int GlintFileDelete(const char* path);

#endif
