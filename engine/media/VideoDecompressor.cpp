// The reference count and the rasteriser's row buffer of a video decompressor.
#include "media/VideoDecompressor.h"

#include "foundation/Allocator.h"

#include <climits>

namespace {

// Bits 1 to 3 of the configuration flags: the host buffers, renders or shows the video itself.
constexpr uint32_t kOutsideEngine = 0x2 | 0x4 | 0x8;

}  // namespace

VideoDecompressor::~VideoDecompressor() {
  if (lineBuffer && allocator) allocator->Free(lineBuffer);
  lineBuffer = nullptr;
}

void VideoDecompressor::Delete() { delete this; }

void VideoDecompressor::DecRef() {
  if (embedded && state && (state->configFlags & kOutsideEngine) &&
      state->configFlags != EmbeddedVideoState::kFlagsNotAsked) {
    const bool receiver = audioLink && audioLink->decompressor == this;
    // The receiver of the movie's sound outlives its object while other videos the host shows
    // still play to that sound; the movie lets it go when it is torn down.
    if (refCount == 1 && receiver && state->externalCount > 1 && state->keepAlive == 0) {
      keptForAudio = 1;
      return;
    }
    if (receiver) {
      state->configFlags = EmbeddedVideoState::kFlagsNotAsked;
      audioLink->decompressor = nullptr;
      audioLink->started = 0;
    }
    if (state->externalCount > 0) --state->externalCount;
  }
  if (--refCount > 0) return;
  // The movie must not keep sending its sound to a decompressor that is gone.
  if (audioLink && audioLink->decompressor == this) {
    audioLink->decompressor = nullptr;
    audioLink->started = 0;
  }
  Delete();
}

void* VideoDecompressor::BlitBuffer(size_t bytes) {
  if (lineBuffer && size_t(lineBufferSize) >= bytes) return lineBuffer;
  if (!allocator || bytes == 0 || bytes > size_t(INT32_MAX)) return nullptr;
  if (lineBuffer) allocator->Free(lineBuffer);
  lineBufferSize = 0;
  lineKey = -1;
  lineCount = 0;
  lineBuffer = allocator->AllocQuietly(bytes);
  if (lineBuffer) lineBufferSize = int32_t(bytes);
  return lineBuffer;
}

int VideoDecompressor::BlitNewLine(int32_t key, int32_t count) {
  if (key == lineKey && key != -1 && count <= lineCount) return 0;
  lineKey = key;
  lineCount = count;
  return 1;
}

void VideoDecompressor::Source::BlitTo32(int32_t x, int32_t y, int32_t count, uint32_t* destination) {
  owner_->BlitTo32(x, y, count, destination);
}

void VideoDecompressor::Source::BlitTo32Single(int32_t x, int32_t y, uint32_t* result) {
  owner_->BlitTo32Single(x, y, result);
}
