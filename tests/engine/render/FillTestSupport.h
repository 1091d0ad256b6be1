// Player globals over a refusable test allocator, a fill context with its own fill table and
// pixel buffer, and the fixture of the fill tests, for the fill and stroker tests.
#ifndef VIREO_TESTS_ENGINE_RENDER_FILLTESTSUPPORT_H
#define VIREO_TESTS_ENGINE_RENDER_FILLTESTSUPPORT_H

#include "render/RColor.h"
#include "support/RoutedGlobals.h"

#include <gtest/gtest.h>

#include <memory>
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

// Fills made on a width x height context and read back as spans; at the end every fill's
// cache is freed and every byte taken from the allocator is back.
class FillFixture : public ::testing::Test {
 protected:
  FillFixture(int width, int height) : width_(width), height_(height) {}
  void SetUp() override {
    ASSERT_TRUE(memory.ready);
    liveBefore = memory.main.live();
    context.reset(new TestFillContext(&memory.globals, width_, height_));
  }
  void TearDown() override {
    FreeFills();
    context.reset();
    memory.globals.chunkMediator.FreeEmpties();
    EXPECT_EQ(memory.main.live(), liveBefore);
  }
  void FreeFills() {
    for (auto& f : fills) f->FreeCache();
    fills.clear();
  }
  // A fill set up on the context, kept until the end of the test.
  RColor* NewFill() {
    fills.emplace_back(new RColor{});
    RColor* fill = fills.back().get();
    fill->SetUp(context.get());
    return fill;
  }
  // The fill's slab over [x1, x2) of the row as 0xAARRGGBB pixels.
  std::vector<uint32_t> Span(RColor* fill, int row, int x1, int x2) {
    context->SetRow(row);
    std::vector<RGBI> buf(size_t(x2 - x1));
    fill->BuildSlab(x1, x2, buf.data());
    std::vector<uint32_t> out;
    for (const RGBI& c : buf) out.push_back(PixelOf(c));
    return out;
  }

  FillTestGlobals memory;
  int liveBefore = 0;
  std::unique_ptr<TestFillContext> context;
  std::vector<std::unique_ptr<RColor>> fills;

 private:
  int width_, height_;
};

#endif
