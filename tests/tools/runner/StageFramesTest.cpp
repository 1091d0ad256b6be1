// The runner's pictures of the stage window: the render plane alone until the output plane has been
// drawn into, then the render plane laid over it (premultiplied "over").
#include <gtest/gtest.h>

#include <vector>

#include "StageFrames.h"

namespace {

namespace marquee = kx::marquee;

// Checks how two planes are blended pixel by pixel and which plane is handed out as the picture.
// The tests write pixels straight into in-memory planes, call the function and compare the words
// it leaves behind. Flush only raises a counter, which GetFlushCount reports, so a test decides
// when a plane counts as drawn into.
class WordPlane : public marquee::Plane {
 public:
  // The format changes only what GetColorFormat reports: storage stays one 32-bit word per pixel,
  // zeroed, which is transparent black.
  WordPlane(uint32_t width, uint32_t height, marquee::ColorFormat format = marquee::kColorFormat_ARGB8888_PM)
      : m_width(width), m_height(height), m_format(format), pixels(size_t(width) * height, 0) {}
  const char* GetName() override { return "test"; }
  uint32_t GetWidth() override { return m_width; }
  uint32_t GetHeight() override { return m_height; }
  marquee::ColorFormat GetColorFormat() override { return m_format; }
  uint32_t GetStride() override { return m_width * 4; }
  bool IsOffscreen() override { return true; }
  void* Lock() override { return pixels.data(); }
  void Unlock(uint32_t) override {}
  kx::core::KXError Flush(int32_t, int32_t, int32_t, int32_t) override {
    ++flushes;
    return kx::core::KXError_OK;
  }
  uint32_t GetLockCount() override { return 0; }
  uint32_t GetFlushCount() override { return flushes; }
  bool GetFlushedRect(marquee::PlaneRect*) override { return false; }
  void ResetFlushedRect() override {}

  uint32_t m_width;
  uint32_t m_height;
  marquee::ColorFormat m_format;
  std::vector<uint32_t> pixels;
  uint32_t flushes = 0;
};

// Top colours are premultiplied, so they are added unscaled, while the bottom is scaled by 255
// minus the top alpha. In the half case that weight is 127, and alpha becomes 0x80 + 0xFF * 127 /
// 255 = 0xFF.
TEST(StageFramesTest, RenderPixelsAreLaidOverTheOutputPlaneByTheirAlpha) {
  struct Case {
    uint32_t top;
    uint32_t bottom;
    uint32_t expected;
  } cases[] = {
      {0xFF102030u, 0xFF405060u, 0xFF102030u},  // opaque render pixel hides the video
      {0x00000000u, 0xFF405060u, 0xFF405060u},  // transparent render pixel shows it
      {0x80400000u, 0xFF0000FFu, 0xFF40007Fu},  // half: red 0x40 + 0, blue 0xFF * 127 / 255
      {0x80808080u, 0x00000000u, 0x80808080u},  // nothing behind
  };
  WordPlane top(4, 1);
  WordPlane bottom(4, 1);
  WordPlane result(4, 1);
  for (size_t i = 0; i < 4; ++i) {
    top.pixels[i] = cases[i].top;
    bottom.pixels[i] = cases[i].bottom;
  }
  ASSERT_TRUE(runner::CompositeOver(top, bottom, result));
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(result.pixels[i], cases[i].expected) << i;
}

TEST(StageFramesTest, PicturesShowTheRenderPlaneUntilTheOutputPlaneIsDrawnInto) {
  WordPlane render(2, 2);
  WordPlane output(2, 2);
  WordPlane scratch(2, 2);
  // The single opaque black pixel must survive the overlay; the three transparent ones must turn
  // green.
  render.pixels = {0x00000000u, 0xFF000000u, 0x00000000u, 0x00000000u};
  output.pixels.assign(4, 0xFF00FF00u);
  EXPECT_EQ(runner::PictureSource(&render, &output, &scratch), &render);
  EXPECT_EQ(runner::PictureSource(&render, nullptr, &scratch), &render);

  // The green pixels were there before, but only this flush takes the count from 0 to 1 and brings
  // the plane into the picture.
  output.Flush(0, 0, 2, 2);
  ASSERT_EQ(runner::PictureSource(&render, &output, &scratch), &scratch);
  EXPECT_EQ(scratch.pixels, (std::vector<uint32_t>{0xFF00FF00u, 0xFF000000u, 0xFF00FF00u, 0xFF00FF00u}));

  // The output plane is already flushed here, so the 1 x 1 scratch plane alone decides the
  // fallback.
  WordPlane small(1, 1);
  WordPlane sixteenBit(2, 2, marquee::kColorFormat_RGB565);
  EXPECT_EQ(runner::PictureSource(&render, &output, &small), &render) << "sizes differ";
  EXPECT_EQ(runner::PictureSource(&render, &sixteenBit, &scratch), &render) << "not 32-bit";
}

}  // namespace
