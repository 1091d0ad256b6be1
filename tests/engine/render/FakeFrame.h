// A video frame source for renderer tests: pixel (x, y) is 0xFF000000 | x << 8 | y, with
// counts of the row and single-pixel requests and a line cache like a decompressor's.
#ifndef VIREO_TESTS_ENGINE_RENDER_FAKEFRAME_H
#define VIREO_TESTS_ENGINE_RENDER_FAKEFRAME_H

#include "render/VideoFrameSource.h"
#include "support/TestAllocator.h"

#include <vector>

class FakeFrame : public VideoFrameSource {
 public:
  void BlitTo32(int32_t x, int32_t y, int32_t count, uint32_t* dst) override {
    ++rowCalls;
    for (int32_t i = 0; i < count; ++i) dst[i] = Pixel(x + i, y);
  }
  void BlitTo32Single(int32_t x, int32_t y, uint32_t* result) override {
    ++singleCalls;
    *result = Pixel(x, y);
  }
  void* BlitBuffer(size_t bytes) override {
    if (scratch.size() * 4 < bytes) {
      scratch.assign((bytes + 3) / 4, 0);
      lastKey = ~0u;
    }
    return scratch.data();
  }
  bool BlitNewLine(uint32_t key, int32_t count) override {
    if (key == lastKey && count <= lastCount) return false;
    lastKey = key;
    lastCount = count;
    return true;
  }
  Allocator* GetAllocator() override { return &allocator; }
  void AddRef() override { ++refs; }
  void DecRef() override { --refs; }
  static uint32_t Pixel(int32_t x, int32_t y) { return 0xFF000000u | (uint32_t(x & 0xFF) << 8) | uint32_t(y & 0xFF); }

  TestAllocator allocator;
  std::vector<uint32_t> scratch;
  uint32_t lastKey = ~0u;
  int32_t lastCount = 0;
  int refs = 1;
  int rowCalls = 0;
  int singleCalls = 0;
};

#endif
