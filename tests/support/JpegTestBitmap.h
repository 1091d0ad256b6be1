// The JPEG decoder's target in tests: 32-bit pixels in a vector, bitmaps past a width or a
// pixel count refused, and counts of what the decoder asked for.
#ifndef VIREO_TESTS_SUPPORT_JPEGTESTBITMAP_H
#define VIREO_TESTS_SUPPORT_JPEGTESTBITMAP_H

#include "core/swf/PlatformJpeg.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class JpegTestBitmap : public JpegBitmapTarget {
 public:
  bool HasPixels() const override { return !pixels.empty(); }
  bool CreatePixels(int w, int h) override {
    ++creates;
    if (w <= 0 || h <= 0 || w > maxWidth || size_t(w) * size_t(h) > maxPixels) return false;
    width = w;
    height = h;
    pixels.assign(size_t(w) * size_t(h), 0);
    return true;
  }
  uint32_t* LockPixels(int* w, int* h, int* rowWords) override {
    if (pixels.empty()) return nullptr;
    ++locks;
    *w = width;
    *h = height;
    *rowWords = width;
    return pixels.data();
  }
  void UnlockPixels() override { ++unlocks; }
  void FreePixels() override {
    pixels.clear();
    width = height = 0;
  }
  void SetDownscaleFactor(int f) override { factor = f; }

  uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }

  std::vector<uint32_t> pixels;
  int width = 0;
  int height = 0;
  int factor = 0;
  int creates = 0;
  int locks = 0;
  int unlocks = 0;
  int maxWidth = 1 << 20;
  size_t maxPixels = SIZE_MAX;
};

#endif
