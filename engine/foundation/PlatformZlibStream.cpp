// zlib allocation hooks over the engine Allocator and the inflate stream built on them.
#include "foundation/PlatformZlibStream.h"

#include <cstring>

voidpf zcalloc(voidpf opaque, uInt items, uInt size) {
  if (size != 0 && items > SIZE_MAX / size) return Z_NULL;
  void* block = AllocatorAlloc(static_cast<Allocator*>(opaque), size_t(items) * size);
  return block ? block : Z_NULL;
}

void zcfree(voidpf opaque, voidpf block) {
  (void)opaque;
  AllocatorFree(block);
}

PlatformZlibStream::PlatformZlibStream(Allocator* allocator) {
  std::memset(&stream_, 0, sizeof(stream_));
  stream_.zalloc = zcalloc;
  stream_.zfree = zcfree;
  stream_.opaque = allocator;
}

PlatformZlibStream::~PlatformZlibStream() {
  if (started_) inflateEnd(&stream_);
}

bool PlatformZlibStream::Init() {
  if (started_) return true;
  // A null allocator would make zcalloc refuse everything; zlib reports that itself.
  started_ = inflateInit(&stream_) == Z_OK;
  return started_;
}

int PlatformZlibStream::Inflate() {
  if (!started_) return Z_STREAM_ERROR;
  return inflate(&stream_, Z_NO_FLUSH);
}
