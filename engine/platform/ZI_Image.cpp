// The host's side of image decoding: the buffer it decodes into and the end of a decode.
#include "core/CorePlayer.h"
#include "platform/PlatformPlayer.h"
#include "platform/RecursiveZI_FuncGuard.h"
#include "public/ZI_Image.h"

namespace {

// The buffer is asked for from inside the host's DecodeJpegImage callback, while the
// entry that built the bitmap is still active.
PlatformPlayer* DecodingPlayerOf(PX_Object* handle) {
  PlatformPlayer* player = RunningPlayerOf(handle);
  if (player && player->hostJpegCallback) return player;
  return IdlePlayerOf(handle);
}

}  // namespace

ZI_ImageBuffer* ZI_GetDecodeImageBuffer(PX_Object* handle, uint32_t requestId, const ZI_ImageInfo* info) {
  if (!info || info->width == 0 || info->height == 0) return nullptr;
  PlatformPlayer* player = DecodingPlayerOf(handle);
  if (!player) return nullptr;
  return player->StreamImages().GetDecodeImageBuffer(requestId, info);
}

int32_t ZI_NotifyImageDecodeStatus(PX_Object* handle, uint32_t requestId, int32_t status) {
  PlatformPlayer* player = DecodingPlayerOf(handle);
  if (!player) return 0;
  player->StreamImages().ImageDecodeNotify(requestId, status);
  return 1;
}
