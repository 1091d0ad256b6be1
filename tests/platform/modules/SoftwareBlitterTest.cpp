// The graphics driver's palettes and software blitter: palette sizes per format, which planes
// have a blitter, and drawing on straight-alpha planes.
#include <gtest/gtest.h>

#include "kx/core/KXKernelHost.h"
#include "kx/ddk/IGraphicsDriver.h"

using namespace kx::marquee;

namespace software_blitter_test {

// Exercises the driver on small offscreen planes. The fixture acquires the driver module before
// each test and releases it after, so the tests destroy their planes before they end. One test
// takes the indexed formats through a wrong and then a right palette; the other fills a plane
// through its blitter and reads the pixels back from locked memory.
class SoftwareBlitterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kernel = kx::core::KXKernel_GetKernel();
    driver = static_cast<kx::ddk::IGraphicsDriver*>(kernel->AcquireModule("IGraphicsDriver"));
    ASSERT_NE(driver, nullptr);
  }
  void TearDown() override { kernel->ReleaseModule(driver); }

  kx::core::IKXKernel* kernel = nullptr;
  kx::ddk::IGraphicsDriver* driver = nullptr;
};

TEST_F(SoftwareBlitterTest, PalettesTakeExactlyTheirFormatsEntryCount) {
  const struct {
    ColorFormat format;
    uint32_t entries;
  } cases[] = {{kColorFormat_CLUT1, 2}, {kColorFormat_CLUT2, 4}, {kColorFormat_CLUT4, 16}, {kColorFormat_CLUT8, 256}};
  BlitColor colours[256] = {};
  for (const auto& c : cases) {
    Plane* plane = driver->CreateOffscreenPlane("palette", 3, 3, c.format);
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(PaletteSize(c.format), c.entries);
    EXPECT_EQ(plane->GetBlitter(), nullptr);
    EXPECT_EQ(plane->SetPalette(colours, c.entries - 1), kx::core::KXError_InvalidParameters);
    // Starts at 1 so that the 0 afterwards shows GetPalette wrote it; the refused palette, one
    // entry short, must have left nothing behind.
    uint32_t count = 1;
    EXPECT_EQ(plane->GetPalette(&count), nullptr);
    EXPECT_EQ(count, 0u);
    // Marks the last entry, index 1 for CLUT1 and 255 for CLUT8, so a copy that stops short is
    // caught.
    colours[c.entries - 1] = BlitColor{1, 2, 3, 4};
    ASSERT_EQ(plane->SetPalette(colours, c.entries), kx::core::KXError_OK);
    const BlitColor* kept = plane->GetPalette(&count);
    ASSERT_EQ(count, c.entries);
    EXPECT_EQ(kept[c.entries - 1].b, 3);
    driver->DestroyPlane(plane);
  }
  Plane* rgb = driver->CreateOffscreenPlane("rgb", 3, 3, kColorFormat_RGB565);
  // Two entries would suit CLUT1, so this refusal comes from the format, not the count.
  EXPECT_EQ(rgb->SetPalette(colours, 2), kx::core::KXError_Usage);
  EXPECT_EQ(rgb->GetBlitter(), nullptr);
  driver->DestroyPlane(rgb);
}

TEST_F(SoftwareBlitterTest, StraightAlphaPlanesAreDrawnInStraightColour) {
  Plane* plane = driver->CreateOffscreenPlane("straight", 2, 1, kColorFormat_ARGB8888);
  Blitter* blitter = plane->GetBlitter();
  ASSERT_NE(blitter, nullptr);
  ASSERT_EQ(blitter->Fill(0, 0, 2, 1, BlitColor{200, 100, 50, 128}, false), kx::core::KXError_OK);
  // Blending a fully transparent colour must leave the right pixel as it was; an overwrite would
  // make its alpha 0 and fail the loop below.
  ASSERT_EQ(blitter->Fill(1, 0, 1, 1, BlitColor{0, 0, 0, 0}, true), kx::core::KXError_OK);
  const uint32_t* words = static_cast<const uint32_t*>(plane->Lock());
  // Premultiplied on the way in and divided out again: within one step of the colour.
  for (int x = 0; x < 2; ++x) {
    EXPECT_EQ(words[x] >> 24, 128u) << x;
    // With truncation, 200 * 128 / 255 gives 100, and 100 * 255 / 128 gives 199, one below the
    // colour.
    EXPECT_NEAR(double((words[x] >> 16) & 0xFF), 200, 1) << x;
    EXPECT_NEAR(double((words[x] >> 8) & 0xFF), 100, 1) << x;
    EXPECT_NEAR(double(words[x] & 0xFF), 50, 1) << x;
  }
  plane->Unlock(0);
  EXPECT_EQ(blitter->Fill(0, 0, 0, 1, BlitColor{0, 0, 0, 255}, false), kx::core::KXError_InvalidParameters);
  driver->DestroyPlane(plane);
}

}  // namespace software_blitter_test
