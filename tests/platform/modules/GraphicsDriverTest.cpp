// IGraphicsDriver: plane sizes and strides per format, locks and flushes, and planes written as
// PNG files that libpng reads back with the expected colours.
#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <thread>

#include <cstring>
#include <string>
#include <vector>

#include "kx/core/KXKernelHost.h"
#include "kx/ddk/IGraphicsDriver.h"

using namespace kx::core;
using namespace kx::marquee;

namespace {

// Exercises the graphics driver through a module instance acquired from the kernel. Each test runs
// between a SetUp that acquires the driver and makes a private directory, and a TearDown that
// deletes the directory and then releases the driver. Tests create planes, draw between Lock and
// Unlock, and destroy the planes themselves while the driver is still held. The PNG tests send
// pixels out through SavePlaneAsPNG and back through ReadPng, so what they compare is libpng's
// reading of the file and not the plane's own memory.
class GraphicsDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kernel = KXKernel_GetKernel();
    driver = static_cast<kx::ddk::IGraphicsDriver*>(kernel->AcquireModule("IGraphicsDriver"));
    ASSERT_NE(driver, nullptr);
    // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char pattern[] = "/tmp/vireo-png-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory = pattern;
  }
  void TearDown() override {
    std::string command = "rm -rf '" + directory + "'";
    EXPECT_EQ(system(command.c_str()), 0);
    kernel->ReleaseModule(driver);
  }

  // Reads a PNG file as 8-bit RGBA; empty when libpng cannot read it.
  std::vector<uint8_t> ReadPng(const std::string& path, uint32_t* width, uint32_t* height) {
    png_image image;
    memset(&image, 0, sizeof(image));
    // libpng's simplified reader needs the version set and the rest of the structure zeroed before
    // the begin call.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    // The begin call fills in the file's own format; overriding it here makes the finish call
    // convert to RGBA. PNG_IMAGE_SIZE depends on the format, so the buffer may only be sized after
    // this.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
      png_image_free(&image);
      return {};
    }
    *width = image.width;
    *height = image.height;
    return pixels;
  }

  IKXKernel* kernel = nullptr;
  kx::ddk::IGraphicsDriver* driver = nullptr;
  std::string directory;
};

TEST_F(GraphicsDriverTest, RowsArePaddedToWholeWordsForEveryFormat) {
  // Three pixels take 6 bytes at 16 bits each, 3 bytes in CLUT8 and 3 bits in CLUT1, none of them
  // a multiple of four, so the expected 8, 4 and 4 show the padding.
  struct Case {
    ColorFormat format;
    uint32_t stride;  // for a plane 3 pixels wide
  } cases[] = {{kColorFormat_ARGB8888_PM, 12}, {kColorFormat_ARGB8888, 12}, {kColorFormat_RGB888, 12},
               {kColorFormat_RGB565, 8},       {kColorFormat_ARGB4444, 8},  {kColorFormat_CLUT8, 4},
               {kColorFormat_CLUT1, 4}};
  for (const Case& c : cases) {
    Plane* plane = driver->CreateOffscreenPlane("QVIDMTempPlane", 3, 2, c.format);
    ASSERT_NE(plane, nullptr) << c.format;
    EXPECT_EQ(plane->GetStride(), c.stride) << c.format;
    EXPECT_EQ(plane->GetWidth(), 3u);
    EXPECT_EQ(plane->GetHeight(), 2u);
    EXPECT_EQ(plane->GetColorFormat(), c.format);
    EXPECT_TRUE(plane->IsOffscreen());
    EXPECT_STREQ(plane->GetName(), "QVIDMTempPlane");
    driver->DestroyPlane(plane);
  }
  // Creation answers null for a zero side, a width of 70000 and a format value of 9.
  EXPECT_EQ(driver->CreateRenderPlane("r", 0, 10, kColorFormat_ARGB8888_PM), nullptr);
  EXPECT_EQ(driver->CreateRenderPlane("r", 10, 0, kColorFormat_ARGB8888_PM), nullptr);
  EXPECT_EQ(driver->CreateRenderPlane("r", 70000, 10, kColorFormat_ARGB8888_PM), nullptr);
  EXPECT_EQ(driver->CreateRenderPlane("r", 10, 10, static_cast<ColorFormat>(9)), nullptr);
  driver->DestroyPlane(nullptr);
}

// A thread drawing into a plane (a video player presenting a picture) and one reading it (the
// picture written out) never overlap: a lock keeps every other thread out until the holder's
// last unlock, and the waiting thread then gets the plane.
TEST_F(GraphicsDriverTest, ALockKeepsOtherThreadsOutUntilTheLastUnlock) {
  Plane* plane = driver->CreateRenderPlane("shared", 16, 16, kColorFormat_ARGB8888_PM);
  ASSERT_NE(plane, nullptr);
  plane->Lock();
  plane->Lock();
  std::atomic<bool> entered{false};
  // The lambda holds the plane and the flag by reference, so the thread must be joined before the
  // plane is destroyed.
  std::thread other([&] {
    plane->Lock();
    entered = true;
    plane->Unlock(0);
  });
  // The pauses only give the other thread its chance to (wrongly) get in.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // A fatal assertion here would return while the thread is still joinable, and std::thread's
  // destructor would then end the whole process.
  EXPECT_FALSE(entered);
  plane->Unlock(0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(entered);
  plane->Unlock(0);
  // The flag is set before the other thread's unlock, so only the join guarantees that the lock
  // count read below is back at zero.
  other.join();
  EXPECT_TRUE(entered);
  EXPECT_EQ(plane->GetLockCount(), 0u);
  driver->DestroyPlane(plane);
}

TEST_F(GraphicsDriverTest, LocksNestAndFlushesAreClippedAndGathered) {
  Plane* plane = driver->CreateRenderPlane("render", 100, 50, kColorFormat_ARGB8888_PM);
  ASSERT_NE(plane, nullptr);
  EXPECT_FALSE(plane->IsOffscreen());
  void* pixels = plane->Lock();
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(plane->Lock(), pixels);
  EXPECT_EQ(plane->GetLockCount(), 2u);
  plane->Unlock(1);
  plane->Unlock(0);
  plane->Unlock(0);  // an extra unlock is harmless
  EXPECT_EQ(plane->GetLockCount(), 0u);

  PlaneRect rect;
  EXPECT_FALSE(plane->GetFlushedRect(&rect));
  EXPECT_EQ(plane->Flush(10, 10, 5, 5), KXError_OK);
  EXPECT_EQ(plane->Flush(-20, 40, 30, 100), KXError_OK);  // clipped to x 0..10, y 40..50
  EXPECT_EQ(plane->Flush(200, 0, 5, 5), KXError_InvalidParameters);
  EXPECT_EQ(plane->Flush(0, 0, 0, 5), KXError_InvalidParameters);
  // Only the two accepted flushes count: the unlocks add nothing, nor do the rectangle starting at
  // x 200 on a plane 100 wide and the one of zero width.
  EXPECT_EQ(plane->GetFlushCount(), 2u);
  // The gathered rectangle is the bounding box of both flushes: x 10..15 with 0..10 gives 0..15,
  // and y 10..15 with 40..50 gives 10..50, hence 15 x 40.
  ASSERT_TRUE(plane->GetFlushedRect(&rect));
  EXPECT_EQ(rect.x, 0);
  EXPECT_EQ(rect.y, 10);
  EXPECT_EQ(rect.width, 15);
  EXPECT_EQ(rect.height, 40);
  plane->ResetFlushedRect();
  EXPECT_FALSE(plane->GetFlushedRect(&rect));
  driver->DestroyPlane(plane);

  uint32_t width = 0, height = 0;
  driver->GetMaxOutputPlaneDims(&width, &height);
  EXPECT_EQ(width, 1280u);
  EXPECT_EQ(height, 720u);
}

TEST_F(GraphicsDriverTest, APremultipliedPlaneIsWrittenAsStraightAlphaPng) {
  Plane* plane = driver->CreateRenderPlane("render", 3, 2, kColorFormat_ARGB8888_PM);
  ASSERT_NE(plane, nullptr);
  // Alpha is the top byte. The grey 0x40 under alpha 0x80 becomes 64 * 255 / 128 = 127.5, expected
  // as 128. The blue 0xFF under the same alpha would come to 508 and is expected capped at 255.
  // The clear pixel has no alpha to divide by and must stay all zero.
  uint32_t words[6] = {0xFFFF0000, 0xFF00FF00, 0x800000FF,   // red, green, half-covered blue
                       0x00000000, 0x80404040, 0xFFFFFFFF};  // clear, half grey, white
  uint8_t* pixels = static_cast<uint8_t*>(plane->Lock());
  for (int y = 0; y < 2; ++y) memcpy(pixels + y * plane->GetStride(), words + y * 3, 12);
  plane->Unlock(0);

  std::string path = directory + "/frame.png";
  ASSERT_EQ(driver->SavePlaneAsPNG(plane, path.c_str()), KXError_OK);
  driver->DestroyPlane(plane);

  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba = ReadPng(path, &width, &height);
  // This has to be fatal: ReadPng answers an empty vector on failure, and the loop below indexes
  // 24 bytes.
  ASSERT_EQ(rgba.size(), 24u);
  EXPECT_EQ(width, 3u);
  EXPECT_EQ(height, 2u);
  const uint8_t expected[24] = {255, 0, 0, 255, 0,   255, 0,   255, 0,   0,   255, 128,
                                0,   0, 0, 0,   128, 128, 128, 128, 255, 255, 255, 255};
  for (size_t i = 0; i < 24; ++i) EXPECT_EQ(rgba[i], expected[i]) << "byte " << i;
}

TEST_F(GraphicsDriverTest, SixteenBitPlanesAreExpandedAndPalettePlanesRefused) {
  Plane* plane = driver->CreateOffscreenPlane("off", 2, 1, kColorFormat_RGB565);
  ASSERT_NE(plane, nullptr);
  // Full 5-bit and 6-bit channels must reach 255; a plain left shift would give only 248 and 252.
  uint16_t halves[2] = {0xF800, 0x07FF};  // red; green and blue
  memcpy(plane->Lock(), halves, sizeof(halves));
  plane->Unlock(0);
  std::string path = directory + "/565.png";
  ASSERT_EQ(driver->SavePlaneAsPNG(plane, path.c_str()), KXError_OK);
  driver->DestroyPlane(plane);
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba = ReadPng(path, &width, &height);
  ASSERT_EQ(rgba.size(), 8u);
  const uint8_t expected[8] = {255, 0, 0, 255, 0, 255, 255, 255};
  EXPECT_EQ(memcmp(rgba.data(), expected, 8), 0);

  Plane* palette = driver->CreateOffscreenPlane("clut", 4, 4, kColorFormat_CLUT8);
  EXPECT_EQ(driver->SavePlaneAsPNG(palette, (directory + "/clut.png").c_str()), KXError_Usage);
  EXPECT_NE(driver->SavePlaneAsPNG(nullptr, path.c_str()), KXError_OK);
  driver->DestroyPlane(palette);

  // Plane and format are valid here, so the missing directory is what produces the error.
  Plane* any = driver->CreateRenderPlane("r", 1, 1, kColorFormat_ARGB8888);
  EXPECT_EQ(driver->SavePlaneAsPNG(any, "/nonexistent-dir/x.png"), KXError_NotFound);
  driver->DestroyPlane(any);
}

}  // namespace
