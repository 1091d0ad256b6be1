// What the renderer needs from a video decompressor to paint its current frame: the
// pixel reads, a scratch row buffer with its line cache, and the reference count. The
// video decompressor implements it; the renderer never sees the codec.
#ifndef VIREO_RENDER_VIDEOFRAMESOURCE_H
#define VIREO_RENDER_VIDEOFRAMESOURCE_H

#include <cstddef>
#include <cstdint>

class Allocator;

class VideoFrameSource {
 public:
  // Writes count 0xAARRGGBB pixels of source row y from column x.
  virtual void BlitTo32(int32_t x, int32_t y, int32_t count, uint32_t* destination) = 0;
  virtual void BlitTo32Single(int32_t x, int32_t y, uint32_t* result) = 0;
  // A scratch buffer of at least bytes owned by the decompressor, or null.
  virtual void* BlitBuffer(size_t bytes) = 0;
  // False when the same line key was the last one fetched with at least count pixels.
  virtual bool BlitNewLine(uint32_t lineKey, int32_t count) = 0;
  // For temporary rows of the blitters.
  virtual Allocator* GetAllocator() = 0;
  virtual void AddRef() = 0;
  virtual void DecRef() = 0;

 protected:
  virtual ~VideoFrameSource() {}
};

#endif
