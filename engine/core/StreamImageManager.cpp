// The requests of host-decoded images and their pixel buffers.
#include "core/StreamImageManager.h"

#include "core/CoreGlobals.h"
#include "core/CorePlayer.h"
#include "foundation/Allocator.h"
#include "platform/PX_SI.h"
#include "platform/PlatformPlayer.h"

#include <cstring>

namespace {

constexpr int kErrorImageDecode = 6;
constexpr int kErrorMovieStream = 8;
constexpr int kErrorImageOutOfMemory = 9;

}  // namespace

StreamImageRequest* StreamImageManager::CreateImageRequest() {
  auto* request = static_cast<StreamImageRequest*>(AllocatorAlloc(player_->MainAllocator(), sizeof(StreamImageRequest)));
  if (!request) return nullptr;
  std::memset(request, 0, sizeof(*request));
  // Ids are never 0 and never repeat while a request with the same id lives.
  do {
    lastId_ = lastId_ == UINT32_MAX ? 1 : lastId_ + 1;
  } while (GetStreamImageRequest(lastId_));
  request->id = lastId_;
  request->next = head_;
  head_ = request;
  return request;
}

StreamImageRequest* StreamImageManager::GetStreamImageRequest(uint32_t id) const {
  for (StreamImageRequest* request = head_; request; request = request->next) {
    if (request->id == id) return request;
  }
  return nullptr;
}

uint32_t StreamImageManager::Count() const {
  uint32_t count = 0;
  for (StreamImageRequest* request = head_; request; request = request->next) ++count;
  return count;
}

void StreamImageManager::RemoveImageRequest(StreamImageRequest* request, bool cancelAtHost) {
  if (!request) return;
  for (StreamImageRequest** link = &head_; *link; link = &(*link)->next) {
    if (*link != request) continue;
    *link = request->next;
    break;
  }
  if (cancelAtHost) PX_SI_CancelImageRequest(player_->GetPlatformPlayer(), request->id);
  AllocatorFree(request->buffer.pixels);
  AllocatorFree(request);
}

void StreamImageManager::RemoveAll() {
  while (head_) RemoveImageRequest(head_, false);
}

void StreamImageManager::ReportFailure(StreamImageRequest* request, int code) {
  bool rootMovie = request->requestMovie == &player_->rootMovie;
  RemoveImageRequest(request, false);
  player_->NotifyError(code);
  if (rootMovie) player_->NotifyError(kErrorMovieStream);
}

ZI_ImageBuffer* StreamImageManager::GetDecodeImageBuffer(uint32_t id, const ZI_ImageInfo* info) {
  if (!info || info->width == 0 || info->height == 0) return nullptr;
  StreamImageRequest* request = GetStreamImageRequest(id);
  if (!request) return nullptr;
  // At most 65535 x 4 x 65535 bytes: checked against the address space of 32-bit builds.
  size_t rowBytes = size_t(info->width) * kBytesPerPixel;
  if (rowBytes > SIZE_MAX / info->height) {
    ReportFailure(request, kErrorImageOutOfMemory);
    return nullptr;
  }
  size_t bytes = rowBytes * info->height;
  // The pixels are the request's; a second call for the same request replaces them.
  AllocatorFree(request->buffer.pixels);
  request->buffer = ZI_ImageBuffer{};
  request->info = *info;
  auto* pixels = static_cast<uint8_t*>(AllocatorAlloc(player_->Globals()->LargeBufferAllocator(), bytes));
  if (!pixels) {
    ReportFailure(request, kErrorImageOutOfMemory);
    return nullptr;
  }
  std::memset(pixels, 0, bytes);
  request->buffer.rowBytes = int32_t(rowBytes);
  request->buffer.pixels = pixels;
  request->buffer.bytesPerPixel = kBytesPerPixel;
  return &request->buffer;
}

void StreamImageManager::Premultiply(StreamImageRequest* request) {
  ZI_ImageBuffer& buffer = request->buffer;
  if (!buffer.pixels) return;
  for (uint32_t y = 0; y < request->info.height; ++y) {
    uint8_t* pixel = buffer.pixels + size_t(y) * size_t(buffer.rowBytes);
    for (uint32_t x = 0; x < request->info.width; ++x, pixel += kBytesPerPixel) {
      // Bytes B, G, R, A in memory.
      uint32_t alpha = pixel[3];
      if (alpha == 255) continue;
      for (int c = 0; c < 3; ++c) pixel[c] = alpha == 0 ? 0 : uint8_t((pixel[c] * (alpha + 1)) >> 8);
    }
  }
}

void StreamImageManager::ImageDecodeNotify(uint32_t id, int32_t error) {
  StreamImageRequest* request = GetStreamImageRequest(id);
  if (!request) return;
  // A decode that ended without a buffer to write into decoded nothing.
  if (error != 0 || !request->buffer.pixels) {
    ReportFailure(request, kErrorImageDecode);
    return;
  }
  if (request->info.alpha) Premultiply(request);
  request->state = StreamImageRequest::kDecoded;
}
