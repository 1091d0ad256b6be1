// Player globals over a refusable test allocator and a fill context with its own fill
// table and pixel buffer, for the fill and stroker tests.
#ifndef VIREO_TESTS_ENGINE_RENDER_FILLTESTSUPPORT_H
#define VIREO_TESTS_ENGINE_RENDER_FILLTESTSUPPORT_H

#include "render/RColor.h"
#include "support/RoutedGlobals.h"

#include <gtest/gtest.h>

#include <vector>

class FillTestGlobals {
 public:
  FillTestGlobals() {
    ready = globals.InitMem() && globals.Init();
    EXPECT_TRUE(ready);
  }
  ~FillTestGlobals() {
    globals.Destroy();
    globals.DestroyMem();
  }
  RoutedGlobals routed;
  TestAllocator& main = routed.main;
  PlatformGlobals& globals = routed.globals;
  bool ready = false;
};

// A context as the rasteriser keeps it, over a width x height buffer of 32-bit pixels.
class TestFillContext : public RFillContext {
 public:
  TestFillContext(CoreGlobals* g, int width, int height)
      : RFillContext(g), pixels(size_t(width) * size_t(height), 0), width_(width) {
    InitBlitTables(&tables_);
    blitTables = &tables_;
    bits = reinterpret_cast<uint8_t*>(pixels.data());
    SetRow(0);
    slots.push_back(nullptr);  // slot 0 is never used
  }
  void AddActiveColor(RColor* fill) override {
    fill->slot = uint16_t(slots.size());
    slots.push_back(fill);
  }
  void RemoveActiveColor(RColor* fill) override {
    if (fill->slot < slots.size()) slots[fill->slot] = nullptr;
    fill->slot = 0;
  }
  void SetRow(int row) {
    rowY = row;
    rowBits = pixels.data() + size_t(row) * size_t(width_);
  }
  uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width_) + size_t(x)]; }
  int LiveSlots() const {
    int n = 0;
    for (RColor* f : slots) n += f != nullptr;
    return n;
  }

  std::vector<uint32_t> pixels;
  std::vector<RColor*> slots;

 private:
  RenderBlitTables tables_;
  int width_;
};

inline uint32_t PixelOf(const RGBI& c) {
  return (uint32_t(c.alpha) << 24) | (uint32_t(c.red) << 16) | (uint32_t(c.green) << 8) | c.blue;
}

#endif
