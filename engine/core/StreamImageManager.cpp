// Host image decoding of bitmap tags: the request the host decodes for, the character's
// bitmap handed out as the decode target, and the end of the decode.
#include "core/StreamImageManager.h"
#include "core/CoreHost.h"

#include "core/CoreGlobals.h"
#include "core/CorePlayer.h"
#include "core/swf/SCharacter.h"
#include "foundation/Allocator.h"

#include <cstring>

namespace {


}  // namespace

StreamImageManager::~StreamImageManager() {
  // The lock is recorded only in the request, so the pixels have to be unlocked before the
  // request's memory goes.
  for (StreamImageRequest*& request : requests) {
    if (!request) continue;
    UnlockBitmap(request);
    AllocatorFree(request);
    request = nullptr;
  }
}

StreamImageRequest* StreamImageManager::CreateImageRequest() {
  // The first free slot is reused. With all eight taken the call fails before an id is spent or
  // memory allocated.
  int slot = 0;
  while (slot < kMaxRequests && requests[slot]) ++slot;
  if (slot == kMaxRequests) return nullptr;
  auto* request = static_cast<StreamImageRequest*>(AllocatorAlloc(player->MainAllocator(), sizeof(StreamImageRequest)));
  if (!request) return nullptr;
  std::memset(request, 0, sizeof(*request));
  // Id 0 never names a request.
  if (++lastId == 0) ++lastId;
  request->id = lastId;
  requests[slot] = request;
  return request;
}

StreamImageRequest* StreamImageManager::GetStreamImageRequest(uint32_t id) const {
  if (id == 0) return nullptr;
  for (StreamImageRequest* request : requests) {
    if (request && request->id == id) return request;
  }
  return nullptr;
}

void StreamImageManager::UnlockBitmap(StreamImageRequest* request) {
  // Clearing bitmapLocked makes a second call harmless: ImageDecodeNotify unlocks when the decode
  // ends, and RemoveImageRequest may come here again for the same request.
  if (!request->bitmapLocked || !request->requestCharacter) return;
  request->requestCharacter->u.bitmap.core.UnlockBits();
  request->bitmapLocked = 0;
}

void StreamImageManager::RemoveImageRequest(StreamImageRequest* request, bool cancelAtHost) {
  if (!request) return;
  CoreHost* platform = player->Host();
  // The host hears of the cancel while its pixels are still locked and the request can still be
  // found by id.
  if (cancelAtHost && platform) platform->CancelImageRequest(request->id);
  UnlockBitmap(request);
  for (StreamImageRequest*& slot : requests) {
    if (slot == request) slot = nullptr;
  }
  // The movie may already wait for a newer request, so its pointer is cleared only when it names
  // this one, which is about to be freed.
  if (request->requestMovie && request->requestMovie->pendingImageRequest == request) {
    request->requestMovie->pendingImageRequest = nullptr;
  }
  AllocatorFree(request);
}

ZI_ImageBuffer* StreamImageManager::GetDecodeImageBuffer(uint32_t id, const ZI_ImageInfo* info) {
  StreamImageRequest* request = GetStreamImageRequest(id);
  if (!request || !info || info->width == 0 || info->height == 0) return nullptr;
  // Only bitmap tags are decoded by the host so far.
  if (!request->requestCharacter || request->bitmapLocked) return nullptr;
  request->imageInfo = *info;
  SBitmapCore& bitmap = request->requestCharacter->u.bitmap.core;
  bitmap.PIFree();
  player->SetJPEGBeingDecoded(1);
  const int created = bitmap.PICreate(0, player->Globals()->LargeBufferAllocator(), kBitmap32Bit, info->width,
                                      info->height, nullptr);
  player->SetJPEGBeingDecoded(0);
  if (created != 1) return nullptr;
  // Scales from 2 to 16 are kept and anything else becomes 1: 8 stays 8, while 0 and 17 both give
  // 1.
  bitmap.decodeScale = uint8_t(info->scale > 1 && info->scale <= 16 ? info->scale : 1);
  bitmap.LockBitsForWrite();
  if (!bitmap.writeBits) {
    bitmap.UnlockBits();
    bitmap.PIFree();
    return nullptr;
  }
  request->bitmapLocked = 1;
  // The buffer points straight into the character's pixels and is itself part of the request, so
  // the returned pointer is good only until the bitmap is unlocked or the request removed.
  request->imageBuffer = ZI_ImageBuffer{bitmap.rowBytes, bitmap.writeBits, 4, 0};
  return &request->imageBuffer;
}

void StreamImageManager::ImageDecodeNotify(uint32_t id, int32_t error) {
  StreamImageRequest* request = GetStreamImageRequest(id);
  if (!request) return;
  UnlockBitmap(request);
  // A finished request stays in its slot with decoded set, until RemoveImageRequest frees it.
  if (error == 0) {
    request->decoded = 1;
    return;
  }
  // A half-written bitmap must not be shown: the engine's own decoder gets its turn.
  if (request->requestCharacter) request->requestCharacter->u.bitmap.core.PIFree();
  player->NotifyError(ZI_ErrorImageDecode);
}
